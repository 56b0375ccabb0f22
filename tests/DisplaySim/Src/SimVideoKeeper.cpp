/*
 * Keeps copies of the videos that clients announce and serve themselves. OnStreamEvent follows an
 * announcement (Begin, a path record, End) and then queues the video; the worker thread in Run
 * pulls the queued videos one after another. Later events of the same element are the replies to
 * that pull and go on to its SimVideoFilePuller, so they must arrive on a thread other than the
 * worker. m_lock guards the videos, the queue and the stop flag, and is not held during a pull.
 */
#include "SimVideoKeeper.h"

#include "SimMediaManager.h"
#include "SimPlaybackControl.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tavrelo {
namespace sim {

namespace {

constexpr uint32_t READ_SIZE = 1024 * 1024;

bool IsServedVideo(DisplaySimulator& sim, const UUID& element)
{
    const std::vector<SimMediaElement> elements = sim.MediaManager().Elements();
    return std::any_of(elements.begin(), elements.end(), [&](const SimMediaElement& e) {
        return e.id == element && e.mediaType == SIM_MEDIA_TYPE_CLIENT_PLAYED_FILE;
    });
}

// The path of an announcement record: a byte count, then the bytes.
bool AnnouncedPath(const SimMediaEvent& event, std::string* path)
{
    // The count is little-endian and must match the rest of the record exactly: 05 00 00 00 needs
    // five more bytes, no fewer and no more. On false, path is left as it was.
    const std::string record = event.payload.substr(0, event.size);
    if (record.size() < 4) {
        return false;
    }
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i) {
        count = (count << 8) | static_cast<uint8_t>(record[static_cast<size_t>(i)]);
    }
    if (count != record.size() - 4) {
        return false;
    }
    *path = record.substr(4);
    return true;
}

uint64_t BigEndian(const unsigned char* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The first box of that type in [begin, end) of the file: its content's
// start and end. Boxes are a 32-bit big-endian size (1: a 64-bit size
// follows; 0: up to the end) and a four-letter type.
bool FindBox(std::ifstream& in, uint64_t begin, uint64_t end, const char* type, uint64_t* contentBegin,
             uint64_t* contentEnd)
{
    for (uint64_t at = begin; at + 8 <= end;) {
        unsigned char header[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            return false;
        }
        uint64_t size = BigEndian(header, 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) {
                return false;
            }
            size = BigEndian(header + 8, 8);
            headerSize = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A box smaller than its own header would stop the walk from moving on, and one larger
        // than the rest would lead out of the range. The test uses end - at because at + size
        // could overflow.
        if (size < headerSize || size > end - at) {
            return false;
        }
        if (std::equal(header + 4, header + 8, type)) {
            *contentBegin = at + headerSize;
            *contentEnd = at + size;
            return true;
        }
        // Content is stepped over unread, so a large box in front costs just a seek.
        at += size;
    }
    return false;
}

}  // namespace

// Reads the duration from the mvhd box inside moov; 0 means that it could not be told.
int32_t SimVideoKeeper::DurationSeconds(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const uint64_t length = std::filesystem::file_size(path, error);
    uint64_t moov = 0;
    uint64_t moovEnd = 0;
    uint64_t mvhd = 0;
    uint64_t mvhdEnd = 0;
    if (!in || error || !FindBox(in, 0, length, "moov", &moov, &moovEnd) ||
        !FindBox(in, moov, moovEnd, "mvhd", &mvhd, &mvhdEnd)) {
        return 0;
    }
    // Version and flags, two times, the time scale and the duration: 32-bit
    // fields in version 0, 64-bit times and duration in version 1.
    unsigned char header[32];
    in.seekg(static_cast<std::streamoff>(mvhd));
    // 32 bytes reach to the end of the duration in version 1 (4 + 8 + 8 + 4 + 8); version 0 needs
    // only the first 20 of them.
    if (mvhdEnd - mvhd < sizeof header || !in.read(reinterpret_cast<char*>(header), sizeof header)) {
        return 0;
    }
    const bool wide = header[0] == 1;
    // The scale follows version, flags and two times: 4 + 4 + 4 = 12, or 4 + 8 + 8 = 20 in the
    // wide form.
    const uint64_t scale = BigEndian(header + (wide ? 20 : 12), 4);
    const uint64_t duration = wide ? BigEndian(header + 24, 8) : BigEndian(header + 16, 4);
    if (scale == 0 || duration == UINT32_MAX || duration == UINT64_MAX) {
        return 0;  // not known
    }
    // Rounds to the nearest second: at scale 600, 6300 is 10 seconds and 300 over, which gives 11,
    // while 6299 gives 10.
    const uint64_t seconds = duration / scale + (duration % scale * 2 >= scale ? 1 : 0);
    return static_cast<int32_t>(std::min<uint64_t>(seconds, INT32_MAX));
}

SimVideoKeeper::SimVideoKeeper(DisplaySimulator& sim, const std::string& folder,
                               std::function<void(const std::string&)> report)
    : m_sim(sim), m_folder(folder), m_report(std::move(report))
{
    // Started last, as Run uses the other members at once.
    m_thread = std::thread([this] { Run(); });
}

SimVideoKeeper::~SimVideoKeeper()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        for (auto& entry : m_videos) {
            // Wakes a worker that is waiting for a reply; without it, the join below could take
            // until that wait times out.
            entry.second.puller->Cancel();
        }
        m_changed.notify_all();
    }
    m_thread.join();
}

// The announced path comes from the client, so only a short, alphanumeric extension is taken from
// it. "clips/Intro.MP4" gives the element's id and ".MP4"; "notes", ".hidden" and "a.b-c" give the
// id and ".video".
std::string SimVideoKeeper::FileName(const UUID& element, const std::string& announcedPath)
{
    const std::string name = std::filesystem::path(announcedPath).filename().string();
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    const bool plain = !extension.empty() && extension.size() <= 8 &&
                       std::all_of(extension.begin(), extension.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return element.ToString() + "." + (plain ? extension : std::string("video"));
}

// False means that the event belongs to no video kept here. True means that it was dealt with,
// even if only by reporting it.
bool SimVideoKeeper::OnStreamEvent(const SimMediaEvent& event)
{
    SimVideoFilePuller* puller = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_videos.find(event.mediaId);
        if (found == m_videos.end()) {
            // A served video opens with its announcement.
            if (event.kind != SimMediaEvent::Begin || !IsServedVideo(m_sim, event.mediaId)) {
                return false;
            }
            Video& video = m_videos[event.mediaId];
            video.owner = event.userId;
            video.puller.reset(new SimVideoFilePuller(m_sim, event.mediaId));
            // The destructor has already gone through the videos, so one that arrives after that
            // is cancelled here.
            if (m_stop) {
                video.puller->Cancel();
            }
            return true;
        }
        Video& video = found->second;
        // Before the closing End, events belong to the announcement; after it, they are replies
        // for the puller, which gets them below, outside m_lock.
        if (video.announced) {
            puller = video.puller.get();
        } else if (event.kind == SimMediaEvent::End) {
            video.announced = true;
            m_queue.push_back(event.mediaId);
            m_changed.notify_all();
            // The id is queued once per video, as announced is now set and a further End goes to
            // the puller.
            return true;
        } else if (event.kind != SimMediaEvent::Write || AnnouncedPath(event, &video.announcedPath)) {
            return true;
        }
    }
    // A null puller at this point means a path record that could not be read. It is only reported:
    // the End still queues the video, with whatever path it has.
    if (puller == nullptr) {
        m_report("video " + event.mediaId.ToString() + ": an announcement without its path");
        return true;
    }
    // Kept until this keeper goes; its own lock orders the replies.
    puller->OnStreamEvent(event);
    return true;
}

void SimVideoKeeper::Run()
{
    for (;;) {
        UUID element;
        UUID owner;
        std::string announcedPath;
        SimVideoFilePuller* puller = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                return;
            }
            // Copied out under the lock, because the map may gain videos while the pull runs
            // without it.
            element = m_queue.front();
            m_queue.pop_front();
            const Video& video = m_videos.at(element);
            owner = video.owner;
            announcedPath = video.announcedPath;
            puller = video.puller.get();
        }
        Pull(element, owner, announcedPath, puller);
    }
}

void SimVideoKeeper::Pull(const UUID& element, const UUID& owner, const std::string& announcedPath,
                          SimVideoFilePuller* puller)
{
    UUID callbacks;
    {
        // The simulator's lock is held just to look up the owner's connection, not through the
        // pull, which can wait up to 30 seconds for each reply.
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        DisplaySimulator::Session* session = m_sim.FindSessionOfUser(owner);
        callbacks = session != nullptr ? session->callbacksConnectionId : UUID();
    }
    const std::string path = m_folder + "/" + FileName(element, announcedPath);
    const std::string part = path + ".part";
    uint64_t length = 0;
    const bool whole = puller->Pull(callbacks, READ_SIZE, part, &length);
    // Closed whether or not the pull succeeded, and before the rename, so that the final name
    // stands for data that was fully written out.
    const bool closed = puller->CloseChunkFile();
    std::error_code error;
    if (whole && closed) {
        // The final name appears only when the whole file is there; a failed pull leaves the .part
        // file.
        std::filesystem::rename(part, path, error);
    }
    if (!whole || !closed || error) {
        m_report("video " + element.ToString() + " incomplete: " + std::to_string(puller->ChunkBytes()) + " of " +
                 std::to_string(length) + " bytes, kept in " + part);
        return;
    }
    m_report("video " + element.ToString() + " kept in " + path + " (" + std::to_string(length) +
             " bytes, served as " + announcedPath + ")");
    // Reached only after the rename, as the duration is read from the file under its final name; 0
    // is passed on when it cannot be told.
    m_sim.PlaybackControl().VideoLoaded(element, DurationSeconds(path));
    // An optional callback, called on the worker thread, so a slow one holds up the next video.
    if (m_kept) {
        m_kept(element, path);
    }
}

}  // namespace sim
}  // namespace tavrelo
