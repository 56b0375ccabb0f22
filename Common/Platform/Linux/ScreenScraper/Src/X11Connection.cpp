#include "X11Connection.h"

#include "LogRecord.h"

#include <X11/Xlib.h>

#include <mutex>

namespace tavrelo {
namespace platform {

namespace {

// Protocol errors arrive for windows that vanished between two requests and
// for failed grabs. Xlib's default handler would end the process; the calls
// that matter report failure through their own status anyway.
int RecordError(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

void X11Connection::InitProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(RecordError);
    });
}

X11Connection::~X11Connection()
{
    Close();
}

bool X11Connection::Open()
{
    if (m_display != nullptr) {
        return true;
    }
    InitProcess();
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to open X display '%s'", XDisplayName(nullptr));
        return false;
    }
    m_root = DefaultRootWindow(m_display);
    return true;
}

void X11Connection::Close()
{
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        m_root = 0;
    }
}

}  // namespace platform
}  // namespace tavrelo
