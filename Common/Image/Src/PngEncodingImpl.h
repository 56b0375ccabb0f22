/*
 * Declares the libpng-backed image codec, which holds no fields of its own: each call works only
 * on the streams and arguments it is given, so nothing carries over from one call to the next.
 */
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "IImageEncoding.h"
#include "IRefCountImpl.h"

namespace tavrelo {

class PngEncodingImpl : public IImageEncoding, public IRefCountImpl {
public:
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

private:
    // Shared by the public decode calls, which differ in the limits they pass. A picture beyond
    // the limits is refused, not reduced, unlike in the JPEG codec.
    int32_t DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height, std::ostream& output,
                        const ImageDecodeLimits& limits);
};

}  // namespace tavrelo
