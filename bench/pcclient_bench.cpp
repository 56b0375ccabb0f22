// The client program's start under an X server with a tray host (Xvfb,
// openbox, trayer), each start with a fresh HOME and data folder:
//   start_to_tray_icon  process start until its tray icon is embedded in
//                       the tray (goal: at most 0.5 s), against the minimal
//                       Qt Quick tray program pcclient_tray_reference
//                       started the same way;
//   hand_over           a second start handing over to the first, from
//                       start to exit, against the reference's start;
//   idle_resident       resident memory after a second in the tray, against
//                       the reference's.
// Both programs run in interleaved rounds (Rounds.h).
//   tests/gui/with-x.sh <build>/bench/pcclient_bench [rounds]
#include "Rounds.h"
#include "TempFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGoalMs = 500.0;

// Windows come and go while the tree is walked.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Whether a window of the program whose window class is `className` sits
// below a window of the tray host.
bool Embedded(Display* display, Window window, const char* className, bool insideTray)
{
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        const char* windowClass = hint.res_class != nullptr ? hint.res_class : "";
        const bool match = insideTray && std::strcmp(windowClass, className) == 0;
        // The tray host's windows: its toplevel ("Trayer") and its panel ("trayer").
        insideTray = insideTray || strcasecmp(windowClass, "trayer") == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (match) {
            return true;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = Embedded(display, children[i], className, insideTray);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

bool WaitEmbedded(Display* display, const char* className, bool embedded, double timeoutMs)
{
    const Clock::time_point start = Clock::now();
    while (Ms(start) < timeoutMs) {
        if (Embedded(display, DefaultRootWindow(display), className, false) == embedded) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

pid_t Start(const std::string& program, const std::string& home)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("VANTORRA_DATA_ROOT", home.c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_DATA_HOME");
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    return pid;
}

int Finish(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

struct Side {
    std::string program;
    std::string iconClass;
    bool handOver = false;
    std::vector<double> handOverMs;
    std::vector<double> residentKb;
    int failures = 0;
};

// One start of the side's program: its time to the embedded icon, or -1.
// Its hand-over and memory go to the side's own series.
double StartOnce(Display* display, Side* side)
{
    tavrelo::test::TempFolder home("pcclient-bench-");
    const Clock::time_point start = Clock::now();
    const pid_t pid = Start(side->program, home.Path());
    if (!WaitEmbedded(display, side->iconClass.c_str(), true, 20000)) {
        ++side->failures;
        kill(pid, SIGTERM);
        Finish(pid);
        return -1;
    }
    const double ms = Ms(start);
    if (side->handOver) {
        const Clock::time_point second = Clock::now();
        const int code = Finish(Start(side->program, home.Path()));
        side->handOverMs.push_back(Ms(second));
        side->failures += code == 1 ? 0 : 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    side->residentKb.push_back(static_cast<double>(ResidentKb(pid)));
    kill(pid, SIGTERM);
    Finish(pid);
    WaitEmbedded(display, side->iconClass.c_str(), false, 10000);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pcclient_bench: no X server; run it under tests/gui/with-x.sh\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    Side ours;
    ours.program = VANTORRA_CLIENT_PATH;
    ours.iconClass = "VantorraClient";
    ours.handOver = true;
    Side reference;
    reference.program = TRAY_REFERENCE_PATH;
    reference.iconClass = "pcclient_tray_reference";
    const std::vector<std::vector<double>> series = bench::Interleave(
        rounds, {[&] { return StartOnce(display, &ours); }, [&] { return StartOnce(display, &reference); }});
    XCloseDisplay(display);
    if (series.empty()) {
        std::fprintf(stderr, "pcclient_bench: a start failed (ours %d, reference %d failures)\n", ours.failures,
                     reference.failures);
        return 1;
    }
    const std::vector<double>& startMs = series[0];
    const std::vector<double>& referenceMs = series[1];
    std::printf("start_to_tray_icon %s %s goal_ms=%.0f %s rounds=%d failures=%d\n",
                bench::Field("ms", bench::SpreadOf(startMs), "%.1f").c_str(),
                bench::Field("reference_ms", bench::SpreadOf(referenceMs), "%.1f").c_str(), kGoalMs,
                bench::RatioField(startMs, referenceMs).c_str(), rounds, ours.failures + reference.failures);
    std::printf("hand_over %s %s\n", bench::Field("ms", bench::SpreadOf(ours.handOverMs), "%.1f").c_str(),
                bench::RatioField(ours.handOverMs, referenceMs).c_str());
    std::printf("idle_resident %s %s %s\n", bench::Field("KiB", bench::SpreadOf(ours.residentKb), "%.0f").c_str(),
                bench::Field("reference_KiB", bench::SpreadOf(reference.residentKb), "%.0f").c_str(),
                bench::RatioField(ours.residentKb, reference.residentKb).c_str());
    return 0;
}
