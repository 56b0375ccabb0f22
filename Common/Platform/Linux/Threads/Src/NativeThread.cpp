#include "NativeThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <system_error>
#include <thread>

namespace tavrelo {
namespace platform {

NativeThread::~NativeThread()
{
    // A handle dropped without Join must not end the process.
    if (m_handle.joinable()) {
        m_handle.detach();
    }
}

bool NativeThread::Create(Proc proc, void* arg)
{
    if (m_set.load()) {
        return false;
    }
    m_tid.store(0);
    std::atomic<int32_t>* tid = &m_tid;
    try {
        m_handle = std::thread([proc, arg, tid] {
            // Recorded before the procedure runs: the procedure may free the
            // object that owns this handle.
            tid->store(static_cast<int32_t>(GetCurrentThreadId()));
            proc(arg);
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_set.store(true);
    return true;
}

bool NativeThread::IsCurrent() const
{
    return m_set.load() && m_handle.get_id() == std::this_thread::get_id();
}

void NativeThread::Join()
{
    if (m_set.load()) {
        m_handle.join();
        m_set.store(false);
    }
}

void NativeThread::Detach()
{
    if (m_set.load()) {
        m_handle.detach();
        m_set.store(false);
    }
}

static int NiceValue(int32_t priority)
{
    if (priority <= THREAD_PRIORITY_IDLE)
        return 19;
    if (priority <= THREAD_PRIORITY_LOWEST)
        return 10;
    if (priority == THREAD_PRIORITY_BELOW_NORMAL)
        return 5;
    if (priority == THREAD_PRIORITY_NORMAL)
        return 0;
    if (priority == THREAD_PRIORITY_ABOVE_NORMAL)
        return -5;
    if (priority < THREAD_PRIORITY_TIME_CRITICAL)
        return -10;
    return -20;
}

bool NativeThread::SetPriority(int32_t priority)
{
    const int32_t tid = m_tid.load();
    // tid 0 would name the calling thread instead.
    if (!m_set.load() || tid == 0) {
        return false;
    }
    // On Linux the nice value belongs to the thread.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceValue(priority)) == 0;
}

uint32_t GetCurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

unsigned GetAvailableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

}  // namespace platform
}  // namespace tavrelo
