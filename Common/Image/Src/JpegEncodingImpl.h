#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "IImageEncoding.h"
#include "IRefCountImpl.h"

namespace tavrelo {

class RefCountedBuffer;

class JpegEncodingImpl : public IImageEncoding, public IRefCountImpl {
public:
    JpegEncodingImpl(int32_t quality, int32_t decodeScaleIndex);

    int32_t Initialize() override;
    int32_t EncodeImage(std::istream& input, int32_t format, uint32_t stride, uint32_t top, uint32_t left,
                        uint32_t width, uint32_t height, std::ostream& output) override;
    int32_t DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                        std::ostream& output) override;
    int32_t DecodePeerImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                            std::ostream& output) override;
    int32_t DecodeThumbnail(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                            std::ostream& output) override;
    int32_t ReadThumbnailSize(std::istream& input, uint32_t* width, uint32_t* height) override;
    int32_t IsImageFormat(std::istream& input, bool* isFormat) override;

    // Reads the EXIF Orientation tag of the image from the input's position
    // on; the position is restored. RESULT_FAIL when there is none.
    static int32_t ReadExifOrientation(std::istream& input, uint16_t* orientation);

    enum RotateMode { RotateClockwise = 0, RotateHalfTurn = 1, RotateCounterClockwise = 2 };

    // Turns a width x height image of pixelSize-byte pixels and hands the
    // result to the output buffer as its whole content.
    static int32_t RotateImage(const uint8_t* source, uint32_t width, uint32_t height, uint32_t pixelSize, int32_t mode,
                               RefCountedBuffer* output);

private:
    // limits bound the header; a non-null fit bounds the decoded picture,
    // which is reduced as far as needed to stay within it.
    int32_t DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height, std::ostream& output,
                        const ImageDecodeLimits& limits, const ImageDecodeLimits* fit);

    int32_t m_quality;
    int32_t m_decodeScaleIndex;
};

}  // namespace tavrelo
