#pragma once

#include "SocketApi.h"

#include <atomic>

namespace tavrelo {

// A wake-up that another thread sends to a thread waiting in
// SocketApi::PollOrWake, so that the waiting thread can block without a
// time-out and still be stopped. A wake-up sent while nobody waits ends the
// next wait at once.
class SocketWaker {
public:
    SocketWaker();
    // Takes no descriptor until the waiting thread's first Renew: for waits
    // that are rare, so that each owner does not hold one all along.
    struct Deferred {};
    explicit SocketWaker(Deferred);
    ~SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;

    // False when the system gave no descriptor (too many open files); waits
    // then cannot be woken.
    bool IsValid() const { return m_handle.load() != SocketApi::INVALID_HANDLE; }
    // Any thread. Does nothing while there is no descriptor.
    void Wake();
    // The waiting thread: asks the system again for a descriptor it could
    // not give before (or not yet asked for); true when there is one. Several
    // waiting threads may call it at once: one descriptor stays. Called before the waiting
    // thread reads the state whose change a Wake announces, so that a change
    // whose Wake found no descriptor is seen there.
    bool Renew();

private:
    friend class SocketApi;
    // Takes the wake-ups sent so far (the waiting thread).
    void Consume();

    std::atomic<SocketApi::Handle> m_handle;
};

}  // namespace tavrelo
