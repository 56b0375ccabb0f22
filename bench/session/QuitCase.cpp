// The program's quit after a session of the model's most posts.

#include "TempFolder.h"
#include "TestPorts.h"
#include "TestShell.h"

#include <signal.h>
#include <QProcess>
#include <QProcessEnvironment>

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

namespace {

// The program itself ended by a signal after a session with a display of
// the bench's process: the milliseconds from the signal until it has been
// reaped, or -1 when it did not join or did not end, or SIGTERM ended it with
// another status.
struct Quit {
    // How the session stands at the signal.
    enum class Session { Connected, Left };

    // Resident megabytes at each SIGTERM of a connected session, by display.
    std::map<const tavrelo::sim::DisplaySimulator*, std::vector<double>> connectedMb;

    // Starts the client, drives it over its local rc port to join and, for Left, to leave again,
    // and waits until it is idle before sending the signal. Only the time from the signal to the
    // process's end is measured, so the start and the join do not count.
    double After(tavrelo::sim::DisplaySimulator& display, Session session, int signal = SIGTERM)
    {
        // Declared before the client, so it is destroyed after it: the process never outlives the
        // folder object that holds its data root and working directory.
        tavrelo::test::TempFolder folder("session-bench-quit-");
        const std::string port = std::to_string(tavrelo::test::PickFreePort());
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTORRA_DATA_ROOT"), QString::fromStdString(folder.Path("data")));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Logging rules inherited from the caller's shell could change how much the client logs,
        // and with it the time measured.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(QString::fromStdString(folder.Path()));
        // Errors go straight to the bench's own stderr, while stdout is dropped so that it cannot
        // mix with the figures printed there. No pipe is left that would have to be read.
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
        // The common part of every call, completed by the command's name. The headers carry the
        // display's address, and one call may take up to 60 s.
        const std::string rc =
            "curl -s --noproxy '*' --max-time 60 -H 'Accept: application/json' "
            "-H 'ip: 127.0.0.1' -H 'port: " +
            std::to_string(display.BasePort()) + "' http://127.0.0.1:" + port + "/rc/";
        // The reply holds the value as a quoted string, hence the quotes in the search. An empty
        // reply reads as not connected.
        const auto connected = [&] {
            return tavrelo::test::RunCommand(rc + "GetIsConnected").find("\"true\"") != std::string::npos;
        };
        // Any reply at all shows that the rc port is served; until then a connect command would
        // reach nobody.
        const bool answering = Poll([&] { return !tavrelo::test::RunCommand(rc + "GetIsConnected").empty(); }, 30000);
        // The reply to the command alone is not enough: the state must also turn to connected, and
        // the work that follows must die down, or the signal would land in the middle of the join.
        const bool joined =
            answering && tavrelo::test::RunCommand(rc + "ConnectToDisplay").find("\"success\"") != std::string::npos &&
            Poll(connected, 30000) && Settled(pid);
        bool ready = joined;
        if (joined && session == Session::Left) {
            ready = tavrelo::test::RunCommand(rc + "DisconnectFromDisplay").find("\"success\"") != std::string::npos &&
                    Poll([&] { return !connected(); }, 30000) && Settled(pid);
        }
        // A client that never got ready is killed and waited for here, so it does not run on
        // beside the next round.
        if (!ready) {
            std::fprintf(stderr, "quit: the program did not %s\n", joined ? "leave" : "join");
            client.kill();
            client.waitForFinished(10000);
            return -1;
        }
        // Read before the signal, since the process has no resident memory to read once it has
        // ended.
        const double residentMb = tavrelo::test::ResidentKb(pid) / 1024.0;
        QElapsedTimer took;
        took.start();
        ::kill(pid, signal);
        const bool ended = client.waitForFinished(60000);
        const double ms = took.nsecsElapsed() / 1e6;
        // A killed process never exits normally, so it must return before the status check below,
        // which would count it as a failure.
        if (ended && signal == SIGKILL) {
            return ms;
        }
        // Noted before the exit status is looked at, so a quit that fails below still leaves its
        // memory figure.
        if (session == Session::Connected) {
            connectedMb[&display].push_back(residentMb);
        }
        // The client has to catch SIGTERM and exit with 0. If the signal's default action ended
        // it, QProcess would report a crash exit and the result would be -1.
        if (!ended || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
            std::fprintf(stderr, "quit: the program %s\n", ended ? "ended with another status" : "did not end");
            client.kill();
            client.waitForFinished(10000);
            return -1;
        }
        return ms;
    }

private:
    // Looks at least once, then every 100 ms. The bound is checked only between looks, so a
    // condition that runs a slow command can overrun it by that command's time.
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
                // Less than 5 ms of CPU time between two looks counts as quiet, and ten quiet
                // looks in a row are needed. From 10.000 s, a reading of 10.004 adds one and a
                // following 10.020 sets the count back to 0. The first look comes right after the
                // starting value, so ten span about 0.9 s.
                quiet = now - last < 0.005 ? quiet + 1 : 0;
                last = now;
                return quiet >= 10;
            },
            120000);
    }
};

}  // namespace

// Times the client's quit from a full display, from the same display after leaving it, and from an
// empty one as the reference, first with SIGTERM and then with SIGKILL. The kills show the floor:
// what the system needs to end the process when the program does nothing itself.
void RunQuit(SessionBench& fixture)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    const int rounds = fixture.rounds;
    int& failures = fixture.failures;
    const std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
    tavrelo::sim::DisplaySimulator most(config);
    tavrelo::sim::DisplaySimulator empty(config);
    const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    // All 4096 posts are given this one shared string instead of a copy of the file each.
    const auto picture = std::make_shared<const std::string>(jpeg);
    for (int i = 0; i < 4096; ++i) {
        most.MediaManager().SetThumbnail(
            most.MediaManager().AddElement(config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId, image),
            640, 480, picture);
    }
    if (jpeg.empty() || Failed(most.Start()) || Failed(empty.Start())) {
        std::fprintf(stderr, "no displays to quit from\n");
        ++failures;
    } else {
        Quit quit;
        // The order fixes the indices used below: 0 is the empty display, 1 the full one connected
        // and 2 the full one left; 3 to 5 repeat them with SIGKILL.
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
                // Both ratios use series[0], also for the killed quits: a kill of 30 ms against a
                // whole reference quit of 300 ms gives 0.10.
                return bench::Field("connected_ms", bench::SpreadOf(series[connected]), "%.0f") + " " +
                       bench::Field("left_ms", bench::SpreadOf(series[left]), "%.0f") + " " +
                       bench::Field("reference_ms", bench::SpreadOf(series[reference]), "%.0f") + " " +
                       bench::Field("ratio_connected", bench::SpreadOf(bench::Ratios(series[connected], series[0])),
                                    "%.2f") +
                       " " +
                       bench::Field("ratio_left", bench::SpreadOf(bench::Ratios(series[left], series[0])), "%.2f");
            };
            // The memory comes from connected SIGTERM quits alone; the left and the killed ones
            // add nothing to the map.
            std::printf("quit_after_4096_media %s %s %s\n", figures(1, 2, 0).c_str(),
                        bench::Field("connected_mb", bench::SpreadOf(quit.connectedMb[&most]), "%.0f").c_str(),
                        bench::Field("reference_mb", bench::SpreadOf(quit.connectedMb[&empty]), "%.0f").c_str());
            std::printf("quit_floor_after_4096_media %s\n", figures(4, 5, 3).c_str());
            std::fflush(stdout);
        }
    }
    most.Stop();
    empty.Stop();
}

}  // namespace sessionbench
