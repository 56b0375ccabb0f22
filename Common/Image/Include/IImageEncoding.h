#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "IRefCount.h"

namespace tavrelo {

// What a decoder allocates for at most: each side, and the whole picture.
struct ImageDecodeLimits {
    uint32_t maxSide;
    uint64_t maxPixels;
};

// Files the user chose on this machine.
constexpr ImageDecodeLimits kLocalImageLimits{16384, uint64_t(16384) * 16384};
// Images that come from a peer (a display's thumbnails and images): a forged
// header there must not cost gigabytes, so the picture is capped as well.
constexpr ImageDecodeLimits kPeerImageLimits{16384, uint64_t(64) * 1024 * 1024};
// What a peer's image may become once decoded: the scene shows thumbnails
// no larger than a screen, and the client keeps one per element. A full-HD
// picture fits whole.
constexpr ImageDecodeLimits kThumbnailLimits{4096, uint64_t(2) * 1024 * 1024};
// What a display's thumbnail may declare: it is a preview, and its scans
// cost time in proportion to the declared picture, however small the
// reduced output (an 8192 x 8192 one takes a fifth of a second).
constexpr ImageDecodeLimits kThumbnailSourceLimits{4096, uint64_t(4) * 1024 * 1024};
// What the JPEG decoder may allocate for its work on a peer's image, the
// decoded picture aside. A progressive JPEG keeps every coefficient of the
// picture whatever the reduction: enough for a thumbnail-bound picture in
// four full-resolution components (two bytes a coefficient), with room for
// the row buffers.
constexpr uint64_t kPeerDecodeMemory = kThumbnailLimits.maxPixels * 4 * 2 + (uint64_t(4) << 20);

// A still-image codec. Streams are borrowed for the call only.
class IImageEncoding : public virtual IRefCount {
public:
    virtual int32_t Initialize() = 0;

    // Encodes the width x height rectangle whose top-left pixel sits at row
    // `top`, column `left` of the source (rows `stride` bytes apart, the
    // first pixel at offset 0 of `input`).
    virtual int32_t EncodeImage(std::istream& input, int32_t format, uint32_t stride, uint32_t top, uint32_t left,
                                uint32_t width, uint32_t height, std::ostream& output) = 0;

    // Decodes the image into tightly packed rows, top row first, and stores
    // the final width and height.
    virtual int32_t DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                std::ostream& output) = 0;

    // DecodeImage for an image that came from a peer: its header within
    // kPeerImageLimits instead of kLocalImageLimits, and the picture within
    // kThumbnailLimits. A JPEG beyond those is decoded reduced (by 1/2, 1/4
    // or 1/8, the least that fits); what still does not fit is refused, as
    // is a JPEG that needs more than kPeerDecodeMemory or has more than a
    // hundred scans.
    virtual int32_t DecodePeerImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                    std::ostream& output) = 0;

    // DecodePeerImage for a display's thumbnail: the header within
    // kThumbnailSourceLimits.
    virtual int32_t DecodeThumbnail(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                    std::ostream& output) = 0;
    // Reads no more than the header: the size it declares, and
    // RESULT_IMAGE_DECODE_FAILED when DecodeThumbnail would refuse it for
    // its header (not this codec's format, or beyond
    // kThumbnailSourceLimits).
    virtual int32_t ReadThumbnailSize(std::istream& input, uint32_t* width, uint32_t* height) = 0;
    // Looks at the bytes at the input's position; the position is restored.
    virtual int32_t IsImageFormat(std::istream& input, bool* isFormat) = 0;
};

}  // namespace tavrelo
