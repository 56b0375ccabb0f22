#pragma once

#include "IConnectionInternal.h"
#include "IPlaybackControl.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "UUID.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tavrelo {
namespace vantorra {
namespace client {

class MediaManagerImpl;

// The SDK's proxy of the display's playback service for one video that
// this client serves. Each operation is one call that waits for the
// display, on the caller's thread, without a lock.
class PlaybackControlImpl : public IPlaybackControl, public IRefCountImpl {
public:
    PlaybackControlImpl() = default;

    RESULT GetPlaybackCapabilities(uint64_t* flags) override;
    RESULT Play() override;
    RESULT Pause() override;
    RESULT Seek(uint32_t positionSeconds) override;
    RESULT SetSpeed(float speed) override;
    RESULT SetLoopEnabled(bool enabled) override;
    RESULT SetVolume(float volume) override;
    RESULT SetMuteEnabled(bool muted) override;

    // Once, by the manager that made the control. RESULT_INVALID_POINTER
    // for anything but the SDK's own connection.
    virtual RESULT Initialize(const UUID& elementId, IConnection* connection, MediaManagerImpl* owner);

protected:
    ~PlaybackControlImpl() override;

private:
    using Writer = std::function<void(IDataStream* request)>;
    // Gets the call's result and the reply, whatever the result; returns the
    // operation's result.
    using Reader = std::function<RESULT(RESULT result, IDataStream* reply)>;

    // The call for this element; a failure is logged with failureText under
    // the operation's name (function).
    RESULT Call(const char* function, uint16_t method, const char* failureText, const Writer& write,
                const Reader& read = Reader());

    UUID m_elementId;
    RefHolder<IConnectionInternal> m_connection;
    // Counted, so a control outliving its manager's last other holder still
    // reaches it; the manager keeps no controls.
    RefHolder<MediaManagerImpl> m_owner;
    std::atomic<bool> m_initialized{false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
