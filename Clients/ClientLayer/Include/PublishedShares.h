#pragma once

#include "ResultCodes.h"
#include "UUID.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace tavrelo {
namespace vantorra {
namespace client {

// What became of the publisher's share requests, for callers on other
// threads: the id under which the display created each share's element (a
// publish hands out an id of its own before the display has answered), and
// which elements are this client's shares now. The publisher fills it on its
// thread and closes it when it goes; a caller keeps its own reference, so a
// wait never holds the publisher or the session.
class PublishedShares {
public:
    // Outcomes kept for requests nobody has asked about yet.
    static constexpr size_t kOutcomesKept = 64;

    // The publisher's side. False when the caller gave up waiting for the
    // request: the element is to go again, since the caller was told the
    // share failed.
    bool Created(const UUID& requestedId, const UUID& elementId);
    void Refused(const UUID& requestedId, RESULT result);
    // When the request's turn comes, before the display is asked for
    // anything: false when its caller gave up waiting already; the request
    // is then forgotten and is to be skipped.
    bool TurnCame(const UUID& requestedId);
    void Ended(const UUID& elementId);
    void EndedAll();
    // Wakes every wait; nothing more is recorded.
    void Close();

    // Whether the element is one of this client's shares.
    bool Contains(const UUID& elementId);
    // Waits up to timeoutMs for the display to create the element of the
    // request; *elementId is then its id. Otherwise the request's failure,
    // RESULT_TIMEOUT, or RESULT_NOT_CONNECTED once closed. A request that
    // timed out is given up: it never becomes a share (see Created).
    RESULT WaitForElement(const UUID& requestedId, uint32_t timeoutMs, UUID* elementId);

private:
    struct Outcome {
        RESULT result = RESULT_OK;
        UUID elementId;
    };
    void Record(const UUID& requestedId, const Outcome& outcome);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<UUID> m_live;
    std::map<UUID, Outcome> m_outcomes;
    std::deque<UUID> m_order;
    // Requests given up on whose outcome has not come yet: one per share
    // request still queued in the publisher, so no larger than its queue.
    std::set<UUID> m_givenUp;
    bool m_closed = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
