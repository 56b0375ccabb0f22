/*
 * Wraps one libvpx VP8 context behind the encoder interface. SetDimensions rebuilds the context
 * and must succeed before EncodeData; each encode resets the packet cursor, GetEncodedDataSize
 * moves it to the next frame packet, and GetEncodedData writes that packet out and then clears it.
 */
#pragma once

#include <cstdint>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "IEncoder.h"
#include "IRefCountImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class VP8EncoderImpl : public IEncoder, public IRefCountImpl {
public:
    VP8EncoderImpl();
    ~VP8EncoderImpl() override;

    RESULT Initialize() override;
    RESULT QueryFlag(bool* flag) override;
    RESULT SetDimensions(uint32_t pitch, uint32_t width, uint32_t height) override;
    RESULT EncodeData(const uint8_t* frame) override;
    RESULT GetEncodedDataSize(uint32_t* size) override;
    RESULT GetEncodedData(IDataStream* stream) override;

    // Target bit rate in kbit/s: the library default scaled with the area.
    static unsigned int ScaledBitrate(uint32_t width, uint32_t height, unsigned int defaultBitrate,
                                      unsigned int defaultWidth, unsigned int defaultHeight);

    const vpx_codec_enc_cfg_t& Configuration() const { return m_config; }

private:
    uint32_t m_pitch = 0;
    // Width and height are rounded down to even, so 1367 becomes 1366.
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_presentationTime = 0;
    int32_t m_frameFlags = 0;
    vpx_codec_ctx_t m_codec;
    vpx_codec_enc_cfg_t m_config;
    vpx_codec_iter_t m_iterator = nullptr;
    // Points into the codec context's memory, so it is dropped before each encode or
    // reconfiguration.
    const vpx_codec_cx_pkt_t* m_packet = nullptr;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
