#pragma once

#include <cstdint>

namespace tavrelo {

// The reader's side of the keep-alive: when a silent peer has expired.
// Between frames only the waits in which nothing arrived count, from the
// last set-up or ping on; inside a frame, whose bytes keep the peer's pings
// behind them, the peer has expired only when no byte at all arrived for
// the time-out.
class KeepAliveMonitor {
public:
    enum Verdict { ALIVE, LONG_SILENCE, EXPIRED };

    // A set-up or ping arrived.
    void Reset();
    // An empty wait of waitedMs between frames. LONG_SILENCE comes once per
    // silence, when it passes 15100 ms without expiring.
    Verdict AddSilence(uint64_t waitedMs, uint32_t timeoutMs);
    static bool StalledInFrame(uint64_t sinceLastByteMs, uint32_t timeoutMs) { return sinceLastByteMs > timeoutMs; }

private:
    uint64_t m_silentMs = 0;
    bool m_warned = false;
};

}  // namespace tavrelo
