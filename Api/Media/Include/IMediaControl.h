#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's media-control service for one media element. Every call
// asks the display; nothing is cached.
class IMediaControl : public virtual IRefCount {
public:
    virtual RESULT SetMetadataVisible(bool visible) = 0;
    // out stays as it was when the display's reply carries no value.
    virtual RESULT GetMetadataVisible(bool* out) = 0;
    virtual RESULT SetScale(float scale) = 0;
    // The display's three values, in the order it sends them.
    virtual RESULT GetScale(float* first, float* second, float* third) = 0;
    // The pointer over a live share, each coordinate from 0 to 1.
    virtual RESULT SetMousePosition(float x, float y) = 0;
};

extern const UUID IID_MEDIA_CONTROL;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
