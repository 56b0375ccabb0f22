// The display's layout report (media-layout callback 100) decoded from an
// arbitrary request: the records delivered never outnumber what the bytes
// can hold, whatever count the report announces.
#include "MediaLayoutImpl.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    RefHolder<IDataStream> request;
    request.Attach(raw);
    request->WriteBytes(data, static_cast<uint32_t>(size));

    int32_t mode = 0;
    std::vector<IMediaLayout::MediaElementLayoutStruct> layout;
    if (Succeeded(MediaLayoutImpl::ReadLayoutReport(request.Get(), &mode, &layout))) {
        // Every record but a last one cut short takes its full size.
        if (layout.size() > size / MediaLayoutImpl::kLayoutRecordSize + 1) {
            std::abort();
        }
        float sum = static_cast<float>(mode);
        for (const auto& record : layout) {
            sum += static_cast<float>(record.area) + record.offScreen.left + record.onScreen.bottom + record.listIndex +
                   static_cast<float>(record.elementId.IsNil());
        }
        (void)sum;
    }
    return 0;
}
