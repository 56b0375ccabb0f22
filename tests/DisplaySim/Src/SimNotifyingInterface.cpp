/*
 * Keeps the callback ids that clients register with a simulated interface and pushes callbacks to
 * them. Handle serves the add and remove methods itself and passes other methods to Answer. Push
 * sends one payload to each listener in turn and returns their statuses in list order. The list is
 * guarded by m_lock.
 */
#include "SimNotifyingInterface.h"

#include "SimInterfaces.h"

#include <algorithm>

namespace tavrelo {
namespace sim {

namespace {
constexpr uint16_t ADD_NOTIFY = 0;
constexpr uint16_t REMOVE_NOTIFY = 1;
}  // namespace

std::vector<UUID> SimNotifyingInterface::Listeners()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_listeners;
}

std::vector<RESULT> SimNotifyingInterface::Push(uint16_t callback, const std::string& payload)
{
    std::vector<RESULT> statuses;
    // Listeners returns a copy, so m_lock is free during the pushes and the list may change
    // meanwhile.
    for (const UUID& target : Listeners()) {
        statuses.push_back(m_sim.PushObject(target, InterfaceId(), callback, payload));
    }
    return statuses;
}

RESULT SimNotifyingInterface::Handle(const UUID& connectionId, uint16_t method, IDataStream* request,
                                     IDataStream* reply)
{
    return SimAnswerUser(m_sim, connectionId, request, [&](const SimConfig&) {
        if (method != ADD_NOTIFY && method != REMOVE_NOTIFY) {
            return Answer(method, request, reply);
        }
        UUID callbacks;
        if (Failed(ReadUuid(request, callbacks))) {
            return RESULT_INVALID_ARG;
        }
        bool added = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = std::find(m_listeners.begin(), m_listeners.end(), callbacks);
            // Adding a known id or removing an unknown one changes nothing and still answers
            // RESULT_OK.
            if (method == ADD_NOTIFY && it == m_listeners.end()) {
                m_listeners.push_back(callbacks);
                added = true;
            } else if (method == REMOVE_NOTIFY && it != m_listeners.end()) {
                m_listeners.erase(it);
            }
        }
        // Called after m_lock is released, so ListenerAdded may use Listeners or Push without
        // locking the mutex twice.
        if (added) {
            ListenerAdded(callbacks);
        }
        return RESULT_OK;
    });
}

}  // namespace sim
}  // namespace tavrelo
