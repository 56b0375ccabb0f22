// The discovery tables fed record by record (as both sources feed them),
// with a hand-driven monotonic clock: found, changed, lost and tag events,
// the required flags, the classful-network rule, expiry and the getters.

#include "DiscoveryTestSupport.h"

#include "DiscoveryAttributes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

const char* const ID_A = "aaaaaaaa-0000-0000-0000-000000000001";
const char* const ID_B = "bbbbbbbb-0000-0000-0000-000000000002";
const char* const ID_C = "cccccccc-0000-0000-0000-000000000003";

constexpr uint32_t BIT10 = 0x400u;
constexpr uint32_t AVAILABLE = 0x100u;
constexpr uint32_t NET_192 = 0xC0A80105u;  // 192.168.1.5
constexpr uint32_t NET_10 = 0x0A000005u;   // 10.0.0.5

using Events = std::vector<std::string>;

class DiscoveryTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_discovery = MakeDiscovery();
        m_discovery->SetClock(m_clock.Function());
        ASSERT_EQ(m_discovery->Initialize("127.0.0.1", 1), RESULT_OK);
        ASSERT_EQ(m_discovery->AddNotify(&m_events), RESULT_OK);
    }
    void TearDown() override { m_discovery.Reset(); }

    void Feed(const DiscoveryAnnouncement& a, int32_t source = 0) { m_discovery->OnDiscoveryInternal(&a, source); }
    std::vector<DiscoveredDisplay> List(int applyFilter = 0)
    {
        std::vector<DiscoveredDisplay> out;
        EXPECT_EQ(m_discovery->GetDiscovered(&out, applyFilter), RESULT_OK);
        return out;
    }
    std::vector<std::string> Names(int applyFilter = 0)
    {
        std::vector<std::string> names;
        for (const auto& d : List(applyFilter)) {
            names.push_back(d.name);
        }
        return names;
    }
    std::vector<std::pair<std::string, uint32_t>> TagCounts(int applyFilter, int countMatchingOnly)
    {
        std::vector<IDiscovery::Tag> tags;
        EXPECT_EQ(m_discovery->GetDiscoveredTags(&tags, applyFilter, countMatchingOnly), RESULT_OK);
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const auto& t : tags) {
            out.emplace_back(t.name, t.count);
        }
        return out;
    }

    ManualClock m_clock;
    EventRecorder m_events;
    RefHolder<DiscoveryImpl> m_discovery;
};

TEST(DiscoveryLifecycle, RefusesBeforeInitializeAndInitializesOnce)
{
    RefHolder<DiscoveryImpl> discovery = MakeDiscovery();
    EventRecorder observer;
    std::vector<DiscoveredDisplay> list;
    std::vector<IDiscovery::Tag> tags;
    DiscoveredDisplay display;
    EXPECT_EQ(discovery->GetDiscovered(&list, 0), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->GetDiscoveredById(UUID(ID_A), &display), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->GetDiscoveredByName("x", &display), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->GetDiscoveredTags(&tags, 0, 0), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->AddNotify(&observer), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->StartDiscovery(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->StopDiscovery(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(discovery->SetVdsHostName("x"), RESULT_NOT_INITIALIZED);
    int count = -1;
    EXPECT_EQ(discovery->GetDiscoveredCount(&count), RESULT_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(discovery->SetFilterTags({"A"}), RESULT_OK);
    EXPECT_EQ(discovery->ClearFilterTags(), RESULT_OK);

    ASSERT_EQ(discovery->Initialize("", 1), RESULT_OK);
    EXPECT_EQ(discovery->Initialize("", 1), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(discovery->AddNotify(nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(discovery->RemoveNotify(nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(discovery->RemoveNotify(&observer), RESULT_OK);
    EXPECT_EQ(discovery->SetVdsHostName("directory.example"), RESULT_OK);
    EXPECT_EQ(discovery->GetVdsHostName(), "directory.example");
}

TEST_F(DiscoveryTableTest, RequiredFlagsApplyToIdKeyedDisplaysOnly)
{
    Feed(Announcement(ID_A, "Room A", NET_192, 53100, AVAILABLE));
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(m_events.Take().empty());
    Feed(Announcement("", "Room A", NET_192, 53100, AVAILABLE));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Room A"}));
    EXPECT_EQ(m_events.Take(), (Events{"found:nil"}));

    // A listed display whose flags stop meeting the mask: the first record
    // refreshes it, the next one removes it.
    Feed(Announcement(ID_B, "Room B", NET_192, 53100, AVAILABLE | BIT10));
    EXPECT_EQ(m_events.Take(), (Events{"found:bbbbbbbb"}));
    Feed(Announcement(ID_B, "Room B", NET_192, 53100, AVAILABLE | 0x20000u));
    EXPECT_EQ(m_events.Take(), (Events{"changed:bbbbbbbb"}));
    EXPECT_EQ(List().size(), 2u);
    Feed(Announcement(ID_B, "Room B", NET_192, 53100, AVAILABLE | 0x20000u));
    EXPECT_EQ(m_events.Take(), (Events{"lost:bbbbbbbb"}));
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(DiscoveryTableTest, DecodesTheFlagWord)
{
    // available, bit 9, bit 10, locked, bits 12-13 = 3, bit 14, 200 users,
    // bits 24-25 and 26-31 set.
    const uint32_t flags = 0xFFC8FF00u | 0x5Au;
    Feed(Announcement(ID_A, "Room", NET_192, 53100, flags));
    DiscoveredDisplay d;
    ASSERT_EQ(m_discovery->GetDiscoveredById(UUID(ID_A), &d), RESULT_OK);
    EXPECT_EQ(d.flagBits0To7, 0x5A);
    EXPECT_TRUE(d.available);
    EXPECT_TRUE(d.flagBit9);
    EXPECT_TRUE(d.locked);
    EXPECT_EQ(d.flagBits12To13, 3);
    EXPECT_TRUE(d.flagBit14);
    EXPECT_EQ(d.userCount, 0xC8);
    EXPECT_EQ(d.port, 53100);
    EXPECT_EQ(d.ipv4, NET_192);
    EXPECT_EQ(DiscoveryImpl::ClassfulNetwork(0x0A010203u), 0x0A000000u);
    EXPECT_EQ(DiscoveryImpl::ClassfulNetwork(0xAC100203u), 0xAC100000u);
    EXPECT_EQ(DiscoveryImpl::ClassfulNetwork(0xC0A80105u), 0xC0A80100u);
    EXPECT_EQ(DiscoveryImpl::ClassfulNetwork(0xE0000001u), 0xE0000001u);
}

TEST_F(DiscoveryTableTest, ChangesAndTheClassfulNetworkRule)
{
    Feed(Announcement(ID_A, "Room", NET_192, 53100, AVAILABLE | BIT10));
    m_events.Take();
    // available alone changes silently, but the list shows it.
    Feed(Announcement(ID_A, "Room", NET_192, 53100, BIT10));
    EXPECT_TRUE(m_events.Take().empty());
    EXPECT_FALSE(List()[0].available);
    // One more user: changed.
    Feed(Announcement(ID_A, "Room", NET_192, 53100, BIT10 | 0x10000u));
    EXPECT_EQ(m_events.Take(), (Events{"changed:aaaaaaaa"}));
    // Another class C network: ignored, not even refreshed.
    m_clock.Advance(6000);
    Feed(Announcement(ID_A, "Elsewhere", NET_10, 53100, BIT10));
    EXPECT_TRUE(m_events.Take().empty());
    EXPECT_EQ(List()[0].name, "Room");
    m_clock.Advance(4001);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_events.Take(), (Events{"lost:aaaaaaaa"}));
    // The same network at another host address is a change.
    Feed(Announcement(ID_A, "Room", NET_192, 53100, BIT10));
    Feed(Announcement(ID_A, "Room", 0xC0A80163u, 53100, BIT10));
    EXPECT_EQ(m_events.Take(), (Events{"found:aaaaaaaa", "changed:aaaaaaaa"}));
}

TEST_F(DiscoveryTableTest, ExpiryBoundariesAndTheLatestSourceDecides)
{
    Feed(Announcement(ID_A, "Datagram", NET_192, 53100, BIT10));
    Feed(Announcement(ID_B, "Directory", NET_192, 53101, BIT10), 1);
    Feed(Announcement("", "Named", NET_192, 53102, 0));
    m_events.Take();
    m_clock.Advance(10000);
    m_discovery->ExpireEntries();
    EXPECT_EQ(List().size(), 3u);
    m_clock.Advance(1);
    m_discovery->ExpireEntries();
    // The name table is walked first.
    EXPECT_EQ(m_events.Take(), (Events{"lost:nil", "lost:aaaaaaaa"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Directory"}));

    // A datagram for the directory's display: it lives by the datagram now.
    Feed(Announcement(ID_B, "Directory", NET_192, 53101, BIT10), 0);
    m_clock.Advance(10001);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_events.Take(), (Events{"lost:bbbbbbbb"}));

    // And the other way round: a directory record after a datagram.
    Feed(Announcement(ID_C, "Both", NET_192, 53103, BIT10), 0);
    Feed(Announcement(ID_C, "Both", NET_192, 53103, BIT10), 1);
    m_clock.Advance(120000);
    m_discovery->ExpireEntries();
    EXPECT_EQ(List().size(), 1u);
    m_clock.Advance(1);
    m_discovery->ExpireEntries();
    EXPECT_TRUE(List().empty());
    int count = -1;
    EXPECT_EQ(m_discovery->GetDiscoveredCount(&count), RESULT_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(DiscoveryTableTest, NameKeyedDisplaysReportOnlyAMove)
{
    Feed(Announcement("", "Hall", NET_192, 53100, 0, "TG=A:1;"));
    EXPECT_EQ(m_events.Take(), (Events{"found:nil", "tags:+A"}));
    // Other flags at the same address: nothing; other tags: no change is
    // reported, but the tag counts follow.
    Feed(Announcement("", "Hall", NET_192, 53100, 0xFFFFu, "TG=A:1;"));
    EXPECT_TRUE(m_events.Take().empty());
    Feed(Announcement("", "Hall", NET_192, 53100, 0xFFFFu, "TG=B:1;"));
    EXPECT_EQ(m_events.Take(), (Events{"tags:+B-A"}));
    // Another port: lost then found, both with the nil id.
    Feed(Announcement("", "Hall", NET_192, 53200, 0, "TG=B:1;"));
    EXPECT_EQ(m_events.Take(), (Events{"lost:nil", "tags:-B", "found:nil", "tags:+B"}));
    // Names are exact: "hall" is another display.
    Feed(Announcement("", "hall", NET_192, 53100, 0));
    EXPECT_EQ(m_events.Take(), (Events{"found:nil"}));
    // Name-keyed tags never reach the tag list.
    EXPECT_TRUE(TagCounts(0, 0).empty());
}

TEST_F(DiscoveryTableTest, LookUpsByNameAndId)
{
    Feed(Announcement(ID_B, "Room", NET_192, 53101, BIT10));
    Feed(Announcement(ID_A, "Room", NET_192, 53102, BIT10));
    DiscoveredDisplay d;
    // The first id-table entry in key order with that exact name.
    ASSERT_EQ(m_discovery->GetDiscoveredByName("Room", &d), RESULT_OK);
    EXPECT_EQ(d.id, UUID(ID_A));
    Feed(Announcement("", "Room", NET_192, 53100, 0));
    ASSERT_EQ(m_discovery->GetDiscoveredByName("Room", &d), RESULT_OK);
    EXPECT_TRUE(d.id.IsNil());
    d.name = "untouched";
    EXPECT_EQ(m_discovery->GetDiscoveredByName("ROOM", &d), RESULT_DISPLAY_NOT_FOUND);
    EXPECT_EQ(d.name, "untouched");
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(), &d), RESULT_FAIL);
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(ID_C), &d), RESULT_FAIL);
    ASSERT_EQ(m_discovery->GetDiscoveredById(UUID(ID_B), &d), RESULT_OK);
    EXPECT_EQ(d.port, 53101);
}

TEST_F(DiscoveryTableTest, TagFilterOnListsAndCounts)
{
    Feed(Announcement("", "Named", NET_192, 53100, 0, "TG=B:0;"));
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=A:1;"));
    Feed(Announcement(ID_B, "Two", NET_192, 53102, BIT10, "TG=B:2;"));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"Named", "One", "Two"}));

    ASSERT_EQ(m_discovery->SetFilterTags({"a"}), RESULT_OK);
    EXPECT_EQ(Names(1), (std::vector<std::string>{"Named", "One"}));
    EXPECT_EQ(Names(0).size(), 3u);
    int count = 0;
    m_discovery->GetDiscoveredCount(&count);
    EXPECT_EQ(count, 3);
    using Counts = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(TagCounts(0, 1), (Counts{{"A", 1}, {"B", 0}}));
    EXPECT_EQ(TagCounts(1, 0), (Counts{{"A", 1}}));
    EXPECT_EQ(TagCounts(0, 0), (Counts{{"A", 1}, {"B", 1}}));
    // The stored flag is not recomputed when the filter changes: Two still
    // says it matches.
    EXPECT_TRUE(List()[2].matchesFilterTags);
    ASSERT_EQ(m_discovery->ClearFilterTags(), RESULT_OK);
    EXPECT_EQ(TagCounts(0, 1), (Counts{{"A", 1}, {"B", 1}}));
    EXPECT_EQ(TagCounts(1, 1), (Counts{{"A", 1}, {"B", 1}}));
    EXPECT_TRUE(m_events.Take().size() > 0);
    // A filter change raises nothing; the next record recomputes the flag
    // and reports the change.
    ASSERT_EQ(m_discovery->SetFilterTags({"A"}), RESULT_OK);
    EXPECT_TRUE(m_events.Take().empty());
    Feed(Announcement(ID_B, "Two", NET_192, 53102, BIT10, "TG=B:2;"));
    EXPECT_EQ(m_events.Take(), (Events{"changed:bbbbbbbb"}));
    EXPECT_FALSE(List()[2].matchesFilterTags);
}

TEST_F(DiscoveryTableTest, TagEventsFollowTheFirstAndLastCarrier)
{
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=Lab:1;"));
    EXPECT_EQ(m_events.Take(), (Events{"found:aaaaaaaa", "tags:+Lab"}));
    Feed(Announcement(ID_B, "Two", NET_192, 53102, BIT10, "TG=LAB:3;"));
    EXPECT_EQ(m_events.Take(), (Events{"found:bbbbbbbb"}));
    // Exact names in the list, each with its own count.
    using Counts = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(TagCounts(0, 0), (Counts{{"LAB", 1}, {"Lab", 1}}));

    // {Lab} -> {X, Y}: Lab is still carried by display two.
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=X:1,Y:2;"));
    EXPECT_EQ(m_events.Take(), (Events{"changed:aaaaaaaa", "tags:+X+Y"}));
    // {X, Y} -> {Y, Z}: X was carried by this display only.
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=Y:2,Z:0;"));
    EXPECT_EQ(m_events.Take(), (Events{"changed:aaaaaaaa", "tags:+Z-X"}));
    // Only colour indexes differ: no change at all.
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=y:7,z:7;"));
    EXPECT_TRUE(m_events.Take().empty());

    m_clock.Advance(10001);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_events.Take(), (Events{"lost:aaaaaaaa", "tags:-y-z", "lost:bbbbbbbb", "tags:-LAB"}));
}

TEST_F(DiscoveryTableTest, TagListIsInByteOrderWithTheColourOfTheFirstDisplayInIdOrder)
{
    // Fed last id first, so the colour comes from the id order, not arrival.
    // Names alike in their first eight bytes, one of them a prefix of the
    // others, and bytes above 0x7F, which order after every ASCII letter.
    Feed(Announcement(ID_C, "Three", NET_192, 53103, BIT10, "TG=Building-South:3,\xc3\x9c:1,Lab:3;"));
    Feed(Announcement(ID_B, "Two", NET_192, 53102, BIT10, "TG=Building-North:2,Building:2,Lab:2;"));
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=Building-South:1,z:0;"));
    std::vector<IDiscovery::Tag> tags;
    ASSERT_EQ(m_discovery->GetDiscoveredTags(&tags, 0, 0), RESULT_OK);
    std::vector<std::string> listed;
    for (const IDiscovery::Tag& tag : tags) {
        listed.push_back(tag.name + ":" + std::to_string(tag.colorIndex) + ":" + std::to_string(tag.count));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Building:2:1", "Building-North:2:1", "Building-South:1:2", "Lab:2:2",
                                                "z:0:1", "\xc3\x9c:1:1"}));
}

TEST_F(DiscoveryTableTest, ObserversMayCallBackAndUnregisterInsideCallbacks)
{
    struct Reentrant : IDiscovery::INotify {
        IDiscovery* discovery = nullptr;
        size_t seen = 0;
        void OnSystemFound(const UUID&) override
        {
            std::vector<DiscoveredDisplay> list;
            discovery->GetDiscovered(&list, 1);
            seen = list.size();
            discovery->RemoveNotify(this);
        }
        void OnSystemLost(const UUID&) override {}
    } observer;
    observer.discovery = m_discovery.Get();
    ASSERT_EQ(m_discovery->AddNotify(&observer), RESULT_OK);
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10));
    EXPECT_EQ(observer.seen, 1u);
    Feed(Announcement(ID_B, "Two", NET_192, 53102, BIT10));
    EXPECT_EQ(observer.seen, 1u);
}

TEST_F(DiscoveryTableTest, TagCountsStayExactWhenADisplayWithoutIdChangesItsTags)
{
    Feed(Announcement("", "Hall", NET_192, 53100, 0, "TG=A:1;"));
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=B:1;"));
    EXPECT_EQ(m_events.Take(), (Events{"found:nil", "tags:+A", "found:aaaaaaaa", "tags:+B"}));
    // Hall now carries B as well as One does; A is carried by nobody.
    Feed(Announcement("", "Hall", NET_192, 53100, 0, "TG=B:1;"));
    EXPECT_EQ(m_events.Take(), (Events{"tags:-A"}));
    // Hall expires while One keeps announcing: B is still carried.
    m_clock.Advance(6000);
    Feed(Announcement(ID_A, "One", NET_192, 53101, BIT10, "TG=B:1;"));
    m_clock.Advance(4001);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_events.Take(), (Events{"lost:nil"}));
    // And when One goes, B goes with it.
    m_clock.Advance(10001);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_events.Take(), (Events{"lost:aaaaaaaa", "tags:-B"}));
}

// An id of its own for each display of a flood.
std::string FloodId(size_t i)
{
    char text[40];
    std::snprintf(text, sizeof(text), "f1000000-0000-0000-0000-%012zx", i);
    return text;
}

TEST_F(DiscoveryTableTest, TablesAreCappedAndKeepTheDisplaysThatKeepAnnouncing)
{
    const size_t cap = DiscoveryImpl::MAX_DISPLAYS;
    Feed(Announcement(ID_A, "Real", NET_192, 53100, BIT10));
    for (size_t i = 1; i < cap + 100; ++i) {
        Feed(Announcement(FloodId(i), "Flood", NET_192, 53100, BIT10));
    }
    Feed(Announcement("", "Named newcomer", NET_192, 53100, 0));
    int count = 0;
    EXPECT_EQ(m_discovery->GetDiscoveredCount(&count), RESULT_OK);
    EXPECT_EQ(count, static_cast<int>(cap));
    DiscoveredDisplay d;
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(FloodId(cap)), &d), RESULT_FAIL);  // dropped: all were recent
    m_events.Take();

    // Later, the real display announces again; a newcomer then takes the
    // place of the flood display seen longest ago, never the real one.
    m_clock.Advance(DiscoveryImpl::RECENT_MS);
    Feed(Announcement(ID_A, "Real", NET_192, 53100, BIT10));
    Feed(Announcement(ID_B, "Newcomer", NET_192, 53100, BIT10));
    EXPECT_EQ(m_events.Take(), (Events{"lost:f1000000", "found:bbbbbbbb"}));
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(FloodId(1)), &d), RESULT_FAIL);
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(ID_A), &d), RESULT_OK);
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(ID_B), &d), RESULT_OK);
    m_discovery->GetDiscoveredCount(&count);
    EXPECT_EQ(count, static_cast<int>(cap));

    // One sweep empties the full table, in batches, and the count follows.
    m_clock.Advance(DiscoveryImpl::DATAGRAM_TIME_TO_LIVE_MS + 1);
    m_discovery->ExpireEntries();
    m_discovery->GetDiscoveredCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_events.Take().size(), cap);
}

TEST_F(DiscoveryTableTest, AnEntryKeepsABoundedNameAndTagSet)
{
    std::string tags = "TG=";
    for (int i = 0; i < 200; ++i) {
        tags += "t" + std::to_string(i) + ":1,";
    }
    tags += ";";
    const std::string longName(5000, 'n');
    Feed(Announcement(ID_A, longName, NET_192, 53100, BIT10, tags));
    Feed(Announcement("", longName, NET_192, 53100, 0));
    const std::vector<DiscoveredDisplay> list = List();
    ASSERT_EQ(list.size(), 2u);
    for (const DiscoveredDisplay& d : list) {
        EXPECT_EQ(d.name, longName.substr(0, DiscoveryImpl::MAX_NAME_BYTES));
    }
    EXPECT_EQ(list[1].tags.size(), DiscoveryAttributes::MAX_TAGS);
    // The cut name is the key: the same display again is one entry.
    Feed(Announcement("", longName, NET_192, 53100, 0));
    EXPECT_EQ(List().size(), 2u);
}

TEST_F(DiscoveryTableTest, ObserverRemovedDuringARoundIsNotCalledLater)
{
    struct Remover : IDiscovery::INotify {
        IDiscovery* discovery = nullptr;
        IDiscovery::INotify* other = nullptr;
        int calls = 0;
        void OnSystemFound(const UUID&) override
        {
            ++calls;
            discovery->RemoveNotify(other);
        }
        void OnSystemLost(const UUID&) override {}
    };
    // Each removes the other: whichever the round reaches first, the other
    // is not called in that round.
    Remover first;
    Remover second;
    first.discovery = second.discovery = m_discovery.Get();
    first.other = &second;
    second.other = &first;
    ASSERT_EQ(m_discovery->AddNotify(&first), RESULT_OK);
    ASSERT_EQ(m_discovery->AddNotify(&second), RESULT_OK);
    Feed(Announcement(ID_A, "One", NET_192, 53100, BIT10));
    EXPECT_EQ(first.calls + second.calls, 1);
}

TEST_F(DiscoveryTableTest, CountDoesNotWaitForAnObserverHoldingTheSweep)
{
    struct Blocking : IDiscovery::INotify {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool release = false;
        void OnSystemFound(const UUID&) override {}
        void OnSystemLost(const UUID&) override
        {
            std::unique_lock<std::mutex> hold(lock);
            entered = true;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(60), [&] { return release; });
        }
    } observer;
    ASSERT_EQ(m_discovery->AddNotify(&observer), RESULT_OK);
    Feed(Announcement(ID_A, "One", NET_192, 53100, BIT10));
    Feed(Announcement(ID_B, "Two", NET_192, 53100, BIT10));
    m_clock.Advance(DiscoveryImpl::DATAGRAM_TIME_TO_LIVE_MS + 1);
    std::thread sweep([&] { m_discovery->ExpireEntries(); });
    {
        std::unique_lock<std::mutex> hold(observer.lock);
        ASSERT_TRUE(observer.changed.wait_for(hold, std::chrono::seconds(30), [&] { return observer.entered; }));
    }
    auto counted = std::async(std::launch::async, [&] {
        int count = -1;
        m_discovery->GetDiscoveredCount(&count);
        return count;
    });
    const bool answered = counted.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> hold(observer.lock);
        observer.release = true;
    }
    observer.changed.notify_all();
    sweep.join();
    EXPECT_TRUE(answered);
    m_discovery->RemoveNotify(&observer);
}

}  // namespace
