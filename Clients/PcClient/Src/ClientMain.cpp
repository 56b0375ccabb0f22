#include "ClientMain.h"

#include "ClientLayer.h"
#include "CommandLine.h"
#include "Diagnostics.h"
#include "HeapReleaser.h"
#include "IConnection.h"
#include "IpcClient.h"
#include "IpcMessage.h"
#include "LogRecord.h"
#include "MainDialog.h"
#include "OpenFileLimit.h"
#include "OptionsFile.h"
#include "PoolThreads.h"
#include "ProcessEnd.h"
#include "QuitSignalNotifier.h"
#include "RefHolder.h"
#include "ResourceSets.h"
#include "SceneLoading.h"
#include "TextModel.h"
#include "Translations.h"
#include "VantorraConnectingQmlLogic.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QQmlEngine>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::OpenFileHeadroom;

namespace {

// True when a running copy took the show-window message.
bool HandOverToRunningCopy()
{
    IpcClient client(IpcChannelPath(kIpcServerName));
    client.send_MessageToServer(QString::fromLatin1(kShowWindowMessage));
    const bool delivered = client.waitForMessageCompleted();
    qCDebug(lcVantorraDiagnostics, "didConnectAndSend is: %i", delivered ? 1 : 0);
    return delivered;
}

// Fewer descriptors than this may end a session's sockets, files or X
// resources: 36 are open once connected, a desktop share with its audio
// takes about 10 more, each remote-control request and each recently used
// display's probe (4 connections) a few for a while.
constexpr uint64_t kFilesForASession = 128;

// Time for the rest of a quit once the display's answer to the session's end
// has been waited for: the window and the client layer going, the log closed.
// A quit with a desktop share up takes 1.5 s under the sanitizers on two
// cores.
// The whole limit (10 s) equals the settings store's wait for another
// connection's lock (DataStore::kDefaultBusyTimeout): a settings write at
// quit behind another program's lock on the file (a second copy of the
// client, an sqlite3 shell) can be cut by it. The journal keeps the file
// sound; that last write is lost. The limit is not made to outlast the
// wait: every quit stuck elsewhere (an X server that no longer answers)
// would then be held as long again, for a rare lock that loses one change.
constexpr std::chrono::milliseconds kQuitMargin{8000};

// How long a start-up that got a quit signal has to reach where it takes the
// request. Under 20 busy loops on the program's two cores (a thread of it
// gets about 1/11 of a core) building the window took up to 10.5 s, and a
// start from its signal handler on to its end up to 9 s; 30 s covers a start
// three times as slow (a thread getting 1/31 of a core: some 60 such loops).
// A start that is stuck (an X server that no longer answers) is ended after
// it.
constexpr std::chrono::milliseconds kStartUpLimit{30000};

void LogOpenFileLimit(const tavrelo::platform::OpenFileLimit_t& limit)
{
    if (limit.error != 0) {
        tavrelo::LogRecord record(tavrelo::LOG_LEVEL_WARNING, 0, __FILE__, __LINE__, "main");
        record.Log("The limit on open files (%" PRIu64 ", at most %" PRIu64 ") could not be raised: error %d.",
                   limit.soft, limit.hard, limit.error);
    }
    if (limit.soft < kFilesForASession) {
        tavrelo::LogRecord record(tavrelo::LOG_LEVEL_WARNING, 0, __FILE__, __LINE__, "main");
        record.Log("Only %" PRIu64 " open files are allowed; a session may need %" PRIu64
                   ". Raise the limit (ulimit -n) before starting the client.",
                   limit.soft, kFilesForASession);
    }
}

void LoadLanguage(const CommandLineOptions_t& options)
{
    if (options.languageGiven) {
        LoadTranslations(options.language);
    } else {
        LoadDefaultTranslations();
    }
}

// A refusal to start, said in a message box; a quit signal closes it as its
// button does. Returns the program's status, 1.
int ShowRefusal(tavrelo::platform::QuitSignalNotifier& quitSignals, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    QObject::connect(&quitSignals, &tavrelo::platform::QuitSignalNotifier::QuitRequested, &box, &QDialog::reject);
    // The box's loop is the last the program turns: a request, taken or to
    // come, is heard there.
    quitSignals.SetDelivering(true);
    box.exec();
    return 1;
}

// Too few descriptors for the program to come up whole: a thread of the
// toolkit that found none would end it half way. Said in the log and in a
// message, and the program ends with 1. `needed`: the limit it would need.
int RefuseToStart(const CommandLineOptions_t& options, uint64_t limit, uint64_t needed,
                  tavrelo::platform::QuitSignalNotifier& quitSignals)
{
    LoadLanguage(options);
    // The client layer keeps the log.
    ClientLayer::GetInstance();
    {
        tavrelo::LogRecord record(tavrelo::LOG_LEVEL_SEVERE, 0, __FILE__, __LINE__, "main");
        record.Log("Only %" PRIu64 " open files are allowed; the client needs at least %" PRIu64
                   " to start. Raise the limit (ulimit -n) and start the client again.",
                   limit, needed);
    }
    tavrelo::RefHolder<tavrelo::TextModel> texts;
    texts.Attach(new tavrelo::TextModel());
    texts->Initialize();
    std::string title;
    std::string text;
    texts->GetProductName(title);
    texts->GetTooFewOpenFilesToStartText(std::to_string(limit), std::to_string(needed), text);
    const int status = ShowRefusal(quitSignals, QString::fromStdString(title), QString::fromStdString(text));
    ClientLayer::Finalize();
    tavrelo::vantorra::client::Connection::FinalizeMostRecentlyUsedList();
    return status;
}

// Arguments come in the locale's encoding; everything below keeps UTF-8.
std::string LocalToUtf8(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())).toUtf8().toStdString();
}

void StartUpStep(IStartUpSteps* steps, const char* name)
{
    if (steps != nullptr) {
        steps->OnStartUpStep(name);
    }
}

}  // namespace

std::chrono::milliseconds QuitSignalTimeLimit()
{
    return ClientLayer::DisconnectDeadline() + kQuitMargin;
}

std::chrono::milliseconds QuitSignalStartUpLimit()
{
    return kStartUpLimit;
}

int ClientMain(int argc, char** argv, IStartUpSteps* steps)
{
    // Before any thread starts: it sets how the heap keeps what is freed,
    // so that a session's end can hand it back.
    tavrelo::platform::HeapReleaser::ForProcess();
    // Before anything opens a file or a socket.
    const tavrelo::platform::OpenFileLimit_t fileLimit = tavrelo::platform::RaiseOpenFileLimit();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLineOptions_t options = ParseCommandLine(arguments);

    if (!options.allowMultiple && HandOverToRunningCopy()) {
        return 1;
    }

    // The scene's console.log lines are developers' diagnostics, like the
    // shell's own: off unless QT_LOGGING_RULES turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("qml.debug=false"));

    RegisterResourceSets();
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, false);

    // Under a low limit the X connection must not hand the X server shared
    // memory: each handover passes a descriptor, and one that finds none
    // free breaks the connection, which ends the program. Images then go
    // over the connection itself.
    if (fileLimit.soft < kFilesForASession && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }

    // Qt sees the program's path only: the options are the program's.
    static int qtArgc = 1;
    static char emptyName[] = "";
    static char* qtArgv[] = {argc > 0 ? argv[0] : emptyName, nullptr};
    QApplication application(qtArgc, qtArgv);
    // From here on a quit signal waits for the event loop instead of ending
    // the process where it stands, for as long as a quit beside a display
    // that does not answer takes; a GUI thread stuck in a call (an X server
    // that never replies) cannot hold the process beyond that.
    tavrelo::platform::QuitSignalNotifier quitSignals(QuitSignalTimeLimit(), QuitSignalStartUpLimit());
    // Start-up turns the event loop in nested calls (the wait for the tray
    // host), where a request would reach nobody and a quit of the loop would
    // be lost: it is kept for the main loop, and looked at before each costly
    // step. A quit taken there starts nothing it would only have to end (the
    // toolkit's threads, the scene, the window, the remote control, a
    // connection); what the command line sets is still stored. Until the
    // request is taken, a slow start (building the window takes seconds on a
    // busy machine) has the start-up's limit, not the quit's.
    quitSignals.SetDelivering(false);
    // The application object has set the locale up.
    options.userName = LocalToUtf8(options.userName);
    options.vdsAddress = LocalToUtf8(options.vdsAddress);
    options.autoConnectAddress = LocalToUtf8(options.autoConnectAddress);
    options.autoConnectPort = LocalToUtf8(options.autoConnectPort);

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Resources/OpenSans-CondLight.ttf"));

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return ShowRefusal(quitSignals, QObject::tr("Systray"),
                           QObject::tr("I couldn't detect any system tray on this system."));
    }
    QApplication::setQuitOnLastWindowClosed(false);

    const bool remoteControl = options.remoteControlPort != 0;
    // Open once the toolkit's threads run, their wake-ups counted before
    // they start: below the floor the refusal names the limit the count
    // after them would name, which the user then sets.
    const uint64_t inUseWithThreads =
        fileLimit.soft - tavrelo::platform::OpenFilesLeft() + OpenFileHeadroom::kKeptThreads;
    if (fileLimit.soft < kOpenFilesToStart) {
        return RefuseToStart(options, fileLimit.soft, OpenFileHeadroom::LimitToStart(inUseWithThreads, remoteControl),
                             quitSignals);
    }
    std::unique_ptr<QQmlEngine> sceneEngine;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraConnectingQmlLogic> connectingLogic;
    StartUpStep(steps, "threads");
    if (!quitSignals.TakeRequest()) {
        // Every thread Qt starts takes a descriptor for its event loop, and
        // one that finds none free ends the program. Those it would start
        // later (for its work on pictures, the scene's and the connect
        // screen's) are started now, before the client layer's components
        // take theirs, and kept; under a low limit one thread does the work
        // on pictures.
        tavrelo::vantorra::client::KeepPoolThreads(
            QThreadPool::globalInstance(), fileLimit.soft < kFilesForASession ? 1 : QThread::idealThreadCount());
        sceneEngine = std::make_unique<QQmlEngine>();
        tavrelo::vantorra::client::StartPictureReader(*sceneEngine);
        tavrelo::vantorra::client::VantorraConnectingQmlLogic::GetInstance(&connectingLogic);
        // What the desktop took meanwhile is counted as it is. A thread just
        // started may not have made its wake-up yet: counted as it will be,
        // else the limit named would depend on how far it got.
        const uint64_t inUse = std::max(fileLimit.soft - tavrelo::platform::OpenFilesLeft(), inUseWithThreads);
        if (inUse + OpenFileHeadroom::ToFinishStarting(remoteControl) > fileLimit.soft) {
            connectingLogic.Reset();
            return RefuseToStart(options, fileLimit.soft, OpenFileHeadroom::LimitToStart(inUse, remoteControl),
                                 quitSignals);
        }
    }

    if (options.startVisible) {
        ClientLayer::GetInstance()->SetDocked(false);
    } else if (options.startDocked) {
        ClientLayer::GetInstance()->SetDocked(true);
    }

    LoadLanguage(options);

    ClientLayer::GetInstance()->SetAllowClientUpdates(ReadAllowClientUpdates(kOptionsFileName));

    std::unique_ptr<MainDialog> dialog;
    StartUpStep(steps, "window");
    if (!quitSignals.TakeRequest()) {
        StartUpStep(steps, "building");
        dialog = std::make_unique<MainDialog>(options.userName, std::move(sceneEngine));
    } else {
        MainDialog::StoreUserName(options.userName);
        // No scene will use it.
        sceneEngine.reset();
    }

    for (int i = 0; i < argc; ++i) {
        tavrelo::LogRecord record(tavrelo::LOG_LEVEL_INFORMATION, 0, __FILE__, __LINE__, "main");
        record.Log("Client cmd line string: '%s'", argv[i]);
    }
    LogOpenFileLimit(fileLimit);
    for (const std::string& warning : options.warnings) {
        tavrelo::LogRecord record(tavrelo::LOG_LEVEL_WARNING, 0, __FILE__, __LINE__, "main");
        record.Log("%s", warning.c_str());
    }

    StartUpStep(steps, "up");
    const bool quitDuringStart = quitSignals.TakeRequest();
    if (options.remoteControlPort != 0 && !quitDuringStart) {
        dialog->CreateHttpServerForRc(options.remoteControlPort);
    }
    if (!options.autoConnectAddress.empty() && !quitDuringStart) {
        dialog->SetAutoConnectAddress(options.autoConnectAddress, options.autoConnectPort);
    }
    if (!options.vdsAddress.empty()) {
        MainDialog::SetVdsAddress(options.vdsAddress);
    }
    int result = 0;
    if (!quitDuringStart) {
        dialog->ShowUI(options.windowX, options.windowY);
        // A log-out, Ctrl+C or a hang-up quits as the tray menu does, so
        // that the display hears the session end; nobody is there to read
        // the first-run notice.
        QObject::connect(&quitSignals, &tavrelo::platform::QuitSignalNotifier::QuitRequested, dialog.get(),
                         &MainDialog::QuitAfterDisconnecting);
        // Nothing turns the loop before exec: a request, taken or to come,
        // is handled by the main loop.
        quitSignals.SetDelivering(true);
        result = QApplication::exec();
    }

    // The quit told the display that the session ended. The window is not
    // taken apart: its scene holds what the last session showed, up to
    // thousands of items whose deletion only kept a log-out waiting. What
    // uses the client layer beside it stops, the client layer is finalised
    // (its settings and its log closed), and the process ends.
    if (dialog) {
        dialog->StopForProcessEnd();
    }
    connectingLogic.Reset();
    ClientLayer::GetInstance();
    ClientLayer::Finalize();
    // The recent displays outlive the client layer; their probes end with
    // them, before the process ends.
    tavrelo::vantorra::client::Connection::FinalizeMostRecentlyUsedList();
    tavrelo::platform::EndProcessNow(result);
}
