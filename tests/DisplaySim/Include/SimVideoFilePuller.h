#pragma once

// The display's side of a video file that a client serves, once the client
// has announced it: it sends the video-file commands (0 to 8) for one
// element on the client's callbacks connection and puts the replies back
// together from the element's media stream, which the media-stream
// receiver hands over event by event. Chunk bytes can go straight to a
// file, so a long pull keeps only counts.

#include "DisplaySimulator.h"
#include "SimMediaStreamReceiver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

enum SimVideoFileCommand : uint16_t {
    SIM_VIDEO_READ = 0,
    SIM_VIDEO_SEEK = 1,
    SIM_VIDEO_CLOSE = 2,
    SIM_VIDEO_FLUSH = 3,
    SIM_VIDEO_GET_POSITION = 4,
    SIM_VIDEO_SET_POSITION = 5,
    SIM_VIDEO_GET_LENGTH = 6,
    SIM_VIDEO_IS_END = 7,
    SIM_VIDEO_CANCEL_READS = 8,
};

struct SimVideoFileChunk {
    int32_t position = 0;  // as sent: the low 32 bits of the file position
    uint32_t size = 0;
    std::string bytes;  // empty while chunks go to a file
    std::chrono::steady_clock::time_point arrival;
};

// One reply: header record, End, records, End.
struct SimVideoFileReply {
    std::string header;  // the header record's bytes (marker, sequence, command)
    uint32_t sequence = 0;
    uint16_t command = 0;
    std::vector<SimVideoFileChunk> chunks;  // Read
    std::vector<std::string> records;       // any other records (GetLength)
    int ends = 0;
    bool Complete() const { return ends == 2; }
};

class SimVideoFilePuller {
public:
    SimVideoFilePuller(DisplaySimulator& sim, const UUID& element);
    ~SimVideoFilePuller();
    SimVideoFilePuller(const SimVideoFilePuller&) = delete;
    SimVideoFilePuller& operator=(const SimVideoFilePuller&) = delete;

    // Every media-stream event of the element, in arrival order (the
    // receiver's sink, which may hand writes in place).
    void OnStreamEvent(const SimMediaEvent& event);

    // Chunk bytes go to this file from now on, appended in arrival order.
    bool SaveChunksTo(const std::string& path);
    // Closes that file, flushing what came.
    bool CloseChunkFile();
    // Ends every wait for a reply, now and later: a pull stops at once.
    void Cancel();

    // One command: the element id, then the arguments as given. The
    // client's answer to the call, which comes as soon as it is queued.
    RESULT Send(const UUID& callbacksConnectionId, uint16_t command, const std::string& arguments = std::string());
    bool WaitForReplies(size_t count, uint32_t timeoutMs);

    // Reads the whole file in reads of readSize into path: GetLength, then
    // Reads from 0 until the length has come. False when a reply is missing
    // or does not add up.
    bool Pull(const UUID& callbacksConnectionId, uint32_t readSize, const std::string& path, uint64_t* length);

    std::vector<SimVideoFileReply> Replies();
    // Stream events that did not fit the reply shape.
    std::vector<std::string> Errors();
    uint64_t ChunkBytes();

private:
    void Fail(const std::string& what);
    SimVideoFileReply LastReply();

    DisplaySimulator& m_sim;
    const UUID m_element;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SimVideoFileReply> m_replies;
    std::vector<std::string> m_errors;
    uint64_t m_chunkBytes = 0;
    FILE* m_out = nullptr;
    bool m_cancelled = false;
};

}  // namespace sim
}  // namespace tavrelo
