// The client program's start under an X server with a tray host (Xvfb,
// openbox, trayer): process start to its tray icon embedded in the tray (the
// goal is at most 1 s), a second start's hand-over from start to exit, and
// the resident memory of the client idle in the tray. The reference is a
// bare Qt application with a tray icon and an empty dialog (this program
// with --reference). Medians of five runs.
#include "TempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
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

constexpr int kRuns = 5;
constexpr double kGoalMs = 1000.0;

int RunReference(int argc, char** argv)
{
    QApplication app(argc, argv);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    QDialog dialog;
    dialog.resize(722, 510);
    dialog.show();
    return app.exec();
}

// Windows come and go while the tree is walked.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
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

pid_t Start(const std::vector<std::string>& command, const std::string& dataRoot)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VANTORRA_DATA_ROOT", dataRoot.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& part : command) {
            argv.push_back(const_cast<char*>(part.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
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

struct Figures {
    std::vector<double> startMs;
    std::vector<double> handOverMs;
    std::vector<double> residentKb;
    int failures = 0;
};

// Starts the program kRuns times; each run measures the start, a second
// start (when `handOver`), and the memory after a second in the tray.
Figures Measure(Display* display, const std::vector<std::string>& command, const char* iconClass, bool handOver)
{
    Figures figures;
    for (int run = 0; run < kRuns; ++run) {
        tavrelo::test::TempFolder data("pcclient-bench-");
        const Clock::time_point start = Clock::now();
        const pid_t pid = Start(command, data.Path());
        if (!WaitEmbedded(display, iconClass, true, 20000)) {
            ++figures.failures;
            kill(pid, SIGTERM);
            Finish(pid);
            continue;
        }
        figures.startMs.push_back(Ms(start));
        if (handOver) {
            const Clock::time_point second = Clock::now();
            const int code = Finish(Start(command, data.Path()));
            figures.handOverMs.push_back(Ms(second));
            figures.failures += code == 1 ? 0 : 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        figures.residentKb.push_back(static_cast<double>(ResidentKb(pid)));
        kill(pid, SIGTERM);
        Finish(pid);
        WaitEmbedded(display, iconClass, false, 10000);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) {
        return RunReference(1, argv);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pcclient_bench: no X server; run it under tests/gui/with-x.sh\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return 2;
    }
    const Figures client = Measure(display, {VANTORRA_CLIENT_PATH}, "VantorraClient", true);
    const Figures reference = Measure(display, {self, "--reference"}, "pcclient_bench", false);
    XCloseDisplay(display);

    const double startMs = Median(client.startMs);
    const double referenceStartMs = Median(reference.startMs);
    const double handOverMs = Median(client.handOverMs);
    const double residentKb = Median(client.residentKb);
    const double referenceKb = Median(reference.residentKb);
    std::printf(
        "client_start_to_tray_icon ms=%.1f bare_qt_tray_ms=%.1f goal_ms=%.0f ratio=%.2f goal_ratio=%.2f "
        "failures=%d\n",
        startMs, referenceStartMs, kGoalMs, referenceStartMs > 0 ? startMs / referenceStartMs : 0.0, startMs / kGoalMs,
        client.failures + reference.failures);
    std::printf("client_hand_over ms=%.1f client_start_ms=%.1f ratio=%.2f\n", handOverMs, startMs,
                startMs > 0 ? handOverMs / startMs : 0.0);
    std::printf("client_idle_resident KiB=%.0f bare_qt_tray_KiB=%.0f ratio=%.2f\n", residentKb, referenceKb,
                referenceKb > 0 ? residentKb / referenceKb : 0.0);
    return 0;
}
