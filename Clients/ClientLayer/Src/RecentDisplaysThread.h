#pragma once

#include "Thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Replaces and releases the process's recent displays off their callers'
// threads (the window's, a transport's), one change at a time: a model that
// goes closes its store, which waits while another program holds the file,
// and stops its probes. Each change sets the whole outcome, so of changes
// that wait only the latest is made.
class RecentDisplaysThread : public Thread {
public:
    // A directory-service address for a new model, or none to release it.
    using Change = std::optional<std::string>;

    // `apply` makes each change, on this thread.
    explicit RecentDisplaysThread(std::function<void(const Change&)> apply);
    // Makes the change under way and the one waiting, if any, first.
    ~RecentDisplaysThread() override;

    void Post(Change change);
    // For tests: until every change posted has been made.
    bool WaitUntilDone(std::chrono::milliseconds timeout);

    bool ThreadFunc() override;

private:
    const std::function<void(const Change&)> m_apply;
    std::mutex m_lock;
    std::condition_variable m_done;
    std::optional<Change> m_waiting;
    bool m_making = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
