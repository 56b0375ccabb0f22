#pragma once

#include <cstdint>

namespace tavrelo {

// Monotonic milliseconds for idle purging and keep-alive; tests may move it
// forward.
class TransportClock {
public:
    static uint64_t NowMs();
    static void AdvanceForTesting(uint64_t ms);
};

}  // namespace tavrelo
