/*
 * Creates a network data stream, hands it to a holder and writes the given bytes; empty input
 * skips the write.
 */
#include "TestStreams.h"

#include "NetworkDataStream.h"

namespace tavrelo {
namespace test {

RefHolder<IDataStream> NewStream(const std::string& bytes)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    if (!bytes.empty()) {
        stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    return holder;
}

}  // namespace test
}  // namespace tavrelo
