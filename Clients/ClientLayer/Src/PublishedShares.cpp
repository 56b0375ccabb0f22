/*
 * Keeps what became of requested shares so that a caller can block until its publish is decided,
 * and holds the ids of the elements now live. One mutex guards all of it. The publishing side asks
 * TurnCame before starting and then reports Created or Refused, while a waiter sits in
 * WaitForElement. A wait that times out marks the request as given up, and the next report on it
 * uses up that mark and is dropped.
 */
#include "PublishedShares.h"

#include "LogRecord.h"

#include <chrono>

namespace tavrelo {
namespace vantorra {
namespace client {

bool PublishedShares::Created(const UUID& requestedId, const UUID& elementId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // erase tests and uses up the mark in one step. False tells the caller that the element must
    // not stay, since its requester was already told of a failure.
    if (m_givenUp.erase(requestedId) != 0) {
        return false;
    }
    if (m_closed) {
        return true;
    }
    m_live.insert(elementId);
    Outcome outcome;
    outcome.elementId = elementId;
    Record(requestedId, outcome);
    return true;
}

void PublishedShares::Refused(const UUID& requestedId, RESULT result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_givenUp.erase(requestedId) != 0 || m_closed) {
        return;
    }
    Outcome outcome;
    // A success code stored here would make the waiter take an element id that was never set.
    outcome.result = Failed(result) ? result : RESULT_FAIL;
    Record(requestedId, outcome);
}

bool PublishedShares::TurnCame(const UUID& requestedId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_givenUp.erase(requestedId) == 0) {
            return true;
        }
    }
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "Skipping the share %s, given up on before its turn came.",
              requestedId.ToString().c_str());
    return false;
}

void PublishedShares::Record(const UUID& requestedId, const Outcome& outcome)
{
    // A repeated id keeps its first place, so m_order holds it once and stays in step with the
    // map.
    if (m_outcomes.count(requestedId) == 0) {
        m_order.push_back(requestedId);
    }
    m_outcomes[requestedId] = outcome;
    while (m_order.size() > kOutcomesKept) {
        m_outcomes.erase(m_order.front());
        m_order.pop_front();
    }
    m_changed.notify_all();
}

void PublishedShares::Ended(const UUID& elementId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_live.erase(elementId);
}

void PublishedShares::EndedAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_live.clear();
}

void PublishedShares::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    m_live.clear();
    m_givenUp.clear();
    m_changed.notify_all();
}

bool PublishedShares::Contains(const UUID& elementId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_live.count(elementId) != 0;
}

RESULT PublishedShares::WaitForElement(const UUID& requestedId, uint32_t timeoutMs, UUID* elementId)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const bool decided = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return m_closed || m_outcomes.count(requestedId) != 0; });
    const auto found = m_outcomes.find(requestedId);
    if (found == m_outcomes.end()) {
        // Decided without an outcome can only mean closed.
        if (decided) {
            return RESULT_NOT_CONNECTED;
        }
        // Told the caller as a failure, so it must not take effect later.
        m_givenUp.insert(requestedId);
        return RESULT_TIMEOUT;
    }
    if (Succeeded(found->second.result)) {
        *elementId = found->second.elementId;
    }
    return found->second.result;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
