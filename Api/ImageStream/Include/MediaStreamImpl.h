#pragma once

#include "IConnectionInternal.h"
#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tavrelo {

class ITransport;

namespace vantorra {
namespace client {

// Client side of the display's media-stream service for one element: its
// calls go to the stream connection.
class MediaStreamImpl : public IMediaStream, public IRefCountImpl {
public:
    MediaStreamImpl() = default;
    ~MediaStreamImpl() override;

    // With applyDisplaySettings the display's resolution and DSCP values are
    // read and applied.
    RESULT Initialize(IConnection* connection, UUID mediaId, bool applyDisplaySettings);

    RESULT Begin() override;
    RESULT Write(IDataStream* data, bool wait) override;
    RESULT GetMediaId(UUID* out) override;
    RESULT CreateStream(IDataStream** out, uint32_t size) override;
    RESULT End() override;
    RESULT WaitForSendQueue(uint32_t maxBytes, uint32_t stallMs) override;
    RESULT WaitUntilEndCanAnswer(uint32_t stallMs) override;
    RESULT GetDisplayResolutionDimensions(uint32_t* out) override;

    static constexpr uint32_t kCallTimeoutMs = 5000;

private:
    RESULT CheckCall();
    RESULT Announce(uint16_t method);
    // Runs a send-queue wait on the stream connection's transport.
    RESULT WaitOnTransport(const std::function<RESULT(ITransport*, const UUID&)>& wait);
    void ApplyDisplaySettings();

    uint32_t m_displayWidth = 1920;
    uint32_t m_displayHeight = 1080;
    std::atomic<bool> m_initialized{false};
    RefHolder<IConnectionInternal> m_connection;
    UUID m_mediaId;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
