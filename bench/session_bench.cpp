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
//                            its own (the rounds below follow it in the same
//                            process): as a session of the case above, with the
//                            machine's load average over the last minute
//                            and what touching a fresh page of memory costs
//                            here (first_touch_us_a_page). Runs first; run
//                            it alone in fresh processes for a spread.
//   <first, join and leave>_canvas
//                            the same with the canvas on screen: the
//                            Control view opened as soon as a session shows
//                            the Share view, so that the posts are drawn at
//                            full size, where the lines above see the
//                            default Share view (the canvas a small preview
//                            there). The leave lines count the rounds whose
//                            4,096 posts' leave went over 250 ms without an
//                            answered ping (ping_stall_4096_over_250_ms).
//                            first_canvas, join_canvas and leave_canvas run
//                            the canvas's line alone, only when named: a
//                            process has one first join.
// Interleaved rounds (Rounds.h), n = 50, 200, 800 and 1,000. Each side starts from
// a collected script heap, outside its timed window: otherwise the first
// collection of a round sweeps the items the round before it let go of
// (seconds with 800 of them), whichever side made them.
// Run under an X server with a tray host:
//   tests/gui/with-x.sh <build>/bench/session_bench [rounds]
//       [first|join|thumbnails|leave|rejoin|memory|sessions|quit|
//        first_canvas|join_canvas|leave_canvas]
// (the second argument runs that case alone).
// SESSION_BENCH_TRACE=1 prints each new longest stall with the scene's items
// and users at its end, and the moments of each join and leave (a leave's
// start, its items gone, its memory back) on the monotonic clock, to find
// them in a profile.
// The cases are in session/, one file each, beside the fixture they share.

#include "TempFolder.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Last: it brings the X library.
#include "session/SessionBench.h"

using namespace sessionbench;

int main(int argc, char** argv)
{
    // First, as the program makes it: it sets how the heap keeps what is
    // freed before any thread starts.
    tavrelo::platform::HeapReleaser::ForProcess();
    const std::string only = argc > 2 ? argv[2] : std::string();
    const auto runs = [&](const char* name) { return only.empty() || only == name; };
    tavrelo::test::TempFolder root("session-bench-");
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);
    QApplication app(argc, argv);
    ClientLayer* layer = ClientLayer::GetInstance();
    layer->SetIsFirstRun(false);
    SessionBench fixture;
    fixture.rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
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
        fixture.scene = &scene;
        fixture.bridge = &bridge;
        fixture.config = &config;
        fixture.probe = &probe;
        fixture.ping = &ping;
        fixture.join = &join;
        ViewChooser view(scene);
        fixture.view = &view;

        // In this order: the first join runs before any other.
        const std::vector<View> bothViews = {View::Share, View::Canvas};
        const std::pair<const char*, std::function<void(SessionBench&)>> cases[] = {
            {"first", RunFirst},           {"join", [&](SessionBench& f) { RunJoin(f, bothViews); }},
            {"thumbnails", RunThumbnails}, {"leave", [&](SessionBench& f) { RunLeave(f, bothViews); }},
            {"rejoin", RunRejoin},         {"memory", RunMemory},
            {"sessions", RunSessions},     {"quit", RunQuit}};
        for (const auto& c : cases) {
            if (fixture.failures == 0 && runs(c.first)) {
                c.second(fixture);
            }
        }
        // Only when named alone: a process has one first join, and the
        // other two spare the default view's rounds.
        if (only == "first_canvas") {
            RunFirstCanvas(fixture);
        } else if (only == "join_canvas") {
            RunJoin(fixture, {View::Canvas});
        } else if (only == "leave_canvas") {
            RunLeave(fixture, {View::Canvas});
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
    return fixture.failures == 0 ? 0 : 1;
}
