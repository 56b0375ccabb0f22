// The directory service's display-list notification (with and without the
// marker and version), decoded from arbitrary bytes.
#include "DirectoryServiceProxy.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"

#include <cstdint>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);
    stream->WriteBytes(data, static_cast<uint32_t>(size));
    std::vector<IDirectoryService::DisplayRecord> records;
    bool final = false;
    DirectoryServiceProxy::DecodeNotification(stream.Get(), &records, &final);
    // Every record was read whole from the bytes given.
    size_t bytes = 0;
    for (const auto& record : records) {
        bytes += 16 + 4 + record.extraText.size() + 4 + record.name.size() + 10;
    }
    if (bytes > size) {
        __builtin_trap();
    }
    return 0;
}
