// What the client program costs the machine while it sits idle, from /proc:
//   connect_screen_idle  started with nothing to connect to: the connect
//                        screen, listening for displays;
//   connected_idle       connected to the display simulator, nothing shared;
//   ..._rc               the same with the remote control on ("-allowrcport"),
//                        its port listening and nobody using it.
// For each, over a window of SECONDS once the client has settled:
//   wakeups_per_s  voluntary context switches of all the client's threads
//                  per second (each is a thread going to sleep and being
//                  woken again), summed thread by thread every 250 ms;
//   cpu_percent    the client's user and system time, in percent of one core.
// The goal, connected and idle (with the remote control on or off): at most
// 10 wake-ups per second and 0.2 % CPU.
// With --reference the same sessions run, in interleaved rounds (Rounds.h),
// with that build of the client (the build before a change), and the ratios
// are ours over its; every round counts.
// Run it in a network of its own, so that no display around announces itself
// into the measurement, under an X server with a tray:
//   tests/private-network.sh tests/gui/with-x.sh <build>/bench/idle_bench
//       [--seconds N] [--rounds N] [--reference PATH]      (default 60 and 3)
#include "Rounds.h"
#include "TempFolder.h"
#include "TestPorts.h"
#include "TestProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGoalWakeUps = 10.0;
constexpr double kGoalCpuPercent = 0.2;
// After start (connect screen) or after the connections stand (connected),
// before the window opens: the page loads its scene after the tray icon is
// shown, which on a busy machine takes seconds.
constexpr int kSettleSeconds = 15;
constexpr int kConnectSeconds = 60;
constexpr std::chrono::milliseconds kSampleEvery{250};

pid_t Spawn(std::vector<std::string> arguments, const std::string& home)
{
    std::vector<char*> argv = tavrelo::test::ExecVector(arguments);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!home.empty()) {
            setenv("HOME", home.c_str(), 1);
            setenv("VANTORRA_DATA_ROOT", home.c_str(), 1);
            unsetenv("XDG_CACHE_HOME");
            unsetenv("XDG_DATA_HOME");
        }
        // Quiet: the simulator prints a line per call.
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool Exited(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// SIGTERM, then SIGKILL when it has not ended within 10 s.
void End(pid_t pid)
{
    kill(pid, SIGTERM);
    const Clock::time_point start = Clock::now();
    while (!Exited(pid)) {
        if (Clock::now() - start > std::chrono::seconds(10)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The port of an address of /proc/net/tcp ("0100007F:1F90"); 0 when none.
unsigned long PortOf(const std::string& address)
{
    const size_t colon = address.find(':');
    return colon == std::string::npos ? 0 : std::strtoul(address.c_str() + colon + 1, nullptr, 16);
}

// Established TCP connections of this network to the simulator's ports
// (port to port + 2), seen from the client's end.
int ConnectionsTo(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const unsigned long remotePort = PortOf(remote);
        count += state == "01" && remotePort >= port && remotePort <= port + 2u ? 1 : 0;
    }
    return count;
}

// A socket of this network listens on the port.
bool Listening(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && PortOf(local) == port) {
            return true;
        }
    }
    return false;
}

struct Sample {
    double wakeUps = 0;
    double cpuPercent = 0;
};

Sample Measure(pid_t pid, int seconds)
{
    const Clock::time_point start = Clock::now();
    tavrelo::test::WakeUpCounter wakeUps(pid);
    const double cpu = tavrelo::test::CpuSeconds(pid);
    // Samples often enough that a thread that ends in the window (the
    // thread pool lets idle threads go) takes little of its count with it.
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min(end, Clock::now() + kSampleEvery));
        wakeUps.Sample();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Sample sample;
    sample.wakeUps = static_cast<double>(wakeUps.Count()) / elapsed;
    sample.cpuPercent = (tavrelo::test::CpuSeconds(pid) - cpu) * 100.0 / elapsed;
    return sample;
}

// One idle client of the program: on the connect screen, or connected to a
// simulator of its own; with the remote control listening or without. False
// when it did not come up.
bool IdleClient(const std::string& program, const std::string& simulator, bool connected, bool remoteControl,
                int seconds, Sample* out)
{
    tavrelo::test::TempFolder home("idle-bench-");
    std::vector<std::string> arguments = {program, "-allowmultiple", "-username", "Bench"};
    const uint16_t remoteControlPort = remoteControl ? tavrelo::test::PickFreePort() : 0;
    if (remoteControl) {
        arguments.insert(arguments.end(), {"-allowrcport", std::to_string(remoteControlPort)});
    }
    pid_t display = -1;
    uint16_t port = 0;
    if (connected) {
        // The simulator takes the port and the two after it.
        for (int attempt = 0; attempt < 5 && display < 0; ++attempt) {
            port = tavrelo::test::PickFreePort();
            display = Spawn({simulator, "--port", std::to_string(port)}, "");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (Exited(display)) {
                display = -1;
            }
        }
        if (display < 0) {
            std::fprintf(stderr, "idle_bench: the display simulator did not start\n");
            return false;
        }
        arguments.insert(arguments.end(), {"-ip", "127.0.0.1", "-port", std::to_string(port)});
    }
    const pid_t client = Spawn(arguments, home.Path());
    bool ready = !connected;
    for (int waited = 0; connected && !ready && waited < kConnectSeconds * 10 && !Exited(client); ++waited) {
        // Main, callbacks, stream and audio connections.
        ready = ConnectionsTo(port) >= 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ready) {
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        ready = !Exited(client) && (!remoteControl || Listening(remoteControlPort));
    }
    if (ready) {
        *out = Measure(client, seconds);
    } else {
        std::fprintf(stderr, "idle_bench: %s did not %s%s\n", program.c_str(), connected ? "connect" : "start",
                     remoteControl ? " with the remote control listening" : "");
    }
    End(client);
    if (display > 0) {
        End(display);
    }
    return ready;
}

// The cases, each an idle client of one kind.
struct Case {
    const char* name;
    bool connected;
    bool remoteControl;
};
constexpr Case kCases[] = {
    {"connect_screen_idle", false, false},
    {"connected_idle", true, false},
    {"connect_screen_idle_rc", false, true},
    {"connected_idle_rc", true, true},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

struct Side {
    std::string program;
    std::vector<double> wakeUps[kCaseCount];
    std::vector<double> cpu[kCaseCount];
};

void PrintCase(const Case& what, const std::vector<double>& wakeUps, const std::vector<double>& cpu,
               const Side* reference, const std::vector<double>& referenceWakeUps,
               const std::vector<double>& referenceCpu, int seconds, int rounds)
{
    std::string line = std::string(what.name) + " " + bench::Field("wakeups_per_s", bench::SpreadOf(wakeUps), "%.1f") +
                       " " + bench::Field("cpu_percent", bench::SpreadOf(cpu), "%.2f");
    if (reference != nullptr) {
        line += " " + bench::Field("reference_wakeups_per_s", bench::SpreadOf(referenceWakeUps), "%.1f") + " " +
                bench::Field("reference_cpu_percent", bench::SpreadOf(referenceCpu), "%.2f") + " " +
                bench::RatioField(wakeUps, referenceWakeUps) + " " +
                bench::Field("cpu_ratio", bench::SpreadOf(bench::Ratios(cpu, referenceCpu)), "%.2f");
    } else {
        line += " reference=none";
    }
    if (what.connected) {
        char goal[96];
        std::snprintf(goal, sizeof(goal), " goal_wakeups_per_s=%.0f goal_cpu_percent=%.1f", kGoalWakeUps,
                      kGoalCpuPercent);
        line += goal;
    }
    std::printf("%s seconds=%d rounds=%d\n", line.c_str(), seconds, rounds);
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    int rounds = 3;
    std::string referenceProgram;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--reference") == 0) {
            referenceProgram = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: idle_bench [--seconds N] [--rounds N] [--reference PATH]\n");
            return 2;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "idle_bench: no X server; run it under tests/gui/with-x.sh\n");
        return 2;
    }

    Side ours;
    ours.program = VANTORRA_CLIENT_PATH;
    Side reference;
    reference.program = referenceProgram;
    std::vector<Side*> sides = {&ours};
    if (!referenceProgram.empty()) {
        sides.push_back(&reference);
    }
    // Every case for one side.
    auto run = [&](Side* side) {
        Sample samples[kCaseCount];
        bool ran = true;
        for (size_t i = 0; i < kCaseCount && ran; ++i) {
            ran = IdleClient(side->program, DISPLAY_SIM_PATH, kCases[i].connected, kCases[i].remoteControl, seconds,
                             &samples[i]);
        }
        for (size_t i = 0; i < kCaseCount && ran; ++i) {
            side->wakeUps[i].push_back(samples[i].wakeUps);
            side->cpu[i].push_back(samples[i].cpuPercent);
        }
        return ran ? samples[1].wakeUps : -1.0;
    };
    std::vector<std::function<double()>> runs;
    for (Side* side : sides) {
        runs.push_back([&run, side] { return run(side); });
    }
    if (bench::Interleave(rounds, runs).empty()) {
        std::fprintf(stderr, "idle_bench: a round failed\n");
        return 1;
    }
    const Side* against = referenceProgram.empty() ? nullptr : &reference;
    for (size_t i = 0; i < kCaseCount; ++i) {
        PrintCase(kCases[i], ours.wakeUps[i], ours.cpu[i], against, reference.wakeUps[i], reference.cpu[i], seconds,
                  rounds);
    }
    return 0;
}
