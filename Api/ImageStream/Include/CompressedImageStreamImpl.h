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
    // The length travels first, as 32 bits.
    static constexpr uint64_t kMaxLength = 0xFFFFFFFFull;
    // Chunks that may wait on the connection to be sent: enough that the
    // link never runs dry between the writer's wake-ups, few enough that a
    // withdrawn file stops soon after. How many more are in flight, sent
    // and not yet acknowledged, is the congestion window's to say.
    static constexpr uint32_t kChunksQueued = 4;
    // An upload fails when the display takes none of its bytes for this
    // long (the transport's keep-alive gives up on a silent peer as soon).
    static constexpr uint32_t kStallMs = 15000;

    CompressedImageStreamImpl(std::istream* source, IMediaStream* mediaStream);
    ~CompressedImageStreamImpl() override;

    RESULT Initialize() override;
    RESULT Write() override;

    static RESULT DetermineCompressionType(std::istream* stream, int32_t* type);

private:
    bool m_initialized = false;
    std::istream m_source;
    RefHolder<IMediaStream> m_mediaStream;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
