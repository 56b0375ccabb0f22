#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavrelo {

// A waitable event. An auto-reset event stays signalled until one wait
// consumes it, so a Set that comes before the wait is never lost.
class Event {
public:
    Event(bool manualReset, bool initiallySignalled);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool Set();
    bool Reset();
    // Time-out in ms, -1 (any negative value) waits without limit. True only
    // when the event was signalled within the time-out.
    bool Wait(int32_t timeoutMs = -1);

private:
    const bool m_manualReset;
    bool m_signalled;
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

}  // namespace tavrelo
