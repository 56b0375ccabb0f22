/*
 * Keeps reads of counted data within the bytes present in the stream.
 */
#include "BoundedReads.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
constexpr uint32_t kIdBytes = 16;
}  // namespace

uint32_t BytesLeft(IDataStream* stream)
{
    uint32_t size = 0;
    uint32_t position = 0;
    if (Failed(stream->GetSize(size)) || Failed(stream->GetPosition(position)) || position > size) {
        return 0;
    }
    return size - position;
}

bool ReadIdList(IDataStream* stream, uint32_t count, std::vector<UUID>* out)
{
    // Reserves only for ids that can still be read: a count of 1,000,000 with 40 bytes left adds
    // room for two, at 16 bytes each.
    out->reserve(out->size() + std::min(count, BytesLeft(stream) / kIdBytes));
    for (uint32_t i = 0; i < count; ++i) {
        UUID id;
        if (Failed(ReadUuid(stream, id))) {
            return false;
        }
        out->push_back(id);
    }
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
