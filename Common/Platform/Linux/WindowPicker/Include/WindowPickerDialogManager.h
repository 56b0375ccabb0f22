#pragma once

#include "WindowPickerDialog.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEventLoop;

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

// Runs the picker: one overlay per screen and a nested event loop until the
// first overlay finishes; then all of them go.
class WindowPickerDialogManager : public QObject {
    Q_OBJECT

public:
    WindowPickerDialogManager();
    ~WindowPickerDialogManager() override;

    // 1 picked (the window is in selectedWindow()), 0 cancelled.
    int exec();
    WindowPickerDialog::SharedWindow selectedWindow() const { return m_selectedWindow; }

public slots:
    void nativeWindowFinished(int result,
                              tavrelo::vantorra::client::pixelscrape::WindowPickerDialog::SharedWindow selectedwindow);

private slots:
    void dialogClosedUnfinished();

private:
    WindowPickerDialog::SharedWindow m_selectedWindow;
    int m_result = 0;
    std::unique_ptr<QEventLoop> m_eventLoop;
    std::vector<QPointer<WindowPickerDialog>> m_dialogs;
};

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
