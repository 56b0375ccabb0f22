#pragma once

#include "ThreadPriority.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tavrelo {
namespace platform {

// One operating-system thread, the handle that Thread keeps. Not copyable;
// a created thread must be joined or detached before the handle goes away.
class NativeThread {
public:
    using Proc = void (*)(void* arg);

    // The stack each thread gets. The system's default (the 8 MiB stack
    // limit) is more than glibc keeps for reuse, so each of the thirty-odd
    // threads of every session would map, guard and unmap a stack anew. The
    // workers run no deep recursion: 1 MiB leaves them ample room, also with
    // the sanitizers' larger frames.
    static constexpr size_t kStackBytes = 1024 * 1024;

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
    pthread_t m_handle{};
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
