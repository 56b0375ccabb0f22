// The main dialog's tray half in a session with the display simulator:
// balloons as the tray host shows them while the window is hidden, and the
// sharing reminder on a clock the test moves.

#include "CriticalSectionLock.h"
#include "CurationTestSupport.h"
#include "DialogSessionTest.h"
#include "MainDialog.h"
#include "PcClientTestSupport.h"
#include "ResourceSets.h"
#include "SimMediaManager.h"
#include "StateWidgetA.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

const auto* const g_appEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

// Every balloon the tray shows, as "title | text", caught when it is shown:
// it closes on its own after its time. The last one is kept while it
// exists, with the time it was shown.
class BalloonRecorder : public QObject {
public:
    BalloonRecorder() { qApp->installEventFilter(this); }
    ~BalloonRecorder() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QBalloonTip")) {
            std::string line;
            for (const QLabel* label : watched->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    line += (line.empty() ? "" : " | ") + label->text().toStdString();
                }
            }
            balloons.push_back(line);
            last = static_cast<QWidget*>(watched);
            lastShown.start();
        }
        return false;
    }
    bool LastIsShown() const { return !last.isNull() && last->isVisible(); }
    // Clicks the balloon up away, as a user does who has read it.
    void CloseShown()
    {
        if (LastIsShown()) {
            QTest::mouseClick(last.data(), Qt::LeftButton, Qt::NoModifier, QPoint(8, last->height() / 2));
        }
    }
    size_t Count(const std::string& line) const
    {
        size_t n = 0;
        for (const std::string& balloon : balloons) {
            n += balloon == line ? 1 : 0;
        }
        return n;
    }

    std::vector<std::string> balloons;
    QPointer<QWidget> last;
    QElapsedTimer lastShown;
};

class TrayNotificationTest : public DialogSessionTest {
protected:
    void DialogMade() override
    {
        dialog->SetIdleClock([this] { return now.load(); });
    }

    // Own posts as the presence manager counts them.
    size_t OwnPosts()
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        std::vector<UUID> media;
        PresenceManager* presence = layer->IsConnected() ? layer->GetPresenceManager() : nullptr;
        return presence != nullptr && Succeeded(presence->GetMyMedia(&media)) ? media.size() : 0;
    }
    void Post(const UUID& element, const UUID& owner)
    {
        sim->MediaManager().Push(1, sdktest::Wire()
                                        .Id(element)
                                        .Bool(true)
                                        .Id(owner)
                                        .Id(GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE])
                                        .Bytes());
    }
    // Another user joins the session.
    void PushUser(const std::string& name)
    {
        tavrelo::sim::SimUser user;
        user.displayName = name;
        user.secondName = name;
        user.userId.Generate();
        user.userType = 1;
        sim->PushUserConnected(user);
    }
    // Idle ticks on the test's clock, each 5 s on, then every balloon due,
    // each read and clicked away.
    void IdleFor(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            now += MainDialog::kIdleTickMs;
            dialog->IncrementIdleCounter();
        }
        for (int i = 0; i < 8; ++i) {
            recorder.CloseShown();
            QCoreApplication::processEvents();
            dialog->ProcessNotifications();
            QCoreApplication::processEvents();
        }
    }
    // Our own arrival, the session's first balloon, just shown.
    void WaitForOwnArrival()
    {
        ASSERT_TRUE(Until([&] { return recorder.Count("User Connected | Alice joined display " + displayName) == 1; }))
            << ::testing::PrintToString(recorder.balloons);
        ASSERT_TRUE(recorder.LastIsShown());
    }

    std::atomic<int64_t> now{1000000};
    BalloonRecorder recorder;
};

TEST_F(TrayNotificationTest, AJoinWhileTheWindowIsHiddenIsOneBalloon)
{
    ASSERT_TRUE(dialog->IsHidden() || !dialog->isVisible());
    // Our own arrival first, on its own.
    ASSERT_TRUE(Until([&] { return recorder.Count("User Connected | Alice joined display " + displayName) == 1; }))
        << ::testing::PrintToString(recorder.balloons);
    // Names travel as UTF-8 and reach the balloon unchanged; its labels
    // take them as plain text, markup characters and all.
    PushUser("Hanna <b>Zoë</b> & co");
    const std::string expected = "User Connected | Hanna <b>Zoë</b> & co joined display " + displayName;
    ASSERT_TRUE(Until([&] { return recorder.Count(expected) == 1; })) << ::testing::PrintToString(recorder.balloons);
    EXPECT_EQ(dialog->TrayIconState(), MainDialog::kTrayIconConnected);
}

// The host removes this user: the balloon names the host, as plain text
// whatever the name holds, and the scene goes back to the connect screen.
TEST_F(TrayNotificationTest, RemovedByTheHostTheBalloonNamesTheHostAndTheSceneLeavesTheSession)
{
    WaitForOwnArrival();
    sdktest::Ref<IConnection> host;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, sim->BasePort(), host.out(), false, "", false), RESULT_OK);
    ASSERT_EQ(host->Initialize(5000), RESULT_OK);
    ASSERT_EQ(host->Authenticate("MODERATOR", "", "<b>Ana</b>"), RESULT_OK);
    ASSERT_EQ(host->DisconnectUser(OwnUser().userId), RESULT_OK);

    const std::string expected = "Disconnected | <b>Ana</b> has closed your connection to " + displayName +
                                 ".  No longer connected to a display.";
    ASSERT_TRUE(Until([&] {
        if (recorder.Count(expected) == 0) {
            recorder.CloseShown();
            dialog->ProcessNotifications();
        }
        return recorder.Count(expected) == 1;
    })) << ::testing::PrintToString(recorder.balloons);
    ASSERT_TRUE(recorder.LastIsShown());
    const QLabel* message = nullptr;
    for (const QLabel* label : recorder.last->findChildren<QLabel*>()) {
        message = label->text().contains(QStringLiteral("has closed")) ? label : message;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);

    auto* page = dialog->findChild<StateWidgetA*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Until([&] {
        return page->View()->rootObject()->property("currentEffectiveState").toString() == QLatin1String("NotConnected");
    }));
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(dialog->TrayIconState(), MainDialog::kTrayIconIdle);
}

TEST_F(TrayNotificationTest, TheTickRunsOnlyWhileABalloonWaits)
{
    const auto ticking = [&] {
        for (const QTimer* timer : dialog->findChildren<QTimer*>()) {
            if (timer->interval() == MainDialog::kNotificationTickMs && timer->isActive()) {
                return true;
            }
        }
        return false;
    };
    // Our own arrival is shown; with nothing left the tick stops.
    ASSERT_TRUE(Until([&] { return recorder.Count("User Connected | Alice joined display " + displayName) == 1; }));
    ASSERT_TRUE(Until([&] { return !ticking(); }));

    // A join from the session's threads starts it again, for one balloon.
    PushUser("Bob");
    ASSERT_TRUE(Until([&] { return recorder.Count("User Connected | Bob joined display " + displayName) == 1; }))
        << ::testing::PrintToString(recorder.balloons);
    EXPECT_TRUE(Until([&] { return !ticking(); }));
}

TEST_F(TrayNotificationTest, TheSharingReminderComesAfterFiveIdleMinutesWithOwnPosts)
{
    const std::string reminder = "Sharing Reminder | You are still sharing posts to display " + displayName;
    // No own posts: the five minutes pass without a reminder and start over.
    IdleFor(60);
    EXPECT_EQ(recorder.Count(reminder), 0u);

    UUID element;
    element.Generate();
    Post(element, OwnUser().userId);
    ASSERT_TRUE(Until([&] { return OwnPosts() == 1; }));
    ASSERT_TRUE(Until([&] { return dialog->TrayIconState() == MainDialog::kTrayIconPosting; }));
    IdleFor(59);
    EXPECT_EQ(recorder.Count(reminder), 0u);
    IdleFor(1);
    EXPECT_EQ(recorder.Count(reminder), 1u) << ::testing::PrintToString(recorder.balloons);

    // The user touching the window starts the five minutes again.
    IdleFor(30);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &move);
    IdleFor(59);
    EXPECT_EQ(recorder.Count(reminder), 1u);
    IdleFor(1);
    EXPECT_EQ(recorder.Count(reminder), 2u);

    // Outside a session there is nothing to remind of.
    layer->Disconnect();
    IdleFor(60);
    EXPECT_EQ(recorder.Count(reminder), 2u);
}

// The pointer moves the scene's window receives.
class MoveCounter : public QObject {
public:
    explicit MoveCounter(QObject* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        moves += event->type() == QEvent::MouseMove ? 1 : 0;
        return false;
    }
    int moves = 0;
};

// The scene is a window of its own over the whole page and takes the
// pointer there: a user working in it is not leaving the window alone.
TEST_F(TrayNotificationTest, PointerMovesOverTheSceneKeepTheSharingReminderAway)
{
    const std::string reminder = "Sharing Reminder | You are still sharing posts to display " + displayName;
    ASSERT_NO_FATAL_FAILURE(WaitForOwnArrival());
    UUID element;
    element.Generate();
    Post(element, OwnUser().userId);
    ASSERT_TRUE(Until([&] { return OwnPosts() == 1; }));
    dialog->SetDockMode(false);
    dialog->ShowUI();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 20000));
    auto* page = dialog->findChild<StateWidgetA*>();
    ASSERT_NE(page, nullptr);
    QQuickView* scene = page->View();
    MoveCounter counter(scene);

    // A move every 100 s for twice the reminder's period.
    for (int i = 0; i <= 6; ++i) {
        if (i > 0) {
            IdleFor(20);
        }
        const int moved = counter.moves;
        QCursor::setPos(scene->mapToGlobal(QPoint(scene->width() / 3 + 40 * (i % 2), scene->height() / 3)));
        ASSERT_TRUE(Until([&] { return counter.moves > moved; })) << "move " << i;
    }
    EXPECT_EQ(recorder.Count(reminder), 0u) << ::testing::PrintToString(recorder.balloons);

    // Left alone from the last move, the reminder comes after its period.
    IdleFor(59);
    EXPECT_EQ(recorder.Count(reminder), 0u);
    IdleFor(1);
    EXPECT_EQ(recorder.Count(reminder), 1u) << ::testing::PrintToString(recorder.balloons);
}

// A balloon stays up long enough to read, and the next waits for it: the
// display's closing of the connection comes while our arrival is shown and
// follows it once that has had its time; a click closes a balloon at once.
TEST_F(TrayNotificationTest, ABalloonStaysLongEnoughToReadAndTheNextWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(WaitForOwnArrival());
    sim->PushConnectionClosed("Mo");
    const std::string closed =
        "Disconnected | Mo has closed your connection to " + displayName + ".  No longer connected to a display.";
    QTest::qWait(3000 - static_cast<int>(recorder.lastShown.elapsed()));
    EXPECT_TRUE(recorder.LastIsShown());
    EXPECT_EQ(recorder.Count(closed), 0u) << ::testing::PrintToString(recorder.balloons);
    // Gone after its time (under the sanitizers, on a loaded machine, a
    // little later).
    ASSERT_TRUE(Until([&] { return recorder.Count(closed) == 1; })) << ::testing::PrintToString(recorder.balloons);
    EXPECT_GE(recorder.balloons.size(), 2u);

    ASSERT_TRUE(recorder.LastIsShown());
    recorder.CloseShown();
    EXPECT_TRUE(Until([&] { return !recorder.LastIsShown(); }));
}

// With the pointer on it when its time runs out, a balloon still goes.
TEST_F(TrayNotificationTest, ABalloonUnderThePointerStillGoesAfterItsTime)
{
    ASSERT_NO_FATAL_FAILURE(WaitForOwnArrival());
    QPointer<QWidget> balloon = recorder.last;
    QCursor::setPos(balloon->mapToGlobal(QPoint(balloon->width() / 2, balloon->height() / 2)));
    ASSERT_TRUE(Until([&] { return !balloon.isNull() && balloon->underMouse(); }));
    EXPECT_TRUE(Until([&] { return balloon.isNull() || !balloon->isVisible(); }));
    EXPECT_LT(recorder.lastShown.elapsed(), 20000);
}

}  // namespace
