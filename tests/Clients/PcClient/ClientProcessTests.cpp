// The program itself, started as a user starts it, driven through the X
// server with xdotool and looked at with xwininfo.

#include "BusyProcesses.h"
#include "ClientMain.h"
#include "DisplaySimulator.h"
#include "PcClientTestSupport.h"
#include "SimDiscoverySender.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using tavrelo::test::RunCommand;

namespace {

const auto* const g_appEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QCoreApplication>);

using pcclient_test::WaitFor;

// Longer than any double-click interval.
constexpr unsigned long kPastDoubleClickMs = 1000;

// A window as xwininfo reports it: absolute place and size, mapped or not.
struct XWindow {
    std::string id;
    QRect geometry;
    bool viewable = false;
};

XWindow WindowInfo(const std::string& id)
{
    const QString info = QString::fromStdString(RunCommand("xwininfo -id " + id));
    auto number = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    XWindow window;
    window.id = id;
    window.geometry =
        QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    window.viewable = info.contains(QStringLiteral("Map State: IsViewable"));
    return window;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        lines.push_back(line.trimmed().toStdString());
    }
    return lines;
}

// The limit the program names in its refusal to start, from its log; 0 when
// it has not refused under this limit.
int NamedStartLimit(const std::string& log, int openFiles)
{
    const QRegularExpression line(QStringLiteral("Only %1 open files are allowed; the client needs at least (\\d+) to "
                                                 "start\\.")
                                      .arg(openFiles));
    return line.match(QString::fromStdString(log)).captured(1).toInt();
}

// The program's icons embedded in the tray host's panel.
std::vector<XWindow> TrayIcons()
{
    std::vector<XWindow> icons;
    for (const std::string& tray : Lines(RunCommand("xdotool search --class trayer"))) {
        const QString children = QString::fromStdString(RunCommand("xwininfo -tree -id " + tray));
        const QRegularExpression child(QStringLiteral("(0x[0-9a-f]+) \"VantorraClient\""));
        for (auto match = child.globalMatch(children); match.hasNext();) {
            icons.push_back(WindowInfo(match.next().captured(1).toStdString()));
        }
    }
    return icons;
}

// The main window: the window titled with the product's name.
std::vector<XWindow> MainWindows()
{
    std::vector<XWindow> windows;
    for (const std::string& id : Lines(RunCommand("xdotool search --name '^Zephrane$'"))) {
        windows.push_back(WindowInfo(id));
    }
    return windows;
}

QRect WorkArea()
{
    const QStringList values =
        QString::fromStdString(RunCommand("xprop -root _NET_WORKAREA")).section('=', 1).split(',');
    if (values.size() < 4) {
        return QRect();
    }
    return QRect(values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt());
}

// A click that cannot pair with the one before into a double click.
void Click(const XWindow& window)
{
    QThread::msleep(kPastDoubleClickMs);
    const QPoint centre = window.geometry.center();
    RunCommand("xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click 1");
}

// Closes the window as its close button does: the window manager is asked to
// close it and sends the program its delete request. No keystroke, so it
// works whichever window has the focus on a loaded machine.
void CloseWindow(const XWindow& window)
{
    RunCommand("wmctrl -i -c " + window.id);
}

class ClientProcessTest : public ::testing::Test {
protected:
    // Starts `display` with `streams` taking what the shares send.
    static void StartDisplayTakingShares(tavrelo::sim::DisplaySimulator& display,
                                         tavrelo::RefHolder<tavrelo::sim::SimMediaStreamReceiver>& streams)
    {
        ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        ASSERT_EQ(
            display.RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
            tavrelo::RESULT_OK);
    }

    // loggingRules: QT_LOGGING_RULES for the program; with it, the output is
    // kept for the test instead of passed on.
    // launcher: a program that runs the client with the arguments after its
    // own (prlimit ...), or none.
    std::unique_ptr<QProcess> Start(const QStringList& arguments, const QString& loggingRules = QString(),
                                    const QStringList& launcher = QStringList())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTORRA_DATA_ROOT"), QString::fromStdString(m_root.Path("data")));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (!loggingRules.isNull()) {
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
        }
        if (!launcher.isEmpty()) {
            // The launcher sets a low open-file limit, under which the
            // sanitizer's type check of virtual calls fails on sound calls
            // (it reads the type through a pipe, and no descriptor is free):
            // the program goes on past that report, and the test reads the
            // others from its output (SanitizerFaults). The output goes to a
            // file, which a program writing many reports never waits on.
            // The leak check is left to the runs at the usual limit: it lists
            // the threads through a descriptor, and each such report leaves
            // the runtime's own buffers behind.
            const std::pair<const char*, const char*> added[] = {{"UBSAN_OPTIONS", "halt_on_error=0"},
                                                                 {"ASAN_OPTIONS", "detect_leaks=0"}};
            for (const auto& [variable, option] : added) {
                const QString options = environment.value(QString::fromUtf8(variable));
                environment.insert(
                    QString::fromUtf8(variable),
                    (options.isEmpty() ? QString() : options + QLatin1Char(':')) + QString::fromUtf8(option));
            }
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setStandardOutputFile(QString::fromStdString(PrintedPath()));
        } else {
            process->setProcessChannelMode(loggingRules.isNull() ? QProcess::ForwardedChannels
                                                                 : QProcess::MergedChannels);
        }
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QString::fromStdString(m_root.Path()));
        if (launcher.isEmpty()) {
            process->start(QString::fromUtf8(m_program), arguments);
        } else {
            process->start(launcher.front(), launcher.mid(1) + QStringList{QString::fromUtf8(m_program)} + arguments);
        }
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Start, with SIGINT and SIGHUP at their defaults in the program (a
    // shell starts background jobs with SIGINT ignored, nohup with SIGHUP,
    // and the program leaves an ignored signal ignored), and on the given
    // cores when there are any.
    std::unique_ptr<QProcess> StartForQuitSignals(const QStringList& arguments, const std::vector<int>& cores = {},
                                                  const QString& loggingRules = QString())
    {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        struct sigaction inherited[2]{};
        ::sigaction(SIGINT, &byDefault, &inherited[0]);
        ::sigaction(SIGHUP, &byDefault, &inherited[1]);
        cpu_set_t own;
        CPU_ZERO(&own);
        ::sched_getaffinity(0, sizeof(own), &own);
        if (!cores.empty()) {
            cpu_set_t pinned;
            CPU_ZERO(&pinned);
            for (const int core : cores) {
                CPU_SET(core, &pinned);
            }
            ::sched_setaffinity(0, sizeof(pinned), &pinned);
        }
        auto process = Start(arguments, loggingRules);
        ::sched_setaffinity(0, sizeof(own), &own);
        ::sigaction(SIGINT, &inherited[0], nullptr);
        ::sigaction(SIGHUP, &inherited[1], nullptr);
        return process;
    }

    // Waits for the program's exit; -1 when it does not end.
    static int ExitCode(QProcess& process, int timeoutMs = 30000)
    {
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string SettingsBytes()
    {
        const std::string path =
            Lines(RunCommand("find '" + m_root.Path("data") + "' -name settings_V2.dat")).empty()
                ? std::string()
                : Lines(RunCommand("find '" + m_root.Path("data") + "' -name settings_V2.dat")).front();
        return tavrelo::test::ReadFile(path);
    }

    // What a program started under a launcher printed (Start).
    std::string PrintedPath() { return m_root.Path("printed.txt"); }
    std::string Printed() { return tavrelo::test::ReadFile(PrintedPath()); }

    // The sanitizer's reports in a program's output, but for its type check of
    // a virtual call, which fails where no descriptor is free (Start).
    static std::string SanitizerFaults(const std::string& printed)
    {
        std::string faults;
        for (const std::string& line : Lines(printed)) {
            if (line.find("runtime error:") != std::string::npos &&
                line.find("which does not point to an object of type") == std::string::npos) {
                faults += line + "\n";
            }
        }
        return faults;
    }

    // All the program's log files, oldest first.
    std::string LogText() { return RunCommand("cat $(find '" + m_root.Path("data") + "' -name '*.log' | sort)"); }

    // The program in an X server of its own without a tray host, its message
    // answered with Return, or with the signal named: what without-tray.sh
    // prints.
    std::string RunWithoutATrayHost(const std::string& signalName)
    {
        const std::string script = TAVRELO_SOURCE_DIR "/tests/Clients/PcClient/without-tray.sh";
        const std::string harness = TAVRELO_SOURCE_DIR "/tests/gui/with-x.sh";
        return RunCommand("VANTORRA_DATA_ROOT='" + m_root.Path("data") + "' '" + harness + "' --no-tray bash '" +
                          script + "' '" VANTORRA_CLIENT_PATH "' " + signalName);
    }

    // Starts the program under the open-file limit and checks what it
    // refuses (the log's line), and that it still answers and quits with 0.
    void RefusesWhatItsOpenFileLimitCannotHold(int openFiles, bool shares, const char* refusal);

    tavrelo::test::TempFolder m_root{"pcclient-process-"};
    // The program Start starts.
    const char* m_program = VANTORRA_CLIENT_PATH;
};

TEST_F(ClientProcessTest, StartsInTheTrayWithTheWindowAtTheIconAndQuitsOnClose)
{
    auto client = Start({});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1; })) << "no tray icon embedded";
    ASSERT_TRUE(WaitFor([] { return MainWindows().size() == 1 && MainWindows()[0].viewable; }));
    const XWindow icon = TrayIcons()[0];
    const XWindow window = MainWindows()[0];
    const QRect work = WorkArea();
    // 1080 pixels high: 510 high and 722 wide, 10 pixels inside the work
    // area's corner at the icon.
    EXPECT_EQ(window.geometry.size(), QSize(722, 510));
    EXPECT_EQ(window.geometry.right(), work.right() - 10);
    EXPECT_EQ(window.geometry.bottom(), work.bottom() - 10);
    EXPECT_TRUE(work.contains(icon.geometry.center()) || icon.geometry.bottom() >= work.bottom());

    Click(icon);
    EXPECT_TRUE(WaitFor([] { return !MainWindows()[0].viewable; }));
    Click(icon);
    EXPECT_TRUE(WaitFor([] { return MainWindows()[0].viewable; }));
    EXPECT_EQ(MainWindows()[0].geometry, window.geometry);

    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client), 0);
}

TEST_F(ClientProcessTest, SecondStartHandsOverUnlessMultipleAreAllowed)
{
    auto first = Start({});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    Click(TrayIcons()[0]);
    ASSERT_TRUE(WaitFor([] { return !MainWindows()[0].viewable; }));

    auto second = Start({"-startdocked"});
    EXPECT_EQ(ExitCode(*second), 1);
    EXPECT_TRUE(WaitFor([] { return MainWindows().size() == 1 && MainWindows()[0].viewable; }));
    EXPECT_EQ(TrayIcons().size(), 1u);

    auto third = Start({"-allowmultiple"});
    // Its window, which the close below needs, comes after its icon.
    EXPECT_TRUE(WaitFor([] { return TrayIcons().size() == 2 && MainWindows().size() == 2; }));
    EXPECT_EQ(third->state(), QProcess::Running);
    // The running copy keeps the channel: a further start still hands over.
    auto fourth = Start({});
    EXPECT_EQ(ExitCode(*fourth), 1);
    for (const XWindow& window : MainWindows()) {
        CloseWindow(window);
    }
    EXPECT_EQ(ExitCode(*third), 0);
    EXPECT_EQ(ExitCode(*first), 0);
}

TEST_F(ClientProcessTest, UserNameFromTheCommandLineIsStoredAsUtf8)
{
    auto client = Start({"-allowmultiple", "-username", QStringLiteral("Zoë Ünal")});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    CloseWindow(MainWindows()[0]);
    ASSERT_EQ(ExitCode(*client), 0);
    const std::string settings = SettingsBytes();
    EXPECT_NE(settings.find("Zo\xc3\xab \xc3\x9cnal"), std::string::npos);
    EXPECT_EQ(settings.find("Zo\xeb"), std::string::npos);
}

// "-allowrcport": the remote control answers on loopback, and only there.
TEST_F(ClientProcessTest, RemoteControlPortServesOnLoopback)
{
    const std::string port = std::to_string(tavrelo::test::PickFreePort());
    auto client = Start({"-allowmultiple", "-allowrcport", QString::fromStdString(port)});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    EXPECT_EQ(RunCommand("curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' "
                         "http://127.0.0.1:" +
                         port + "/rc/GetIsConnected"),
              "{\"function\":\"GetIsConnected\",\"isConnected\":\"false\",\"result\":\"success\"}");
    EXPECT_EQ(RunCommand("ss -Hltn 'sport = :" + port + "' | awk '{printf \"%s\", $4}'"), "127.0.0.1:" + port);
    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client), 0);
}

// A log-out (SIGTERM), Ctrl+C (SIGINT) or a hang-up (SIGHUP) ends the
// program as its quit does,
// with a desktop share up and the window showing the display's posts: the
// display sees the session's callbacks unregistered, the log keeps the
// session's end and the settings what was set, and the program ends
// normally (and, with the sanitizers, without a leak).
TEST_F(ClientProcessTest, QuitSignalsEndTheSessionAsAQuitDoes)
{
    constexpr size_t kPosts = 400;
    size_t sessionsEnded = 0;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        tavrelo::sim::DisplaySimulator display;
        const tavrelo::UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
        for (size_t i = 0; i < kPosts; ++i) {
            display.MediaManager().AddElement(
                owner,
                tavrelo::vantorra::client::GetWellKnownMediaTypes()[tavrelo::vantorra::client::MEDIA_TYPE_IMAGE_FILE]);
        }
        ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
        const std::string port = std::to_string(tavrelo::test::PickFreePort());
        auto client = StartForQuitSignals(
            {"-allowmultiple", "-username", "Tester", "-allowrcport", QString::fromStdString(port)});
        // The icon comes before the remote control listens; the window after.
        ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
        const std::string rc =
            "curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' "
            "-H 'ip: 127.0.0.1' -H 'port: " +
            std::to_string(display.BasePort()) + "' http://127.0.0.1:" + port + "/rc/";
        EXPECT_NE(RunCommand(rc + "ConnectToDisplay").find("\"result\":\"success\""), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return RunCommand(rc + "GetIsConnected").find("\"true\"") != std::string::npos; }));
        EXPECT_NE(RunCommand(rc + "ShareDesktop").find("\"result\":\"success\""), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return display.MediaManager().Elements().size() == kPosts + 1; }));
        const size_t unregistered = display.CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 1).size();

        ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), signalNumber), 0);
        // Stopping a desktop share under the sanitizers on a loaded machine
        // can take a good part of a minute.
        EXPECT_EQ(ExitCode(*client, 120000), 0);
        EXPECT_GT(display.CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 1).size(), unregistered);
        // Each run's end, in the log the runs share.
        ++sessionsEnded;
        EXPECT_EQ(Occurrences(LogText(), "User selected to disconnect from display"), sessionsEnded);
        EXPECT_NE(SettingsBytes().find("Tester"), std::string::npos);
        display.Stop();
    }
}

// A log-out with a session on a display that answers none of the calls
// that end it: the program still ends within the session end's one
// deadline.
TEST_F(ClientProcessTest, AQuitSignalWaitsForASilentDisplayOneDeadlineAtMost)
{
    tavrelo::sim::DisplaySimulator display;
    ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
    const std::string port = std::to_string(tavrelo::test::PickFreePort());
    auto client = Start({"-allowmultiple", "-username", "Tester", "-allowrcport", QString::fromStdString(port)});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    const std::string rc =
        "curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' -H 'ip: 127.0.0.1' "
        "-H 'port: " +
        std::to_string(display.BasePort()) + "' http://127.0.0.1:" + port + "/rc/";
    EXPECT_NE(RunCommand(rc + "ConnectToDisplay").find("\"result\":\"success\""), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return RunCommand(rc + "GetIsConnected").find("\"true\"") != std::string::npos; }));
    ASSERT_TRUE(display.WaitForCall(tavrelo::sim::SIM_IID_MEDIA_LAYOUT, 0, 10000));
    constexpr uint16_t kUnregister = 1;
    for (const tavrelo::UUID& interfaceId :
         {tavrelo::sim::SIM_IID_MEDIA_LAYOUT, tavrelo::sim::SIM_IID_MEDIA_MANAGER, tavrelo::sim::SIM_IID_CONNECTION}) {
        display.DelayReplies(interfaceId, kUnregister, 30000);
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGTERM), 0);
    // Ended by the program, not by its watchdog: three calls that each
    // waited a time-out of their own outlasted the quit's limit.
    EXPECT_EQ(ExitCode(*client), 0);
    // One deadline for the three: once it passed, the calls still waiting
    // failed, and the later ones at once.
    EXPECT_EQ(Occurrences(LogText(), "The display did not answer the end of the session within"), 1);
    display.Stop();
}

// The tray host of this test's X server (each harness runs one of its own).
pid_t TrayHost()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return -1;
    }
    for (const std::string& pid : Lines(RunCommand("pgrep -x trayer"))) {
        std::string environment = tavrelo::test::ReadFile("/proc/" + pid + "/environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment + "\n").find("\nDISPLAY=" + std::string(display) + "\n") != std::string::npos) {
            return static_cast<pid_t>(std::stoi(pid));
        }
    }
    return -1;
}

// True once the process catches the signal (its handler installed).
bool Catches(qint64 pid, int signalNumber)
{
    std::istringstream status(tavrelo::test::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    const unsigned long long bit = 1ull << (signalNumber - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            return (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
    }
    return false;
}

// Two of the cores this process may run on (one where it has only one).
std::vector<int> TwoCores()
{
    cpu_set_t own;
    CPU_ZERO(&own);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof(own), &own) != 0) {
        return cores;
    }
    for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core) {
        if (CPU_ISSET(core, &own)) {
            cores.push_back(core);
        }
    }
    return cores;
}

// A log-out, a Ctrl+C or a hang-up at any moment of the start-up ends the
// program as its quit does, with 0, within the time a quit may take, also
// with its two cores kept busy by other processes (which makes the start
// several times slower): as soon as the handler is in place; while the
// window waits for the tray host to embed its icon (held there by stopping
// the host, which then takes the whole second); as the remote control comes
// up and the automatic connection starts; and while that connection reaches
// the display.
TEST_F(ClientProcessTest, AQuitSignalDuringStartUpEndsTheProgramNormally)
{
    tavrelo::sim::DisplaySimulator display;
    ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
    const pid_t trayHost = TrayHost();
    ASSERT_GT(trayHost, 0);
    const std::string rcPort = std::to_string(tavrelo::test::PickFreePort());
    const QStringList connecting = {"-ip",          "127.0.0.1",
                                    "-port",        QString::number(display.BasePort()),
                                    "-allowrcport", QString::fromStdString(rcPort)};
    const struct {
        const char* point;
        int signalNumber;
        bool holdTrayHost;
        bool connects;
        std::function<bool(qint64 pid)> reached;
    } points[] = {
        // SIGHUP's handler goes in last.
        {"handler installed", SIGHUP, false, false, [](qint64 pid) { return Catches(pid, SIGHUP); }},
        {"waiting for the tray host", SIGTERM, true, false,
         [](qint64 pid) {
             // The wait sleeps between its looks at the icon; nothing else
             // of the start sleeps on that thread.
             const std::string thread = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/wchan";
             return tavrelo::test::ReadFile(thread).find("nanosleep") != std::string::npos;
         }},
        {"remote control listening", SIGINT, false, true,
         [&](qint64) { return !RunCommand("ss -Hltn 'sport = :" + rcPort + "'").empty(); }},
        {"connection reaching the display", SIGHUP, false, true, [&](qint64) { return !display.Calls().empty(); }},
    };
    const qint64 limitMs = QuitSignalTimeLimit().count();
    const std::vector<int> cores = TwoCores();
    const tavrelo::test::BusyProcesses busy(cores);
    for (const auto& point : points) {
        SCOPED_TRACE(point.point);
        display.ClearCalls();
        // Resumed whatever happens.
        struct Resume {
            pid_t pid;
            bool stopped;
            ~Resume()
            {
                if (stopped) {
                    ::kill(pid, SIGCONT);
                }
            }
        } resume{trayHost, point.holdTrayHost};
        if (point.holdTrayHost) {
            ASSERT_EQ(::kill(trayHost, SIGSTOP), 0);
        }
        QStringList arguments = {"-allowmultiple", "-username", "Tester"};
        if (point.connects) {
            arguments += connecting;
        }
        auto client = StartForQuitSignals(arguments, cores);
        const qint64 pid = client->processId();
        ASSERT_TRUE(WaitFor([&] { return point.reached(pid) || client->state() != QProcess::Running; }, 60000));
        ASSERT_EQ(client->state(), QProcess::Running);
        QElapsedTimer took;
        took.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), point.signalNumber), 0);
        EXPECT_EQ(ExitCode(*client, static_cast<int>(limitMs) + 15000), 0);
        EXPECT_LT(took.elapsed(), limitMs);
        std::printf("quit signal at \"%s\": ended after %lld ms\n", point.point,
                    static_cast<long long>(took.elapsed()));
    }
    display.Stop();
}

// The line of a quit signal's time limit ending the program.
constexpr const char* kEndedByTheTimeLimit = "the program did not end within";

// True once the process has stopped (SIGSTOP) and not been continued.
bool Stopped(qint64 pid)
{
    const std::string stat = tavrelo::test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && stat.compare(name + 1, 3, " T ") == 0;
}

// The program's threads of the toolkit's global pool.
int PooledThreads(qint64 pid)
{
    return std::stoi(RunCommand("cat /proc/" + std::to_string(pid) + "/task/*/comm | grep -c '^Thread (pooled)$'"));
}

// The unix sockets the program listens on (the window's single-instance
// channel is the only one).
int ListeningSockets(qint64 pid)
{
    std::set<std::string> own;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(folder + QLatin1Char('/') + fd);
        if (target.contains(QStringLiteral("socket:["))) {
            own.insert(target.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0).toStdString());
        }
    }
    int listening = 0;
    // Num RefCount Protocol Flags Type St Inode Path; the flags of a
    // listening socket are 00010000.
    std::istringstream table(tavrelo::test::ReadFile("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode;
        listening += flags == "00010000" && own.count(inode) != 0 ? 1 : 0;
    }
    return listening;
}

// The tests' build of the program started with its start-up held at the
// steps named (it stops itself there until continued), with SIGINT and SIGHUP
// at their defaults.
class HeldStartTest : public ClientProcessTest {
protected:
    HeldStartTest() { m_program = VANTORRA_HELD_CLIENT_PATH; }

    std::unique_ptr<QProcess> StartHeldAt(const char* steps, const QStringList& arguments)
    {
        qputenv("VANTORRA_HOLD_START_AT", steps);
        auto client = StartForQuitSignals(arguments, {}, QStringLiteral(""));
        qunsetenv("VANTORRA_HOLD_START_AT");
        return client;
    }

    // A signal for the thread held at the step (the program's main thread),
    // so that its handler has run before that thread goes on; one sent to
    // the process may be handled by another thread a moment later.
    static int SignalHeldThread(qint64 pid, int signalNumber)
    {
        return static_cast<int>(::syscall(SYS_tgkill, static_cast<pid_t>(pid), static_cast<pid_t>(pid), signalNumber));
    }

    // Waits until the program has stopped at its next held step.
    static bool ReachesHeldStep(QProcess& client)
    {
        const qint64 pid = client.processId();
        return WaitFor([&] { return Stopped(pid) || client.state() != QProcess::Running; }, 60000) &&
               client.state() == QProcess::Running;
    }

    // The program held where its window is built, its X server stopped (the
    // build then waits on it, as on a machine under heavy load), and the
    // signal sent there before the start goes on.
    void SignalABuildThatWaitsForTheXServer(int signalNumber, std::unique_ptr<QProcess>& client)
    {
        const char* server = std::getenv("TAVRELO_X_SERVER_PID");
        ASSERT_NE(server, nullptr);
        client = StartHeldAt("building", {"-allowmultiple"});
        const qint64 pid = client->processId();
        ASSERT_TRUE(ReachesHeldStep(*client)) << client->readAll().toStdString();
        m_xServer = static_cast<pid_t>(std::atoi(server));
        ASSERT_EQ(::kill(m_xServer, SIGSTOP), 0);
        // kill succeeds on a server that has ended and not been reaped: one
        // ended by something outside the test fails here, not as the
        // program's lost connection.
        ASSERT_TRUE(WaitFor([&] { return Stopped(m_xServer); }, 10000))
            << "the X server is not stopped: " << tavrelo::test::ReadFile("/proc/" + std::to_string(m_xServer) + "/stat");
        ASSERT_EQ(SignalHeldThread(pid, signalNumber), 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
    }

    // Resumed whatever happens: the harness ends it afterwards.
    void TearDown() override
    {
        if (m_xServer != 0) {
            ::kill(m_xServer, SIGCONT);
        }
    }

    pid_t m_xServer = 0;
};

// A quit signal that comes just before a costly step of the start-up is
// taken there: the step and those after it start nothing (what the command
// line sets is still stored) and the program ends with 0. Before the
// toolkit's threads, none of the global pool's threads is started by the
// time the window would be built; before the window, its single-instance
// channel does not listen where the window would be whole.
TEST_F(HeldStartTest, AQuitSignalBeforeACostlyStepStartsNothingMore)
{
    const struct {
        const char* steps;
        int signalNumber;
        std::function<int(qint64 pid)> started;
    } cases[] = {
        {"threads,window", SIGHUP, PooledThreads},
        {"window,up", SIGTERM, ListeningSockets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        auto client = StartHeldAt(c.steps, {"-allowmultiple", "-username", "Tester"});
        const qint64 pid = client->processId();
        ASSERT_TRUE(ReachesHeldStep(*client)) << client->readAll().toStdString();
        const int before = c.started(pid);
        ASSERT_EQ(SignalHeldThread(pid, c.signalNumber), 0);
        // Continued by the time kill returns: a stop seen after it is the
        // next step's.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
        ASSERT_TRUE(ReachesHeldStep(*client)) << client->readAll().toStdString();
        EXPECT_LE(c.started(pid), before);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
        EXPECT_EQ(ExitCode(*client), 0);
        EXPECT_NE(SettingsBytes().find("Tester"), std::string::npos);
    }
}

// A quit signal while the window is being built, where the build takes
// longer than a quit may (its X server answers only after that long, as a
// machine under heavy load makes it): the start goes on, takes the request,
// and the program ends normally with 0.
TEST_F(HeldStartTest, AQuitSignalWaitsForASlowStartUp)
{
    std::unique_ptr<QProcess> client;
    SignalABuildThatWaitsForTheXServer(SIGINT, client);
    if (HasFatalFailure()) {
        return;
    }
    // The stall the slow build goes through, longer than a quit may take.
    QThread::msleep(static_cast<unsigned long>(QuitSignalTimeLimit().count()) + 2000);
    ASSERT_EQ(::kill(m_xServer, SIGCONT), 0);
    const int status = ExitCode(*client);
    const std::string printed = client->readAll().toStdString();
    EXPECT_EQ(status, 0) << printed;
    EXPECT_EQ(printed.find(kEndedByTheTimeLimit), std::string::npos) << printed;
}

// A start-up that is stuck once a quit signal came (its window waits for an
// X server that no longer answers) is still ended, by the start-up's limit,
// as a shell reports SIGTERM.
TEST_F(HeldStartTest, AQuitSignalEndsAStartUpThatIsStuck)
{
    std::unique_ptr<QProcess> client;
    SignalABuildThatWaitsForTheXServer(SIGTERM, client);
    if (HasFatalFailure()) {
        return;
    }
    const qint64 limitMs = QuitSignalStartUpLimit().count();
    const int status = ExitCode(*client, static_cast<int>(limitMs) + 15000);
    const std::string printed = client->readAll().toStdString();
    EXPECT_EQ(status, 128 + SIGTERM) << printed;
    EXPECT_NE(printed.find("Quit signal 15: the program did not end within " + std::to_string(limitMs) + " ms"),
              std::string::npos)
        << printed;
}

// The program a user starts has no hold on its start-up: with the setting
// that holds the tests' build at every step, it comes up in the tray with its
// window, and quits on close with 0.
TEST_F(ClientProcessTest, StartsWholeWhereTheTestsWouldHoldItsStartUp)
{
    qputenv("VANTORRA_HOLD_START_AT", "threads,window,building,up");
    auto client = Start({"-allowmultiple"});
    qunsetenv("VANTORRA_HOLD_START_AT");
    const qint64 pid = client->processId();
    ASSERT_TRUE(WaitFor([&] {
        return Stopped(pid) || (TrayIcons().size() == 1 && MainWindows().size() == 1 && MainWindows()[0].viewable);
    }));
    ASSERT_FALSE(Stopped(pid)) << "stopped at a step of its start-up";
    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client), 0);
}

// A quit at once after a start with a remembered display whose probe is held
// up (the display takes the connection and keeps its answer to the version
// call): the quit stops the probe, and the recent displays close before the
// program ends (their store is compacted, as every close does) instead of
// being left to a probe that the end of the process cuts off. The program
// ends with 0 within the time a quit may take.
TEST_F(ClientProcessTest, AQuitStopsTheProbesOfTheRecentDisplays)
{
    constexpr uint16_t kVersion = 5;
    tavrelo::sim::DisplaySimulator display;
    ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
    auto first = Start(
        {"-allowmultiple", "-username", "Tester", "-ip", "127.0.0.1", "-port", QString::number(display.BasePort())});
    ASSERT_TRUE(WaitFor([&] { return display.Users().size() == 1; }));
    ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGTERM), 0);
    ASSERT_EQ(ExitCode(*first), 0);

    const std::vector<std::string> stores =
        Lines(RunCommand("find '" + m_root.Path("data") + "' -name zephraneMRU_V2.dat"));
    ASSERT_EQ(stores.size(), 1u);
    const auto sql = [&](const std::string& statements) {
        std::string output;
        EXPECT_TRUE(tavrelo::test::RunSqliteShell(stores[0], statements, m_root.Path("store.sql"), &output));
        return output;
    };
    // Free pages, which only a close of the store takes away.
    sql("CREATE TABLE filler(b); INSERT INTO filler VALUES (randomblob(65536)); DROP TABLE filler;");
    ASSERT_NE(sql("PRAGMA freelist_count;"), "0");

    display.DelayReplies(tavrelo::sim::SIM_IID_CONNECTION, kVersion, 60000);
    auto client = Start({"-allowmultiple"});
    ASSERT_TRUE(display.WaitForHeldReply(tavrelo::sim::SIM_IID_CONNECTION, kVersion, 60000));
    QElapsedTimer took;
    took.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(*client), 0);
    EXPECT_LT(took.elapsed(), QuitSignalTimeLimit().count());
    std::printf("quit with a probe held up: ended after %lld ms\n", static_cast<long long>(took.elapsed()));
    EXPECT_EQ(sql("PRAGMA freelist_count;"), "0") << "the recent displays were not closed";
    display.Stop();
}

// The soft and the hard limit on open files of a running process.
std::string OpenFileLimits(qint64 pid)
{
    return RunCommand("awk '/^Max open files/ {printf \"%s %s\", $4, $5}' /proc/" + std::to_string(pid) + "/limits");
}

// Started with a limit on open files too low for a session's sockets (32;
// connecting took the 33rd), the program raises it to its hard limit and
// connects.
TEST_F(ClientProcessTest, RaisesItsOpenFileLimitForASession)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GT(files.rlim_max, 128u);
    const std::string hard = std::to_string(files.rlim_max);
    tavrelo::sim::DisplaySimulator display;
    ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
    const std::string port = std::to_string(tavrelo::test::PickFreePort());
    auto client = Start({"-allowmultiple", "-username", "Tester", "-allowrcport", QString::fromStdString(port)},
                        QString(), {"prlimit", QString::fromStdString("--nofile=32:" + hard), "--"});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    EXPECT_EQ(OpenFileLimits(client->processId()), hard + " " + hard);
    const std::string rc =
        "curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' "
        "-H 'ip: 127.0.0.1' -H 'port: " +
        std::to_string(display.BasePort()) + "' http://127.0.0.1:" + port + "/rc/";
    EXPECT_NE(RunCommand(rc + "ConnectToDisplay").find("\"result\":\"success\""), std::string::npos);
    EXPECT_TRUE(
        WaitFor([&] { return RunCommand(rc + "GetIsConnected").find("\"true\"") != std::string::npos; }, 20000));
    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client), 0);
    EXPECT_EQ(SanitizerFaults(Printed()), "");
    display.Stop();
}

void ClientProcessTest::RefusesWhatItsOpenFileLimitCannotHold(int openFiles, bool shares, const char* refusal)
{
    // The share page's buttons, from the window's corner (722x510).
    const QPoint desktopButton(245, 298);
    const QPoint mediaFileButton(421, 298);
    // A message or the window answers within this even under the
    // sanitizers on two busy cores; a program that died or froze fails fast.
    constexpr int kAnswerMs = 15000;
    tavrelo::sim::DisplaySimulator display;
    ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
    const QString limit = QString::number(openFiles);
    const std::string rcPort = std::to_string(tavrelo::test::PickFreePort());
    QStringList arguments = {"-allowmultiple", "-startvisible", "-username", "Tester"};
    if (shares) {
        arguments += {"-ip", "127.0.0.1", "-port", QString::number(display.BasePort())};
    } else {
        arguments += {"-allowrcport", QString::fromStdString(rcPort)};
    }
    auto client = Start(arguments, QString(), {"prlimit", "--nofile=" + limit + ":" + limit, "--"});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    EXPECT_EQ(OpenFileLimits(client->processId()), limit.toStdString() + " " + limit.toStdString());
    const auto log = [&] { return LogText(); };
    EXPECT_NE(log().find("Only " + limit.toStdString() + " open files are allowed; a session may need 128."),
              std::string::npos);
    const XWindow window = MainWindows()[0];
    const auto click = [&](const QPoint& at) {
        const QPoint point = window.geometry.topLeft() + at;
        RunCommand("xdotool mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) + " click 1");
    };
    // The window as the user sees it, and the share of its pixels that
    // differ from a former look (by more than a fifth of the range).
    const auto look = [&](const std::string& name) {
        const std::string shot = m_root.Path(name + ".png");
        RunCommand("import -window " + window.id + " png:'" + shot + "'");
        return shot;
    };
    const auto changed = [&](const std::string& former) {
        const std::string now = look("now");
        const double differing =
            QString::fromStdString(RunCommand("compare -metric AE -fuzz 20% '" + now + "' '" + former + "' null: 2>&1"))
                .toDouble();
        return differing / (window.geometry.width() * window.geometry.height());
    };
    // Windows besides the main one and the tray's.
    const auto others = [&] { return RunCommand("wmctrl -l | grep -v -e ' Zephrane$' -e ' panel$' | wc -l"); };
    if (shares) {
        ASSERT_TRUE(WaitFor([&] { return display.Users().size() == 1; }, 20000)) << log();
        ASSERT_TRUE(display.WaitForCall(tavrelo::sim::SIM_IID_MEDIA_LAYOUT, 0, 10000));
        // A limit the program starts under holds a session with its largest
        // share: it is lowered under the running program, to one short of a
        // share's beside what the session holds.
        const std::string pid = std::to_string(client->processId());
        const int held =
            std::stoi(RunCommand("ls /proc/" + pid + "/fd | awk '$1 < " + limit.toStdString() + "' | wc -l"));
        openFiles = held + static_cast<int>(tavrelo::vantorra::client::OpenFileHeadroom::kToShare) - 1;
        RunCommand("prlimit --pid " + pid + " --nofile=" + std::to_string(openFiles) + ":" + std::to_string(openFiles));
        for (const QPoint& button : {desktopButton, mediaFileButton}) {
            QThread::msleep(kPastDoubleClickMs);
            const std::string before = look("before");
            click(button);
            // Told in the window's own dialog, which dims the window; no
            // window of its own, no file dialog.
            EXPECT_TRUE(WaitFor([&] { return changed(before) > 0.1; }, kAnswerMs)) << "the window shows nothing";
            EXPECT_EQ(others(), "0\n") << RunCommand("wmctrl -l");
            // Return, where the click left the keys, closes it.
            RunCommand("xdotool key Return");
            EXPECT_TRUE(WaitFor([&] { return changed(before) < 0.02; }, kAnswerMs)) << "the message stays";
            ASSERT_EQ(client->state(), QProcess::Running);
        }
        EXPECT_TRUE(display.MediaManager().Elements().empty());
        EXPECT_NE(log().find(refusal), std::string::npos) << log();
        // The session and its refusals leave the reserve free. The
        // program's background threads may hold one more for a moment; what
        // stays open is counted.
        int open = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                open = std::stoi(RunCommand("ls /proc/" + std::to_string(client->processId()) + "/fd | wc -l"));
                return open <= openFiles - static_cast<int>(tavrelo::vantorra::client::OpenFileHeadroom::kReserve);
            },
            kAnswerMs))
            << open << " descriptors open";
    } else {
        // A start with too few left for a session is refused: the limit is
        // lowered under the running program, to one short of a session's
        // beside what it holds, and the remote control asks for a connect.
        const std::string pid = std::to_string(client->processId());
        const int open =
            std::stoi(RunCommand("ls /proc/" + pid + "/fd | awk '$1 < " + limit.toStdString() + "' | wc -l"));
        const std::string lowered =
            std::to_string(open + static_cast<int>(tavrelo::vantorra::client::OpenFileHeadroom::kToConnect) - 1);
        RunCommand("prlimit --pid " + pid + " --nofile=" + lowered + ":" + lowered);
        RunCommand("curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' -H 'ip: 127.0.0.1' -H 'port: " +
                   std::to_string(display.BasePort()) + "' http://127.0.0.1:" + rcPort + "/rc/ConnectToDisplay");
        EXPECT_TRUE(WaitFor([&] { return log().find(refusal) != std::string::npos; }, 20000)) << log();
        EXPECT_TRUE(display.Calls().empty()) << "the display was reached";
    }
    ASSERT_EQ(client->state(), QProcess::Running);
    Click(TrayIcons()[0]);
    EXPECT_TRUE(WaitFor([] { return !MainWindows()[0].viewable; }, kAnswerMs));
    Click(TrayIcons()[0]);
    EXPECT_TRUE(WaitFor([] { return MainWindows()[0].viewable; }, kAnswerMs));
    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client, kAnswerMs), 0);
    EXPECT_EQ(SanitizerFaults(Printed()), "");
    display.Stop();
}

// Where the hard limit is as low, the program comes up and says in its log
// that a session may need more. A connect or a share that would run short of
// descriptors is refused, and the program still answers: its tray icon hides
// and shows the window, and it quits with 0. With the limit lowered under
// the running program to one short of a session's, a connect asked for by
// the remote control is refused; with it lowered to one short of a share's
// once the session (started from the command line, as a click on a display
// does) is up, a desktop share and then Media File are each refused in the
// window with the few descriptors left.
TEST_F(ClientProcessTest, SaysSoWhenItsOpenFileLimitIsTooLowForASession)
{
    RefusesWhatItsOpenFileLimitCannotHold(64, false, "Too few open files left for a session: ");
}

TEST_F(ClientProcessTest, SaysSoWhenItsOpenFileLimitIsTooLowForAShare)
{
    RefusesWhatItsOpenFileLimitCannotHold(64, true, "Too few open files left for a share: ");
}

// The program under each open-file limit, as a remote control drives it:
// started with the remote control on and an address to connect to, then
// ShareDesktop and ShareImage, then a quit. No limit ends it: below what it
// needs to come up it says so (its log, a message) and ends with 1; above,
// each command is answered, a share or a session refused for want of
// descriptors as a failure (and logged), and the quit ends it with 0; the log
// stays small.
class OpenFileLimitTest : public ClientProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpenFileLimitTest, NoLimitEndsTheProgram)
{
    constexpr int kAnswerMs = 20000;
    const int openFiles = GetParam();
    const QString limit = QString::number(openFiles);
    tavrelo::sim::DisplaySimulator display;
    tavrelo::RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    ASSERT_NO_FATAL_FAILURE(StartDisplayTakingShares(display, streams));
    const std::string port = std::to_string(tavrelo::test::PickFreePort());
    auto client = Start({"-allowmultiple", "-username", "Tester", "-allowrcport", QString::fromStdString(port), "-ip",
                         "127.0.0.1", "-port", QString::number(display.BasePort())},
                        QStringLiteral(""), {"prlimit", "--nofile=" + limit + ":" + limit, "--"});
    std::string printed;
    // Below the early floor it refuses at once; above, once it has counted
    // what is left, where the rest of its start and a session would not fit
    // (what the desktop holds decides), naming the limit it needs.
    ASSERT_TRUE(WaitFor([&] { return !TrayIcons().empty() || NamedStartLimit(LogText(), openFiles) != 0; }, kAnswerMs))
        << Printed();
    const int needed = NamedStartLimit(LogText(), openFiles);
    if (openFiles < static_cast<int>(kOpenFilesToStart)) {
        EXPECT_NE(needed, 0) << "below the floor it does not start";
    }
    if (openFiles >= 64) {
        EXPECT_EQ(needed, 0) << "the limit holds the start and a session";
    }
    if (needed != 0) {
        EXPECT_GT(needed, openFiles);
        // Its message, the only window; it ends once the message is read.
        std::vector<XWindow> shown;
        ASSERT_TRUE(WaitFor([&] { return (shown = MainWindows()).size() == 1 && shown[0].viewable; }, kAnswerMs));
        EXPECT_TRUE(TrayIcons().empty());
        RunCommand("xdotool windowactivate --sync " + shown[0].id + " key Return");
        EXPECT_EQ(ExitCode(*client), 1);
        printed = Printed();
    } else {
        ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }, kAnswerMs)) << Printed();
        const std::string rc =
            "curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' http://127.0.0.1:" + port + "/rc/";
        const std::string sessionRefused = "Too few open files left for a session: ";
        // The connect started from the command line goes through or is
        // refused, and the remote control answers: a request that finds no
        // descriptor free for its connection (start-up's files and threads
        // take theirs meanwhile) is refused unanswered.
        bool connected = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string reply = RunCommand(rc + "GetIsConnected");
                connected = reply.find("\"isConnected\":\"true\"") != std::string::npos;
                const bool answered = reply.find("\"isConnected\":") != std::string::npos;
                return answered && (connected || LogText().find(sessionRefused) != std::string::npos);
            },
            kAnswerMs))
            << LogText() << "\nstate " << client->state() << " printed:\n"
            << Printed();
        size_t posted = 0;
        for (const std::string& share : {std::string("ShareDesktop"), std::string("ShareImage")}) {
            SCOPED_TRACE(share);
            const std::string reply =
                RunCommand(rc + share + " -H 'filename: " TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg'");
            const std::string head = "{\"function\":\"" + share + "\",\"mediaId\":\"";
            ASSERT_EQ(reply.find(head), 0u) << "no answer: " << reply << "\n" << LogText();
            if (reply.find("\"result\":\"success\"") != std::string::npos) {
                ++posted;
                continue;
            }
            EXPECT_EQ(reply, head + "00000000-0000-0000-0000-000000000000\",\"result\":\"failure\"}");
            EXPECT_NE(LogText().find(connected ? "Too few open files left for a share: " : sessionRefused),
                      std::string::npos)
                << LogText();
        }
        EXPECT_TRUE(WaitFor([&] { return display.MediaManager().Elements().size() == posted; }, kAnswerMs))
            << display.MediaManager().Elements().size() << " on the display, " << posted << " posted\n"
            << LogText();
        if (openFiles >= 64) {
            EXPECT_EQ(posted, 2u) << "the limit holds a session with both shares";
        }
        CloseWindow(MainWindows()[0]);
        const int status = ExitCode(*client, 60000);
        printed = Printed();
        EXPECT_EQ(status, 0) << printed;
    }
    EXPECT_EQ(printed.find("GLib"), std::string::npos) << printed;
    EXPECT_EQ(SanitizerFaults(printed), "");
    const int64_t logBytes = std::stoll(RunCommand("cat $(find '" + m_root.Path("data") + "' -name '*.log') | wc -c"));
    EXPECT_LT(logBytes, 1000000);
    display.Stop();
}

INSTANTIATE_TEST_SUITE_P(Limits, OpenFileLimitTest,
                         ::testing::Values(24, 28, 32, 36, 38, 39, 40, 41, 42, 43, 44, 45, 46, 48, 56, 64),
                         [](const ::testing::TestParamInfo<int>& limit) { return std::to_string(limit.param); });

// Started at exactly the limit its refusal to start names (read from the
// refusals of starts below and at the floor, which name the same), with the
// remote control on, the program lets a person do what a session is for:
// connect, share an image, a video and the desktop, leave, connect again and
// share the three again; then it quits with 0.
TEST_F(ClientProcessTest, AtTheLimitItsRefusalNamesAPersonConnectsAndSharesTwice)
{
    constexpr int kAnswerMs = 20000;
    tavrelo::sim::DisplaySimulator display;
    tavrelo::RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    ASSERT_NO_FATAL_FAILURE(StartDisplayTakingShares(display, streams));
    const std::string video = m_root.Path("clip.mp4");
    tavrelo::test::WriteFile(video, tavrelo::sim::SimMediaStreamReceiver::IvfFileHeader(64, 48, 0));
    const std::string port = std::to_string(tavrelo::test::PickFreePort());
    const QStringList arguments = {"-allowmultiple", "-username", "Tester", "-allowrcport",
                                   QString::fromStdString(port)};
    const auto prlimit = [](int openFiles) {
        const QString limit = QString::number(openFiles);
        return QStringList{"prlimit", "--nofile=" + limit + ":" + limit, "--"};
    };
    // Refused below the floor, at once, and at it, once it has counted what
    // is left: both refusals name the one limit.
    const int tooLow[] = {static_cast<int>(kOpenFilesToStart) - 8, static_cast<int>(kOpenFilesToStart)};
    int named = 0;
    for (const int openFiles : tooLow) {
        SCOPED_TRACE(openFiles);
        auto refused = Start(arguments, QStringLiteral(""), prlimit(openFiles));
        std::vector<XWindow> shown;
        ASSERT_TRUE(WaitFor([&] { return (shown = MainWindows()).size() == 1 && shown[0].viewable; })) << Printed();
        const int limit = NamedStartLimit(LogText(), openFiles);
        ASSERT_GT(limit, openFiles) << LogText();
        if (named != 0) {
            EXPECT_EQ(limit, named) << LogText();
        }
        named = std::max(named, limit);
        RunCommand("xdotool windowactivate --sync " + shown[0].id + " key Return");
        EXPECT_EQ(ExitCode(*refused), 1);
        std::printf("the refusal under %d open files names %d\n", openFiles, limit);
    }

    auto client = Start(arguments, QStringLiteral(""), prlimit(named));
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }, kAnswerMs))
        << LogText() << Printed();
    const std::string rc =
        "curl -s --noproxy '*' --max-time 30 -H 'Accept: application/json' -H 'ip: 127.0.0.1' "
        "-H 'port: " +
        std::to_string(display.BasePort()) + "' http://127.0.0.1:" + port + "/rc/";
    const auto connected = [&] { return RunCommand(rc + "GetIsConnected").find("\"true\"") != std::string::npos; };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NE(RunCommand(rc + "ConnectToDisplay").find("\"result\":\"success\""), std::string::npos) << LogText();
        ASSERT_TRUE(WaitFor(connected, kAnswerMs)) << LogText();
        ASSERT_TRUE(WaitFor([&] { return display.Users().size() == 1; }, kAnswerMs));
        const std::pair<std::string, std::string> shares[] = {
            {"ShareImage", TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg"},
            {"ShareVideo", video},
            {"ShareDesktop", ""},
        };
        for (const auto& [share, file] : shares) {
            SCOPED_TRACE(share);
            const std::string reply = RunCommand(rc + share + (file.empty() ? "" : " -H 'filename: " + file + "'"));
            EXPECT_NE(reply.find("\"result\":\"success\""), std::string::npos) << reply << "\n" << LogText();
            const std::string mediaId = QRegularExpression(QStringLiteral("\"mediaId\":\"([^\"]*)\""))
                                            .match(QString::fromStdString(reply))
                                            .captured(1)
                                            .toStdString();
            EXPECT_TRUE(WaitFor(
                [&] {
                    const auto elements = display.MediaManager().Elements();
                    return std::any_of(elements.begin(), elements.end(),
                                       [&](const auto& element) { return element.id.ToString() == mediaId; });
                },
                kAnswerMs))
                << reply;
        }
        // The image's and the video's files arrive whole.
        EXPECT_TRUE(streams->WaitFor(
            [&](const std::vector<tavrelo::sim::SimMediaEvent>& events) {
                return std::count_if(events.begin(), events.end(), [](const tavrelo::sim::SimMediaEvent& event) {
                           return event.kind == tavrelo::sim::SimMediaEvent::End;
                       }) == 2 * round;
            },
            kAnswerMs));
        EXPECT_NE(RunCommand(rc + "DisconnectFromDisplay").find("\"result\":\"success\""), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return !connected() && display.Users().empty(); }, kAnswerMs)) << LogText();
    }
    EXPECT_EQ(LogText().find("Too few open files"), std::string::npos) << LogText();
    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client, 60000), 0);
    EXPECT_EQ(SanitizerFaults(Printed()), "");
    display.Stop();
}

// A log-out while the program's window waits for an X server that no longer
// answers: its GUI thread never gets to the quit signal, and the signal
// still ends the program once the time a quit may take has passed.
TEST_F(ClientProcessTest, AQuitSignalEndsTheProgramWhoseWindowWaitsForTheXServer)
{
    const char* server = std::getenv("TAVRELO_X_SERVER_PID");
    ASSERT_NE(server, nullptr);
    const pid_t xServer = static_cast<pid_t>(std::atoi(server));
    auto client = Start({"-allowmultiple"});
    ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
    const std::string guiThread =
        "/proc/" + std::to_string(client->processId()) + "/task/" + std::to_string(client->processId()) + "/wchan";

    // Resumed whatever happens: the harness ends it afterwards.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{xServer};
    ASSERT_EQ(::kill(xServer, SIGSTOP), 0);
    // A second start asks the window to show itself (the hand-over needs no
    // X server); showing it waits for the server's replies.
    auto second = Start({});
    EXPECT_EQ(ExitCode(*second), 1);
    ASSERT_TRUE(WaitFor([&] { return tavrelo::test::ReadFile(guiThread).find("futex") != std::string::npos; }, 20000))
        << tavrelo::test::ReadFile(guiThread);

    QElapsedTimer took;
    took.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGTERM), 0);
    const qint64 limitMs = QuitSignalTimeLimit().count();
    // Ended by its quit signal's time limit, as a shell reports SIGTERM.
    EXPECT_EQ(ExitCode(*client, static_cast<int>(limitMs) + 15000), 128 + SIGTERM);
    EXPECT_GE(took.elapsed(), limitMs);
}

// The shell's and the scene's diagnostics are quiet unless asked for.
TEST_F(ClientProcessTest, DiagnosticsAreOffUnlessTurnedOn)
{
    const char* const diagnostics[] = {"didConnectAndSend is: 0", "Instance of Common singleton created."};
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        auto client = Start({}, on ? QStringLiteral("vantorra.diagnostics.debug=true;qml.debug=true") : QString(""));
        ASSERT_TRUE(WaitFor([] { return TrayIcons().size() == 1 && !MainWindows().empty(); }));
        CloseWindow(MainWindows()[0]);
        EXPECT_EQ(ExitCode(*client), 0);
        const std::string output = client->readAll().toStdString();
        for (const char* line : diagnostics) {
            EXPECT_EQ(output.find(line) != std::string::npos, on) << line << "\n" << output;
        }
        // Quiet means no warning of the scene either, from its start to its
        // end.
        if (!on) {
            EXPECT_EQ(output.find("qrc:/"), std::string::npos) << output;
        }
    }
}

// Without a tray host the program says so and ends with 1.
// The connecting screen in the program: three displays announced by
// datagrams are listed, sorted, and the window looks as the reference kept
// beside the tests (written, to be looked at once, when it is missing).
TEST_F(ClientProcessTest, ListsTheDisplaysAroundTheUser)
{
    const std::string reference = TAVRELO_TEST_FIXTURES "/qml/program-displays-around-you.png";
    auto client = Start({"-allowmultiple", "-startvisible", "-username", "Tester"});
    ASSERT_TRUE(WaitFor([] { return MainWindows().size() == 1 && MainWindows()[0].viewable; }));
    const XWindow window = MainWindows()[0];

    tavrelo::sim::SimDiscoverySender sender;
    const char* const names[] = {"beta", "Alpha", "gamma"};
    // Displays repeat their datagrams; a few seconds cover the list's ticks.
    QElapsedTimer sending;
    sending.start();
    while (sending.elapsed() < 4000) {
        for (uint32_t i = 0; i < 3; ++i) {
            tavrelo::sim::SimAnnouncement display;
            display.id = tavrelo::UUID(0x5EED0000u + i, 1, 2, 3);
            display.name = names[i];
            sender.Send(display);
        }
        QThread::msleep(200);
    }
    const std::string shot = m_root.Path("window.png");
    RunCommand("import -window " + window.id + " png:'" + shot + "'");
    if (!tavrelo::test::Shell("test -e '" + reference + "'")) {
        tavrelo::test::Shell("cp '" + shot + "' '" + reference + "'");
        ADD_FAILURE() << "no reference yet; wrote " << reference;
    } else {
        // Pixels that differ by more than a fifth of the range; text may move
        // by a pixel, the picture may not change.
        const std::string differing =
            RunCommand("compare -metric AE -fuzz 20% '" + shot + "' '" + reference + "' null: 2>&1");
        EXPECT_LT(QString::fromStdString(differing).toDouble(),
                  0.02 * window.geometry.width() * window.geometry.height())
            << differing;
    }
    CloseWindow(window);
    EXPECT_EQ(ExitCode(*client), 0);
}

TEST_F(ClientProcessTest, WithoutATrayHostItSaysSoAndEnds)
{
    const std::string output = RunWithoutATrayHost("");
    EXPECT_NE(output.find("title=Systray"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
}

// A quit signal while the program says why it does not start (too few open
// files, no tray host) closes the message as its button does: the program
// ends with the message's status, 1, and not by the quit signal's time
// limit.
TEST_F(ClientProcessTest, AQuitSignalClosesTheMessageThatRefusesTheStart)
{
    {
        SCOPED_TRACE("too few open files");
        auto client = Start({"-allowmultiple"}, QStringLiteral(""), {"prlimit", "--nofile=24:24", "--"});
        ASSERT_TRUE(WaitFor([] { return MainWindows().size() == 1 && MainWindows()[0].viewable; }));
        ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(*client), 1);
        EXPECT_EQ(Printed().find(kEndedByTheTimeLimit), std::string::npos) << Printed();
    }
    {
        SCOPED_TRACE("no tray host");
        const std::string output = RunWithoutATrayHost("TERM");
        EXPECT_NE(output.find("title=Systray"), std::string::npos) << output;
        EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
        EXPECT_EQ(output.find(kEndedByTheTimeLimit), std::string::npos) << output;
    }
}

// Above the early floor, the program counts what is left once the toolkit's
// threads run, with what the desktop took: where the rest of the start and a
// session would not fit, it refuses as below the floor, naming the limit it
// needs; under that limit it comes up and its session goes through.
TEST_F(ClientProcessTest, RefusesToStartWhereASessionWouldNotFit)
{
    tavrelo::sim::DisplaySimulator display;
    ASSERT_EQ(display.Start(), tavrelo::RESULT_OK);
    const QStringList arguments = {
        "-allowmultiple", "-username", "Tester", "-ip", "127.0.0.1", "-port", QString::number(display.BasePort())};
    const auto prlimit = [](int openFiles) {
        const QString limit = QString::number(openFiles);
        return QStringList{"prlimit", "--nofile=" + limit + ":" + limit, "--"};
    };
    const int aboveTheFloor = static_cast<int>(kOpenFilesToStart) + 2;
    auto refused = Start(arguments, QStringLiteral(""), prlimit(aboveTheFloor));
    std::vector<XWindow> shown;
    ASSERT_TRUE(WaitFor([&] { return (shown = MainWindows()).size() == 1 && shown[0].viewable; })) << Printed();
    EXPECT_TRUE(TrayIcons().empty());
    const int needed = NamedStartLimit(LogText(), aboveTheFloor);
    EXPECT_GT(needed, aboveTheFloor) << LogText();
    std::printf("refused to start under %d open files; named %d\n", aboveTheFloor, needed);
    RunCommand("xdotool windowactivate --sync " + shown[0].id + " key Return");
    EXPECT_EQ(ExitCode(*refused), 1);
    EXPECT_TRUE(display.Calls().empty()) << "the display was reached";

    auto client = Start(arguments, QStringLiteral(""), prlimit(needed));
    EXPECT_TRUE(WaitFor([&] { return display.Users().size() == 1; })) << LogText();
    ASSERT_TRUE(WaitFor([] { return MainWindows().size() == 1; }));
    CloseWindow(MainWindows()[0]);
    EXPECT_EQ(ExitCode(*client), 0);
    EXPECT_EQ(SanitizerFaults(Printed()), "");
    display.Stop();
}

}  // namespace
