/*
 * Answers the capture source calls of the simulated display from the source list in SimConfig:
 * listing the sources, switching one on or off, and telling its state. Answer first looks for
 * canned bytes stored by SetRawReply and, if the method has some, sends them without reading the
 * request. Otherwise it works on the configuration under the simulator's lock. The two locks are
 * taken one after the other, not nested.
 */
#include "SimCaptureSources.h"

namespace tavrelo {
namespace sim {

const UUID SIM_IID_CAPTURE_SOURCE("6e15caf0-a14a-11e2-9e96-0800200c9a66");

namespace {

constexpr uint16_t GET_SOURCES = 2;
constexpr uint16_t SET_ENABLED = 3;
constexpr uint16_t GET_ENABLED = 4;

// The result points into config.captureSources, so it holds only while the caller keeps the
// simulator's lock and the list is not resized.
SimCaptureSource* Find(SimConfig& config, const UUID& id)
{
    for (SimCaptureSource& source : config.captureSources) {
        if (source.id == id) {
            return &source;
        }
    }
    return nullptr;
}

}  // namespace

SimCaptureSources::SimCaptureSources(DisplaySimulator& sim) : SimNotifyingInterface(sim, SIM_IID_CAPTURE_SOURCE) {}

void SimCaptureSources::SetRawReply(uint16_t method, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rawReplies[method] = bytes;
}

RESULT SimCaptureSources::Answer(uint16_t method, IDataStream* request, IDataStream* reply)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto raw = m_rawReplies.find(method);
        if (raw != m_rawReplies.end()) {
            reply->WriteBytes(raw->second.data(), static_cast<uint32_t>(raw->second.size()));
            return RESULT_OK;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
    SimConfig& config = m_sim.ConfigLocked();
    UUID id;
    switch (method) {
    case GET_SOURCES:
        reply->WriteUint32(static_cast<uint32_t>(config.captureSources.size()));
        for (const SimCaptureSource& source : config.captureSources) {
            source.id.Serialize(reply);
            reply->WriteString(source.name);
        }
        return RESULT_OK;
    case SET_ENABLED: {
        bool enabled = false;
        // The id comes before the flag in the request. The lookup runs last, so nothing changes
        // unless both reads succeed and the source exists.
        if (Failed(ReadUuid(request, id)) || Failed(request->ReadBool(enabled)) || Find(config, id) == nullptr) {
            return RESULT_INVALID_ARG;
        }
        Find(config, id)->enabled = enabled;
        return RESULT_OK;
    }
    case GET_ENABLED:
        if (Failed(ReadUuid(request, id)) || Find(config, id) == nullptr) {
            return RESULT_INVALID_ARG;
        }
        reply->WriteBool(Find(config, id)->enabled);
        return RESULT_OK;
    default:
        return RESULT_NOT_IMPLEMENTED;
    }
}

}  // namespace sim
}  // namespace tavrelo
