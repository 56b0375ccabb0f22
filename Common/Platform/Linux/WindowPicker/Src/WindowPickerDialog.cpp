/*
 * Builds the overlay of one screen and turns a button press or Escape into a result. The
 * constructor lays out the backdrop, the window buttons, the banner and Cancel, then shows the
 * dialog. A press or Escape ends in finish, which closes the overlay and emits
 * nativeWindowFinished; the manager then ends the other overlays through finishSilently. Both
 * share m_finished, so whichever runs first wins. A close from outside emits closedUnfinished
 * instead.
 */
#include "WindowPickerDialog.h"

#include "MOReader.h"

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVariant>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

namespace {

QString UiText(const char* text)
{
    return QString::fromStdString(MOReaderSingleton::GetInstance()->pgettext("Client UI - ", text));
}

const char* const kBackdropStyle =
    "QPushButton { text-align: top center; border:none; background:rgba(0,0,0,.7); "
    "color:rgba(140, 224, 251, 1.0); font-size:18pt; font-family:Tahoma; padding-top: 11; } "
    "QPushButton:hover { color:rgba(140, 224, 251, 1.0); }";
const char* const kSharedStyle =
    "QPushButton { border:none; background:transparent; color:transparent; font-size:16pt; } "
    "QPushButton:hover { background:rgba(0, 0, 0, .4); color:rgba(130, 150, 150, 1.0); "
    "font-size:16pt; }";
const char* const kWindowStyle =
    "QPushButton { border:none; background:transparent; color:rgba(255, 255, 255, 0.0); "
    "font-size:18pt; } QPushButton:hover { border:1px solid rgba(140, 224, 251, 1.0); "
    "background:rgba(140, 224, 251, .4); font-family:Tahoma; color:white; }";
const char* const kBannerStyle =
    "background:rgba(0,0,0,0.85); color:rgba(140, 224, 251, 0.8); font-size:18pt; "
    "font-family:Tahoma;";
const char* const kCancelStyle =
    "QPushButton { border:1px solid rgba(140, 224, 251, 1.0); background:rgba(140, 224, 251, .5); "
    "font-size:18pt; font-family:Tahoma; color:white; } QPushButton:hover { border:1px solid "
    "rgba(140, 224, 251, 1.0); background:rgba(140, 224, 251, .8); }";

// A window in front hides window back when it holds all of it; the front
// rectangle reaches 5 pixels further left and up, so a window peeking out
// there by a few pixels has no button of its own.
bool Hides(const WindowPickInfo& front, const WindowPickInfo& back)
{
    // The 64-bit sums cannot overflow at extreme coordinates. With front.x 100 and width 200 the
    // range is 95 to 299: a back window at x 96 and width 204 ends at 299 and fits, one at x 94
    // does not. Equal rectangles count as hidden.
    const int64_t left = int64_t{front.x} - 5;
    const int64_t top = int64_t{front.y} - 5;
    const int64_t right = int64_t{front.x} + front.width - 1;
    const int64_t bottom = int64_t{front.y} + front.height - 1;
    return back.x >= left && back.y >= top && int64_t{back.x} + back.width - 1 <= right &&
           int64_t{back.y} + back.height - 1 <= bottom;
}

int RegisterSharedWindowType()
{
    // The name is spelled in full as in the signal's declaration, since Qt looks argument types up
    // by that text for queued delivery.
    return qRegisterMetaType<WindowPickerDialog::SharedWindow>(
        "tavrelo::vantorra::client::pixelscrape::WindowPickerDialog::SharedWindow");
}

}  // namespace

WindowPickerDialog::WindowPickerDialog(std::vector<WindowPickInfo> windows, int screen,
                                       std::vector<ScreenInfo_t> screens)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    static const int registered = RegisterSharedWindowType();
    (void)registered;

    if (objectName().isEmpty()) {
        setObjectName("WindowPickerDialog");
    }
    setStyleSheet("background:rgba(0, 0, 0, 50)");
    setWindowTitle(QString());

    ScreenInfo_t area;
    // An index outside the list leaves area as ScreenInfo_t initialises it.
    if (screen >= 0 && static_cast<size_t>(screen) < screens.size()) {
        area = screens[static_cast<size_t>(screen)];
    }
    setAttribute(Qt::WA_TranslucentBackground);
    // Every screen has its own overlay, and a modal one would block input to the others.
    setModal(false);
    setGeometry(area.left, area.top, area.width, area.height);

    const QString banner = UiText("Click on a visible window to share");
    auto* backdrop = new QPushButton(banner, this);
    backdrop->setGeometry(0, 0, area.width, area.height);
    backdrop->setStyleSheet(kBackdropStyle);
    m_widgets.emplace_back(backdrop);

    // Back to front, so the buttons of the front windows lie on top.
    for (size_t f = windows.size(); f-- > 0;) {
        const WindowPickInfo& window = windows[f];
        bool hidden = false;
        // Only smaller indexes lie in front, so window 0 always gets a button. One single window
        // must cover this one; two that cover it only together do not hide it.
        for (size_t i = 0; i < f && !hidden; ++i) {
            hidden = Hides(windows[i], window);
        }
        if (hidden) {
            continue;
        }
        auto* button = new QPushButton(this);
        // Changes desktop to overlay coordinates: on a screen starting at 1920, a window at x 2000
        // gets its button at 80. A window on another screen lands outside the dialog and is
        // clipped away.
        button->setGeometry(window.x - area.left, window.y - area.top, window.width, window.height);
        // The button carries its own copy of the entry, because the list is gone once the
        // constructor returns.
        button->setProperty("window", QVariant::fromValue(std::make_shared<WindowPickInfo>(window)));
        // A shared window keeps a button that shows its state on hover, but no slot is connected,
        // so pressing it picks nothing.
        if (IsWindowShared(window.window)) {
            button->setText("(Already Sharing)");
            button->setStyleSheet(kSharedStyle);
        } else {
            button->setText(window.label);
            button->setStyleSheet(kWindowStyle);
            connect(button, &QPushButton::pressed, this, &WindowPickerDialog::appButtonClicked);
        }
        m_widgets.emplace_back(button);
    }

    // Created after the window buttons, so it covers them in the top 50 pixels; Cancel comes later
    // still and stays clickable at its left end.
    auto* label = new QLabel(banner, this);
    label->setGeometry(0, 0, area.width, 50);
    label->setStyleSheet(kBannerStyle);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    auto* cancel = new QPushButton(UiText("Cancel"), this);
    cancel->setGeometry(0, 0, 180, 50);
    cancel->setStyleSheet(kCancelStyle);
    connect(cancel, &QPushButton::pressed, this, &WindowPickerDialog::cancelClicked);
    m_widgets.emplace_back(cancel);

    setFocus(Qt::ActiveWindowFocusReason);
    raise();
    activateWindow();
    show();
}

WindowPickerDialog::~WindowPickerDialog()
{
    for (QPointer<QWidget>& widget : m_widgets) {
        // Deleting a child also removes it from the dialog, so Qt does not delete it again; a
        // QPointer whose widget is already gone yields null.
        delete widget.data();
    }
    m_selectedWindow.reset();
}

void WindowPickerDialog::accept()
{
    // Only records the result. QDialog's version, which would hide the dialog and emit accepted,
    // is not called; finish does the closing and reporting.
    m_result = 1;
    setResult(1);
}

void WindowPickerDialog::refocus()
{
    setFocus(Qt::ActiveWindowFocusReason);
    raise();
    activateWindow();
    // A tiny pointer move makes the window system deliver hover state anew.
    const QPoint position = QCursor::pos();
    QCursor::setPos(position + QPoint(1, 1));
    QCursor::setPos(position);
}

void WindowPickerDialog::appButtonClicked()
{
    // Lets the user see the press before the overlays go.
    QThread::msleep(300);
    // Null when not called through a signal. The selection then stays empty, and PickWindowToShare
    // turns the result 1 without a window into a failure.
    QObject* button = sender();
    if (button != nullptr) {
        m_selectedWindow = button->property("window").value<SharedWindow>();
    }
    accept();
    finish(m_result);
}

void WindowPickerDialog::cancelClicked()
{
    m_result = 0;
    finish(0);
}

void WindowPickerDialog::finish(int result)
{
    if (m_finished) {
        return;
    }
    // Set before close, which runs closeEvent before it returns; otherwise our own close would be
    // reported as closedUnfinished.
    m_finished = true;
    m_closingOurselves = true;
    close();
    m_closingOurselves = false;
    // Comes last, since the manager's slot schedules this dialog for deletion. Its finishSilently
    // call on this dialog returns at once because m_finished is set.
    emit nativeWindowFinished(result, m_selectedWindow);
}

void WindowPickerDialog::finishSilently()
{
    if (m_finished) {
        return;
    }
    // Same order as in finish, but without the signal, so the manager is not called back while it
    // ends the overlays.
    m_finished = true;
    m_closingOurselves = true;
    close();
    m_closingOurselves = false;
}

void WindowPickerDialog::keyPressEvent(QKeyEvent* event)
{
    // Other keys are dropped here, so QDialog's handling of Enter, which clicks a default button,
    // does not run.
    if (event->key() == Qt::Key_Escape) {
        m_result = 0;
        finish(0);
    }
}

void WindowPickerDialog::showEvent(QShowEvent*)
{
    setFocus(Qt::ActiveWindowFocusReason);
    raise();
    activateWindow();
}

// Nothing is laid out again: the constructor sets every position once from the screen's size.
void WindowPickerDialog::resizeEvent(QResizeEvent*) {}

void WindowPickerDialog::closeEvent(QCloseEvent*)
{
    // A close only hides the overlay; the manager decides whether that ends
    // the picker.
    if (!m_closingOurselves && !m_finished) {
        emit closedUnfinished();
    }
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
