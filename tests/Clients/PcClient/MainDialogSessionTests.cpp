// The main dialog with a session on the display simulator: locking the
// user's session takes this client's posts off the display and keeps the
// session; quitting ends it; joining a display of many posts shows them.

#include "ClientMain.h"
#include "ControlUI/FindItem.h"
#include "ControlUI/XServerInput.h"
#include "CriticalSectionLock.h"
#include "DisplaySimulator.h"
#include "MainDialog.h"
#include "PcClientTestSupport.h"
#include "QuitSignalNotifier.h"
#include "RefHolder.h"
#include "ResourceSets.h"
#include "SessionLockNotifier.h"
#include "SimDiscoverySender.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "StateWidgetA.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "TestShell.h"
#include "VantorraMediaHandler.h"
#include "VantorraQmlLogic.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace pcclient_test;
using tavrelo::CriticalSectionLock;
using tavrelo::RefHolder;
using tavrelo::UUID;
using tavrelo::vantorra::client::AuthArguments_t;
using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::GetWellKnownMediaTypes;
using tavrelo::vantorra::client::MEDIA_TYPE_IMAGE_FILE;
using tavrelo::vantorra::client::VantorraQmlLogic;
using tavrelo::vantorra::client::test::OtherProgram;

namespace {

const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment<QApplication>);

class MainDialogSessionTest : public ClientTest {
protected:
    void TearDown() override
    {
        ClientTest::TearDown();
        if (m_sim) {
            m_sim->Stop();
        }
    }

    // Shows the dialog undocked and hands out its scene once the window is
    // exposed.
    static void ShowScene(MainDialog& dialog, QQuickView** scene)
    {
        dialog.SetDockMode(false);
        dialog.ShowUI();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 20000));
        auto* page = dialog.findChild<StateWidgetA*>();
        ASSERT_NE(page, nullptr);
        *scene = page->View();
        ASSERT_NE((*scene)->rootObject(), nullptr);
    }
    // Before the dialog is made: the session's screen, not the first run's,
    // comes once connected.
    static void PastTheFirstRun()
    {
        ClientLayer* layer = ClientLayer::GetInstance();
        layer->SetDisplayName("Tester");
        layer->SetIsFirstRun(false);
        RegisterResourceSets();
    }
    // The dialog shown with its scene in `view`; *logic receives the
    // scene's session logic.
    void ShowSessionScene(MainDialog& dialog, VantorraQmlLogic** logic)
    {
        ASSERT_NO_FATAL_FAILURE(ShowScene(dialog, &view));
        *logic = qobject_cast<VantorraQmlLogic*>(
            view->rootContext()->contextProperty(QStringLiteral("vantorraLogic")).value<QObject*>());
        ASSERT_NE(*logic, nullptr);
    }
    // In the scene `view`; popups show theirs in the window's overlay,
    // outside the root item.
    QQuickItem* Item(const char* objectName) const
    {
        return tavrelo::vantorra::client::test::FindItem(view->contentItem(), QString::fromUtf8(objectName));
    }
    // A click of the pointer at the middle of the item, in the window.
    void Click(QQuickItem* item)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(view, centre);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre, 50);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre, 50);
    }
    // Clicks Disconnect and waits until the leave dialog shows its Yes,
    // past its opening transition; *yes receives that button.
    void OpenTheLeaveDialog(QQuickItem** yes)
    {
        QQuickItem* disconnect = Item("disconnectButton");
        ASSERT_NE(disconnect, nullptr);
        // The leave dialog loads in the background.
        ASSERT_TRUE(
            WaitFor([&] { return disconnect->isVisible() && (*yes = Item("leaveDialogYesButton")) != nullptr; }));
        Click(disconnect);
        ASSERT_TRUE(WaitFor([&] { return (*yes)->isVisible(); }));
        // The dialog's opening transition ends before the click.
        QTest::qWait(500);
    }

    std::unique_ptr<tavrelo::sim::DisplaySimulator> m_sim;
    QQuickView* view = nullptr;
};

// The longest time the event loop went without running a 10 ms timer, from
// construction on.
class LoopPauses {
public:
    LoopPauses()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    qint64 LongestMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

    // Goes with the test's output, where a run's figure can be read.
    void Report(qint64 tookMs) const
    {
        std::printf("longest pause of the event loop: %lld ms; done after %lld ms\n",
                    static_cast<long long>(LongestMs()), static_cast<long long>(tookMs));
    }

    // The window is never to stop answering for longer than 100 ms, which
    // the optimised build meets with room to spare; the check allows for
    // what the scene's own switch to the connect screen takes with the
    // sanitizers on a busy machine (1.1 s once, with sixteen tests running
    // at once), which is still far below the 5 s that each unanswered call
    // of the display used to hold the window.
    static constexpr qint64 kBoundMs = 2500;

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The connections that the object's signals hold, as Qt lists them.
int SignalConnections(const QObject* object)
{
    static std::vector<QString>* lines = nullptr;
    static Qt::HANDLE gui = nullptr;
    std::vector<QString> dump;
    lines = &dump;
    gui = QThread::currentThreadId();
    // Only the dump's own lines: other threads may log meanwhile.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (QThread::currentThreadId() == gui) {
                lines->push_back(message.trimmed());
            }
        });
    object->dumpObjectInfo();
    qInstallMessageHandler(previous);
    lines = nullptr;
    // The receivers listed under each signal, between "SIGNALS OUT" and
    // "SIGNALS IN".
    int count = 0;
    bool out = false;
    for (const QString& line : dump) {
        if (line == QLatin1String("SIGNALS OUT")) {
            out = true;
        } else if (line == QLatin1String("SIGNALS IN")) {
            out = false;
        } else if (out && !line.startsWith(QLatin1String("signal:")) && line != QLatin1String("<None>")) {
            ++count;
        }
    }
    return count;
}

// A session on the simulator, shown in the dialog's scene, whose display
// will answer none of the calls that end a session: the media layout's and
// the media manager's unregistrations and the connection's.
class SilentDisplayTest : public MainDialogSessionTest {
protected:
    static constexpr uint16_t kUnregister = 1;

    void SetUp() override
    {
        MainDialogSessionTest::SetUp();
        // Past the first run, whose screen would cover the session's.
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
    }

    void ConnectThenSilenceTheDisplay(MainDialog& dialog)
    {
        m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
        ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
        RegisterResourceSets();
        ASSERT_NO_FATAL_FAILURE(ShowScene(dialog, &view));
        ClientLayer* layer = ClientLayer::GetInstance();
        AuthArguments_t args;
        args.userName = "Tester";
        ASSERT_EQ(layer->ConnectToDisplay(0x7F000001u, m_sim->BasePort(), args), tavrelo::RESULT_OK);
        ASSERT_TRUE(WaitFor([&] { return layer->IsConnected(); }));
        ASSERT_TRUE(m_sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 0, 10000));
        ASSERT_TRUE(m_sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_LAYOUT, 0, 10000));
        for (const UUID& interfaceId : Unregistered()) {
            m_sim->DelayReplies(interfaceId, kUnregister, 30000);
        }
    }
    static std::vector<UUID> Unregistered()
    {
        return {tavrelo::sim::SIM_IID_MEDIA_LAYOUT, tavrelo::sim::SIM_IID_MEDIA_MANAGER,
                tavrelo::sim::SIM_IID_CONNECTION};
    }
};

// The Disconnect button and the leave dialog's Yes: the window keeps
// answering while the display is waited for, and the connect screen comes
// once the one deadline of the session's end has passed.
TEST_F(SilentDisplayTest, DisconnectKeepsTheWindowAnswering)
{
    MainDialog dialog("");
    ConnectThenSilenceTheDisplay(dialog);
    if (HasFatalFailure()) {
        return;
    }
    QQuickItem* yes = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTheLeaveDialog(&yes));

    LoopPauses pauses;
    QElapsedTimer took;
    took.start();
    Click(yes);
    ASSERT_TRUE(WaitFor(
        [&] {
            return view->rootObject()->property("currentEffectiveState").toString() == QLatin1String("NotConnected");
        },
        30000));
    const qint64 tookMs = took.elapsed();
    pauses.Report(tookMs);
    EXPECT_LT(pauses.LongestMs(), LoopPauses::kBoundMs);
    EXPECT_LT(tookMs, 4000);
    EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());
}

// The tray menu's Quit: the program ends within the deadline, the window
// answering until then.
TEST_F(SilentDisplayTest, QuitKeepsTheWindowAnsweringAndEndsWithinTheDeadline)
{
    MainDialog dialog("");
    ConnectThenSilenceTheDisplay(dialog);
    if (HasFatalFailure()) {
        return;
    }
    LoopPauses pauses;
    QElapsedTimer took;
    QTimer::singleShot(0, &dialog, [&] {
        took.start();
        dialog.TrayMenu()->actions()[4]->trigger();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { QApplication::exit(99); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    const qint64 tookMs = took.elapsed();
    pauses.Report(tookMs);
    EXPECT_LT(pauses.LongestMs(), LoopPauses::kBoundMs);
    EXPECT_LT(tookMs, 4000);
    EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());
}

TEST_F(MainDialogSessionTest, LockingWithdrawsThePostsAndQuittingDisconnects)
{
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    ASSERT_EQ(m_sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
              tavrelo::RESULT_OK);

    MainDialog dialog("");
    ClientLayer* layer = ClientLayer::GetInstance();
    AuthArguments_t args;
    args.userName = "Tester";
    ASSERT_EQ(layer->ConnectToDisplay(0x7F000001u, m_sim->BasePort(), args), tavrelo::RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return layer->IsConnected(); }));
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_TRUE(layer->IsConnected());
        UUID asked;
        ASSERT_EQ(
            layer->GetPublisher()->Publish(
                tavrelo::vantorra::client::PublishImage_t(TAVRELO_TEST_FIXTURES "/media/post-200x100.png"), asked),
            tavrelo::RESULT_OK);
    }
    ASSERT_TRUE(WaitFor([&] { return m_sim->MediaManager().Elements().size() == 1; }));

    auto* sessionLock = dialog.findChild<tavrelo::platform::SessionLockNotifier*>();
    ASSERT_NE(sessionLock, nullptr);
    emit sessionLock->SessionLocked();
    ASSERT_TRUE(WaitFor([&] { return m_sim->MediaManager().Elements().empty(); }));
    EXPECT_TRUE(layer->IsConnected());

    // The tray menu's quit entry.
    QTimer::singleShot(0, &dialog, [&] { dialog.TrayMenu()->actions()[4]->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { QApplication::exit(99); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
}

// A first run started with an address: the connection to it starts only once
// the first-run screen's Continue is clicked, and the name typed there is
// stored.
TEST_F(MainDialogSessionTest, FirstRunConnectsToTheAddressOnlyAfterContinue)
{
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    RegisterResourceSets();
    MainDialog dialog("");
    dialog.SetAutoConnectAddress("127.0.0.1", std::to_string(m_sim->BasePort()));
    QQuickView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowScene(dialog, &view));
    auto* field = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("firstRunNameField"));
    auto* ok = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("firstRunOkButton"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(WaitFor([&] { return field->isVisible(); }));
    EXPECT_FALSE(ok->isEnabled());

    field->setProperty("text", QStringLiteral("Ana"));
    ASSERT_TRUE(WaitFor([&] { return ok->isEnabled(); }));
    // Nothing reaches the display while the screen waits.
    QTest::qWait(500);
    EXPECT_TRUE(m_sim->Users().empty());
    EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());

    const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(WaitFor([&] { return ClientLayer::GetInstance()->IsConnected(); }, 30000));
    ASSERT_EQ(m_sim->Users().size(), 1u);
    EXPECT_EQ(m_sim->Users()[0].displayName, "Ana");
    EXPECT_FALSE(field->isVisible());
    bool firstRun = true;
    ClientLayer::GetInstance()->GetIsFirstRun(&firstRun);
    EXPECT_FALSE(firstRun);
    ClientLayer::GetInstance()->Disconnect();
}

// The program started with the address of a display that already holds
// 400 posts with 640x480 thumbnails, by a user at the display: the window
// stays on the session's screen, holds every post and shows every post's
// picture, smaller where the client's thumbnail memory would not hold them
// all whole. Prints the time from the start of the connect to the last
// picture and the peak memory.
TEST_F(MainDialogSessionTest, JoiningADisplayOfManyPostsShowsTheirPicturesAndStays)
{
    constexpr size_t kPosts = 400;
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    const std::string jpeg = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg");
    ASSERT_FALSE(jpeg.empty());
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    const UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
    const UUID imageType = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    std::vector<QString> posts;
    for (size_t i = 0; i < kPosts; ++i) {
        const UUID post = m_sim->MediaManager().AddElement(owner, imageType);
        m_sim->MediaManager().SetThumbnail(post, kWidth, kHeight, jpeg);
        posts.push_back(QString::fromStdString(post.ToString()));
    }
    const size_t shown = kPosts;

    ClientLayer* layer = ClientLayer::GetInstance();
    layer->SetDisplayName("Tester");
    layer->SetIsFirstRun(false);
    RegisterResourceSets();
    MainDialog dialog("");
    QQuickView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowScene(dialog, &view));
    QQuickItem* root = view->rootObject();
    auto* logic = qobject_cast<VantorraQmlLogic*>(
        view->rootContext()->contextProperty(QStringLiteral("vantorraLogic")).value<QObject*>());
    ASSERT_NE(logic, nullptr);

    // Each post's item and the image in it that shows its thumbnail, once
    // the scene has made them.
    std::vector<QPointer<QQuickItem>> items(kPosts);
    std::vector<QPointer<QQuickItem>> images(kPosts);
    const std::function<QQuickItem*(QQuickItem*)> thumbnailOf = [&](QQuickItem* item) -> QQuickItem* {
        for (QQuickItem* child : item->childItems()) {
            if (child->inherits("QQuickImage") &&
                child->property("source").toUrl().toString().startsWith(QLatin1String("image://thumbnails/"))) {
                return child;
            }
            if (QQuickItem* found = thumbnailOf(child)) {
                return found;
            }
        }
        return nullptr;
    };
    size_t itemCount = 0;
    size_t pictures = 0;
    const auto look = [&] {
        itemCount = 0;
        pictures = 0;
        for (size_t i = 0; i < kPosts; ++i) {
            QQuickItem* item = logic->Registry() != nullptr ? logic->Registry()->getQmlItemFromId(posts[i]) : nullptr;
            if (item != items[i]) {
                items[i] = item;
                images[i] = item != nullptr ? thumbnailOf(item) : nullptr;
            }
            if (item == nullptr) {
                continue;
            }
            ++itemCount;
            // Ready with the thumbnail's aspect, at most its size: the
            // placeholder is 10x10.
            const QQuickItem* image = images[i];
            const auto width = image != nullptr ? static_cast<long>(image->implicitWidth()) : 0;
            const auto height = image != nullptr ? static_cast<long>(image->implicitHeight()) : 0;
            pictures += image != nullptr && image->property("status").toInt() == 1 && width > 10 && width <= kWidth &&
                                height <= kHeight && std::labs(width * kHeight - height * kWidth) <= kWidth
                            ? 1
                            : 0;
        }
    };

    QElapsedTimer took;
    took.start();
    dialog.SetAutoConnectAddress("127.0.0.1", std::to_string(m_sim->BasePort()));
    qint64 lastPictureMs = -1;
    size_t mostPictures = 0;
    bool wasConnected = false;
    qint64 droppedMs = -1;
    // The bound only guards against a hang.
    const bool complete = WaitFor(
        [&] {
            const bool connected = root->property("pConnected").toBool();
            if (wasConnected && !connected) {
                droppedMs = took.elapsed();
            }
            wasConnected = wasConnected || connected;
            look();
            if (pictures > mostPictures) {
                mostPictures = pictures;
                lastPictureMs = took.elapsed();
            }
            return droppedMs >= 0 || (itemCount == kPosts && pictures >= shown);
        },
        45000);
    // A drop comes from the listener's bound, at once; a moment more shows
    // the session holds after the last picture.
    QTest::qWait(1000);
    look();
    const long peakMb = tavrelo::test::PeakResidentKb() / 1024;
    std::printf(
        "join of %zu posts with %dx%d thumbnails in the window: %zu items, %zu pictures (%zu at most), the "
        "last after %lld ms; peak memory %ld MB\n",
        kPosts, kWidth, kHeight, itemCount, pictures, mostPictures, static_cast<long long>(lastPictureMs), peakMb);
    RecordProperty("last_picture_ms", std::to_string(lastPictureMs));
    RecordProperty("peak_memory_mb", std::to_string(peakMb));
    EXPECT_EQ(droppedMs, -1) << "the window left the session's screen " << droppedMs
                             << " ms after the connect began, with " << mostPictures << " pictures shown";
    EXPECT_TRUE(complete);
    EXPECT_TRUE(root->property("pConnected").toBool());
    EXPECT_TRUE(layer->IsConnected());
    EXPECT_EQ(itemCount, kPosts);
    EXPECT_EQ(pictures, shown);
    // The model's, the decoder's and the listener's bounds, the scene's
    // copies of the pictures and the sanitizer's quarantine.
    EXPECT_LT(peakMb, 2048);
    layer->Disconnect();
}

// A display of 200 posts joined and left through the window: the posts'
// items add no connection to the window or its screen, which every item's
// removal would search (the end of a session of 4,096 posts froze the window
// for seconds, growing with the square of the posts), and the Disconnect
// button with the leave dialog's Yes takes every item away. Prints the
// longest pause of the event loop from the Yes until the items are gone.
TEST_F(MainDialogSessionTest, PostsHoldNoConnectionsToTheWindowAndLeavingRemovesThem)
{
    constexpr int kPosts = 200;
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    const UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
    std::vector<QString> posts;
    for (int i = 0; i < kPosts; ++i) {
        posts.push_back(QString::fromStdString(
            m_sim->MediaManager().AddElement(owner, GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE]).ToString()));
    }
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    ClientLayer* layer = ClientLayer::GetInstance();
    PastTheFirstRun();
    MainDialog dialog("");
    VantorraQmlLogic* logic = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowSessionScene(dialog, &logic));
    QScreen* screen = view->screen();
    ASSERT_NE(screen, nullptr);
    const int windowConnections = SignalConnections(view);
    const int screenConnections = SignalConnections(screen);

    dialog.SetAutoConnectAddress("127.0.0.1", std::to_string(m_sim->BasePort()));
    ASSERT_TRUE(WaitFor([&] { return logic->Registry() != nullptr && logic->Registry()->mediaItemCount() == kPosts; }));
    std::vector<QPointer<QQuickItem>> items;
    for (const QString& post : posts) {
        items.emplace_back(logic->Registry()->getQmlItemFromId(post));
        ASSERT_FALSE(items.back().isNull());
    }
    // The session's own screens may add a few; a post adds none.
    EXPECT_LT(SignalConnections(view) - windowConnections, kPosts);
    EXPECT_LT(SignalConnections(screen) - screenConnections, kPosts);

    QQuickItem* yes = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTheLeaveDialog(&yes));
    LoopPauses pauses;
    QElapsedTimer took;
    took.start();
    Click(yes);
    const auto gone = [&] {
        return std::all_of(items.begin(), items.end(), [](const QPointer<QQuickItem>& item) { return item.isNull(); });
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            // The program's event loop deletes what was let go of as it
            // turns; one turned from here does so only when asked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone() &&
                   view->rootObject()->property("currentEffectiveState").toString() == QLatin1String("NotConnected");
        },
        30000));
    pauses.Report(took.elapsed());
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(logic->Registry()->mediaItemCount(), 0);
}

// A quit signal while the window holds the model's 4,096 posts: the display
// hears the session end, and the event loop has ended, what uses the client
// layer beside the window has stopped and the client layer is gone within
// the session end's deadline, as the program ends (the end of such a session
// once froze the window for seconds). Prints each step's time.
TEST_F(MainDialogSessionTest, AQuitSignalWithTheModelsMostPostsEndsWithinTheDeadline)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers the join of 4,096 took over 50 s on two cores
    // beside two busy loops; the release build carries the model's most.
    constexpr int kPosts = 2048;
#else
    constexpr int kPosts = 4096;
#endif
    // The deadline, and what a loaded machine under the sanitizers adds.
    constexpr qint64 kEndBoundMs = 2000 + 1500;
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    const UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
    for (int i = 0; i < kPosts; ++i) {
        m_sim->MediaManager().AddElement(owner, GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE]);
    }
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    ClientLayer* layer = ClientLayer::GetInstance();
    layer->SetDisplayName("Tester");
    layer->SetIsFirstRun(false);
    RegisterResourceSets();
    auto dialog = std::make_unique<MainDialog>("");
    ASSERT_NO_FATAL_FAILURE(ShowScene(*dialog, &view));
    auto* logic = qobject_cast<VantorraQmlLogic*>(
        view->rootContext()->contextProperty(QStringLiteral("vantorraLogic")).value<QObject*>());
    ASSERT_NE(logic, nullptr);
    dialog->SetAutoConnectAddress("127.0.0.1", std::to_string(m_sim->BasePort()));
    ASSERT_TRUE(
        WaitFor([&] { return logic->Registry() != nullptr && logic->Registry()->mediaItemCount() == kPosts; }, 50000));

    // As the program: the signal asks the window to quit after the session
    // ends; the loop's end lets the window and then the client layer go.
    tavrelo::platform::QuitSignalNotifier quitSignals(QuitSignalTimeLimit());
    QObject::connect(&quitSignals, &tavrelo::platform::QuitSignalNotifier::QuitRequested, dialog.get(),
                     &MainDialog::QuitAfterDisconnecting);
    QElapsedTimer took;
    QTimer::singleShot(0, dialog.get(), [&took] {
        took.start();
        ::kill(::getpid(), SIGTERM);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    const qint64 loopMs = took.elapsed();
    dialog->StopForProcessEnd();
    const qint64 windowMs = took.elapsed();
    ClientLayer::Finalize();
    const qint64 tookMs = took.elapsed();
    std::printf(
        "quit with %d posts: the event loop ended after %lld ms, the window stopped after %lld ms, the client "
        "layer went after %lld ms\n",
        kPosts, static_cast<long long>(loopMs), static_cast<long long>(windowMs), static_cast<long long>(tookMs));
    RecordProperty("quit_ms", std::to_string(tookMs));
    EXPECT_LT(tookMs, kEndBoundMs);
    EXPECT_TRUE(WaitFor([&] { return m_sim->Users().empty(); }, 5000)) << "the display did not hear the end";
    // The program ends here; the test takes the window apart.
    dialog.reset();
    view = nullptr;
}

// A display of 640x480 pictures joined and left through the window: once
// each leave (the Disconnect button and the leave dialog's Yes) has ended,
// its items gone, their script objects collected and the heap handed back,
// the process holds at most 100 MB more than before the first join (how soon
// that is, session_bench measures). The display and its pictures exist
// before the first figure.
class LeaveMemoryTest : public MainDialogSessionTest {
protected:
    struct Leave {
        long joinedMb;
        long picturesMb;
        long afterMb;
    };

    // Joins and leaves a display of `posts` posts `rounds` times.
    void JoinAndLeave(int posts, int rounds)
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator keeps what is freed in its quarantine";
#elif defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizer's shadow memory counts with the process's, several times what it holds";
#endif
        constexpr int kWidth = 640;
        constexpr int kHeight = 480;
        const std::string jpeg = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg");
        ASSERT_FALSE(jpeg.empty());
        const UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
        const UUID imageType = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
        std::vector<UUID> postIds;
        m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
        const auto picture = std::make_shared<const std::string>(jpeg);
        for (int i = 0; i < posts; ++i) {
            postIds.push_back(m_sim->MediaManager().AddElement(owner, imageType));
            m_sim->MediaManager().SetThumbnail(postIds.back(), kWidth, kHeight, picture);
        }
        ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
        ClientLayer* layer = ClientLayer::GetInstance();
        PastTheFirstRun();
        MainDialog dialog("");
        VantorraQmlLogic* logic = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowSessionScene(dialog, &logic));
        QQuickItem* root = view->rootObject();
        // The pictures the scene has shown in the session, by post.
        std::set<QString> pictured;
        QObject context;
        QObject::connect(logic, &VantorraQmlLogic::sigThumbnail, &context,
                         [&](const QString& id) { pictured.insert(id); });
        QTest::qWait(1000);
        beforeMb = tavrelo::test::ResidentKb() / 1024;

        // What the model keeps of the session's pictures.
        const auto picturesMb = [&] {
            uint64_t bytes = 0;
            for (const UUID& id : postIds) {
                uint32_t width = 0;
                uint32_t height = 0;
                tavrelo::RefHolder<tavrelo::RefCountedBuffer> pixels;
                if (tavrelo::Succeeded(layer->GetMediaController()->ShareThumbnail(id, &width, &height, &pixels))) {
                    bytes += uint64_t{4} * width * height;
                }
            }
            return static_cast<long>(bytes >> 20);
        };
        for (int round = 0; round < rounds; ++round) {
            pictured.clear();
            dialog.SetAutoConnectAddress("127.0.0.1", std::to_string(m_sim->BasePort()));
            ASSERT_TRUE(WaitFor(
                [&] {
                    return root->property("pConnected").toBool() && logic->Registry() != nullptr &&
                           logic->Registry()->mediaItemCount() == posts &&
                           pictured.size() == static_cast<size_t>(posts);
                },
                // The 4,096 posts' join took over 45 s on two cores shared
                // with busy loops and a loaded machine.
                120000))
                << pictured.size() << " of " << posts << " pictures, round " << round;
            // The scene loads the last pictures it was told of.
            QTest::qWait(500);
            // What is held, not what the allocator keeps free from the join's
            // decoding, which varies with how far the decoder ran ahead.
            ::malloc_trim(0);
            const long joinedMb = tavrelo::test::ResidentKb() / 1024;
            const long heldMb = picturesMb();
            QQuickItem* yes = nullptr;
            ASSERT_NO_FATAL_FAILURE(OpenTheLeaveDialog(&yes));
            Click(yes);
            // The session's end drops its items in the turn that shows the
            // display list; their deletion, the collection and the heap's
            // release follow while the loop turns.
            ASSERT_TRUE(WaitFor(
                [&] {
                    return !layer->IsConnected() && !root->property("pConnected").toBool() &&
                           logic->Registry()->mediaItemCount() == 0;
                },
                20000));
            ASSERT_TRUE(WaitFor([&] { return !logic->GivingLeftMemoryBack(); }, 30000))
                << "the leave of " << posts << ", round " << round;
            leaves.push_back({joinedMb, heldMb, tavrelo::test::ResidentKb() / 1024});
            std::printf(
                "%d posts: %ld MB before the first join, %ld MB joined with %ld MB of pictures, %ld MB once the "
                "leave ended\n",
                posts, beforeMb, joinedMb, heldMb, leaves.back().afterMb);
        }
        for (size_t i = 0; i < leaves.size(); ++i) {
            EXPECT_LT(leaves[i].afterMb, beforeMb + 100) << "leave " << i << " of " << posts << " posts";
        }
    }

    long beforeMb = 0;
    std::vector<Leave> leaves;
};

// Five rejoins of 400 posts: rejoins do not add to what is held, and joined,
// the pictures are held once: the model's blocks, which the scene shows as
// they are, and at most 100 MB beside them.
TEST_F(LeaveMemoryTest, RejoinsOfADisplayOf400PostsGiveTheirMemoryBack)
{
    ASSERT_NO_FATAL_FAILURE(JoinAndLeave(400, 5));
    if (IsSkipped()) {
        return;
    }
    ASSERT_EQ(leaves.size(), 5u);
    for (size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_GT(leaves[i].picturesMb, 150) << "join " << i;
        EXPECT_LT(leaves[i].joinedMb, beforeMb + leaves[i].picturesMb + 100) << "join " << i;
    }
    EXPECT_LT(leaves[4].afterMb, leaves[0].afterMb + 25) << "growth over the rejoins";
}

// The model's most, 4,096 posts.
TEST_F(LeaveMemoryTest, LeavingADisplayOf4096PostsGivesItsMemoryBack)
{
    ASSERT_NO_FATAL_FAILURE(JoinAndLeave(4096, 1));
}

// The dialog past the first run on the connect screen, the simulator listed
// and lit in the display list, which has the keys: Return there connects.
class ConnectScreenKeysTest : public MainDialogSessionTest {
protected:
    void SetUp() override
    {
        MainDialogSessionTest::SetUp();
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
        m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
        ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
        RegisterResourceSets();
        dialog = std::make_unique<MainDialog>("");
        dialog->SetDockMode(false);
        dialog->ShowUI();
        auto* page = dialog->findChild<StateWidgetA*>();
        ASSERT_NE(page, nullptr);
        view = page->View();
        ASSERT_NE(view->rootObject(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == view; }, 20000));

        tavrelo::sim::SimAnnouncement announcement;
        announcement.id = m_sim->Config().display.id;
        announcement.name = m_sim->Config().display.name;
        announcement.port = m_sim->BasePort();
        tavrelo::sim::SimDiscoverySender sender;
        list = tavrelo::vantorra::client::test::FindItem(view->contentItem(), QStringLiteral("displayListView"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(WaitFor([&] {
            sender.Send(announcement);
            QTest::qWait(100);
            return list->property("count").toInt() == 1;
        }));
        ASSERT_TRUE(WaitFor([&] { return list->hasActiveFocus(); }, 10000));
    }
    void TearDown() override
    {
        ClientLayer::GetInstance()->Disconnect();
        dialog.reset();
        MainDialogSessionTest::TearDown();
    }

    // The first time the dialog's own window gets the keyboard, before the
    // scene in it has taken it, `typed` runs: connected after the page's own
    // watch, so the page has asked for the keyboard by then.
    void WhenTheWindowGetsTheKeyboard(std::function<void()> typed)
    {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, dialog.get(),
                         [this, typed, done = false](QWindow* focused) mutable {
                             if (!done && focused != nullptr && focused == dialog->windowHandle()) {
                                 done = true;
                                 typed();
                             }
                         });
    }
    std::string DialogWindow() const { return std::to_string(dialog->winId()); }
    bool SceneHasTheKeyboard()
    {
        return WaitFor([&] { return QGuiApplication::focusWindow() == view; }, 20000);
    }
    // No call at all reached the display, and the screen still shows the
    // list with the keys, for longer than a replay would take.
    void ExpectNoConnectAttempt()
    {
        QTest::qWait(1500);
        EXPECT_TRUE(m_sim->Calls().empty()) << m_sim->Calls().size() << " calls";
        EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());
        EXPECT_EQ(view->rootObject()->property("currentEffectiveState").toString(), QStringLiteral("NotConnected"));
        EXPECT_TRUE(list->hasActiveFocus());
    }
    // Return typed now reaches the list and connects: the keys still work.
    void ExpectReturnConnects()
    {
        tavrelo::test::RunCommand("xdotool key Return");
        EXPECT_TRUE(WaitFor([&] { return ClientLayer::GetInstance()->IsConnected(); }, 30000));
    }

    std::unique_ptr<MainDialog> dialog;
    QQuickView* view = nullptr;
    QQuickItem* list = nullptr;
};

// Return typed as the window gets the keyboard back, then the focus goes to
// another program before the scene has the keys: back in the window, nothing
// typed earlier reaches the scene, so nothing connects.
TEST_F(ConnectScreenKeysTest, KeysLeftWhenTheFocusGoesToAnotherProgramAreDropped)
{
    OtherProgram other;
    ASSERT_TRUE(other.Shown());
    ASSERT_TRUE(other.TakeTheKeyboard());
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, 10000));

    WhenTheWindowGetsTheKeyboard([&] {
        tavrelo::test::RunCommand("xdotool key Return");
        EXPECT_TRUE(other.TakeTheKeyboard());
    });
    ASSERT_TRUE(OtherProgram::Activate(DialogWindow()));
    QTest::qWait(1000);
    ASSERT_TRUE(OtherProgram::Activate(DialogWindow()));
    ASSERT_TRUE(SceneHasTheKeyboard());
    ExpectNoConnectAttempt();
    ExpectReturnConnects();
}

// Typed as the window gets the keyboard and held until the scene takes it:
// 48 letters pressed and released (96 events, more than a fast typist and
// an auto-repeating key give in the second they may wait) reach the scene
// whole and in order; 130, more than are held, reach it not at all, not
// their first part. (No spaces: Space on the lit display would connect.)
TEST_F(ConnectScreenKeysTest, HeldKeysReachTheSceneWholeOrNotAtAll)
{
    OtherProgram other;
    ASSERT_TRUE(other.Shown());
    struct Received : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress) {
                keys += static_cast<QKeyEvent*>(event)->text().toStdString();
            }
            return false;
        }
        std::string keys;
    } received;
    view->installEventFilter(&received);
    const std::string sentence = "packmyboxwithfivedozenliquorjugsthequickbrownfox";
    const std::string tooMany(130, 'x');
    for (const std::string& typed : {sentence, tooMany}) {
        SCOPED_TRACE(typed.size());
        ASSERT_TRUE(other.TakeTheKeyboard());
        ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, 10000));
        received.keys.clear();
        WhenTheWindowGetsTheKeyboard([typed] { tavrelo::test::RunCommand("xdotool type --delay 1 '" + typed + "'"); });
        ASSERT_TRUE(OtherProgram::Activate(DialogWindow()));
        ASSERT_TRUE(SceneHasTheKeyboard());
        QTest::qWait(1000);
        EXPECT_EQ(received.keys, typed == sentence ? sentence : "");
    }
    view->removeEventFilter(&received);
}

// Keys that wait more than a second for the scene (the window busy in
// between) are not handed to it; nor, then, are the keys typed after them
// in the same wait: "abc" typed as the window gets the keyboard, the window
// busy for 1.2 s after the "a", gives the scene none of it, not "bc" nor a
// release without its press.
TEST_F(ConnectScreenKeysTest, KeysHeldForMoreThanASecondAreDroppedAllTogether)
{
    OtherProgram other;
    ASSERT_TRUE(other.Shown());
    ASSERT_TRUE(other.TakeTheKeyboard());
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, 10000));

    // The window stops answering for 1.2 s once the page holds the "a"
    // (its window's watch sees a key before the dialog does); what reaches
    // the scene's window is written down, "+" a press and "-" a release.
    struct Busy : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_A && !done) {
                done = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            }
            return false;
        }
        bool done = false;
    } busy;
    struct Received : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
                keys += (event->type() == QEvent::KeyPress ? "+" : "-") +
                        static_cast<QKeyEvent*>(event)->text().toStdString();
            }
            return false;
        }
        std::string keys;
    } received;
    qApp->installEventFilter(&busy);
    view->installEventFilter(&received);
    WhenTheWindowGetsTheKeyboard([&] { tavrelo::test::RunCommand("xdotool key a b c"); });
    ASSERT_TRUE(OtherProgram::Activate(DialogWindow()));
    ASSERT_TRUE(SceneHasTheKeyboard());
    ASSERT_TRUE(WaitFor([&] { return busy.done; }, 10000));
    qApp->removeEventFilter(&busy);
    QTest::qWait(1000);
    EXPECT_EQ(received.keys, "");
    // Typed now, a key reaches it whole.
    received.keys.clear();
    tavrelo::test::RunCommand("xdotool key d");
    EXPECT_TRUE(WaitFor([&] { return received.keys == "+d-d"; }, 10000)) << received.keys;
    view->removeEventFilter(&received);
}

}  // namespace
