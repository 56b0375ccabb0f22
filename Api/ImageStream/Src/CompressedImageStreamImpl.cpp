#include "CompressedImageStreamImpl.h"

#include "IImageEncoding.h"
#include "JpegEncoding.h"
#include "Logger.h"
#include "NetworkDataStream.h"
#include "PngEncoding.h"
#include "RefCountedBuffer.h"

#include <algorithm>
#include <new>

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT CompressedImageStream::CreateInstance(std::istream* source, IMediaStream* mediaStream, IStreamWriter** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = nullptr;
    if (source == nullptr || mediaStream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    auto* writer = new (std::nothrow) CompressedImageStreamImpl(source, mediaStream);
    if (writer == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failure creating CompressedImageStreamImpl.");
        return RESULT_FAIL;
    }
    *out = writer;
    return RESULT_OK;
}

CompressedImageStreamImpl::CompressedImageStreamImpl(std::istream* source, IMediaStream* mediaStream)
    : m_source(source->rdbuf())
{
    m_mediaStream = mediaStream;
}

CompressedImageStreamImpl::~CompressedImageStreamImpl()
{
    m_mediaStream.Reset();
}

RESULT CompressedImageStreamImpl::DetermineCompressionType(std::istream* stream, int32_t* type)
{
    IImageEncoding* jpeg = nullptr;
    IImageEncoding* png = nullptr;
    JpegEncoding::CreateInstance(100, 0, &jpeg);
    PngEncoding::CreateInstance(&png);
    bool isJpeg = false;
    bool isPng = false;
    if (jpeg != nullptr) {
        jpeg->IsImageFormat(*stream, &isJpeg);
    }
    if (png != nullptr) {
        png->IsImageFormat(*stream, &isPng);
    }
    *type = isJpeg ? COMPRESSION_JPEG : (isPng ? COMPRESSION_PNG : COMPRESSION_NONE);
    if (jpeg != nullptr) {
        jpeg->Release();
    }
    if (png != nullptr) {
        png->Release();
    }
    return RESULT_OK;
}

bool CompressedImageStream::IsSupportedImage(std::istream* source)
{
    if (source == nullptr) {
        return false;
    }
    int32_t type = CompressedImageStreamImpl::COMPRESSION_NONE;
    CompressedImageStreamImpl::DetermineCompressionType(source, &type);
    return type != CompressedImageStreamImpl::COMPRESSION_NONE;
}

bool CompressedImageStream::FitsLength(std::istream* source)
{
    if (source == nullptr) {
        return false;
    }
    source->clear();
    const std::streampos position = source->tellg();
    source->seekg(0, std::ios::end);
    const std::streamoff end = source->tellg();
    source->clear();
    source->seekg(position);
    return end >= 0 && static_cast<uint64_t>(end) <= CompressedImageStreamImpl::kMaxLength;
}

RESULT CompressedImageStreamImpl::Initialize()
{
    if (m_initialized) {
        return RESULT_ALREADY_INITIALIZED;
    }
    if (!CompressedImageStream::IsSupportedImage(&m_source)) {
        return RESULT_UNSUPPORTED_IMAGE;
    }
    m_initialized = true;
    return RESULT_OK;
}

RESULT CompressedImageStreamImpl::Write()
{
    if (!m_initialized) {
        return RESULT_NOT_INITIALIZED;
    }
    m_source.clear();
    const std::streampos position = m_source.tellg();
    m_source.seekg(0, std::ios::end);
    const std::streamoff end = m_source.tellg();
    m_source.seekg(position);
    const uint64_t measured = end > 0 ? static_cast<uint64_t>(end) : 0u;
    // The length travels as 32 bits: a larger file is refused, not cut.
    if (measured > kMaxLength) {
        return LOG_RETURN(RESULT_IMAGE_STREAM_WRITE_FAILED, "Image file too large to send.");
    }
    const uint32_t length = static_cast<uint32_t>(measured);

    IDataStream* raw = nullptr;
    if (Failed(m_mediaStream->CreateStream(&raw, 4)) || raw == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to create stream.");
        return RESULT_IMAGE_STREAM_WRITE_FAILED;
    }
    RefHolder<IDataStream> lengthStream;
    lengthStream.Attach(raw);
    lengthStream->WriteUint32(length);
    const RESULT begun = m_mediaStream->Begin();
    const RESULT lengthWritten = m_mediaStream->Write(lengthStream.Get(), false);
    if (Failed(begun) || Failed(lengthWritten)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed on starting stream writing.");
        return RESULT_IMAGE_STREAM_WRITE_FAILED;
    }

    uint32_t sent = 0;
    while (sent < length) {
        const uint32_t n = std::min(length - sent, kChunkSize);
        // Room for this chunk first, and only then is it read: the file
        // stays on disk until the link can take it, and a withdrawal seen
        // by the read stops it behind the few chunks already queued.
        if (Failed(m_mediaStream->WaitForSendQueue((kChunksQueued - 1) * kChunkSize, kStallMs))) {
            // A display that takes nothing would leave an end call waiting
            // behind the stuck chunks too; the caller removes the element.
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed during stream writing of image data.");
            return RESULT_IMAGE_STREAM_WRITE_FAILED;
        }
        raw = nullptr;
        m_mediaStream->CreateStream(&raw, n);
        RefHolder<IDataStream> chunk;
        chunk.Attach(raw);
        // The file is read straight into the outgoing record.
        uint32_t got = 0;
        if (!chunk || Failed(AppendFromStream(chunk.Get(), m_source, n, &got))) {
            m_mediaStream->End();
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed during stream writing of image data.");
            return RESULT_IMAGE_STREAM_WRITE_FAILED;
        }
        if (got != n) {
            // The file shrank or failed to read: end what was sent rather
            // than pass on bytes that are not the file's.
            m_mediaStream->End();
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Image file ended after %u of %u bytes.", sent + got, length);
            return RESULT_IMAGE_STREAM_WRITE_FAILED;
        }
        if (Failed(m_mediaStream->Write(chunk.Get(), false))) {
            m_mediaStream->End();
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed during stream writing of image data.");
            return RESULT_IMAGE_STREAM_WRITE_FAILED;
        }
        sent += n;
    }
    // The end's time-out runs behind no backlog, however slow the link: End
    // goes once the whole file is in flight and the display takes it soon.
    // TCP delivers the file before it.
    if (Failed(m_mediaStream->WaitUntilEndCanAnswer(kStallMs))) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed ending of stream writing.");
        return RESULT_IMAGE_STREAM_WRITE_FAILED;
    }
    const RESULT ended = m_mediaStream->End();
    if (Failed(ended)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed ending of stream writing.");
        return ended;
    }
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
