#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// Playback of a video that this client serves to the display, handed out by
// IMediaManager::GetMediaPlaybackControl. Each operation waits up to 5 s for
// the display; the playback state comes back as the media manager's
// playback events.
class IPlaybackControl : public virtual IRefCount {
public:
    // The display's capability bits; 0 when the call fails.
    virtual RESULT GetPlaybackCapabilities(uint64_t* flags) = 0;
    virtual RESULT Play() = 0;
    virtual RESULT Pause() = 0;
    virtual RESULT Seek(uint32_t positionSeconds) = 0;
    virtual RESULT SetSpeed(float speed) = 0;
    virtual RESULT SetLoopEnabled(bool enabled) = 0;
    // 0.0 to 1.0, sent as given.
    virtual RESULT SetVolume(float volume) = 0;
    virtual RESULT SetMuteEnabled(bool muted) = 0;
};

// The display's playback-control interface.
extern const UUID IID_PLAYBACK_CONTROL;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
