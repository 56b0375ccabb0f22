/*
 * Takes the media calls a client makes, begin, write and end for a media id, and turns each into
 * an event. ExecuteStub splits the request into a fixed head and a payload, and Take parses them,
 * then hands the event to the sink for its media id, else to the default sink, else appends it to
 * a list. Tests query or wait on that list, and the writers at the end rebuild an IVF video or an
 * image from it. One mutex guards the shared state, and one condition variable serves both the
 * waiting tests and the held writes.
 */
#include "SimMediaStreamReceiver.h"

#include "NetworkDataStream.h"
#include "SimSettingsStore.h"

#include <cstring>
#include <fstream>

namespace tavrelo {
namespace sim {

const UUID SIM_IID_MEDIA_STREAM("007b4539-7e8e-11e1-b0c4-0800200c9a66");

namespace {

// Little-endian readers over raw request bytes, independent of the client's
// byte stream.
bool ReadU32(const std::string& b, size_t& at, uint32_t& v)
{
    // On a short buffer neither the position nor the value is touched.
    if (at + 4 > b.size()) {
        return false;
    }
    v = 0;
    // Starts at the highest byte: 10 02 00 00 gives 0x00000210.
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    }
    at += 4;
    return true;
}

bool ReadU16(const std::string& b, size_t& at, uint16_t& v)
{
    if (at + 2 > b.size()) {
        return false;
    }
    v = static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
    at += 2;
    return true;
}

bool ReadId(const std::string& b, size_t& at, UUID& id)
{
    // An id takes 16 bytes, 4 + 2 + 2 + 8. A failure part way leaves the position moved, so
    // callers must give up on the buffer then.
    if (!ReadU32(b, at, id.data1) || !ReadU16(b, at, id.data2) || !ReadU16(b, at, id.data3) || at + 8 > b.size()) {
        return false;
    }
    std::memcpy(id.data4, b.data() + at, 8);
    at += 8;
    return true;
}

}  // namespace

RESULT SimMediaStreamReceiver::ExecuteStub(IRpc*, UUID, const UUID*, uint16_t methodId, IDataStream* request,
                                           IDataStream*)
{
    if (methodId > 2) {
        return RESULT_NOT_IMPLEMENTED;
    }
    // The ids and the size apart from the payload, which is copied at most
    // once: not at all for a sink that takes it in place.
    std::string head(HeadSize(methodId), '\0');
    uint32_t got = 0;
    request->ReadBytes(&head[0], static_cast<uint32_t>(head.size()), got);
    // A request shorter than the head leaves a short string here, which Take refuses when it
    // parses the ids.
    head.resize(got);
    std::function<bool(const UUID&)> holds;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Copied out so that the check runs without the lock and may itself call this receiver.
        holds = m_holds;
    }
    size_t at = 0;
    UUID mediaId;
    // A head too short for an id passes over this check and is refused by Take as an invalid
    // argument instead.
    if (holds && ReadId(head, at, mediaId) && !holds(mediaId)) {
        return RESULT_FAIL;
    }
    const uint8_t* held = nullptr;
    uint32_t heldSize = 0;
    auto* own = dynamic_cast<NetworkDataStream*>(request);
    std::string payload;
    // Another kind of stream, or one that cannot show its unread bytes, has them copied into the
    // payload instead.
    if (own == nullptr || !own->PeekUnread(&held, &heldSize)) {
        held = nullptr;
        uint32_t length = 0;
        request->ReadRemaining(payload, length);
    }
    if (!Take(methodId, head, std::move(payload), held, heldSize)) {
        return RESULT_INVALID_ARG;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    if (methodId == 1) {
        // The event was recorded or delivered before this wait, so a test can see a write whose
        // reply is still held. After 30 seconds the reply goes out even if the hold is still on.
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_hold; });
    }
    return m_status;
}

RESULT SimMediaStreamReceiver::GetObjectId(UUID* out)
{
    if (out != nullptr) {
        *out = SIM_IID_MEDIA_STREAM;
    }
    return RESULT_OK;
}

size_t SimMediaStreamReceiver::HeadSize(uint16_t method)
{
    // Two 16-byte ids make 32; a write adds its 4-byte size.
    return method == 1 ? 36 : 32;
}

bool SimMediaStreamReceiver::Accept(uint16_t method, const std::string& request)
{
    const size_t head = HeadSize(method);
    // A request no longer than its head gives an empty payload; whether that will do is decided in
    // Take.
    return Take(method, request.substr(0, head), request.size() > head ? request.substr(head) : std::string());
}

bool SimMediaStreamReceiver::Take(uint16_t method, const std::string& head, std::string&& payload, const uint8_t* held,
                                  size_t heldSize)
{
    SimMediaEvent event;
    event.kind = static_cast<SimMediaEvent::Kind>(method);
    event.arrival = std::chrono::steady_clock::now();
    size_t at = 0;
    if (method > 2 || !ReadId(head, at, event.mediaId) || !ReadId(head, at, event.userId)) {
        return false;
    }
    if (method == 1) {
        // The payload may be longer than the stated size but not shorter. The surplus is kept,
        // since a video frame can carry its capture time there.
        if (!ReadU32(head, at, event.size) || (held != nullptr ? heldSize : payload.size()) < event.size) {
            return false;
        }
        event.payload = std::move(payload);
    }
    std::unique_lock<std::mutex> lock(m_lock);
    auto sink = m_sinks.find(event.mediaId);
    const bool inPlace = sink != m_sinks.end() && sink->second.inPlace;
    if (method == 1 && held != nullptr) {
        if (inPlace) {
            // These bytes belong to the request's stream, so the sink has to copy what it wants to
            // keep before it returns.
            event.held = reinterpret_cast<const char*>(held);
            event.heldSize = heldSize;
        } else {
            // Recorded events and sinks not set in place get their own copy, so nothing in the
            // list points into a request that is gone.
            event.payload.assign(reinterpret_cast<const char*>(held), heldSize);
        }
    }
    if (sink != m_sinks.end() || m_defaultSink) {
        // One connection's calls come one at a time, so the sink sees them
        // in order; it is called without the lock.
        auto deliver = sink != m_sinks.end() ? sink->second.deliver : m_defaultSink;
        // The sink was copied above, so SetSink can replace it meanwhile, and a sink may call back
        // into the receiver without locking the mutex twice.
        lock.unlock();
        deliver(event);
        return true;
    }
    // Only events without a sink get here; Events, Writes, WriteCount and WaitFor know nothing of
    // the delivered ones.
    m_events.push_back(std::move(event));
    m_changed.notify_all();
    return true;
}

void SimMediaStreamReceiver::SetSink(const UUID& mediaId, std::function<void(const SimMediaEvent&)> sink, bool inPlace)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sinks[mediaId] = Sink{std::move(sink), inPlace};
}

void SimMediaStreamReceiver::SetDefaultSink(std::function<void(const SimMediaEvent&)> sink)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // An empty function turns the default sink off, and events without a sink of their own are
    // recorded again.
    m_defaultSink = std::move(sink);
}

std::vector<SimMediaEvent> SimMediaStreamReceiver::Events()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

std::vector<SimMediaEvent> SimMediaStreamReceiver::Writes(const UUID& mediaId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<SimMediaEvent> writes;
    for (const auto& e : m_events) {
        if (e.kind == SimMediaEvent::Write && e.mediaId == mediaId) {
            writes.push_back(e);
        }
    }
    return writes;
}

size_t SimMediaStreamReceiver::WriteCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    // Counts in place, which spares the payload copies that Writes makes.
    for (const auto& e : m_events) {
        n += e.kind == SimMediaEvent::Write ? 1 : 0;
    }
    return n;
}

bool SimMediaStreamReceiver::WaitFor(const std::function<bool(const std::vector<SimMediaEvent>&)>& pred,
                                     uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate runs with the lock held, so it must look only at the list it is given and not
    // call the receiver. It is tested before the first wait, so a condition already met returns at
    // once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_events); });
}

void SimMediaStreamReceiver::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
}

void SimMediaStreamReceiver::HoldWrites(bool hold)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = hold;
    // Wakes the held writes; those waiting in WaitFor wake too, but just test their predicate
    // again.
    m_changed.notify_all();
}

void SimMediaStreamReceiver::SetHeldElements(std::function<bool(const UUID&)> holds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holds = std::move(holds);
    // Marks the choice as made even for an empty function, so a later default cannot bring the
    // check back.
    m_holdsChosen = true;
}

void SimMediaStreamReceiver::SetDefaultHeldElements(std::function<bool(const UUID&)> holds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_holdsChosen) {
        m_holds = std::move(holds);
    }
}

void SimMediaStreamReceiver::SetStatus(RESULT status)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Changes only the reply: events are still taken. A held write reads the status after its
    // wait, so it answers with one set during the hold.
    m_status = status;
}

bool SimMediaStreamReceiver::ParseVideoFrame(const SimMediaEvent& write, SimVideoFrame* out)
{
    // width, height, then size - 8 bytes of VP8; an 8-byte capture time may
    // follow that the size does not count.
    if (write.kind != SimMediaEvent::Write || write.size < 8 || write.payload.size() < write.size) {
        return false;
    }
    size_t at = 0;
    ReadU32(write.payload, at, out->width);
    ReadU32(write.payload, at, out->height);
    out->packet = write.payload.substr(8, write.size - 8);
    // With a size of 1008 and a payload of 1016 bytes, the packet is 1000 bytes and the 8 left
    // over are the capture time.
    const size_t extra = write.payload.size() - write.size;
    if (extra == 0) {
        out->hasCaptureTime = false;
        return true;
    }
    if (extra != 8) {
        return false;
    }
    out->hasCaptureTime = true;
    out->captureTime = 0;
    for (int i = 7; i >= 0; --i) {
        out->captureTime =
            (out->captureTime << 8) | static_cast<uint8_t>(write.payload[write.size + static_cast<size_t>(i)]);
    }
    return true;
}

std::string SimMediaStreamReceiver::IvfFileHeader(uint32_t width, uint32_t height, uint32_t frameCount)
{
    // The fields add up to the 32 bytes that the header states as its own length. The 30 and 1 are
    // the time base, so one step of pts is a thirtieth of a second.
    std::string header = "DKIF";
    SimPutLe(header, 0, 2);
    SimPutLe(header, 32, 2);
    header += "VP80";
    SimPutLe(header, width, 2);
    SimPutLe(header, height, 2);
    SimPutLe(header, 30, 4);
    SimPutLe(header, 1, 4);
    SimPutLe(header, frameCount, 4);
    SimPutLe(header, 0, 4);
    return header;
}

std::string SimMediaStreamReceiver::IvfFrameHeader(uint32_t packetSize, uint64_t pts)
{
    std::string header;
    SimPutLe(header, packetSize, 4);
    SimPutLe(header, pts, 8);
    return header;
}

int SimMediaStreamReceiver::WriteIvf(const UUID& mediaId, const std::string& path)
{
    std::vector<SimVideoFrame> frames;
    for (const auto& w : Writes(mediaId)) {
        SimVideoFrame frame;
        if (!ParseVideoFrame(w, &frame)) {
            // One malformed write spoils the whole recording; no file is written.
            return -1;
        }
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) {
        return -1;
    }
    std::string file = IvfFileHeader(frames[0].width, frames[0].height, static_cast<uint32_t>(frames.size()));
    uint64_t pts = 0;
    for (const auto& f : frames) {
        // The pts is the frame's index; capture times are not used.
        file += IvfFrameHeader(static_cast<uint32_t>(f.packet.size()), pts++);
        file += f.packet;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out.good() ? static_cast<int>(frames.size()) : -1;
}

bool SimMediaStreamReceiver::WriteImage(const UUID& mediaId, const std::string& path, std::vector<uint32_t>* chunkSizes)
{
    std::vector<SimMediaEvent> events = Events();
    // The last complete Begin..End of the element.
    size_t begin = events.size();
    size_t end = events.size();
    // Walks backwards, so for Begin, Write, End, Begin, Write the unfinished second run is passed
    // over and the first is taken.
    for (size_t i = events.size(); i-- > 0;) {
        if (events[i].mediaId != mediaId) {
            continue;
        }
        if (events[i].kind == SimMediaEvent::End && end == events.size()) {
            end = i;
        } else if (events[i].kind == SimMediaEvent::Begin && end != events.size()) {
            begin = i;
            break;
        }
    }
    if (begin == events.size()) {
        return false;
    }
    std::string data;
    bool haveLength = false;
    uint32_t length = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const auto& e = events[i];
        if (e.mediaId != mediaId || e.kind != SimMediaEvent::Write) {
            continue;
        }
        if (!haveLength) {
            size_t at = 0;
            // The first write of a run holds just the total length of the image; the writes after
            // it are the chunks.
            if (e.size != 4 || !ReadU32(e.payload, at, length)) {
                return false;
            }
            haveLength = true;
            continue;
        }
        if (chunkSizes != nullptr) {
            // Sizes are appended to what the caller's vector already holds, and stay there even if
            // the length check below fails.
            chunkSizes->push_back(e.size);
        }
        data += e.payload.substr(0, e.size);
    }
    // Chunks of 4096, 4096 and 100 bytes need a stated length of 8292; with any other nothing is
    // written.
    if (!haveLength || data.size() != length) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return out.good();
}

}  // namespace sim
}  // namespace tavrelo
