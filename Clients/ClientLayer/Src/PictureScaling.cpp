#include "PictureScaling.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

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
    if (!Scalable(from, fromSize) || !Scalable(to, toSize)) {
        return false;
    }
    // The four channels are scaled alike, whatever their order.
    if (libyuv::ARGBScale(from, static_cast<int>(fromSize.width * 4), static_cast<int>(fromSize.width),
                          static_cast<int>(fromSize.height), to, static_cast<int>(toSize.width * 4),
                          static_cast<int>(toSize.width), static_cast<int>(toSize.height), libyuv::kFilterBox) != 0) {
        return false;
    }
    // The filter's rounding takes from alpha as from the colours, and the
    // scene would show what it lost as transparency. Two pixels at a time.
    const uint8_t opaqueBytes[8] = {0, 0, 0, 255, 0, 0, 0, 255};
    uint64_t opaque = 0;
    std::memcpy(&opaque, opaqueBytes, sizeof opaque);
    const size_t bytes = static_cast<size_t>(toSize.Bytes());
    size_t at = 0;
    for (; at + sizeof opaque <= bytes; at += sizeof opaque) {
        uint64_t pair = 0;
        std::memcpy(&pair, to + at, sizeof pair);
        pair |= opaque;
        std::memcpy(to + at, &pair, sizeof pair);
    }
    if (at < bytes) {
        to[at + 3] = 255;
    }
    return true;
}

bool SwapRedAndBlue(const uint8_t* from, PictureSize size, uint8_t* to)
{
    if (!Scalable(from, size) || to == nullptr) {
        return false;
    }
    const int stride = static_cast<int>(size.width * 4);
    return libyuv::ABGRToARGB(from, stride, to, stride, static_cast<int>(size.width), static_cast<int>(size.height)) ==
           0;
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
    // Each colour on a plane of its own, where the filter's halving takes
    // the rounded mean of every two by two samples (on whole pixels it
    // rounds twice, upwards, half a level a time). A last odd line or
    // column is left out; alpha comes back 255.
    const int width = static_cast<int>(half.width * 2);
    const int height = static_cast<int>(half.height * 2);
    const int halfWidth = static_cast<int>(half.width);
    const int halfHeight = static_cast<int>(half.height);
    const size_t plane = size_t{half.width} * 2 * half.height * 2;
    const size_t halfPlane = size_t{half.width} * half.height;
    std::vector<uint8_t> planes;
    try {
        planes.resize(3 * (plane + halfPlane));
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* whole[3];
    uint8_t* halved[3];
    for (size_t c = 0; c < 3; ++c) {
        whole[c] = planes.data() + c * plane;
        halved[c] = planes.data() + 3 * plane + c * halfPlane;
    }
    libyuv::SplitARGBPlane(from, static_cast<int>(fromSize.width * 4), whole[0], width, whole[1], width, whole[2],
                           width, nullptr, 0, width, height);
    for (size_t c = 0; c < 3; ++c) {
        libyuv::ScalePlane(whole[c], width, width, height, halved[c], halfWidth, halfWidth, halfHeight,
                           libyuv::kFilterBox);
    }
    libyuv::MergeARGBPlane(halved[0], halfWidth, halved[1], halfWidth, halved[2], halfWidth, nullptr, 0, to,
                           halfWidth * 4, halfWidth, halfHeight);
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
