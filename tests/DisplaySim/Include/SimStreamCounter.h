#pragma once

// Counts what arrives per stream (frames of a live share, audio packets of
// a user) and says so in a line now and then: at the first one, then at
// most once per interval, so a person sees each stream without a flood.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tavrelo {
namespace sim {

class SimStreamCounter {
public:
    explicit SimStreamCounter(std::chrono::milliseconds interval = std::chrono::seconds(5)) : m_interval(interval) {}

    // One more `unit` of the stream; the line to print, or empty.
    std::string Count(const std::string& stream, const std::string& unit);

private:
    struct Stream {
        uint64_t count = 0;
        std::chrono::steady_clock::time_point told;
    };
    const std::chrono::milliseconds m_interval;
    std::mutex m_lock;
    std::map<std::string, Stream> m_streams;
};

}  // namespace sim
}  // namespace tavrelo
