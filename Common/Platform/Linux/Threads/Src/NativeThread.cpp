/*
 * Runs a procedure on a pthread with a chosen stack size and maps library priorities to nice
 * values. Create passes a heap-allocated Start to the new thread, which records its kernel id in
 * the handle and then calls the procedure. Join, Detach and SetPriority act only while m_set is
 * true, and SetPriority needs the recorded id as well.
 */
#include "NativeThread.h"

#include <limits.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace tavrelo {
namespace platform {

namespace {

struct Start {
    NativeThread::Proc proc;
    void* arg;
    // Points at the handle's m_tid, which must still exist when Run stores to it.
    std::atomic<int32_t>* tid;
};

void* Run(void* start)
{
    const std::unique_ptr<Start> owned(static_cast<Start*>(start));
    // Recorded before the procedure runs: the procedure may free the object
    // that owns the handle.
    owned->tid->store(static_cast<int32_t>(GetCurrentThreadId()));
    owned->proc(owned->arg);
    return nullptr;
}

}  // namespace

NativeThread::~NativeThread()
{
    // A handle dropped without Join must not end the process.
    Detach();
}

bool NativeThread::Create(Proc proc, void* arg)
{
    if (m_set.load()) {
        return false;
    }
    m_tid.store(0);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attributes, std::max<size_t>(kStackBytes, PTHREAD_STACK_MIN));
    auto start = std::make_unique<Start>(Start{proc, arg, &m_tid});
    // If this fails no thread will free the Start, so the unique_ptr keeps it until success.
    const bool created = pthread_create(&m_handle, &attributes, &Run, start.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return false;
    }
    start.release();  // the thread owns it now
    m_set.store(true);
    return true;
}

bool NativeThread::IsCurrent() const
{
    return m_set.load() && pthread_equal(m_handle, pthread_self()) != 0;
}

void NativeThread::Join()
{
    if (m_set.load()) {
        pthread_join(m_handle, nullptr);
        m_set.store(false);
    }
}

void NativeThread::Detach()
{
    if (m_set.load()) {
        pthread_detach(m_handle);
        m_set.store(false);
    }
}

// Nice values run the other way, with 19 the weakest. Priorities between the named ones fall into
// bands: -10 gives 10, 7 gives -10.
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
    // Still 0 until the new thread has run its first lines, so a call straight after Create can
    // return false.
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
    // Fails if the kernel's CPU mask is larger than cpu_set_t; the hardware count then stands in,
    // and that may be 0 when unknown.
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
