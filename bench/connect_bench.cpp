// Time from the client layer's ConnectToDisplay to OnConnectedToDisplay
// against the simulator on loopback, plain and TLS, beside the bare SDK
// connection (Initialize and Authenticate, as the connection benchmark
// measures it) on the same display, in interleaved rounds: the ratio is the
// client layer's time over the bare connection's, per round. While the
// client layer connects, another thread takes ConnectionLock again and
// again, as the user interface does; its waits are the lock's hold time as
// the interface sees it.
//   connect_bench [rounds] [connects per side and round]

#include "ClientLayer.h"
#include "CriticalSectionLock.h"
#include "DisplaySimulator.h"
#include "Rounds.h"
#include "TempFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001u;
// Connects per side and round; main sets it before any benchmark starts, and both sides read it.
int g_runs = 10;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using bench::Percentile;

// When the session came up.
class SessionWatch : public ClientLayer::INotify {
public:
    // The time is taken inside the callback, so the delay until the waiting thread wakes up isn't
    // part of the result.
    void OnConnectedToDisplay(std::string) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_upAt = Clock::now();
        m_up = true;
        m_changed.notify_all();
    }
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override {}

    // Call it before the connect starts. Otherwise WaitUp would return at once with the previous
    // session's time.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_up = false;
    }
    // The predicate also covers a session that came up before the wait began. After 10 seconds
    // without one it returns false and leaves `at` untouched.
    bool WaitUp(Clock::time_point* at)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_up; })) {
            return false;
        }
        *at = m_upAt;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_up = false;
    Clock::time_point m_upAt;
};

// Another thread taking ConnectionLock every millisecond; its waits.
class LockProbe {
public:
    explicit LockProbe(CriticalSection& lock) : m_thread([this, &lock] { Run(lock); }) {}
    ~LockProbe()
    {
        // The flag has to be set before the join, or the thread would loop forever. The join then
        // waits for the pass in progress, including its sleep.
        m_stop = true;
        m_thread.join();
    }
    // Returns a copy made under the lock, because the probe thread may still be appending.
    std::vector<double> Waits()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waits;
    }

private:
    void Run(CriticalSection& lock)
    {
        while (!m_stop) {
            const Clock::time_point start = Clock::now();
            {
                // The inner scope gives the lock back at once, so the probe itself hardly delays
                // the client layer. The measured time covers taking and releasing it.
                CriticalSectionLock held(lock);
            }
            const double waited = Ms(Clock::now() - start);
            {
                // Taken after ConnectionLock has been released, so the probe doesn't hold both
                // locks together.
                std::lock_guard<std::mutex> guard(m_lock);
                m_waits.push_back(waited);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<double> m_waits;
    // Declared last so that the flag, mutex and vector exist before the thread that uses them
    // starts.
    std::thread m_thread;
};

// The bare connection's median over one round; negative when none worked.
double BareSdkMedianMs(sim::DisplaySimulator& simulator)
{
    std::vector<double> samples;
    for (int i = 0; i < g_runs; ++i) {
        IConnection* connection = nullptr;
        // Creating the object isn't timed; the clock covers Initialize and Authenticate.
        Connection::CreateInstance(LOOPBACK, simulator.BasePort(), &connection, false, "", false);
        const Clock::time_point start = Clock::now();
        RESULT r = connection->Initialize(5000);
        if (Succeeded(r)) {
            r = connection->Authenticate("MODERATOR", "", "Bench");
        }
        const Clock::time_point end = Clock::now();
        // Failed attempts are left out of the median instead of counting as fast or slow ones.
        if (Succeeded(r)) {
            samples.push_back(Ms(end - start));
        }
        // Closing the connection and letting the simulator finish its pushes happen outside the
        // timed part, so one run's leftovers don't weigh on the next. The client layer's rounds
        // wait in the same way.
        connection->Release();
        simulator.WaitForQueuedPushes(5000);
    }
    return samples.empty() ? -1 : bench::SpreadOf(samples).median;
}

void BenchConnect(const char* name, bool tls, int rounds, ClientLayer* layer, SessionWatch& watch)
{
    sim::SimConfig config;
    config.tls = tls;
    sim::DisplaySimulator simulator(config);
    if (Failed(simulator.Start())) {
        std::printf("%s failed to start the simulator\n", name);
        return;
    }
    CommonDisplayInfo_t display;
    display.id = config.display.id;
    display.name = config.display.name;
    display.ipv4Address = LOOPBACK;
    display.port = simulator.BasePort();
    AuthArguments_t args;
    args.userName = "Bench";

    std::vector<double> all;
    std::vector<double> waits;
    const auto clientLayerRound = [&]() -> double {
        std::vector<double> samples;
        // The probe lives for one client layer round and is joined when the round returns, so it
        // doesn't run beside the bare connection's rounds. It keeps going through Disconnect and
        // the push wait, so its figures include those too.
        LockProbe probe(layer->ConnectionLock);
        for (int i = 0; i < g_runs; ++i) {
            watch.Reset();
            const Clock::time_point start = Clock::now();
            Clock::time_point up;
            if (Succeeded(layer->ConnectToDisplay(display, args)) && watch.WaitUp(&up)) {
                samples.push_back(Ms(up - start));
            }
            // Runs after a failed or timed-out connect as well, so the next attempt doesn't start
            // on top of it.
            layer->Disconnect();
            simulator.WaitForQueuedPushes(5000);
        }
        const std::vector<double> probed = probe.Waits();
        waits.insert(waits.end(), probed.begin(), probed.end());
        // Single connects are pooled here for the 90th percentile, while `series` holds one median
        // per round: 7 rounds of 10 connects give up to 70 values here and 7 there.
        all.insert(all.end(), samples.begin(), samples.end());
        return samples.empty() ? -1 : bench::SpreadOf(samples).median;
    };
    // Index 0 of `series` is the client layer and index 1 the bare connection; the printing below
    // relies on that order.
    const auto series =
        bench::Interleave(rounds, {clientLayerRound, [&]() -> double { return BareSdkMedianMs(simulator); }});
    simulator.Stop();
    if (series.empty()) {
        std::printf("%s failed\n", name);
        return;
    }
    // The maximum is guarded against an empty list, since max_element would then return the end
    // iterator, which must not be dereferenced.
    std::printf("%s %s p90_ms=%.2f %s %s lock_wait_max_ms=%.2f lock_wait_p99_ms=%.2f "
                "lock_probes=%zu rounds=%d runs_per_round=%d\n",
                name, bench::Field("ms", bench::SpreadOf(series[0]), "%.2f").c_str(), Percentile(all, 90),
                bench::Field("sdk_connect_authenticate_ms", bench::SpreadOf(series[1]), "%.2f").c_str(),
                bench::RatioField(series[0], series[1]).c_str(),
                waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()), Percentile(waits, 99),
                waits.size(), rounds, g_runs);
    // Makes the plain result visible before the TLS case starts, even when the output goes to a
    // pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that isn't a number, and max raises that and negative values to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    g_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    // The client layer's settings, logs and recent displays go to a
    // private folder.
    test::TempFolder root("connect-bench-");
    // Set before the first GetInstance call in this program, so that the client layer is created
    // with the variable in place.
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);
    ClientLayer* layer = ClientLayer::GetInstance();
    SessionWatch watch;
    layer->AddNotify(&watch);
    BenchConnect("clientlayer_connect_to_session_plain", false, rounds, layer, watch);
    BenchConnect("clientlayer_connect_to_session_tls", true, rounds, layer, watch);
    // The layer was given a pointer to `watch`, a local of main, so it is removed before that
    // object goes away.
    layer->RemoveNotify(&watch);
    ClientLayer::Finalize();
    Connection::FinalizeMostRecentlyUsedList();
    return 0;
}
