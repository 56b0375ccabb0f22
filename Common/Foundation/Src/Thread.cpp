#include "Thread.h"

#include "FoundationLog.h"
#include "MutexLock.h"

namespace tavrelo {

Thread::Thread(bool autoDelete) : m_autoDelete(autoDelete) {}

Thread::~Thread()
{
    if (!m_thread.IsSet()) {
        return;
    }
    if (m_thread.IsCurrent()) {
        // An auto-delete thread destroying its own object: it has finished.
        m_thread.Detach();
        return;
    }
    m_stop.store(true);
    Thread::Wake();
    StopAndJoin(true);
}

void Thread::ThreadStart(int32_t timeoutMs)
{
    if (m_thread.IsSet()) {
        return;
    }
    m_stop.store(false);
    m_noWait.store(false);
    // Left over from an earlier run (its stop wake-up, or a start wait that
    // timed out); the first pass follows at once anyway.
    m_wakeEvent.Reset();
    m_startedEvent.Reset();
    m_finishedEvent.Reset();
    m_startReturned.Reset();
    if (!m_thread.Create(&Thread::ThreadProc, this)) {
        FOUNDATION_LOG(FOUNDATION_LOG_SEVERE, 0, "Unable to create thread");
        return;
    }
    m_startedEvent.Wait(timeoutMs);
    // Last touch of the object here: an auto-delete thread may free it now.
    m_startReturned.Set();
}

void Thread::Stop()
{
    if (!m_thread.IsSet()) {
        return;
    }
    if (m_thread.IsCurrent()) {
        // Cannot wait for itself (a derived destructor of an auto-delete
        // thread); make this the last pass instead.
        StopFromThread();
        m_thread.Detach();
        return;
    }
    m_stop.store(true);
    Wake();
    StopAndJoin(true);
}

void Thread::Kill()
{
    if (!m_thread.IsSet() || m_thread.IsCurrent()) {
        return;
    }
    m_stop.store(true);
    Wake();
    StopAndJoin(false);
}

void Thread::StopAndJoin(bool reportOverrun)
{
    const int32_t timeoutMs = m_stopTimeoutMs.load();
    if (!m_finishedEvent.Wait(reportOverrun ? timeoutMs : -1)) {
        // Terminating the thread would leave whatever it holds (locks, heap,
        // a half-written message) broken; its blocking calls end through
        // their own time-outs, so wait for it.
        FOUNDATION_LOG(FOUNDATION_LOG_WARNING, 0, "Thread did not stop within %d ms; waiting for it to end", timeoutMs);
        m_finishedEvent.Wait(-1);
    }
    m_thread.Join();
}

void Thread::Wake()
{
    if (m_thread.IsSet()) {
        m_wakeEvent.Set();
    }
}

RESULT Thread::SetPriority(int32_t priority)
{
    if (!m_thread.IsSet()) {
        return RESULT_OK;
    }
    return m_thread.SetPriority(priority) ? RESULT_OK : RESULT_FAIL;
}

bool Thread::IsRunning()
{
    return m_thread.IsSet();
}

void Thread::StopFromThread()
{
    m_stop.store(true);
    m_noWait.store(true);
}

void Thread::ThreadProc(void* arg)
{
    Thread* self = static_cast<Thread*>(arg);
    const bool autoDelete = self->m_autoDelete;
    const bool started = self->OnStart();
    self->m_startedEvent.Set();
    if (started) {
        self->RunLoop();
        self->OnStop();
    }
    if (autoDelete) {
        // ThreadStart may still be using the object.
        self->m_startReturned.Wait(-1);
        self->m_finishedEvent.Set();
        delete self;
        return;
    }
    self->m_finishedEvent.Set();
}

void Thread::RunLoop()
{
    while (!m_stop.load()) {
        bool again;
        {
            MutexLock lock(m_threadMutex);
            again = ThreadFunc();
        }
        if (again && !m_stop.load()) {
            // The next pass follows at once, so a wake-up during this pass
            // is already served.
            m_wakeEvent.Reset();
        } else if (!m_noWait.load()) {
            m_wakeEvent.Wait(-1);
        }
    }
}

}  // namespace tavrelo
