// Typed reads of the byte stream on arbitrary bytes, in an arbitrary order.
#include "NetworkDataStream.h"
#include "UUID.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace tavrelo;

// Fills one stream with fuzzed bytes, then lets the rest of the input choose a sequence of reads,
// moves and further writes on it. Results are ignored on purpose of coverage: a failed read is a
// normal outcome, and the next operation meets the stream in whatever state that left. Besides
// crashes, the one property checked is that ReadBytes never reports more than it was asked for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    const std::string content = input.ConsumeRandomLengthString(4096);
    stream->WriteBytes(content.data(), static_cast<uint32_t>(content.size()));

    // Each pass takes at least one byte for the choice, so the loop ends. A choice byte of 44
    // gives 44 % 20 = 4, a ReadInt32.
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 19)) {
        case 0: {
            int8_t v;
            stream->ReadInt8(v);
            break;
        }
        case 1: {
            uint8_t v;
            stream->ReadUint8(v);
            break;
        }
        case 2: {
            int16_t v;
            stream->ReadInt16(v);
            break;
        }
        case 3: {
            uint16_t v;
            stream->ReadUint16(v);
            break;
        }
        case 4: {
            int32_t v;
            stream->ReadInt32(v);
            break;
        }
        case 5: {
            uint32_t v;
            stream->ReadUint32(v);
            break;
        }
        case 6: {
            int64_t v;
            stream->ReadInt64(v);
            break;
        }
        case 7: {
            uint64_t v;
            stream->ReadUint64(v);
            break;
        }
        case 8: {
            float v;
            stream->ReadFloat(v);
            break;
        }
        case 9: {
            double v;
            stream->ReadDouble(v);
            break;
        }
        case 10: {
            bool v;
            stream->ReadBool(v);
            break;
        }
        case 11: {
            std::string v;
            stream->ReadString(v);
            break;
        }
        case 12: {
            // Up to twice the initial content's limit, so requests longer than the stream come up,
            // as does a length of zero.
            std::vector<uint8_t> buffer(input.ConsumeIntegralInRange<uint32_t>(0, 8192));
            uint32_t read = 0;
            stream->ReadBytes(buffer.data(), static_cast<uint32_t>(buffer.size()), read);
            // A larger count would mean a write past the end of buffer.
            if (read > buffer.size()) {
                __builtin_trap();
            }
            break;
        }
        case 13: {
            std::string v;
            uint32_t n = 0;
            stream->ReadRemaining(v, n);
            break;
        }
        case 14: {
            uint32_t p = 0;
            stream->GetPosition(p);
            break;
        }
        case 15:
            // The full 32-bit range, so positions far past the end are tried.
            stream->SetPosition(input.ConsumeIntegral<uint32_t>());
            break;
        case 16:
            stream->Rewind();
            break;
        case 17: {
            uint32_t s = 0;
            stream->GetSize(s);
            break;
        }
        case 18: {
            UUID id;
            id.Deserialize(stream);
            break;
        }
        case 19: {
            // Writing between reads exercises growth after the position has moved.
            const std::string more = input.ConsumeRandomLengthString(64);
            stream->WriteBytes(more.data(), static_cast<uint32_t>(more.size()));
            break;
        }
        }
    }
    // Gives back the reference from creation; without it each run would leak a stream.
    stream->Release();
    return 0;
}
