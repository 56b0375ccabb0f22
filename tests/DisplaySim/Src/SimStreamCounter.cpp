/*
 * Turns a run of events into occasional lines of text: the first of a stream is told at once,
 * later ones as a running total at least m_interval apart, the rest as an empty string.
 */
#include "SimStreamCounter.h"

namespace tavrelo {
namespace sim {

std::string SimStreamCounter::Count(const std::string& stream, const std::string& unit)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_lock);
    Stream& counted = m_streams[stream];
    ++counted.count;
    if (counted.count == 1) {
        // told moves only when a line is returned, so held-back events do not push the next one
        // further off.
        counted.told = now;
        return stream + ": first " + unit;
    }
    if (now - counted.told < m_interval) {
        return std::string();
    }
    counted.told = now;
    return stream + ": " + std::to_string(counted.count) + " " + unit + "s";
}

}  // namespace sim
}  // namespace tavrelo
