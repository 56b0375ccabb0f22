#pragma once

// The display's capture-source service over the configuration's capture
// sources: it lists them (method 2), switches one on or off (3) and tells
// whether one is on (4), and calls its listeners back (callbacks 0 to 2)
// when a test pushes them.

#include "SimNotifyingInterface.h"

#include <map>
#include <mutex>
#include <string>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_CAPTURE_SOURCE;

class SimCaptureSources : public SimNotifyingInterface {
public:
    explicit SimCaptureSources(DisplaySimulator& sim);

    // Replaces the reply of one method with these bytes.
    void SetRawReply(uint16_t method, const std::string& bytes);

protected:
    RESULT Answer(uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    std::mutex m_lock;
    std::map<uint16_t, std::string> m_rawReplies;
};

}  // namespace sim
}  // namespace tavrelo
