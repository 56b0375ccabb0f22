#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrelo {
namespace test {

// A slow link between a client and a display on loopback: it listens on
// three consecutive ports and forwards each to the same offset from the
// display's base port (main, stream and audio, callbacks). What the client
// sends on the second port, the stream and the audio connections, passes at
// most `bytesPerSecond`; like a link, it buffers little (a small socket
// buffer and one slice at a time), so a client that sends faster finds its
// own send queue growing. Everything else passes at once.
class ThrottledRelay {
public:
    ThrottledRelay(uint16_t displayBasePort, uint32_t bytesPerSecond);
    ~ThrottledRelay();
    ThrottledRelay(const ThrottledRelay&) = delete;
    ThrottledRelay& operator=(const ThrottledRelay&) = delete;

    // Binds the three ports; false when no three free ones were found.
    bool Start();
    // Closes the listeners and every forwarded connection.
    void Stop();
    uint16_t BasePort() const { return m_basePort; }
    // Bytes the slow direction has passed on so far.
    uint64_t ThrottledBytes() const { return m_throttledBytes.load(); }
    // The slow direction stops reading from the client (and passing on)
    // until ResumeReading: a display that takes nothing more; the client's
    // send queue then fills up. Both directions stay open.
    void StopReading() { m_reading.store(false); }
    void ResumeReading() { m_reading.store(true); }

private:
    void AcceptLoop();
    void Forward(int port, int client);
    void Pump(int from, int to, bool throttled);

    const uint16_t m_displayBasePort;
    const uint32_t m_bytesPerSecond;
    uint16_t m_basePort = 0;
    int m_listeners[3] = {-1, -1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_throttledBytes{0};
    std::atomic<bool> m_reading{true};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<int> m_sockets;        // under m_lock: every forwarded socket, shut down by Stop
    std::vector<std::thread> m_pumps;  // under m_lock
};

}  // namespace test
}  // namespace tavrelo
