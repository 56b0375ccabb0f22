/*
 * Gives the image-stream tests a stand-alone media stream, test pictures and the means to check
 * decoded video. MemoryMediaStream builds the same id-and-size header as the real stream and
 * passes the bytes straight to the receiver, while counters, status fields and a hold switch let a
 * test watch or disturb the calls. Its lock guards the hold state and the logs, so one thread can
 * hold a write that another is making. MakeFrame draws a square whose place SquareCentre works out
 * again. After DecodeIvf and ReadFile, PixelOf and ToRgb turn one decoded pixel back into a colour
 * to compare.
 */
#pragma once

// Shared pieces of the image-stream tests: a media stream that hands every
// call to the simulator's media-stream receiver in memory, synthetic frames,
// and decoding with the real tools.

#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "SimMediaStreamReceiver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace streamtest {

using tavrelo::IDataStream;
using tavrelo::RESULT;
using tavrelo::UUID;

inline std::string RequestBytes(IDataStream* stream)
{
    std::string bytes;
    uint32_t length = 0;
    stream->ReadRemaining(bytes, length);
    return bytes;
}

// The element's media stream, delivered straight to a receiver.
class MemoryMediaStream : public tavrelo::vantorra::client::IMediaStream, public tavrelo::IRefCountImpl {
public:
    // The receiver is kept as a plain pointer with no reference added, so it must outlive this
    // stream.
    MemoryMediaStream(tavrelo::sim::SimMediaStreamReceiver* receiver, const UUID& mediaId, const UUID& userId)
        : m_receiver(receiver), m_mediaId(mediaId), m_userId(userId)
    {
    }

    RESULT Begin() override
    {
        // Counted before the status check, so refused calls are included. A failing beginStatus
        // keeps the call from the receiver.
        ++beginCalls;
        if (tavrelo::Failed(beginStatus)) {
            return beginStatus;
        }
        // The first argument tells the receiver which call this is: 0 here, 1 in Write and 2 in
        // End.
        m_receiver->Accept(0, Ids());
        return tavrelo::RESULT_OK;
    }
    RESULT Write(IDataStream* data, bool wait) override
    {
        {
            // The lock covers the bookkeeping and the hold but ends before Accept, so Hold and the
            // queue waits aren't blocked while the receiver works. The wait flag is only recorded:
            // one-way writes are held as well.
            std::unique_lock<std::mutex> lock(m_lock);
            ++writeCalls;
            waits.push_back(wait);
            ++m_inWrite;
            m_changed.notify_all();
            // Like the real proxy, a held write gives up after 5 s.
            const bool released = m_changed.wait_for(lock, std::chrono::milliseconds(5000), [this] { return !m_hold; });
            --m_inWrite;
            if (!released) {
                return tavrelo::RESULT_TIMEOUT;
            }
        }
        // Checked after the hold, so a write that is held too long reports the timeout even when
        // writeStatus is a failure.
        if (tavrelo::Failed(writeStatus)) {
            return writeStatus;
        }
        m_receiver->Accept(1, RequestBytes(data));
        return tavrelo::RESULT_OK;
    }
    RESULT GetMediaId(UUID* out) override
    {
        *out = m_mediaId;
        return tavrelo::RESULT_OK;
    }
    RESULT CreateStream(IDataStream** out, uint32_t size) override
    {
        // The header is 36 bytes: two 16-byte ids and the 4-byte size of the payload that the
        // caller appends. The caller receives the new stream's reference and must release it.
        IDataStream* stream = nullptr;
        tavrelo::CreateNetworkDataStream(&stream);
        m_mediaId.Serialize(stream);
        m_userId.Serialize(stream);
        stream->WriteUint32(size);
        *out = stream;
        return tavrelo::RESULT_OK;
    }
    RESULT End() override
    {
        // Neither the hold nor a status field affects End, so it reaches the receiver even after
        // failed writes.
        ++endCalls;
        m_receiver->Accept(2, Ids());
        return tavrelo::RESULT_OK;
    }
    RESULT GetDisplayResolutionDimensions(uint32_t* out) override
    {
        out[0] = 1920;
        out[1] = 1080;
        return tavrelo::RESULT_OK;
    }
    // Writes reach the receiver at once: nothing ever waits in a queue.
    RESULT WaitForSendQueue(uint32_t maxBytes, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queueWaits.push_back({writeCalls.load(), maxBytes});
        return queueStatus;
    }
    // Like WaitForSendQueue, this ignores the timeout, logs the wait and returns queueStatus at
    // once. The logged write count shows where the wait fell: {2, kEndWait} means it came after
    // two writes.
    RESULT WaitUntilEndCanAnswer(uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queueWaits.push_back({writeCalls.load(), kEndWait});
        return queueStatus;
    }

    void Hold(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = hold;
        // Wakes the held writes so that they test m_hold again. After Hold(true) they simply go on
        // waiting.
        m_changed.notify_all();
    }
    // Needs Hold(true) first. A write that isn't held raises and lowers m_inWrite under one
    // unbroken lock, so this wait would never see it.
    bool WaitUntilWriting(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_inWrite > 0; });
    }

    std::atomic<int> beginCalls{0};
    std::atomic<int> endCalls{0};
    std::atomic<int> writeCalls{0};
    // One entry for each Write, in order, added under the lock. Read it only when no write can be
    // running.
    std::vector<bool> waits;
    // The status fields are plain values, and Begin and Write read theirs without the lock, so set
    // them before another thread uses the stream.
    RESULT beginStatus = tavrelo::RESULT_OK;
    RESULT writeStatus = tavrelo::RESULT_OK;
    // Each send-queue wait: the writes made before it and its bound, which
    // is kEndWait for the wait ahead of End.
    static constexpr uint32_t kEndWait = 0xFFFFFFFFu;
    std::vector<std::pair<int, uint32_t>> queueWaits;
    RESULT queueStatus = tavrelo::RESULT_OK;

private:
    std::string Ids()
    {
        IDataStream* stream = nullptr;
        tavrelo::CreateNetworkDataStream(&stream);
        m_mediaId.Serialize(stream);
        m_userId.Serialize(stream);
        std::string bytes = RequestBytes(stream);
        // The stream was made here only to lay out the ids, so its reference ends here too.
        stream->Release();
        return bytes;
    }

    tavrelo::sim::SimMediaStreamReceiver* m_receiver;
    UUID m_mediaId;
    UUID m_userId;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold = false;
    int m_inWrite = 0;
};

struct Rgb {
    uint8_t r, g, b;
};

inline void PutPixel(uint8_t* p, int format, Rgb c)
{
    switch (format) {
    case 0:
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        break;
    case 1:
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        break;
    case 2:
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
        break;
    // Format 3 and any unlisted value take four bytes, which matches the pixel size MakeFrame
    // picks for them.
    default:
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = 255;
        break;
    }
}

// A frame of width x height in the given pixel format (0 RGB, 1 BGR, 2 RGBA,
// 3 BGRA): a dark blue background with a ramp, a green bar, and a red square
// that moves with the index.
inline std::vector<uint8_t> MakeFrame(uint32_t width, uint32_t height, int format, int index, uint32_t square = 160)
{
    const uint32_t bpp = (format == 0 || format == 1) ? 3u : 4u;
    const size_t rowBytes = static_cast<size_t>(width) * bpp;
    std::vector<uint8_t> pixels(rowBytes * height);
    // The background changes in steps, so rows are built once per step.
    std::vector<uint8_t> row(rowBytes);
    int builtFor = -1;
    for (uint32_t y = 0; y < height; ++y) {
        const bool bar = y >= height * 3 / 4 && y < height * 3 / 4 + 40;
        // The key is both the step number and the green value, from 0 to 39. With 1440 rows a step
        // lasts 36 rows, so row 100 has key 2. The bar's 1000 lies outside that range, so the row
        // is rebuilt on entering and on leaving the bar.
        const int key = bar ? 1000 : static_cast<int>(y * 40u / height);
        if (key != builtFor) {
            for (uint32_t x = 0; x < width; ++x) {
                const Rgb c =
                    bar ? Rgb{20, 200, 40} : Rgb{static_cast<uint8_t>(x * 60u / width), static_cast<uint8_t>(key), 140};
                PutPixel(&row[static_cast<size_t>(x) * bpp], format, c);
            }
            builtFor = key;
        }
        std::memcpy(&pixels[y * rowBytes], row.data(), rowBytes);
    }
    // The modulo keeps the square inside the frame: at width 2560 it wraps at 2400. If the frame
    // is no larger than the square, modulo 1 gives 0, which avoids a division by zero, and the
    // loops below clip the square. SquareCentre repeats these formulas, so change both together.
    const uint32_t sx = (40u + 24u * static_cast<uint32_t>(index)) % (width > square ? width - square : 1u);
    const uint32_t sy = (40u + 8u * static_cast<uint32_t>(index)) % (height > square ? height - square : 1u);
    for (uint32_t y = sy; y < sy + square && y < height; ++y) {
        for (uint32_t x = sx; x < sx + square && x < width; ++x) {
            PutPixel(&pixels[y * rowBytes + static_cast<size_t>(x) * bpp], format, Rgb{230, 20, 20});
        }
    }
    return pixels;
}

// Where the red square of frame index lies, in the frame's own pixels.
inline void SquareCentre(uint32_t width, uint32_t height, int index, uint32_t* x, uint32_t* y, uint32_t square = 160)
{
    *x = (40u + 24u * static_cast<uint32_t>(index)) % (width > square ? width - square : 1u) + square / 2;
    *y = (40u + 8u * static_cast<uint32_t>(index)) % (height > square ? height - square : 1u) + square / 2;
}

inline std::string TempDir()
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/tavrelo-streams-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? dir : "/tmp";
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opening with ate puts the position at the end, so tellg gives the size. It gives -1 for a
    // file that can't be opened, which becomes 0 and yields an empty string.
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Decodes an IVF file with vpxdec into raw I420 frames.
inline bool DecodeIvf(const std::string& ivf, const std::string& yuv)
{
    // The paths go to the shell unquoted, so they must not contain spaces. A missing vpxdec and a
    // failed decode both return false.
    const std::string command = "vpxdec --rawvideo --i420 -o " + yuv + " " + ivf + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Yuv {
    int y, u, v;
};

// Width and height must be even, because each chroma plane holds a quarter of the luma count. For
// (126, 102) at 1920 x 1080, luma is at 102 x 1920 + 126 = 195966 and chroma at 51 x 960 + 63 =
// 49023 within its plane. U follows the luma plane and V follows U.
inline Yuv PixelOf(const std::string& i420, uint32_t width, uint32_t height, size_t frame, uint32_t x, uint32_t y)
{
    const size_t frameSize = static_cast<size_t>(width) * height * 3 / 2;
    const size_t base = frame * frameSize;
    const size_t lumaSize = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
    // The cast matters where char is signed: a byte of 200 would otherwise read as -56.
    return {static_cast<uint8_t>(i420[base + static_cast<size_t>(y) * width + x]),
            static_cast<uint8_t>(i420[base + lumaSize + chroma]),
            static_cast<uint8_t>(i420[base + lumaSize + lumaSize / 4 + chroma])};
}

inline Rgb ToRgb(Yuv p)
{
    // Clamps before the cast, since converting an out-of-range double to uint8_t is undefined.
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    // BT.601 conversion for limited-range video, where luma 16 is black and chroma 128 is neutral.
    // For (81, 90, 240), c is 75.66, so red is 254.4 and is cut to 254, while green (-0.5) and
    // blue (-0.99) are clamped to 0.
    const double c = 1.164 * (p.y - 16);
    return {clamp(c + 1.596 * (p.v - 128)), clamp(c - 0.392 * (p.u - 128) - 0.813 * (p.v - 128)),
            clamp(c + 2.017 * (p.u - 128))};
}

}  // namespace streamtest
