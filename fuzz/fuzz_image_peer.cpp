// JPEG and PNG images as a display sends them, through the peer entry point:
// whatever the bytes declare, the decoded picture stays within the thumbnail
// bound and the output holds exactly its rows.
#include "IImageEncoding.h"
#include "JpegEncoding.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ResultCodes.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

using namespace tavrelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    static IImageEncoding* const codecs[] = {
        [] {
            IImageEncoding* jpeg = nullptr;
            JpegEncoding::CreateInstance(100, 0, &jpeg);
            return jpeg;
        }(),
        [] {
            IImageEncoding* png = nullptr;
            PngEncoding::CreateInstance(&png);
            return png;
        }(),
    };
    // The first byte picks the codec and the pixel format.
    IImageEncoding* codec = codecs[data[0] & 1];
    const int32_t format = (data[0] >> 1) % 5;
    RefHolder<RefCountedBuffer> in;
    in.Attach(new RefCountedBuffer(static_cast<int32_t>(size - 1)));
    if (size > 1) {
        std::memcpy(in->GetBuffer(), data + 1, size - 1);
    }
    RefHolder<RefCountedBuffer> out;
    out.Attach(new RefCountedBuffer(0));
    uint32_t width = 0;
    uint32_t height = 0;
    RESULT result;
    {
        std::istream input(in.Get());
        std::ostream output(out.Get());
        result = codec->DecodePeerImage(input, format, &width, &height, output);
    }
    if (result == RESULT_OK) {
        const uint64_t pixels = static_cast<uint64_t>(width) * height;
        if (width > kThumbnailLimits.maxSide || height > kThumbnailLimits.maxSide ||
            pixels > kThumbnailLimits.maxPixels ||
            static_cast<uint64_t>(out->GetCapacity()) < pixels * PixelFormatBytesPerPixel(format)) {
            __builtin_trap();
        }
    }
    return 0;
}
