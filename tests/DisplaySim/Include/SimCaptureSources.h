#pragma once

// The display's capture-source service: it lists its sources (method 2),
// switches one on or off (3) and tells whether one is on (4), and calls its
// listeners back (callbacks 0 to 2) when a test pushes them.

#include "SimNotifyingInterface.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_CAPTURE_SOURCE;

struct SimCaptureSource {
    UUID id;
    std::string name;
    bool enabled = false;
};

class SimCaptureSources : public SimNotifyingInterface {
public:
    explicit SimCaptureSources(DisplaySimulator& sim);

    void SetSources(const std::vector<SimCaptureSource>& sources);
    std::vector<SimCaptureSource> Sources();
    // Replaces the reply of one method with these bytes.
    void SetRawReply(uint16_t method, const std::string& bytes);

protected:
    RESULT Answer(uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    SimCaptureSource* Find(const UUID& id);

    std::mutex m_lock;
    std::vector<SimCaptureSource> m_sources;
    std::map<uint16_t, std::string> m_rawReplies;
};

}  // namespace sim
}  // namespace tavrelo
