/*
 * Makes JPEG thumbnails of queued files on one worker thread, and JPEG test pictures on the
 * caller's thread, both by running ffmpeg as a child process. Make puts a job in the queue; Run
 * takes it out, has MakeJpeg scale the picture, reads the real size back with JpegSize and hands
 * the result to the media manager. MakeTestPictures gets several pictures in one stream and cuts
 * it apart with JpegEnd. The queue and the stop flag are shared under m_lock, and jobs still
 * queued at destruction are dropped.
 */
#include "SimThumbnailMaker.h"

#include "SimMediaManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace tavrelo {
namespace sim {

namespace {

constexpr uint32_t THUMBNAIL_SIDE = 320;
// More than any JPEG of that size, and than a test picture of 4096 x 4096
// (about 0.5 MB); a bound on what is read from ffmpeg.
constexpr size_t MAX_JPEG_BYTES = 4 * 1024 * 1024;

// ffmpeg's standard output, run without a shell on the arguments given;
// false when it did not run or did not end well.
bool RunFfmpeg(std::vector<std::string> arguments, size_t limit, std::string* output)
{
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its
    // standard output does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program name goes in before any pointer is taken, since inserting may move the strings
    // that argv points into.
    arguments.insert(arguments.begin(), SIM_FFMPEG_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, SIM_FFMPEG_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or read would not see the end of the stream when
    // the child exits.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    output->clear();
    char buffer[65536];
    bool fits = true;
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Output over the limit is a failure, not cut short: half a JPEG is of no use.
        if (output->size() + static_cast<size_t>(got) > limit) {
            fits = false;
            break;
        }
        output->append(buffer, static_cast<size_t>(got));
    }
    // Closed before the wait: when reading stopped at the limit, a child still writing then gets
    // an error instead of blocking on a full pipe, which would hang waitpid.
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return fits && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SimThumbnailMaker::SimThumbnailMaker(SimMediaManager& media, std::function<void(const std::string&)> report)
    : m_media(media), m_report(std::move(report))
{
    // Started in the body, when all members are constructed, because Run uses the lock and the
    // queue at once.
    m_thread = std::thread([this] { Run(); });
}

SimThumbnailMaker::~SimThumbnailMaker()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stop = true;
        m_changed.notify_all();
    }
    // A job already begun is finished first, so this may wait for ffmpeg.
    m_thread.join();
}

void SimThumbnailMaker::Make(const UUID& element, const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.emplace_back(element, path);
    m_changed.notify_all();
}

void SimThumbnailMaker::Run()
{
    for (;;) {
        std::pair<UUID, std::string> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Stopping comes before work: with both true, the thread returns and leaves the queue
            // as it is.
            m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                return;
            }
            // Taken out under the lock but worked on without it, so that Make does not wait while
            // ffmpeg runs.
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::string jpeg;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!MakeJpeg(job.second, THUMBNAIL_SIDE, &jpeg) || !JpegSize(jpeg, &width, &height)) {
            m_report("no thumbnail of " + job.first.ToString() + ": ffmpeg could not read " + job.second);
            continue;
        }
        m_media.SetThumbnail(job.first, width, height, jpeg);
        m_report("thumbnail of " + job.first.ToString() + ": " + std::to_string(width) + " x " +
                 std::to_string(height));
    }
}

// The box is at most side by side and at most the picture's own size, so small pictures are not
// enlarged, and the aspect ratio is kept. With side 320, 1920 x 1080 becomes 320 x 180 and 200 x
// 100 stays as it is.
bool SimThumbnailMaker::MakeJpeg(const std::string& path, uint32_t side, std::string* jpeg)
{
    const std::string bound = std::to_string(side);
    // "file:" keeps a name that starts with a dash or names a protocol a
    // file name.
    return RunFfmpeg({"-nostdin", "-v", "error", "-i", "file:" + path, "-frames:v", "1", "-vf",
                      "scale=w='min(" + bound + ",iw)':h='min(" + bound + ",ih)':force_original_aspect_ratio=decrease",
                      "-pix_fmt", "yuvj420p", "-f", "image2pipe", "-c:v", "mjpeg", "-q:v", "3", "pipe:1"},
                     MAX_JPEG_BYTES, jpeg) &&
           !jpeg->empty();
}

// All pictures come from one ffmpeg run, back to back in one stream; the result is true only if
// exactly count whole pictures were cut from it.
bool SimThumbnailMaker::MakeTestPictures(uint32_t width, uint32_t height, size_t count, std::vector<std::string>* jpegs)
{
    jpegs->clear();
    if (count == 0) {
        return true;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string stream;
    // One picture a second, its hue turned 60 degrees a second.
    const std::string frames = std::to_string(count);
    const std::string source = "testsrc2=size=" + size + ":rate=1";
    const bool made = RunFfmpeg(
        {"-nostdin",   "-v",       "error",    "-f", "lavfi",      "-i",   source,  "-frames:v", frames, "-vf",
         "hue=h=60*t", "-pix_fmt", "yuvj420p", "-f", "image2pipe", "-c:v", "mjpeg", "-q:v",      "3",    "pipe:1"},
        MAX_JPEG_BYTES * count, &stream);
    if (!made || stream.empty()) {
        return false;
    }
    for (size_t at = 0; at < stream.size();) {
        const size_t end = JpegEnd(stream, at);
        if (end == 0) {
            return false;
        }
        jpegs->push_back(stream.substr(at, end - at));
        at = end;
    }
    return jpegs->size() == count;
}

// The offset just past the picture that starts at the given offset, or 0 when no whole picture
// starts there; a real end is at least 4, so 0 is free to mean failure.
size_t SimThumbnailMaker::JpegEnd(const std::string& stream, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(stream[i]); };
    if (at + 4 > stream.size() || byte(at) != 0xFF || byte(at + 1) != 0xD8) {
        return 0;
    }
    // The segments up to the scan, each a marker and a big-endian length
    // that counts itself; then the scan, in which a 0xFF byte of the data
    // is followed by 0, a restart marker by D0 to D7, and the end by D9.
    size_t i = at + 2;
    while (i + 4 <= stream.size() && byte(i) == 0xFF) {
        const uint8_t marker = byte(i + 1);
        const size_t length = (static_cast<size_t>(byte(i + 2)) << 8) | byte(i + 3);
        if (length < 2) {
            return 0;
        }
        // The length leaves out the two marker bytes: FF E0 00 10 says 16, so the next segment is
        // 18 bytes on.
        i += 2 + length;
        if (marker == 0xDA) {
            for (; i + 1 < stream.size(); ++i) {
                if (byte(i) == 0xFF && byte(i + 1) == 0xD9) {
                    return i + 2;
                }
            }
            return 0;
        }
    }
    return 0;
}

// Walks the segments to the first frame header and takes the size from there, without decoding the
// picture.
bool SimThumbnailMaker::JpegSize(const std::string& jpeg, uint32_t* width, uint32_t* height)
{
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(jpeg[at]); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) {
        return false;
    }
    // Segments: a marker, then a big-endian length that counts itself.
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        if (byte(at) != 0xFF) {
            return false;
        }
        const uint8_t marker = byte(at + 1);
        const size_t length = (static_cast<size_t>(byte(at + 2)) << 8) | byte(at + 3);
        // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Length (2), precision (1), height (2) and width (2) make 7, and with the marker 9
            // bytes from at. Height comes first: 00 B4 01 40 is 320 wide and 180 high.
            if (length < 7 || at + 9 > jpeg.size()) {
                return false;
            }
            *height = (static_cast<uint32_t>(byte(at + 5)) << 8) | byte(at + 6);
            *width = (static_cast<uint32_t>(byte(at + 7)) << 8) | byte(at + 8);
            return *width > 0 && *height > 0;
        }
        if (marker == 0xDA || length < 2) {
            return false;  // the scan starts: no frame header came first
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace sim
}  // namespace tavrelo
