/*
 * Answers window queries and sends window requests over one X connection shared by the whole
 * process. Public methods that talk to X open a Session, which takes the lock and connects if
 * needed, then hand its display to helpers that never lock themselves. State is read from
 * properties and attributes; changes go mostly as client messages to the root, where the window
 * manager picks them up, so a true result there means the request was sent, not that it was
 * obeyed. A window can vanish between two requests, so failure is read from the status of the
 * calls.
 */
#include "X11WindowManager.h"

#include "LogRecord.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace tavrelo {
namespace platform {

namespace {

// Other clients write these properties, so every read is bounded.
constexpr long kMaxPropertyItems = 65536;
// Bounds one whole CollectChildren walk, not the children of a single window.
constexpr size_t kMaxChildWindows = 4096;

// The window queries share one connection; Xlib requests on it are
// serialised by this lock (the process also runs XInitThreads).
struct SharedConnection {
    std::mutex lock;
    X11Connection connection;
    // Nothing clears this: after one failed open no other is tried, and later sessions get a null
    // display.
    bool failedOnce = false;
};

// Built on first use, which C++ makes thread-safe, so no X connection object exists before a query
// needs one.
SharedConnection& Shared()
{
    static SharedConnection shared;
    return shared;
}

// Holds the shared connection's lock; display() is null when no X server
// can be reached.
class Session {
public:
    // The lock comes first because the open check and the open itself touch shared state.
    // std::mutex is not recursive: a method that holds a Session must not call another one that
    // opens a Session, or the thread deadlocks. Shared work therefore goes into helpers that take
    // a Display.
    Session() : m_guard(Shared().lock)
    {
        SharedConnection& s = Shared();
        if (!s.connection.IsOpen() && !s.failedOnce) {
            if (!s.connection.Open()) {
                s.failedOnce = true;  // logged once, not on every query
            }
        }
    }
    Display* display() const { return Shared().connection.Get(); }
    Window root() const { return Shared().connection.Root(); }

private:
    // Held for the Session's whole life, so the display may be used only while the Session exists.
    std::lock_guard<std::mutex> m_guard;
};

// False creates the atom if no client has done so yet. A name nobody uses still gives a valid
// atom, which then simply matches nothing.
Atom GetAtom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// Reads a 32-bit property (CARDINAL, WINDOW or ATOM) as a list.
bool ReadLongs(Display* display, Window window, const char* name, Atom type, std::vector<unsigned long>& values)
{
    // Cleared before the read, so a failed call leaves no old values behind.
    values.clear();
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 65536 values are read. A longer property is cut
    // there and the rest is ignored.
    if (XGetWindowProperty(display, window, GetAtom(display, name), 0, kMaxPropertyItems, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) != Success) {
        return false;
    }
    // Success alone is not enough: the call also succeeds when the property is missing or has
    // another type, and then returns no items. A property that exists but is empty gives true with
    // an empty list, so callers check the size before they index.
    bool ok = data != nullptr && actualType == type && actualFormat == 32;
    if (ok) {
        // Format-32 data comes as an array of long, whatever the long's size.
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return ok;
}

bool HasAtom(Display* display, Window window, const char* property, const char* value)
{
    std::vector<unsigned long> atoms;
    if (!ReadLongs(display, window, property, XA_ATOM, atoms)) {
        return false;
    }
    Atom wanted = GetAtom(display, value);
    for (unsigned long a : atoms) {
        if (a == wanted) {
            return true;
        }
    }
    return false;
}

// For a destroyed window the request fails with a protocol error, which the handler set by
// X11Connection::InitProcess swallows, and the zero status says so. True holds only for that
// moment, as the window's client may destroy it right after.
bool WindowExists(Display* display, Window window)
{
    XWindowAttributes attributes;
    return window != 0 && XGetWindowAttributes(display, window, &attributes) != 0;
}

bool ClientRect(Display* display, Window root, Window window, ScreenRect& rect)
{
    XWindowAttributes attributes;
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) {
        return false;
    }
    // The x and y in the attributes are relative to the parent, often a frame made by the window
    // manager. Translating the window's own origin to the root gives the screen position however
    // deeply it is nested. Width and height leave out the border.
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        return false;
    }
    rect = ScreenRect{x, y, attributes.width, attributes.height};
    return true;
}

std::vector<WindowHandle> StackBottomToTop(Display* display, Window root)
{
    std::vector<unsigned long> list;
    // A list that is present is used even when empty. Both this property and XQueryTree below run
    // from bottom to top, so callers can rely on one order.
    if (ReadLongs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, list)) {
        return std::vector<WindowHandle>(list.begin(), list.end());
    }
    // No EWMH window manager: the root's children are the top-level windows.
    std::vector<WindowHandle> windows;
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        windows.assign(children, children + count);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return windows;
}

uint32_t ProcessId(Display* display, Window window)
{
    std::vector<unsigned long> pid;
    // The property is set by the window's own client, so it may be missing or hold anything.
    // Values that do not fit a positive int are refused, and 0 stands for unknown.
    if (!ReadLongs(display, window, "_NET_WM_PID", XA_CARDINAL, pid) || pid.empty() || pid[0] > INT_MAX) {
        return 0;
    }
    return static_cast<uint32_t>(pid[0]);
}

// Walks depth first: a window is added before its own descendants, and siblings keep their
// bottom-to-top order. The size limit is checked here and in the loop, so a full list ends the
// walk at every level. A window whose query fails just adds no children.
void CollectChildren(Display* display, Window window, std::vector<WindowHandle>& out, int depth)
{
    if (depth > 16 || out.size() >= kMaxChildWindows) {
        return;
    }
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
        return;
    }
    // Copied so that Xlib's array is freed before the recursion, not held at each level.
    std::vector<Window> list(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    for (Window child : list) {
        if (out.size() >= kMaxChildWindows) {
            break;
        }
        out.push_back(child);
        CollectChildren(display, child, out, depth + 1);
    }
}

// The message names the target window but is sent to the root. The two substructure masks bring it
// to the client that selected them there, normally the window manager. The status says only that
// the event could be sent. The flush matters because nothing after it may push the request out.
bool SendRootMessage(Display* display, Window root, Window window, const char* type, long d0, long d1, long d2 = 0,
                     long d3 = 0, long d4 = 0)
{
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = GetAtom(display, type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    event.xclient.data.l[3] = d3;
    event.xclient.data.l[4] = d4;
    Status sent = XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return sent != 0;
}

// _NET_WM_STATE actions and the source indication of a request made for the
// user (window managers obey those without focus-stealing prevention).
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourcePager = 2;

// One message can carry two states, so both maximised directions change together. Without a second
// state its slot stays 0.
bool ChangeState(Display* display, Window root, Window window, long action, const char* first,
                 const char* second = nullptr)
{
    return SendRootMessage(display, root, window, "_NET_WM_STATE", action, static_cast<long>(GetAtom(display, first)),
                           second != nullptr ? static_cast<long>(GetAtom(display, second)) : 0, kSourcePager);
}

bool Activate(Display* display, Window root, Window window)
{
    return SendRootMessage(display, root, window, "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime);
}

// WM_STATE is a property whose type is also named WM_STATE, hence the atom passed as the type. Its
// first value is the state. If that does not say iconic, the EWMH hidden state decides.
bool Iconic(Display* display, Window window)
{
    Atom wmState = GetAtom(display, "WM_STATE");
    std::vector<unsigned long> state;
    if (ReadLongs(display, window, "WM_STATE", wmState, state) && !state.empty() && state[0] == IconicState) {
        return true;
    }
    return HasAtom(display, window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
}

// A text property read with a bound; empty when unset or unreadable.
std::string ReadTextProperty(Display* display, Window window, Atom property, size_t maxBytes)
{
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The request length is in 4-byte units, rounded up: a bound of 10 gives 13 / 4 = 3 units, up
    // to 12 bytes. The final cut below brings the text back to the bound.
    const long words = static_cast<long>((maxBytes + 3) / 4);
    if (XGetWindowProperty(display, window, property, 0, words, False, AnyPropertyType, &actualType, &actualFormat,
                           &count, &remaining, &data) != Success) {
        return std::string();
    }
    std::string text;
    if (data != nullptr && actualFormat == 8 && count > 0) {
        // STRING, COMPOUND_TEXT or UTF8_STRING, converted to UTF-8.
        XTextProperty property{data, actualType, actualFormat, count};
        char** list = nullptr;
        int pieces = 0;
        // A positive result counts characters that could not be converted, and the rest of the
        // text is still usable; only negative values are errors. If the property holds several
        // strings, just the first is taken.
        if (Xutf8TextPropertyToTextList(display, &property, &list, &pieces) >= Success && list != nullptr) {
            if (pieces > 0 && list[0] != nullptr) {
                text = list[0];
            }
            XFreeStringList(list);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    // Conversion can lengthen the text, as a Latin-1 accented letter takes one byte there and two
    // in UTF-8.
    if (text.size() > maxBytes) {
        size_t cut = maxBytes;
        // Steps back while the first byte to be dropped is a continuation byte, so no character is
        // split. With a bound of 4 and "abc" plus a two-byte letter, text[4] is a continuation
        // byte, cut becomes 3, text[3] is a lead byte, and "abc" remains.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

}  // namespace

bool X11WindowManager::IsWindow(WindowHandle window)
{
    Session s;
    return s.display() != nullptr && WindowExists(s.display(), window);
}

bool X11WindowManager::IsIconic(WindowHandle window)
{
    Session s;
    return s.display() != nullptr && window != 0 && Iconic(s.display(), window);
}

bool X11WindowManager::IsWindowVisible(WindowHandle window)
{
    Session s;
    XWindowAttributes attributes;
    // IsViewable needs the window and all its ancestors to be mapped. A window fully covered by
    // others still counts as visible.
    return s.display() != nullptr && window != 0 && XGetWindowAttributes(s.display(), window, &attributes) &&
           attributes.map_state == IsViewable;
}

bool X11WindowManager::GetClientRect(WindowHandle window, ScreenRect& rect)
{
    Session s;
    return s.display() != nullptr && ClientRect(s.display(), s.root(), window, rect);
}

bool X11WindowManager::GetWindowRect(WindowHandle window, ScreenRect& rect)
{
    Session s;
    if (s.display() == nullptr || !ClientRect(s.display(), s.root(), window, rect)) {
        return false;
    }
    // Grows the client area by the frame: a client at 100,80 sized 800x600 with extents 2, 2, 30,
    // 2 gives 98,50 and 804x632. Without usable extents the client area stands for the whole
    // window. The limit of 4096 per edge is tested before the casts, so odd values set by another
    // client cannot distort the result.
    std::vector<unsigned long> extents;  // left, right, top, bottom
    if (ReadLongs(s.display(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents) && extents.size() >= 4 &&
        extents[0] < 4096 && extents[1] < 4096 && extents[2] < 4096 && extents[3] < 4096) {
        rect.left -= static_cast<int32_t>(extents[0]);
        rect.top -= static_cast<int32_t>(extents[2]);
        rect.width += static_cast<int32_t>(extents[0] + extents[1]);
        rect.height += static_cast<int32_t>(extents[2] + extents[3]);
    }
    return true;
}

std::vector<WindowHandle> X11WindowManager::GetTopLevelWindows()
{
    Session s;
    if (s.display() == nullptr) {
        return {};
    }
    std::vector<WindowHandle> windows = StackBottomToTop(s.display(), s.root());
    // Reversed, so the topmost window comes first.
    return std::vector<WindowHandle>(windows.rbegin(), windows.rend());
}

std::vector<WindowHandle> X11WindowManager::GetWindowsAbove(WindowHandle window)
{
    Session s;
    if (s.display() == nullptr) {
        return {};
    }
    std::vector<WindowHandle> stack = StackBottomToTop(s.display(), s.root());
    std::vector<WindowHandle> above;
    // Whatever follows the window in the bottom-to-top stack lies above it. For a stack 1, 2, 3, 4
    // and window 2 the result is 4, 3, topmost first. A window that is not in the stack gives an
    // empty list, the same as the topmost one.
    bool found = false;
    for (WindowHandle w : stack) {
        if (found) {
            above.push_back(w);
        } else if (w == window) {
            found = true;
        }
    }
    return std::vector<WindowHandle>(above.rbegin(), above.rend());
}

uint32_t X11WindowManager::GetWindowProcessId(WindowHandle window)
{
    Session s;
    return s.display() != nullptr && window != 0 ? ProcessId(s.display(), window) : 0;
}

// Uses /proc and not X, so it needs no Session and works without a display. On failure path is
// left alone and errorCode holds the reason, for example EACCES for a process this user may not
// inspect.
bool X11WindowManager::GetProcessImagePath(uint32_t pid, std::string& path, int& errorCode)
{
    if (pid == 0) {
        errorCode = ESRCH;
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/%u/exe", pid);
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length < 0) {
        errorCode = errno;
        return false;
    }
    // readlink adds no terminating zero, so the returned length sets the end.
    path.assign(target, static_cast<size_t>(length));
    errorCode = 0;
    return true;
}

std::string X11WindowManager::GetClassName(WindowHandle window)
{
    Session s;
    if (s.display() == nullptr || window == 0) {
        return std::string();
    }
    // WM_CLASS holds an instance name and a class name. Just the class is returned, at most 31
    // bytes of it, but both strings come from Xlib and must be freed.
    XClassHint hint{nullptr, nullptr};
    std::string name;
    if (XGetClassHint(s.display(), window, &hint)) {
        if (hint.res_class != nullptr) {
            name.assign(hint.res_class, strnlen(hint.res_class, 31));
        }
        if (hint.res_name != nullptr) {
            XFree(hint.res_name);
        }
        if (hint.res_class != nullptr) {
            XFree(hint.res_class);
        }
    }
    return name;
}

// Docks, such as panels, and the desktop count as shell windows. A window may list several types,
// and a match at any position is enough.
bool X11WindowManager::IsShellWindow(WindowHandle window)
{
    Session s;
    return s.display() != nullptr && window != 0 &&
           (HasAtom(s.display(), window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK") ||
            HasAtom(s.display(), window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"));
}

WindowHandle X11WindowManager::GetActiveWindow()
{
    Session s;
    if (s.display() == nullptr) {
        return 0;
    }
    std::vector<unsigned long> active;
    if (!ReadLongs(s.display(), s.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, active) || active.empty() ||
        active[0] == 0) {
        return 0;
    }
    // Reports the active window only if it belongs to this process. A window without a usable
    // _NET_WM_PID gives 0, which never equals getpid(), so it is treated as foreign.
    return ProcessId(s.display(), active[0]) == static_cast<uint32_t>(getpid()) ? active[0] : 0;
}

WindowHandle X11WindowManager::GetDesktopWindow()
{
    Session s;
    return s.root();
}

WindowHandle X11WindowManager::FindWindowByClass(const std::string& className)
{
    // No Session is opened here, since both calls below take the non-recursive lock themselves.
    // The stack may therefore change between calls; a window gone by then yields an empty class
    // name. Windows come topmost first, so the highest match wins.
    for (WindowHandle window : GetTopLevelWindows()) {
        if (GetClassName(window) == className) {
            return window;
        }
    }
    return 0;
}

// Returns descendants of all levels within the walk's limits, not only direct children.
std::vector<WindowHandle> X11WindowManager::GetChildWindows(WindowHandle window)
{
    Session s;
    std::vector<WindowHandle> children;
    if (s.display() != nullptr && window != 0) {
        CollectChildren(s.display(), window, children, 0);
    }
    return children;
}

bool X11WindowManager::BringWindowToTop(WindowHandle window)
{
    Session s;
    if (s.display() == nullptr || !WindowExists(s.display(), window)) {
        return false;
    }
    // Source 2: a request on the user's behalf, which window managers obey
    // without focus-stealing prevention.
    bool sent = SendRootMessage(s.display(), s.root(), window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    // Raises the window directly as well, which works even when no window manager handles the
    // message. Only the message decides the result.
    XRaiseWindow(s.display(), window);
    XFlush(s.display());
    return sent;
}

// Adds or removes a single state named by its atom. Unlike ChangeState, it leaves the source slot
// at 0.
bool X11WindowManager::SetWindowState(WindowHandle window, const char* stateAtom, bool on)
{
    Session s;
    if (s.display() == nullptr || !WindowExists(s.display(), window)) {
        return false;
    }
    // _NET_WM_STATE_REMOVE 0, _NET_WM_STATE_ADD 1.
    return SendRootMessage(s.display(), s.root(), window, "_NET_WM_STATE", on ? 1 : 0,
                           static_cast<long>(GetAtom(s.display(), stateAtom)));
}

std::string X11WindowManager::GetWindowTitle(WindowHandle window, size_t maxBytes)
{
    Session s;
    if (s.display() == nullptr || !WindowExists(s.display(), window)) {
        return std::string();
    }
    std::string title = ReadTextProperty(s.display(), window, GetAtom(s.display(), "_NET_WM_NAME"), maxBytes);
    // WM_NAME is the older property. It is read when the first one is unset, unreadable or empty,
    // and the same byte bound applies.
    if (title.empty()) {
        title = ReadTextProperty(s.display(), window, XA_WM_NAME, maxBytes);
    }
    return title;
}

// Iconifying goes through WM_CHANGE_STATE, the ICCCM message for it, since the window manager owns
// the iconic state.
bool X11WindowManager::MinimizeWindow(WindowHandle window)
{
    Session s;
    if (s.display() == nullptr || !WindowExists(s.display(), window)) {
        return false;
    }
    return SendRootMessage(s.display(), s.root(), window, "WM_CHANGE_STATE", IconicState, 0);
}

X11WindowManager::WindowType X11WindowManager::GetWindowType(WindowHandle window)
{
    Session s;
    Display* display = s.display();
    if (display == nullptr || window == 0) {
        return WindowType::Other;
    }
    std::vector<unsigned long> types;
    if (ReadLongs(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, types) && !types.empty()) {
        // The first type this window manager knows counts; these are all
        // that the window search asks about.
        for (unsigned long type : types) {
            if (type == GetAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL")) {
                return WindowType::Normal;
            }
            if (type == GetAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG")) {
                return WindowType::Dialog;
            }
            if (type == GetAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY")) {
                return WindowType::Utility;
            }
        }
        return WindowType::Other;
    }
    // With no type set, a window that is transient for another counts as a dialog, as EWMH lays
    // down.
    Window owner = 0;
    return XGetTransientForHint(display, window, &owner) && owner != 0 ? WindowType::Dialog : WindowType::Normal;
}

// The owner is the window named by the WM_TRANSIENT_FOR hint, or 0 when the hint is unset.
WindowHandle X11WindowManager::GetOwner(WindowHandle window)
{
    Session s;
    Window owner = 0;
    if (s.display() == nullptr || window == 0 || !XGetTransientForHint(s.display(), window, &owner)) {
        return 0;
    }
    return owner;
}

bool X11WindowManager::PlaceWindowOnTop(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Session s;
    Display* display = s.display();
    if (display == nullptr || !WindowExists(display, window)) {
        return false;
    }
    // The frame is the window manager's: the client gets the outer size
    // less the frame's edges, so the outer size is what was asked for.
    std::vector<unsigned long> extents;  // left, right, top, bottom
    if (ReadLongs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents) && extents.size() >= 4 &&
        extents[0] + extents[1] < 4096 && extents[2] + extents[3] < 4096) {
        const int32_t frameWidth = static_cast<int32_t>(extents[0] + extents[1]);
        const int32_t frameHeight = static_cast<int32_t>(extents[2] + extents[3]);
        // Subtracts the frame only if something is left of both sides. Asking for 800x600 with
        // extents 2, 2, 30, 2 gives a client of 796x568; a size no larger than the frame is sent
        // as asked.
        if (width > frameWidth && height > frameHeight) {
            width -= frameWidth;
            height -= frameHeight;
        }
    }
    // Checked before the first message, so a refused size leaves the window untouched.
    if (width <= 0 || height <= 0) {
        return false;
    }
    const bool above = ChangeState(display, s.root(), window, kStateAdd, "_NET_WM_STATE_ABOVE");
    // Gravity 0 is the window's own (north-west unless it says otherwise):
    // x and y place the frame's outer corner. Bits 8-11 say that all four
    // values are given, bits 12-15 carry the source.
    const long flags = (0xFL << 8) | (kSourcePager << 12);
    // flags is 0x2F00 here: 0xF00 for the four values and 0x2000 for the source. The move is sent
    // even if the state change failed, and true needs both.
    const bool moved = SendRootMessage(display, s.root(), window, "_NET_MOVERESIZE_WINDOW", flags, x, y, width, height);
    return above && moved;
}

bool X11WindowManager::ShowWindow(WindowHandle window, ShowCommand command)
{
    Session s;
    Display* display = s.display();
    if (display == nullptr || !WindowExists(display, window)) {
        return false;
    }
    bool done = true;
    switch (command) {
    case ShowCommand::Hide:
        // XWithdrawWindow also sends the root a synthetic UnmapNotify. A minimised window may
        // already be unmapped, and a plain unmap would then tell the window manager nothing.
        done = XWithdrawWindow(display, window, DefaultScreen(display)) != 0;
        break;
    case ShowCommand::Show:
        // Shown as it is: mapping a minimised window would restore it.
        if (!Iconic(display, window)) {
            XMapWindow(display, window);
            done = Activate(display, s.root(), window);
        }
        break;
    case ShowCommand::Restore:
        // Mapping brings a minimised window back first; then both maximised states are removed. A
        // window minimised while maximised thus ends at its normal size. Activation is skipped if
        // the state message could not be sent.
        XMapWindow(display, window);
        done = ChangeState(display, s.root(), window, kStateRemove, "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ") &&
               Activate(display, s.root(), window);
        break;
    case ShowCommand::Minimize:
        done = SendRootMessage(display, s.root(), window, "WM_CHANGE_STATE", IconicState, 0);
        break;
    case ShowCommand::Maximize:
        // Mapped first, because the window manager takes _NET_WM_STATE messages for windows that
        // are already mapped.
        XMapWindow(display, window);
        done = ChangeState(display, s.root(), window, kStateAdd, "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ") &&
               Activate(display, s.root(), window);
        break;
    }
    // Hide sends no root message, so without this flush its requests could wait in Xlib's buffer.
    XFlush(display);
    return done;
}

// Coordinates are relative to the root. On failure x and y keep their old values.
bool X11WindowManager::GetCursorPos(int32_t& x, int32_t& y)
{
    Session s;
    if (s.display() == nullptr) {
        return false;
    }
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(s.display(), s.root(), &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
        return false;  // the pointer is on another screen
    }
    x = rootX;
    y = rootY;
    return true;
}

// Fills dest with rows from top to bottom without padding, so it must hold width * height * 4
// bytes. XGetImage fails for a window that is not viewable or an area reaching outside it, and
// dest is then left unwritten.
bool X11WindowManager::CopyWindowContents(WindowHandle window, int32_t width, int32_t height, uint8_t* dest)
{
    Session s;
    if (s.display() == nullptr || window == 0 || width <= 0 || height <= 0 || dest == nullptr) {
        return false;
    }
    XImage* image = XGetImage(s.display(), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    // No conversion is done: only 32-bit pixels stored as blue, green, red and an unused byte are
    // accepted. Other formats return false before anything is copied.
    bool ok = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
              image->green_mask == 0xFF00 && image->blue_mask == 0xFF && image->width == width &&
              image->height == height;
    if (ok) {
        // Rows are copied one by one because the image's bytes_per_line may exceed the packed row,
        // which for a width of 100 is 400 bytes.
        const size_t rowBytes = static_cast<size_t>(width) * 4u;
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(dest + static_cast<size_t>(row) * rowBytes,
                        image->data + static_cast<size_t>(row) * image->bytes_per_line, rowBytes);
        }
    }
    XDestroyImage(image);
    return ok;
}

}  // namespace platform
}  // namespace tavrelo
