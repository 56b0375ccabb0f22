#pragma once

#include <cstdint>

#include "IDataStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"

namespace tavrelo {

// A live video encoder. One thread at a time: SetDimensions whenever the
// frame size changes, then per frame EncodeData followed by
// GetEncodedDataSize / GetEncodedData in turns until the size is 0.
class IEncoder : public virtual IRefCount {
public:
    virtual RESULT Initialize() = 0;
    virtual RESULT QueryFlag(bool* flag) = 0;
    virtual RESULT SetDimensions(uint32_t pitch, uint32_t width, uint32_t height) = 0;
    // frame: an I420 image of the configured size (Y rows of width bytes,
    // then the U and the V plane with rows of width/2 bytes).
    virtual RESULT EncodeData(const uint8_t* frame) = 0;
    // Moves to the next packet of the last frame; size 0 when none is left.
    virtual RESULT GetEncodedDataSize(uint32_t* size) = 0;
    // Appends the current packet's bytes to the stream.
    virtual RESULT GetEncodedData(IDataStream* stream) = 0;
};

}  // namespace tavrelo
