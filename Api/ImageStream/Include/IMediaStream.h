#pragma once

#include "IDataStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's media-stream service for one media element.
class IMediaStream : public virtual IRefCount {
public:
    virtual RESULT Begin() = 0;
    // Sends a stream made by CreateStream; with wait it waits for the
    // display's reply, else it returns once the transport has the request.
    virtual RESULT Write(IDataStream* data, bool wait) = 0;
    virtual RESULT GetMediaId(UUID* out) = 0;
    // A new stream that already holds the element's id, the user id and
    // size; the caller appends size bytes of payload.
    virtual RESULT CreateStream(IDataStream** out, uint32_t size) = 0;
    virtual RESULT End() = 0;
    // Waits until at most maxBytes of what this stream's connection was
    // given before the call still wait to reach the display (its side of
    // the connection has not taken them); no reply is waited for.
    // RESULT_TIMEOUT when the display took nothing for stallMs.
    virtual RESULT WaitForSendQueue(uint32_t maxBytes, uint32_t stallMs) = 0;
    // Waits until End's reply can come within its time-out: what this
    // stream's connection was given before the call is all sent and the
    // display takes it within a part of that time-out, or, on a link whose
    // round trip is longer, until the display has taken it. Failures as
    // WaitForSendQueue's.
    virtual RESULT WaitUntilEndCanAnswer(uint32_t stallMs) = 0;
    // Width, then height.
    virtual RESULT GetDisplayResolutionDimensions(uint32_t* out) = 0;
};

// The service's interface id.
extern const UUID IID_MEDIA_STREAM;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
