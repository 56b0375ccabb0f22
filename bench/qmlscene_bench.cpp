// The QML scene and the connecting logic's display list, in the scene as the
// user sees it (software renderer):
//   scene_load          root scene from the resources to its first frame,
//                       beside an empty scene to its first frame;
//   rebuild_2000        a refresh of 2,000 listed displays to the next frame,
//                       beside sorting their names alone;
//   search_2000         one search keystroke over 2,000 displays to the next
//                       frame, beside scanning their names alone;
//   found_500_in_1s     500 found events from another thread within a second
//                       while the scene animates: the largest gap between
//                       frames, beside the largest gap with no events.
// Run under an X server: tests/gui/with-x.sh <build>/bench/qmlscene_bench
#include "ClientLayer.h"
#include "Rounds.h"
#include "SceneHarness.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::Discovered;
using tavrelo::vantorra::client::test::DisplayId;
using tavrelo::vantorra::client::test::SceneHarness;
using bench::Median;

namespace {

constexpr int kRounds = 5;
// Ids run from 0 to 1999, so this is also the first free id for the displays announced later.
constexpr int kDisplays = 2000;

// Counts the frames a window shows.
class FrameCounter {
public:
    explicit FrameCounter(QQuickWindow* window)
    {
        // The window is the context object, so the lambda runs on the window's thread even if the
        // signal comes from a render thread. The members therefore need no lock, but frames are
        // counted only while that thread processes events.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // The first frame has no predecessor, so it sets the time to measure from and adds no
            // gap.
            if (m_frames > 0) {
                m_largestGapNs = std::max(m_largestGapNs, now - m_lastNs);
            }
            m_lastNs = now;
            ++m_frames;
        });
        m_clock.start();
    }
    int Frames() const { return m_frames; }
    // The time of the last frame is kept, so the first gap after a reset still starts at the frame
    // before it.
    void ResetGap() { m_largestGapNs = 0; }
    double LargestGapMs() const { return m_largestGapNs / 1e6; }
    // Runs the event loop until the next frame (bounded).
    void WaitForFrame()
    {
        // The target is relative to the frames counted so far, so a frame already on its way when
        // the call is made satisfies the wait.
        const int target = m_frames + 1;
        QElapsedTimer bound;
        bound.start();
        // After 10 s the wait gives up without telling the caller, and a timing around it then
        // reads about 10,000 ms.
        while (m_frames < target && bound.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

private:
    QElapsedTimer m_clock;
    int m_frames = 0;
    qint64 m_lastNs = 0;
    qint64 m_largestGapNs = 0;
};

double MsSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Each call builds a harness of its own. The window is shown and has drawn once before the timer
// starts, so the result covers loading the scene and its next frame, not creating the window.
double LoadToFirstFrame(const std::string& url)
{
    SceneHarness scene;
    scene.view->resize(1280, 800);
    scene.view->show();
    FrameCounter frames(scene.view.get());
    frames.WaitForFrame();
    QElapsedTimer timer;
    timer.start();
    scene.Load(url.c_str());
    frames.WaitForFrame();
    return MsSince(timer);
}

std::vector<DiscoveredDisplay> ManyDisplays()
{
    std::vector<DiscoveredDisplay> displays;
    for (int i = 0; i < kDisplays; ++i) {
        // Every seventh display is a "Room": 0, 7, 14 up to 1995, which makes 286 of them among
        // 1,714 "Lab" names.
        displays.push_back(Discovered(static_cast<uint32_t>(i), (i % 7 == 0 ? "Room " : "Lab ") + std::to_string(i)));
    }
    return displays;
}

// The conversion to QString is done once, ahead of the timed loops, so the sort and scan
// references do not include it.
QStringList Names(const std::vector<DiscoveredDisplay>& displays)
{
    QStringList names;
    for (const DiscoveredDisplay& display : displays) {
        names.append(QString::fromStdString(display.name));
    }
    return names;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    tavrelo::test::TempFolder root("qmlscene-bench-");
    // Set ahead of the first GetInstance call, so that anything read from the environment there
    // already sees the temporary folder.
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);
    ClientLayer::GetInstance()->SetDisplayName("Bench");
    ClientLayer::GetInstance()->SetIsFirstRun(false);

    {
        const std::string emptyScene = root.Path("empty.qml");
        tavrelo::test::WriteFile(emptyScene, "import QtQuick 2.2\nRectangle { color: \"white\" }\n");
        std::vector<double> scene;
        std::vector<double> empty;
        // The two scenes alternate, so a slow spell of the machine falls on both medians.
        for (int i = 0; i < kRounds; ++i) {
            scene.push_back(LoadToFirstFrame("qrc:/qml/qml/vantorra/MainPc.qml"));
            empty.push_back(LoadToFirstFrame("file://" + emptyScene));
        }
        std::printf("scene_load ms=%.1f empty_scene_ms=%.1f ratio=%.1f\n", Median(scene), Median(empty),
                    Median(scene) / Median(empty));
    }

    SceneHarness scene;
    scene.Load();
    scene.view->resize(1280, 800);
    scene.view->show();
    FrameCounter frames(scene.view.get());
    frames.WaitForFrame();
    const std::vector<DiscoveredDisplay> displays = ManyDisplays();
    scene.clientLayer->discovered = displays;
    scene.connectingLogic->refreshDiscovery();
    frames.WaitForFrame();
    const QStringList names = Names(displays);

    {
        std::vector<double> rebuild;
        std::vector<double> sortOnly;
        for (int i = 0; i < kRounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            // The list is the same as at the previous refresh, so every round measures the same
            // amount of work.
            scene.connectingLogic->refreshDiscovery();
            frames.WaitForFrame();
            rebuild.push_back(MsSince(timer));

            QStringList sorted = names;
            timer.restart();
            // The copy shares its data with names until the non-const begin() detaches it. The
            // time thus includes copying the list's 2,000 string handles, and names itself stays
            // unsorted for the next round.
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return QString::compare(a, b, Qt::CaseInsensitive) < 0;
            });
            sortOnly.push_back(MsSince(timer));
        }
        std::printf("rebuild_2000 ms=%.2f sort_names_ms=%.2f ratio=%.1f\n", Median(rebuild), Median(sortOnly),
                    Median(rebuild) / Median(sortOnly));
    }

    {
        // The first four strings each match the 286 rooms, "room 1" narrows them to 158 (14, 105
        // to 196, 1001 to 1995), and the null string matches all 2,000 names again. Ending on it
        // makes the next round's "r" a real change of the search.
        const QStringList keystrokes = {QStringLiteral("r"),    QStringLiteral("ro"),     QStringLiteral("roo"),
                                        QStringLiteral("room"), QStringLiteral("room 1"), QString()};
        std::vector<double> search;
        std::vector<double> scan;
        for (int i = 0; i < kRounds; ++i) {
            for (const QString& typed : keystrokes) {
                QElapsedTimer timer;
                timer.start();
                scene.connectingLogic->setDiscSearchStr(typed);
                frames.WaitForFrame();
                search.push_back(MsSince(timer));

                timer.restart();
                int matching = 0;
                for (const QString& name : names) {
                    matching += name.contains(typed, Qt::CaseInsensitive) ? 1 : 0;
                }
                // The count is never negative, so this adds 0; using it keeps the compiler from
                // dropping the scan as dead code.
                scan.push_back(MsSince(timer) + (matching < 0 ? 1 : 0));
            }
        }
        std::printf("search_2000 ms=%.2f scan_names_ms=%.3f ratio=%.1f\n", Median(search), Median(scan),
                    Median(search) / Median(scan));
    }

    {
        // The connecting dialog's progress line animates, so frames keep
        // coming; 500 fresh displays are announced while it does.
        emit scene.connectingLogic->connectionInProgress(QStringLiteral("Connecting..."));
        std::vector<DiscoveredDisplay> fresh = displays;
        for (int i = 0; i < 500; ++i) {
            // Ids 2000 to 2499 follow the listed ones, so none of the new displays repeats an
            // existing id.
            fresh.push_back(Discovered(static_cast<uint32_t>(kDisplays + i), "New " + std::to_string(i)));
        }
        auto runFor = [&](int ms) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < ms) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        };
        // Lets the first frames after the signal pass, so that they do not count towards the idle
        // gap.
        runFor(300);
        frames.ResetGap();
        runFor(1000);
        const double idleGap = frames.LargestGapMs();

        // Replaced before the announcer starts, so the list already holds each id it announces and
        // is not written while that thread runs.
        scene.clientLayer->discovered = fresh;
        frames.ResetGap();
        std::atomic<bool> done{false};
        std::thread announcer([&] {
            for (int i = 0; i < 500; ++i) {
                scene.connectingLogic->OnSystemFound(DisplayId(static_cast<uint32_t>(kDisplays + i)));
                // 500 pauses of at least 2 ms spread the events over a second or slightly more.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        // Both conditions must be met: the announcer may need longer than a second, and the
        // measured span should be no shorter than the idle one.
        while (!done || timer.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        announcer.join();
        // A gap is recorded only when the frame that ends it arrives, so a stall still open at
        // this point needs this extra time to be counted.
        runFor(200);
        std::printf("found_500_in_1s max_frame_gap_ms=%.1f idle_max_frame_gap_ms=%.1f ratio=%.1f\n",
                    frames.LargestGapMs(), idleGap, frames.LargestGapMs() / idleGap);
    }

    // Called while the temporary data folder still exists, as root is destroyed only when main
    // returns.
    ClientLayer::Finalize();
    return 0;
}
