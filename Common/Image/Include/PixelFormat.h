#pragma once

#include <cstdint>

namespace tavrelo {

// Layout of one pixel, bytes in memory order (lowest address first).
// Passed around as a plain int32 code; rows and strides are described
// separately by whoever hands the pixels over.
enum PixelFormat : int32_t {
    RGB = 0,     // R, G, B
    BGR = 1,     // B, G, R
    RGBA = 2,    // R, G, B, A
    BGRA = 3,    // B, G, R, A (0xAARRGGBB as a little-endian word)
    RGB565 = 4,  // 16-bit little-endian word, R 15-11, G 10-5, B 4-0
};

// Bytes per pixel of a format code, 0 for a code that names no format.
inline uint32_t PixelFormatBytesPerPixel(int32_t format)
{
    switch (format) {
    case RGB:
    case BGR:
        return 3;
    case RGBA:
    case BGRA:
        return 4;
    case RGB565:
        return 2;
    default:
        return 0;
    }
}

}  // namespace tavrelo
