// Time from the client layer's ConnectToDisplay to OnConnectedToDisplay
// against the simulator on loopback, plain and TLS, beside the bare SDK
// connection (Initialize and Authenticate, as the connection benchmark
// measures it) on the same display: the ratio is the SDK's share of the
// client layer's time. While the client layer connects, another thread
// takes ConnectionLock again and again, as the user interface does; its
// waits are the lock's hold time as the interface sees it.

#include "ClientLayer.h"
#include "CriticalSectionLock.h"
#include "DisplaySimulator.h"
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
constexpr int RUNS = 50;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> samples, size_t perHundred)
{
    if (samples.empty()) {
        return 0.0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * perHundred / 100)];
}

// When the session came up.
class SessionWatch : public ClientLayer::INotify {
public:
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

    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_up = false;
    }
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
        m_stop = true;
        m_thread.join();
    }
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
                CriticalSectionLock held(lock);
            }
            const double waited = Ms(Clock::now() - start);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_waits.push_back(waited);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<double> m_waits;
    std::thread m_thread;
};

double BareSdkMedianMs(sim::DisplaySimulator& simulator)
{
    std::vector<double> samples;
    for (int i = 0; i < RUNS; ++i) {
        IConnection* connection = nullptr;
        Connection::CreateInstance(LOOPBACK, simulator.BasePort(), &connection, false, "", false);
        const Clock::time_point start = Clock::now();
        RESULT r = connection->Initialize(5000);
        if (Succeeded(r)) {
            r = connection->Authenticate("MODERATOR", "", "Bench");
        }
        const Clock::time_point end = Clock::now();
        if (Succeeded(r)) {
            samples.push_back(Ms(end - start));
        }
        connection->Release();
        simulator.WaitForQueuedPushes(5000);
    }
    return Percentile(samples, 50);
}

void BenchConnect(const char* name, bool tls, ClientLayer* layer, SessionWatch& watch)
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

    std::vector<double> samples;
    std::vector<double> waits;
    {
        LockProbe probe(layer->ConnectionLock);
        for (int i = 0; i < RUNS; ++i) {
            watch.Reset();
            const Clock::time_point start = Clock::now();
            Clock::time_point up;
            if (Succeeded(layer->ConnectToDisplay(display, args)) && watch.WaitUp(&up)) {
                samples.push_back(Ms(up - start));
            }
            layer->Disconnect();
            simulator.WaitForQueuedPushes(5000);
        }
        waits = probe.Waits();
    }
    const double sdk = BareSdkMedianMs(simulator);
    simulator.Stop();
    if (samples.empty()) {
        std::printf("%s failed\n", name);
        return;
    }
    const double median = Percentile(samples, 50);
    std::printf(
        "%s median_ms=%.2f p90_ms=%.2f sdk_connect_authenticate_median_ms=%.2f ratio=%.2f "
        "lock_wait_max_ms=%.2f lock_wait_p99_ms=%.2f lock_probes=%zu runs=%zu\n",
        name, median, Percentile(samples, 90), sdk, sdk / median,
        waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()), Percentile(waits, 99), waits.size(),
        samples.size());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    // The client layer's settings, logs and recent displays go to a
    // private folder.
    test::TempFolder root("connect-bench-");
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);
    ClientLayer* layer = ClientLayer::GetInstance();
    SessionWatch watch;
    layer->AddNotify(&watch);
    BenchConnect("clientlayer_connect_to_session_plain", false, layer, watch);
    BenchConnect("clientlayer_connect_to_session_tls", true, layer, watch);
    layer->RemoveNotify(&watch);
    ClientLayer::Finalize();
    Connection::FinalizeMostRecentlyUsedList();
    return 0;
}
