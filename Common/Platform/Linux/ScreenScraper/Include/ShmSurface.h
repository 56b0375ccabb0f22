#pragma once

#include "X11Connection.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _XImage;

namespace tavrelo {
namespace platform {

// A system-memory image of one monitor's size that the X server fills with a
// copy of the screen: a MIT-SHM segment when the server shares memory with
// us, else a plain block filled through XGetImage. Pixels are BGRA (the
// server's 32-bit little-endian TrueColor layout), rows top first.
class ShmSurface {
public:
    // A surface for the screen rectangle (left, top, width, height), checked
    // with one grab there. Null when the server's pixel layout is not 32-bit
    // BGRX, memory is short or the rectangle cannot be grabbed (off the
    // root window). Bound to the connection, which must outlive it.
    static std::unique_ptr<ShmSurface> Create(X11Connection& connection, int32_t left, int32_t top, int32_t width,
                                              int32_t height);
    ~ShmSurface();
    ShmSurface(const ShmSurface&) = delete;
    ShmSurface& operator=(const ShmSurface&) = delete;

    // Copies the screen rectangle (left, top, width, height of the surface)
    // into the surface; false when the server refused (area off the root).
    bool Grab(int32_t left, int32_t top);

    const uint8_t* Bits() const { return m_bits; }
    uint8_t* Bits() { return m_bits; }
    int32_t Pitch() const { return m_pitch; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool UsesSharedMemory() const { return m_shmId >= 0; }

private:
    ShmSurface(X11Connection& connection, int32_t width, int32_t height);
    bool InitShared();
    void DropShared();
    bool InitPlain();

    X11Connection& m_connection;
    int32_t m_width;
    int32_t m_height;
    int32_t m_pitch = 0;
    uint8_t* m_bits = nullptr;
    _XImage* m_image = nullptr;
    struct Segment;  // the XShmSegmentInfo, kept out of this header
    std::unique_ptr<Segment> m_segment;
    int m_shmId = -1;
    bool m_attached = false;
    std::vector<uint8_t> m_plain;
};

}  // namespace platform
}  // namespace tavrelo
