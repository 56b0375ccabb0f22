#pragma once

#include "SocketApi.h"

namespace tavrelo {

// One descriptor held back for a listener. When the system has none left to
// accept with, a waiting connection stays on the listen queue and the
// listener finds it ready again at once, for as long as the shortage lasts;
// with the spare let go, the listener takes the connection off the queue and
// closes it, so that its peer hears at once, and holds the spare again.
// Not for two threads at once.
class SpareDescriptor {
public:
    // Holds none until the first Hold.
    SpareDescriptor() = default;
    ~SpareDescriptor();
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;

    // Takes the spare when it holds none; true when it holds one.
    bool Hold();
    // With the spare let go, accepts the next waiting connection of the
    // listener and closes it, then holds the spare again. True when a
    // connection was refused so; false without a spare or a waiting
    // connection.
    bool RefuseWaiting(SocketApi::Handle listener);

private:
    SocketApi::Handle m_handle = SocketApi::INVALID_HANDLE;
};

}  // namespace tavrelo
