#pragma once

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// A picture's size in pixels; its bytes are 4 x width x height.
struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;

    uint64_t Bytes() const { return uint64_t{4} * width * height; }
    bool operator==(const PictureSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const PictureSize& other) const { return !(*this == other); }
};

// The largest size of the picture's aspect whose bytes stay within
// maxBytes (1x1 at least); the picture's own size when it fits already.
PictureSize FitPicture(PictureSize size, uint64_t maxBytes);

// Scales opaque pixels of four bytes, RGBA or BGRA alike (the display's
// thumbnails come from JPEG), rows top first without padding, to the other
// size, averaging the pixels each new one covers. The filter rounds down,
// up to two levels a channel: a picture goes through it once, and is only
// halved after (HalvePicture). Alpha comes out 255. False when a side is 0
// or beyond what the scaler takes.
bool ScalePicture(const uint8_t* from, PictureSize fromSize, uint8_t* to, PictureSize toSize);

// The display's pictures come as RGBA bytes; the model keeps them as BGRA
// (the 32-bit word 0xAARRGGBB of this little-endian machine), the layout
// the scene draws from as it is, where it would otherwise hold a converted
// copy of every picture. Swaps red and blue, exactly, so either way; `to`
// may be `from`. False as for ScalePicture.
bool SwapRedAndBlue(const uint8_t* from, PictureSize size, uint8_t* to);

// Half the size, each side rounded down (1 at least).
PictureSize HalfPicture(PictureSize size);
// Scales opaque pixels to HalfPicture(fromSize), each new pixel the
// rounded mean of the two by two it covers (a last odd line or column is
// left out), so that however often a picture is halved its colours stay.
// Alpha comes out 255. False as for ScalePicture, or without the memory for
// it.
bool HalvePicture(const uint8_t* from, PictureSize fromSize, uint8_t* to);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
