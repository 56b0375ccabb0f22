#pragma once

// Keys and clicks sent to the X server through XTest (xdotool), as a
// person's keyboard and mouse give them: the server repeats a held key
// itself, and the window manager sees each click.

#include "../PcClientTestSupport.h"
#include "TestShell.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>
#include <functional>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The key events a window gets, counted before any filter the program put
// on the window sees them.
class KeyEventLog : public QObject {
public:
    explicit KeyEventLog(QWindow* window) { window->installEventFilter(this); }

    // Counts the events of this key from now on.
    void Count(int key)
    {
        m_key = key;
        m_presses = 0;
        m_releases = 0;
    }
    int Presses() const { return m_presses; }
    int Releases() const { return m_releases; }

    // Runs the event loop as the program does, each event taken as soon as
    // it comes, until the counts satisfy the condition; false after
    // timeoutMs. (A wait that sleeps between turns lets the events pile up,
    // and the toolkit then finds each repeat's press and marks it.)
    bool Until(const std::function<bool()>& condition, int timeoutMs)
    {
        QEventLoop loop;
        m_counted = [&] {
            if (condition()) {
                loop.quit();
            }
        };
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!condition()) {
            loop.exec();
        }
        m_counted = nullptr;
        return condition();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == m_key) {
            ++(event->type() == QEvent::KeyPress ? m_presses : m_releases);
            if (m_counted) {
                m_counted();
            }
        }
        return false;
    }

private:
    int m_key = 0;
    int m_presses = 0;
    int m_releases = 0;
    std::function<void()> m_counted;
};

// The X server's auto-repeat on, as a keyboard is usually set: the first
// repeat 660 ms after the press, then 25 a second.
inline bool XKeysRepeat()
{
    return tavrelo::test::RunCommand("xset r on && xset r rate 660 25; echo $?") == "0\n";
}

// Gives the window the X keyboard, as a click on its title would: a window
// held inside another (a scene hosted in a dialog) gets it once its
// top-level window has been activated.
inline bool ActivateXWindow(QWindow* window)
{
    QWindow* topLevel = window;
    while (topLevel->parent() != nullptr) {
        topLevel = topLevel->parent();
    }
    return tavrelo::test::RunCommand("xdotool windowactivate --sync " + std::to_string(topLevel->winId()) +
                                     " >/dev/null 2>&1; echo $?") == "0\n" &&
           pcclient_test::WaitFor([&] { return QGuiApplication::focusWindow() == window; });
}

// Holds an X key (by its X name, e.g. "Return") down in the window that has
// the X keyboard until the window has had `repeats` of the server's
// repeats, then lets it go; returns once the window has had its release.
// The release is known by a Shift pressed after it, which nothing takes.
inline bool HoldXKey(QWindow* window, const char* xName, Qt::Key key, int repeats)
{
    KeyEventLog log(window);
    log.Count(key);
    tavrelo::test::RunCommand(std::string("xdotool keydown ") + xName);
    const bool repeated = log.Until([&] { return log.Presses() > repeats; }, 20000);
    log.Count(Qt::Key_Shift);
    tavrelo::test::RunCommand(std::string("xdotool keyup ") + xName + " key Shift_L");
    return log.Until([&] { return log.Releases() == 1; }, 20000) && repeated;
}

// A click of the X pointer's left button at the item's point (x, y), the
// window's place on the screen as the X server has it.
inline bool ClickThroughX(QQuickItem* item, qreal x, qreal y)
{
    const QPointF at = item->mapToScene(QPointF(x, y));
    return tavrelo::test::RunCommand("xdotool mousemove --window " + std::to_string(item->window()->winId()) + " " +
                                     std::to_string(std::lround(at.x())) + " " + std::to_string(std::lround(at.y())) +
                                     " click 1 >/dev/null 2>&1; echo $?") == "0\n";
}

// Another program's window (xmessage, a client of the X server of its own),
// which takes the keyboard through the window manager as a click on it would.
class OtherProgram {
public:
    OtherProgram()
    {
        m_pid = Trimmed(tavrelo::test::RunCommand(
            "xmessage -title elsewhere -geometry 240x80+20+20 'Another program' >/dev/null 2>&1 & echo $!"));
        m_window = Trimmed(tavrelo::test::RunCommand(
            "timeout 20 xdotool search --sync --onlyvisible --name '^elsewhere$' 2>/dev/null | head -n1"));
    }
    ~OtherProgram()
    {
        if (!m_pid.empty()) {
            tavrelo::test::RunCommand("kill " + m_pid + " 2>/dev/null");
        }
    }
    bool Shown() const { return !m_window.empty(); }
    bool TakeTheKeyboard() const { return Activate(m_window); }

    static bool Activate(const std::string& window)
    {
        return tavrelo::test::RunCommand("xdotool windowactivate --sync " + window + " >/dev/null 2>&1; echo $?") ==
               "0\n";
    }

private:
    static std::string Trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        return text;
    }

    std::string m_pid;
    std::string m_window;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
