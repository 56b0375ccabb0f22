#include "PictureScaling.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrelo {
namespace vantorra {
namespace client {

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
    // The scaler counts in int, its strides in bytes.
    constexpr uint32_t kMaxSide = std::numeric_limits<int>::max() / 4;
    const bool fits = from != nullptr && to != nullptr && fromSize.width != 0 && fromSize.height != 0 &&
                      toSize.width != 0 && toSize.height != 0 && fromSize.width <= kMaxSide &&
                      fromSize.height <= kMaxSide && toSize.width <= kMaxSide && toSize.height <= kMaxSide;
    if (!fits) {
        return false;
    }
    // The four channels are scaled alike, whatever their order.
    return libyuv::ARGBScale(from, static_cast<int>(fromSize.width * 4), static_cast<int>(fromSize.width),
                             static_cast<int>(fromSize.height), to, static_cast<int>(toSize.width * 4),
                             static_cast<int>(toSize.width), static_cast<int>(toSize.height), libyuv::kFilterBox) == 0;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
