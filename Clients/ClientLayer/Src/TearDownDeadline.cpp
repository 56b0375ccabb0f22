#include "TearDownDeadline.h"

#include "IConnectionInternal.h"
#include "Logger.h"

#include <system_error>
#include <utility>

namespace tavrelo {
namespace vantorra {
namespace client {

constexpr std::chrono::milliseconds TearDownDeadline::kBudget;

TearDownDeadline::TearDownDeadline(IConnection* connection)
    : TearDownDeadline(connection, [](std::function<void()> watch) { return std::thread(std::move(watch)); })
{
}

TearDownDeadline::TearDownDeadline(IConnection* connection, const WatcherStarter& startWatcher)
    : m_connection(connection), m_deadline(std::chrono::steady_clock::now() + kBudget)
{
    IConnectionInternal* internal = IConnectionInternal::From(m_connection);
    if (internal == nullptr) {
        m_armed = false;
        return;
    }
    internal->SetCallDeadline(m_deadline);
    try {
        m_watcher = startWatcher([this] { Watch(); });
    } catch (const std::system_error& error) {
        // Nothing could cut a call that outlasts the deadline: cut the
        // connection now, so that no call waits at all.
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "No thread to watch the end of the session (%s); closing the connection.",
                  error.what());
        m_armed = false;
        internal->CloseAsLost();
    }
}

TearDownDeadline::~TearDownDeadline()
{
    Disarm();
}

void TearDownDeadline::Disarm()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_armed = false;
    }
    m_disarmed.notify_all();
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
}

void TearDownDeadline::Watch()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_disarmed.wait_until(lock, m_deadline, [this] { return !m_armed; })) {
        return;
    }
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "The display did not answer the end of the session within %lld ms.",
              static_cast<long long>(kBudget.count()));
    // Returns at once; the calls waiting for an answer fail, and any made
    // later fail at once. Under the lock, so Disarm returns only after it.
    IConnectionInternal::From(m_connection)->CloseAsLost();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
