#include "PixelBuffer.h"

#include <climits>
#include <new>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

PixelBuffer::PixelBuffer() : width(0), height(0), format(0) {}

PixelBuffer::~PixelBuffer() = default;

void PixelBuffer::ensureSize(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height) {
        return;
    }
    width = newWidth;
    height = newHeight;
    storage.Reset();
    // A size that is negative or does not fit the buffer's capacity counts as
    // a failed allocation rather than wrapping into a smaller block.
    const long long bytes = static_cast<long long>(newWidth) * newHeight * 4;
    if (newWidth < 0 || newHeight < 0 || bytes > INT_MAX) {
        return;
    }
    storage.Attach(new (std::nothrow) RefCountedBuffer(static_cast<int32_t>(bytes)));
}

void PixelBuffer::setFormat(int newFormat)
{
    format = newFormat;
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
