// The end of a session while an upload waits on a display that stopped
// taking it: the link to the display (a relay on loopback) stops reading the
// stream connection in the middle of a large image, and a few seconds later
// the user ends the session. Each way of ending it is over within the
// session end's one deadline, and a quit ends the program normally.

#include "ClientMain.h"
#include "ControlUI/FindItem.h"
#include "ControlUI/SettledSceneRect.h"
#include "DisplaySimulator.h"
#include "MainDialog.h"
#include "PcClientTestSupport.h"
#include "QuitSignalNotifier.h"
#include "ResourceSets.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "StateWidgetA.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestShell.h"
#include "ThrottledRelay.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace pcclient_test;
using tavrelo::RefHolder;
using tavrelo::vantorra::client::AuthArguments_t;
using tavrelo::vantorra::client::ClientLayer;

namespace {

const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment<QApplication>);

enum class UploadFrom { Window, RemoteControl };
enum class EndBy { Disconnect, QuitSignal, TrayQuit };

class StalledUploadTest : public ClientTest {
protected:
    // About 1.6 Mbit/s: the image is far from over when the link stops.
    static constexpr uint32_t kLinkBytesPerSecond = 200 * 1024;
    static constexpr size_t kImageBytes = 10500000;
    // What the link passes before it stops: the upload is under way.
    static constexpr uint64_t kPassedBeforeStop = 150 * 1024;
    static constexpr int kStalledMs = 3000;
    // The session end's deadline, and what its last steps and a loaded
    // machine under the sanitizers add to it.
    static constexpr qint64 kEndBoundMs = 2000 + 1500;

    void SetUp() override
    {
        ClientTest::SetUp();
        m_photo = m_folder.Path("photo.jpg");
        const std::string picture = TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg";
        const size_t pictureBytes = tavrelo::test::ReadFile(picture).size();
        ASSERT_TRUE(tavrelo::test::Shell("cp '" + picture + "' '" + m_photo + "' && head -c " +
                                         std::to_string(kImageBytes - pictureBytes) + " /dev/urandom >> '" + m_photo +
                                         "'"));
    }

    // An upload from `from` stalls; the session then ends by `end`, which
    // must be over within the bound (and a quit end the event loop with 0).
    void EndDuringAStalledUpload(EndBy end, UploadFrom from)
    {
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
        RegisterResourceSets();
        tavrelo::sim::DisplaySimulator sim{tavrelo::sim::SimConfig()};
        ASSERT_EQ(sim.Start(), tavrelo::RESULT_OK);
        RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        ASSERT_EQ(sim.RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
                  tavrelo::RESULT_OK);
        tavrelo::test::ThrottledRelay relay(sim.BasePort(), kLinkBytesPerSecond);
        ASSERT_TRUE(relay.Start());
        // Requests still under way when the case ends are waited for.
        std::vector<std::shared_future<std::string>> requests;
        m_requests = &requests;

        auto dialog = std::make_unique<MainDialog>("");
        ASSERT_NO_FATAL_FAILURE(Open(*dialog, relay.BasePort()));
        ASSERT_NO_FATAL_FAILURE(StartUpload(from));
        ASSERT_TRUE(WaitFor([&] { return relay.ThrottledBytes() >= kPassedBeforeStop; }, 30000))
            << "file chosen in the dialog: " << m_fileChosen << ", bytes through the link: " << relay.ThrottledBytes()
            << ", elements on the display: " << sim.MediaManager().Elements().size();
        relay.StopReading();
        QTest::qWait(kStalledMs);
        ASSERT_EQ(sim.MediaManager().Elements().size(), 1u);

        QElapsedTimer took;
        qint64 tookMs = 0;
        if (end == EndBy::Disconnect) {
            took.start();
            const std::shared_future<std::string> answer = Request("DisconnectFromDisplay", "");
            ASSERT_TRUE(
                WaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
            tookMs = took.elapsed();
            EXPECT_NE(answer.get().find("\"result\":\"success\""), std::string::npos) << answer.get();
            EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());
        } else {
            // As the program: a quit ends the event loop, then the dialog
            // and the client layer go, all within the bound.
            tavrelo::platform::QuitSignalNotifier quitSignals(QuitSignalTimeLimit());
            QObject::connect(&quitSignals, &tavrelo::platform::QuitSignalNotifier::QuitRequested, dialog.get(),
                             &MainDialog::QuitAfterDisconnecting);
            MainDialog* shown = dialog.get();
            QTimer::singleShot(0, shown, [&took, end, shown] {
                took.start();
                if (end == EndBy::QuitSignal) {
                    ::kill(::getpid(), SIGTERM);
                } else {
                    shown->TrayMenu()->actions()[4]->trigger();
                }
            });
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
            guard.start(30000);
            EXPECT_EQ(QApplication::exec(), 0);
            dialog.reset();
            ClientLayer::Finalize();
            tookMs = took.elapsed();
        }
        std::printf("ended %lld ms after it was asked\n", static_cast<long long>(tookMs));
        EXPECT_LT(tookMs, kEndBoundMs);
        dialog.reset();
        ClientLayer::Finalize();
        relay.Stop();
        sim.Stop();
    }

    // The dialog's scene shown, the remote control listening, the session
    // up through the relay.
    void Open(MainDialog& dialog, uint16_t port)
    {
        dialog.SetDockMode(false);
        dialog.ShowUI();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 20000));
        auto* page = dialog.findChild<StateWidgetA*>();
        ASSERT_NE(page, nullptr);
        m_view = page->View();
        m_rcPort = tavrelo::test::PickFreePort();
        dialog.CreateHttpServerForRc(m_rcPort);
        AuthArguments_t args;
        args.userName = "Tester";
        ClientLayer* layer = ClientLayer::GetInstance();
        ASSERT_EQ(layer->ConnectToDisplay(0x7F000001u, port, args), tavrelo::RESULT_OK);
        ASSERT_TRUE(WaitFor([&] { return layer->IsConnected(); }));
    }

    QQuickItem* Item(const char* objectName) const
    {
        return tavrelo::vantorra::client::test::FindItem(m_view->contentItem(), QString::fromUtf8(objectName));
    }
    // A click of the pointer at the middle of the item, in the window, once
    // the share screen's layout has settled (its buttons move while it does).
    void ClickItem(QQuickItem* item)
    {
        const QPoint centre = tavrelo::test::SettledSceneRect(item).center().toPoint();
        QTest::mouseMove(m_view, centre);
        QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, centre, 50);
        QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, centre, 50);
    }

    // A remote control request on a thread of its own: its answer.
    std::shared_future<std::string> Request(const std::string& path, const std::string& header)
    {
        const std::string command = "curl -s --noproxy '*' --max-time 60 -H 'Accept: application/json' " + header +
                                    " http://127.0.0.1:" + std::to_string(m_rcPort) + "/rc/" + path;
        m_requests->push_back(
            std::async(std::launch::async, [command] { return tavrelo::test::RunCommand(command); }).share());
        return m_requests->back();
    }

    // The image shared from the remote control, or with the window's Media
    // File button and its file dialog.
    void StartUpload(UploadFrom from)
    {
        if (from == UploadFrom::RemoteControl) {
            Request("ShareImage", "-H 'filename: " + m_photo + "'");
            return;
        }
        // The scene shows the share screen once it heard of the session. The
        // page is built in the background, and its button reads as visible
        // before its bindings are applied; a click then is lost. The page is
        // whole once it has taken the session's display name.
        QQuickItem* button = nullptr;
        ASSERT_TRUE(WaitFor(
            [&] {
                const QQuickItem* page = Item("shareRoot");
                return m_view->rootObject()->property("currentEffectiveState").toString() ==
                           QLatin1String("ConnectedShare") &&
                       page != nullptr && !page->property("pConnectedDisplayName").toString().isEmpty() &&
                       (button = Item("shareMediaFileButton")) != nullptr && button->isVisible();
            },
            30000));
        const QString photo = QString::fromStdString(m_photo);
        auto* poll = new QTimer(m_view);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, photo] {
            auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (fileDialog != nullptr && fileDialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(photo);
                QMetaObject::invokeMethod(fileDialog, "accept");
                m_fileChosen = true;
            }
        });
        poll->start(50);
        ClickItem(button);
    }

    tavrelo::test::TempFolder m_folder{"stalled-upload-"};
    std::string m_photo;
    bool m_fileChosen = false;
    QQuickView* m_view = nullptr;
    uint16_t m_rcPort = 0;
    std::vector<std::shared_future<std::string>>* m_requests = nullptr;
};

// One case a test: a quit signal leaves its time limit running to the
// process's end.
TEST_F(StalledUploadTest, DisconnectDuringTheWindowsUpload)
{
    EndDuringAStalledUpload(EndBy::Disconnect, UploadFrom::Window);
}

TEST_F(StalledUploadTest, DisconnectDuringTheRemoteControlsUpload)
{
    EndDuringAStalledUpload(EndBy::Disconnect, UploadFrom::RemoteControl);
}

TEST_F(StalledUploadTest, AQuitSignalDuringTheWindowsUpload)
{
    EndDuringAStalledUpload(EndBy::QuitSignal, UploadFrom::Window);
}

TEST_F(StalledUploadTest, AQuitSignalDuringTheRemoteControlsUpload)
{
    EndDuringAStalledUpload(EndBy::QuitSignal, UploadFrom::RemoteControl);
}

TEST_F(StalledUploadTest, TheTraysQuitDuringTheWindowsUpload)
{
    EndDuringAStalledUpload(EndBy::TrayQuit, UploadFrom::Window);
}

TEST_F(StalledUploadTest, TheTraysQuitDuringTheRemoteControlsUpload)
{
    EndDuringAStalledUpload(EndBy::TrayQuit, UploadFrom::RemoteControl);
}

}  // namespace
