// The session bench's shared fixture: the scene, the simulator, the probes
// and the joins, leaves and sessions the cases time. Each case lives in a
// file of its own beside this one; session_bench.cpp runs them.
#pragma once

#include "CriticalSectionLock.h"
#include "CurationTestSupport.h"
#include "DisplaySimulator.h"
#include "HeapReleaser.h"
#include "MediaController.h"
#include "NoOpMediaObserver.h"
#include "Rounds.h"
#include "SceneHarness.h"
#include "SessionGuard.h"
#include "SimMediaManager.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "VantorraMediaHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Last: the X library's macros would meet the code's names.
#include "WindowPingProbe.h"

namespace sessionbench {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::SceneHarness;

constexpr int kOtherUsers = 29;
// How long a session stays once its join is complete before the user
// leaves: the items' moves to their places (300 ms) end well within it.
constexpr int kCanvasSettleMs = 1000;

template <class Condition>
bool RunUntil(Condition condition, int timeoutMs = 120000)
{
    QElapsedTimer bound;
    bound.start();
    while (!condition() && bound.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return condition();
}

// As RunUntil, but the loop sleeps between events, woken each millisecond to
// look again: a wait for work on other threads takes no core from it.
template <class Condition>
bool RunUntilWoken(Condition condition, int timeoutMs = 120000)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    QElapsedTimer bound;
    bound.start();
    while (!condition() && bound.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return condition();
}

// The CPU time of the whole process so far, in ms.
double ProcessCpuMs();

// Hands the heap freed so far back to the system, as a session's end does,
// and waits for it: each side of a round starts settled, not on pages the
// side before left warm.
void HandBack();

// With SESSION_BENCH_TRACE, the monotonic time of a moment, to find it in a
// profile.
void TraceMoment(const char* what);

// The machine's load average over the last minute, or -1.
double LoadAverage();

// The longest time the GUI thread's event loop went without turning: a
// precise 1 ms timer notes the gaps between its firings.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Note(); });
    }
    void Start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The longest gap in milliseconds.
    double Stop()
    {
        Note();
        m_timer.stop();
        return static_cast<double>(m_longestNs) / 1e6;
    }

private:
    void Note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_longestNs) {
            m_longestNs = now - m_last;
            if (getenv("SESSION_BENCH_TRACE") != nullptr && where) {
                timespec mono{};
                clock_gettime(CLOCK_MONOTONIC, &mono);
                std::fprintf(stderr, "stall %.1f ms ending at %.1f ms (monotonic %ld.%06ld): %s\n", m_longestNs / 1e6,
                             now / 1e6, static_cast<long>(mono.tv_sec), mono.tv_nsec / 1000, where().c_str());
            }
        }
        m_last = now;
    }

public:
    std::function<std::string()> where;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

// The elements whose picture the session's model holds.
class PictureCounter : public tavrelo::test::NoOpMediaObserver {
public:
    void OnThumbnail(const UUID& element) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pictures.insert(element);
    }
    size_t Pictures()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pictures.size();
    }

private:
    std::mutex m_lock;
    std::set<UUID> m_pictures;
};

// The host page's part: the session logic hears of each session.
class Bridge : public ClientLayer::INotify {
public:
    explicit Bridge(VantorraQmlLogic* logic) : m_logic(logic) {}
    void OnConnectedToDisplay(std::string) override
    {
        m_logic->displayConnected();
        // Under the connection lock, before the display's posts come.
        if (pictures != nullptr) {
            ClientLayer::GetInstance()->GetMediaController()->AddNotify(pictures);
        }
        up = true;
    }
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override { m_logic->displayDisconnected(); }

    std::atomic<bool> up{false};
    // Told of the pictures of each session, when set.
    PictureCounter* pictures = nullptr;

private:
    VantorraQmlLogic* m_logic;
};

// ConnectToDisplay off the GUI thread, as the connecting screen makes it.
struct BackgroundConnect {
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::thread thread;

    explicit BackgroundConnect(const CommonDisplayInfo_t& display)
        : thread([this, display] {
              AuthArguments_t args;
              args.userName = "Alice";
              failed = Failed(ClientLayer::GetInstance()->ConnectToDisplay(display, args));
              done = true;
          })
    {
    }
    // Turns the GUI thread's loop until the call has returned.
    void Join()
    {
        RunUntil([&] { return done.load(); });
        thread.join();
    }
};

struct Join {
    SceneHarness* scene = nullptr;
    Bridge* bridge = nullptr;
    tavrelo::sim::DisplaySimulator* sim = nullptr;
    const tavrelo::sim::SimConfig* config = nullptr;
    CommonDisplayInfo_t display;
    StallProbe* probe = nullptr;
    bench::WindowPingProbe* ping = nullptr;
    int media = 0;
    std::vector<double> stalls;
    std::vector<double> pingStalls;
    std::vector<double> referenceStalls;
    std::vector<double> guarded;
    std::vector<double> eventLatencies;
    std::vector<double> itemLatencies;
    // The size the model kept the pictures of the last join at.
    uint32_t keptWidth = 0;
    uint32_t keptHeight = 0;
    // The process's CPU time in each join of posts with and without
    // pictures, in ms, one a round.
    std::vector<double> picturesCpuMs;
    std::vector<double> plainCpuMs;

    // Deletes what the round before let go of and collects its script
    // objects, before the clock starts.
    void Settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene->view->engine()->collectGarbage();
    }

    // Leaves the session and waits until its end is over (the items
    // deleted, their script objects collected, the heap released): the next
    // round starts from there. A join before that is the rejoin case's own.
    void LeaveFully()
    {
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        ClientLayer::GetInstance()->Disconnect();
        RunUntilWoken(
            [&] {
                return logic->Registry()->mediaItemCount() == 0 && logic->MeepleCount() == 0 &&
                       !logic->GivingLeftMemoryBack();
            },
            30000);
    }

    // Ours: the join, in milliseconds, or -1.
    double Ours()
    {
        Settle();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        bridge->up = false;
        const uint64_t guardsBefore = SessionGuard::GuiThreadGuardCount();
        probe->where = [&] {
            return std::to_string(logic->Registry() != nullptr ? logic->Registry()->mediaItemCount() : -1) +
                   " items, " + std::to_string(logic->MeepleCount()) + " users, up " +
                   std::to_string(bridge->up.load());
        };
        probe->Start();
        ping->Start();
        QElapsedTimer clock;
        clock.start();
        BackgroundConnect connect(display);
        const std::atomic<bool>& connectFailed = connect.failed;
        // The simulator tells the newcomer of its users itself; the posts,
        // which it keeps no record of here, follow once the session listens.
        std::thread pusher([&] {
            while (!connectFailed && (!bridge->up || sim->MediaManager().Listeners().empty())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (connectFailed) {
                return;
            }
            // Its users first, as a display tells them.
            sim->WaitForQueuedPushes(10000);
            for (int i = 0; i < media; ++i) {
                UUID element;
                element.Generate();
                sim->MediaManager().Push(1, sdktest::Wire()
                                                .Id(element)
                                                .Bool(true)
                                                .Id(config->initialUsers[static_cast<size_t>(i % kOtherUsers)].userId)
                                                .Id(GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE])
                                                .Bytes());
            }
        });
        const bool populated = RunUntil([&] {
            return connectFailed || (logic->Registry() != nullptr && logic->Registry()->mediaItemCount() == media &&
                                     logic->MeepleCount() == kOtherUsers + 1);
        });
        const double ms = clock.nsecsElapsed() / 1e6;
        const double stall = probe->Stop();
        const double pingStall = ping->Stop();
        if (getenv("SESSION_BENCH_TRACE") != nullptr) {
            std::fprintf(stderr, "ping stall %.1f ms ending at %.1f ms\n", pingStall, ping->LongestEndedAtMs());
        }
        probe->where = nullptr;
        connect.Join();
        pusher.join();
        if (!populated || connectFailed) {
            std::fprintf(stderr, "join %d: the scene was not populated (%d items, %d users)\n", media,
                         logic->Registry() != nullptr ? logic->Registry()->mediaItemCount() : -1, logic->MeepleCount());
            return -1;
        }
        stalls.push_back(stall);
        pingStalls.push_back(pingStall);
        guarded.push_back(static_cast<double>(SessionGuard::GuiThreadGuardCount() - guardsBefore));
        VideoEvent();
        LeaveFully();
        return ms;
    }

    // Joins a display that holds its posts already until the scene holds
    // them all and the model, counting in `counter`, `pictures` of their
    // thumbnails; `onTurn` runs at each turn of the GUI thread's loop
    // meanwhile. The milliseconds from the connect until then, or -1 when
    // the join did not complete; the session is left as it is either way.
    double JoinUntilPictured(tavrelo::sim::DisplaySimulator& held, size_t pictures, PictureCounter* counter,
                             const std::function<void()>& onTurn = {})
    {
        Settle();
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        bridge->pictures = counter;
        CommonDisplayInfo_t target = display;
        target.port = held.BasePort();
        QElapsedTimer clock;
        clock.start();
        BackgroundConnect connect(target);
        const std::atomic<bool>& connectFailed = connect.failed;
        const bool populated = RunUntilWoken([&] {
            if (onTurn) {
                onTurn();
            }
            return connectFailed || (logic->Registry() != nullptr && logic->Registry()->mediaItemCount() == media &&
                                     counter->Pictures() >= pictures);
        });
        const double ms = clock.nsecsElapsed() / 1e6;
        connect.Join();
        bridge->pictures = nullptr;
        return populated && !connectFailed && layer->IsConnected() ? ms : -1;
    }

    // A display that holds its posts already: the join until the scene
    // holds them all and the model `pictures` of their thumbnails, in ms,
    // or -1.
    double JoinHeld(tavrelo::sim::DisplaySimulator& held, size_t pictures)
    {
        HandBack();
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        PictureCounter counter;
        const double cpuBefore = ProcessCpuMs();
        const double ms = JoinUntilPictured(held, pictures, &counter);
        (pictures > 0 ? picturesCpuMs : plainCpuMs).push_back(ProcessCpuMs() - cpuBefore);
        if (ms >= 0 && pictures > 0) {
            NoteKeptSize(held);
        }
        if (ms < 0) {
            std::fprintf(stderr, "join of %d held posts: %d items, %zu of %zu pictures%s\n", media,
                         logic->Registry() != nullptr ? logic->Registry()->mediaItemCount() : -1, counter.Pictures(),
                         pictures, layer->IsConnected() ? "" : ", not connected");
            layer->Disconnect();
            return -1;
        }
        LeaveFully();
        return ms;
    }

    // The size the model keeps the first post's picture at.
    void NoteKeptSize(tavrelo::sim::DisplaySimulator& held)
    {
        const std::vector<tavrelo::sim::SimMediaElement> elements = held.MediaManager().Elements();
        CriticalSectionLock lock(ClientLayer::GetInstance()->ConnectionLock);
        MediaController* controller = ClientLayer::GetInstance()->GetMediaController();
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        if (!elements.empty() && controller != nullptr &&
            Succeeded(controller->GetThumbnail(elements.front().id, &width, &height, &bytes, &pixels))) {
            keptWidth = static_cast<uint32_t>(width);
            keptHeight = static_cast<uint32_t>(height);
        }
        std::free(pixels);
    }

    // A join of the display that holds posts with pictures and a leave,
    // with the resident memory at the join's peak and after the leave, in
    // MB, and the GUI thread's longest stall from the Disconnect call to the
    // end of the leave; false when the join did not complete.
    bool JoinAndLeave(tavrelo::sim::DisplaySimulator& held, size_t pictures, long* peakMb, long* afterMb,
                      double* stallMs)
    {
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        PictureCounter counter;
        long peakKb = 0;
        const auto notePeak = [&] { peakKb = std::max(peakKb, tavrelo::test::ResidentKb()); };
        const bool joined = JoinUntilPictured(held, pictures, &counter, notePeak) >= 0;
        probe->Start();
        layer->Disconnect();
        RunUntil([&] {
            peakKb = std::max(peakKb, tavrelo::test::ResidentKb());
            return logic->Registry()->mediaItemCount() == 0 && logic->MeepleCount() == 0;
        });
        // The scene lets go of its items and the heap is handed back.
        QElapsedTimer settle;
        settle.start();
        RunUntil([&] { return settle.elapsed() >= 2000; });
        *stallMs = probe->Stop();
        Settle();
        *peakMb = peakKb / 1024;
        *afterMb = tavrelo::test::ResidentKb() / 1024;
        return joined;
    }

    // A video's playback event right after the video.
    void VideoEvent()
    {
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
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
        sim->MediaManager().Push(1, sdktest::Wire()
                                        .Id(video)
                                        .Bool(true)
                                        .Id(config->initialUsers[0].userId)
                                        .Id(GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE])
                                        .Bytes());
        sim->MediaManager().Push(
            8, sdktest::IdBytes(video) + std::string(reinterpret_cast<const char*>(&event), sizeof(event)));
        if (RunUntil([&] { return eventMs >= 0 && itemMs >= 0; }, 10000)) {
            eventLatencies.push_back(eventMs);
            itemLatencies.push_back(itemMs);
        }
    }

    // The reference: the same media items from their component in a plain
    // loop, into the scene's on-screen area, until the scene turns again.
    double Reference()
    {
        QQmlEngine* engine = scene->view->engine();
        QQuickItem* area = scene->Find("osaObject");
        Settle();
        probe->Start();
        QElapsedTimer clock;
        clock.start();
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/qml/MediaItem.qml")));
        std::vector<QQuickItem*> items;
        for (int i = 0; i < media; ++i) {
            auto* item = qobject_cast<QQuickItem*>(component.create(engine->rootContext()));
            if (item == nullptr) {
                return -1;
            }
            item->setParentItem(area);
            items.push_back(item);
        }
        QCoreApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        const double stall = probe->Stop();
        referenceStalls.push_back(stall);
        for (QQuickItem* item : items) {
            delete item;
        }
        QCoreApplication::processEvents();
        return ms;
    }
};

// How long a window draws nothing before a leave counts as over: shorter
// than the program's own wait before it collects what a session left.
constexpr qint64 kLeaveRestMs = 50;

// A session's end: joins a display that holds its posts already (outside
// the clock), then times the GUI thread's longest stall from the Disconnect
// until every item the scene made for the posts is gone.
struct Leave {
    SceneHarness* scene = nullptr;
    StallProbe* probe = nullptr;
    bench::WindowPingProbe* ping = nullptr;
    CommonDisplayInfo_t display;
    // From the Disconnect until the items were gone, per post count.
    std::map<size_t, std::vector<double>> goneMs;
    // The longest stall after they were gone until the memory's hand-back
    // (the script heap collected, the heap released) ended, per post count.
    std::map<size_t, std::vector<double>> handBackStallMs;
    // The window's longest unanswered ping from the Disconnect until the
    // hand-back ended, per post count.
    std::map<size_t, std::vector<double>> pingStallMs;
    // The rejoin's: the window's longest unanswered ping from the second
    // display's Disconnect until the items of both are gone and the window
    // rests, per first post count.
    std::map<size_t, std::vector<double>> secondLeavePingMs;
    // The longest unanswered ping after that leave until the memory both
    // displays left is back, per first post count.
    std::map<size_t, std::vector<double>> secondHandBackPingMs;
    // The rejoins whose first end was still giving its memory back at the
    // second display's Disconnect, per first post count.
    std::map<size_t, int> stillGivingBackAtSecondLeave;
    // The rejoins whose script heap was collected before the second leave
    // rested: the hand-back ran within that leave, per first post count.
    std::map<size_t, int> collectedWithinSecondLeave;

    // Joins `held` until the scene holds its `count` posts. False, and not
    // connected, when the join did not complete.
    bool Populate(tavrelo::sim::DisplaySimulator& held, int count)
    {
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        CommonDisplayInfo_t target = display;
        target.port = held.BasePort();
        BackgroundConnect connect(target);
        // Sleeping between events: the rejoin case times this join.
        const bool populated = RunUntilWoken([&] {
            return connect.failed || (logic->Registry() != nullptr && logic->Registry()->mediaItemCount() == count);
        });
        connect.Join();
        if (!populated || connect.failed || !layer->IsConnected()) {
            std::fprintf(stderr, "a join of %d posts: %d items%s\n", count,
                         logic->Registry() != nullptr ? logic->Registry()->mediaItemCount() : -1,
                         layer->IsConnected() ? "" : ", not connected");
            layer->Disconnect();
            return false;
        }
        return true;
    }

    // The items' moves to their places end, and the script heap starts
    // collected, before the clock.
    void SettleCanvas()
    {
        QElapsedTimer settle;
        settle.start();
        RunUntil([&] { return settle.elapsed() > 1000; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene->view->engine()->collectGarbage();
    }

    // The stall in milliseconds, or -1.
    double Stall(tavrelo::sim::DisplaySimulator& held, const std::vector<UUID>& posts)
    {
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        const int count = static_cast<int>(posts.size());
        if (!Populate(held, count)) {
            return -1;
        }
        std::vector<QPointer<QQuickItem>> items;
        for (const UUID& post : posts) {
            items.emplace_back(logic->Registry()->getQmlItemFromId(QString::fromStdString(post.ToString())));
        }
        SettleCanvas();

        std::atomic<bool> ended{false};
        QElapsedTimer clock;
        clock.start();
        probe->Start();
        ping->Start();
        TraceMoment(count == 4096 ? "leave of 4096 starts" : "leave starts");
        std::thread end([&] {
            layer->Disconnect();
            ended = true;
        });
        const auto gone = [&] {
            return std::all_of(items.begin(), items.end(),
                               [](const QPointer<QQuickItem>& item) { return item.isNull(); });
        };
        // The loop sleeps between events, as the program's own does: one
        // that spins keeps its core in the process's address space, and each
        // page the collection and the heap's release hand back then costs a
        // flush on that core too, which holds both up.
        const bool left = RunUntilWoken([&] {
            // The items go with the event loop's deferred deletions, which a
            // loop turned from here runs only when asked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ended && gone();
        });
        const double stall = probe->Stop();
        const double untilGone = clock.nsecsElapsed() / 1e6;
        end.join();
        if (!left) {
            std::fprintf(stderr, "leave %d: the items outlived the end\n", count);
            return -1;
        }
        TraceMoment("the items are gone");
        probe->Start();
        const bool handedBack = RunUntilWoken([&] { return !logic->GivingLeftMemoryBack(); }, 30000);
        const double handBackStall = probe->Stop();
        const double pingStall = ping->Stop();
        TraceMoment("the memory is back");
        if (getenv("SESSION_BENCH_TRACE") != nullptr) {
            std::fprintf(stderr, "leave of %d: stall until gone %.1f ms, hand-back stall %.1f ms, ping %.1f ms\n", count, stall,
                         handBackStall, pingStall);
        }
        if (!handedBack) {
            std::fprintf(stderr, "leave %d: the memory's hand-back did not end\n", count);
            return -1;
        }
        goneMs[posts.size()].push_back(untilGone);
        handBackStallMs[posts.size()].push_back(handBackStall);
        pingStallMs[posts.size()].push_back(pingStall);
        return stall;
    }
    // A user who leaves a display of many posts and joins another at once:
    // the window's longest unanswered ping from the Disconnect until the
    // second display's posts are all in the scene, in ms, or -1. The first
    // display's items are still being deleted when the second session
    // starts.
    double Rejoin(tavrelo::sim::DisplaySimulator& held, const std::vector<UUID>& posts,
                  tavrelo::sim::DisplaySimulator& next, int nextPosts)
    {
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = scene->sessionLogic.Get();
        if (!Populate(held, static_cast<int>(posts.size()))) {
            return -1;
        }
        SettleCanvas();

        ping->Start();
        std::atomic<bool> ended{false};
        std::thread end([&] {
            layer->Disconnect();
            ended = true;
        });
        RunUntilWoken([&] { return ended && logic->Registry()->mediaItemCount() == 0; });
        end.join();
        const bool joined = Populate(next, nextPosts);
        const double pingStall = ping->Stop();
        // The second display's leave, as soon as its posts are in: what the
        // first's end still had to give back must not land in it.
        if (logic->GivingLeftMemoryBack()) {
            ++stillGivingBackAtSecondLeave[posts.size()];
        }
        // A script object nothing holds, as the items' are once they are
        // gone: only a collection ends it.
        QPointer<QObject> marker(new QObject);
        scene->view->engine()->newQObject(marker.data());
        TraceMoment("second leave starts");
        // The leave runs until the items of both sessions are gone and the
        // window has drawn nothing for kLeaveRestMs (its last moves over);
        // the hand-back of what both left follows.
        bool itemsGone = false;
        const QMetaObject::Connection goneWatch = QObject::connect(
            logic->Registry(), &VantorraMediaHandler::leavingItemsGone, [&itemsGone] { itemsGone = true; });
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        const QMetaObject::Connection frameWatch = QObject::connect(
            scene->view.get(), &QQuickWindow::frameSwapped, scene->view.get(), [&sinceFrame] { sinceFrame.restart(); },
            Qt::QueuedConnection);
        ping->Start();
        end = std::thread([&] { layer->Disconnect(); });
        const bool rested = RunUntilWoken(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return itemsGone && sinceFrame.elapsed() >= kLeaveRestMs;
            },
            30000);
        const double secondLeaveStall = ping->Stop();
        const double secondLeaveEndedAt = ping->LongestEndedAtMs();
        if (rested && marker.isNull()) {
            ++collectedWithinSecondLeave[posts.size()];
        }
        QObject::disconnect(goneWatch);
        QObject::disconnect(frameWatch);
        ping->Start();
        const bool handedBack = rested && RunUntilWoken([&] { return !logic->GivingLeftMemoryBack(); }, 30000);
        const double handBackStall = ping->Stop();
        if (getenv("SESSION_BENCH_TRACE") != nullptr) {
            std::fprintf(stderr,
                         "second leave: longest unanswered ping %.1f ms, ended %.1f ms after its start; "
                         "the hand-back's after it %.1f ms\n",
                         secondLeaveStall, secondLeaveEndedAt, handBackStall);
        }
        end.join();
        if (joined && handedBack) {
            secondLeavePingMs[posts.size()].push_back(secondLeaveStall);
            secondHandBackPingMs[posts.size()].push_back(handBackStall);
        }
        return joined ? pingStall : -1;
    }
};

// Sessions with a display of many posts with pictures, as a user has them
// one after another: the window's longest unanswered ping (as the desktop
// sees it) through the join until the model holds every picture, and from
// the Disconnect until the memory is back (the items gone, their script
// objects collected, the heap released), with the resident memory at 2, 5
// and 10 s after the Disconnect.
struct Sessions {
    Join* join = nullptr;
    bench::WindowPingProbe* ping = nullptr;

    struct Figures {
        double idlePingMs = -1;
        double joinMs = -1;
        double joinPingMs = -1;
        // When the join's longest unanswered ping ended, from the connect.
        double joinPingEndedAtMs = -1;
        double settlePingMs = -1;
        long peakMb = 0;
        double leavePingMs = -1;
        double handBackMs = -1;
        long mb2s = 0;
        long mb5s = 0;
        long mb10s = 0;
    };

    // False when the join or the hand-back did not complete.
    bool One(tavrelo::sim::DisplaySimulator& held, size_t posts, Figures* figures)
    {
        ClientLayer* layer = ClientLayer::GetInstance();
        VantorraQmlLogic* logic = join->scene->sessionLogic.Get();
        // What the machine adds: the idle window's longest round trip.
        ping->Start();
        QElapsedTimer idle;
        idle.start();
        RunUntilWoken([&] { return idle.elapsed() >= 1000; });
        figures->idlePingMs = ping->Stop();

        PictureCounter counter;
        long peakKb = 0;
        const auto notePeak = [&] { peakKb = std::max(peakKb, tavrelo::test::ResidentKb()); };
        ping->Start();
        TraceMoment("join starts");
        figures->joinMs = join->JoinUntilPictured(held, posts, &counter, notePeak);
        figures->joinPingMs = ping->Stop();
        figures->joinPingEndedAtMs = ping->LongestEndedAtMs();
        if (figures->joinMs < 0) {
            layer->Disconnect();
            return false;
        }
        // The user leaves a canvas that is complete: what the join still
        // does once the pictures are in (the items moved to their places)
        // is its own figure, not the leave's.
        ping->Start();
        QElapsedTimer settle;
        settle.start();
        RunUntilWoken([&] {
            notePeak();
            return settle.elapsed() >= kCanvasSettleMs;
        });
        figures->settlePingMs = ping->Stop();
        figures->peakMb = peakKb / 1024;

        std::atomic<bool> ended{false};
        QElapsedTimer clock;
        clock.start();
        TraceMoment("leave starts");
        ping->Start();
        std::thread end([&] {
            layer->Disconnect();
            ended = true;
        });
        bool begun = false;
        const auto at = [&](qint64 ms, long* mb) {
            const bool reached = RunUntilWoken([&] {
                // Deferred deletions run as in the program's own loop.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                begun = begun || (ended && logic->Registry()->mediaItemCount() == 0);
                if (begun && figures->handBackMs < 0 && !logic->GivingLeftMemoryBack()) {
                    figures->handBackMs = clock.nsecsElapsed() / 1e6;
                    figures->leavePingMs = ping->Stop();
                    if (getenv("SESSION_BENCH_TRACE") != nullptr) {
                        std::fprintf(stderr, "the leave's longest ping, %.1f ms, ended %.1f ms after its start\n",
                                     figures->leavePingMs, ping->LongestEndedAtMs());
                    }
                }
                return clock.elapsed() >= ms;
            });
            *mb = tavrelo::test::ResidentKb() / 1024;
            return reached;
        };
        at(2000, &figures->mb2s);
        at(5000, &figures->mb5s);
        at(10000, &figures->mb10s);
        end.join();
        return figures->handBackMs >= 0;
    }
};

// A display of the model's most posts.
constexpr int kMostPosts = 4096;

// Which screen a session is seen on: the default Share view, where the
// canvas is a small preview in a corner, or the Control view, where it is
// drawn at full size.
enum class View { Share, Canvas };

// How many of the figures lie over a bound.
inline int OverCount(const std::vector<double>& figures, double bound)
{
    return static_cast<int>(std::count_if(figures.begin(), figures.end(), [bound](double f) { return f > bound; }));
}

// The suffix of a case's line for the view: none for the default.
inline const char* ViewSuffix(View view)
{
    return view == View::Canvas ? "_canvas" : "";
}

// While set to the canvas, opens the Control view as soon as a session
// shows the Share view, as the person does who works on the canvas: the
// posts then come onto the canvas at full size, and a leave takes them from
// there.
class ViewChooser {
public:
    explicit ViewChooser(SceneHarness& scene)
        : m_scene(scene),
          m_state(QQmlEngine::contextForObject(scene.Root()), scene.Root(), QStringLiteral("currentEffectiveState"))
    {
        m_state.setNotifyOnValueChanged(true);
        m_state.evaluate();
        QObject::connect(&m_state, &QQmlExpression::valueChanged, &m_state, [this] { Follow(); });
    }
    void Choose(View view)
    {
        m_view = view;
        Follow();
    }
    View Chosen() const { return m_view; }

private:
    void Follow()
    {
        if (m_view == View::Canvas && m_state.evaluate().toString() == QLatin1String("ConnectedShare")) {
            // After the state's own change has run its course.
            QMetaObject::invokeMethod(
                &m_state,
                [this] {
                    if (m_view == View::Canvas && m_state.evaluate().toString() == QLatin1String("ConnectedShare")) {
                        TraceMoment("the Control view opens");
                        m_scene.Root()->setProperty("currentEffectiveState", QStringLiteral("ConnectedControl"));
                    }
                },
                Qt::QueuedConnection);
        }
    }

    SceneHarness& m_scene;
    QQmlExpression m_state;
    View m_view = View::Share;
};

// What every case shares: the scene in its window, the display the joins
// of pushed posts use, the probes and the join that drives a session.
struct SessionBench {
    int rounds = 5;
    // Cases that did not complete; the cases after the first stop.
    int failures = 0;
    SceneHarness* scene = nullptr;
    Bridge* bridge = nullptr;
    const tavrelo::sim::SimConfig* config = nullptr;
    StallProbe* probe = nullptr;
    bench::WindowPingProbe* ping = nullptr;
    Join* join = nullptr;
    ViewChooser* view = nullptr;

    // Posts of no picture, owned by the display's users in turn.
    std::vector<UUID> AddPosts(tavrelo::sim::DisplaySimulator& held, int count) const;
    // The model's most posts, each with this 640x480 picture.
    void AddPicturedPosts(tavrelo::sim::DisplaySimulator& held, const std::string& jpeg) const;
    Leave LeaveCase() const;
};

// The cases, each printing its lines.
void RunFirst(SessionBench& fixture);
void RunFirstCanvas(SessionBench& fixture);
// Join and leave in each of the views given, a line each.
void RunJoin(SessionBench& fixture, const std::vector<View>& views);
void RunThumbnails(SessionBench& fixture);
void RunLeave(SessionBench& fixture, const std::vector<View>& views);
void RunRejoin(SessionBench& fixture);
void RunMemory(SessionBench& fixture);
void RunSessions(SessionBench& fixture);
void RunQuit(SessionBench& fixture);

}  // namespace sessionbench
