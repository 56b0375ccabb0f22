#pragma once

#include "Event.h"
#include "IThread.h"
#include "Mutex.h"
#include "NativeThread.h"

#include <atomic>
#include <cstdint>

namespace tavrelo {

// Base of the long-lived worker threads. The derived class supplies
// ThreadFunc; the thread runs it under m_threadMutex, again at once when it
// returns true, and after the next Wake when it returns false.
//
// A derived class must Stop() its thread in its own destructor: by the time
// ~Thread runs, the derived part (and its ThreadFunc) is gone.
class Thread : public IThread {
public:
    explicit Thread(bool autoDelete = false);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void ThreadStart(int32_t timeoutMs) override;
    // Sets the stop flag, wakes the thread and waits for it to end. The wait
    // is cooperative: after the stop time-out it is logged and goes on, since
    // killing a thread mid-pass would leave its locks and memory broken.
    void Stop() override;
    // Same as Stop without the time-out report; a thread is never torn down
    // from outside.
    void Kill() override;
    void Wake() override;
    RESULT SetPriority(int32_t priority) override;
    bool IsRunning() override;

    bool ThreadFunc() override { return false; }
    bool OnStart() override { return true; }
    bool OnStop() override { return true; }

    // Called from inside a pass: this pass is the last one, without a wait.
    void StopFromThread();

protected:
    bool IsStopRequested() const { return m_stop.load(); }
    void SetStopTimeout(int32_t timeoutMs) { m_stopTimeoutMs.store(timeoutMs); }

    // Held by the thread during every ThreadFunc pass.
    Mutex m_threadMutex;

private:
    static void ThreadProc(void* arg);
    void RunLoop();
    void StopAndJoin(bool reportOverrun);

    platform::NativeThread m_thread;
    Event m_wakeEvent{false, false};
    Event m_startedEvent{false, false};
    Event m_finishedEvent{false, false};
    // Set when ThreadStart no longer touches the object (auto-delete).
    Event m_startReturned{true, false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_noWait{false};
    const bool m_autoDelete;
    std::atomic<int32_t> m_stopTimeoutMs{-1};
};

}  // namespace tavrelo
