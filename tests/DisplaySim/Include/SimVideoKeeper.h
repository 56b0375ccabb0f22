#pragma once

// Keeps every video a client serves as a whole file in a folder, as a
// display that plays it would read it: after the client's announcement it
// pulls the file from start to end (<element id> with the extension of the
// announced path), then hands it to the playback control. Pulls run one
// after another on a thread of their own, since their replies arrive on the
// thread that hands the events over.

#include "DisplaySimulator.h"
#include "SimMediaStreamReceiver.h"
#include "SimVideoFilePuller.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrelo {
namespace sim {

class SimVideoKeeper {
public:
    // `report` gets one line per kept video and per failed pull.
    SimVideoKeeper(DisplaySimulator& sim, const std::string& folder, std::function<void(const std::string&)> report);
    // Stops a pull in progress and waits for the thread.
    ~SimVideoKeeper();
    SimVideoKeeper(const SimVideoKeeper&) = delete;
    SimVideoKeeper& operator=(const SimVideoKeeper&) = delete;

    // A media-stream event; true when it belongs to a served video, which
    // then takes it.
    bool OnStreamEvent(const SimMediaEvent& event);
    // Told of each video kept whole, with its file. Set before the first
    // event.
    void SetKeptObserver(std::function<void(const UUID&, const std::string&)> kept) { m_kept = std::move(kept); }

    // The name a kept video gets: the element id and the announced path's
    // extension when that is short and plain.
    static std::string FileName(const UUID& element, const std::string& announcedPath);
    // How long an MP4 or QuickTime video plays, from its movie header, in
    // whole seconds; 0 when that is not known.
    static int32_t DurationSeconds(const std::string& path);

private:
    struct Video {
        UUID owner;
        std::string announcedPath;
        bool announced = false;  // its announcement has ended: the pull may start
        std::unique_ptr<SimVideoFilePuller> puller;
    };

    void Run();
    void Pull(const UUID& element, const UUID& owner, const std::string& announcedPath, SimVideoFilePuller* puller);

    DisplaySimulator& m_sim;
    const std::string m_folder;
    const std::function<void(const std::string&)> m_report;
    std::function<void(const UUID&, const std::string&)> m_kept;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<UUID, Video> m_videos;
    std::deque<UUID> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sim
}  // namespace tavrelo
