#pragma once

#include "IMediaStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"

#include <istream>

namespace tavrelo {
namespace vantorra {
namespace client {

// Sends one image file, unchanged, over an element's media stream.
class IStreamWriter : public virtual IRefCount {
public:
    virtual RESULT Initialize() = 0;
    virtual RESULT Write() = 0;
};

namespace CompressedImageStream {
// The source stays the caller's and must outlive the writer; it is read
// (and moved) through the writer.
RESULT CreateInstance(std::istream* source, IMediaStream* mediaStream, IStreamWriter** out);
// Whether the source, from its position on, is a file the writer sends (a
// JPEG or PNG file by its first bytes); the position is kept.
bool IsSupportedImage(std::istream* source);
// Whether the whole source (its end's position) fits the 32-bit length the
// writer sends first; the position is kept.
bool FitsLength(std::istream* source);
}  // namespace CompressedImageStream

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
