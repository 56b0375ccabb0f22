#pragma once

#include "IConnection.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrelo {
namespace vantorra {
namespace client {

// One deadline for every call that a session's end makes to its display
// (the unregistrations of the session's listeners and of the connection's
// callbacks), instead of a time-out of its own for each. The connection's
// own calls are bounded by it from the start; the others, made by objects
// that do not know it, end when the connection is cut at the deadline.
class TearDownDeadline {
public:
    static constexpr std::chrono::milliseconds kBudget{2000};

    // Runs the watch on a thread of its own; throws std::system_error, as
    // std::thread does, when no thread can be made.
    using WatcherStarter = std::function<std::thread(std::function<void()> watch)>;

    // Null: nothing to bound. The caller holds the connection until Disarm.
    // Without a thread for the watch, the connection is cut at once.
    explicit TearDownDeadline(IConnection* connection);
    TearDownDeadline(IConnection* connection, const WatcherStarter& startWatcher);
    ~TearDownDeadline();
    TearDownDeadline(const TearDownDeadline&) = delete;
    TearDownDeadline& operator=(const TearDownDeadline&) = delete;

    // No cut from now on; returns once none is under way, so the caller may
    // let the connection go. Its own calls stay bounded.
    void Disarm();

private:
    void Watch();

    IConnection* m_connection = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_lock;
    std::condition_variable m_disarmed;
    bool m_armed = true;
    std::thread m_watcher;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
