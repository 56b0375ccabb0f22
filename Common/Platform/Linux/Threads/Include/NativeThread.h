#pragma once

#include "ThreadPriority.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace tavrelo {
namespace platform {

// One operating-system thread, the handle that Thread keeps. Not copyable;
// a created thread must be joined or detached before the handle goes away.
class NativeThread {
public:
    using Proc = void (*)(void* arg);

    NativeThread() = default;
    ~NativeThread();
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Starts proc(arg) at once; false when the system refused the thread.
    bool Create(Proc proc, void* arg);
    bool IsSet() const { return m_set.load(); }
    // True when called on the thread this handle names.
    bool IsCurrent() const;
    // Waits for the thread to end and clears the handle.
    void Join();
    // Lets the thread end on its own and clears the handle.
    void Detach();
    // THREAD_PRIORITY_* value; false when the system refused it (raising
    // priority needs privileges on Linux).
    bool SetPriority(int32_t priority);

private:
    std::thread m_handle;
    std::atomic<bool> m_set{false};
    std::atomic<int32_t> m_tid{0};
};

// Kernel id of the calling thread (for log lines).
uint32_t GetCurrentThreadId();

// Cores the calling thread may run on (its affinity, which a confined
// process has fewer of than the machine has online), at least 1.
unsigned GetAvailableCores();

}  // namespace platform
}  // namespace tavrelo
