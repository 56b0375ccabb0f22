#include "TimerImpl.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

namespace tavrelo {

struct TimerImpl::State {
    std::mutex lock;  // guards stop and callback
    std::condition_variable wake;
    bool stop = false;
    ITimer::ITimerCallback* callback = nullptr;
};

RESULT CreateTimer(ITimer** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = new (std::nothrow) TimerImpl();
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

RESULT TimerImpl::Start(uint32_t periodMs, ITimerCallback* callback, uint32_t firstDelayMs)
{
    if (m_started) {
        return RESULT_ALREADY_INITIALIZED;
    }
    if (callback == nullptr) {
        return RESULT_INVALID_ARG;
    }
    auto state = std::make_shared<State>();
    state->callback = callback;
    // The thread starts by taking the state lock, so everything set here is
    // in place before the first tick, even one that releases the timer.
    std::lock_guard<std::mutex> guard(state->lock);
    try {
        m_thread = std::thread(&TimerImpl::Run, state, periodMs, firstDelayMs);
    } catch (const std::system_error&) {
        return RESULT_FAIL;
    }
    m_state = state;
    m_started = true;
    return RESULT_OK;
}

void TimerImpl::Run(std::shared_ptr<State> state, uint32_t periodMs, uint32_t firstDelayMs)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMs);
    auto due = Clock::now() + std::chrono::milliseconds(firstDelayMs);
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
        if (state->wake.wait_until(guard, due, [&] { return state->stop; })) {
            return;
        }
        // One thread runs every tick, so calls never overlap.
        ITimer::ITimerCallback* callback = state->callback;
        guard.unlock();
        callback->OnTimer();
        guard.lock();
        if (periodMs == 0 || state->stop) {
            return;
        }
        // Due times that passed while OnTimer ran are dropped, not queued.
        const auto now = Clock::now();
        due += period;
        if (due <= now) {
            const auto missed = (now - due) / period + 1;
            due += period * missed;
        }
    }
}

TimerImpl::~TimerImpl()
{
    if (!m_started) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();  // released from inside OnTimer; the thread ends after it
    } else {
        m_thread.join();
    }
}

}  // namespace tavrelo
