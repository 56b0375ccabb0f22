// The connecting logic against a recording client layer: the display list
// (merge, sort, search, found, lost and changed events, the tick) and the
// connect flow (addresses, modes, answers, upgrades, errors, cancels).
#include "../../../Common/Logger/CaptureStore.h"
#include "FakeConnectingClientLayer.h"
#include "QtTestApplication.h"
#include "RefHolder.h"
#include "VantorraConnectingQmlLogic.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::test::ProcessEventsFor;
using tavrelo::vantorra::client::test::Discovered;
using tavrelo::vantorra::client::test::DisplayId;
using tavrelo::vantorra::client::test::FakeConnectingClientLayer;
using tavrelo::vantorra::client::test::Recent;

namespace {

// The section titles the logic is expected to put into displayType. Shown() prints them after the
// slash, so a change of either text in the logic fails the list tests.
const char kRecentlyUsed[] = "Recently Used";
const char kAroundYou[] = "Displays Around You";

// The string form of the same id that Discovered(n, ...) and Recent(n, ...) are given, as the
// logic's signals and connectToDisplay() take it. Using the same n ties an event to a display in
// the fake's lists.
QString Id(uint32_t n)
{
    return QString::fromStdString(DisplayId(n).ToString());
}

// Runs the logic on top of a fake client layer whose lists and answers a test sets directly. The
// usual pattern is to change the fake first, then raise an event or call the logic, run the event
// loop or the ticks by hand, and compare what the list or the recorded calls show.
class ConnectingLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer is kept before the move, because the logic owns the fake from then on.
        auto fake = std::make_unique<FakeConnectingClientLayer>();
        m_fake = fake.get();
        // One abort thread, which a test may hold.
        m_abortPool.setMaxThreadCount(1);
        // The logic gets the pool by pointer only, so the pool has to outlive it.
        m_logic.Attach(new VantorraConnectingQmlLogic(std::move(fake), &m_abortPool));
        ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
        // The test drives the ticks itself.
        m_timer = m_logic->findChild<QTimer*>();
        // The timer is used on the next line, so a missing one must end the set-up here. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_NE(m_timer, nullptr);
        // With the timer left running, an extra tick could slip in whenever a test runs the event
        // loop, and the tests that count ticks, such as "listed by the second one", would fail at
        // random.
        m_timer->stop();
    }
    // Lets go of the logic while the pool and the mutex still exist. m_fake and m_timer must not
    // be used after this.
    void TearDown() override { m_logic.Reset(); }

    // Calls the slot by its name. Test and logic share a thread, so the call is direct and the
    // tick's work is done when it returns. A failed ASSERT here leaves only this helper, not the
    // calling test.
    void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(m_logic.Get(), "OnTimer")); }
    // Runs the event loop for a fixed short time, so that calls queued to the logic are delivered.
    // It waits for no condition: a check after it that something did not happen covers just that
    // time, and something that must happen needs WaitFor instead.
    void Drain() { ProcessEventsFor(50); }

    // Names and sections of the list QML sees.
    std::vector<std::string> Shown()
    {
        // Reads through the list property's own count and at functions, as the QML engine does, so
        // the result has the search filter and the sort order applied. One entry looks like
        // "Lab/Displays Around You".
        QQmlListProperty<DisplayInfoQStruct> list = m_logic->getDiscoveredList();
        std::vector<std::string> shown;
        for (int i = 0; i < list.count(&list); ++i) {
            DisplayInfoQStruct* item = list.at(&list, i);
            shown.push_back(item->displayName.toStdString() + "/" + item->displayType.toStdString());
        }
        return shown;
    }
    // The index is the position as shown, after sorting, not the position in the fake's list. The
    // logic keeps the item and may delete it once the display is lost, so a test that goes on past
    // that needs a QPointer.
    DisplayInfoQStruct* ShownItem(int index)
    {
        QQmlListProperty<DisplayInfoQStruct> list = m_logic->getDiscoveredList();
        return list.at(&list, index);
    }

    // A discovery event on a discovery thread.
    void FoundOnAnotherThread(uint32_t n)
    {
        // The join makes the capture by reference valid and ensures the event has been handed over
        // on return. Its effect on the list still needs the event loop to run on the test's
        // thread.
        std::thread([&] { m_logic->OnSystemFound(DisplayId(n)); }).join();
    }

    // Waits until the calls starting with `prefix` number `count`.
    bool WaitForCalls(const std::string& prefix, size_t count)
    {
        // The count is the total since the fake was made, not the number of new calls. A test with
        // several rounds therefore takes the count first and waits for that number plus one.
        return WaitFor([&] { return m_fake->CallsStartingWith(prefix).size() >= count; });
    }

    // Locked by a test to hold the abort thread; outlives the logic, which
    // waits for that thread.
    std::mutex m_abortThreadHold;
    // Declared before m_logic, so it is destroyed after it, as members go in reverse order.
    QThreadPool m_abortPool;
    // Not owned: it points into the logic, which was given the fake in SetUp.
    FakeConnectingClientLayer* m_fake = nullptr;
    RefHolder<VantorraConnectingQmlLogic> m_logic;
    // A child of the logic, found in SetUp and deleted along with it.
    QTimer* m_timer = nullptr;
};

// Zulu is in both of the fake's lists and must be shown once, in the recent section. Two recent
// and four discovered displays, less the shared one, give five rows.
TEST_F(ConnectingLogicTest, RecentDisplaysFirstThenDisplaysAroundSortedByName)
{
    m_fake->recent = {Recent(1, "Zulu"), Recent(2, "board")};
    m_fake->discovered = {Discovered(3, "gamma"), Discovered(1, "Zulu"), Discovered(4, "beta"), Discovered(5, "Alpha")};
    m_logic->refreshDiscovery();
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"Zulu/Recently Used", "board/Recently Used", "Alpha/" + std::string(kAroundYou),
                                        "beta/" + std::string(kAroundYou), "gamma/" + std::string(kAroundYou)}));
    // The display that is both is online, from its datagram; one only recent
    // is not.
    EXPECT_TRUE(ShownItem(0)->displayOnline);
    // Board comes from the recent list alone, with no discovery entry behind it.
    EXPECT_FALSE(ShownItem(1)->displayOnline);
    // Four, although five rows are shown: this matches the discovered displays, and board, which
    // is only recent, is not among them.
    EXPECT_EQ(m_logic->getFilteredDisplaysCount(), 4);
}

// A found display goes through two stages: the event raises the count signal, and the list itself
// changes on the second tick after that. The two spies tell the stages apart.
TEST_F(ConnectingLogicTest, FoundDisplayIsListedByTheSecondTickAfterIt)
{
    m_fake->discovered = {Discovered(1, "Lab")};
    QSignalSpy count(m_logic.Get(), &VantorraConnectingQmlLogic::allDisplaysCountChanged);
    QSignalSpy listChanged(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged);
    FoundOnAnotherThread(1);
    // The event was raised on another thread and reaches the logic through the event loop. Ticking
    // before it has arrived would use up a tick and shift the count the test relies on.
    ASSERT_TRUE(WaitFor([&] { return count.count() == 1; }));
    Tick();
    EXPECT_EQ(listChanged.count(), 0);
    Tick();
    ASSERT_EQ(listChanged.count(), 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Lab/" + std::string(kAroundYou)});
}

// No discovery event is raised here. The tick itself has to notice the recent display, and from
// there it takes the same two-tick path as a found one.
TEST_F(ConnectingLogicTest, RecentDisplaysAreAnnouncedByTheFirstTick)
{
    m_fake->recent = {Recent(7, "Office")};
    QSignalSpy listChanged(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged);
    Tick();
    // Delivers the announcement the tick has made. Without this the next two ticks could pass
    // before the logic knows of the display, and the list would change later than expected.
    Drain();
    Tick();
    EXPECT_EQ(listChanged.count(), 0);
    Tick();
    ASSERT_EQ(listChanged.count(), 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Office/" + std::string(kRecentlyUsed)});
}

// The model lists a recent display only once its probe has answered, which
// may be well after start-up.
TEST_F(ConnectingLogicTest, ARecentDisplayAnsweringAfterTheFirstTickIsAnnouncedByTheNext)
{
    // The spy is in place before the first tick, so a change announced too early, while the recent
    // list is still empty, would be counted as well.
    QSignalSpy listChanged(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged);
    Tick();
    Drain();
    // Set between two ticks, so the first one saw an empty list and only the next can find the
    // display.
    m_fake->recent = {Recent(7, "Office")};
    // As at start-up: announced by this tick, listed by the second after it.
    Tick();
    Drain();
    Tick();
    Tick();
    ASSERT_EQ(listChanged.count(), 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Office/" + std::string(kRecentlyUsed)});
    // Listed once: later ticks announce nothing more.
    Tick();
    // If the tick before had announced the display again, this would deliver the announcement and
    // the following tick could show it as a second change.
    Drain();
    Tick();
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(Shown().size(), 1u);
}

// Covers both answers to a found event: an id that neither list holds is dropped, and an id
// already shown refreshes the existing item without adding a row.
TEST_F(ConnectingLogicTest, FoundEventsForUnknownAndListedDisplays)
{
    m_fake->discovered = {Discovered(1, "Lab")};
    m_logic->refreshDiscovery();
    // The pointer is kept across the update. The signals and values checked below come from this
    // same object, which shows that it was changed and not replaced, so QML bindings to it stay
    // valid.
    DisplayInfoQStruct* item = ShownItem(0);
    ASSERT_NE(item, nullptr);

    // Neither list knows it: nothing changes.
    emit m_logic->systemFoundSig(Id(9));
    // Two ticks, because that is how long a real find takes to show. Checking earlier would pass
    // even if the unknown id had been accepted.
    Tick();
    Tick();
    EXPECT_EQ(Shown().size(), 1u);

    // A listed one is updated in place, with its five signals in order.
    m_fake->discovered = {Discovered(1, "Lab 2", true, 4)};
    // Declared before the receiver, so it is destroyed after it: the connections that write to
    // this vector end first.
    std::vector<std::string> order;
    QObject receiver;
    QObject::connect(item, &DisplayInfoQStruct::lockedChanged, &receiver, [&] { order.push_back("locked"); });
    QObject::connect(item, &DisplayInfoQStruct::nameChanged, &receiver, [&] { order.push_back("name"); });
    QObject::connect(item, &DisplayInfoQStruct::onlineChanged, &receiver, [&] { order.push_back("online"); });
    QObject::connect(item, &DisplayInfoQStruct::typeChanged, &receiver, [&] { order.push_back("type"); });
    QObject::connect(item, &DisplayInfoQStruct::userCountChanged, &receiver, [&] { order.push_back("users"); });
    emit m_logic->systemFoundSig(Id(1));
    // No tick is needed, because a listed display is updated while the signal is being handled.
    // All five signals come, even for values such as online that this test does not look at.
    EXPECT_EQ(order, (std::vector<std::string>{"locked", "name", "online", "type", "users"}));
    EXPECT_EQ(item->displayName, QStringLiteral("Lab 2"));
    EXPECT_TRUE(item->displayLocked);
    EXPECT_EQ(item->displayUserCount, 4);
    EXPECT_EQ(Shown().size(), 1u);
}

// Loss is handled in two steps. The row goes as soon as the event is handled, without a tick,
// while the item object lives on for a while because QML may still refer to it.
TEST_F(ConnectingLogicTest, LostDisplayLeavesAtOnceAndIsDeletedLater)
{
    m_fake->discovered = {Discovered(1, "Lab"), Discovered(2, "Hall")};
    m_logic->refreshDiscovery();
    // Index 1, because Hall sorts before Lab. The QPointer turns null when the object is deleted,
    // which a raw pointer could not show.
    QPointer<DisplayInfoQStruct> lab = ShownItem(1);
    ASSERT_EQ(lab->displayName, QStringLiteral("Lab"));
    QSignalSpy listChanged(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged);
    std::thread([&] { m_logic->OnSystemLost(DisplayId(1)); }).join();
    // The event comes from another thread, so it takes the event loop to deliver it, but no tick.
    ASSERT_TRUE(WaitFor([&] { return listChanged.count() == 1; }));
    EXPECT_EQ(Shown(), std::vector<std::string>{"Hall/" + std::string(kAroundYou)});
    // Alive until QML has had the change, then gone.
    ASSERT_TRUE(WaitFor([&] { return lab.isNull(); }));
    // An id that is not listed changes nothing.
    emit m_logic->systemLostSig(Id(1));
    EXPECT_EQ(listChanged.count(), 1);
}

// The fake changes name, lock and user count at once, and the logic takes over one difference for
// each event: first the name, then the lock, then the user count. A display with three differences
// needs three events to be up to date.
TEST_F(ConnectingLogicTest, ChangedDisplayTakesOneChangePerEventAndKeepsTheSortOrder)
{
    m_fake->discovered = {Discovered(1, "Beta"), Discovered(2, "Gamma")};
    m_logic->refreshDiscovery();
    m_fake->discovered = {Discovered(1, "Zeta", true, 3), Discovered(2, "Gamma")};
    emit m_logic->systemChangedSig(Id(1));
    // The first event takes the name. Beta stood before Gamma, but as Zeta it belongs after it, so
    // the row has to move as part of the same update.
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"Gamma/" + std::string(kAroundYou), "Zeta/" + std::string(kAroundYou)}));
    DisplayInfoQStruct* zeta = ShownItem(1);
    EXPECT_FALSE(zeta->displayLocked);
    emit m_logic->systemChangedSig(Id(1));
    EXPECT_TRUE(zeta->displayLocked);
    // The second event has taken the lock and stopped there. The count stays at its old 0 until
    // the third event makes it 3.
    EXPECT_EQ(zeta->displayUserCount, 0);
    emit m_logic->systemChangedSig(Id(1));
    EXPECT_EQ(zeta->displayUserCount, 3);
}

// The search narrows what is shown without dropping anything from the list underneath. Arrivals
// and losses go on reaching that list while a search is active.
TEST_F(ConnectingLogicTest, SearchKeepsMatchingNamesAndFollowsTheList)
{
    m_fake->discovered = {Discovered(1, "Board ROOM"), Discovered(2, "Lab")};
    m_logic->refreshDiscovery();
    QSignalSpy listChanged(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged);
    // Lower-case "room" finds "Board ROOM": the match ignores case and may be anywhere in the
    // name. The filter applies at once, with no tick.
    m_logic->setDiscSearchStr(QStringLiteral("room"));
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Board ROOM/" + std::string(kAroundYou)});
    // Still 2 with one row shown, so this count does not follow the search text.
    EXPECT_EQ(m_logic->getFilteredDisplaysCount(), 2);

    // A display that arrives while searching is filtered with the rebuild.
    m_fake->discovered.push_back(Discovered(3, "Small room"));
    // The new display must be in the fake's list before the event, as the event carries just the
    // id and the logic looks the rest up.
    emit m_logic->systemFoundSig(Id(3));
    Tick();
    Tick();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Board ROOM/" + std::string(kAroundYou),
                                                 "Small room/" + std::string(kAroundYou)}));
    // So is one that leaves.
    emit m_logic->systemLostSig(Id(1));
    EXPECT_EQ(Shown(), std::vector<std::string>{"Small room/" + std::string(kAroundYou)});

    // The fake still holds all three displays, yet two are shown. Clearing the search brings back
    // the logic's own list, from which the lost display is gone, and does not read the discovery
    // again.
    m_logic->setDiscSearchStr(QString());
    EXPECT_EQ(Shown().size(), 2u);
}

// Checks both sides of the limit: 30 displays leave the tags off and the 31st turns them on.
TEST_F(ConnectingLogicTest, TagsTabFromThirtyOneDisplays)
{
    QSignalSpy enabled(m_logic.Get(), &VantorraConnectingQmlLogic::tagsEnabledChanged);
    for (uint32_t n = 1; n <= 30; ++n) {
        m_fake->discovered.push_back(Discovered(n, "D" + std::to_string(n)));
    }
    m_logic->refreshDiscovery();
    EXPECT_FALSE(m_logic->getTagsEnabled());
    m_fake->discovered.push_back(Discovered(31, "D31"));
    m_logic->refreshDiscovery();
    EXPECT_TRUE(m_logic->getTagsEnabled());
    // One signal for two refreshes: the one with 30 displays changed nothing and must stay silent.
    EXPECT_EQ(enabled.count(), 1);
}

// QML can ask for a stale index after the list has become shorter. The answer has to be null and a
// log line, not a read outside the list.
TEST_F(ConnectingLogicTest, ListAccessOutsideTheListIsRefused)
{
    ScopedCapture capture;
    m_fake->discovered = {Discovered(1, "Lab")};
    m_logic->refreshDiscovery();
    QQmlListProperty<DisplayInfoQStruct> list = m_logic->getDiscoveredList();
    // The nearest wrong index on each side of a list whose only valid index is 0.
    for (const int index : {1, -1}) {
        // Cleared for each index, so that exactly one line can be expected below.
        capture.store->Clear();
        EXPECT_EQ(VantorraConnectingQmlLogic::atItemsDisplays(&list, index), nullptr);
        const auto lines = capture.store->Lines();
        // Must end the test when it fails, since the next line reads the first element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message,
                  "Error accessing DisplayInfoQStruct out of bounds, " + std::to_string(index) + " of 1");
    }
}

TEST_F(ConnectingLogicTest, SecondInitializeChangesNothing)
{
    // SetUp has already initialized the logic, so the call below is the second one. Any work done
    // again that reaches the client layer would raise this number.
    const size_t calls = m_fake->Calls().size();
    EXPECT_EQ(m_logic->Initialize(), RESULT_OK);
    EXPECT_EQ(m_fake->Calls().size(), calls);
}

// Four events are raised and five signals expected, because the end of a session gives both
// disconnectedFromDisplay and a refreshed list.
TEST_F(ConnectingLogicTest, EventsFromOtherThreadsAreSignalledOnTheLogicsThread)
{
    m_fake->discovered = {Discovered(1, "Lab")};
    std::vector<QThread*> threads;
    QObject receiver;  // ends the connections with the test
    // Shared by all five connections. It notes where it ran, not which signal called it, so the
    // test does not depend on the order of the signals.
    auto note = [&] { threads.push_back(QThread::currentThread()); };
    QObject::connect(m_logic.Get(), &VantorraConnectingQmlLogic::connectedToDisplay, &receiver, note);
    QObject::connect(m_logic.Get(), &VantorraConnectingQmlLogic::connectionAttemptCanceled, &receiver, note);
    QObject::connect(m_logic.Get(), &VantorraConnectingQmlLogic::disconnectedByUser, &receiver, note);
    QObject::connect(m_logic.Get(), &VantorraConnectingQmlLogic::disconnectedFromDisplay, &receiver, note);
    QObject::connect(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged, &receiver, note);
    std::thread([&] {
        m_logic->OnConnectedToDisplay("Lab");
        m_logic->OnConnectionRequestDenied(DisplayId(1));
        m_logic->OnDisconnectedByUser("Ann has closed your connection");
        // The end of a session refreshes the list.
        m_logic->OnDisconnectedFromDisplay();
    }).join();
    ASSERT_TRUE(WaitFor([&] { return threads.size() >= 5; }));
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, m_logic->thread());
    }
    // The list is filled without a tick: the end of a session reads the discovery afresh instead
    // of taking the slower path of a found event.
    EXPECT_EQ(Shown(), std::vector<std::string>{"Lab/" + std::string(kAroundYou)});
}

// Counts the queued calls the logic receives.
class MetaCallCounter : public QObject {
public:
    int calls = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt delivers a signal or method call queued to an object as a MetaCall event, so each one
        // counted is an entry that had been waiting in the logic's event queue.
        if (event->type() == QEvent::MetaCall) {
            ++calls;
        }
        // False lets the event go on to the logic. Returning true would swallow the very calls
        // being counted, and the list would never be refreshed.
        return false;
    }
};

// Events may come faster than the logic's thread takes them. The test raises 200,003 of them while
// that thread is blocked and requires that they leave at most two queued calls, and that the list
// is still right afterwards.
TEST_F(ConnectingLogicTest, FloodOfDiscoveryEventsLeavesOneListRefreshAndOneTagRebuildPending)
{
    m_fake->discovered = {Discovered(1, "Lab"), Discovered(2, "Hall")};
    m_logic->refreshDiscovery();
    // The end state is set before any event is raised. One later reading of the discovery can then
    // stand for the whole flood: Lab gone, Hall renamed and Aula new.
    m_fake->discovered = {Discovered(2, "Hall 2"), Discovered(3, "Aula")};
    m_fake->discoveredTags = {IDiscovery::Tag("Lab", 1)};
    QSignalSpy tagRebuilds(m_logic.Get(), &VantorraConnectingQmlLogic::filteredTagsCountChanged);
    MetaCallCounter counter;
    m_logic->installEventFilter(&counter);

    // The join keeps the test's thread from running its event loop until the flood is over, so
    // nothing is delivered in between and all of it has to be merged. The 100,000 ids from 1000 on
    // are unknown to the fake; the last three events are the real changes.
    std::thread([&] {
        for (uint32_t n = 0; n < 100000; ++n) {
            m_logic->OnSystemFound(DisplayId(1000 + n));
            m_logic->OnTagsChanged({IDiscovery::Tag("Lab", 1)}, {});
        }
        m_logic->OnSystemLost(DisplayId(1));
        m_logic->OnSystemChanged(DisplayId(2));
        m_logic->OnSystemFound(DisplayId(3));
    }).join();
    QCoreApplication::processEvents();
    // One call for the list and one for the tags, however many events there were.
    EXPECT_LE(counter.calls, 2);
    EXPECT_LE(tagRebuilds.count(), 1);
    // The counter is for the flood alone, and it is a local object that the logic should no longer
    // call once the test is over.
    m_logic->removeEventFilter(&counter);

    // Nothing is lost: the list ends as the discovery has it.
    Drain();
    EXPECT_EQ(tagRebuilds.count(), 1);
    // Aula is a newly found display, so it too is listed by the second tick.
    Tick();
    Tick();
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"Aula/" + std::string(kAroundYou), "Hall 2/" + std::string(kAroundYou)}));
}

// The connect flow.

class ConnectFlowTest : public ConnectingLogicTest {
protected:
    // The base set-up has to come first, since it makes the logic that the spies attach to. Lab is
    // listed before a test starts, so connectToDisplay(Id(1)) finds it.
    void SetUp() override
    {
        ConnectingLogicTest::SetUp();
        m_fake->discovered = {Discovered(1, "Lab")};
        m_logic->refreshDiscovery();
        m_progress = std::make_unique<QSignalSpy>(m_logic.Get(), &VantorraConnectingQmlLogic::connectionInProgress);
        m_auth = std::make_unique<QSignalSpy>(m_logic.Get(), &VantorraConnectingQmlLogic::authDataNeeded);
        m_errors = std::make_unique<QSignalSpy>(m_logic.Get(), &VantorraConnectingQmlLogic::errorOccured);
        m_canceled =
            std::make_unique<QSignalSpy>(m_logic.Get(), &VantorraConnectingQmlLogic::connectionAttemptCanceled);
    }

    // The first argument of each connectionInProgress signal, oldest first, so back() is the text
    // the user sees now.
    std::vector<std::string> Progress() const
    {
        std::vector<std::string> texts;
        for (const QList<QVariant>& args : *m_progress) {
            texts.push_back(args.at(0).toString().toStdString());
        }
        return texts;
    }
    // Joins the error's title and message as "title | message". The index must be below
    // m_errors->count(), which is why the tests assert the count first.
    std::string Error(int index) const
    {
        return m_errors->at(index).at(0).toString().toStdString() + " | " +
               m_errors->at(index).at(1).toString().toStdString();
    }
    // Waits for the attempt's fetch to be handled.
    void WaitForDecision()
    {
        // Any one of the four outcomes ends the wait. The spies and the recorded calls are counted
        // from the start of the test, so this is of use for a test's first attempt alone; later
        // ones must wait for a specific count.
        ASSERT_TRUE(WaitFor([&] {
            return m_auth->count() > 0 || m_errors->count() > 0 || m_canceled->count() > 0 ||
                   !m_fake->CallsStartingWith("connect").empty();
        }));
        // Gives a second, unwanted outcome the chance to arrive before the test counts them.
        Drain();
    }

    // Held by pointer because a spy needs its object when it is made, and the logic does not exist
    // before SetUp.
    std::unique_ptr<QSignalSpy> m_progress;
    std::unique_ptr<QSignalSpy> m_auth;
    std::unique_ptr<QSignalSpy> m_errors;
    std::unique_ptr<QSignalSpy> m_canceled;
};

// An id that is not listed is refused inside the call itself: progress text, error and
// displayFound(false) are all there when it returns.
TEST_F(ConnectFlowTest, UnknownDisplayFailsAtOnce)
{
    QSignalSpy found(m_logic.Get(), &VantorraConnectingQmlLogic::displayFound);
    m_logic->connectToDisplay(Id(9));
    EXPECT_EQ(Progress(), std::vector<std::string>{"Authenticating..."});
    ASSERT_EQ(m_errors->count(), 1);
    EXPECT_EQ(Error(0), "Connection Error | Unable to connect to display");
    ASSERT_EQ(found.count(), 1);
    EXPECT_FALSE(found.at(0).at(0).toBool());
    // A fetch would run on another thread, so time is given for one to show up before its absence
    // is checked.
    Drain();
    EXPECT_TRUE(m_fake->CallsStartingWith("fetch").empty());
}

// Follows the plain path from start to end: the display is looked up, its details are fetched, and
// open mode leads straight to the connect, with no role, password or key.
TEST_F(ConnectFlowTest, ListedDisplayIsFetchedAndJoinedInOpenMode)
{
    QSignalSpy found(m_logic.Get(), &VantorraConnectingQmlLogic::displayFound);
    m_logic->connectToDisplay(Id(1));
    ASSERT_EQ(found.count(), 1);
    EXPECT_TRUE(found.at(0).at(0).toBool());
    ASSERT_TRUE(WaitForCalls("connect", 1));
    EXPECT_EQ(m_fake->CallsStartingWith("fetch"), std::vector<std::string>{"fetch display Lab"});
    EXPECT_EQ(m_fake->CallsStartingWith("connect"),
              std::vector<std::string>{"connect display Lab user=Tester role= password= key="});
    EXPECT_EQ(Progress(), (std::vector<std::string>{"Authenticating...", "Connecting..."}));
}

// Each typed text either leads to a fetch with the expected address and port or to exactly one
// error. A fetch that has started is held at the gate, so it can be checked and cancelled before
// any answer comes.
TEST_F(ConnectFlowTest, AddressesAndPorts)
{
    const std::string failed = "Connection Error | Error establishing connection to display.";
    const std::string notAnAddress =
        " is not an IP address. An IP address is four numbers from 0 to 255 separated by full stops, such as "
        "192.168.1.20.";
    const std::string badPort =
        "Connection Error | Could not connect: the port after the colon must be a number from 1 to 65535.";
    // Built from pieces that carry their own offset, "display-0.", "display-10.", "display-21."
    // and so on, so a message cut in the wrong place differs from the expected one. It is then
    // trimmed to exactly 300 characters.
    std::string longTyped;
    while (longTyped.size() < 300) {
        longTyped += "display-" + std::to_string(longTyped.size()) + ".";
    }
    longTyped.resize(300);
    // Exactly 64 characters is the longest text quoted whole. The 300-character one gets the same
    // 64 characters followed by an ellipsis. Both strings must outlive the table, which keeps
    // pointers into them.
    const std::string cutAt64 = longTyped.substr(0, 64);
    const struct {
        const char* typed;
        const char* fetched;  // nullptr: fails at once
        std::string error;    // empty: refused before anything starts
    } cases[] = {
        {"10.0.0.5", "fetch 0a000005:53100", ""},
        {"10.0.0.5:5000", "fetch 0a000005:5000", ""},
        {"10.0.0.5:", "fetch 0a000005:53100", ""},
        {"10.0.0.5:65535", "fetch 0a000005:65535", ""},
        // Pasted with what surrounded it.
        {" 10.0.0.5 ", "fetch 0a000005:53100", ""},
        {"\t10.0.0.5:5000\n", "fetch 0a000005:5000", ""},
        {"0.0.0.0", nullptr, failed},
        {"10.0.0.5:70000", nullptr, badPort},
        {"10.0.0.5:0", nullptr, badPort},
        {"10.0.0.5:80a", nullptr, badPort},
        {"10.0.0.5:80:81", nullptr, badPort},
        {"10.0.0.256", nullptr, "Connection Error | Could not connect: 10.0.0.256" + notAnAddress},
        {"10.0.5", nullptr, "Connection Error | Could not connect: 10.0.5" + notAnAddress},
        {"10.0.0.05", nullptr, "Connection Error | Could not connect: 10.0.0.05" + notAnAddress},
        {"display.example", nullptr, "Connection Error | Could not connect: display.example" + notAnAddress},
        {"", nullptr, "Connection Error | Could not connect: " + notAnAddress},
        // IPv6 is not taken; the message names all of it.
        {"::1", nullptr, "Connection Error | Could not connect: ::1" + notAnAddress},
        {"fe80::1:5000", nullptr, "Connection Error | Could not connect: fe80::1:5000" + notAnAddress},
        {":5000", nullptr, "Connection Error | Could not connect: :5000" + notAnAddress},
        {"display.example:5000", nullptr, "Connection Error | Could not connect: display.example" + notAnAddress},
        // A pasted page is cut, and the cut is marked.
        {longTyped.c_str(), nullptr, "Connection Error | Could not connect: " + longTyped.substr(0, 64) + "\u2026" +
                                         notAnAddress},
        {cutAt64.c_str(), nullptr,
         "Connection Error | Could not connect: " + longTyped.substr(0, 64) + notAnAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The fake and the spies run on through all cases, so each case is measured against the
        // counts at its start.
        const size_t fetchesBefore = m_fake->CallsStartingWith("fetch").size();
        const size_t progressBefore = Progress().size();
        const int errorsBefore = m_errors->count();
        // Has to be closed before the connect. An open gate would let the fetch finish and the
        // attempt move on before it is checked.
        m_fake->CloseGate();
        m_logic->connectToIpAddress(QString::fromUtf8(c.typed));
        if (c.fetched != nullptr) {
            EXPECT_EQ(Progress().back(), "Connecting...");
            ASSERT_TRUE(m_fake->WaitForFetchAtGate());
            EXPECT_EQ(m_fake->CallsStartingWith("fetch", 0).back(), c.fetched);
            EXPECT_EQ(m_errors->count(), errorsBefore);
        } else {
            ASSERT_EQ(m_errors->count(), errorsBefore + 1);
            EXPECT_EQ(Error(errorsBefore), c.error);
            EXPECT_EQ(m_fake->CallsStartingWith("fetch").size(), fetchesBefore);
            // A refusal comes alone.
            EXPECT_EQ(Progress().size(), progressBefore + (c.error == failed ? 1 : 0));
        }
        // A cancel is recorded even where nothing was started, so every case can end the same way.
        const size_t cancelsBefore = m_fake->CallsStartingWith("cancel").size();
        // Cancelled before the gate opens, so the answer of a held fetch belongs to an attempt
        // already given up and cannot prompt or connect during the next case.
        m_logic->cancelInProgressConnection();
        m_fake->OpenGate();
        ASSERT_TRUE(WaitForCalls("cancel", cancelsBefore + 1));
    }
}

// The fetched mode and its flag decide between connecting at once, asking the user, and doing
// neither. Mode 2 shows the difference the flag makes: set, the user is prompted; not set, the
// connect goes out as MODERATOR without a prompt.
TEST_F(ConnectFlowTest, AuthenticationModesDecideWhatHappens)
{
    const struct {
        // Mode 7 stands for a value the logic does not know, which must lead neither to a prompt
        // nor to a connect.
        uint32_t mode;
        bool flag;
        const char* prompt;   // authDataNeeded's three flags, or nullptr
        const char* connect;  // the connect call, or nullptr
    } cases[] = {
        {0, false, nullptr, "connect 0a000005:53100 user=Tester role= password= key="},
        {1, false, "true false false", nullptr},
        {2, true, "false false true", nullptr},
        {2, false, nullptr, "connect 0a000005:53100 user=Tester role=MODERATOR password= key="},
        {3, false, "false true false", nullptr},
        {3, true, "false true true", nullptr},
        {7, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.flag ? " with flag" : ""));
        m_auth->clear();
        const size_t connectsBefore = m_fake->CallsStartingWith("connect").size();
        const size_t fetchesBefore = m_fake->CallsStartingWith("fetch").size();
        // Set before the attempt starts, since the fake hands these values out as the result of
        // the fetch.
        m_fake->authInfo.authenticationMode = c.mode;
        m_fake->authInfo.passwordRequired = c.flag;
        m_logic->connectToIpAddress(QStringLiteral("10.0.0.5"));
        ASSERT_TRUE(WaitForCalls("fetch", fetchesBefore + 1));
        if (c.connect != nullptr) {
            ASSERT_TRUE(WaitForCalls("connect", connectsBefore + 1));
            EXPECT_EQ(m_fake->CallsStartingWith("connect").back(), c.connect);
        } else {
            Drain();
            // A connect that should not come has nothing to wait for, so the test gives it a
            // further stretch of time to appear.
            ProcessEventsFor(200);
            EXPECT_EQ(m_fake->CallsStartingWith("connect").size(), connectsBefore);
        }
        if (c.prompt != nullptr) {
            ASSERT_EQ(m_auth->count(), 1);
            const QList<QVariant>& args = m_auth->at(0);
            EXPECT_EQ(std::string(args.at(0).toBool() ? "true" : "false") + (args.at(1).toBool() ? " true" : " false") +
                          (args.at(2).toBool() ? " true" : " false"),
                      c.prompt);
        } else {
            // This holds for the connecting cases and for the unknown mode alike.
            EXPECT_EQ(m_auth->count(), 0);
        }
    }
}

// The answer given to the prompt decides the role: participant becomes GUEST, presenter becomes
// MODERATOR, and a key goes out with no role at all. Just the guest is told to wait for approval.
TEST_F(ConnectFlowTest, AnswersToThePrompt)
{
    const struct {
        bool participant;
        bool presenter;
        const char* key;
        const char* password;
        const char* message;
        const char* connect;
    } cases[] = {
        {true, false, "", "", "Waiting for connection to be approved...",
         "connect display Lab user=Tester role=GUEST password= key="},
        {false, true, "", "s3cret", "Connecting...",
         "connect display Lab user=Tester role=MODERATOR password=s3cret key="},
        {false, false, "ab1c", "", "Connecting...", "connect display Lab user=Tester role= password= key=ab1c"},
    };
    // A mode that prompts with the flag set or not, so each round has a question to answer.
    m_fake->authInfo.authenticationMode = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        m_auth->clear();
        const size_t connectsBefore = m_fake->CallsStartingWith("connect").size();
        m_logic->connectToDisplay(Id(1));
        // provideAuthData() answers a pending prompt, so the prompt has to be there first.
        ASSERT_TRUE(WaitFor([&] { return m_auth->count() == 1; }));
        m_logic->provideAuthData(QString::fromUtf8(c.key), false, c.participant, c.presenter,
                                 QString::fromUtf8(c.password), false);
        // The text changes within the call, before the connect has reached the client layer.
        EXPECT_EQ(Progress().back(), c.message);
        ASSERT_TRUE(WaitForCalls("connect", connectsBefore + 1));
        EXPECT_EQ(m_fake->CallsStartingWith("connect").back(), c.connect);
    }

    // A cancelled prompt sends and emits nothing.
    m_auth->clear();
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitFor([&] { return m_auth->count() == 1; }));
    // Both counts are taken once the prompt is up, so the fetch and its progress texts are already
    // in them.
    const int progressBefore = m_progress->count();
    const size_t callsBefore = m_fake->Calls().size();
    // The last argument marks the prompt as cancelled.
    m_logic->provideAuthData(QString(), false, false, false, QString(), true);
    Drain();
    EXPECT_EQ(m_progress->count(), progressBefore);
    EXPECT_EQ(m_fake->Calls().size(), callsBefore);
}

// The error's message is the client layer's own text for the result. The title depends on the
// result: an automatic rejection says the display is locked, and the other two are plain
// connection errors.
TEST_F(ConnectFlowTest, RefusedConnectShowsTheResultsText)
{
    const struct {
        RESULT result;
        const char* type;
    } cases[] = {
        {RESULT_CONNECTIONS_AUTO_REJECTED, "Display Locked"},
        {RESULT_INCORRECT_PASSWORD, "Connection Error"},
        {RESULT_FAIL, "Connection Error"},
    };
    for (const auto& c : cases) {
        // Cleared so that index 0 is this round's error.
        m_errors->clear();
        m_fake->connectResult = c.result;
        m_logic->connectToDisplay(Id(1));
        ASSERT_TRUE(WaitFor([&] { return m_errors->count() == 1; }));
        char text[64];
        // The fake's text contains the result in eight hex digits, so a match shows that the text
        // was asked for with this very result.
        std::snprintf(text, sizeof text, "text of 0x%08x", static_cast<unsigned>(c.result));
        EXPECT_EQ(Error(0), std::string(c.type) + " | " + text);
    }
}

TEST_F(ConnectFlowTest, FailedFetchIsAConnectionError)
{
    // The fetch fails with a timeout, yet the message is the general one and does not name the
    // cause. No connect may follow, as there is no mode to decide by.
    m_fake->fetchResult = RESULT_TIMEOUT;
    m_logic->connectToDisplay(Id(1));
    WaitForDecision();
    ASSERT_EQ(m_errors->count(), 1);
    EXPECT_EQ(Error(0), "Connection Error | Error establishing connection to display.");
    EXPECT_TRUE(m_fake->CallsStartingWith("connect").empty());
}

// A newer version on the display holds the attempt back until the user has decided. The offer is
// remembered for one attempt: declining it connects, while a new attempt asks again.
TEST_F(ConnectFlowTest, OptionalUpgradeIsOfferedOncePerAttempt)
{
    QSignalSpy available(m_logic.Get(), &VantorraConnectingQmlLogic::upgradeAvailable);
    m_fake->allowClientUpdates = true;
    m_fake->connectedDisplay.name = "Lab";
    m_fake->connectedDisplay.product = "Zephrane";
    // One above 0x0001000300010000, the value this test later uses as the client's own version.
    m_fake->connectedDisplay.softwareVersion = 0x0001000300010001ull;
    m_logic->connectToDisplay(Id(1));
    WaitForDecision();
    ASSERT_EQ(available.count(), 1);
    EXPECT_EQ(available.at(0).at(0).toString(), QStringLiteral("Lab"));
    // The offer takes the place of the connection, so the waiting attempt is reported as
    // cancelled, with "Self" as the one who did it.
    ASSERT_EQ(m_canceled->count(), 1);
    EXPECT_EQ(m_canceled->at(0).at(0).toString(), QStringLiteral("Self"));
    EXPECT_TRUE(m_fake->CallsStartingWith("connect").empty());

    // Declined: the dialog hands the decision back, which connects.
    m_logic->AuthInfoReturned();
    ASSERT_TRUE(WaitForCalls("connect", 1));
    // Still 1: handing the decision back must not run into the same offer again.
    EXPECT_EQ(available.count(), 1);

    // The next attempt checks again; the same version is not newer.
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitFor([&] { return available.count() == 2; }));
    // Equal versions now, so this attempt connects without asking.
    m_fake->connectedDisplay.softwareVersion = 0x0001000300010000ull;
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitForCalls("connect", 2));
    EXPECT_EQ(available.count(), 2);

    // Without a key no installer could run: a newer version is not offered.
    m_fake->upgradeKey = false;
    m_fake->connectedDisplay.softwareVersion = 0x0001000300010001ull;
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitForCalls("connect", 3));
    EXPECT_EQ(available.count(), 2);
}

// The display asks for a newer client than this one, so no attempt may connect. What the user is
// told depends on three things, changed one after another: whether updates are allowed, whether
// the product is the same, and whether there is a key.
TEST_F(ConnectFlowTest, RequiredUpgrade)
{
    QSignalSpy required(m_logic.Get(), &VantorraConnectingQmlLogic::upgradeRequired);
    m_fake->connectedDisplay.name = "Hall";
    m_fake->connectedDisplay.product = "Zephrane";
    m_fake->connectedDisplay.minimumClientVersion = 0x0001000400000000ull;

    m_logic->connectToDisplay(Id(1));
    WaitForDecision();
    ASSERT_EQ(m_errors->count(), 1);
    // Hall is the name from the connected display's details, not Lab, the name in the list.
    EXPECT_EQ(Error(0),
              "Update Required | Hall requires a new version of Vantorra in order to connect.  Your device is not able "
              "to receive automatic updates, please contact your system administrator.");

    m_fake->allowClientUpdates = true;
    m_logic->connectToDisplay(Id(1));
    // With updates allowed, the same situation becomes an offer to upgrade instead of an error.
    ASSERT_TRUE(WaitFor([&] { return required.count() == 1; }));
    EXPECT_EQ(required.at(0).at(0).toString(), QStringLiteral("Hall"));

    m_fake->connectedDisplay.product = "Other";
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitFor([&] { return m_errors->count() == 2; }));
    EXPECT_EQ(Error(1),
              "Error updating the app | Unable to upgrade to a different product.  Please exit and download "
              "the new app directly from the display.");

    // Without a key this client cannot receive updates.
    m_fake->connectedDisplay.product = "Zephrane";
    m_fake->upgradeKey = false;
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitFor([&] { return m_errors->count() == 3; }));
    // A missing key ends in the same text as updates not being allowed, since either way this
    // client cannot update itself.
    EXPECT_EQ(Error(2), Error(0));
    EXPECT_EQ(required.count(), 1);
    Drain();
    EXPECT_TRUE(m_fake->CallsStartingWith("connect").empty());
}

TEST_F(ConnectFlowTest, CancelDuringTheFetchIgnoresItsResult)
{
    // A mode that would prompt: if the fetch's answer were still used after the cancel, m_auth
    // would count it.
    m_fake->authInfo.authenticationMode = 1;
    m_fake->CloseGate();
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(m_fake->WaitForFetchAtGate());
    m_logic->cancelInProgressConnection();
    // Reported while the fetch is still held at the gate, so the user sees the cancel without
    // waiting for the network.
    ASSERT_EQ(m_canceled->count(), 1);
    EXPECT_EQ(m_canceled->at(0).at(0).toString(), QStringLiteral("Self"));
    m_fake->OpenGate();
    // The cancel reaches the client layer after the fetch it follows.
    ASSERT_TRUE(WaitForCalls("cancel", 1));
    Drain();
    EXPECT_EQ(m_auth->count(), 0);
    // One copy for both searches, as iterators can be compared only within the same vector.
    const std::vector<std::string> calls = m_fake->Calls();
    const auto fetch = std::find(calls.begin(), calls.end(), "fetch display Lab");
    const auto cancel = std::find(calls.begin(), calls.end(), "cancel");
    EXPECT_LT(fetch, cancel);
}

// Cancel never waits for the call it cancels: the fetch under way ends at
// once, and a fetch queued behind it for the same attempt never starts.
TEST_F(ConnectFlowTest, CancelEndsTheCallUnderWayAtOnce)
{
    // The gate stays closed until the end of the test, so the first fetch has no way to finish
    // except by being aborted.
    m_fake->CloseGate();
    m_logic->connectToIpAddress(QStringLiteral("10.0.0.5"));
    ASSERT_TRUE(m_fake->WaitForFetchAtGate());
    // Cannot start while the first fetch occupies the gate. The cancel therefore finds one call
    // running and one waiting, and has to deal with both.
    m_logic->connectToIpAddress(QStringLiteral("10.0.0.6"));
    m_logic->cancelInProgressConnection();
    // The gate stays closed: the fake's fetch gives up only when aborted.
    ASSERT_TRUE(WaitForCalls("cancel", 1));
    Drain();
    EXPECT_EQ(m_fake->CallsStartingWith("fetch"), std::vector<std::string>{"fetch 0a000005:53100"});
    // One abort, for the one call that was running. The waiting fetch never began and has nothing
    // to end.
    EXPECT_EQ(m_fake->CallsStartingWith("abort").size(), 1u);
    EXPECT_EQ(m_errors->count(), 0);
    EXPECT_EQ(m_auth->count(), 0);
    m_fake->OpenGate();
}

TEST_F(ConnectFlowTest, ACancelledAttemptNeverActsOnTheNext)
{
    // The first attempt's fetch is held; the user cancels and picks again.
    m_fake->authInfo.authenticationMode = 0;
    m_fake->CloseGate();
    m_logic->connectToIpAddress(QStringLiteral("10.0.0.5"));
    ASSERT_TRUE(m_fake->WaitForFetchAtGate());
    m_logic->cancelInProgressConnection();
    m_logic->connectToDisplay(Id(1));
    m_fake->authInfo.authenticationMode = 1;
    m_fake->OpenGate();
    // The prompt can only come from the second attempt: it was started after the cancel, and mode
    // 1 is set for it.
    ASSERT_TRUE(WaitFor([&] { return m_auth->count() == 1; }));
    Drain();
    // Only the second attempt's decision: a prompt, and no connect for the
    // first one's open mode.
    EXPECT_TRUE(m_fake->CallsStartingWith("connect").empty());
    EXPECT_EQ(m_fake->CallsStartingWith("fetch"),
              (std::vector<std::string>{"fetch 0a000005:53100", "fetch display Lab"}));
}

// A cancel's abort runs on its own thread and may come late: it must not end
// the fetch of an attempt the user started after the cancel.
TEST_F(ConnectFlowTest, ALateAbortLeavesTheNextAttemptAlone)
{
    // Locked before the task starts, so the pool's single thread is surely blocked and an abort
    // queued later has to wait behind it.
    std::unique_lock<std::mutex> hold(m_abortThreadHold);
    m_abortPool.start([this] { std::lock_guard<std::mutex> wait(m_abortThreadHold); });
    m_fake->authInfo.authenticationMode = 1;
    m_fake->CloseGate();
    m_logic->connectToIpAddress(QStringLiteral("10.0.0.5"));
    ASSERT_TRUE(m_fake->WaitForFetchAtGate());
    // Its abort waits behind the held thread; the fetch ends on its own.
    m_logic->cancelInProgressConnection();
    m_fake->OpenGate();
    ASSERT_TRUE(WaitForCalls("cancel", 1));

    // Closed again to hold the second fetch under way, which is the moment a late abort could do
    // harm.
    m_fake->CloseGate();
    m_logic->connectToIpAddress(QStringLiteral("10.0.0.6"));
    ASSERT_TRUE(m_fake->WaitForFetchAtGate());
    hold.unlock();
    // After this the first cancel's abort task has run to its end, so checking for its traces is
    // no longer a matter of timing.
    m_abortPool.waitForDone();
    const std::vector<std::string> calls = m_fake->Calls();
    const auto second = std::find(calls.begin(), calls.end(), "fetch 0a000006:53100");
    ASSERT_NE(second, calls.end());
    // Counted from the second fetch onward: an abort after that point would have hit the wrong
    // attempt.
    EXPECT_EQ(std::count(second, calls.end(), "abort"), 0);

    // The second attempt goes on to its prompt.
    m_fake->OpenGate();
    ASSERT_TRUE(WaitFor([&] { return m_auth->count() == 1; }));
    EXPECT_EQ(m_errors->count(), 0);
}

TEST_F(ConnectFlowTest, DisconnectRunsOffTheGuiThread)
{
    m_logic->disconnectFromDisplay();
    ASSERT_TRUE(WaitForCalls("disconnect", 1));
}

// An opened link does not connect by itself. The logic takes address and port out of it and passes
// them on as a request, with the port still as text.
TEST_F(ConnectFlowTest, UrlRequestBecomesAnAutomaticConnection)
{
    QSignalSpy request(m_logic.Get(), &VantorraConnectingQmlLogic::autoConnectRequest);
    ASSERT_TRUE(
        QMetaObject::invokeMethod(m_logic.Get(), "handleUrlRequest",
                                  Q_ARG(QUrl, QUrl(QStringLiteral("vantorra://connect?ip=10.0.0.7&port=5000")))));
    ASSERT_EQ(request.count(), 1);
    EXPECT_EQ(request.at(0).at(0).toString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(request.at(0).at(1).toString(), QStringLiteral("5000"));
}

// Follows one download from start to error and cancel. The logic polls the progress itself once a
// download runs, and the fake's percentage and error are changed under way to steer it.
TEST_F(ConnectFlowTest, OneUpgradeDownloadAtATime)
{
    QSignalSpy progress(m_logic.Get(), &VantorraConnectingQmlLogic::upgradeProgress);
    QSignalSpy error(m_logic.Get(), &VantorraConnectingQmlLogic::upgradeError);
    QSignalSpy canceled(m_logic.Get(), &VantorraConnectingQmlLogic::upgradeCanceled);
    // Without a running download the poll does nothing.
    m_logic->getUpgradeProgress();
    EXPECT_EQ(progress.count(), 0);

    m_fake->allowClientUpdates = true;
    m_fake->connectedDisplay.name = "Lab";
    m_fake->connectedDisplay.product = "Zephrane";
    m_fake->connectedDisplay.softwareVersion = 0x0001000400000000ull;
    m_logic->performUpgrade();
    m_logic->performUpgrade();
    // Two requests, but one create and one start: the second is ignored while the first is
    // running.
    EXPECT_EQ(m_fake->CallsStartingWith("upgrade"), (std::vector<std::string>{"upgrade create Lab", "upgrade start"}));

    m_fake->upgradePercent = 40;
    ASSERT_TRUE(WaitFor([&] { return progress.count() > 0; }));
    EXPECT_EQ(progress.last().at(0).toInt(), 40);
    m_fake->upgradeError = "Could not download new client bits";
    ASSERT_TRUE(WaitFor([&] { return error.count() == 1; }));
    // The poll stops after the error.
    const int polls = progress.count();
    ProcessEventsFor(600);
    EXPECT_EQ(progress.count(), polls);
    EXPECT_EQ(error.count(), 1);

    m_logic->cancelUpgrade();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_EQ(m_fake->CallsStartingWith("upgrade").back(), "upgrade stop");
    // Another product is never downloaded.
    m_fake->connectedDisplay.product = "Other";
    m_logic->performUpgrade();
    // The refused product is reported as a cancelled upgrade, which makes two with the cancel
    // above, and the number of created downloads stays at 1.
    EXPECT_EQ(canceled.count(), 2);
    EXPECT_EQ(m_fake->CallsStartingWith("upgrade create").size(), 1u);
}

// Fast cancels and new attempts must not get mixed up. Whichever state each fetch has reached,
// every cancel has to arrive, and the attempt made last has to be the one that connects.
TEST_F(ConnectFlowTest, FiftyCancelAndReconnectCycles)
{
    m_fake->authInfo.authenticationMode = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        m_logic->connectToIpAddress(QStringLiteral("10.0.0.5"));
        // Even rounds run the event loop briefly, so some cancels meet an attempt further along,
        // while odd rounds cancel straight after the start.
        if (cycle % 2 == 0) {
            // Sometimes before the fetch has ended, sometimes after.
            ProcessEventsFor(1);
        }
        m_logic->cancelInProgressConnection();
    }
    m_logic->connectToDisplay(Id(1));
    ASSERT_TRUE(WaitFor([&] { return m_fake->CallsStartingWith("cancel").size() == 50; }));
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> connects = m_fake->CallsStartingWith("connect");
        return !connects.empty() && connects.back().find("display Lab") != std::string::npos;
    }));
    EXPECT_EQ(m_canceled->count(), 50);
}

}  // namespace
