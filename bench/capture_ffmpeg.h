#pragma once

// What the capture and stream benchmarks share: percentiles, CPU time of a
// process with all its threads, the X server's process, and ffmpeg grabbing
// the same X screen with x11grab as the reference, measured over a window of
// frames after its start-up.

#include "Rounds.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace capturebench {

// The suite's own percentile and median.
using bench::Median;
using bench::Percentile;

// Seconds on a CPU of every live thread of the process, from the scheduler's
// nanosecond accounting (/proc clock ticks are too coarse for a few seconds
// of a cheap grab); negative when the process cannot be read.
inline double ProcessCpuSeconds(int pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return -1;
    }
    double total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        unsigned long long ns = 0;
        if (f != nullptr) {
            if (std::fscanf(f, "%llu", &ns) == 1) {
                total += static_cast<double>(ns) / 1e9;
            }
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}

// This process, threads that have ended included.
inline double OwnCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The X server that tests/gui/with-x.sh started; 0 when not run under it.
inline int XServerPid()
{
    const char* pid = std::getenv("TAVRELO_X_SERVER_PID");
    return pid != nullptr ? std::atoi(pid) : 0;
}

// CPU of a run over a window of frames: the client's, the X server's, the
// wall-clock time and the number of frames in the window.
struct CpuWindow {
    double client = 0;
    double server = 0;
    double seconds = 0;
    long frames = 0;

    double ClientMsPerFrame() const { return frames > 0 ? client * 1000 / static_cast<double>(frames) : 0; }
    double ServerMsPerFrame() const { return frames > 0 ? server * 1000 / static_cast<double>(frames) : 0; }
    double TotalMsPerFrame() const { return ClientMsPerFrame() + ServerMsPerFrame(); }
    double Fps() const { return seconds > 0 ? static_cast<double>(frames) / seconds : 0; }
};

// Marks the start of a window of a client and the X server.
struct CpuMark {
    double client = 0;
    double server = 0;
    std::chrono::steady_clock::time_point at;
    long frames = 0;

    // This process as the client.
    static CpuMark Own(long frames) { return Make(OwnCpuSeconds(), frames); }
    static CpuMark Of(int pid, long frames) { return Make(ProcessCpuSeconds(pid), frames); }
    static CpuMark Make(double client, long frames)
    {
        CpuMark m;
        m.client = client;
        m.server = ProcessCpuSeconds(XServerPid());
        m.at = std::chrono::steady_clock::now();
        m.frames = frames;
        return m;
    }
    CpuWindow Since(const CpuMark& start) const
    {
        CpuWindow w;
        w.client = client - start.client;
        w.server = server - start.server;
        w.seconds = std::chrono::duration<double>(at - start.at).count();
        w.frames = frames - start.frames;
        return w;
    }
};

// Runs ffmpeg with the x11grab input of this display and the given rate,
// then `output` (codec options and sink), and measures the window from its
// warmup-th to its (warmup + frames)-th frame by its own progress report,
// which comes every 0.1 s; then ends it. The shell prints its pid and execs
// ffmpeg, so the pid is ffmpeg's.
inline CpuWindow FfmpegX11GrabWindow(int width, int height, const char* rate, const std::string& output, long warmup,
                                     long frames)
{
    const char* display = std::getenv("DISPLAY");
    char command[1024];
    std::snprintf(command, sizeof command,
                  "echo $$; exec 2>/dev/null ffmpeg -nostdin -loglevel error -nostats -progress pipe:1 -stats_period 0.1 "
                  "-f x11grab -draw_mouse 0 -framerate %s -video_size %dx%d -i %s -frames:v %ld %s",
                  rate, width, height, display != nullptr ? display : ":0", 4 * (warmup + frames) + 10000,
                  output.c_str());
    FILE* pipe = popen(command, "r");
    CpuWindow window;
    if (pipe == nullptr) {
        return window;
    }
    char line[256];
    int pid = 0;
    if (std::fgets(line, sizeof line, pipe) != nullptr) {
        pid = std::atoi(line);
    }
    CpuMark start;
    bool started = false;
    while (pid > 0 && std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strncmp(line, "frame=", 6) != 0) {
            continue;
        }
        const long frame = std::atol(line + 6);
        if (!started && frame >= warmup) {
            start = CpuMark::Of(pid, frame);
            started = true;
        } else if (started && frame >= start.frames + frames) {
            window = CpuMark::Of(pid, frame).Since(start);
            // Not SIGTERM: ffmpeg then encodes every frame still queued
            // before it exits, which beside busy processes took over 20
            // minutes; the window is measured, the rest is of no use.
            kill(pid, SIGKILL);
            break;
        }
    }
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
    }
    pclose(pipe);
    return window;
}

}  // namespace capturebench
