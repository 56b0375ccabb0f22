#pragma once

#include <cstdint>

// The pixel pattern that the helper windows draw and the capture tests
// expect, as a 0x00RRGGBB value of window-local pixel (x, y). Every pixel of
// a window up to 4096 x 4096 differs from its neighbours, so an offset or a
// swapped row shows.
inline uint32_t CapturePatternPixel(int x, int y)
{
    const uint32_t blue = static_cast<uint32_t>(x) & 0xFFu;
    const uint32_t green = static_cast<uint32_t>(y) & 0xFFu;
    const uint32_t red =
        ((((static_cast<uint32_t>(x) >> 8) & 0xFu) << 4) | ((static_cast<uint32_t>(y) >> 8) & 0xFu)) ^ 0x5Au;
    return (red << 16) | (green << 8) | blue;
}
