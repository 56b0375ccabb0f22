/*
 * Captures a fixed-size rectangle of the X root window into a pixel buffer in client memory.
 * Create first checks the server's pixel format, then tries a shared memory image and falls back
 * to an ordinary Xlib image, accepting either one only after a trial grab has worked. Both setups
 * fill the same image, bits and pitch fields, so Grab differs only in the Xlib call it makes. The
 * shared setup has to be dropped completely before the plain one reuses those fields.
 */
#include "ShmSurface.h"

#include "LogRecord.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <new>

namespace tavrelo {
namespace platform {

namespace {

// The capture hands the server's pixels on unchanged, so they must already be
// 4-byte little-endian 0x??RRGGBB words.
bool IsBgrxServer(Display* display)
{
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    int depth = DefaultDepth(display, DefaultScreen(display));
    // With these masks and LSBFirst, a pixel of value 0x00112233 lies in memory as the bytes 33 22
    // 11 00, that is blue, green, red, unused.
    if (visual == nullptr || visual->c_class != TrueColor || (depth != 24 && depth != 32) ||
        visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF ||
        ImageByteOrder(display) != LSBFirst) {
        return false;
    }
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool ok = false;
    // Depth counts only the meaningful bits, not the storage: depth 24 may be kept in 32 bits or
    // packed into 24, and only the former passes. A missing list or an unlisted depth leaves the
    // answer false.
    for (int i = 0; formats != nullptr && i < count; ++i) {
        if (formats[i].depth == depth) {
            ok = formats[i].bits_per_pixel == 32;
        }
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    return ok;
}

}  // namespace

struct ShmSurface::Segment {
    XShmSegmentInfo info{};
};

std::unique_ptr<ShmSurface> ShmSurface::Create(X11Connection& connection, int32_t left, int32_t top, int32_t width,
                                               int32_t height)
{
    // The format check comes last because it needs an open display.
    if (!connection.IsOpen() || width <= 0 || height <= 0 || !IsBgrxServer(connection.Get())) {
        return nullptr;
    }
    std::unique_ptr<ShmSurface> surface(new ShmSurface(connection, width, height));
    // An attach the server refused (no shared memory with this client) shows
    // only as a failing grab; then the plain copy is tried.
    if (surface->InitShared()) {
        // The trial grab also means that a returned surface already holds the pixels at left, top.
        if (surface->Grab(left, top)) {
            return surface;
        }
        surface->DropShared();
    }
    if (surface->InitPlain() && surface->Grab(left, top)) {
        return surface;
    }
    return nullptr;
}

ShmSurface::ShmSurface(X11Connection& connection, int32_t width, int32_t height)
    : m_connection(connection), m_width(width), m_height(height)
{
}

ShmSurface::~ShmSurface()
{
    Display* display = m_connection.Get();
    XShmSegmentInfo* info = m_segment ? &m_segment->info : nullptr;
    // The server lets go first, then the image header is freed, and our own mapping goes last.
    if (m_attached && display != nullptr) {
        XShmDetach(display, info);
        XSync(display, False);
    }
    if (m_image != nullptr) {
        m_image->data = nullptr;  // the pixels are ours, not Xlib's
        XDestroyImage(m_image);
    }
    if (info != nullptr) {
        if (info->shmaddr != nullptr && info->shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(info->shmaddr);
        }
    }
}

bool ShmSurface::InitShared()
{
    Display* display = m_connection.Get();
    if (!XShmQueryExtension(display)) {
        return false;
    }
    int screen = DefaultScreen(display);
    m_segment = std::make_unique<Segment>();
    XShmSegmentInfo* info = &m_segment->info;
    info->shmaddr = nullptr;
    m_image =
        XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                        ZPixmap, nullptr, info, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    if (m_image == nullptr) {
        return false;
    }
    // The row length comes from Xlib, so any row padding is included: 7680 bytes per line and 1080
    // rows need 8294400 bytes. Widening before the multiplication keeps large sizes from
    // overflowing int.
    size_t bytes = static_cast<size_t>(m_image->bytes_per_line) * static_cast<size_t>(m_height);
    m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_shmId < 0) {
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    info->shmid = m_shmId;
    info->shmaddr = static_cast<char*>(shmat(m_shmId, nullptr, 0));
    info->readOnly = False;
    bool ok = info->shmaddr != reinterpret_cast<char*>(-1);
    if (ok) {
        m_image->data = info->shmaddr;
        ok = XShmAttach(display, info) != 0;
        // Waits until the server has handled the attach, so that it comes before the removal mark
        // below.
        XSync(display, False);
        m_attached = ok;
    }
    // Marked for removal at once: the segment goes away with the last
    // detach, also when this process dies.
    shmctl(m_shmId, IPC_RMID, nullptr);
    // Covers both a failed shmat, where the address is -1, and a failed XShmAttach.
    if (!ok) {
        DropShared();
        return false;
    }
    m_bits = reinterpret_cast<uint8_t*>(info->shmaddr);
    m_pitch = m_image->bytes_per_line;
    return true;
}

// Returns the fields to their state before InitShared, so that InitPlain can start afresh. It
// copes with a half-finished setup, since each step is undone only if it took place.
void ShmSurface::DropShared()
{
    Display* display = m_connection.Get();
    XShmSegmentInfo* info = m_segment ? &m_segment->info : nullptr;
    if (m_attached) {
        XShmDetach(display, info);
        XSync(display, False);
        m_attached = false;
    }
    if (m_image != nullptr) {
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    // Null means shmat was never reached and -1 that it failed; neither is a mapping to release.
    if (info != nullptr && info->shmaddr != nullptr && info->shmaddr != reinterpret_cast<char*>(-1)) {
        shmdt(info->shmaddr);
    }
    m_segment.reset();
    m_shmId = -1;
    m_bits = nullptr;
    m_pitch = 0;
}

bool ShmSurface::InitPlain()
{
    Display* display = m_connection.Get();
    int screen = DefaultScreen(display);
    try {
        m_plain.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The image borrows m_plain's storage, so the buffer must not be resized while the image
    // exists. Rows are tightly packed at four bytes per pixel, matching the 32 bits that
    // IsBgrxServer demanded.
    m_image =
        XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                     ZPixmap, 0, reinterpret_cast<char*>(m_plain.data()), static_cast<unsigned>(m_width),
                     static_cast<unsigned>(m_height), 32, m_width * 4);
    if (m_image == nullptr) {
        return false;
    }
    m_bits = m_plain.data();
    m_pitch = m_width * 4;
    return true;
}

// Overwrites the previous pixels in place, so m_bits stays the same from grab to grab. Only the
// position can change; the size is the one given at creation, and the whole rectangle must lie
// within the root window.
bool ShmSurface::Grab(int32_t left, int32_t top)
{
    Display* display = m_connection.Get();
    if (display == nullptr || m_image == nullptr) {
        return false;
    }
    bool ok;
    if (UsesSharedMemory()) {
        ok = XShmGetImage(display, m_connection.Root(), m_image, left, top, AllPlanes) != 0;
    } else {
        // XGetSubImage copies into the existing image and returns null on failure, whereas
        // XGetImage would allocate a new one for each grab.
        ok = XGetSubImage(display, m_connection.Root(), left, top, static_cast<unsigned>(m_width),
                          static_cast<unsigned>(m_height), AllPlanes, ZPixmap, m_image, 0, 0) != nullptr;
    }
    return ok;
}

}  // namespace platform
}  // namespace tavrelo
