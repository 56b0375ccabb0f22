/*
 * Writes the media a client streams into files of one folder. Images arrive as transfers: Begin
 * opens a ".part" file, chunks fill it, and End checks the length and renames it after its
 * content. Frames that arrive without a transfer are appended to one IVF file per element.
 * OnStreamEvent drives all of this under one lock and passes on the collected messages after
 * releasing it.
 */
#include "SimMediaFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavrelo {
namespace sim {

namespace {

// The still-image kinds a client posts, told by their first bytes.
const char* ExtensionOf(const std::string& head)
{
    // Fewer bytes than a signature compare as unequal, so a very short or empty file ends up as
    // "bin".
    if (head.compare(0, 3, "\xFF\xD8\xFF") == 0) {
        return "jpg";
    }
    if (head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
        return "png";
    }
    return "bin";
}

// Lowest byte first, whatever the machine's own order: 258 gives 02 01 00 00.
std::string Le32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// A short write counts as a failure, while empty input succeeds.
bool WriteAll(std::FILE* file, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

SimMediaFolder::SimMediaFolder(const std::string& folder, std::function<void(const std::string&)> report)
    : m_folder(folder), m_report(std::move(report))
{
}

// Takes no lock, so no event may still be arriving, and the report function must still be usable.
// Unfinished images stay on disk as ".part" files; live streams need no message, as their frame
// count is already up to date.
SimMediaFolder::~SimMediaFolder()
{
    std::vector<std::string> lines;
    for (auto& entry : m_transfers) {
        if (entry.second.file != nullptr) {
            std::fclose(entry.second.file);
            lines.push_back("image " + entry.first.ToString() + " never ended; what came is in " + entry.second.path);
        }
    }
    for (auto& entry : m_live) {
        if (entry.second.file != nullptr) {
            std::fclose(entry.second.file);
        }
    }
    for (const std::string& line : lines) {
        m_report(line);
    }
}

std::string SimMediaFolder::PathOf(const UUID& id, const char* extension) const
{
    return m_folder + "/" + id.ToString() + "." + extension;
}

void SimMediaFolder::OnStreamEvent(const SimMediaEvent& event)
{
    // Messages and the kept path are gathered under the lock and delivered after it, so a callback
    // may call back into this object without blocking on m_lock.
    std::vector<std::string> lines;
    std::string kept;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (event.kind == SimMediaEvent::Begin) {
            Begin(event.mediaId, &lines);
        } else if (event.kind == SimMediaEvent::End) {
            End(event.mediaId, &lines, &kept);
        } else {
            auto transfer = m_transfers.find(event.mediaId);
            if (transfer != m_transfers.end()) {
                // A transfer whose file could not be opened stays in the map. Its chunks are
                // dropped here rather than being mistaken for live frames.
                if (transfer->second.file != nullptr) {
                    Chunk(transfer->second, event, &lines);
                }
            } else {
                // Live frames come without Begin and End.
                Frame(event.mediaId, event, &lines);
            }
        }
    }
    for (const std::string& line : lines) {
        m_report(line);
    }
    // Set only by an End that completed and renamed its image.
    if (!kept.empty() && m_kept) {
        m_kept(event.mediaId, kept);
    }
}

void SimMediaFolder::Begin(const UUID& id, std::vector<std::string>* lines)
{
    Transfer& transfer = m_transfers[id];
    // A second Begin without an End gives up the first attempt. Its file must be closed before the
    // entry is reset, and opening the same path again empties it.
    if (transfer.file != nullptr) {
        std::fclose(transfer.file);
        lines->push_back("image " + id.ToString() + " started again after " + std::to_string(transfer.received) +
                         " bytes");
    }
    transfer = Transfer();
    transfer.path = PathOf(id, "part");
    transfer.file = std::fopen(transfer.path.c_str(), "wb");
    if (transfer.file == nullptr) {
        lines->push_back("cannot write " + transfer.path + ": " + std::strerror(errno));
    }
}

void SimMediaFolder::Chunk(Transfer& transfer, const SimMediaEvent& event, std::vector<std::string>* lines)
{
    const std::string bytes = event.payload.substr(0, event.size);
    if (!transfer.haveLength) {
        // The first write of a transfer carries the file's length.
        if (bytes.size() == 4) {
            for (int i = 3; i >= 0; --i) {
                // Built from the highest byte down, as the lowest comes first: 10 27 00 00 reads
                // as 0x2710, 10000 bytes. A write of any other size is reported and dropped, and
                // the next one is again tried as the length.
                transfer.length = (transfer.length << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
            }
            transfer.haveLength = true;
        } else {
            lines->push_back("image " + event.mediaId.ToString() + ": the first write is not a length");
        }
        return;
    }
    // Nothing past the announced length goes to disk.
    const uint64_t room = transfer.received < transfer.length ? transfer.length - transfer.received : 0;
    const std::string kept = bytes.substr(0, static_cast<size_t>(std::min<uint64_t>(room, bytes.size())));
    // Gathers the first eight bytes, even across several small writes, because the longest
    // signature ExtensionOf knows has eight.
    if (transfer.head.size() < 8) {
        transfer.head += kept.substr(0, 8 - transfer.head.size());
    }
    transfer.received += bytes.size();
    if (!WriteAll(transfer.file, kept)) {
        lines->push_back("cannot write " + transfer.path + ": " + std::strerror(errno));
    }
}

void SimMediaFolder::End(const UUID& id, std::vector<std::string>* lines, std::string* kept)
{
    auto found = m_transfers.find(id);
    if (found == m_transfers.end()) {
        lines->push_back("image " + id.ToString() + ": end without a start");
        return;
    }
    Transfer transfer = found->second;
    // Copied out and removed first, so the id is free for a new Begin whichever way this method
    // returns.
    m_transfers.erase(found);
    if (transfer.file == nullptr) {
        return;  // reported when it could not be made
    }
    // Closing writes out buffered data and can fail, so its result counts towards the image being
    // complete.
    const bool written = std::fclose(transfer.file) == 0;
    if (!written || !transfer.haveLength || transfer.received != transfer.length) {
        lines->push_back("image " + id.ToString() + " incomplete: " + std::to_string(transfer.received) + " of " +
                         std::to_string(transfer.length) + " bytes, kept in " + transfer.path);
        return;
    }
    const std::string path = PathOf(id, ExtensionOf(transfer.head));
    std::error_code error;
    std::filesystem::rename(transfer.path, path, error);
    if (error) {
        lines->push_back("cannot rename " + transfer.path + ": " + error.message());
        return;
    }
    lines->push_back("image " + id.ToString() + " kept in " + path + " (" + std::to_string(transfer.length) +
                     " bytes)");
    *kept = path;
}

void SimMediaFolder::Frame(const UUID& id, const SimMediaEvent& event, std::vector<std::string>* lines)
{
    SimVideoFrame frame;
    if (!SimMediaStreamReceiver::ParseVideoFrame(event, &frame)) {
        lines->push_back("element " + id.ToString() + ": a write outside a transfer that is no video frame");
        return;
    }
    auto found = m_live.find(id);
    if (found == m_live.end()) {
        // The first frame of an element opens its file and fixes the size in the header; later
        // frames do not change it. The header starts with a frame count of 0.
        LiveStream stream;
        const std::string path = PathOf(id, "ivf");
        stream.file = std::fopen(path.c_str(), "wb");
        if (stream.file == nullptr ||
            !WriteAll(stream.file, SimMediaStreamReceiver::IvfFileHeader(frame.width, frame.height, 0))) {
            lines->push_back("cannot write " + path + ": " + std::strerror(errno));
        } else {
            lines->push_back("live stream " + id.ToString() + " into " + path);
        }
        // Stored even if the file could not be opened, so the next frame neither tries nor reports
        // again.
        found = m_live.emplace(id, stream).first;
    }
    LiveStream& stream = found->second;
    if (stream.file == nullptr) {
        return;  // reported once when it could not be made
    }
    // The frame count is kept current, so the file plays at any moment.
    const bool written = WriteAll(stream.file, SimMediaStreamReceiver::IvfFrameHeader(
                                                   static_cast<uint32_t>(frame.packet.size()), stream.frames)) &&
                         WriteAll(stream.file, frame.packet) && std::fseek(stream.file, 24, SEEK_SET) == 0 &&
                         WriteAll(stream.file, Le32(stream.frames + 1)) && std::fseek(stream.file, 0, SEEK_END) == 0 &&
                         std::fflush(stream.file) == 0;
    if (!written) {
        // The message is built before fclose, which may change errno.
        lines->push_back("cannot write the live stream of " + id.ToString() + ": " + std::strerror(errno));
        std::fclose(stream.file);
        // The entry stays with a null file, so later frames of this element are dropped without
        // further messages.
        stream.file = nullptr;
        return;
    }
    ++stream.frames;
    const std::string counted = m_counter.Count("live stream " + id.ToString(), "frame");
    // The counter does not have a message for each frame; an empty text means nothing to report.
    if (!counted.empty()) {
        lines->push_back(counted);
    }
}

}  // namespace sim
}  // namespace tavrelo
