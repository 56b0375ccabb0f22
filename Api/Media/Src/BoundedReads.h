#pragma once

#include "IDataStream.h"
#include "UUID.h"

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Counts that come from the display drive neither allocation nor loops
// beyond the bytes that actually arrived.

// Bytes between the read position and the end of the stream; 0 for a stream
// in the failed state.
uint32_t BytesLeft(IDataStream* stream);

// Appends up to count ids and stops at the first one that cannot be read;
// true when all count were read.
bool ReadIdList(IDataStream* stream, uint32_t count, std::vector<UUID>* out);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
