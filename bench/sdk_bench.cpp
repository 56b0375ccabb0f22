// Time from Initialize to an authenticated session against the simulator on
// loopback (four connections, version, authentication), plain and TLS, and
// how long a connection-lost event takes after the display drops the sockets.
// One line per case.

#include "AcceptAnyDisplay.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "NoOpConnectionObserver.h"
#include "Rounds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;
using bench::Median;

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001u;

// Carries the moment of the loss from the callback to the waiting bench thread. The flag is never
// reset, so one listener serves one loss and each run makes its own.
class LossListener : public tavrelo::test::NoOpConnectionObserver {
public:
    void OnConnectionLost() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The time is taken here rather than in the waiter, so waking the bench thread is not part
        // of the measured delay.
        m_lostAt = Clock::now();
        m_lost = true;
        m_changed.notify_all();
    }

    // Returns at once if the event came before the wait began, since the flag is checked first.
    // After 10 s without it, returns false and leaves `at` untouched.
    bool WaitLost(Clock::time_point* at)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_lost; })) {
            return false;
        }
        *at = m_lostAt;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_lost = false;
    Clock::time_point m_lostAt;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// `extra` goes straight after the run count, so a non-empty one has to bring its own leading
// space. With no samples it is not printed.
void Report(const char* name, const std::vector<double>& samples, const char* extra = "")
{
    if (samples.empty()) {
        std::printf("%s failed\n", name);
        return;
    }
    const bench::Spread spread = bench::SpreadOf(samples);
    std::printf("%s median_ms=%.2f p90_ms=%.2f min_ms=%.2f runs=%zu%s\n", name, spread.median,
                bench::Percentile(samples, 90), spread.min, samples.size(), extra);
    std::fflush(stdout);
}

// One simulator serves all runs, and each run makes a new connection. Only runs where both steps
// succeed add samples, so the printed runs= can be below `runs`. The two step medians are taken
// separately and need not add up to the total's median.
void BenchConnect(const char* name, bool tls, int runs)
{
    sim::SimConfig config;
    config.tls = tls;
    config.authenticationMode = 2;
    config.passwordRequired = true;
    // Authenticate below passes the same text; change both together.
    config.password = "bench-secret";
    sim::DisplaySimulator simulator(config);
    if (Failed(simulator.Start())) {
        std::printf("%s failed to start the simulator\n", name);
        return;
    }
    std::vector<double> samples;
    std::vector<double> initialize;
    std::vector<double> authenticate;
    for (int i = 0; i < runs; ++i) {
        IConnection* connection = nullptr;
        Connection::CreateInstance(LOOPBACK, simulator.BasePort(), &connection, false, "", false);
        // Creating the connection object is left out of the figure, as are the release and the
        // wait for pushes at the end of the run.
        const Clock::time_point start = Clock::now();
        RESULT r = connection->Initialize(5000);
        const Clock::time_point initialized = Clock::now();
        if (Succeeded(r)) {
            r = connection->Authenticate("MODERATOR", "bench-secret", "Bench");
        }
        const Clock::time_point end = Clock::now();
        if (Succeeded(r)) {
            samples.push_back(Ms(end - start));
            initialize.push_back(Ms(initialized - start));
            authenticate.push_back(Ms(end - initialized));
        }
        connection->Release();
        simulator.WaitForQueuedPushes(5000);
    }
    char extra[128];
    std::snprintf(extra, sizeof(extra), " initialize_median_ms=%.2f authenticate_median_ms=%.2f", Median(initialize),
                  Median(authenticate));
    Report(name, samples, extra);
}

// Each run needs a new connection because the drop ends the old one. A run that fails to connect,
// or sees no event in time, adds no sample.
void BenchLoss(const char* name, int runs)
{
    sim::DisplaySimulator simulator;
    if (Failed(simulator.Start())) {
        std::printf("%s failed to start the simulator\n", name);
        return;
    }
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        IConnection* connection = nullptr;
        Connection::CreateInstance(LOOPBACK, simulator.BasePort(), &connection, false, "", false);
        LossListener listener;
        if (Succeeded(connection->Initialize(5000)) && Succeeded(connection->Authenticate("MODERATOR", "", "Bench"))) {
            simulator.WaitForQueuedPushes(5000);
            connection->AddNotify(&listener);
            // Read before the drop, so the time spent inside DropAllConnections counts too.
            const Clock::time_point start = Clock::now();
            simulator.DropAllConnections();
            Clock::time_point lost;
            if (listener.WaitLost(&lost)) {
                samples.push_back(Ms(lost - start));
            }
            // The listener lives on this iteration's stack, so it is taken off after a timeout as
            // well.
            connection->RemoveNotify(&listener);
        }
        connection->Release();
    }
    Report(name, samples);
}

}  // namespace

// The exit code is 0 even when a case fails; the failure shows only in that case's line.
int main()
{
    BenchConnect("sdk_connect_authenticate_plain", false, 50);
    BenchConnect("sdk_connect_authenticate_tls", true, 50);
    BenchLoss("sdk_connection_lost_event", 30);
    return 0;
}
