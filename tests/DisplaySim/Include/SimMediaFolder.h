#pragma once

// What the media-stream receiver hands over, kept in a folder as files a
// person can open: each still image as the file that was sent
// (<element id>.jpg, .png or .bin), each live stream as an IVF file of its
// VP8 frames (<element id>.ivf), with a line now and then of the frames
// that came. Files are written as the data arrives, so a long share costs
// disk, not memory.

#include "SimMediaStreamReceiver.h"
#include "SimStreamCounter.h"
#include "UUID.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

class SimMediaFolder {
public:
    // `report` gets one line per kept file and per problem (called without
    // the folder's lock).
    SimMediaFolder(const std::string& folder, std::function<void(const std::string&)> report);
    ~SimMediaFolder();
    SimMediaFolder(const SimMediaFolder&) = delete;
    SimMediaFolder& operator=(const SimMediaFolder&) = delete;

    // Every media-stream event, in arrival order (the receiver's sink).
    void OnStreamEvent(const SimMediaEvent& event);
    // Told of each image kept whole, with its file (called without the
    // folder's lock). Set before the first event.
    void SetKeptObserver(std::function<void(const UUID&, const std::string&)> kept) { m_kept = std::move(kept); }

private:
    // One Begin..End transfer: a length write, then chunks.
    struct Transfer {
        std::FILE* file = nullptr;
        std::string path;
        bool haveLength = false;
        uint32_t length = 0;
        uint64_t received = 0;
        std::string head;  // the first bytes, to name the file by its kind
    };
    struct LiveStream {
        std::FILE* file = nullptr;
        uint32_t frames = 0;
    };

    void Begin(const UUID& id, std::vector<std::string>* lines);
    // The file of an image kept whole goes to `kept`.
    void End(const UUID& id, std::vector<std::string>* lines, std::string* kept);
    void Chunk(Transfer& transfer, const SimMediaEvent& event, std::vector<std::string>* lines);
    void Frame(const UUID& id, const SimMediaEvent& event, std::vector<std::string>* lines);
    std::string PathOf(const UUID& id, const char* extension) const;

    const std::string m_folder;
    const std::function<void(const std::string&)> m_report;
    std::function<void(const UUID&, const std::string&)> m_kept;
    std::mutex m_lock;
    std::map<UUID, Transfer> m_transfers;
    std::map<UUID, LiveStream> m_live;
    SimStreamCounter m_counter;
};

}  // namespace sim
}  // namespace tavrelo
