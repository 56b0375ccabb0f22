// The end of a session in the client layer against the display simulator:
// one deadline for a display that does not answer it, observers that throw,
// take their time or disconnect while they hear it, and an end that
// outlasts the next session's start.

#include "ClientLayerSessionTest.h"
#include "CriticalSectionLock.h"
#include "CurationTestSupport.h"
#include "Event.h"
#include "IMediaManager.h"
#include "PresenceManager.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "TearDownDeadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using tavrelo::sim::DisplaySimulator;
using tavrelo::sim::SIM_IID_CONNECTION;
using tavrelo::sim::SimUser;

constexpr uint16_t UNREGISTER = 1;

// Leaves the calls that end a session unanswered (the media layout's and the
// media manager's unregistrations and the connection's), or answers them
// again; the first `sessions` sessions' registrations are in by then.
void SilenceTheEnd(DisplaySimulator& display, bool silent, size_t sessions = 1)
{
    using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
    using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
    if (silent) {
        ASSERT_TRUE(display.WaitForCall(SIM_IID_MEDIA_MANAGER, 0, 10000, sessions));
        ASSERT_TRUE(display.WaitForCall(SIM_IID_MEDIA_LAYOUT, 0, 10000, sessions));
    }
    for (const UUID& interfaceId : {SIM_IID_MEDIA_LAYOUT, SIM_IID_MEDIA_MANAGER, SIM_IID_CONNECTION}) {
        display.DelayReplies(interfaceId, UNREGISTER, silent ? 30000 : 0);
    }
}

long long Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A display that answers none of the calls that end a session (the media
// layout's and the media manager's unregistrations and the connection's):
// the end waits one deadline for all three instead of a time-out for each,
// and the session lock stays free meanwhile, so a window that asks whether
// it is connected has its answer at once. The same whether the user
// disconnects or the application's background task is ended.
TEST_F(ClientLayerSessionTest, ASilentDisplayHoldsUpTheDisconnectOneDeadlineAtMost)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* label;
        std::function<void(ClientLayer*)> end;
    };
    const Case cases[] = {
        {"disconnect", [](ClientLayer* l) { EXPECT_EQ(l->Disconnect(), RESULT_OK); }},
        {"background task ended", [](ClientLayer* l) { l->OnBackgroundTaskBeingTerminated(0); }},
    };
    StartSim();
    size_t ends = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConnectAndWaitForSession();
        SilenceTheEnd(*sim, true, ends + 1);

        std::atomic<bool> done{false};
        const Clock::time_point start = Clock::now();
        Clock::duration took{};
        std::thread ending([&] {
            c.end(layer);
            took = Clock::now() - start;
            done.store(true);
        });
        Clock::duration longestAnswer{};
        while (!done.load()) {
            const Clock::time_point asked = Clock::now();
            layer->IsConnected();
            longestAnswer = std::max(longestAnswer, Clock::now() - asked);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ending.join();
        SilenceTheEnd(*sim, false);
        ++ends;

        // Each waited 5 s of its own, one after the other, the lock held all
        // along.
        EXPECT_GE(Ms(took), 1900);  // the display was waited for
        EXPECT_LT(Ms(took), 4000);
        EXPECT_LT(Ms(longestAnswer), 100);
        EXPECT_FALSE(layer->IsConnected());
        EXPECT_EQ(events.Count("disconnected"), ends);
        EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));
    }
    // The next session comes up as usual.
    ConnectAndWaitForSession();
}

// No thread to spare for the watch over a session's end: the deadline cuts
// the connection at once, so a call of the end that the display leaves
// unanswered fails at once instead of waiting for it; with its watcher the
// same call is cut at the deadline.
TEST_F(ClientLayerSessionTest, AnEndWithoutItsWatcherStillKeepsTheDeadline)
{
    using Clock = std::chrono::steady_clock;
    constexpr uint16_t GET_LOCAL_VIDEO_ENABLED = 15;
    StartSim();
    MediaManager::RegisterWithConnections();
    sim->DelayReplies(tavrelo::sim::SIM_IID_MEDIA_MANAGER, GET_LOCAL_VIDEO_ENABLED, 30000);
    int refusals = 0;
    const TearDownDeadline::WatcherStarter refused = [&refusals](std::function<void()>) -> std::thread {
        ++refusals;
        // What std::thread throws when no thread can be made.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    };
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "without a watcher");
        sdktest::Ref<IConnection> connection;
        ASSERT_EQ(Connection::CreateInstance(LOOPBACK, sim->BasePort(), connection.out(), false, "", false), RESULT_OK);
        ASSERT_EQ(connection->Initialize(5000), RESULT_OK);
        ASSERT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_OK);
        sdktest::Ref<IMediaManager> manager;
        ASSERT_EQ(connection->GetMediaManager(manager.out()), RESULT_OK);

        const Clock::time_point start = Clock::now();
        RESULT result = RESULT_OK;
        {
            std::unique_ptr<TearDownDeadline> deadline;
            ASSERT_NO_THROW(deadline = watched ? std::make_unique<TearDownDeadline>(connection.get())
                                               : std::make_unique<TearDownDeadline>(connection.get(), refused));
            bool enabled = false;
            result = manager->GetLocalVideoEnabled(&enabled);
            deadline->Disarm();
        }
        const long long took = Ms(Clock::now() - start);
        EXPECT_TRUE(Failed(result)) << result;
        if (watched) {
            EXPECT_GE(took, 1900);  // cut at the deadline
            EXPECT_LT(took, 4000);
        } else {
            EXPECT_LT(took, 1000);  // cut at once
        }
        manager.reset();
        connection.reset();
    }
    EXPECT_EQ(refusals, 1);
    sim->DelayReplies(tavrelo::sim::SIM_IID_MEDIA_MANAGER, GET_LOCAL_VIDEO_ENABLED, 0);
}

// An observer that throws when it first hears a session end.
class ThrowsAtTheEnd : public ClientLayer::INotify {
public:
    void OnConnectedToDisplay(std::string) override {}
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override
    {
        if (!m_thrown.exchange(true)) {
            throw std::runtime_error("observer failed");
        }
    }

private:
    std::atomic<bool> m_thrown{false};
};

// An observer's exception passes through the Disconnect that ended the
// session, which still lets everything go; the next session ends as usual.
TEST_F(ClientLayerSessionTest, AnObserversExceptionLeavesTheNextEndAsUsual)
{
    using Clock = std::chrono::steady_clock;
    StartSim();
    ThrowsAtTheEnd throwing;
    layer->AddNotify(&throwing);
    ConnectAndWaitForSession();
    EXPECT_THROW(layer->Disconnect(), std::runtime_error);
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));

    ConnectAndWaitForSession();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    EXPECT_LT(Ms(Clock::now() - start), 4000);
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));
    layer->RemoveNotify(&throwing);
}

// An observer that takes its time over the first end of a session, as one
// does on a machine too busy to give it the processor; it notes what it
// hears in order.
class SlowToHearTheEnd : public ClientLayer::INotify {
public:
    static constexpr std::chrono::milliseconds kTakes{5000};

    void OnConnectedToDisplay(std::string) override { lines.Add("connected"); }
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override
    {
        if (!slowed.exchange(true)) {
            hearing.Set();
            std::this_thread::sleep_for(kTakes);
        }
        lines.Add("disconnected");
    }

    tavrelo::test::EventLines lines;
    Event hearing{true, false};
    std::atomic<bool> slowed{false};
};

// The user disconnects and connects again at once while the end of the
// first session is still being heard: the observers hear the first session
// end before the second one starts, however long the end takes.
TEST_F(ClientLayerSessionTest, AnEndHeardLateNeverFollowsTheNextSessionsStart)
{
    StartSim();
    SlowToHearTheEnd slow;
    layer->AddNotify(&slow);
    ConnectAndWaitForSession();
    std::thread ending([&] { EXPECT_EQ(layer->Disconnect(), RESULT_OK); });
    ASSERT_TRUE(slow.hearing.Wait(10000));
    AuthArguments_t args;
    args.userName = "Alice";
    EXPECT_EQ(layer->ConnectToDisplay(SimDisplay(), args), RESULT_OK);
    EXPECT_TRUE(slow.lines.WaitFor("connected", 2, 20000));
    ending.join();
    layer->RemoveNotify(&slow);
    EXPECT_EQ(slow.lines.Lines(), (std::vector<std::string>{"connected", "disconnected", "connected"}));
    EXPECT_TRUE(layer->IsConnected());
}

// An observer that disconnects as soon as it hears the session end.
class DisconnectsAtTheEnd : public ClientLayer::INotify {
public:
    explicit DisconnectsAtTheEnd(ClientLayer* layer) : m_layer(layer) {}

    void OnConnectedToDisplay(std::string) override {}
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override
    {
        if (!m_done.exchange(true)) {
            result = m_layer->Disconnect();
            heard.Set();
        }
    }

    RESULT result = RESULT_FAIL;
    Event heard{true, false};

private:
    ClientLayer* m_layer;
    std::atomic<bool> m_done{false};
};

// The display goes away and an observer disconnects while it hears of it:
// the end under way lets the connection go as well, so nothing is left
// held once it has ended.
TEST_F(ClientLayerSessionTest, ADisconnectFromAnObserverOfTheEndDropsTheConnection)
{
    StartSim();
    DisconnectsAtTheEnd observer(layer);
    layer->AddNotify(&observer);
    ConnectAndWaitForSession();
    sim->DropAllConnections();
    ASSERT_TRUE(observer.heard.Wait(10000));
    // The loss's end holds ConnectionLock until it is over.
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(observer.result, RESULT_OK);
    EXPECT_EQ(layer->CancelConnection(), RESULT_FAIL);  // nothing held
    layer->RemoveNotify(&observer);
}

// A presence observer busy with a join until it is let go (a hang guard
// bounds it): the presence manager, and so the end of the session that lets
// it go, waits for it to return.
class HeldAtAJoin : public JoinWatcher {
public:
    void OnUserConnect(const IConnection::UserInfoStruct& user) override
    {
        inside.Set();
        letGo.Wait(30000);
        JoinWatcher::OnUserConnect(user);
    }

    Event inside{true, false};
    Event letGo{true, false};
};

// The user disconnects while a presence observer is busy, so that end is
// still under way when the user connects again (the connect waits for it up
// to its bound) and disconnects once more: the second Disconnect, outlasted
// by the first end, must not report the session ended while the new one is
// up; once the first end is over, it ends the new session and says so.
// A Disconnect's end, unlike a loss's, lets ConnectionLock go before the
// session's objects go, so neither the connect nor the second Disconnect
// waits on that lock.
TEST_F(ClientLayerSessionTest, ADisconnectOutlastedByAnotherEndDoesNotReportItEnded)
{
    StartSim();
    ConnectAndWaitForSession();
    HeldAtAJoin observer;
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_NE(layer->GetPresenceManager(), nullptr);
        ASSERT_EQ(layer->GetPresenceManager()->AddNotify(&observer), RESULT_OK);
    }
    std::thread ending;
    // However the test ends, the observer returns and the presence manager
    // is gone before the observer is.
    struct LetGo {
        HeldAtAJoin& observer;
        std::thread& ending;
        ClientLayer* layer;
        ~LetGo()
        {
            observer.letGo.Set();
            if (ending.joinable()) {
                ending.join();
            }
            layer->Disconnect();
        }
    } letGo{observer, ending, layer};
    SimUser bob;
    bob.displayName = "Bob";
    bob.userId = UUID("bbbbbbbb-0000-4000-8000-000000000002");
    sim->PushUserConnected(bob);
    ASSERT_TRUE(observer.inside.Wait(10000));
    RESULT firstEnd = RESULT_FAIL;
    ending = std::thread([&] { firstEnd = layer->Disconnect(); });
    ASSERT_TRUE(events.WaitFor("disconnected"));
    ConnectAndWaitForSession();
    ASSERT_FALSE(HasFatalFailure());

    const RESULT whileEnding = layer->Disconnect();
    if (whileEnding == RESULT_OK) {
        EXPECT_FALSE(layer->IsConnected()) << "Disconnect returned OK with the session still up";
    }
    EXPECT_EQ(whileEnding, RESULT_TIMEOUT);
    EXPECT_TRUE(layer->IsConnected());

    observer.letGo.Set();
    ending.join();
    EXPECT_EQ(firstEnd, RESULT_OK);
    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(layer->CancelConnection(), RESULT_FAIL);  // nothing held
}

}  // namespace
