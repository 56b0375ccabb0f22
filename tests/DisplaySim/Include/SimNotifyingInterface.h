#pragma once

// A display service whose clients ask for its calls back: method 0 with the
// requester's user id and its callbacks connection's id starts them, method
// 1 with the same request stops them. The simulator records both and calls
// back only when a test asks it to.

#include "DisplaySimulator.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

class SimNotifyingInterface : public SimInterface {
public:
    SimNotifyingInterface(DisplaySimulator& sim, const UUID& interfaceId) : SimInterface(sim, interfaceId) {}

    // Callbacks connections of the clients that asked for the calls back.
    std::vector<UUID> Listeners();
    // One call back to every such client; their statuses.
    std::vector<RESULT> Push(uint16_t callback, const std::string& payload);

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) final;
    // Every other method, after the requester's user id.
    virtual RESULT Answer(uint16_t method, IDataStream* request, IDataStream* reply) = 0;
    // A client asked for the calls back (under the simulator's lock).
    virtual void ListenerAdded(const UUID& callbacksConnectionId) { (void)callbacksConnectionId; }

private:
    std::mutex m_lock;
    std::vector<UUID> m_listeners;
};

}  // namespace sim
}  // namespace tavrelo
