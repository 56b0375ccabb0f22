/*
 * Fetches a file from a client piece by piece over two one-way paths. Send pushes a command to the
 * client's callbacks connection; the answers return as stream events, which OnStreamEvent builds
 * into replies. Pull drives this from the caller's thread, first asking for the length and then
 * reading until it is reached, and sleeps in WaitForReplies between steps, so the events must come
 * in on another thread. One lock guards the replies, the errors, the chunk file and the cancelled
 * flag.
 */
#include "SimVideoFilePuller.h"

#include "SimMediaManager.h"
#include "SimSettingsStore.h"

namespace tavrelo {
namespace sim {

namespace {

constexpr uint32_t REPLY_MARKER = 0x00005555;
// Marker (4 bytes), sequence (4) and command (2).
constexpr uint32_t HEADER_SIZE = 10;
// The wait for one reply, not for the whole file.
constexpr uint32_t WAIT_MS = 30000;

// Little-endian, built from the last byte down: 34 12 gives 0x1234. The caller makes sure that
// count bytes are there.
uint64_t Le(std::string_view bytes, size_t at, int count)
{
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return v;
}

}  // namespace

SimVideoFilePuller::SimVideoFilePuller(DisplaySimulator& sim, const UUID& element) : m_sim(sim), m_element(element) {}

SimVideoFilePuller::~SimVideoFilePuller()
{
    if (m_out != nullptr) {
        fclose(m_out);
    }
}

// While a file is open, chunk data goes to it and not into memory. A file opened earlier is closed
// first, and one already at the path is emptied.
bool SimVideoFilePuller::SaveChunksTo(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_out != nullptr) {
        fclose(m_out);
    }
    m_out = fopen(path.c_str(), "wb");
    return m_out != nullptr;
}

bool SimVideoFilePuller::CloseChunkFile()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // fclose writes out what is still buffered, so its result can reveal a full disk. With no file
    // open there is nothing to fail.
    const bool closed = m_out == nullptr || fclose(m_out) == 0;
    m_out = nullptr;
    return closed;
}

void SimVideoFilePuller::Cancel()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Nothing here clears it: a wait in progress and those that follow all fail.
    m_cancelled = true;
    m_changed.notify_all();
}

// Called with m_lock held. An error is only noted here and does not stop the stream; Pull turns it
// into a failure at its end.
void SimVideoFilePuller::Fail(const std::string& what)
{
    m_errors.push_back(what);
}

void SimVideoFilePuller::OnStreamEvent(const SimMediaEvent& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Events carry no reply number here, so they belong to the last reply until it is complete;
    // the next record then opens a new one.
    const bool open = !m_replies.empty() && !m_replies.back().Complete();
    // The declared size counts the record (the receiver checked that the
    // payload holds it).
    const std::string_view payload = event.Payload();
    const size_t size = event.size;
    switch (event.kind) {
    case SimMediaEvent::Begin:
        Fail("Begin after the announcement");
        break;
    case SimMediaEvent::End:
        if (open) {
            ++m_replies.back().ends;
        } else {
            Fail("End outside a reply");
        }
        break;
    case SimMediaEvent::Write:
        if (!open) {
            SimVideoFileReply reply;
            reply.header = std::string(payload.substr(0, size));
            // The size is tested first, so Le does not read past a short record.
            if (size != HEADER_SIZE || Le(payload, 0, 4) != REPLY_MARKER) {
                Fail("a record where a header belongs");
            } else {
                reply.sequence = static_cast<uint32_t>(Le(payload, 4, 4));
                reply.command = static_cast<uint16_t>(Le(payload, 8, 2));
            }
            // Added even when the header is bad, so that the events that follow still have a reply
            // to belong to.
            m_replies.push_back(reply);
        } else if (m_replies.back().ends != 1) {
            Fail("a record between the header and its End");
        } else if (m_replies.back().command == SIM_VIDEO_READ) {
            // A chunk is a 4-byte position and then file data: a record of 1004 bytes carries 1000
            // bytes of the file.
            if (size < 4) {
                Fail("a chunk without its position");
                break;
            }
            SimVideoFileChunk chunk;
            chunk.position = static_cast<int32_t>(Le(payload, 0, 4));
            chunk.size = static_cast<uint32_t>(size - 4);
            chunk.arrival = event.arrival;
            if (m_out != nullptr) {
                fwrite(payload.data() + 4, 1, chunk.size, m_out);
            } else {
                chunk.bytes = std::string(payload.substr(4, chunk.size));
            }
            m_chunkBytes += chunk.size;
            m_replies.back().chunks.push_back(std::move(chunk));
        } else {
            m_replies.back().records.push_back(std::string(payload.substr(0, size)));
        }
        break;
    }
    m_changed.notify_all();
}

// The payload is the element's id in 16 bytes (4 + 2 + 2 + 8), then the command's arguments.
RESULT SimVideoFilePuller::Send(const UUID& callbacksConnectionId, uint16_t command, const std::string& arguments)
{
    std::string payload;
    SimPutLe(payload, m_element.data1, 4);
    SimPutLe(payload, m_element.data2, 2);
    SimPutLe(payload, m_element.data3, 2);
    payload.append(reinterpret_cast<const char*>(m_element.data4), 8);
    payload += arguments;
    return m_sim.PushObject(callbacksConnectionId, SIM_IID_VIDEO_FILE_CALLBACK, command, payload);
}

// Counts all complete replies since this object was made, not those since the call, so the caller
// passes a running total. False on timeout or cancel.
bool SimVideoFilePuller::WaitForReplies(size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const bool arrived = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t complete = 0;
        for (const SimVideoFileReply& reply : m_replies) {
            complete += reply.Complete() ? 1 : 0;
        }
        return m_cancelled || complete >= count;
    });
    return arrived && !m_cancelled;
}

bool SimVideoFilePuller::Pull(const UUID& callbacksConnectionId, uint32_t readSize, const std::string& path,
                              uint64_t* length)
{
    if (!SaveChunksTo(path)) {
        return false;
    }
    size_t expected = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Replies from earlier commands stay in the list, so the count starts from them.
        expected = m_replies.size();
    }
    if (Failed(Send(callbacksConnectionId, SIM_VIDEO_GET_LENGTH)) || !WaitForReplies(++expected, WAIT_MS)) {
        return false;
    }
    const SimVideoFileReply measured = LastReply();
    if (measured.command != SIM_VIDEO_GET_LENGTH || measured.records.size() != 1 || measured.records[0].size() != 8) {
        return false;
    }
    *length = Le(measured.records[0], 0, 8);
    uint64_t position = 0;
    // An empty file needs no read. With 2,500,000 bytes and reads of 1,048,576 answered in full,
    // the steps are 1,048,576, 1,048,576 and 402,848.
    while (position < *length) {
        std::string arguments;
        SimPutLe(arguments, readSize, 4);
        SimPutLe(arguments, position, 8);
        if (Failed(Send(callbacksConnectionId, SIM_VIDEO_READ, arguments)) || !WaitForReplies(++expected, WAIT_MS)) {
            return false;
        }
        uint64_t got = 0;
        const SimVideoFileReply read = LastReply();
        for (const SimVideoFileChunk& chunk : read.chunks) {
            // The position has only 32 bits on the wire, so the low 32 bits are compared: at
            // offset 4,294,967,396 a chunk says 100.
            if (chunk.position != static_cast<int32_t>(static_cast<uint32_t>(position + got))) {
                return false;
            }
            got += chunk.size;
        }
        // A reply without data would leave position where it is and the loop without end.
        if (got == 0) {
            return false;
        }
        position += got;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Position passes the length when the last reply holds more than was left, and that fails too.
    return fflush(m_out) == 0 && position == *length && m_errors.empty();
}

// A copy, so the caller can go through it without the lock while events keep coming; an empty
// reply when there is none.
SimVideoFileReply SimVideoFilePuller::LastReply()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_replies.empty() ? SimVideoFileReply() : m_replies.back();
}

std::vector<SimVideoFileReply> SimVideoFilePuller::Replies()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_replies;
}

std::vector<std::string> SimVideoFilePuller::Errors()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errors;
}

uint64_t SimVideoFilePuller::ChunkBytes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunkBytes;
}

}  // namespace sim
}  // namespace tavrelo
