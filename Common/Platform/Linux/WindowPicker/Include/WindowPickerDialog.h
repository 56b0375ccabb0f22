#pragma once

#include "PixelScrapeManager.h"
#include "WindowPicker.h"

#include <QDialog>
#include <QMetaType>
#include <QPointer>

#include <memory>
#include <vector>

class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class QShowEvent;
class QWidget;

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

// The overlay of one screen: a translucent frameless dialog with a hover
// button over each visible window, a banner and a Cancel button.
class WindowPickerDialog : public QDialog {
    Q_OBJECT

public:
    using SharedWindow = std::shared_ptr<WindowPickInfo>;

    WindowPickerDialog(std::vector<WindowPickInfo> windows, int screen, std::vector<ScreenInfo_t> screens);
    ~WindowPickerDialog() override;

    bool isFinished() const { return m_finished; }
    // Ends the dialog without telling anybody (the manager ends the others).
    void finishSilently();

    void accept() override;

signals:
    void nativeWindowFinished(int result,
                              tavrelo::vantorra::client::pixelscrape::WindowPickerDialog::SharedWindow selectedwindow);
    // The window system closed the dialog while it was still open.
    void closedUnfinished();

public slots:
    void refocus();

private slots:
    void appButtonClicked();
    void cancelClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(int result);

    SharedWindow m_selectedWindow;
    bool m_finished = false;
    bool m_closingOurselves = false;
    int m_result = 0;
    std::vector<QPointer<QWidget>> m_widgets;
};

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

Q_DECLARE_METATYPE(tavrelo::vantorra::client::pixelscrape::WindowPickerDialog::SharedWindow)
