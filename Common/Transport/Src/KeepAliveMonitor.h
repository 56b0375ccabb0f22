#pragma once

#include <cstdint>

namespace tavrelo {

// The reader's side of the keep-alive: when a silent peer has expired.
// Between frames only silence counts, from the last set-up or ping on: the
// time of waits in which nothing arrived, and of a wait that data ended its
// whole windows before the data; inside a frame, whose bytes keep the
// peer's pings behind them, the peer has expired only when no byte at all
// arrived for the time-out.
class KeepAliveMonitor {
public:
    enum Verdict { ALIVE, LONG_SILENCE, EXPIRED };

    // A set-up or ping arrived.
    void Reset();
    // An empty wait of waitedMs between frames. LONG_SILENCE comes once per
    // silence, when it passes 15100 ms without expiring.
    Verdict AddSilence(uint64_t waitedMs, uint32_t timeoutMs);
    // A wait between frames that data ended after waitedMs: data shows the
    // peer alive for the window it came in only.
    Verdict AddWaitBeforeData(uint64_t waitedMs, uint32_t timeoutMs);
    // How much more silence brings the next verdict other than ALIVE: how
    // long the reader may wait between frames.
    uint64_t SilenceLeftMs(uint32_t timeoutMs) const;
    // How long the reader may wait inside a frame before the peer has
    // stalled; 0 once it has.
    static uint64_t StallLeftMs(uint64_t sinceLastByteMs, uint32_t timeoutMs)
    {
        return sinceLastByteMs > timeoutMs ? 0 : timeoutMs - sinceLastByteMs + 1;
    }

private:
    uint64_t m_silentMs = 0;
    bool m_warned = false;
};

}  // namespace tavrelo
