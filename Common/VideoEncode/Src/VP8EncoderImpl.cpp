#include "VP8EncoderImpl.h"

#include <cstring>
#include <new>

#include "EncoderThreads.h"
#include "Logger.h"
#include "NativeThread.h"
#include "VP8Encoder.h"

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT VP8Encoder::CreateInstance(IEncoder** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = new (std::nothrow) VP8EncoderImpl();
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

VP8EncoderImpl::VP8EncoderImpl()
{
    std::memset(&m_codec, 0, sizeof(m_codec));
    std::memset(&m_config, 0, sizeof(m_config));
}

VP8EncoderImpl::~VP8EncoderImpl()
{
    vpx_codec_destroy(&m_codec);
}

RESULT VP8EncoderImpl::Initialize()
{
    return RESULT_OK;
}

RESULT VP8EncoderImpl::QueryFlag(bool* flag)
{
    if (flag != nullptr) {
        *flag = false;
    }
    return RESULT_OK;
}

unsigned int VP8EncoderImpl::ScaledBitrate(uint32_t width, uint32_t height, unsigned int defaultBitrate,
                                           unsigned int defaultWidth, unsigned int defaultHeight)
{
    if (defaultWidth == 0 || defaultHeight == 0) {
        return defaultBitrate;
    }
    // 64-bit product: the 32-bit one wraps from 16,777,216 pixels on (the
    // result is the same below that).
    const uint64_t scaled = static_cast<uint64_t>(width) * height * defaultBitrate / defaultWidth / defaultHeight;
    return scaled > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(scaled);
}

RESULT VP8EncoderImpl::SetDimensions(uint32_t pitch, uint32_t width, uint32_t height)
{
    vpx_codec_destroy(&m_codec);
    // Packets of the old context are gone with it.
    m_packet = nullptr;
    m_iterator = nullptr;

    m_pitch = pitch;
    m_width = width & ~1u;
    m_height = height & ~1u;
    m_presentationTime = 0;
    m_frameFlags = 0;

    vpx_codec_err_t err = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &m_config, 0);
    if (err != VPX_CODEC_OK) {
        return LOG_RETURN(RESULT_FAIL, "Failed to get config: %s\n", vpx_codec_err_to_string(err));
    }
    m_config.rc_target_bitrate =
        ScaledBitrate(m_width, m_height, m_config.rc_target_bitrate, m_config.g_w, m_config.g_h);
    m_config.g_w = m_width;
    m_config.g_h = m_height;
    // The cores this thread may run on, not those the machine has online: a
    // confined process must not ask for threads it cannot run.
    m_config.g_threads = EncoderThreadsForCores(platform::GetAvailableCores());

    err = vpx_codec_enc_init(&m_codec, vpx_codec_vp8_cx(), &m_config, 0);
    if (err != VPX_CODEC_OK) {
        return LOG_RETURN(RESULT_FAIL, "Failed to initialize encoder. vpxResult = %s", vpx_codec_err_to_string(err));
    }
    return RESULT_OK;
}

RESULT VP8EncoderImpl::EncodeData(const uint8_t* frame)
{
    if (m_pitch == 0 || m_width == 0 || m_height == 0) {
        return RESULT_NOT_INITIALIZED;
    }
    if (frame == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // The next encode replaces the library's packet list.
    m_packet = nullptr;
    m_iterator = nullptr;

    vpx_image_t image;
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, m_width, m_height, 1, const_cast<uint8_t*>(frame));
    const vpx_codec_err_t err =
        vpx_codec_encode(&m_codec, &image, m_presentationTime, 1, m_frameFlags, VPX_DL_REALTIME);
    if (err != VPX_CODEC_OK) {
        return LOG_RETURN(RESULT_FAIL, "Failed to encode frame.  vpxResult = %s", vpx_codec_err_to_string(err));
    }
    return RESULT_OK;
}

RESULT VP8EncoderImpl::GetEncodedDataSize(uint32_t* size)
{
    if (size == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *size = 0;
    m_packet = vpx_codec_get_cx_data(&m_codec, &m_iterator);
    while (m_packet != nullptr && m_packet->kind != VPX_CODEC_CX_FRAME_PKT) {
        m_packet = vpx_codec_get_cx_data(&m_codec, &m_iterator);
    }
    if (m_packet == nullptr) {
        // The iterator stays at the end of the list: restarting it here would
        // hand the same packets out again. EncodeData starts it afresh.
        return RESULT_OK;
    }
    *size = static_cast<uint32_t>(m_packet->data.frame.sz);
    return RESULT_OK;
}

RESULT VP8EncoderImpl::GetEncodedData(IDataStream* stream)
{
    if (m_packet == nullptr) {
        return RESULT_NO_ENCODED_DATA;
    }
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    const RESULT result = stream->WriteBytes(m_packet->data.frame.buf, static_cast<uint32_t>(m_packet->data.frame.sz));
    if (Failed(result)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to write frame data to data stream.");
        return result;
    }
    m_packet = nullptr;
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
