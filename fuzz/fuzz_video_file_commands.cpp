// The display's commands to a video file this client serves, routed as the
// media manager routes them (reads counted, cancellations applied) and run
// on the served file's own thread against a file in memory. Every record
// sent must hold exactly the size it declares, and every chunk of a read
// must be the file's own bytes at the position it names.
#include "FakeMediaStream.h"
#include "NetworkDataStream.h"
#include "VideoFileStreamImpl.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

// Checks each record as the display would read it.
class CheckingMediaStream : public tavrelo::test::FakeMediaStream {
public:
    explicit CheckingMediaStream(const std::string& file) : m_file(file) {}

    RESULT End() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A header's own End, then the command's.
        m_ends = m_ends == 0 ? 1 : 0;
        return RESULT_OK;
    }

    void WaitForHeaders(uint32_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_headers >= count; });
    }

protected:
    RESULT OnRecord(uint32_t size, const std::string& bytes, bool) override
    {
        if (bytes.size() != size) {
            __builtin_trap();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        // Outside a command's body only headers are sent: the marker, the
        // sequence number and the command, little-endian.
        if (m_ends == 0) {
            if (size != 10 || bytes.compare(0, 4, std::string("\x55\x55\0\0", 4)) != 0) {
                __builtin_trap();
            }
            m_command = static_cast<uint16_t>(uint8_t(bytes[8]) | (uint8_t(bytes[9]) << 8));
            ++m_headers;
            m_changed.notify_all();
        } else if (m_command == VIDEO_FILE_READ && m_ends == 1) {
            CheckChunk(bytes);
        }
        return RESULT_OK;
    }

private:
    void CheckChunk(const std::string& chunk)
    {
        if (chunk.size() < 4) {
            __builtin_trap();
        }
        const uint32_t at = uint8_t(chunk[0]) | (uint32_t(uint8_t(chunk[1])) << 8) |
                            (uint32_t(uint8_t(chunk[2])) << 16) | (uint32_t(uint8_t(chunk[3])) << 24);
        if (at > m_file.size() || m_file.compare(at, chunk.size() - 4, chunk, 4, std::string::npos) != 0) {
            __builtin_trap();
        }
    }

    const std::string m_file;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint32_t m_headers = 0;
    uint32_t m_ends = 0;
    uint16_t m_command = 0xFFFF;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string file = input.ConsumeRandomLengthString(4096);
    RefHolder<CheckingMediaStream> media;
    media.Attach(new CheckingMediaStream(file));
    std::unique_ptr<std::istream> stream(new std::istringstream(file));
    RefHolder<VideoFileStreamImpl> served;
    served.Attach(new VideoFileStreamImpl(nullptr, UUID(), "clip.mp4", &stream, media.Get()));
    IServedVideoFile* routed = served.Get();
    // Commands with a header: 0 to 7. Cancel-reads (8) and unknown ones
    // send nothing.
    uint32_t headers = 0;
    for (int i = 0; i < 64 && input.remaining_bytes() > 0; ++i) {
        const uint16_t command = input.ConsumeIntegralInRange<uint16_t>(0, 9);
        const std::string arguments = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 24));
        if (command == VIDEO_FILE_READ) {
            routed->AddPendingRead();
        } else if (command == VIDEO_FILE_CANCEL_READS) {
            routed->CancelPendingReads();
        }
        IDataStream* raw = nullptr;
        CreateNetworkDataStream(&raw);
        RefHolder<IDataStream> request;
        request.Attach(raw);
        request->WriteBytes(arguments.data(), static_cast<uint32_t>(arguments.size()));
        if (Succeeded(routed->QueueCommand(IID_VIDEO_FILE_CALLBACK, command, request.Get(), nullptr)) &&
            command <= VIDEO_FILE_IS_END_OF_STREAM) {
            ++headers;
        }
    }
    media->WaitForHeaders(headers);
    return 0;
}
