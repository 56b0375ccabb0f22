#pragma once

#include "IRefCount.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Playback of a video that this client serves to the display, handed out by
// IMediaManager::GetMediaPlaybackControl.
class IPlaybackControl : public virtual IRefCount {};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
