#pragma once

#include "SocketApi.h"

namespace tavrelo {

// A wake-up that another thread sends to a thread waiting in
// SocketApi::PollOrWake, so that the waiting thread can block without a
// time-out and still be stopped. A wake-up sent while nobody waits ends the
// next wait at once.
class SocketWaker {
public:
    SocketWaker();
    ~SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;

    // False when the system gave no descriptor; waits then cannot be woken.
    bool IsValid() const { return m_handle != SocketApi::INVALID_HANDLE; }
    // Any thread.
    void Wake();

private:
    friend class SocketApi;
    // Takes the wake-ups sent so far (the waiting thread).
    void Consume();

    SocketApi::Handle m_handle;
};

}  // namespace tavrelo
