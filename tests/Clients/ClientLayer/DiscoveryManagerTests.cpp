// The discovery manager fed by real discovery datagrams (the simulator's
// sender, broadcast so that the recent-displays model's own discovery hears
// them too) and by the recent-displays model: changed and unchanged lists,
// the listing flag, recent entries first, stopping, tag filters, and a
// manager whose discovery was never made.

#include "DiscoveryManager.h"
#include "DiscoveryTestSupport.h"
#include "IConnection.h"
#include "IRecentDisplays.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using tavrelo::sim::SimDiscoverySender;

namespace {

const char* const ID_A = "aaaaaaaa-0000-0000-0000-000000000001";
const char* const ID_B = "bbbbbbbb-0000-0000-0000-000000000002";
const char* const ID_C = "cccccccc-0000-0000-0000-000000000003";
const char* const ID_R = "dddddddd-0000-0000-0000-000000000004";

constexpr uint32_t BROADCAST = 0x7FFFFFFFu;  // 127.255.255.255
constexpr uint32_t LISTED = 0x100u;          // bit 8: may be listed
constexpr uint32_t WITH_ID = 0x400u;         // bit 10: accepted with an id

std::vector<std::string> Names(const std::vector<DiscoveredDisplay>& list)
{
    std::vector<std::string> names;
    for (const DiscoveredDisplay& d : list) {
        names.push_back(d.name);
    }
    return names;
}

class DiscoveryManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VANTORRA_DATA_ROOT", m_root.Path().c_str(), 1);
        ASSERT_EQ(DiscoveryManager::CreateInstance(&m_manager), RESULT_OK);
    }
    void TearDown() override
    {
        m_manager->RemoveDiscoveryNotification(&m_events);
        m_manager->StopDiscoveryListening();
        m_manager.Reset();
        Connection::FinalizeMostRecentlyUsedList();
        unsetenv("VANTORRA_DATA_ROOT");
    }
    void Start()
    {
        ASSERT_EQ(m_manager->Initialize("127.0.0.1"), RESULT_OK);
        ASSERT_EQ(m_manager->AddDiscoveryNotification(&m_events), RESULT_OK);
        ASSERT_EQ(m_manager->StartDiscoveryListening(), RESULT_OK);
    }
    // The datagram has been taken in once this event shows.
    void Announce(const tavrelo::sim::SimAnnouncement& a, const std::string& event)
    {
        m_events.Take();
        ASSERT_TRUE(SendUntil(m_sender, a, m_events, event)) << event;
    }
    // Polls the recent displays until `count` are listed.
    std::vector<DisplayInformation> WaitForRecent(size_t count)
    {
        std::vector<DisplayInformation> list;
        for (int i = 0; i < 200; ++i) {
            list.clear();
            m_manager->GetMRUDisplays(&list);
            if (list.size() == count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return list;
    }

    tavrelo::test::TempFolder m_root{"discovery-manager-"};
    RefHolder<DiscoveryManager> m_manager;
    EventRecorder m_events;
    SimDiscoverySender m_sender{BROADCAST};
};

TEST_F(DiscoveryManagerTest, ListsChangeOnlyWhenWhatTheUserSeesChanges)
{
    Start();
    EXPECT_EQ(m_manager->Initialize("127.0.0.1"), RESULT_ALREADY_INITIALIZED);
    CommonDisplayInfo_t info;
    EXPECT_FALSE(m_manager->GetDisplayInfo(UUID(ID_A), &info));
    std::vector<DiscoveredDisplay> list;
    EXPECT_FALSE(m_manager->GetDiscoveredDisplays(&list));  // nothing, as before

    Announce(Datagram(ID_A, "Room A", LISTED | WITH_ID), "found:aaaaaaaa");
    // Without the listing flag: counted, neither listed nor resolvable.
    Announce(Datagram(ID_B, "Room B", WITH_ID), "found:bbbbbbbb");
    EXPECT_EQ(m_manager->GetDiscoveredCount(), 2);
    EXPECT_TRUE(m_manager->GetDiscoveredDisplays(&list));
    EXPECT_EQ(Names(list), std::vector<std::string>{"Room A"});
    list.clear();
    EXPECT_FALSE(m_manager->GetDiscoveredDisplays(&list));
    EXPECT_EQ(Names(list), std::vector<std::string>{"Room A"});

    ASSERT_TRUE(m_manager->GetDisplayInfo(UUID(ID_A), &info));
    EXPECT_EQ(info.id, UUID(ID_A));
    EXPECT_EQ(info.name, "Room A");
    EXPECT_EQ(info.ipv4Address, 0xC0A80105u);
    EXPECT_EQ(info.port, 53100);
    CommonDisplayInfo_t untouched;
    untouched.name = "kept";
    EXPECT_FALSE(m_manager->GetDisplayInfo(UUID(ID_B), &untouched));
    EXPECT_EQ(untouched.name, "kept");

    // Flag bits the user does not see (the low byte, bit 9) change nothing;
    // C's arrival shows the listener has taken A's datagram before it.
    m_sender.Send(Datagram(ID_A, "Room A", LISTED | WITH_ID | 0x200u | 0x3u));
    Announce(Datagram(ID_C, "Room C", WITH_ID), "found:cccccccc");
    list.clear();
    EXPECT_FALSE(m_manager->GetDiscoveredDisplays(&list));
    // A user count does.
    Announce(Datagram(ID_A, "Room A", LISTED | WITH_ID | 0x20000u), "changed:aaaaaaaa");
    list.clear();
    EXPECT_TRUE(m_manager->GetDiscoveredDisplays(&list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].userCount, 2);
}

TEST_F(DiscoveryManagerTest, RecentEntriesWinAndStoppingEmptiesThem)
{
    Start();
    // A connection makes R a recent display that can be reached.
    DisplayInformation recent;
    recent.id = UUID(ID_R);
    recent.name = "Recent Room";
    recent.ipv4 = 0x7F000001u;
    recent.port = 53111;
    {
        RefHolder<IRecentDisplays> model;
        model.Attach(RecentDisplays::Current());
        ASSERT_TRUE(model);
        ASSERT_EQ(model->CacheConnection(recent, "127.0.0.1:53111", {}), RESULT_OK);
    }
    std::vector<DisplayInformation> mru = WaitForRecent(1);
    ASSERT_EQ(mru.size(), 1u);

    Announce(Datagram(ID_R, "Announced", LISTED | WITH_ID), "found:dddddddd");
    mru.clear();
    m_manager->GetMRUDisplays(&mru);
    ASSERT_EQ(mru.size(), 1u);
    std::vector<DiscoveredDisplay> list;
    EXPECT_TRUE(m_manager->GetDiscoveredDisplays(&list));
    // The display renames itself; only the discovered list is asked again.
    Announce(Datagram(ID_R, "Renamed", LISTED | WITH_ID), "changed:dddddddd");
    list.clear();
    EXPECT_TRUE(m_manager->GetDiscoveredDisplays(&list));
    EXPECT_EQ(Names(list), std::vector<std::string>{"Renamed"});
    CommonDisplayInfo_t info;
    ASSERT_TRUE(m_manager->GetDisplayInfo(UUID(ID_R), &info));
    EXPECT_EQ(info.name, mru[0].name);
    EXPECT_EQ(info.port, mru[0].port);
    EXPECT_NE(info.name, "Renamed");

    // Stopping releases the model (on the manager's thread): the recent list
    // empties, once changed.
    m_manager->StopDiscoveryListening();
    ASSERT_TRUE(m_manager->WaitForRecentDisplays(std::chrono::seconds(20)));
    mru.clear();
    EXPECT_TRUE(m_manager->GetMRUDisplays(&mru));
    EXPECT_TRUE(mru.empty());
    EXPECT_FALSE(m_manager->GetMRUDisplays(&mru));
    ASSERT_TRUE(m_manager->GetDisplayInfo(UUID(ID_R), &info));
    EXPECT_EQ(info.name, "Renamed");
    EXPECT_EQ(m_manager->SetFilterTags({"Lab"}), RESULT_FAIL);  // no model to filter
}

TEST_F(DiscoveryManagerTest, TagFiltersNarrowTheListAndTheCounts)
{
    Start();
    Announce(Datagram(ID_A, "Lab Room", LISTED | WITH_ID, "TG=Lab:1;"), "found:aaaaaaaa");
    Announce(Datagram(ID_B, "Floor Room", LISTED | WITH_ID, "TG=Floor:2;"), "found:bbbbbbbb");

    ASSERT_EQ(m_manager->SetFilterTags({"lab"}), RESULT_OK);
    std::vector<DiscoveredDisplay> list;
    m_manager->GetDiscoveredDisplays(&list);
    EXPECT_EQ(Names(list), std::vector<std::string>{"Lab Room"});
    EXPECT_EQ(m_manager->GetDiscoveredCount(), 2);
    // Every tag is listed; each counts the displays that pass the filter.
    std::vector<IDiscovery::Tag> tags{IDiscovery::Tag("stale", 0)};
    EXPECT_TRUE(m_manager->GetDiscoveredTags(&tags));
    std::map<std::string, uint32_t> counts;
    for (const IDiscovery::Tag& tag : tags) {
        counts[tag.name] = tag.count;
    }
    EXPECT_EQ(counts, (std::map<std::string, uint32_t>{{"Floor", 0}, {"Lab", 1}}));

    ASSERT_EQ(m_manager->SetFilterTags({}), RESULT_OK);
    list.clear();
    m_manager->GetDiscoveredDisplays(&list);
    EXPECT_EQ(list.size(), 2u);
}

// Without Initialize there is no discovery object: every operation answers
// and none reaches for it.
TEST_F(DiscoveryManagerTest, AManagerWithoutDiscoveryFailsCleanly)
{
    EXPECT_EQ(m_manager->StartDiscoveryListening(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(m_manager->AddDiscoveryNotification(&m_events), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(m_manager->RemoveDiscoveryNotification(&m_events), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(m_manager->GetDiscoveredCount(), 0);
    std::vector<DiscoveredDisplay> list;
    EXPECT_FALSE(m_manager->GetDiscoveredDisplays(&list));
    EXPECT_TRUE(list.empty());
    std::vector<IDiscovery::Tag> tags{IDiscovery::Tag("kept", 0)};
    EXPECT_TRUE(m_manager->GetDiscoveredTags(&tags));
    EXPECT_EQ(tags.size(), 1u);
    EXPECT_EQ(m_manager->SetFilterTags({"Lab"}), RESULT_FAIL);
    CommonDisplayInfo_t info;
    EXPECT_FALSE(m_manager->GetDisplayInfo(UUID(ID_A), &info));
    m_manager->StopDiscoveryListening();
}

}  // namespace
