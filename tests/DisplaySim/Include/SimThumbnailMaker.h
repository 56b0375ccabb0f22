#pragma once

// Thumbnails as a display makes them of what it keeps: a JPEG of at most
// 320 pixels a side, made with ffmpeg from each kept image and from the
// first frame of each kept video, handed to the media manager, which sends
// it to the clients subscribed to the element. One at a time, on a thread
// of its own.

#include "UUID.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrelo {
namespace sim {

class SimMediaManager;

class SimThumbnailMaker {
public:
    // `report` gets one line per thumbnail made and per failure.
    SimThumbnailMaker(SimMediaManager& media, std::function<void(const std::string&)> report);
    // Finishes the thumbnail being made; drops those still waiting.
    ~SimThumbnailMaker();
    SimThumbnailMaker(const SimThumbnailMaker&) = delete;
    SimThumbnailMaker& operator=(const SimThumbnailMaker&) = delete;

    // The element's thumbnail, from the file kept for it.
    void Make(const UUID& element, const std::string& path);

    // The first picture of an image or video file as a JPEG of at most
    // `side` pixels a side, its shape kept; false when ffmpeg made none.
    static bool MakeJpeg(const std::string& path, uint32_t side, std::string* jpeg);
    // `count` test pictures (ffmpeg's colour bars and gradients, each one's
    // hues turned 60 degrees further) as JPEGs of that size, from one run of
    // ffmpeg; false when it did not make them all.
    static bool MakeTestPictures(uint32_t width, uint32_t height, size_t count, std::vector<std::string>* jpegs);
    // Where the JPEG that starts at `at` of a stream of JPEGs ends (one past
    // its end marker); 0 when none starts there or it has no end.
    static size_t JpegEnd(const std::string& stream, size_t at);
    // The size a JPEG's frame header gives; false when it has none.
    static bool JpegSize(const std::string& jpeg, uint32_t* width, uint32_t* height);

private:
    void Run();

    SimMediaManager& m_media;
    const std::function<void(const std::string&)> m_report;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<UUID, std::string>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sim
}  // namespace tavrelo
