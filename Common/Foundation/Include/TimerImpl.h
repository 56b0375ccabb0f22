#pragma once

#include "IRefCountImpl.h"
#include "ITimer.h"

#include <memory>
#include <thread>

namespace tavrelo {

// ITimer on a thread of its own, driven by the monotonic clock. Each tick
// is due at firstDelay + n * period; after a call that overran one or more
// due times those ticks are dropped and the next call comes at the first
// due time after it returned.
class TimerImpl : public ITimer, public IRefCountImpl {
public:
    TimerImpl() = default;
    // Waits for a running tick to finish. Releasing the last reference from
    // inside OnTimer does not wait for itself: the thread is let go and ends
    // after that tick without touching the callback again.
    ~TimerImpl() override;

    RESULT Start(uint32_t periodMs, ITimerCallback* callback, uint32_t firstDelayMs) override;

private:
    struct State;
    static void Run(std::shared_ptr<State> state, uint32_t periodMs, uint32_t firstDelayMs);

    bool m_started = false;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace tavrelo
