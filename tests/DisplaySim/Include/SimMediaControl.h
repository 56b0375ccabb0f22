#pragma once

// The display's media-control service: per element, whether its metadata
// shows, its scale and the pointer over it.

#include "DisplaySimulator.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_MEDIA_CONTROL;

struct SimElementControl {
    bool metadataVisible = false;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    std::vector<std::pair<float, float>> pointer;
};

class SimMediaControl : public SimInterface {
public:
    explicit SimMediaControl(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_MEDIA_CONTROL) {}

    SimElementControl Element(const UUID& element);
    // How many of the three scale values a reply carries (3 by default).
    void SetScaleValuesSent(int count);

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    std::mutex m_lock;
    std::map<UUID, SimElementControl> m_elements;
    int m_scaleValuesSent = 3;
};

}  // namespace sim
}  // namespace tavrelo
