#pragma once

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// A picture's size in pixels; its RGBA bytes are 4 x width x height.
struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;

    uint64_t Bytes() const { return uint64_t{4} * width * height; }
};

// The largest size of the picture's aspect whose RGBA bytes stay within
// maxBytes (1x1 at least); the picture's own size when it fits already.
PictureSize FitPicture(PictureSize size, uint64_t maxBytes);

// Scales RGBA pixels, rows top first without padding, to the other size,
// averaging the pixels each new one covers. False when a side is 0 or beyond
// what the scaler takes.
bool ScalePicture(const uint8_t* from, PictureSize fromSize, uint8_t* to, PictureSize toSize);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
