#include "WindowPickerDialogManager.h"

#include "PixelScrapeManager.h"
#include "X11WindowManager.h"

#include <QApplication>
#include <QEventLoop>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <set>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

namespace {

// Waits until the X server has carried out every request that Qt already
// sent on its own connection (unmaps and destructions of earlier overlays),
// so that the window queries, made on another connection, see the result.
void SyncWithXServer()
{
    if (!QX11Info::isPlatformX11()) {
        return;
    }
    xcb_connection_t* connection = QX11Info::connection();
    if (connection != nullptr) {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

}  // namespace

WindowPickerDialogManager::WindowPickerDialogManager() : m_eventLoop(std::make_unique<QEventLoop>()) {}

WindowPickerDialogManager::~WindowPickerDialogManager()
{
    // Dialogs still here when the loop was ended from outside (the
    // application quitting): no signal of theirs is being delivered now.
    for (QPointer<WindowPickerDialog>& dialog : m_dialogs) {
        if (dialog) {
            disconnect(dialog, nullptr, this, nullptr);
            delete dialog.data();
        }
    }
    m_dialogs.clear();
    m_eventLoop.reset();
    m_selectedWindow.reset();
}

int WindowPickerDialogManager::exec()
{
    std::vector<ScreenInfo_t> screens;
    PixelScrapeManager::GetDesktopScreenInfo(screens);
    // Without a screen there is nothing to click and nothing would ever end
    // the loop: the picker counts as cancelled at once.
    if (screens.empty()) {
        m_result = 0;
        return m_result;
    }

    // Overlays of an earlier run are never offered: those already destroyed
    // are gone once the server caught up, those still alive are skipped.
    SyncWithXServer();
    std::set<WindowHandle> overlays;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<WindowPickerDialog*>(widget) != nullptr && widget->internalWinId() != 0) {
            overlays.insert(static_cast<WindowHandle>(widget->internalWinId()));
        }
    }
    std::vector<WindowPickInfo> windows;
    for (WindowHandle window : platform::X11WindowManager::GetTopLevelWindows()) {
        if (overlays.count(window) == 0) {
            EnumWindowsFunction(window, &windows);
        }
    }

    m_result = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        QPointer<WindowPickerDialog> dialog(new WindowPickerDialog(windows, static_cast<int>(i), screens));
        m_dialogs.push_back(dialog);
        connect(dialog.data(), &WindowPickerDialog::nativeWindowFinished, this,
                &WindowPickerDialogManager::nativeWindowFinished);
        connect(dialog.data(), &WindowPickerDialog::closedUnfinished, this,
                &WindowPickerDialogManager::dialogClosedUnfinished);
    }
    m_eventLoop->exec();
    return m_result;
}

void WindowPickerDialogManager::nativeWindowFinished(int result, WindowPickerDialog::SharedWindow selectedwindow)
{
    m_result = result;
    m_selectedWindow = selectedwindow;
    m_eventLoop->quit();
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        WindowPickerDialog* dialog = it->data();
        if (dialog == nullptr) {
            continue;
        }
        disconnect(dialog, nullptr, this, nullptr);
        dialog->finishSilently();
        // One of them is still inside its emit: deferred deletion.
        dialog->deleteLater();
    }
    m_dialogs.clear();
}

void WindowPickerDialogManager::dialogClosedUnfinished()
{
    // Every overlay closed by the window system without a pick: nothing is
    // left to click, so that counts as a cancel.
    QObject* closing = sender();
    for (QPointer<WindowPickerDialog>& dialog : m_dialogs) {
        if (dialog && dialog.data() != closing && dialog->isVisible() && !dialog->isFinished()) {
            return;
        }
    }
    nativeWindowFinished(0, WindowPickerDialog::SharedWindow());
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
