/*
 * Turns a captured frame into I420 for the encoder, shrunk first when ScaledSize gives a smaller
 * size. ProcessBufferImpl takes a header and a pixel buffer, checks that the pixels cover what the
 * header describes, scales through the stage's scratch blocks and converts into a buffer from its
 * pool. A new size is written back into the header, because later stages read the frame's size
 * there. Returning false keeps the frame from going further.
 */
#include "LossyImageStreamImpl.h"

#include "Logger.h"
#include "PixelFormat.h"
#include "ReducedRatio.h"
#include "ScopedPerformanceTimer.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// A full-size Y plane plus quarter-size U and V planes: 1920x1080 takes 2073600 + 2 * 518400 =
// 3110400 bytes. The 64-bit sum lets callers test it against the int32_t limit before narrowing
// it.
uint64_t I420Size(uint32_t w, uint32_t h)
{
    return static_cast<uint64_t>(w) * h + 2u * (static_cast<uint64_t>(w / 2) * (h / 2));
}

// Sizes the stage's scratch block, which keeps its pages from frame to frame.
bool Fit(std::vector<uint8_t>& block, uint64_t size)
{
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    try {
        block.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Black in the limited-range I420 that libyuv's converters produce.
void FillBlack(uint8_t* frame, uint32_t w, uint32_t h)
{
    const size_t luma = static_cast<size_t>(w) * h;
    std::memset(frame, 16, luma);
    // U and V lie directly behind the luma, so one fill covers both; 128 is zero chroma.
    std::memset(frame + luma, 128, static_cast<size_t>(I420Size(w, h) - luma));
}

}  // namespace

LossyImageStreamImpl::CscStage::CscStage(uint32_t maxWidth, uint32_t maxHeight)
    : m_timer("VP8 Encode: CSC Timer", 150, true, false), m_maxWidth(maxWidth), m_maxHeight(maxHeight)
{
}

LossyImageStreamImpl::CscStage::~CscStage()
{
    // The thread runs ProcessBufferImpl on members of this class, so it has to stop before they
    // are destroyed.
    Stop();
}

bool LossyImageStreamImpl::CscStage::ScaledSize(uint32_t w, uint32_t h, uint32_t maxWidth, uint32_t maxHeight,
                                                uint32_t* outWidth, uint32_t* outHeight)
{
    if (!(maxWidth < w || (maxWidth == w && maxHeight < h))) {
        return false;
    }
    const ReducedRatio frame(w, h);
    const ReducedRatio maximum(maxWidth, maxHeight);
    const uint64_t a = frame.numerator;
    const uint64_t b = frame.denominator;
    uint64_t newWidth;
    uint64_t newHeight;
    // A frame relatively wider than the display is bound by the width, a narrower one by the
    // height; ratios less than 0.05 apart also take the full width. On 1920x1080, a 3440x1440
    // frame gets height 1920 * 18 / 43 = 803, and a 2560x1600 frame gets width 8 * 1080 / 5 =
    // 1728.
    if (std::fabs(frame.value - maximum.value) < static_cast<double>(0.05f) || maximum.value <= frame.value) {
        newWidth = maxWidth;
        newHeight = static_cast<uint64_t>(maxWidth) * b / a;
    } else {
        newHeight = maxHeight;
        newWidth = a * maxHeight / b;
    }
    // Even sides let the half-size chroma planes cover the whole picture, so 803 becomes 804.
    newWidth += newWidth & 1u;
    newHeight += newHeight & 1u;
    *outWidth = static_cast<uint32_t>(newWidth);
    *outHeight = static_cast<uint32_t>(newHeight);
    return true;
}

bool LossyImageStreamImpl::CscStage::ProcessBufferImpl(BufferList& inputs, BufferList& outputs)
{
    if (inputs.size() < 2 || !inputs[0] || !inputs[1] || inputs[0]->GetCapacity() < 24) {
        return false;
    }
    ScopedPerformanceTimer measure(m_timer);
    FrameHeader header;
    std::memcpy(&header, inputs[0]->GetBuffer(), sizeof header);
    const int32_t format = static_cast<int32_t>(header.pixelFormat);
    const bool known = format >= RGB && format <= BGRA;
    const uint32_t bytesPerPixel = (format == RGB || format == BGR) ? 3u : 4u;

    uint32_t w = header.width;
    uint32_t h = header.height;
    if (w == 0 || h == 0) {
        return false;
    }
    const uint8_t* source = reinterpret_cast<const uint8_t*>(inputs[1]->GetBuffer());
    // The pitch counts pixels, not bytes: 2048 in RGBA means rows of 8192 bytes.
    uint64_t sourceStride = static_cast<uint64_t>(header.pitch) * bytesPerPixel;
    if (known) {
        // The rows the header describes must all be in the buffer.
        const uint64_t needed =
            (static_cast<uint64_t>(h) - 1u) * sourceStride + static_cast<uint64_t>(w) * bytesPerPixel;
        // The last row needs only its visible pixels: 1920x1080 RGBA with a pitch of 2048 needs
        // 1079 * 8192 + 7680 = 8846848 bytes. The stride must also fit the int that libyuv takes.
        if (source == nullptr || header.pitch < w ||
            sourceStride > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
            static_cast<uint64_t>(inputs[1]->GetCapacity()) < needed) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Frame buffer smaller than its %ux%u header.", w, h);
            return false;
        }
    }

    // A scaled 3-byte frame is widened to B, G, R, A bytes first.
    bool widened = false;
    uint32_t newWidth = 0;
    uint32_t newHeight = 0;
    if (ScaledSize(w, h, m_maxWidth, m_maxHeight, &newWidth, &newHeight)) {
        // A very flat frame can shrink to nothing: 5000x1 on a width of 1920 gives 1920 / 5000 = 0
        // rows.
        if (newWidth == 0 || newHeight == 0) {
            return false;
        }
        if (known) {
            const uint8_t* scaleSource = source;
            uint64_t scaleStride = sourceStride;
            if (bytesPerPixel == 3) {
                // The scaler works on 4-byte pixels only.
                if (!Fit(m_widened, static_cast<uint64_t>(w) * h * 4u)) {
                    return false;
                }
                // In libyuv RAW means R, G, B bytes in memory and RGB24 means B, G, R.
                if (format == RGB) {
                    libyuv::RAWToARGB(source, static_cast<int>(sourceStride), m_widened.data(),
                                      static_cast<int>(w * 4u), static_cast<int>(w), static_cast<int>(h));
                } else {
                    libyuv::RGB24ToARGB(source, static_cast<int>(sourceStride), m_widened.data(),
                                        static_cast<int>(w * 4u), static_cast<int>(w), static_cast<int>(h));
                }
                scaleSource = m_widened.data();
                scaleStride = static_cast<uint64_t>(w) * 4u;
                widened = true;
            }
            if (!Fit(m_scaled, static_cast<uint64_t>(newWidth) * newHeight * 4u)) {
                return false;
            }
            // The scaler treats all four channels alike, so RGBA pixels keep their order and still
            // match format afterwards.
            libyuv::ARGBScale(scaleSource, static_cast<int>(scaleStride), static_cast<int>(w), static_cast<int>(h),
                              m_scaled.data(), static_cast<int>(newWidth * 4u), static_cast<int>(newWidth),
                              static_cast<int>(newHeight), libyuv::kFilterBox);
            source = m_scaled.data();
            sourceStride = static_cast<uint64_t>(newWidth) * 4u;
        }
        w = newWidth;
        h = newHeight;
        header.width = w;
        header.height = h;
        header.pitch = w;
        // This buffer is passed on as outputs[0]. The pitch equals the width now, as scaled rows
        // carry no padding.
        std::memcpy(inputs[0]->GetBuffer(), &header, sizeof header);
    }

    const uint64_t size = I420Size(w, h);
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    RefHolder<RefCountedBuffer> i420 = m_frames.Take(static_cast<int32_t>(size));
    if (!i420) {
        return false;
    }
    uint8_t* y = reinterpret_cast<uint8_t*>(i420->GetBuffer());
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    const int yStride = static_cast<int>(w);
    const int uvStride = static_cast<int>(w / 2);
    const int sw = static_cast<int>(w);
    const int sh = static_cast<int>(h);
    const int stride = static_cast<int>(sourceStride);
    // Widened pixels are B, G, R, A whatever the header's format says, so they must not be read as
    // 3-byte ones.
    switch (widened ? BGRA : format) {
    case RGB:
        libyuv::RAWToI420(source, stride, y, yStride, u, uvStride, v, uvStride, sw, sh);
        break;
    case BGR:
        libyuv::RGB24ToI420(source, stride, y, yStride, u, uvStride, v, uvStride, sw, sh);
        break;
    case RGBA:
        libyuv::ABGRToI420(source, stride, y, yStride, u, uvStride, v, uvStride, sw, sh);
        break;
    case BGRA:
        libyuv::ARGBToI420(source, stride, y, yStride, u, uvStride, v, uvStride, sw, sh);
        break;
    default:
        // Pixels of an unknown layout are never read: the display gets black.
        FillBlack(y, w, h);
        break;
    }
    outputs.push_back(inputs[0]);
    outputs.push_back(i420);
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
