#pragma once

#include "RefCountedBuffer.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The source of live frames; not reference counted, it outlives the stream.
class IFrameProvider {
public:
    // Negative, or no buffer: nothing new this time. On success hands out
    // one reference to packed rows of width pixels.
    virtual int32_t ProvideFrame(const UUID& mediaId, int32_t* width, int32_t* height, int32_t* stride,
                                 RefCountedBuffer** pixels) = 0;
    virtual ~IFrameProvider() = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
