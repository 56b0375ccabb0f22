#pragma once

#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {

// A worker thread that runs passes of ThreadFunc. Not reference counted:
// classes handed out by interface also derive from IRefCountImpl.
class IThread {
public:
    // Starts the thread and waits up to timeoutMs for OnStart to finish.
    virtual void ThreadStart(int32_t timeoutMs) = 0;
    virtual void Stop() = 0;
    virtual void Kill() = 0;
    virtual void Wake() = 0;
    // One of the THREAD_PRIORITY_* values (ThreadPriority.h).
    virtual RESULT SetPriority(int32_t priority) = 0;
    virtual bool IsRunning() = 0;
    virtual ~IThread() = default;
    // One pass of work: true runs again at once, false sleeps until woken.
    virtual bool ThreadFunc() = 0;
    // Runs on the new thread before the first pass; false skips the passes.
    virtual bool OnStart() = 0;
    // Runs on the thread after the last pass.
    virtual bool OnStop() = 0;
};

}  // namespace tavrelo
