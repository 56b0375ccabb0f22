// Joining a session in the QML scene (software renderer) against the
// simulator on loopback:
//   join_200_media_30_users  from ConnectToDisplay until the scene holds the
//                            display's 200 media items and 30 users, beside
//                            making 200 media items from their component
//                            alone on the GUI thread (the scene's own share
//                            of the work); with the guarded calls the GUI
//                            thread made meanwhile (each may wait for the
//                            session lock).
//   video_event_after_item   a video's playback event sent right after the
//                            video appears, from the display's send until
//                            the scene hears it, beside the video's own
//                            arrival as an item.
// Run under an X server: tests/gui/with-x.sh <build>/bench/session_bench
#include "CurationTestSupport.h"
#include "DisplaySimulator.h"
#include "SceneHarness.h"
#include "SessionGuard.h"
#include "SimMediaManager.h"
#include "TempFolder.h"
#include "VantorraMediaHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::SceneHarness;

namespace {

constexpr int kRounds = 5;
constexpr int kMedia = 200;
constexpr int kOtherUsers = 29;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Condition>
bool RunUntil(Condition condition, int timeoutMs = 60000)
{
    QElapsedTimer bound;
    bound.start();
    while (!condition() && bound.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return condition();
}

// The host page's part: the session logic hears of each session.
class Bridge : public ClientLayer::INotify {
public:
    explicit Bridge(VantorraQmlLogic* logic) : m_logic(logic) {}
    void OnConnectedToDisplay(std::string) override
    {
        m_logic->displayConnected();
        up = true;
    }
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override { m_logic->displayDisconnected(); }

    std::atomic<bool> up{false};

private:
    VantorraQmlLogic* m_logic;
};

// 200 media items from their component, as the scene makes them.
double ReferenceMs(QQmlEngine* engine)
{
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/qml/MediaItem.qml")));
    std::vector<QObject*> items;
    for (int i = 0; i < kMedia; ++i) {
        items.push_back(component.create(engine->rootContext()));
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    for (QObject* item : items) {
        delete item;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    tavrelo::test::TempFolder root("session-bench-");
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);
    QApplication app(argc, argv);
    ClientLayer* layer = ClientLayer::GetInstance();
    layer->SetIsFirstRun(false);
    int failures = 0;
    {
        SceneHarness scene(SceneHarness::ClientLayerKind::Program);
        Bridge bridge(scene.sessionLogic.Get());
        layer->AddNotify(&bridge);
        scene.Load();
        scene.view->resize(1280, 800);
        scene.view->show();

        tavrelo::sim::SimConfig config;
        for (int i = 0; i < kOtherUsers; ++i) {
            tavrelo::sim::SimUser user;
            user.displayName = "User " + std::to_string(i);
            user.secondName = user.displayName;
            user.userId.Generate();
            user.userType = i % 2;
            user.color = 0x3366CCFFu;
            config.initialUsers.push_back(user);
        }
        tavrelo::sim::DisplaySimulator sim(config);
        if (Failed(sim.Start())) {
            std::fprintf(stderr, "the simulator did not start\n");
            return 1;
        }
        CommonDisplayInfo_t display;
        display.id = config.display.id;
        display.name = config.display.name;
        display.ipv4Address = 0x7F000001u;
        display.port = sim.BasePort();

        std::vector<double> joins;
        std::vector<double> references;
        std::vector<double> guarded;
        std::vector<double> eventLatencies;
        std::vector<double> itemLatencies;
        for (int round = 0; round < kRounds; ++round) {
            VantorraQmlLogic* logic = scene.sessionLogic.Get();
            bridge.up = false;
            const uint64_t guardsBefore = SessionGuard::GuiThreadGuardCount();
            QElapsedTimer clock;
            clock.start();
            AuthArguments_t args;
            args.userName = "Alice";
            if (Failed(layer->ConnectToDisplay(display, args))) {
                ++failures;
                break;
            }
            // The display tells the newcomer of its users and media once it
            // listens.
            std::thread display([&] {
                while (!bridge.up || sim.MediaManager().Listeners().empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                for (const tavrelo::sim::SimUser& user : config.initialUsers) {
                    sim.PushUserConnected(user);
                }
                for (int i = 0; i < kMedia; ++i) {
                    UUID element;
                    element.Generate();
                    sim.MediaManager().Push(1, sdktest::Wire()
                                                   .Id(element)
                                                   .Bool(true)
                                                   .Id(config.initialUsers[i % kOtherUsers].userId)
                                                   .Id(GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE])
                                                   .Bytes());
                }
            });
            const bool populated = RunUntil([&] {
                return logic->Registry() != nullptr && logic->Registry()->mediaItemCount() == kMedia &&
                       logic->MeepleCount() == kOtherUsers + 1;
            });
            const double ms = clock.nsecsElapsed() / 1e6;
            display.join();
            if (!populated) {
                ++failures;
                std::fprintf(stderr, "round %d: the scene was not populated (%d items, %d users)\n", round,
                             logic->Registry() != nullptr ? logic->Registry()->mediaItemCount() : -1,
                             logic->MeepleCount());
                break;
            }
            joins.push_back(ms);
            guarded.push_back(static_cast<double>(SessionGuard::GuiThreadGuardCount() - guardsBefore));

            UUID video;
            video.Generate();
            const QString videoId = QString::fromStdString(video.ToString());
            double itemMs = -1;
            double eventMs = -1;
            QElapsedTimer sent;
            QObject context;
            QObject::connect(logic, &VantorraQmlLogic::sigMediaAdded, &context,
                             [&](const QString& id, int, const QString&, bool) {
                                 if (id == videoId) {
                                     itemMs = sent.nsecsElapsed() / 1e6;
                                 }
                             });
            QObject::connect(logic, &VantorraQmlLogic::videoPlaying, &context, [&](const QString& id) {
                if (id == videoId) {
                    eventMs = sent.nsecsElapsed() / 1e6;
                }
            });
            IMediaManager::PlaybackEventStruct event;
            event.flags = IMediaManager::PLAYBACK_PLAY_STATE;
            event.playState = 0;
            sent.start();
            sim.MediaManager().Push(1, sdktest::Wire()
                                           .Id(video)
                                           .Bool(true)
                                           .Id(config.initialUsers[0].userId)
                                           .Id(GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE])
                                           .Bytes());
            sim.MediaManager().Push(
                8, sdktest::IdBytes(video) + std::string(reinterpret_cast<const char*>(&event), sizeof(event)));
            if (RunUntil([&] { return eventMs >= 0 && itemMs >= 0; })) {
                eventLatencies.push_back(eventMs);
                itemLatencies.push_back(itemMs);
            }
            layer->Disconnect();
            RunUntil([&] { return logic->Registry()->mediaItemCount() == 0 && logic->MeepleCount() == 0; });
            references.push_back(ReferenceMs(scene.view->engine()));
        }
        layer->RemoveNotify(&bridge);
        if (!eventLatencies.empty()) {
            const double event = Median(eventLatencies);
            const double item = Median(itemLatencies);
            std::printf("video_event_after_item ms=%.2f item_ms=%.2f ratio=%.2f\n", event, item, event / item);
        }
        if (!joins.empty()) {
            const double join = Median(joins);
            const double reference = Median(references);
            std::printf("join_200_media_30_users ms=%.1f item_creation_ms=%.1f ratio=%.2f gui_guarded_calls=%.0f\n",
                        join, reference, join / reference, Median(guarded));
        }
        sim.Stop();
    }
    ClientLayer::Finalize();
    return failures == 0 ? 0 : 1;
}
