#pragma once

// The display side of the media-stream service: records Begin, Write and End
// of every element and puts the pieces back together, VP8 frames into an IVF
// file and still images into the file that was sent, so that real tools can
// check them.

#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_MEDIA_STREAM;

struct SimMediaEvent {
    enum Kind { Begin = 0, Write = 1, End = 2 };
    Kind kind = Begin;
    UUID mediaId;
    UUID userId;
    uint32_t size = 0;    // the size field of a write
    std::string payload;  // every byte after the size field, as received
    std::chrono::steady_clock::time_point arrival;
    // For a sink that takes writes in place: the same bytes where the
    // request holds them, only during the call; payload stays empty then.
    const char* held = nullptr;
    size_t heldSize = 0;
    std::string_view Payload() const { return held != nullptr ? std::string_view(held, heldSize) : payload; }
};

// One VP8 frame payload taken apart.
struct SimVideoFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string packet;
    bool hasCaptureTime = false;
    uint64_t captureTime = 0;
};

class SimMediaStreamReceiver : public IRpc::IStub, public IRefCountImpl {
public:
    RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override;
    RESULT GetObjectId(UUID* out) override;

    // Takes one request as the service receives it (method 0, 1 or 2);
    // false when it does not parse.
    bool Accept(uint16_t method, const std::string& request);

    std::vector<SimMediaEvent> Events();
    // The events of one element go to the sink, in arrival order, instead of
    // being kept: a long transfer is read this way without keeping it. A sink
    // that takes writes in place reads them through Payload() during the
    // call, without a copy of each write.
    void SetSink(const UUID& mediaId, std::function<void(const SimMediaEvent&)> sink, bool inPlace = false);
    // The same for every element without a sink of its own: nothing is kept.
    void SetDefaultSink(std::function<void(const SimMediaEvent&)> sink);
    std::vector<SimMediaEvent> Writes(const UUID& mediaId);
    size_t WriteCount();
    // Waits until pred holds for the events (checked on every arrival).
    bool WaitFor(const std::function<bool(const std::vector<SimMediaEvent>&)>& pred, uint32_t timeoutMs);
    void Clear();

    // While held, incoming writes wait (up to 30 s) before they are answered,
    // as a display that stops reading.
    void HoldWrites(bool hold);
    // Status returned for every call (0 by default).
    void SetStatus(RESULT status);
    // As a display, which drops what arrives for an element it no longer
    // holds: a transfer call for an element that `holds` denies is answered
    // with a failure and kept nowhere. Registered on a simulator's stream
    // port, the receiver holds the elements that simulator holds unless a
    // test chose otherwise here; an empty function keeps what arrives for
    // any element (a test of the wire alone, with elements made up).
    void SetHeldElements(std::function<bool(const UUID&)> holds);
    // The simulator's choice, taken only when no test chose.
    void SetDefaultHeldElements(std::function<bool(const UUID&)> holds);

    static bool ParseVideoFrame(const SimMediaEvent& write, SimVideoFrame* out);
    // The 32-byte header of an IVF file of VP8 frames, and the 12 bytes ahead
    // of each frame.
    static std::string IvfFileHeader(uint32_t width, uint32_t height, uint32_t frameCount);
    static std::string IvfFrameHeader(uint32_t packetSize, uint64_t pts);
    // The VP8 frames of one element as an IVF file; the header takes the size
    // of the first frame. Returns the number of frames written, -1 on error.
    int WriteIvf(const UUID& mediaId, const std::string& path);
    // The file of the element's last Begin..End transfer: a length write, then
    // chunks. False when the chunks do not add up to the length.
    bool WriteImage(const UUID& mediaId, const std::string& path, std::vector<uint32_t>* chunkSizes = nullptr);

private:
    // Bytes ahead of the payload: two ids, and the size of a write.
    static size_t HeadSize(uint16_t method);
    // held: the payload where the request holds it (payload is empty then).
    bool Take(uint16_t method, const std::string& head, std::string&& payload, const uint8_t* held = nullptr,
              size_t heldSize = 0);

    struct Sink {
        std::function<void(const SimMediaEvent&)> deliver;
        bool inPlace = false;
    };

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SimMediaEvent> m_events;
    std::map<UUID, Sink> m_sinks;
    std::function<void(const SimMediaEvent&)> m_defaultSink;
    bool m_hold = false;
    std::function<bool(const UUID&)> m_holds;
    bool m_holdsChosen = false;
    RESULT m_status = RESULT_OK;
};

}  // namespace sim
}  // namespace tavrelo
