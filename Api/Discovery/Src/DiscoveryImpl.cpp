/*
 * Keeps a live table of displays reported by a network listener and a directory service notifier,
 * and tells observers when one appears, changes or goes. Both sources end in OnDiscoveryInternal,
 * which files a record by id, or by name when the id is nil, and keeps the age index and tag
 * counts in step. A sweep thread expires silent entries. One lock covers the tables, index, counts
 * and filter; it stays held while observers are called and is taken again by the same thread, so
 * it must be recursive. Initialize has to succeed before StartDiscovery.
 */
#include "DiscoveryImpl.h"

#include "DiscoveryAttributes.h"
#include "FunctionGuard.h"
#include "MutexLock.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

const UUID DISCOVERY_SERVICE_ID("4bb66990-daad-11e3-9c1a-0800200c9a66");
constexpr uint16_t LISTENER_PORT_ARGUMENT = 1600;
constexpr int32_t SWEEP_PAUSE_MS = 1000;
// Expired entries handled per hold of the discovery lock, so the getters
// never wait behind a whole sweep.
constexpr size_t SWEEP_BATCH = 64;

// Ages are differences between readings, so the clock must not jump when the wall time is changed.
uint64_t SteadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The first eight bytes of a name, zero-padded, as a number that orders as
// the names do (byte by byte, unsigned); equal ones need the whole names.
uint64_t NamePrefix(const std::string& name)
{
    // "AB" gives 0x4142000000000000, below the number for "ABC", as in a byte-wise comparison.
    // "Building1" and "Building2" give the same number, and the caller has to compare them in
    // full.
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) {
        prefix = (prefix << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    }
    return prefix;
}

}  // namespace

// Construction starts no thread and opens no listener; that is left to Initialize. When memory
// runs out, *out is null and the result is RESULT_FAIL.
RESULT Discovery::CreateInstance(IDiscovery** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = new (std::nothrow) DiscoveryImpl();
    return *out == nullptr ? RESULT_FAIL : RESULT_OK;
}

DiscoveryImpl::DiscoveryImpl() : Thread(false), m_clock(SteadyMs) {}

// The sources and the sweep end before the state they write to is cleared. StopDiscovery ends only
// the listener's part, so the sweep and the notifier are stopped separately. The lock is not held
// during these waits, because both threads take it in their work and might then never finish.
DiscoveryImpl::~DiscoveryImpl()
{
    if (m_initialized.load()) {
        StopDiscovery();
    }
    StopSweep();
    if (m_directoryNotify) {
        m_directoryNotify->Shutdown();
    }
    {
        MutexLock lock(m_lock);
        m_filterTags.clear();
        m_tagCounts.clear();
    }
    m_directoryNotify.Reset();
    m_listener.Reset();
}

void DiscoveryImpl::StopSweep()
{
    // Set before the stop, so that a sweep in its one-second pause wakes at once.
    m_sweepStop.Set();
    Thread::Stop();
}

// Called with the discovery lock held, which SetClock also takes, so the clock is not replaced
// during a reading.
uint64_t DiscoveryImpl::Now()
{
    return m_clock();
}

void DiscoveryImpl::SetClock(Clock clock)
{
    MutexLock lock(m_lock);
    // An empty function brings back the steady clock. Times already stored are not converted, so
    // ages stay meaningful only if the new clock continues the old one or the tables are empty.
    m_clock = clock ? std::move(clock) : Clock(SteadyMs);
}

void DiscoveryImpl::SetDirectoryServicePort(uint16_t port)
{
    m_directoryPort.store(port == 0 ? DIRECTORY_SERVICE_PORT : port);
}

void DiscoveryImpl::SetDirectoryServiceRefreshPasses(uint32_t passes)
{
    // The notifier waits this many seconds before it makes the next proxy: 5 gives 5000 ms. Zero
    // is raised to 1, as it would otherwise reconnect without a pause.
    m_refreshPasses.store(passes == 0 ? 1 : passes);
}

std::string DiscoveryImpl::GetVdsHostName()
{
    // The notifier calls this with its own lock held, so the lock order is notifier first, then
    // discovery. Taking them the other way round could deadlock.
    MutexLock lock(m_lock);
    return m_vdsHostName;
}

uint32_t DiscoveryImpl::ClassfulNetwork(uint32_t ipv4)
{
    if ((ipv4 & 0x80000000u) == 0) {
        return ipv4 & 0xFF000000u;
    }
    if ((ipv4 & 0xC0000000u) == 0x80000000u) {
        return ipv4 & 0xFFFF0000u;
    }
    if ((ipv4 & 0xE0000000u) == 0xC0000000u) {
        return ipv4 & 0xFFFFFF00u;
    }
    return ipv4;
}

// ---------------------------------------------------------------------------
// IDiscovery

RESULT DiscoveryImpl::Initialize(std::string vdsHostName, uint16_t requiredFlags)
{
    FUNCTION_GUARD_BEGIN
    MutexLock lock(m_lock);
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    m_vdsHostName = std::move(vdsHostName);
    // Compared with upperFlags, which begins at bit 10 of a record's flags, so bit 0 here stands
    // for bit 10 there.
    m_requiredFlags = requiredFlags;
    IDiscoveryListener* listener = nullptr;
    RESULT r = NetworkDiscoveryListener::CreateNetworkDiscoveryListener(LISTENER_PORT_ARGUMENT, DISCOVERY_SERVICE_ID,
                                                                        &listener);
    if (Failed(r)) {
        return r;
    }
    m_listener.Attach(listener);
    ThreadStart(-1);
    m_directoryNotify.Attach(new DirectoryServiceNotify(this));
    // Set last, because the other calls test this flag without the lock and then use the listener
    // and the notifier. If creating the listener fails, the flag stays false and Initialize can be
    // called again.
    m_initialized.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT DiscoveryImpl::SetVdsHostName(std::string host)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    MutexLock lock(m_lock);
    // Used from the notifier's next proxy on; the current one was already given its host.
    m_vdsHostName = std::move(host);
    return RESULT_OK;
}

RESULT DiscoveryImpl::AddNotify(INotify* notify)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (notify == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    m_observers.Add(notify);
    return RESULT_OK;
}

RESULT DiscoveryImpl::RemoveNotify(INotify* notify)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (notify == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Not under the discovery lock: removal waits for a delivery to this
    // observer on another thread, which holds that lock.
    m_observers.Remove(notify);
    return RESULT_OK;
}

RESULT DiscoveryImpl::StartDiscovery()
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // Registers once however often discovery is started, so that StopDiscovery has a single
    // registration to take back.
    if (!m_listening) {
        RESULT r = m_listener->AddNotify(this);
        if (Failed(r)) {
            return r;
        }
        m_listening = true;
    }
    m_directoryNotify->ThreadStart(-1);
    return m_listener->Start(-1);
    FUNCTION_GUARD_END
}

RESULT DiscoveryImpl::StopDiscovery()
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    m_listener->Stop();
    if (m_listening) {
        m_listening = false;
        // Gives back the listener's reference on this object: the last step
        // that touches it.
        m_listener->RemoveNotify(this);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Reads an atomic that Insert and Erase set to the size of the age index, so it covers both tables
// and does not wait for the lock.
RESULT DiscoveryImpl::GetDiscoveredCount(int* count)
{
    if (count == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *count = m_count.load();
    return RESULT_OK;
}

RESULT DiscoveryImpl::GetDiscovered(std::vector<DiscoveredDisplay>* out, int applyTagFilter)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    MutexLock lock(m_lock);
    out->clear();
    out->reserve(m_byName.size() + m_byId.size());
    for (const auto& entry : m_byName) {
        out->push_back(entry.second);
    }
    // Only id-keyed displays are filtered; name-keyed ones come first in the list and are always
    // included. The test uses the current filter, not the stored matchesFilterTags, which can date
    // from before the last SetFilterTags.
    const bool filter = applyTagFilter == 1 && !m_filterTags.empty();
    for (const auto& entry : m_byId) {
        if (filter && !DisplayMatchesFilterTags(entry.second)) {
            continue;
        }
        out->push_back(entry.second);
    }
    return RESULT_OK;
}

RESULT DiscoveryImpl::GetDiscoveredByName(std::string name, DiscoveredDisplay* out)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    MutexLock lock(m_lock);
    auto byName = m_byName.find(name);
    if (byName != m_byName.end()) {
        *out = byName->second;
        return RESULT_OK;
    }
    // Several id-keyed displays may share a name; the first in table order is returned. Stored
    // names are cut to MAX_NAME_BYTES, so a longer name finds nothing.
    for (const auto& entry : m_byId) {
        if (entry.second.name == name) {
            *out = entry.second;
            return RESULT_OK;
        }
    }
    return RESULT_DISPLAY_NOT_FOUND;
}

RESULT DiscoveryImpl::GetDiscoveredById(UUID id, DiscoveredDisplay* out)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    MutexLock lock(m_lock);
    // Name-keyed displays have a nil id and are kept in the other table, so they cannot be found
    // this way.
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        return RESULT_FAIL;
    }
    *out = it->second;
    return RESULT_OK;
}

RESULT DiscoveryImpl::GetDiscoveredTags(std::vector<Tag>* out, int applyTagFilter, int countMatchingOnly)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    MutexLock lock(m_lock);
    out->clear();
    // Every tag carried, in name order and then in the order of the displays
    // (id order), so that each run of one exact name starts with the tag of
    // the first display that carries it. A full table carries some hundred
    // thousand tags: one sort on a prefix of the name does it. The names
    // point into the tables, which the lock keeps still.
    struct Carried {
        uint64_t prefix;
        uint32_t order;
        bool counts;
        const Tag* tag;
    };
    size_t total = 0;
    for (const auto& entry : m_byId) {
        total += entry.second.tags.size();
    }
    std::vector<Carried> carried;
    carried.reserve(total);
    for (const auto& entry : m_byId) {
        const DiscoveryInfo& display = entry.second;
        bool counts = true;
        if (!m_filterTags.empty()) {
            // applyTagFilter leaves displays that do not match out altogether. countMatchingOnly
            // still lists their tags but does not count them, so a tag can be returned with a
            // count of 0. If both are 1, applyTagFilter decides.
            if (applyTagFilter == 1) {
                if (!DisplayMatchesFilterTags(display)) {
                    continue;
                }
            } else if (countMatchingOnly == 1) {
                counts = DisplayMatchesFilterTags(display);
            }
        }
        for (const Tag& tag : display.tags) {
            carried.push_back({NamePrefix(tag.name), static_cast<uint32_t>(carried.size()), counts, &tag});
        }
    }
    std::sort(carried.begin(), carried.end(), [](const Carried& a, const Carried& b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        const int compared = a.tag->name.compare(b.tag->name);
        return compared != 0 ? compared < 0 : a.order < b.order;
    });
    // After the sort equal names are neighbours, so a look at the entry before finds the start of
    // each run. Case matters here: displays carrying "Lab", "Lab" and "LAB" give "LAB" with count
    // 1, then "Lab" with count 2.
    auto startsName = [&](size_t i) {
        return i == 0 || carried[i].prefix != carried[i - 1].prefix || carried[i].tag->name != carried[i - 1].tag->name;
    };
    size_t names = 0;
    for (size_t i = 0; i < carried.size(); ++i) {
        names += startsName(i) ? 1 : 0;
    }
    out->reserve(names);
    for (size_t i = 0; i < carried.size(); ++i) {
        // Index 0 always starts a run, so back() has an element to count on.
        if (startsName(i)) {
            out->push_back(*carried[i].tag);
            out->back().count = 0;
        }
        if (carried[i].counts) {
            ++out->back().count;
        }
    }
    return RESULT_OK;
}

RESULT DiscoveryImpl::SetFilterTags(const std::vector<std::string>& tagNames)
{
    MutexLock lock(m_lock);
    // Stored entries keep their matchesFilterTags until their next record, when a difference is
    // reported as a change. The getters apply the new filter at once.
    m_filterTags.clear();
    m_filterTags.insert(tagNames.begin(), tagNames.end());
    return RESULT_OK;
}

RESULT DiscoveryImpl::ClearFilterTags()
{
    MutexLock lock(m_lock);
    m_filterTags.clear();
    return RESULT_OK;
}

bool DiscoveryImpl::DisplayMatchesFilterTags(const DiscoveredDisplay& display)
{
    MutexLock lock(m_lock);
    return DiscoveryAttributes::MatchesFilter(display.tags, m_filterTags);
}

// ---------------------------------------------------------------------------
// Taking in records

RESULT DiscoveryImpl::OnDiscovery(const DiscoveryAnnouncement* record)
{
    // Source 0 marks a record from the listener. The directory notifier passes 1, which selects
    // the other time to live.
    return OnDiscoveryInternal(record, 0);
}

void DiscoveryImpl::UpdateDiscoveryInfo(DiscoveryInfo& info, const DiscoveryAnnouncement& record, int32_t source)
{
    // Flags of 0x00053900 have bits 8, 11, 12, 13, 16 and 18 set: available and locked are true,
    // flagBits12To13 is 3, userCount is 5 and upperFlags is 0x14E. upperFlags holds bits 10 to 25,
    // so it overlaps several of the other fields.
    const uint32_t f = record.flags;
    info.id = record.id;
    info.name = record.name;
    info.ipv4 = record.ipv4;
    info.port = record.port;
    info.source = source;
    info.flagBits0To7 = static_cast<uint8_t>(f & 0xFFu);
    info.available = ((f >> 8) & 1u) != 0;
    info.flagBit9 = ((f >> 9) & 1u) != 0;
    info.locked = ((f >> 11) & 1u) != 0;
    info.flagBits12To13 = static_cast<int32_t>((f >> 12) & 3u);
    info.userCount = static_cast<uint8_t>((f >> 16) & 0xFFu);
    info.upperFlags = static_cast<uint16_t>(f >> 10);
    info.flagBit14 = ((f >> 14) & 1u) != 0;
    // This time is part of the entry's key in the age index, so an entry already in a table must
    // be updated through Refresh, not by calling this directly.
    info.lastSeenMs = Now();
    DiscoveryAttributes::ParseTags(record.attributes, &info.tags);
    // Has to follow ParseTags, as it tests the tags just stored.
    info.matchesFilterTags = DisplayMatchesFilterTags(info);
    info.timeToLiveMs = source != 0 ? DIRECTORY_TIME_TO_LIVE_MS : DATAGRAM_TIME_TO_LIVE_MS;
}

bool DiscoveryImpl::TagSetsDiffer(const std::set<Tag>& a, const std::set<Tag>& b)
{
    if (a.size() != b.size()) {
        return true;
    }
    // Both sets have the same size and order, so walking them in step pairs up their tags and ib
    // cannot pass the end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (*ia != *ib) {
            return true;
        }
    }
    return false;
}

// Puts the entry seen longest ago first. Several entries can share a millisecond, so ties go on to
// the table and then the key; without that the set would take them for one and keep only the
// first.
bool DiscoveryImpl::AgeKey::operator<(const AgeKey& other) const
{
    if (lastSeenMs != other.lastSeenMs) {
        return lastSeenMs < other.lastSeenMs;
    }
    if (byName != other.byName) {
        return byName;
    }
    return byName ? name < other.name : id < other.id;
}

DiscoveryImpl::AgeKey DiscoveryImpl::AgeKeyOf(const DiscoveryInfo& info, bool byName)
{
    return AgeKey{info.lastSeenMs, byName, byName ? UUID() : info.id, byName ? info.name : std::string()};
}

// Needs the lock and runs before an insert. In a full table only the oldest entry is looked at: if
// it was seen less than RECENT_MS ago the newcomer is refused, so a burst of new records cannot
// push out displays that still announce themselves. Otherwise it is removed, even if its time to
// live is not over, and its loss is reported before the newcomer is found.
bool DiscoveryImpl::MakeRoom()
{
    if (m_ages.size() < MAX_DISPLAYS) {
        return true;
    }
    const AgeKey oldest = *m_ages.begin();
    if (Now() - oldest.lastSeenMs < RECENT_MS) {
        return false;
    }
    // A copy, because the report still needs the entry after Erase has destroyed it.
    const DiscoveryInfo gone = oldest.byName ? m_byName.at(oldest.name) : m_byId.at(oldest.id);
    Erase(oldest);
    NotifySystemLost(gone);
    return true;
}

// The caller must have checked that the key is absent: emplace would keep the old entry while the
// age index could gain a second key for it.
void DiscoveryImpl::Insert(DiscoveryInfo info, bool byName)
{
    m_ages.insert(AgeKeyOf(info, byName));
    if (byName) {
        // Copied first, because moving info may empty the name that serves as the key.
        const std::string name = info.name;
        m_byName.emplace(name, std::move(info));
    } else {
        const UUID id = info.id;
        m_byId.emplace(id, std::move(info));
    }
    m_count.store(static_cast<int>(m_ages.size()));
    if (m_ages.size() == 1) {
        // The sweep sleeps while there is nothing to expire.
        Wake();
    }
}

void DiscoveryImpl::Refresh(DiscoveryInfo& info, const DiscoveryAnnouncement& record, int32_t source, bool byName)
{
    // The old key must go before the update changes lastSeenMs; afterwards it could no longer be
    // built, and a stale key would stay in the index.
    m_ages.erase(AgeKeyOf(info, byName));
    UpdateDiscoveryInfo(info, record, source);
    m_ages.insert(AgeKeyOf(info, byName));
}

// Removes an entry from its table, the index and the count together, but reports nothing. Callers
// follow with NotifySystemLost, which also lowers the tag counts. They pass a copy of the key, so
// it outlives the element being erased.
void DiscoveryImpl::Erase(const AgeKey& key)
{
    if (key.byName) {
        m_byName.erase(key.name);
    } else {
        m_byId.erase(key.id);
    }
    m_ages.erase(key);
    m_count.store(static_cast<int>(m_ages.size()));
}

// A null record and a refused one also return RESULT_OK, so the result does not tell whether
// anything was stored.
RESULT DiscoveryImpl::OnDiscoveryInternal(const DiscoveryAnnouncement* record, int32_t source)
{
    FUNCTION_GUARD_BEGIN
    if (record == nullptr) {
        return RESULT_OK;
    }
    // An entry keeps a bounded name; the name table is keyed by the cut one.
    DiscoveryAnnouncement cut;
    if (record->name.size() > MAX_NAME_BYTES) {
        cut = *record;
        cut.name.resize(MAX_NAME_BYTES);
        record = &cut;
    }
    MutexLock lock(m_lock);
    if (record->id.IsNil()) {
        auto it = m_byName.find(record->name);
        if (it == m_byName.end()) {
            if (!MakeRoom()) {
                return RESULT_OK;
            }
            DiscoveryInfo info;
            UpdateDiscoveryInfo(info, *record, source);
            Insert(std::move(info), true);
            NotifySystemFound(m_byName.at(record->name));
            return RESULT_OK;
        }
        const DiscoveryInfo old = it->second;
        Refresh(it->second, *record, source, true);
        if (old.ipv4 != it->second.ipv4 || old.port != it->second.port) {
            // A new address is treated as another display: the old one is lost and the new one
            // found, both under the nil id. The two calls also take the old tags off the counts
            // and add the new ones.
            NotifySystemLost(old);
            NotifySystemFound(it->second);
        } else if (TagSetsDiffer(old.tags, it->second.tags)) {
            // No change is reported for a name-keyed display, but the counts
            // follow its tags, or its expiry would take off tags it never
            // counted (and leave those it did).
            NotifyTagsChanged(old.tags, it->second.tags);
        }
        return RESULT_OK;
    }

    auto it = m_byId.find(record->id);
    if (it == m_byId.end()) {
        DiscoveryInfo info;
        UpdateDiscoveryInfo(info, *record, source);
        // The flags are tested first, so that a record which will be refused anyway does not make
        // MakeRoom evict an entry.
        if ((info.upperFlags & m_requiredFlags) != m_requiredFlags || !MakeRoom()) {
            return RESULT_OK;
        }
        Insert(std::move(info), false);
        // Reported after the insert, so an observer that looks up the id from its callback finds
        // the display.
        NotifySystemFound(m_byId.at(record->id));
        return RESULT_OK;
    }

    if (ClassfulNetwork(record->ipv4) != ClassfulNetwork(it->second.ipv4)) {
        return RESULT_OK;
    }
    const DiscoveryInfo old = it->second;
    Refresh(it->second, *record, source, false);
    if ((old.upperFlags & m_requiredFlags) != m_requiredFlags) {
        // Refresh has already filed the entry under its new time, so the key comes from the
        // refreshed entry. Erase then invalidates `it`, and the report uses the copy.
        Erase(AgeKeyOf(it->second, false));
        NotifySystemLost(old);
        return RESULT_OK;
    }
    const DiscoveryInfo& now = it->second;
    const bool tagsDiffer = TagSetsDiffer(old.tags, now.tags);
    // Only these differences are reported. A record that repeats them just renews the entry's
    // time, so regular announcements do not flood the observers.
    if (old.ipv4 != now.ipv4 || old.port != now.port || old.name != now.name || old.locked != now.locked ||
        old.flagBits12To13 != now.flagBits12To13 || old.userCount != now.userCount || tagsDiffer ||
        old.matchesFilterTags != now.matchesFilterTags) {
        NotifySystemChanged(now);
        if (tagsDiffer) {
            NotifyTagsChanged(old.tags, now.tags);
        }
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Reporting (under the discovery lock)

void DiscoveryImpl::NotifySystemFound(const DiscoveryInfo& info)
{
    const UUID id = info.id;
    m_observers.ForEach([&](INotify* observer) { observer->OnSystemFound(id); });
    if (!info.tags.empty()) {
        // Against an empty old set each tag counts as added; NotifySystemLost does the reverse,
        // which keeps the counts balanced over an entry's life.
        NotifyTagsChanged(std::set<Tag>(), info.tags);
    }
}

void DiscoveryImpl::NotifySystemLost(const DiscoveryInfo& info)
{
    const UUID id = info.id;
    m_observers.ForEach([&](INotify* observer) { observer->OnSystemLost(id); });
    if (!info.tags.empty()) {
        NotifyTagsChanged(info.tags, std::set<Tag>());
    }
}

void DiscoveryImpl::NotifySystemChanged(const DiscoveryInfo& info)
{
    const UUID id = info.id;
    m_observers.ForEach([&](INotify* observer) { observer->OnSystemChanged(id); });
}

// m_tagCounts holds how many entries carry each tag, and observers hear only of a tag's first
// carrier and its last. With two displays carrying "Lab", the first reports it as added, the
// second raises the count to 2 silently, losing one lowers it to 1 silently, and losing the other
// reports it as removed. Tags in both sets are left alone. Each change to a stored entry's tags
// must pass through here, or the counts drift.
void DiscoveryImpl::NotifyTagsChanged(const std::set<Tag>& oldTags, const std::set<Tag>& newTags)
{
    std::vector<Tag> added;
    std::vector<Tag> removed;
    for (const Tag& tag : oldTags) {
        if (newTags.count(tag) != 0) {
            continue;
        }
        auto it = m_tagCounts.find(tag);
        if (it == m_tagCounts.end()) {
            continue;
        }
        if (--it->second <= 0) {
            Tag gone = tag;
            gone.count = 0;
            removed.push_back(gone);
            m_tagCounts.erase(it);
        }
    }
    for (const Tag& tag : newTags) {
        if (oldTags.count(tag) != 0) {
            continue;
        }
        auto it = m_tagCounts.find(tag);
        if (it != m_tagCounts.end()) {
            ++it->second;
        } else {
            Tag fresh = tag;
            fresh.count = 0;
            m_tagCounts.emplace(fresh, 1);
            added.push_back(fresh);
        }
    }
    if (added.empty() && removed.empty()) {
        return;
    }
    m_observers.ForEach([&](INotify* observer) { observer->OnTagsChanged(added, removed); });
}

// ---------------------------------------------------------------------------
// Expiry

void DiscoveryImpl::ExpireEntries()
{
    // One walk finds the keys of the expired entries in table and key order;
    // they go in batches, each under one hold of the lock, so the getters
    // and the sources get in between. An entry refreshed meanwhile stays.
    // Neither the walk nor a batch copies an entry's tags, and a batch frees
    // them once the lock is let go: a full table of tagged displays expiring
    // at once held the lock a quarter of a second, and the window's list
    // waited for it.
    std::vector<AgeKey> candidates;
    {
        MutexLock lock(m_lock);
        // Read under the lock, so no entry has a later time than this; the subtraction is unsigned
        // and would wrap to a huge age. An entry exactly at its time to live stays.
        const uint64_t now = Now();
        for (const auto& entry : m_byName) {
            if (now - entry.second.lastSeenMs > entry.second.timeToLiveMs) {
                candidates.push_back(AgeKeyOf(entry.second, true));
            }
        }
        for (const auto& entry : m_byId) {
            if (now - entry.second.lastSeenMs > entry.second.timeToLiveMs) {
                candidates.push_back(AgeKeyOf(entry.second, false));
            }
        }
    }
    for (size_t first = 0; first < candidates.size(); first += SWEEP_BATCH) {
        // Declared before the lock, so freed after it is let go.
        std::vector<DiscoveryInfo> expired;
        expired.reserve(SWEEP_BATCH);
        MutexLock lock(m_lock);
        // Read again for each batch: an entry refreshed since the walk may be newer than the first
        // reading, and its age would wrap and expire it.
        const uint64_t now = Now();
        // With 150 candidates the batches hold 64, 64 and 22.
        for (size_t i = first; i < candidates.size() && i < first + SWEEP_BATCH; ++i) {
            const AgeKey& candidate = candidates[i];
            DiscoveryInfo* info = nullptr;
            if (candidate.byName) {
                auto it = m_byName.find(candidate.name);
                info = it != m_byName.end() ? &it->second : nullptr;
            } else {
                auto it = m_byId.find(candidate.id);
                info = it != m_byId.end() ? &it->second : nullptr;
            }
            if (info != nullptr && now - info->lastSeenMs > info->timeToLiveMs) {
                // Built before the move, which may empty the name the key needs.
                const AgeKey key = AgeKeyOf(*info, candidate.byName);
                expired.push_back(std::move(*info));
                Erase(key);
            }
        }
        // Still under the lock but after the whole batch is erased, so a getter called from a
        // callback no longer returns any of these displays.
        for (const DiscoveryInfo& info : expired) {
            NotifySystemLost(info);
        }
    }
}

bool DiscoveryImpl::ThreadFunc()
{
    ExpireEntries();
    // With no entries the thread sleeps until the first one comes (Insert
    // wakes it).
    if (m_count.load() == 0) {
        return false;
    }
    // A wakeable pause, so that stopping does not wait out the second.
    m_sweepStop.Wait(SWEEP_PAUSE_MS);
    // True asks for another sweep, false ends the run.
    return !IsStopRequested();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
