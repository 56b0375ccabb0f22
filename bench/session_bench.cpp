// Joining a session in the QML scene (software renderer) against the
// simulator on loopback, the connect made off the GUI thread as the
// connecting screen makes it:
//   join_<n>_media_30_users  from ConnectToDisplay until the scene holds the
//                            display's n media items and 30 users, and the
//                            longest the GUI thread went without turning
//                            its event loop meanwhile (a 1 ms precise timer
//                            measures the gaps); against the same n media
//                            items made from their component in a plain
//                            loop into the same scene, without the session
//                            logic. With the guarded calls the GUI thread
//                            made (each may wait for the session lock),
//                            and the window's longest unanswered
//                            _NET_WM_PING (ping_stall_ms): another X client
//                            pings it every 20 ms, as a desktop does, and
//                            sees what the GUI thread's timer does not (the
//                            frames' rendering, the page tables).
//   join_<n>_media_<w>x<h>_thumbnails
//                            from ConnectToDisplay until the scene holds the
//                            display's n posts and the session's model their
//                            pictures, the display holding the posts with
//                            thumbnails of that size (400 of 640x480, 100 of
//                            1920x1080); against the same join of posts
//                            without thumbnails, and beside the floor of
//                            that extra time: libjpeg decoding the same
//                            JPEG to RGBA and libyuv's box filter scaling
//                            it to the size the model keeps, once a post,
//                            decoded into a block reused from post to post
//                            and kept in a fresh block a post (each side
//                            starts with the heap handed back); extra is
//                            the join's time less the plain join's, and
//                            ratio_floor its cost over the floor's, per
//                            round; extra_cpu and ratio_floor_cpu the same
//                            of the process's CPU time, which a busy
//                            machine disturbs less. The GUI thread sleeps
//                            while these joins are waited for. With the
//                            peak memory.
//   join_leave_400_media_640x480_thumbnails
//                            the process's resident memory before the first
//                            join of a display that holds 400 posts with
//                            640x480 thumbnails, at the peak of each join
//                            (until the scene holds the posts and the model
//                            their pictures) and 2 s after each leave, and
//                            the GUI thread's longest stall in those 2 s,
//                            over five rounds: one line a round.
//   video_event_after_item   a video's playback event sent right after the
//                            video appears, from the display's send until
//                            the scene hears it, beside the video's own
//                            arrival as an item.
//   leave_1000_and_4096_media
//                            the longest the GUI thread went without turning
//                            its event loop from a Disconnect (made off the
//                            GUI thread, as the window makes it) until the
//                            scene has destroyed the session's items, for a
//                            display of 1,000 posts and one of 4,096 (the
//                            model's most); the ratio is the second's over
//                            the first's. With the time until the items were
//                            gone (gone_ms) and its ratio, about 4 when the
//                            end costs time in proportion to the items, and
//                            the longest stall after that until the memory
//                            is handed back (handback_stall_ms), and the
//                            longest unanswered ping from the Disconnect
//                            until then (ping_stall_ms).
//   session_4096_media_640x480_thumbnails
//                            five sessions (or as many as the rounds, when
//                            more) one after another with a display
//                            of 4,096 posts with 640x480 pictures, a line
//                            each: the longest unanswered ping through the
//                            join until the model holds every picture, in
//                            the second after it while the canvas completes
//                            (settle_ping_stall_ms: the items' last moves),
//                            and from the Disconnect that follows until the
//                            memory is handed back (handback_ms after the
//                            Disconnect), the
//                            idle window's over a second before (the
//                            machine's own), the resident memory before the
//                            first join, at the join's peak and 2, 5 and
//                            10 s after each Disconnect.
//   quit_after_4096_media    the program itself (VantorraClient) ended by
//                            SIGTERM, as a log-out ends it, from the signal
//                            until its exit: after joining a display of the
//                            model's most posts (4,096, with 640x480
//                            thumbnails) and staying (connected_ms), and
//                            after joining it and leaving again
//                            (left_ms), against the same quit after a
//                            session on a display without posts
//                            (reference_ms). Each quit starts a fresh
//                            program, which joins through its remote
//                            control and settles (no CPU time for a
//                            second) before the signal. With the resident
//                            memory at the signal (connected_mb).
//   quit_floor_after_4096_media
//                            the same three ended by SIGKILL, where nothing
//                            runs in the program and the time is the
//                            kernel's alone, freeing what the process holds;
//                            the ratios are of these over the reference's
//                            whole quit above: the least a quit can take.
//   rejoin_1000_and_4096_then_50_media
//                            the window's longest unanswered ping from the
//                            Disconnect of a display of 1,000 (4,096) posts
//                            until a display of 50, joined at once, has them
//                            all in the scene; the first display's items are
//                            still being deleted as the second session
//                            starts. The second display is left as soon as
//                            its posts are in: the longest unanswered ping
//                            from that Disconnect until the items of both
//                            are gone and the window has drawn nothing for
//                            50 ms (second_leave_ping_stall), and after it
//                            until the memory both left is back
//                            (second_handback_ping_stall); with the rounds
//                            whose first display's memory was still being
//                            given back at that Disconnect, and those whose
//                            script heap was collected before that leave
//                            rested.
//   first_join_4096_media_640x480_thumbnails
//                            the process's first join, of a display of
//                            4,096 posts with 640x480 pictures, a figure of
//                            its own (the rounds below leave their first
//                            out): as a session of the case above, with the
//                            machine's load average over the last minute
//                            and what touching a fresh page of memory costs
//                            here (first_touch_us_a_page). Runs first; run
//                            it alone in fresh processes for a spread.
// Interleaved rounds (Rounds.h), n = 50, 200, 800 and 1,000. Each side starts from
// a collected script heap, outside its timed window: otherwise the first
// collection of a round sweeps the items the round before it let go of
// (seconds with 800 of them), whichever side made them.
// Run under an X server with a tray host:
//   tests/gui/with-x.sh <build>/bench/session_bench [rounds]
//       [first|join|thumbnails|leave|rejoin|memory|sessions|quit]
// (the second argument runs that case alone).
// SESSION_BENCH_TRACE=1 prints each new longest stall with the scene's items
// and users at its end.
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
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestProcess.h"
#include "TestShell.h"
#include "VantorraMediaHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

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

// After <cstdio>: it uses FILE.
#include <jpeglib.h>
#include <libyuv/scale_argb.h>
// Last: the X library's macros would meet the code's names.
#include "WindowPingProbe.h"

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::SceneHarness;

namespace {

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
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Hands the heap freed so far back to the system, as a session's end does,
// and waits for it: each side of a round starts settled, not on pages the
// side before left warm.
void HandBack()
{
    tavrelo::platform::HeapReleaser& releaser = tavrelo::platform::HeapReleaser::ForProcess();
    const uint64_t before = releaser.Releases();
    releaser.RequestNow();
    while (releaser.Releases() == before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The floor of a join's pictures: the same JPEG decoded `posts` times by
// libjpeg to RGBA and scaled by libyuv's box filter to the size the model
// keeps, into a block reused from post to post, and from there into a
// fresh block a post, kept to the end as the model keeps its pictures (one
// kept whole is decoded straight into its fresh block). In ms, or -1 when
// the JPEG does not decode.
double PicturesFloor(const std::string& jpeg, int posts, uint32_t keptWidth, uint32_t keptHeight)
{
    HandBack();
    std::vector<uint8_t> decoded;
    std::vector<RefHolder<RefCountedBuffer>> keptBlocks;
    keptBlocks.reserve(static_cast<size_t>(posts));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < posts; ++i) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                     static_cast<unsigned long>(jpeg.size()));
        if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
            jpeg_destroy_decompress(&cinfo);
            return -1;
        }
        cinfo.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&cinfo);
        const uint32_t width = cinfo.output_width;
        const uint32_t height = cinfo.output_height;
        const bool whole = keptWidth == 0 || (keptWidth == width && keptHeight == height);
        const uint64_t keptBytes = whole ? uint64_t{4} * width * height : uint64_t{4} * keptWidth * keptHeight;
        RefHolder<RefCountedBuffer> kept;
        kept.Attach(new RefCountedBuffer(static_cast<int32_t>(keptBytes)));
        uint8_t* into = reinterpret_cast<uint8_t*>(kept->GetBuffer());
        if (!whole) {
            decoded.resize(size_t{4} * width * height);
            into = decoded.data();
        }
        while (cinfo.output_scanline < height) {
            JSAMPROW row = into + size_t{4} * width * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        if (!whole) {
            libyuv::ARGBScale(decoded.data(), static_cast<int>(width * 4), static_cast<int>(width),
                              static_cast<int>(height), reinterpret_cast<uint8_t*>(kept->GetBuffer()),
                              static_cast<int>(keptWidth * 4), static_cast<int>(keptWidth),
                              static_cast<int>(keptHeight), libyuv::kFilterBox);
        }
        keptBlocks.push_back(std::move(kept));
    }
    return clock.nsecsElapsed() / 1e6;
}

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
    int round = 0;
    // The size the model kept the pictures of the last join at.
    uint32_t keptWidth = 0;
    uint32_t keptHeight = 0;
    // The process's CPU time in each join of posts with and without
    // pictures, in ms, the warm-up round's first.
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
        if (round > 0) {
            stalls.push_back(stall);
            pingStalls.push_back(pingStall);
            guarded.push_back(static_cast<double>(SessionGuard::GuiThreadGuardCount() - guardsBefore));
            VideoEvent();
        }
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
        if (round > 0) {
            referenceStalls.push_back(stall);
        }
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

// With SESSION_BENCH_TRACE, the monotonic time of a moment, to find it in a
// profile.
void TraceMoment(const char* what)
{
    if (getenv("SESSION_BENCH_TRACE") != nullptr) {
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        std::fprintf(stderr, "%s at monotonic %ld.%06ld\n", what, static_cast<long>(mono.tv_sec), mono.tv_nsec / 1000);
    }
}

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
    int round = 0;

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
        probe->Start();
        const bool handedBack = RunUntilWoken([&] { return !logic->GivingLeftMemoryBack(); }, 30000);
        const double handBackStall = probe->Stop();
        const double pingStall = ping->Stop();
        if (!handedBack) {
            std::fprintf(stderr, "leave %d: the memory's hand-back did not end\n", count);
            return -1;
        }
        if (round > 0) {
            goneMs[posts.size()].push_back(untilGone);
            handBackStallMs[posts.size()].push_back(handBackStall);
            pingStallMs[posts.size()].push_back(pingStall);
        }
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

// The program itself ended by a signal after a session with a display of
// the bench's process: the milliseconds from the signal until it has been
// reaped, or -1 when it did not join or did not end, or SIGTERM ended it with
// another status.
struct Quit {
    // How the session stands at the signal.
    enum class Session { Connected, Left };

    // Resident megabytes at each SIGTERM of a connected session, by display.
    std::map<const tavrelo::sim::DisplaySimulator*, std::vector<double>> connectedMb;

    double After(tavrelo::sim::DisplaySimulator& display, Session session, int signal = SIGTERM)
    {
        tavrelo::test::TempFolder folder("session-bench-quit-");
        const std::string port = std::to_string(tavrelo::test::PickFreePort());
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTORRA_DATA_ROOT"), QString::fromStdString(folder.Path("data")));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(QString::fromStdString(folder.Path()));
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.setStandardOutputFile(QProcess::nullDevice());
        client.start(QStringLiteral(VANTORRA_CLIENT_PATH),
                     {QStringLiteral("-allowmultiple"), QStringLiteral("-username"), QStringLiteral("Bench"),
                      QStringLiteral("-allowrcport"), QString::fromStdString(port)});
        if (!client.waitForStarted(10000)) {
            std::fprintf(stderr, "quit: the program did not start\n");
            return -1;
        }
        const auto pid = static_cast<pid_t>(client.processId());
        const std::string rc =
            "curl -s --noproxy '*' --max-time 60 -H 'Accept: application/json' "
            "-H 'ip: 127.0.0.1' -H 'port: " +
            std::to_string(display.BasePort()) + "' http://127.0.0.1:" + port + "/rc/";
        const auto connected = [&] {
            return tavrelo::test::RunCommand(rc + "GetIsConnected").find("\"true\"") != std::string::npos;
        };
        const bool answering = Poll([&] { return !tavrelo::test::RunCommand(rc + "GetIsConnected").empty(); }, 30000);
        const bool joined =
            answering && tavrelo::test::RunCommand(rc + "ConnectToDisplay").find("\"success\"") != std::string::npos &&
            Poll(connected, 30000) && Settled(pid);
        bool ready = joined;
        if (joined && session == Session::Left) {
            ready = tavrelo::test::RunCommand(rc + "DisconnectFromDisplay").find("\"success\"") != std::string::npos &&
                    Poll([&] { return !connected(); }, 30000) && Settled(pid);
        }
        if (!ready) {
            std::fprintf(stderr, "quit: the program did not %s\n", joined ? "leave" : "join");
            client.kill();
            client.waitForFinished(10000);
            return -1;
        }
        const double residentMb = tavrelo::test::ResidentKb(pid) / 1024.0;
        QElapsedTimer took;
        took.start();
        ::kill(pid, signal);
        const bool ended = client.waitForFinished(60000);
        const double ms = took.nsecsElapsed() / 1e6;
        if (ended && signal == SIGKILL) {
            return ms;
        }
        if (session == Session::Connected) {
            connectedMb[&display].push_back(residentMb);
        }
        if (!ended || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
            std::fprintf(stderr, "quit: the program %s\n", ended ? "ended with another status" : "did not end");
            client.kill();
            client.waitForFinished(10000);
            return -1;
        }
        return ms;
    }

private:
    template <class Condition>
    static bool Poll(Condition condition, int timeoutMs)
    {
        QElapsedTimer bound;
        bound.start();
        while (!condition()) {
            if (bound.elapsed() > timeoutMs) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The program has taken no CPU time for a second: the join or the
    // leave, with what the scene does after it, is over.
    static bool Settled(pid_t pid)
    {
        double last = tavrelo::test::CpuSeconds(pid);
        int quiet = 0;
        return Poll(
            [&] {
                const double now = tavrelo::test::CpuSeconds(pid);
                quiet = now - last < 0.005 ? quiet + 1 : 0;
                last = now;
                return quiet >= 10;
            },
            120000);
    }
};

// What the first write to a page of fresh memory costs, in microseconds a
// page: each page a join touches for the first time costs that once.
double FirstTouchMicrosecondsAPage()
{
    constexpr size_t kBytes = size_t{32} << 20;
    void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return -1;
    }
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = static_cast<volatile char*>(block);
    QElapsedTimer clock;
    clock.start();
    for (size_t at = 0; at < kBytes; at += page) {
        bytes[at] = 1;
    }
    const double us = clock.nsecsElapsed() / 1e3;
    munmap(block, kBytes);
    return us / static_cast<double>(kBytes / page);
}

// The machine's load average over the last minute, or -1.
double LoadAverage()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // First, as the program makes it: it sets how the heap keeps what is
    // freed before any thread starts.
    tavrelo::platform::HeapReleaser::ForProcess();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : std::string();
    const auto runs = [&](const char* name) { return only.empty() || only == name; };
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
        int frames = 0;
        QObject counting;
        QObject::connect(
            scene.view.get(), &QQuickWindow::frameSwapped, &counting, [&frames] { ++frames; }, Qt::QueuedConnection);
        scene.view->show();
        // The window's first frames (the whole scene drawn once) are the
        // program's start, not the idle window's nor the first join's.
        RunUntilWoken([&] { return frames > 0; });

        tavrelo::sim::SimConfig config;
        // The simulator shares the process's memory figures and the bench
        // reads none of its calls: a session's thumbnail calls with their
        // bytes would stay in its record, 18 MB a session of 4,096 posts.
        config.recordRequestBytes = false;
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
        StallProbe probe;
        // Pings from a connection of its own, as the desktop sends them.
        bench::WindowPingProbe ping(static_cast<unsigned long>(scene.view->winId()));
        if (!ping.Usable()) {
            std::fprintf(stderr, "no connection to the X server for the pings\n");
            return 1;
        }
        Join join;
        join.scene = &scene;
        join.bridge = &bridge;
        join.sim = &sim;
        join.config = &config;
        join.probe = &probe;
        join.ping = &ping;
        join.display.id = config.display.id;
        join.display.name = config.display.name;
        join.display.ipv4Address = 0x7F000001u;
        join.display.port = sim.BasePort();

        // A display of the model's most posts, each with a 640x480 picture.
        constexpr int kMostPosts = 4096;
        const auto addPicturedPosts = [&](tavrelo::sim::DisplaySimulator& held, const std::string& jpeg) {
            const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
            const auto picture = std::make_shared<const std::string>(jpeg);
            for (int i = 0; i < kMostPosts; ++i) {
                held.MediaManager().SetThumbnail(
                    held.MediaManager().AddElement(config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId,
                                                   image),
                    640, 480, picture);
            }
        };
        // The process's first join, before any other.
        if (runs("first")) {
            const std::string jpeg =
                tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
            tavrelo::sim::DisplaySimulator most(config);
            addPicturedPosts(most, jpeg);
            if (jpeg.empty() || Failed(most.Start())) {
                std::fprintf(stderr, "no display of %d posts with pictures\n", kMostPosts);
                ++failures;
            } else {
                Sessions sessions;
                sessions.join = &join;
                sessions.ping = &ping;
                join.media = kMostPosts;
                const double load = LoadAverage();
                Sessions::Figures f;
                // A hand-back not over within the session's 10 s reads -1.
                sessions.One(most, kMostPosts, &f);
                if (f.joinMs < 0) {
                    std::fprintf(stderr, "the first join of %d posts did not complete\n", kMostPosts);
                    ++failures;
                }
                most.ClearCalls();
                std::printf(
                    "first_join_%d_media_640x480_thumbnails idle_ping_ms=%.1f join_ms=%.0f join_ping_stall_ms=%.1f "
                    "join_ping_stall_ended_at_ms=%.0f "
                    "settle_ping_stall_ms=%.1f leave_ping_stall_ms=%.1f handback_ms=%.0f peak_mb=%ld load_1min=%.2f "
                    "first_touch_us_a_page=%.1f\n",
                    kMostPosts, f.idlePingMs, f.joinMs, f.joinPingMs, f.joinPingEndedAtMs, f.settlePingMs,
                    f.leavePingMs, f.handBackMs, f.peakMb, load, FirstTouchMicrosecondsAPage());
                std::fflush(stdout);
            }
            most.Stop();
        }
        for (int media : {50, 200, 800, 1000}) {
            if (failures != 0 || !runs("join")) {
                break;
            }
            join.media = media;
            join.stalls.clear();
            join.pingStalls.clear();
            join.referenceStalls.clear();
            join.guarded.clear();
            int turn = 0;
            auto counted = [&](double ms) {
                if (++turn % 2 == 0) {
                    ++join.round;
                }
                return ms;
            };
            join.round = 0;
            const std::vector<std::vector<double>> series = bench::Interleave(
                rounds, {[&] { return counted(join.Ours()); }, [&] { return counted(join.Reference()); }});
            if (series.empty()) {
                ++failures;
                break;
            }
            std::printf("join_%d_media_30_users %s %s %s %s %s %s gui_guarded_calls=%.0f\n", media,
                        bench::Field("ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                        bench::Field("stall_ms", bench::SpreadOf(join.stalls), "%.1f").c_str(),
                        bench::Field("ping_stall_ms", bench::SpreadOf(join.pingStalls), "%.1f").c_str(),
                        bench::Field("reference_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                        bench::Field("reference_stall_ms", bench::SpreadOf(join.referenceStalls), "%.1f").c_str(),
                        bench::RatioField(series[0], series[1]).c_str(), bench::SpreadOf(join.guarded).median);
            std::fflush(stdout);
        }
        // Displays that hold posts with thumbnails, and the same posts
        // without: the cost of the pictures at a join.
        struct Pictures {
            int posts;
            uint32_t width;
            uint32_t height;
            const char* fixture;
        };
        for (const Pictures& p :
             {Pictures{400, 640, 480, "thumb-640x480.jpg"}, Pictures{100, 1920, 1080, "thumb-1920x1080.jpg"}}) {
            if (failures != 0 || !runs("thumbnails")) {
                break;
            }
            const std::string jpeg =
                tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/" + p.fixture);
            tavrelo::sim::DisplaySimulator withPictures(config);
            tavrelo::sim::DisplaySimulator without(config);
            if (jpeg.empty() || Failed(withPictures.Start()) || Failed(without.Start())) {
                std::fprintf(stderr, "no displays with %s\n", p.fixture);
                ++failures;
                break;
            }
            const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
            for (int i = 0; i < p.posts; ++i) {
                const UUID owner = config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId;
                withPictures.MediaManager().SetThumbnail(withPictures.MediaManager().AddElement(owner, image), p.width,
                                                         p.height, jpeg);
                without.MediaManager().AddElement(owner, image);
            }
            const auto shown = static_cast<size_t>(p.posts);
            join.media = p.posts;
            join.keptWidth = 0;
            join.keptHeight = 0;
            join.picturesCpuMs.clear();
            join.plainCpuMs.clear();
            std::vector<double> floorCpuMs;
            // The first round's join with pictures comes before its floor and
            // tells the size the model keeps.
            const std::vector<std::vector<double>> series = bench::Interleave(
                rounds, {[&] { return join.JoinHeld(withPictures, shown); }, [&] { return join.JoinHeld(without, 0); },
                         [&] {
                             const double cpuBefore = ProcessCpuMs();
                             const double ms = PicturesFloor(jpeg, p.posts, join.keptWidth, join.keptHeight);
                             floorCpuMs.push_back(ProcessCpuMs() - cpuBefore);
                             return ms;
                         }});
            if (series.empty()) {
                ++failures;
                break;
            }
            // Per counted round: the join's time (and CPU time) less the
            // plain join's.
            const auto less = [](const std::vector<double>& a, const std::vector<double>& b, size_t skip) {
                std::vector<double> difference;
                for (size_t i = skip; i < a.size() && i < b.size(); ++i) {
                    difference.push_back(a[i] - b[i]);
                }
                return difference;
            };
            const std::vector<double> extra = less(series[0], series[1], 0);
            const std::vector<double> extraCpu = less(join.picturesCpuMs, join.plainCpuMs, 1);
            const std::vector<double> floorCpu(floorCpuMs.begin() + std::min<size_t>(1, floorCpuMs.size()),
                                               floorCpuMs.end());
            std::printf(
                "join_%d_media_%ux%u_thumbnails %s %s %s %s %s %s %s %s kept=%ux%u pictures=%zu peak_mb=%ld\n", p.posts,
                p.width, p.height, bench::Field("ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                bench::Field("reference_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                bench::RatioField(series[0], series[1]).c_str(),
                bench::Field("extra_ms", bench::SpreadOf(extra), "%.1f").c_str(),
                bench::Field("floor_ms", bench::SpreadOf(series[2]), "%.1f").c_str(),
                bench::Field("ratio_floor", bench::SpreadOf(bench::Ratios(extra, series[2])), "%.2f").c_str(),
                bench::Field("extra_cpu_ms", bench::SpreadOf(extraCpu), "%.1f").c_str(),
                bench::Field("ratio_floor_cpu", bench::SpreadOf(bench::Ratios(extraCpu, floorCpu)), "%.2f").c_str(),
                join.keptWidth, join.keptHeight, shown, tavrelo::test::PeakResidentKb() / 1024);
            std::fflush(stdout);
            withPictures.Stop();
            without.Stop();
        }
        // Posts of no picture, owned by the display's users in turn.
        const auto addPosts = [&](tavrelo::sim::DisplaySimulator& held, int count) {
            const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
            std::vector<UUID> posts;
            for (int i = 0; i < count; ++i) {
                posts.push_back(held.MediaManager().AddElement(
                    config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId, image));
            }
            return posts;
        };
        const auto leaveCase = [&] {
            Leave leave;
            leave.scene = &scene;
            leave.probe = &probe;
            leave.ping = &ping;
            leave.display = join.display;
            return leave;
        };
        // The end of a session of 1,000 posts and of one of 4,096.
        if (failures == 0 && runs("leave")) {
            tavrelo::sim::DisplaySimulator thousand(config);
            tavrelo::sim::DisplaySimulator most(config);
            const std::vector<UUID> thousandPosts = addPosts(thousand, 1000);
            const std::vector<UUID> mostPosts = addPosts(most, 4096);
            if (Failed(thousand.Start()) || Failed(most.Start())) {
                std::fprintf(stderr, "no displays to leave\n");
                ++failures;
            } else {
                Leave leave = leaveCase();
                int turn = 0;
                const auto counted = [&](double ms) {
                    if (++turn % 2 == 0) {
                        ++leave.round;
                    }
                    return ms;
                };
                const std::vector<std::vector<double>> series =
                    bench::Interleave(rounds, {[&] { return counted(leave.Stall(thousand, thousandPosts)); },
                                               [&] { return counted(leave.Stall(most, mostPosts)); }});
                if (series.empty()) {
                    ++failures;
                } else {
                    const std::vector<double>& gone1000 = leave.goneMs[thousandPosts.size()];
                    const std::vector<double>& gone4096 = leave.goneMs[mostPosts.size()];
                    std::printf(
                        "leave_1000_and_4096_media %s %s %s %s %s %s %s %s %s %s\n",
                        bench::Field("stall_1000_ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                        bench::Field("stall_4096_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                        bench::RatioField(series[1], series[0]).c_str(),
                        bench::Field("gone_1000_ms", bench::SpreadOf(gone1000), "%.1f").c_str(),
                        bench::Field("gone_4096_ms", bench::SpreadOf(gone4096), "%.1f").c_str(),
                        bench::Field("gone_ratio", bench::SpreadOf(bench::Ratios(gone4096, gone1000)), "%.2f").c_str(),
                        bench::Field("handback_stall_1000_ms",
                                     bench::SpreadOf(leave.handBackStallMs[thousandPosts.size()]), "%.1f")
                            .c_str(),
                        bench::Field("handback_stall_4096_ms", bench::SpreadOf(leave.handBackStallMs[mostPosts.size()]),
                                     "%.1f")
                            .c_str(),
                        bench::Field("ping_stall_1000_ms", bench::SpreadOf(leave.pingStallMs[thousandPosts.size()]),
                                     "%.1f")
                            .c_str(),
                        bench::Field("ping_stall_4096_ms", bench::SpreadOf(leave.pingStallMs[mostPosts.size()]), "%.1f")
                            .c_str());
                    std::fflush(stdout);
                }
            }
            thousand.Stop();
            most.Stop();
        }
        // Leaving a display of 1,000 posts, and one of 4,096, and joining one
        // of 50 at once.
        if (failures == 0 && runs("rejoin")) {
            tavrelo::sim::DisplaySimulator thousand(config);
            tavrelo::sim::DisplaySimulator most(config);
            tavrelo::sim::DisplaySimulator next(config);
            constexpr int kNextPosts = 50;
            std::map<tavrelo::sim::DisplaySimulator*, std::vector<UUID>> posts;
            posts[&thousand] = addPosts(thousand, 1000);
            posts[&most] = addPosts(most, 4096);
            addPosts(next, kNextPosts);
            if (Failed(thousand.Start()) || Failed(most.Start()) || Failed(next.Start())) {
                std::fprintf(stderr, "no displays to rejoin\n");
                ++failures;
            } else {
                Leave leave = leaveCase();
                const auto counted = [&](tavrelo::sim::DisplaySimulator& held) {
                    const double stall = leave.Rejoin(held, posts[&held], next, kNextPosts);
                    held.ClearCalls();
                    next.ClearCalls();
                    return stall;
                };
                const std::vector<std::vector<double>> series =
                    bench::Interleave(rounds, {[&] { return counted(thousand); }, [&] { return counted(most); }});
                if (series.empty()) {
                    ++failures;
                } else {
                    // The first round of each is left out, as Interleave leaves it.
                    const auto afterWarmUp = [](const std::vector<double>& all) {
                        return std::vector<double>(all.begin() + std::min<size_t>(1, all.size()), all.end());
                    };
                    std::printf(
                        "rejoin_1000_and_4096_then_50_media %s %s %s %s %s %s "
                        "still_giving_back_at_second_leave_1000=%d "
                        "still_giving_back_at_second_leave_4096=%d collected_within_second_leave_1000=%d "
                        "collected_within_second_leave_4096=%d\n",
                        bench::Field("ping_stall_1000_ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                        bench::Field("ping_stall_4096_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                        bench::Field("second_leave_ping_stall_1000_ms",
                                     bench::SpreadOf(afterWarmUp(leave.secondLeavePingMs[posts[&thousand].size()])),
                                     "%.1f")
                            .c_str(),
                        bench::Field("second_leave_ping_stall_4096_ms",
                                     bench::SpreadOf(afterWarmUp(leave.secondLeavePingMs[posts[&most].size()])), "%.1f")
                            .c_str(),
                        bench::Field("second_handback_ping_stall_1000_ms",
                                     bench::SpreadOf(afterWarmUp(leave.secondHandBackPingMs[posts[&thousand].size()])),
                                     "%.1f")
                            .c_str(),
                        bench::Field("second_handback_ping_stall_4096_ms",
                                     bench::SpreadOf(afterWarmUp(leave.secondHandBackPingMs[posts[&most].size()])),
                                     "%.1f")
                            .c_str(),
                        leave.stillGivingBackAtSecondLeave[posts[&thousand].size()],
                        leave.stillGivingBackAtSecondLeave[posts[&most].size()],
                        leave.collectedWithinSecondLeave[posts[&thousand].size()],
                        leave.collectedWithinSecondLeave[posts[&most].size()]);
                    std::fflush(stdout);
                }
            }
            thousand.Stop();
            most.Stop();
            next.Stop();
        }
        // Joining and leaving a display of posts with pictures: what stays.
        if (failures == 0 && runs("memory")) {
            const std::string jpeg =
                tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
            tavrelo::sim::DisplaySimulator held(config);
            if (jpeg.empty() || Failed(held.Start())) {
                std::fprintf(stderr, "no display with thumb-640x480.jpg\n");
                ++failures;
            } else {
                const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
                constexpr int kPosts = 400;
                for (int i = 0; i < kPosts; ++i) {
                    const UUID owner = config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId;
                    held.MediaManager().SetThumbnail(held.MediaManager().AddElement(owner, image), 640, 480, jpeg);
                }
                join.media = kPosts;
                const long beforeMb = tavrelo::test::ResidentKb() / 1024;
                for (int round = 1; round <= 5 && failures == 0; ++round) {
                    long peakMb = 0;
                    long afterMb = 0;
                    double stallMs = 0;
                    if (!join.JoinAndLeave(held, kPosts, &peakMb, &afterMb, &stallMs)) {
                        std::fprintf(stderr, "join and leave %d: the join did not complete\n", round);
                        ++failures;
                    }
                    // Even without their bytes, the round's calls would stay.
                    held.ClearCalls();
                    std::printf(
                        "join_leave_400_media_640x480_thumbnails round=%d before_mb=%ld peak_mb=%ld "
                        "after_mb=%ld leave_stall_ms=%.1f\n",
                        round, beforeMb, peakMb, afterMb, stallMs);
                    std::fflush(stdout);
                }
                held.Stop();
            }
        }
        // Sessions of the model's most posts with pictures, one after another.
        if (failures == 0 && runs("sessions")) {
            const std::string jpeg =
                tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
            tavrelo::sim::DisplaySimulator most(config);
            constexpr int kPosts = kMostPosts;
            // Enough to tell memory that stays flat from memory that grows;
            // more rounds run more sessions, to see where growth levels off.
            const int sessionCount = std::max(5, rounds);
            addPicturedPosts(most, jpeg);
            if (jpeg.empty() || Failed(most.Start())) {
                std::fprintf(stderr, "no display of %d posts with pictures\n", kPosts);
                ++failures;
            } else {
                Sessions sessions;
                sessions.join = &join;
                sessions.ping = &ping;
                join.media = kPosts;
                join.Settle();
                const long beforeMb = tavrelo::test::ResidentKb() / 1024;
                for (int session = 1; session <= sessionCount && failures == 0; ++session) {
                    Sessions::Figures f;
                    if (!sessions.One(most, kPosts, &f)) {
                        std::fprintf(stderr, "session %d of %d posts did not complete\n", session, kPosts);
                        ++failures;
                    }
                    // Tens of thousands of calls a session, even without their bytes.
                    most.ClearCalls();
                    std::printf(
                        "session_%d_media_640x480_thumbnails session=%d idle_ping_ms=%.1f join_ms=%.0f "
                        "join_ping_stall_ms=%.1f settle_ping_stall_ms=%.1f leave_ping_stall_ms=%.1f handback_ms=%.0f "
                        "before_mb=%ld peak_mb=%ld mb_2s=%ld mb_5s=%ld mb_10s=%ld\n",
                        kPosts, session, f.idlePingMs, f.joinMs, f.joinPingMs, f.settlePingMs, f.leavePingMs,
                        f.handBackMs, beforeMb, f.peakMb, f.mb2s, f.mb5s, f.mb10s);
                    std::fflush(stdout);
                }
            }
            most.Stop();
        }
        // The program's quit after a session of the model's most posts.
        if (failures == 0 && runs("quit")) {
            const std::string jpeg =
                tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
            tavrelo::sim::DisplaySimulator most(config);
            tavrelo::sim::DisplaySimulator empty(config);
            const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
            const auto picture = std::make_shared<const std::string>(jpeg);
            for (int i = 0; i < 4096; ++i) {
                most.MediaManager().SetThumbnail(
                    most.MediaManager().AddElement(config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId,
                                                   image),
                    640, 480, picture);
            }
            if (jpeg.empty() || Failed(most.Start()) || Failed(empty.Start())) {
                std::fprintf(stderr, "no displays to quit from\n");
                ++failures;
            } else {
                Quit quit;
                const std::vector<std::vector<double>> series =
                    bench::Interleave(rounds, {[&] { return quit.After(empty, Quit::Session::Connected); },
                                               [&] { return quit.After(most, Quit::Session::Connected); },
                                               [&] { return quit.After(most, Quit::Session::Left); },
                                               [&] { return quit.After(empty, Quit::Session::Connected, SIGKILL); },
                                               [&] { return quit.After(most, Quit::Session::Connected, SIGKILL); },
                                               [&] { return quit.After(most, Quit::Session::Left, SIGKILL); }});
                if (series.empty()) {
                    ++failures;
                } else {
                    // The three quits of a series and their ratios to the whole reference quit.
                    const auto figures = [&](size_t connected, size_t left, size_t reference) {
                        return bench::Field("connected_ms", bench::SpreadOf(series[connected]), "%.0f") + " " +
                               bench::Field("left_ms", bench::SpreadOf(series[left]), "%.0f") + " " +
                               bench::Field("reference_ms", bench::SpreadOf(series[reference]), "%.0f") + " " +
                               bench::Field("ratio_connected",
                                            bench::SpreadOf(bench::Ratios(series[connected], series[0])), "%.2f") +
                               " " +
                               bench::Field("ratio_left", bench::SpreadOf(bench::Ratios(series[left], series[0])),
                                            "%.2f");
                    };
                    std::printf(
                        "quit_after_4096_media %s %s %s\n", figures(1, 2, 0).c_str(),
                        bench::Field("connected_mb", bench::SpreadOf(quit.connectedMb[&most]), "%.0f").c_str(),
                        bench::Field("reference_mb", bench::SpreadOf(quit.connectedMb[&empty]), "%.0f").c_str());
                    std::printf("quit_floor_after_4096_media %s\n", figures(4, 5, 3).c_str());
                    std::fflush(stdout);
                }
            }
            most.Stop();
            empty.Stop();
        }
        layer->RemoveNotify(&bridge);
        if (!join.eventLatencies.empty()) {
            std::printf("video_event_after_item %s %s %s\n",
                        bench::Field("ms", bench::SpreadOf(join.eventLatencies), "%.2f").c_str(),
                        bench::Field("item_ms", bench::SpreadOf(join.itemLatencies), "%.2f").c_str(),
                        bench::RatioField(join.eventLatencies, join.itemLatencies).c_str());
        }
        sim.Stop();
    }
    ClientLayer::Finalize();
    return failures == 0 ? 0 : 1;
}
