// The display's folders, the publisher's settings and the computer's audio.

#include "Publisher.h"

#include "ComponentStreams.h"
#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "LogRecord.h"

#include <chrono>
#include <type_traits>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr int kListingTimeoutMs = 5000;

// The last file location is stored under this key and value name. Both are looked up by exact
// string, so renaming either one leaves a saved location unread.
const char kProfileKey[] = "Profile";
const char kLastFileLocationValue[] = "LastFileLocation";

void NoArguments(IDataStream*) {}

// The caller learns only that the op ran.
RESULT NoResults(IDataStream*)
{
    return RESULT_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Display-side listings, on the caller's thread

template <class Entry>
RESULT Publisher::ListDisplaySide(const std::string& startDirectory, std::string* text, std::vector<Entry>* entries,
                                  std::vector<Entry> Publisher::*buffer)
{
    // Sends one listing request and blocks the caller until the answer is complete. The entries
    // and the end come in through ListingEntriesArrived and ListingEndArrived, which cannot run on
    // this thread while it sleeps in wait_for. On a failure the caller's text and entries stay as
    // they were.
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (text == nullptr || entries == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    constexpr bool kFiles = std::is_same<Entry, IFileEnumerator::FileInfoStruct>::value;
    // Held through the whole call, wait included, because there is a single set of listing fields.
    // A second caller therefore waits out the first one's listing before its own starts.
    std::lock_guard<std::mutex> oneAtATime(m_listingCallLock);
    {
        // The fields are set up before the request goes out, so an answer that arrives before
        // ListFiles or ListDirectories returns is still taken. The lock is let go before the
        // request, since the arriving answer needs it.
        std::lock_guard<std::mutex> lock(m_listingLock);
        m_listingWaiting = true;
        m_listingDone = false;
        m_listingAnswered = false;
        m_listingOfFiles = kFiles;
        m_listingDirectory = startDirectory;
        m_listingText.clear();
        m_listingDirectories.clear();
        m_listingFiles.clear();
    }
    RESULT r = kFiles ? m_fileEnumerator->ListFiles(startDirectory) : m_fileEnumerator->ListDirectories(startDirectory);
    std::unique_lock<std::mutex> lock(m_listingLock);
    if (Failed(r)) {
        // A refused request gets no answer.
        m_listingWaiting = false;
        return r;
    }
    // wait_for releases the lock while it sleeps. The predicate also covers an end that arrived
    // before the wait began, when no signal is left to wait for, and wake-ups without cause.
    const bool ended = m_listingEnded.wait_for(lock, std::chrono::milliseconds(m_listingTimeoutMs.load()),
                                               [&] { return m_listingDone; });
    m_listingWaiting = false;
    if (!ended) {
        // The end of this listing may still arrive. The count lets ListingEndArrived tell it from
        // the end of the next listing.
        ++m_listingsGivenUp;
        return RESULT_WAIT_FAILED;
    }
    *text = m_listingText;
    // The member pointer picks the vector that matches Entry. Its contents are appended, so a
    // caller that passes 2 entries and gets 3 from the display ends with 5; the text is replaced
    // instead.
    std::vector<Entry>& arrived = this->*buffer;
    entries->insert(entries->end(), arrived.begin(), arrived.end());
    m_listingText.clear();
    arrived.clear();
    return RESULT_OK;
}

RESULT Publisher::GetDisplaySideDirectories(const std::string& startDirectory, std::string* text,
                                            std::vector<IFileEnumerator::DirectoryInfoStruct>* directories)
{
    FUNCTION_GUARD_BEGIN
    return ListDisplaySide(startDirectory, text, directories, &Publisher::m_listingDirectories);
    FUNCTION_GUARD_END
}

RESULT Publisher::GetDisplaySideFiles(const std::string& startDirectory, std::string* text,
                                      std::vector<IFileEnumerator::FileInfoStruct>* files)
{
    FUNCTION_GUARD_BEGIN
    return ListDisplaySide(startDirectory, text, files, &Publisher::m_listingFiles);
    FUNCTION_GUARD_END
}

// The caller must hold m_listingLock, which guards the fields read here. The directory is compared
// as an exact string, so "/a" and "/a/" count as different listings.
bool Publisher::AnswersWaitingListing(bool files, const std::string& directory) const
{
    return m_listingWaiting && !m_listingDone && m_listingOfFiles == files && m_listingDirectory == directory;
}

void Publisher::ListingEntriesArrived(const std::string& directory,
                                      const std::vector<IFileEnumerator::DirectoryInfoStruct>& entries)
{
    // Entries are collected whatever directory they name; a match only sets m_listingAnswered,
    // which then stays set until the next listing begins. Entries of a listing given up on are
    // thrown out again when ListingEndArrived takes an end for a late one.
    std::lock_guard<std::mutex> lock(m_listingLock);
    if (m_listingWaiting && !m_listingDone) {
        m_listingAnswered = m_listingAnswered || AnswersWaitingListing(false, directory);
        m_listingDirectories.insert(m_listingDirectories.end(), entries.begin(), entries.end());
    }
}

void Publisher::ListingEntriesArrived(const std::string& directory,
                                      const std::vector<IFileEnumerator::FileInfoStruct>& entries)
{
    std::lock_guard<std::mutex> lock(m_listingLock);
    if (m_listingWaiting && !m_listingDone) {
        m_listingAnswered = m_listingAnswered || AnswersWaitingListing(true, directory);
        m_listingFiles.insert(m_listingFiles.end(), entries.begin(), entries.end());
    }
}

void Publisher::ListingEndArrived(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_listingLock);
    const bool waiting = m_listingWaiting && !m_listingDone;
    // An end carries no directory, so it is judged by what came before it. Say listing A timed
    // out, which makes the count 1, and B now waits. An end that arrives before any entry matching
    // B is taken for A's: the count drops to 0 and the entries gathered so far are cleared. The
    // next end then completes B. Had entries for B come first, the end would complete B at once
    // and reset the count.
    if (waiting && (m_listingAnswered || m_listingsGivenUp == 0)) {
        m_listingsGivenUp = 0;
        m_listingText = text;
        m_listingDone = true;
        m_listingEnded.notify_all();
        return;
    }
    if (m_listingsGivenUp > 0) {
        // The late end of a listing given up on, and what came with it.
        --m_listingsGivenUp;
        m_listingDirectories.clear();
        m_listingFiles.clear();
    }
}

bool Publisher::GetPublishedDesktopId(UUID& elementId)
{
    // The id is guarded by m_frameLock. It is written out even when the method returns false, in
    // which case it is nil.
    CriticalSectionLock lock(m_frameLock);
    elementId = m_desktopShareId;
    return !elementId.IsNil();
}

// ---------------------------------------------------------------------------
// The callers' side of the settings and audio

RESULT Publisher::GetDisplaySideVideoEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    if (enabled == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return SendCall(OP_GET_DISPLAY_SIDE_VIDEO_ENABLED, NoArguments, [&](IDataStream* reply) {
        bool value = false;
        reply->ReadBool(value);
        *enabled = value;
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

// Asks the same question as GetDisplaySideVideoEnabled without taking the reply. The answer
// reaches observers through OnDisplaySideVideoEnabledChange, which the handler raises for either
// form of the call.
RESULT Publisher::RequestDisplaySideVideoEnabled()
{
    FUNCTION_GUARD_BEGIN
    return PostCall(OP_GET_DISPLAY_SIDE_VIDEO_ENABLED, [](ComponentCall&) {});
    FUNCTION_GUARD_END
}

// The store takes its own lock: the caller reads and writes it at once,
// never behind a publisher that waits on the display.
RESULT Publisher::GetLastFileLocation(std::string* location)
{
    // An empty location with RESULT_OK covers a missing store, a failed lookup and a value never
    // saved alike, because LoadLastFileLocation returns just the string.
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (location == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *location = LoadLastFileLocation();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT Publisher::SetLastFileLocation(const std::string& location)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    return StoreLastFileLocation(location);
    FUNCTION_GUARD_END
}

RESULT Publisher::GetMediaOnRobustScrapeWhiteList(const UUID& elementId, bool* listed)
{
    FUNCTION_GUARD_BEGIN
    if (listed == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return SendCall(
        OP_GET_MEDIA_ON_ROBUST_SCRAPE_WHITE_LIST, [&](IDataStream* request) { elementId.Serialize(request); },
        [&](IDataStream* reply) {
            bool value = false;
            reply->ReadBool(value);
            *listed = value;
            return RESULT_OK;
        });
    FUNCTION_GUARD_END
}

RESULT Publisher::AddMediaToRobustScrapeWhiteList(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return SendCall(
        OP_ADD_MEDIA_TO_ROBUST_SCRAPE_WHITE_LIST, [&](IDataStream* request) { elementId.Serialize(request); },
        NoResults);
    FUNCTION_GUARD_END
}

RESULT Publisher::RemoveMediaFromRobustScrapeWhiteList(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return SendCall(
        OP_REMOVE_MEDIA_FROM_ROBUST_SCRAPE_WHITE_LIST, [&](IDataStream* request) { elementId.Serialize(request); },
        NoResults);
    FUNCTION_GUARD_END
}

RESULT Publisher::SetSystemAudioSharing(bool sharing, bool userAsked)
{
    FUNCTION_GUARD_BEGIN
    return PostCall(OP_SET_SYSTEM_AUDIO_SHARING, [&](ComponentCall& call) {
        // HandleSetSystemAudioSharing reads these two in the same order. Both are bools, so a swap
        // on one side would go unnoticed and exchange their meaning.
        call.Request()->WriteBool(sharing);
        call.Request()->WriteBool(userAsked);
    });
    FUNCTION_GUARD_END
}

RESULT Publisher::InstallSystemAudio()
{
    FUNCTION_GUARD_BEGIN
    return PostCall(OP_INSTALL_SYSTEM_AUDIO, [](ComponentCall&) {});
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// The handlers

RESULT Publisher::HandleGetDisplaySideVideoEnabled(IDataStream* reply)
{
    bool enabled = false;
    const RESULT r = m_mediaManager->GetLocalVideoEnabled(&enabled);
    // The reply gets its value before the result is looked at, so it holds one even when the media
    // manager fails; observers are notified in both cases too.
    reply->WriteBool(enabled);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to get server side video state.");
    }
    Notify([&](INotify* n) { n->OnDisplaySideVideoEnabledChange(enabled); });
    return r;
}

std::string Publisher::LoadLastFileLocation()
{
    std::string location;
    bool exists = false;
    if (m_settingsStore && Succeeded(m_settingsStore->GetValueExists(kProfileKey, kLastFileLocationValue, &exists)) &&
        exists) {
        m_settingsStore->GetValueString(kProfileKey, kLastFileLocationValue, &location);
    }
    return location;
}

// Adding and setting are separate operations in the store, so the code has to know what exists. On
// the first save the key is missing: AddKey makes it and AddValueString creates the value. On the
// next save both exist and SetValueString overwrites the value.
RESULT Publisher::StoreLastFileLocation(const std::string& location)
{
    if (!m_settingsStore) {
        return RESULT_NOT_AVAILABLE;
    }
    bool exists = false;
    RESULT r = m_settingsStore->GetKeyExists(kProfileKey, &exists);
    if (Failed(r)) {
        return r;
    }
    if (!exists) {
        m_settingsStore->AddKey("", kProfileKey);
    }
    r = m_settingsStore->GetValueExists(kProfileKey, kLastFileLocationValue, &exists);
    if (Failed(r)) {
        return r;
    }
    if (exists) {
        m_settingsStore->SetValueString(kProfileKey, kLastFileLocationValue, location);
    } else {
        m_settingsStore->AddValueString(kProfileKey, kLastFileLocationValue, location);
    }
    return RESULT_OK;
}

RESULT Publisher::HandleGetRobustListed(IDataStream* request, IDataStream* reply)
{
    // Listed means one of two things: the window's name is a value under WHITELIST_KEY, or the
    // capture already uses the robust method for this window.
    const UUID elementId = ReadId(request);
    PublishWindow_t record;
    if (!FindWindowShare(elementId, &record)) {
        reply->WriteBool(false);
        return RESULT_OK;
    }
    bool listed = false;
    bool keyExists = false;
    // Stays the result when there is no store. The reply is written all the same, and the capture
    // check below can still make it true.
    RESULT r = RESULT_NOT_AVAILABLE;
    if (m_settingsStore) {
        r = m_settingsStore->GetKeyExists(WHITELIST_KEY, &keyExists);
        if (Succeeded(r) && keyExists) {
            m_settingsStore->GetValueExists(WHITELIST_KEY, RobustListName(record.name), &listed);
        }
    }
    {
        CriticalSectionLock lock(m_frameLock);
        if (m_capture && m_capture->UsesRobustScrapingMethod(record.window)) {
            listed = true;
        }
    }
    reply->WriteBool(listed);
    return r;
}

RESULT Publisher::HandleAddToRobustList(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    PublishWindow_t record;
    // An element that is no shared window leaves the list alone and counts as success.
    if (!FindWindowShare(elementId, &record)) {
        return RESULT_OK;
    }
    if (!m_settingsStore) {
        return RESULT_NOT_AVAILABLE;
    }
    bool exists = false;
    RESULT r = m_settingsStore->GetKeyExists(WHITELIST_KEY, &exists);
    if (Failed(r)) {
        return r;
    }
    if (!exists) {
        r = m_settingsStore->AddKey("", WHITELIST_KEY);
        if (Failed(r)) {
            return LOG_RETURN(r, "Unable to create whitelist in data store.");
        }
    }
    // HandleGetRobustListed looks only at whether the value exists, so the name's presence is the
    // listing; the true is not read back there.
    r = m_settingsStore->AddValueBool(WHITELIST_KEY, RobustListName(record.name), true);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to add to whitelist.");
    }
    return RESULT_OK;
}

RESULT Publisher::HandleRemoveFromRobustList(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    PublishWindow_t record;
    if (!FindWindowShare(elementId, &record)) {
        return RESULT_OK;
    }
    if (!m_settingsStore) {
        return RESULT_NOT_AVAILABLE;
    }
    // The entry is deleted, not set to false, because a value that exists counts as listed
    // whatever it holds.
    const RESULT r = m_settingsStore->DeleteValue(WHITELIST_KEY, RobustListName(record.name));
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unable to remove %s from white list.", record.name.c_str());
    }
    return r;
}

RESULT Publisher::HandleSetSystemAudioSharing(IDataStream* request)
{
    bool sharing = false;
    bool userAsked = false;
    request->ReadBool(sharing);
    request->ReadBool(userAsked);
    const RESULT r = m_mediaManager->SetSystemAudioSharing(sharing);
    // A success is announced to observers in any case. A failure is announced only when the user
    // asked for the change; otherwise only the returned result tells of it.
    if (Succeeded(r)) {
        Notify([&](INotify* n) { n->OnSystemAudioSharingChange(sharing); });
        return r;
    }
    if (userAsked) {
        Notify([&](INotify* n) { n->OnSystemAudioSharingFailed(sharing, r); });
    }
    return r;
}

RESULT Publisher::HandleInstallSystemAudio()
{
    return m_mediaManager->InstallSystemAudio();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
