#pragma once

#include "IMediaStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

class IFrameProvider;

// A live VP8 stream of one media element.
class IImageStream : public virtual IRefCount {
public:
    virtual RESULT Initialize(IMediaStream* sink, int32_t pixelFormat, IFrameProvider* provider) = 0;
    virtual RESULT SetTimestampsEnabled(bool enabled) = 0;
    // Packed rows of width pixels in the stream's pixel format; a capture
    // time of -1 sends none.
    virtual RESULT PushFrame(uint32_t width, uint32_t height, const uint8_t* pixels, int64_t captureTime) = 0;
    // Milliseconds since the capture thread's first pass while time stamps
    // are on; -1 when they are off or the first pass has not run yet.
    virtual RESULT GetStreamTime(int64_t* out) = 0;
};

namespace LossyImageStream {
RESULT CreateInstance(IImageStream** out, uint32_t maxWidth, uint32_t maxHeight, const UUID* mediaType);
}  // namespace LossyImageStream

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
