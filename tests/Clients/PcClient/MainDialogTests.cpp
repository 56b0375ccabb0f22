#include "CommandLine.h"
#include "IpcClient.h"
#include "IpcMessage.h"
#include "LaunchOnStartup.h"
#include "LeaveFirstAutoConnectDlg.h"
#include "MOReader.h"
#include "MainDialog.h"
#include "PcClientTestSupport.h"
#include "ResourceSets.h"
#include "StateWidgetA.h"
#include "TestShell.h"
#include "Translations.h"

#include "FileHelpers.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace pcclient_test;
using tavrelo::vantorra::client::ClientLayer;

namespace {

const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment<QApplication>);

using MainDialogTest = ClientTest;

std::vector<std::string> MenuTexts(const MainDialog& dialog)
{
    std::vector<std::string> texts;
    for (QAction* action : dialog.TrayMenu()->actions()) {
        texts.push_back(action->isSeparator() ? "|" : action->text().toStdString());
    }
    return texts;
}

// The tray icon's place once the tray host has embedded it.
QRect EmbeddedTrayIcon(const MainDialog& dialog)
{
    QRect icon = dialog.TrayIcon()->geometry();
    EXPECT_TRUE(WaitFor([&] {
        icon = dialog.TrayIcon()->geometry();
        return icon.isValid() && icon.topLeft() != QPoint(0, 0);
    }));
    return icon;
}

// Moves the X server's keyboard as a window manager does, from a client of
// its own: to a window of its own that no window manager looks after (as a
// window manager's own window is), and back to a window.
class KeyboardMover {
public:
    KeyboardMover()
    {
        xcb_connection_t* connection = m_connection.get();
        if (xcb_connection_has_error(connection) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_own = xcb_generate_id(connection);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_own, screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        xcb_map_window(connection, m_own);
    }

    bool Away() { return m_own != XCB_NONE && MoveTo(m_own); }
    bool BackTo(WId window) { return MoveTo(static_cast<xcb_window_t>(window)); }

private:
    // True once the server has done it.
    bool MoveTo(xcb_window_t window)
    {
        if (xcb_connection_has_error(m_connection.get()) != 0) {
            return false;
        }
        const xcb_void_cookie_t cookie =
            xcb_set_input_focus_checked(m_connection.get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(m_connection.get(), cookie), &std::free);
        return error == nullptr;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection{xcb_connect(nullptr, nullptr),
                                                                              &xcb_disconnect};
    xcb_window_t m_own = XCB_NONE;
};

// Runs the event loop until something quits it; false after 20 s.
bool RunUntilQuit()
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(99);
    });
    guard.start(20000);
    return QApplication::exec() == 0 && !timedOut;
}

TEST_F(MainDialogTest, TrayMenuCarriesTheCatalogueTexts)
{
    InstallGermanCatalogue();
    const std::vector<std::string> english = {"Dock to system tray", "Show", "|", "Launch on startup", "Quit"};
    const std::vector<std::string> german = {"In der Taskleiste andocken", "Anzeigen", "|", "Beim Anmelden starten",
                                             "Beenden"};
    {
        setenv("LANG", "en_GB.UTF-8", 1);
        LoadDefaultTranslations();
        MainDialog dialog("");
        EXPECT_EQ(MenuTexts(dialog), english);
        EXPECT_TRUE(dialog.TrayMenu()->actions()[0]->isCheckable());
        EXPECT_FALSE(dialog.TrayMenu()->actions()[0]->isChecked());
        EXPECT_TRUE(dialog.TrayMenu()->actions()[3]->isCheckable());
        EXPECT_FALSE(dialog.TrayMenu()->actions()[3]->isChecked());
    }
    {
        const CommandLineOptions_t options = ParseCommandLine({"-lang:de_DE"});
        ASSERT_TRUE(options.languageGiven);
        LoadTranslations(options.language);
        MainDialog dialog("");
        EXPECT_EQ(MenuTexts(dialog), german);
    }
    {
        LoadTranslations("en_US");
        setenv("LANG", "de_DE.UTF-8", 1);
        LoadDefaultTranslations();
        MainDialog dialog("");
        EXPECT_EQ(MenuTexts(dialog), german);
        // The window title is the product's name, which is never translated.
        dialog.ShowUI();
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Zephrane");
    }
}

// The page loads the scene in its constructor, most of the start: the
// icon is already shown by then.
TEST_F(MainDialogTest, TheTrayIconIsShownBeforeThePageLoadsItsScene)
{
    // Asks, at the first event the page gets while it is made, whether the
    // dialog's icon is shown.
    struct PageWatcher : QObject {
        int asked = 0;
        bool iconShown = false;
        bool eventFilter(QObject* watched, QEvent*) override
        {
            if (asked == 0 && watched->inherits("StateWidgetA")) {
                ++asked;
                const QSystemTrayIcon* icon =
                    watched->parent() != nullptr ? watched->parent()->findChild<QSystemTrayIcon*>() : nullptr;
                iconShown = icon != nullptr && icon->isVisible();
            }
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    MainDialog dialog("");
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(watcher.asked, 1);
    EXPECT_TRUE(watcher.iconShown);
}

TEST_F(MainDialogTest, ShowsAtTheTrayIconAndTheIconToggles)
{
    MainDialog dialog("");
    const QRect icon = EmbeddedTrayIcon(dialog);
    const QRect work = QGuiApplication::screenAt(icon.center())->availableGeometry();
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    // The harness's tray sits in the bottom-right corner.
    EXPECT_EQ(dialog.geometry().right(), work.right() - 10);
    EXPECT_EQ(dialog.geometry().bottom(), work.bottom() - 10);
    EXPECT_EQ(dialog.windowState(), Qt::WindowStates(Qt::WindowActive));

    dialog.IconActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(dialog.isVisible());
    dialog.IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsHidden());
    dialog.IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(dialog.isVisible());
    // The menu's show entry always shows.
    dialog.HideUI();
    dialog.TrayMenu()->actions()[1]->trigger();
    EXPECT_TRUE(dialog.isVisible());
    // Minimised: a click brings it back.
    dialog.setWindowState(Qt::WindowMinimized);
    dialog.IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowState(), Qt::WindowStates(Qt::WindowActive));

    // Both coordinates or none.
    const QRect atIcon = dialog.geometry();
    dialog.ShowUI(300, 200);
    EXPECT_EQ(dialog.geometry().topLeft(), QPoint(300, 200));
    dialog.ShowUI(MainDialog::kNoPosition, 300);
    EXPECT_EQ(dialog.geometry(), atIcon);
    dialog.ShowUI(300, MainDialog::kNoPosition);
    EXPECT_EQ(dialog.geometry(), atIcon);
}

TEST_F(MainDialogTest, DockModeSwitchesTheWindowTypeAndIsStored)
{
    MainDialog dialog("");
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    EXPECT_FALSE(dialog.IsDocked());
    const Qt::WindowFlags undocked = Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                                     Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    EXPECT_EQ(dialog.windowFlags() & undocked, undocked);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(WindowType(dialog), "_NET_WM_WINDOW_TYPE_NORMAL");

    QAction* dock = dialog.TrayMenu()->actions()[0];
    dock->trigger();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    EXPECT_TRUE(dialog.IsDocked());
    EXPECT_TRUE(dock->isChecked());
    EXPECT_EQ(dialog.windowFlags(), Qt::Tool | Qt::CustomizeWindowHint);
    EXPECT_EQ(WindowType(dialog), "_NET_WM_WINDOW_TYPE_UTILITY");
    bool docked = false;
    ClientLayer::GetInstance()->GetDocked(&docked);
    EXPECT_TRUE(docked);

    // Docked, it hides when another window takes the focus.
    QWidget other;
    other.setGeometry(50, 50, 200, 100);
    QCursor::setPos(60, 60);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(dialog.IsHidden());

    dock->trigger();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    EXPECT_FALSE(dialog.IsDocked());
    EXPECT_EQ(WindowType(dialog), "_NET_WM_WINDOW_TYPE_NORMAL");
    ClientLayer::GetInstance()->GetDocked(&docked);
    EXPECT_FALSE(docked);
}

TEST_F(MainDialogTest, EscapeDoesNothingAndClosingQuits)
{
    MainDialog dialog("");
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    // Escape inside the running loop; only the close afterwards may end it.
    bool closed = false;
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QTimer::singleShot(500, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        closed = true;
        dialog.close();
    });
    EXPECT_TRUE(RunUntilQuit());
    EXPECT_TRUE(closed);
    // The tray menu's quit entry.
    QTimer::singleShot(0, &dialog, [&] { dialog.TrayMenu()->actions()[4]->trigger(); });
    EXPECT_TRUE(RunUntilQuit());
}

// Counts the first-run notices that show up, checks them and presses OK.
class NoticeWatcher {
public:
    NoticeWatcher()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* notice = qobject_cast<LeaveFirstAutoConnectDlg*>(widget);
                if (notice == nullptr || !notice->isVisible()) {
                    continue;
                }
                ++count;
                EXPECT_EQ(notice->size(), QSize(400, 231));
                EXPECT_EQ(notice->minimumSize(), notice->maximumSize());
                EXPECT_EQ(notice->findChild<QLabel*>("mTextTop")->text().toStdString(), "Thanks for using Vantorra");
                EXPECT_NE(notice->findChild<QLabel*>("mTextMain")->text().indexOf("now on your desktop"), -1);
                notice->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            }
        });
        m_poll.start(50);
    }
    int count = 0;

private:
    QTimer m_poll;
};

// A first run started with an address shows the notice once: when the user
// quits, or at the end of the first session, whichever comes first. A run
// whose name came from the command line has no first run.
TEST_F(MainDialogTest, FirstRunNoticeOnce)
{
    {
        MainDialog dialog("");
        dialog.SetAutoConnectAddress("10.1.2.3", "");
        dialog.ShowUI();
        NoticeWatcher notices;
        QTimer::singleShot(0, &dialog, [&] { dialog.QuitApplication(); });
        EXPECT_TRUE(RunUntilQuit());
        EXPECT_EQ(notices.count, 1);
        QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
        EXPECT_TRUE(RunUntilQuit());
        EXPECT_EQ(notices.count, 1);
    }
    {
        MainDialog dialog("");
        dialog.SetAutoConnectAddress("10.1.2.3", "");
        NoticeWatcher notices;
        // The session ends on a client-layer thread.
        std::thread([&] { dialog.OnDisconnectedFromDisplay(); }).join();
        EXPECT_TRUE(WaitFor([&] { return notices.count == 1; }));
        QTimer::singleShot(0, &dialog, [&] { dialog.QuitApplication(); });
        EXPECT_TRUE(RunUntilQuit());
        EXPECT_EQ(notices.count, 1);
    }
    {
        MainDialog named("Tester");
        bool firstRun = true;
        ClientLayer::GetInstance()->GetIsFirstRun(&firstRun);
        EXPECT_FALSE(firstRun);
        std::string name;
        ClientLayer::GetInstance()->GetDisplayName(&name);
        EXPECT_EQ(name, "Tester");
        named.SetAutoConnectAddress("10.1.2.3", "5000");
        NoticeWatcher notices;
        QTimer::singleShot(0, &named, [&] { named.QuitApplication(); });
        EXPECT_TRUE(RunUntilQuit());
        EXPECT_EQ(notices.count, 0);
    }
}

TEST_F(MainDialogTest, LaunchOnStartupEntryIsCreatedAndRemoved)
{
    MainDialog dialog("");
    QAction* launch = dialog.TrayMenu()->actions()[3];
    const std::string entry = tavrelo::LaunchOnStartup::GetEntryPath();
    ASSERT_FALSE(entry.empty());
    EXPECT_FALSE(tavrelo::FileExists(entry));
    launch->trigger();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_TRUE(tavrelo::FileExists(entry));
    {
        MainDialog second("");
        EXPECT_TRUE(second.TrayMenu()->actions()[3]->isChecked());
    }
    launch->trigger();
    EXPECT_FALSE(launch->isChecked());
    EXPECT_FALSE(tavrelo::FileExists(entry));
}

// A hand-over shows the hidden window, also while a silent peer holds a
// connection of its own.
TEST_F(MainDialogTest, HandOverShowsTheWindowDespiteASilentPeer)
{
    MainDialog dialog("");
    dialog.ShowUI();
    dialog.HideUI();
    ASSERT_FALSE(dialog.isVisible());

    QLocalSocket silent;
    silent.connectToServer(IpcChannelPath(kIpcServerName));
    ASSERT_TRUE(silent.waitForConnected(5000));
    QApplication::processEvents();

    IpcClient client(IpcChannelPath(kIpcServerName));
    client.send_MessageToServer(QString::fromLatin1(kShowWindowMessage));
    EXPECT_TRUE(client.waitForMessageCompleted());
    EXPECT_TRUE(WaitFor([&] { return dialog.isVisible(); }, 5000));
    EXPECT_FALSE(dialog.IsHidden());
}

TEST_F(MainDialogTest, TrayIconFollowsTheSession)
{
    MainDialog dialog("");
    EXPECT_EQ(dialog.TrayIconState(), MainDialog::kTrayIconIdle);
    // Notifications come on the client layer's threads.
    std::thread([&] { dialog.OnConnectedToDisplay("Room 1"); }).join();
    EXPECT_TRUE(WaitFor([&] { return dialog.TrayIconState() == MainDialog::kTrayIconConnected; }));
    std::thread([&] { dialog.OnDisconnectedFromDisplay(); }).join();
    EXPECT_TRUE(WaitFor([&] { return dialog.TrayIconState() == MainDialog::kTrayIconIdle; }));
}

// The keys a user types go to the scene as soon as the window shows, and
// again after it was hidden and shown from the tray: on a first run the
// name typed at once lands in its field.
TEST_F(MainDialogTest, TheSceneHasTheKeyboardWhenTheWindowShows)
{
    RegisterResourceSets();
    MainDialog dialog("");
    QQuickView* scene = dialog.findChild<StateWidgetA*>()->View();
    ASSERT_NE(scene->rootObject(), nullptr);
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == scene; }, 20000))
        << QGuiApplication::focusWindow();
    // As the X server delivers them, to the window that has its keyboard.
    tavrelo::test::RunCommand("xdotool type --delay 40 Ann");
    QQuickItem* field = scene->rootObject()->findChild<QQuickItem*>(QStringLiteral("firstRunNameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(WaitFor([&] { return field->property("text").toString() == QStringLiteral("Ann"); }, 10000))
        << field->property("text").toString().toStdString();

    dialog.HideUI();
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() != scene; }, 10000));
    dialog.ShowUI();
    EXPECT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == scene; }, 20000))
        << QGuiApplication::focusWindow() << " active " << dialog.isActiveWindow();
}

// A window manager may pass the keyboard through a window of its own as it
// shows the window and give it back before Qt tells of the loss, so that Qt
// reports no change: the scene still gets the keyboard.
TEST_F(MainDialogTest, TheSceneGetsTheKeyboardTheWindowManagerPassedOnAndGaveBack)
{
    RegisterResourceSets();
    MainDialog dialog("");
    QQuickView* scene = dialog.findChild<StateWidgetA*>()->View();
    ASSERT_NE(scene->rootObject(), nullptr);
    KeyboardMover windowManager;
    // Connected after the page's own watch: the keyboard is gone when the
    // page looks where it is, and back right after.
    bool passed = false;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &dialog, [&](QWindow* focused) {
        if (passed || focused == nullptr || focused != dialog.windowHandle()) {
            return;
        }
        passed = true;
        EXPECT_TRUE(windowManager.Away());
        QMetaObject::invokeMethod(
            &dialog, [&] { EXPECT_TRUE(windowManager.BackTo(dialog.winId())); }, Qt::QueuedConnection);
    });
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return passed; }, 20000)) << QGuiApplication::focusWindow();
    EXPECT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == scene; }, 10000))
        << QGuiApplication::focusWindow() << " active " << dialog.isActiveWindow();
}

// On a first run the name typed the moment the window gets the keyboard,
// before the scene inside it has it, lands in its field whole.
TEST_F(MainDialogTest, KeysTypedAsTheWindowGetsTheKeyboardReachTheFirstRunField)
{
    RegisterResourceSets();
    MainDialog dialog("");
    QQuickView* scene = dialog.findChild<StateWidgetA*>()->View();
    ASSERT_NE(scene->rootObject(), nullptr);
    QQuickItem* field = scene->rootObject()->findChild<QQuickItem*>(QStringLiteral("firstRunNameField"));
    ASSERT_NE(field, nullptr);
    // Connected after the page's own watch: the scene's window has not
    // asked for the keyboard yet when the keys go out.
    bool typed = false;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &dialog, [&](QWindow* focused) {
        if (!typed && focused != nullptr && focused == dialog.windowHandle()) {
            typed = true;
            tavrelo::test::RunCommand("xdotool type --delay 40 Ann");
        }
    });
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return typed; }, 20000)) << QGuiApplication::focusWindow();
    EXPECT_TRUE(WaitFor([&] { return field->property("text").toString() == QStringLiteral("Ann"); }, 10000))
        << field->property("text").toString().toStdString();
    EXPECT_EQ(QGuiApplication::focusWindow(), scene);
}

}  // namespace
