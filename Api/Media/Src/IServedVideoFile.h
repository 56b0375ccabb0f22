#pragma once

#include "IDataStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the media manager needs of a video file it serves: the file is
// announced once on the element's media stream, then the display's commands
// run one after another on the stream's own thread.
class IServedVideoFile : public virtual IRefCount {
public:
    // Announces the file; 0 or the failing step's result.
    virtual RESULT Initialize() = 0;
    // A read command was routed to the stream and has not finished.
    virtual void AddPendingRead() = 0;
    // Every read routed so far is to stop.
    virtual void CancelPendingReads() = 0;
    // Queues one display command, whose arguments follow request's read
    // position, and wakes the stream's thread; the result of queueing.
    virtual RESULT QueueCommand(const UUID& objectId, uint16_t command, IDataStream* request, IDataStream* reply) = 0;
    // The element is gone: commands still queued are dropped and a read
    // under way stops before its next chunk. Returns at once.
    virtual void StopServing() = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
