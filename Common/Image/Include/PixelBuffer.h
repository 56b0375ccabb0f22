#pragma once

#include <cstdint>

#include "RefCountedBuffer.h"
#include "RefHolder.h"

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

// Output of every capture: width x height pixels of 4 bytes each, rows
// packed top first, whatever the format code says. Users read the members
// directly; one who keeps the pixels past the next resize or capture into
// the buffer takes its own reference to the storage.
class PixelBuffer {
public:
    PixelBuffer();
    ~PixelBuffer();

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // Keeps the storage when the size is unchanged; otherwise replaces it
    // with a new, uncleared block. On a failed allocation the buffer has no
    // pixel data (storage empty or its data pointer null).
    void ensureSize(int width, int height);
    void setFormat(int format);

    RefHolder<RefCountedBuffer> storage;
    int32_t width;
    int32_t height;
    int32_t format;
};

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
