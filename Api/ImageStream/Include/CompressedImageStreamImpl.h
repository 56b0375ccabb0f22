#pragma once

#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "IStreamWriter.h"
#include "RefHolder.h"

#include <cstdint>
#include <istream>

namespace tavrelo {
namespace vantorra {
namespace client {

class CompressedImageStreamImpl : public IStreamWriter, public IRefCountImpl {
public:
    enum CompressionType : int32_t { COMPRESSION_JPEG = 0, COMPRESSION_PNG = 1, COMPRESSION_NONE = 2 };
    static constexpr uint32_t kChunkSize = 102400;

    CompressedImageStreamImpl(std::istream* source, IMediaStream* mediaStream);
    ~CompressedImageStreamImpl() override;

    RESULT Initialize() override;
    RESULT Write() override;

    RESULT DetermineCompressionType(std::istream* stream, int32_t* type);

private:
    bool m_initialized = false;
    std::istream m_source;
    RefHolder<IMediaStream> m_mediaStream;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
