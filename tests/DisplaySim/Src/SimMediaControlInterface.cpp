// The server side of the media-control service.

#include "SimMediaControl.h"

namespace tavrelo {
namespace sim {

const UUID SIM_IID_MEDIA_CONTROL("1e382023-7d3c-11e1-b0c4-0800200c9a66");

SimElementControl SimMediaControl::Element(const UUID& element)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so a caller can look at it while requests keep changing the state. An
    // element not seen before is created with its initial state.
    return m_elements[element];
}

void SimMediaControl::SetScaleValuesSent(int count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Lets the reply to method 5 be shorter than the three values it can hold; zero or less sends
    // none.
    m_scaleValuesSent = count;
}

RESULT SimMediaControl::Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply)
{
    // Element id, then the requester's own id.
    UUID element;
    UUID userId;
    if (Failed(ReadUuid(request, element)) || Failed(ReadUuid(request, userId))) {
        return RESULT_INVALID_ARG;
    }
    {
        // Released before m_lock is taken, so this method never holds both locks.
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        if (m_sim.Requester(connectionId, userId) == nullptr) {
            return SIM_NOT_AUTHENTICATED;
        }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Creates the state on first use, even if the method then turns out to be unknown.
    SimElementControl& state = m_elements[element];
    switch (method) {
    case 2: {
        bool visible = false;
        if (Failed(request->ReadBool(visible))) {
            return RESULT_INVALID_ARG;
        }
        state.metadataVisible = visible;
        return RESULT_OK;
    }
    case 3:
        reply->WriteBool(state.metadataVisible);
        return RESULT_OK;
    case 4: {
        float scale = 0.0f;
        if (Failed(request->ReadFloat(scale))) {
            return RESULT_INVALID_ARG;
        }
        state.scale[0] = scale;
        return RESULT_OK;
    }
    case 5:
        // Stops at three however large the count is, the number of scale values read here.
        for (int i = 0; i < m_scaleValuesSent && i < 3; ++i) {
            reply->WriteFloat(state.scale[i]);
        }
        return RESULT_OK;
    case 6: {
        float x = 0.0f;
        float y = 0.0f;
        if (Failed(request->ReadFloat(x)) || Failed(request->ReadFloat(y))) {
            return RESULT_INVALID_ARG;
        }
        // Added only after both coordinates were read, in order of arrival, so the list holds no
        // half-read point.
        state.pointer.push_back({x, y});
        return RESULT_OK;
    }
    default:
        return RESULT_NOT_IMPLEMENTED;
    }
}

}  // namespace sim
}  // namespace tavrelo
