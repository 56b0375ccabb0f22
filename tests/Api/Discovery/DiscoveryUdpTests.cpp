// Discovery against real peers: datagrams sent to 127.255.255.255:55001 in the
// displays' text format, and the simulator's directory service on loopback.

#include "DiscoveryTestSupport.h"
#include "SimDirectoryService.h"
#include "SimDiscoverySender.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using tavrelo::sim::SimAnnouncement;
using tavrelo::sim::SimDirectoryRecord;
using tavrelo::sim::SimDirectoryService;
using tavrelo::sim::SimDiscoverySender;

namespace {

const char* const ID_A = "aaaaaaaa-0000-0000-0000-000000000001";
const char* const ID_B = "bbbbbbbb-0000-0000-0000-000000000002";

class DiscoveryUdpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing listens on the directory port given: the directory thread
        // fails fast and stays out of the way.
        ASSERT_EQ(m_directory.Start(0), RESULT_OK);
        m_closedPort = m_directory.CallPort();
        m_directory.Stop();

        m_discovery = MakeDiscovery();
        m_discovery->SetClock(m_clock.Function());
        m_discovery->SetDirectoryServicePort(m_closedPort);
        ASSERT_EQ(m_discovery->Initialize("127.0.0.1", 1), RESULT_OK);
        ASSERT_EQ(m_discovery->AddNotify(&m_events), RESULT_OK);
    }
    void TearDown() override
    {
        if (m_discovery) {
            m_discovery->StopDiscovery();
            m_discovery.Reset();
        }
    }

    ManualClock m_clock;
    EventRecorder m_events;
    SimDirectoryService m_directory;
    uint16_t m_closedPort = 0;
    RefHolder<DiscoveryImpl> m_discovery;
    SimDiscoverySender m_sender;
};

TEST_F(DiscoveryUdpTest, DatagramsProduceFoundChangedTagsAndLost)
{
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);
    // Without bit 10 an id-keyed display is never listed ...
    m_sender.Send(Datagram(ID_B, "No Bit", 0x100u));
    // ... with it, it is.
    ASSERT_TRUE(SendUntil(m_sender, Datagram(ID_A, "Room A", 0x500u, "TG=Lab:1;XX=y;"), m_events, "found:aaaaaaaa"));
    EXPECT_TRUE(m_events.WaitFor("tags:+Lab", 2000));
    // The same display without an id is another, name-keyed, entry.
    ASSERT_TRUE(SendUntil(m_sender, Datagram(nullptr, "Room A", 0x100u), m_events, "found:nil"));
    ASSERT_TRUE(SendUntil(m_sender, Datagram(ID_A, "Room A", 0x20500u, "TG=Lab:1;"), m_events, "changed:aaaaaaaa"));

    std::vector<DiscoveredDisplay> list;
    ASSERT_EQ(m_discovery->GetDiscovered(&list, 0), RESULT_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].id.IsNil());
    EXPECT_EQ(list[1].id, UUID(ID_A));
    EXPECT_EQ(list[1].ipv4, 0xC0A80105u);
    EXPECT_EQ(list[1].port, 53100);
    EXPECT_EQ(list[1].userCount, 2);
    ASSERT_EQ(list[1].tags.size(), 1u);
    EXPECT_EQ(list[1].tags.begin()->name, "Lab");
    DiscoveredDisplay unused;
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(ID_B), &unused), RESULT_FAIL);

    // No more datagrams: the sweep thread expires both after 10 s of the
    // monotonic clock.
    m_discovery->StopDiscovery();
    m_clock.Advance(10001);
    EXPECT_TRUE(m_events.WaitFor("lost:aaaaaaaa", 5000));
    EXPECT_TRUE(m_events.WaitFor("lost:nil", 5000));
    EXPECT_TRUE(m_events.WaitFor("tags:-Lab", 5000));
}

TEST_F(DiscoveryUdpTest, NothingAroundKeepsEveryThreadAsleep)
{
    if (!tavrelo::test::kWakeUpsAreOurs) {
        GTEST_SKIP() << "the sanitizer's own thread wakes the process ten times a second";
    }
    // Started, nothing announcing and the directory service unreachable: the
    // listener, the sweep and the directory thread (its first try fails
    // within moments) have nothing to do.
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A busy machine may stretch that first try into a window; a thread that
    // polls wakes in every one of them.
    long long fewest = -1;
    for (int window = 0; window < 4 && (fewest < 0 || fewest >= 3); ++window) {
        tavrelo::test::WakeUpCounter wakeUps;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        wakeUps.Sample();
        fewest = fewest < 0 ? wakeUps.Count() : std::min(fewest, wakeUps.Count());
    }
    EXPECT_LT(fewest, 3);
}

TEST_F(DiscoveryUdpTest, StopThenStartListensAgain)
{
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);
    ASSERT_TRUE(SendUntil(m_sender, Datagram(ID_A, "Room A", 0x500u), m_events, "found:aaaaaaaa"));
    ASSERT_EQ(m_discovery->StopDiscovery(), RESULT_OK);
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);
    ASSERT_TRUE(SendUntil(m_sender, Datagram(ID_B, "Room B", 0x500u), m_events, "found:bbbbbbbb"));
}

TEST_F(DiscoveryUdpTest, DirectoryRecordsEnterAsTheSecondSource)
{
    // A fresh discovery object that talks to a live directory service.
    m_discovery->StopDiscovery();
    m_discovery.Reset();
    ASSERT_EQ(m_directory.Start(0), RESULT_OK);
    SimDirectoryRecord a;
    a.id = UUID(ID_A);
    a.name = "Listed";
    a.ipv4 = 0x0A000005u;
    a.flags = 0x10500u;
    a.attributes = "TG=Floor%3A2:1;";
    SimDirectoryRecord named;
    named.name = "Nameless";
    named.flags = 0x100u;
    m_directory.SetRecords({a, named});

    m_discovery = MakeDiscovery();
    m_discovery->SetClock(m_clock.Function());
    m_discovery->SetDirectoryServicePort(m_directory.CallPort());
    ASSERT_EQ(m_discovery->Initialize("127.0.0.1", 1), RESULT_OK);
    ASSERT_EQ(m_discovery->AddNotify(&m_events), RESULT_OK);
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);

    ASSERT_TRUE(m_events.WaitFor("found:aaaaaaaa", 5000));
    ASSERT_TRUE(m_events.WaitFor("found:nil", 5000));
    EXPECT_TRUE(m_events.WaitFor("tags:+Floor:2", 1000));
    DiscoveredDisplay d;
    ASSERT_EQ(m_discovery->GetDiscoveredById(UUID(ID_A), &d), RESULT_OK);
    EXPECT_EQ(d.userCount, 1);
    ASSERT_EQ(m_discovery->GetDiscoveredByName("Nameless", &d), RESULT_OK);
    EXPECT_TRUE(d.id.IsNil());

    // The final list makes the notifier unregister: client id (nil), then
    // the notifications connection id.
    ASSERT_TRUE(m_directory.WaitForCall(1, 5000));
    std::vector<sim::SimDirectoryCall> calls = m_directory.Calls();
    ASSERT_EQ(calls.back().method, 1);
    EXPECT_EQ(calls.back().request.size(), 32u);
    EXPECT_EQ(calls.back().request.substr(0, 16), std::string(16, '\0'));

    // Directory entries live 120 s; the datagram source would give 10 s.
    m_clock.Advance(100000);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(ID_A), &d), RESULT_OK);
    m_clock.Advance(20001);
    m_discovery->ExpireEntries();
    EXPECT_EQ(m_discovery->GetDiscoveredById(UUID(ID_A), &d), RESULT_FAIL);
    EXPECT_TRUE(m_events.WaitFor("lost:aaaaaaaa", 1000));

    // Released while its directory connections are up: no hang, the
    // service sees them close.
    m_discovery->StopDiscovery();
    m_discovery.Reset();
    EXPECT_TRUE(m_directory.WaitForOpenConnections(0, 5000));
}

TEST_F(DiscoveryUdpTest, ProxiesAreReplacedWhileListsArrive)
{
    // A new proxy every pass while the service keeps sending lists: the old
    // proxy is let go while a list for it may be waiting for the notifier.
    m_discovery->StopDiscovery();
    m_discovery.Reset();
    ASSERT_EQ(m_directory.Start(0), RESULT_OK);
    SimDirectoryRecord a;
    a.id = UUID(ID_A);
    a.name = "Listed";
    a.flags = 0x500u;
    m_directory.SetRecords({a});
    m_directory.SetFinal(false);

    m_discovery = MakeDiscovery();
    m_discovery->SetDirectoryServicePort(m_directory.CallPort());
    m_discovery->SetDirectoryServiceRefreshPasses(1);
    ASSERT_EQ(m_discovery->Initialize("127.0.0.1", 1), RESULT_OK);
    ASSERT_EQ(m_discovery->AddNotify(&m_events), RESULT_OK);
    ASSERT_EQ(m_discovery->StartDiscovery(), RESULT_OK);

    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        while (!stop.load()) {
            m_directory.PushList();
        }
    });
    // Five replacements; with the old proxy let go under the notifier's
    // lock this stalls for good within a few.
    ASSERT_TRUE(m_directory.WaitForCall(0, 15000, 6));
    stop = true;
    pusher.join();
    EXPECT_TRUE(m_events.WaitFor("found:aaaaaaaa", 1000));
    m_discovery->StopDiscovery();
    m_discovery.Reset();
    EXPECT_TRUE(m_directory.WaitForOpenConnections(0, 5000));
}

}  // namespace
