// Sharing from the scene's share screen, end to end in the test's X
// server: the desktop reaches the display as VP8 frames of the screen, a
// file chosen in the file dialog arrives whole, and each stops again.

#include "DescriptorPressure.h"
#include "HeldIncubation.h"
#include "HostedScene.h"
#include "OpenFileHeadroom.h"
#include "OpenFileLimit.h"
#include "SessionSceneTest.h"
#include "SettledSceneRect.h"

#include "SimMediaStreamReceiver.h"
#include "StreamTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "TestShell.h"
#include "ThrottledRelay.h"
#include "XServerInput.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

class SharingTest : public SessionSceneTest {
protected:
    void SetUp() override
    {
        SessionSceneTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StartSim();
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
                  RESULT_OK);
        ASSERT_NO_FATAL_FAILURE(BeforeConnect());
        Connect();
        scene->Root()->setProperty("currentEffectiveState", "ConnectedShare");
        // The share page is built in the background. Until it is whole its
        // buttons exist, read as visible and hold still, laid out in a page
        // of no size, where a click lands on nothing; it is whole once it
        // has taken the session's name.
        const QString displayName = QString::fromStdString(sim->Config().display.name);
        ASSERT_TRUE(Until([&] {
            const QQuickItem* page = scene->Find("shareRoot");
            return page != nullptr && page->property("pConnectedDisplayName").toString() == displayName;
        }));
        ASSERT_NE(scene->Find("shareDesktopButton"), nullptr);
    }

    virtual void BeforeConnect() {}

    // Public File offered once the session plays files; each time the
    // display's folders are asked for is counted.
    void OfferPublicFile(int* browsed)
    {
        share->SetDisplayFolderBrowserFactory([browsed]() -> std::unique_ptr<IDisplayFolderBrowser> {
            ++*browsed;
            return nullptr;
        });
        ASSERT_TRUE(Until([&] { return Logic()->getVideoFilePublishingEnabled(); }));
        scene->Find("shareRoot")->setProperty("pIsPublicFileEnabled", true);
    }

    QString TextOf(const char* objectName) { return scene->Find(objectName)->property("text").toString(); }
    void Click(const char* objectName)
    {
        QQuickItem* item = scene->Find(objectName);
        ASSERT_NE(item, nullptr) << objectName;
        ASSERT_TRUE(item->isVisible()) << objectName;
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked")) << objectName;
    }
    // Answers the next file dialog with `answer` once it is up.
    void AnswerFileDialog(std::function<void(QFileDialog*)> answer)
    {
        auto* poll = new QTimer(scene->view.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(dialog);
            }
        });
        poll->start(50);
    }
    std::vector<tavrelo::sim::SimMediaElement> Elements() { return sim->MediaManager().Elements(); }
    // The files of the folder that the text names, chosen in the file dialog.
    void ChooseFiles(const std::string& folder, const QString& names)
    {
        AnswerFileDialog([folder, names](QFileDialog* dialog) {
            dialog->setDirectory(QString::fromStdString(folder));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(names);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Click("shareMediaFileButton");
    }
    // The window has the mouse again once the file dialog is gone.
    void ClickStopSharingAll()
    {
        scene->view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scene->view.get(), 20000));
        const QRectF button = tavrelo::test::SettledSceneRect(scene->Find("stopSharingAllButton"));
        QTest::mouseClick(scene->view.get(), Qt::LeftButton, Qt::NoModifier, button.center().toPoint());
    }
    // Whether the display received the end of a transfer of the element.
    bool TransferEnded(const UUID& element)
    {
        const auto events = streams->Events();
        return std::any_of(events.begin(), events.end(), [&](const tavrelo::sim::SimMediaEvent& event) {
            return event.mediaId == element && event.kind == tavrelo::sim::SimMediaEvent::End;
        });
    }

    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
};

// The same over a link of about 150 KB/s (1.2 Mbit/s) on the stream
// connection, between the client and the display.
class SlowLinkSharingTest : public SharingTest {
protected:
    static constexpr uint32_t kLinkBytesPerSecond = 150 * 1024;
    static constexpr size_t kChunk = 102400;  // the image writer's chunk

    void BeforeConnect() override
    {
        relay = std::make_unique<tavrelo::test::ThrottledRelay>(sim->BasePort(), kLinkBytesPerSecond);
        ASSERT_TRUE(relay->Start());
        connectPort = relay->BasePort();
    }
    void TearDown() override
    {
        SharingTest::TearDown();
        relay.reset();
    }
    // A JPEG of `length` bytes: a real picture with bytes after its end,
    // which decoders ignore.
    std::string MakePhoto(const tavrelo::test::TempFolder& folder, size_t length)
    {
        const std::string path = folder.Path("photo.jpg");
        const std::string picture = TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg";
        const size_t pictureLength = tavrelo::test::ReadFile(picture).size();
        EXPECT_TRUE(tavrelo::test::Shell("cp '" + picture + "' '" + path + "' && head -c " +
                                         std::to_string(length - pictureLength) + " /dev/urandom >> '" + path + "'"));
        return path;
    }
    static double SecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<tavrelo::test::ThrottledRelay> relay;
};

TEST_F(SharingTest, TheDesktopSharedFromTheSceneShowsTheScreenAndStops)
{
    ASSERT_TRUE(tavrelo::test::Shell("xsetroot -solid '#00ff00'"));
    // The display's answer to the session comes first; then sharing the
    // desktop is on offer.
    ASSERT_TRUE(Until(
        [&] { return scene->Find("shareDesktopButton")->isVisible() && !TextOf("shareDesktopButton").isEmpty(); }));
    EXPECT_EQ(TextOf("shareDesktopButton"), "Desktop");
    EXPECT_EQ(TextOf("stopSharingAllButton"), "Stop Sharing All (0)");

    Click("shareDesktopButton");
    ASSERT_TRUE(Until([&] { return Elements().size() == 1; }));
    const tavrelo::sim::SimMediaElement element = Elements().front();
    EXPECT_EQ(element.mediaType, tavrelo::sim::SIM_MEDIA_TYPE_VP8);
    EXPECT_EQ(element.owner, OwnUser().userId);
    ASSERT_TRUE(Until([&] { return streams->Writes(element.id).size() >= 5; }));
    ASSERT_TRUE(Until([&] { return TextOf("shareDesktopButton") == "Stop Sharing Desktop"; }));
    EXPECT_TRUE(Logic()->isPublishingDesktop());
    ASSERT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (1)"; }));

    Click("shareDesktopButton");
    ASSERT_TRUE(Until([&] { return Elements().empty(); }));
    ASSERT_TRUE(Until([&] { return TextOf("shareDesktopButton") == "Desktop"; }));
    EXPECT_FALSE(Logic()->isPublishingDesktop());

    // The frames decode to the screen: green wherever the scene's window is
    // not, as in the bottom right corner.
    tavrelo::sim::SimVideoFrame first;
    const auto writes = streams->Writes(element.id);
    ASSERT_TRUE(tavrelo::sim::SimMediaStreamReceiver::ParseVideoFrame(writes.front(), &first));
    EXPECT_EQ(first.width, 1920u);
    EXPECT_EQ(first.height, 1080u);
    tavrelo::test::TempFolder folder("scene-share-");
    const int frames = streams->WriteIvf(element.id, folder.Path("share.ivf"));
    ASSERT_GT(frames, 0);
    ASSERT_TRUE(streamtest::DecodeIvf(folder.Path("share.ivf"), folder.Path("share.yuv")));
    const std::string yuv = streamtest::ReadFile(folder.Path("share.yuv"));
    ASSERT_EQ(yuv.size(), static_cast<size_t>(first.width) * first.height * 3 / 2 * static_cast<size_t>(frames));
    const streamtest::Rgb corner = streamtest::ToRgb(streamtest::PixelOf(
        yuv, first.width, first.height, static_cast<size_t>(frames) - 1, first.width - 16, first.height - 16));
    EXPECT_LT(corner.r, 50);
    EXPECT_GT(corner.g, 200);
    EXPECT_LT(corner.b, 50);
}

// A share refused for want of open files is told in the window's own
// dialog, whole, under its title and laid out as a refused connect is, with
// no window of its own; it advises stopping a share only while one runs.
// With nothing shared Desktop is refused; with the desktop shared, Media
// File is, and opens no file dialog. The display gets nothing new, and the
// session goes on.
TEST_F(SharingTest, AShareRefusedForWantOfOpenFilesIsToldInTheWindow)
{
    scene->view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene->view.get(), 20000));
    ASSERT_TRUE(Until([&] {
        return scene->Find("shareDesktopButton")->isVisible() && !TextOf("shareDesktopButton").isEmpty() &&
               scene->Find("shareMediaFileButton")->isVisible();
    }));
    // Every window that opens on its own: its kind, closed at once.
    QStringList opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) {
                opened << QString::fromLatin1(widget->metaObject()->className());
                widget->close();
            }
        }
    });
    watch.start(50);
    const QString limit = QString::number(tavrelo::platform::OpenFileLimitNow());
    const QString start = "Could not share: this app may open only " + limit +
                          " files at once, and the session uses nearly all of them. ";
    const struct {
        bool desktopShared;
        const char* button;
        QString message;
    } cases[] = {
        {false, "shareDesktopButton", start + "Raise the limit (ulimit -n) and start the app again."},
        {true, "shareMediaFileButton",
         start + "Stop another share, or raise the limit (ulimit -n) and start the app again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (c.desktopShared) {
            Click("shareDesktopButton");
            ASSERT_TRUE(Until([&] { return Elements().size() == 1; }));
        }
        const size_t elements = Elements().size();
        {
            // Well short of what a share needs, whatever opens and closes
            // meanwhile.
            tavrelo::test::LowOpenFileLimit low(OpenFileHeadroom::kToShare / 2);
            ASSERT_TRUE(low.Applied());
            const QString lowLimit = QString::number(low.Limit());
            const QRectF button = tavrelo::test::SettledSceneRect(scene->Find(c.button));
            QTest::mouseClick(scene->view.get(), Qt::LeftButton, Qt::NoModifier, button.center().toPoint());
            QQuickItem* dialog = scene->Find("errorDialog");
            ASSERT_TRUE(Until([&] { return dialog->isVisible(); })) << opened.join(' ').toStdString();
            QQuickItem* message = scene->Find("errorDialogMessage");
            QString expected = c.message;
            expected.replace(" " + limit + " files", " " + lowLimit + " files");
            EXPECT_EQ(message->property("text").toString(), expected);
            // Whole: the text and the button under it inside the box.
            const QRectF ok = tavrelo::test::SettledSceneRect(scene->Find("errorDialogOkButton"));
            QQuickItem* boxItem = scene->Find("errorDialogOkButton")->parentItem();
            const QRectF box = boxItem->mapRectToScene(QRectF(0, 0, boxItem->width(), boxItem->height()));
            const QRectF text = tavrelo::test::SettledSceneRect(message);
            const qreal painted = message->property("paintedHeight").toReal();
            EXPECT_GE(text.center().y() - painted / 2, box.top());
            EXPECT_LE(ok.bottom(), box.bottom());
            EXPECT_GE(ok.top(), text.center().y() + painted / 2);
            // Laid out as a connect error: under its title and an empty
            // line, in the middle of the room above the button.
            QQuickItem* title = scene->Find("errorDialogTitle");
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(title->isVisible());
            EXPECT_EQ(title->property("text").toString(), QStringLiteral("Sharing Error"));
            const QRectF heading = tavrelo::test::SettledSceneRect(title);
            EXPECT_GT(text.top() - heading.bottom(), heading.height() / 2);
            EXPECT_GE(heading.top(), box.top());
            EXPECT_NEAR(heading.top() - box.top(), ok.top() - text.bottom(), 2.0);
        }
        tavrelo::test::ProcessEventsFor(300);
        EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
        EXPECT_EQ(Elements().size(), elements);
        QTest::keyClick(scene->view.get(), Qt::Key_Return);
        ASSERT_TRUE(Until([&] { return !scene->Find("errorDialog")->isVisible(); }));
    }
    EXPECT_TRUE(layer->IsConnected());
}

// Desktop, Media File and Public File are Tab stops that show they have
// the keys, and Return presses each as Space does: the desktop share starts,
// the file dialog and the display's folders open.
// The share page, built in the background, comes only after the session
// is up on a display that plays files from its folders, as on a slow
// machine: it shows the session's state all the same, Public File included.
class LateSharePageTest : public SessionSceneTest {
protected:
    void BeforeLoad() override { scene->view->engine()->setIncubationController(&incubation); }

    HeldIncubation incubation;
};

TEST_F(LateSharePageTest, ThePageBuiltAfterTheSessionIsUpShowsPublicFile)
{
    StartSim();
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(Until([&] { return Logic()->getVideoFilePublishingEnabled() && Logic()->isShareRemoteFileEnabled(); }));
    // The window has handled the connection before its page is built.
    ASSERT_TRUE(Until([&] { return windowConnections == 1; }));
    ASSERT_EQ(scene->Find("sharePublicFileButton"), nullptr);
    incubation.Release();
    // The button exists, and reads as visible, before its bindings are
    // applied; the page is whole once it has taken the session's name.
    const QString displayName = Eval("pDisplayName").toString();
    EXPECT_FALSE(displayName.isEmpty());
    ASSERT_TRUE(Until([&] {
        const QQuickItem* page = scene->Find("shareRoot");
        return page != nullptr && page->property("pConnectedDisplayName").toString() == displayName;
    }));
    const QQuickItem* button = scene->Find("sharePublicFileButton");
    ASSERT_NE(button, nullptr);
    // Shown once the page fades in: the panel that holds it is hidden until
    // the fade's first frame.
    EXPECT_TRUE(Until([&] { return button->isVisible(); }));
}

TEST_F(SharingTest, TheShareButtonsShowTheKeysAndReturnPressesThem)
{
    int browsed = 0;
    ASSERT_NO_FATAL_FAILURE(OfferPublicFile(&browsed));
    scene->view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene->view.get(), 20000));
    QQuickWindow* window = scene->view.get();
    // A click beside the controls gives the screen the keys.
    const QRectF heading = tavrelo::test::SettledSceneRect(scene->Find("shareHeading"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, heading.center().toPoint());
    const auto key = [&](Qt::Key pressed) { QTest::keyClick(window, pressed); };
    // Tab until the button has the keys; false after a whole round.
    const auto tabTo = [&](QQuickItem* button) {
        for (int i = 0; i < 30 && !button->hasActiveFocus(); ++i) {
            key(Qt::Key_Tab);
        }
        return button->hasActiveFocus();
    };

    for (const char* name : {"shareDesktopButton", "shareMediaFileButton", "sharePublicFileButton"}) {
        QQuickItem* button = scene->Find(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(Until([&] { return button->isVisible(); })) << name;
        ASSERT_TRUE(tabTo(button)) << name;
        tavrelo::test::ProcessEventsFor(300);
        const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect();
        const QImage withTheKeys = window->grabWindow().copy(area);
        key(Qt::Key_Tab);
        tavrelo::test::ProcessEventsFor(300);
        EXPECT_FALSE(button->hasActiveFocus()) << name;
        EXPECT_TRUE(window->grabWindow().copy(area) != withTheKeys)
            << name << " looks the same with and without the keys";
    }

    QQuickItem* desktop = scene->Find("shareDesktopButton");
    ASSERT_TRUE(tabTo(desktop));
    key(Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return Elements().size() == 1; }));
    ASSERT_TRUE(Until([&] { return TextOf("shareDesktopButton") == "Stop Sharing Desktop"; }));
    key(Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return Elements().empty(); }));

    bool dialogShown = false;
    AnswerFileDialog([&dialogShown](QFileDialog* dialog) {
        dialogShown = true;
        QMetaObject::invokeMethod(dialog, "reject");
    });
    scene->view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene->view.get(), 20000));
    ASSERT_TRUE(tabTo(scene->Find("shareMediaFileButton")));
    key(Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return dialogShown; }));

    scene->view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene->view.get(), 20000));
    ASSERT_TRUE(tabTo(scene->Find("sharePublicFileButton")));
    key(Qt::Key_Return);
    EXPECT_EQ(browsed, 1);
}

// The share page hosted as the program hosts it, for keys held through the
// X server with its own auto-repeat.
class HeldKeySharingTest : public SharingTest {
protected:
    void BeforeLoad() override { HostInDialog(*scene); }
};

// Return or Space held about a second (the first repeat at 660 ms, then 25
// a second) on a button acts once: Return at its press, Space at its
// release. So on the share page's Desktop and Public File, the header's
// Disconnect and the leave dialog's No. Held in a text field, each repeat
// still types.
TEST_F(HeldKeySharingTest, AKeyHeldOnAButtonActsOnceAndInATextFieldRepeats)
{
    int browsed = 0;
    ASSERT_NO_FATAL_FAILURE(OfferPublicFile(&browsed));
    ASSERT_TRUE(Until([&] { return Eval("confirmDisconnectDialog !== null").toBool(); }));
    auto* leaveDialog = Eval("confirmDisconnectDialog").value<QQuickItem*>();
    ASSERT_NE(leaveDialog, nullptr);
    ASSERT_TRUE(XKeysRepeat());
    ASSERT_TRUE(ActivateXWindow(scene->view.get()));

    // The counts' connections end with the test.
    QObject counting;
    int desktopChanges = 0;
    QObject::connect(Logic(), &VantorraQmlLogic::isPublishingDesktopChanged, &counting, [&] { ++desktopChanges; });
    int leaveOpened = 0;
    int leaveClosed = 0;
    QObject::connect(leaveDialog, &QQuickItem::visibleChanged, &counting,
                     [&] { ++(leaveDialog->isVisible() ? leaveOpened : leaveClosed); });
    // A click beside the controls gives the page the keys; Tab moves them.
    const QRectF heading = tavrelo::test::SettledSceneRect(scene->Find("shareHeading"));
    QTest::mouseClick(scene->view.get(), Qt::LeftButton, Qt::NoModifier, heading.center().toPoint());
    const auto keysTo = [&](const char* name) {
        QQuickItem* item = FindItem(name);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(Until([&] { return item->isVisible(); })) << name;
        for (int i = 0; i < 40 && !item->hasActiveFocus(); ++i) {
            QTest::keyClick(scene->view.get(), Qt::Key_Tab);
        }
        ASSERT_TRUE(item->hasActiveFocus()) << name;
    };
    const auto sharing = [&](bool shared) {
        return
            [&, shared] { return Logic()->isPublishingDesktop() == shared && Elements().size() == (shared ? 1u : 0u); };
    };
    const struct {
        const char* button;
        const char* xName;
        Qt::Key key;
        int* acted;
        // What shows the action is over, besides the count.
        std::function<bool()> done;
        // Puts back what the action changed, for the next row.
        std::function<void()> undo;
    } rows[] = {
        {"shareDesktopButton", "Return", Qt::Key_Return, &desktopChanges, sharing(true), {}},
        {"shareDesktopButton", "space", Qt::Key_Space, &desktopChanges, sharing(false), {}},
        {"sharePublicFileButton", "Return", Qt::Key_Return, &browsed, {}, {}},
        {"sharePublicFileButton", "space", Qt::Key_Space, &browsed, {}, {}},
        {"disconnectButton", "Return", Qt::Key_Return, &leaveOpened, [&] { return leaveDialog->isVisible(); },
         [&] { QMetaObject::invokeMethod(leaveDialog, "close"); }},
        {"disconnectButton", "space", Qt::Key_Space, &leaveOpened, [&] { return leaveDialog->isVisible(); },
         [&] { QMetaObject::invokeMethod(leaveDialog, "close"); }},
        {"leaveDialogNoButton", "Return", Qt::Key_Return, &leaveClosed, [&] { return !leaveDialog->isVisible(); }, {}},
        {"leaveDialogNoButton", "space", Qt::Key_Space, &leaveClosed, [&] { return !leaveDialog->isVisible(); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.button) + " " + row.xName);
        if (std::string(row.button) == "leaveDialogNoButton") {
            ASSERT_TRUE(QMetaObject::invokeMethod(leaveDialog, "open"));
        }
        ASSERT_NO_FATAL_FAILURE(keysTo(row.button));
        const int before = *row.acted;
        int beforeTheRelease = -1;
        ASSERT_TRUE(
            HoldXKey(scene->view.get(), row.xName, row.key, 9, [&] { beforeTheRelease = *row.acted - before; }));
        if (row.done) {
            ASSERT_TRUE(Until(row.done));
        }
        EXPECT_EQ(*row.acted - before, 1);
        EXPECT_EQ(beforeTheRelease, row.key == Qt::Key_Space ? 0 : 1);
        // A second share of the desktop while the first starts is refused.
        QQuickItem* error = scene->Find("errorDialog");
        EXPECT_FALSE(error->isVisible()) << TextOf("errorDialogMessage").toStdString();
        if (error->isVisible()) {
            QMetaObject::invokeMethod(error, "close");
        }
        if (row.undo) {
            row.undo();
        }
    }
    EXPECT_TRUE(layer->IsConnected());

    // The name field in Settings: each repeat takes out or puts in one more.
    scene->Eval("pNavMenuState = \"Settings\"");
    QQuickItem* tab = Control("settingsGeneralTab");
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(tab, "clicked"));
    QQuickItem* field = Control("settingsNameField");
    ASSERT_NE(field, nullptr);
    const QString name = QString(60, QLatin1Char('n'));
    field->setProperty("text", name);
    field->forceActiveFocus(Qt::TabFocusReason);
    field->setProperty("cursorPosition", name.size());
    const struct {
        const char* xName;
        Qt::Key key;
        int grows;
    } typing[] = {{"BackSpace", Qt::Key_Backspace, -1}, {"space", Qt::Key_Space, 1}};
    for (const auto& row : typing) {
        SCOPED_TRACE(row.xName);
        const int length = field->property("text").toString().size();
        int presses = 0;
        ASSERT_TRUE(HoldXKey(scene->view.get(), row.xName, row.key, 9, {}, &presses));
        EXPECT_GE(presses, 10);
        EXPECT_EQ(field->property("text").toString().size(), length + row.grows * presses);
    }
}

TEST_F(SharingTest, AFileChosenInTheFileDialogArrivesWholeAndItsFolderIsKept)
{
    tavrelo::test::TempFolder folder("scene-files-");
    const std::string picture = folder.Path("pictures/post.png");
    ASSERT_TRUE(tavrelo::test::Shell("mkdir -p '" + folder.Path("pictures") +
                                     "' && cp '" TAVRELO_TEST_FIXTURES "/media/post-200x100.png' '" + picture + "'"));
    ASSERT_TRUE(Until([&] { return scene->Find("shareMediaFileButton")->isVisible(); }));
    // The label comes through the text bridge a moment after the button shows.
    EXPECT_TRUE(Until([&] { return TextOf("shareMediaFileButton") == "Media File"; }))
        << TextOf("shareMediaFileButton").toStdString();

    AnswerFileDialog([&](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(picture));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Click("shareMediaFileButton");
    ASSERT_TRUE(Until([&] { return Elements().size() == 1; }));
    const UUID element = Elements().front().id;
    ASSERT_TRUE(Until([&] {
        return streams->WaitFor(
            [&](const std::vector<tavrelo::sim::SimMediaEvent>& events) {
                for (const auto& event : events) {
                    if (event.mediaId == element && event.kind == tavrelo::sim::SimMediaEvent::End) {
                        return true;
                    }
                }
                return false;
            },
            10);
    }));
    ASSERT_TRUE(streams->WriteImage(element, folder.Path("received.png")));
    EXPECT_TRUE(tavrelo::test::Shell("cmp -s '" + picture + "' '" + folder.Path("received.png") + "'"));
    ASSERT_TRUE(Until([&] { return Registry()->getQmlItemFromId(QString::fromStdString(element.ToString())); }));

    // The next dialog opens where the last file came from; cancelling it
    // shares nothing.
    QString openedAt;
    AnswerFileDialog([&](QFileDialog* dialog) {
        openedAt = dialog->directory().absolutePath();
        dialog->reject();
    });
    Click("shareMediaFileButton");
    EXPECT_EQ(openedAt.toStdString(), folder.Path("pictures"));
    ProcessEvents();
    EXPECT_EQ(Elements().size(), 1u);

    Click("stopSharingAllButton");
    ASSERT_TRUE(Until([&] { return Elements().empty(); }));
}

// A file that is no picture, chosen in the file dialog, is refused before
// the display is asked for an element: the window says so, and no post
// comes and goes on the display.
TEST_F(SharingTest, AFileThatIsNoPictureIsRefusedWithItsMessageAndNeverPosted)
{
    tavrelo::test::TempFolder folder("scene-no-picture-");
    const std::string notes = folder.Path("notes.txt");
    tavrelo::test::WriteFile(notes, "plain text, not a picture\n");
    ASSERT_TRUE(Until([&] { return scene->Find("shareMediaFileButton")->isVisible(); }));
    QSignalSpy errors(Logic(), &VantorraQmlLogic::publishingError);

    ChooseFiles(folder.Path(), QStringLiteral("\"notes.txt\""));
    ASSERT_TRUE(Until([&] { return errors.count() > 0; }));
    EXPECT_EQ(errors.front().front().toString().toStdString(), "Error publishing " + notes);
    EXPECT_TRUE(Until([&] { return scene->Find("errorDialog")->isVisible(); }));
    ProcessEvents();
    constexpr uint16_t kCreateElement = 2;
    EXPECT_TRUE(sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kCreateElement).empty());
    EXPECT_TRUE(Elements().empty());
    EXPECT_EQ(errors.count(), 1);
}

// Stop Sharing All while a batch of files is still being posted: the file
// on its way and every file still waiting stay off the display, and the
// next file shared afterwards goes through alone.
TEST_F(SharingTest, StopSharingAllWithdrawsTheFilesStillWaiting)
{
    tavrelo::test::TempFolder folder("scene-batch-");
    const std::string fixtures = TAVRELO_TEST_FIXTURES "/media/";
    QString batch;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "post" + std::to_string(i) + ".png";
        ASSERT_TRUE(tavrelo::test::Shell("cp '" + fixtures + "post-200x100.png' '" + folder.Path(name) + "'"));
        batch += QStringLiteral("\"%1\" ").arg(QString::fromStdString(name));
    }
    // Told apart from the batch by its length.
    const std::string later = folder.Path("later.jpg");
    ASSERT_TRUE(tavrelo::test::Shell("cp '" + fixtures + "thumb-640x480.jpg' '" + later + "'"));
    const size_t laterLength = tavrelo::test::ReadFile(later).size();
    // A transfer's first write is the file's length, little-endian.
    const auto startsTheLaterFile = [&](const tavrelo::sim::SimMediaEvent& event) {
        const std::string_view bytes = event.Payload();
        if (event.kind != tavrelo::sim::SimMediaEvent::Write || event.size != 4 || bytes.size() < 4) {
            return false;
        }
        size_t length = 0;
        for (int i = 3; i >= 0; --i) {
            length = (length << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        }
        return length == laterLength;
    };
    const auto choose = [&](const QString& names) { ChooseFiles(folder.Path(), names); };
    constexpr uint16_t kCreateElement = 2;
    ASSERT_TRUE(Until([&] { return scene->Find("shareMediaFileButton")->isVisible(); }));

    // The display stops reading while the first file is sent.
    streams->HoldWrites(true);
    choose(batch);
    ASSERT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (1)"; }));
    ASSERT_NO_FATAL_FAILURE(ClickStopSharingAll());
    ProcessEvents();
    streams->HoldWrites(false);

    // Had any file of the batch stayed queued, it would go before this one.
    choose(QStringLiteral("\"later.jpg\""));
    ASSERT_TRUE(Until([&] {
        const auto events = streams->Events();
        return std::any_of(events.begin(), events.end(), startsTheLaterFile);
    }));
    ASSERT_TRUE(Until([&] { return Elements().size() == 1 && Registry()->mediaItemCount() == 1; }))
        << Elements().size() << " elements on the display";
    EXPECT_EQ(sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kCreateElement).size(), 2u);
    EXPECT_EQ(TextOf("stopSharingAllButton"), "Stop Sharing All (1)");

    ASSERT_NO_FATAL_FAILURE(ClickStopSharingAll());
    ASSERT_TRUE(Until([&] { return Elements().empty() && Registry()->mediaItemCount() == 0; }));
    EXPECT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (0)"; }));
}

// Stop Sharing All while the display holds the file on its way: the file's
// element leaves the display at the click and the window reads 0 while the
// transfer is still held; once the display reads on, it keeps nothing of
// the file, and a file shared afterwards goes through.
TEST_F(SharingTest, StopSharingAllStopsTheFileOnItsWay)
{
    tavrelo::test::TempFolder folder("scene-withdraw-");
    const std::string fixtures = TAVRELO_TEST_FIXTURES "/media/";
    ASSERT_TRUE(tavrelo::test::Shell("cp '" + fixtures + "thumb-640x480.jpg' '" + folder.Path("photo.jpg") + "'"));
    ASSERT_TRUE(tavrelo::test::Shell("cp '" + fixtures + "post-200x100.png' '" + folder.Path("later.png") + "'"));
    ASSERT_TRUE(Until([&] { return scene->Find("shareMediaFileButton")->isVisible(); }));

    streams->HoldWrites(true);
    ChooseFiles(folder.Path(), QStringLiteral("\"photo.jpg\""));
    ASSERT_TRUE(Until([&] { return Elements().size() == 1 && streams->WriteCount() >= 1; }));
    const UUID photo = Elements().front().id;
    ASSERT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (1)"; }));

    ASSERT_NO_FATAL_FAILURE(ClickStopSharingAll());
    EXPECT_TRUE(pcclient_test::WaitFor(
        [&] { return Elements().empty() && TextOf("stopSharingAllButton") == "Stop Sharing All (0)"; }, 2000))
        << Elements().size() << " elements on the display, the window reads "
        << TextOf("stopSharingAllButton").toStdString();
    streams->HoldWrites(false);

    // Everything sent before this file has reached the display once it has.
    ChooseFiles(folder.Path(), QStringLiteral("\"later.png\""));
    ASSERT_TRUE(Until([&] {
        const auto elements = Elements();
        return elements.size() == 1 && elements.front().id != photo && TransferEnded(elements.front().id);
    }));
    EXPECT_FALSE(TransferEnded(photo));
    EXPECT_FALSE(streams->WriteImage(photo, folder.Path("kept.jpg")));
    EXPECT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (1)"; }));
}

// A 2 MB image over the slow link takes about 14 s: it arrives whole, the
// window reports no error and keeps the post, and the thread that posts it
// wakes a few times a second: it sleeps until the link has taken room for
// the next chunk, and at the end until the display has the last ones.
TEST_F(SlowLinkSharingTest, ALargeImageArrivesWholeWithoutAnErrorAndFewWakeUps)
{
    tavrelo::test::TempFolder folder("slow-link-");
    const std::string photo = MakePhoto(folder, 2000000);
    ASSERT_TRUE(Until([&] { return scene->Find("shareMediaFileButton")->isVisible(); }));
    QSignalSpy errors(Logic(), &VantorraQmlLogic::publishingError);
    // The file-posting thread is the one thread below normal priority.
    const std::vector<long> posting = tavrelo::test::ThreadsOfNice(5);
    ASSERT_EQ(posting.size(), 1u);
    const long long wakeUpsBefore = tavrelo::test::ThreadWakeUps(posting.front());

    const auto start = std::chrono::steady_clock::now();
    ChooseFiles(folder.Path(), QStringLiteral("\"photo.jpg\""));
    ASSERT_TRUE(Until([&] { return Elements().size() == 1; }));
    const UUID element = Elements().front().id;
    // Well past what the link needs (2,000,000 / 153,600 B/s = 13 s).
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return TransferEnded(element) || errors.count() > 0; }, 45000))
        << relay->ThrottledBytes() << " bytes through the link";
    const double seconds = SecondsSince(start);
    const long long wakeUps = tavrelo::test::ThreadWakeUps(posting.front()) - wakeUpsBefore;
    std::printf("2 MB over the slow link: transfer ended after %.1f s; the posting thread woke %lld times\n", seconds,
                wakeUps);
    // Three a second over the 13 s the link needs. A writer that looks
    // every few milliseconds for the display to acknowledge the last
    // chunks wakes a hundred times a second while they drain.
    EXPECT_LE(wakeUps, 39);
    ProcessEvents();
    EXPECT_EQ(errors.count(), 0) << errors.front().front().toString().toStdString();
    ASSERT_TRUE(streams->WriteImage(element, folder.Path("received.jpg")));
    EXPECT_TRUE(tavrelo::test::Shell("cmp -s '" + photo + "' '" + folder.Path("received.jpg") + "'"));
    EXPECT_EQ(Elements().size(), 1u);
    EXPECT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (1)"; }));
}

// Stop Sharing All a third of the way through a 2 MB image on the slow
// link: the display keeps nothing of it, and only the few chunks already
// on their way follow the click.
TEST_F(SlowLinkSharingTest, StopSharingAllAThirdOfTheWayStopsTheFileWithinAFewChunks)
{
    tavrelo::test::TempFolder folder("slow-withdraw-");
    constexpr size_t kLength = 2000000;
    MakePhoto(folder, kLength);
    ASSERT_TRUE(tavrelo::test::Shell("cp '" TAVRELO_TEST_FIXTURES "/media/post-200x100.png' '" +
                                     folder.Path("later.png") + "'"));
    // The display's own rule, counting what arrives for the photo after the
    // click.
    std::mutex lock;
    UUID photo;
    std::atomic<bool> clicked{false};
    size_t afterClick = 0;
    std::chrono::steady_clock::time_point clickedAt;
    std::chrono::steady_clock::time_point lastAfterClick;
    streams->SetHeldElements([&](const UUID& id) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (clicked.load() && id == photo) {
                ++afterClick;
                lastAfterClick = std::chrono::steady_clock::now();
            }
        }
        return sim->MediaManager().HasElement(id);
    });
    ASSERT_TRUE(Until([&] { return scene->Find("shareMediaFileButton")->isVisible(); }));
    QSignalSpy errors(Logic(), &VantorraQmlLogic::publishingError);

    ChooseFiles(folder.Path(), QStringLiteral("\"photo.jpg\""));
    ASSERT_TRUE(Until([&] { return Elements().size() == 1; }));
    {
        std::lock_guard<std::mutex> guard(lock);
        photo = Elements().front().id;
    }
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return relay->ThrottledBytes() >= kLength / 3; }, 30000));
    ASSERT_NO_FATAL_FAILURE(ClickStopSharingAll());
    {
        std::lock_guard<std::mutex> guard(lock);
        clickedAt = std::chrono::steady_clock::now();
        clicked.store(true);
    }
    const uint64_t atClick = relay->ThrottledBytes();
    EXPECT_TRUE(Until([&] { return Elements().empty() && TextOf("stopSharingAllButton") == "Stop Sharing All (0)"; }));

    // What was on its way has crossed once the link stays quiet for a second.
    uint64_t lastBytes = relay->ThrottledBytes();
    auto lastChange = std::chrono::steady_clock::now();
    EXPECT_TRUE(pcclient_test::WaitFor(
        [&] {
            if (relay->ThrottledBytes() != lastBytes) {
                lastBytes = relay->ThrottledBytes();
                lastChange = std::chrono::steady_clock::now();
            }
            return SecondsSince(lastChange) >= 1.0;
        },
        45000));
    std::unique_lock<std::mutex> guard(lock);
    std::printf(
        "Stop Sharing All at %llu of %zu bytes: %zu transfer calls of the photo followed, the last %.1f s "
        "after the click; %llu bytes crossed the link after it\n",
        static_cast<unsigned long long>(atClick), kLength, afterClick,
        afterClick > 0 ? std::chrono::duration<double>(lastAfterClick - clickedAt).count() : 0.0,
        static_cast<unsigned long long>(relay->ThrottledBytes() - atClick));
    // At most the four chunks that may wait on the connection and the one
    // the writer took while the click was on its way to it, with its end
    // call; the link held part of one of them.
    EXPECT_LE(afterClick, 7u);
    EXPECT_LE(relay->ThrottledBytes() - atClick, 6 * kChunk);
    guard.unlock();
    EXPECT_FALSE(TransferEnded(photo));
    EXPECT_FALSE(streams->WriteImage(photo, folder.Path("kept.jpg")));

    // A file shared next goes through on its own.
    ChooseFiles(folder.Path(), QStringLiteral("\"later.png\""));
    EXPECT_TRUE(pcclient_test::WaitFor(
        [&] {
            const auto elements = Elements();
            return elements.size() == 1 && elements.front().id != photo && TransferEnded(elements.front().id);
        },
        20000));
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(Until([&] { return TextOf("stopSharingAllButton") == "Stop Sharing All (1)"; }));
}

}  // namespace
