#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// A video file that this client serves and the display pulls: announced
// once, then driven by the display's commands, each answered over the
// element's media stream. Made by the media manager for each client-played
// video it posts.
class IVideoFileStream : public virtual IRefCount {
public:
    // Announces the file on the media stream.
    virtual RESULT Initialize() = 0;
    virtual RESULT SetCurrentPosition(int64_t position) = 0;
    virtual RESULT GetCurrentPosition(int64_t* position) = 0;
    // Also sends the length to the display.
    virtual RESULT GetLength(uint64_t* length) = 0;
    // Sends up to size bytes from position on, in chunks.
    virtual RESULT Read(uint32_t size, int64_t position) = 0;
    // newPosition is never written; secondFlag is ignored.
    virtual RESULT Seek(int64_t offset, int64_t* newPosition, bool fromStart, bool secondFlag) = 0;
    virtual RESULT IsEndOfStream(bool* atEnd) = 0;
    virtual RESULT Flush() = 0;
    // Back to the start with a clean state; the file stays open.
    virtual RESULT Close() = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
