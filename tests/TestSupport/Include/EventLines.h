#pragma once

// Notifications recorded as text lines in arrival order, from any thread,
// for tests that wait for the lines beginning with a prefix.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo::test {

class EventLines {
public:
    // Notifies under the lock, so a test that wakes up and destroys the
    // recorder cannot do so while this call still touches it.
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    // The lines that begin with one of the prefixes, in order.
    std::vector<std::string> Lines(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> selected;
        for (const std::string& line : Lines()) {
            for (const std::string& prefix : prefixes) {
                if (Begins(line, prefix)) {
                    selected.push_back(line);
                    break;
                }
            }
        }
        return selected;
    }
    size_t Count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return CountLocked(prefix);
    }
    // Waits until `count` lines begin with the prefix.
    bool WaitFor(const std::string& prefix, size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return CountLocked(prefix) >= count; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    static bool Begins(const std::string& line, const std::string& prefix)
    {
        return line.compare(0, prefix.size(), prefix) == 0;
    }
    size_t CountLocked(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& line : m_lines) {
            n += Begins(line, prefix) ? 1 : 0;
        }
        return n;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// Polls a condition that has no notification of its own; false when it does
// not hold within the bound.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tavrelo::test
