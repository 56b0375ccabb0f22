#include "PictureScaling.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The scaler counts in int, its strides in bytes.
constexpr uint32_t kMaxSide = std::numeric_limits<int>::max() / 4;

bool Scalable(const uint8_t* pixels, PictureSize size)
{
    return pixels != nullptr && size.width != 0 && size.height != 0 && size.width <= kMaxSide &&
           size.height <= kMaxSide;
}

// libyuv's box filter on the top left `used` pixels of a picture `fromSize`
// wide.
bool Box(const uint8_t* from, PictureSize fromSize, PictureSize used, uint8_t* to, PictureSize toSize)
{
    // The four channels are scaled alike, whatever their order.
    return libyuv::ARGBScale(from, static_cast<int>(fromSize.width * 4), static_cast<int>(used.width),
                             static_cast<int>(used.height), to, static_cast<int>(toSize.width * 4),
                             static_cast<int>(toSize.width), static_cast<int>(toSize.height), libyuv::kFilterBox) == 0;
}

}  // namespace

PictureSize FitPicture(PictureSize size, uint64_t maxBytes)
{
    if (size.Bytes() <= maxBytes || size.width == 0 || size.height == 0) {
        return size;
    }
    const uint64_t maxPixels = std::max<uint64_t>(maxBytes / 4, 1);
    const double scale = std::sqrt(static_cast<double>(maxPixels) / (double(size.width) * size.height));
    PictureSize fit;
    fit.width = std::max<uint32_t>(static_cast<uint32_t>(size.width * scale), 1);
    fit.height = std::max<uint32_t>(static_cast<uint32_t>(size.height * scale), 1);
    // The rounding of the square root may leave it a line too large.
    while (uint64_t{fit.width} * fit.height > maxPixels) {
        if (fit.width >= fit.height && fit.width > 1) {
            --fit.width;
        } else if (fit.height > 1) {
            --fit.height;
        } else {
            break;
        }
    }
    return fit;
}

bool ScalePicture(const uint8_t* from, PictureSize fromSize, uint8_t* to, PictureSize toSize)
{
    if (!Scalable(from, fromSize) || !Scalable(to, toSize) || !Box(from, fromSize, fromSize, to, toSize)) {
        return false;
    }
    // The filter's rounding takes from alpha as from the colours, and the
    // scene would show what it lost as transparency. A word at a time.
    const uint8_t opaqueBytes[4] = {0, 0, 0, 255};
    uint32_t opaque = 0;
    std::memcpy(&opaque, opaqueBytes, sizeof opaque);
    const uint64_t pixels = uint64_t{toSize.width} * toSize.height;
    for (uint64_t i = 0; i < pixels; ++i) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, to + 4 * i, sizeof pixel);
        pixel |= opaque;
        std::memcpy(to + 4 * i, &pixel, sizeof pixel);
    }
    return true;
}

PictureSize HalfPicture(PictureSize size)
{
    return {std::max<uint32_t>(size.width / 2, 1), std::max<uint32_t>(size.height / 2, 1)};
}

bool HalvePicture(const uint8_t* from, PictureSize fromSize, uint8_t* to)
{
    const PictureSize half = HalfPicture(fromSize);
    if (!Scalable(from, fromSize) || to == nullptr) {
        return false;
    }
    // A side of one pixel has no two to average: the other side alone is
    // halved, which the filter cannot do exactly.
    if (fromSize.width < 2 || fromSize.height < 2) {
        return ScalePicture(from, fromSize, to, half);
    }
    // Exactly twice the new size, the filter takes each two by two pixels
    // and rounds their mean.
    return Box(from, fromSize, {half.width * 2, half.height * 2}, to, half);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
