// The media controller against a logged-on client of the simulator (real
// connection, media manager, layout and SDK listener).
//
// 1. How long the model lock is held across remote calls: the latency of
//    GetMediaPos and GetThumbnail on other threads while the simulator holds
//    back, for 2 s, the reply to a call that the controller makes under the
//    lock (a move-all command; the thumbnail subscription of a new element
//    on the listener's thread), against the same queries when idle and while
//    a command that does not take the lock waits as long.
// 2. 100 elements whose 640x360 thumbnails are updated once a second through
//    the SDK listener: CPU time and allocations per second, without and with
//    an observer that copies each new thumbnail out (as the image provider
//    does), against copying the same pixels once with memcpy.
// Run: <build>/bench/mediacontroller_bench [seconds of thumbnail updates]
//      (default 10)

#include "LoggedOnSession.h"
#include "MediaController.h"
#include "NoOpConnectionObserver.h"
#include "NoOpMediaObserver.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "SDKListener.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;

// Every C++ allocation of the process is counted. The replacements pair
// malloc with free, which GCC cannot see across the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

constexpr uint32_t kElements = 100;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kDelayMs = 2000;
const UUID kOwner("a1000000-0000-4000-8000-000000000001");

UUID Element(uint32_t n)
{
    return UUID(0xe0000000u + n, 0x7e57, 0x4000, 0x8000000000000000ull);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Session : bench::LoggedOnSession {
    RefHolder<SDKListener> listener;
    RefHolder<MediaController> controller;

    bool Open()
    {
        SDKListener* rawListener = nullptr;
        if (!LoggedOnSession::Open() || Failed(SDKListener::CreateInstance(&rawListener, connection.Get()))) {
            return false;
        }
        listener.Attach(rawListener);
        return Succeeded(MediaController::CreateInstance(listener.Get(), layout.Get(), manager.Get(), &controller)) &&
               Succeeded(controller->Initialize()) && Succeeded(listener->StartListening(manager.Get(), layout.Get()));
    }
    // Returns once the listener has delivered everything given to it.
    void Drain()
    {
        static tavrelo::test::NoOpConnectionObserver nobody;
        listener->RemoveNotify(&nobody);
    }
    ~Session()
    {
        controller.Reset();
        listener.Reset();
    }
};

// Counts thumbnail notifications; optionally copies each thumbnail out.
class ThumbnailObserver : public tavrelo::test::NoOpMediaObserver {
public:
    ThumbnailObserver(MediaController* controller, bool copyOut) : m_controller(controller), m_copyOut(copyOut) {}

    void OnThumbnail(const UUID& id) override
    {
        if (m_copyOut) {
            int32_t width = 0;
            int32_t height = 0;
            int32_t bytes = 0;
            uint8_t* pixels = nullptr;
            m_controller->GetThumbnail(id, &width, &height, &bytes, &pixels);
            std::free(pixels);
        }
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    }

private:
    MediaController* m_controller;
    const bool m_copyOut;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

std::vector<RefHolder<RefCountedBuffer>> Thumbnails()
{
    std::vector<RefHolder<RefCountedBuffer>> buffers(kElements);
    for (uint32_t n = 0; n < kElements; ++n) {
        buffers[n].Attach(new RefCountedBuffer(static_cast<int32_t>(kWidth * kHeight * 4)));
        std::memset(buffers[n]->GetBuffer(), static_cast<int>(n), kWidth * kHeight * 4);
    }
    return buffers;
}

// The latency in ms of GetMediaPos and of GetThumbnail, each on a thread of
// its own, started 200 ms after `hold` began on a third.
struct Latency {
    double posMs = 0;
    double thumbnailMs = 0;
};

template <class Hold>
Latency WhileHeld(MediaController& controller, Hold&& hold)
{
    std::thread holder(hold);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Latency latency;
    std::thread pos([&] {
        const auto start = Clock::now();
        int32_t area = 0;
        float f = 0;
        controller.GetMediaPos(Element(0), &area, &f, &f, &f, &f, &f, false);
        latency.posMs = SecondsSince(start) * 1000;
    });
    std::thread thumbnail([&] {
        const auto start = Clock::now();
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        controller.GetThumbnail(Element(1), &width, &height, &bytes, &pixels);
        std::free(pixels);
        latency.thumbnailMs = SecondsSince(start) * 1000;
    });
    pos.join();
    thumbnail.join();
    holder.join();
    return latency;
}

Latency Idle(MediaController& controller)
{
    constexpr int kRounds = 1000;
    Latency latency;
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        int32_t area = 0;
        float f = 0;
        controller.GetMediaPos(Element(0), &area, &f, &f, &f, &f, &f, false);
    }
    latency.posMs = SecondsSince(start) * 1000 / kRounds;
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        controller.GetThumbnail(Element(1), &width, &height, &bytes, &pixels);
        std::free(pixels);
    }
    latency.thumbnailMs = SecondsSince(start) * 1000 / kRounds;
    return latency;
}

void PrintHeld(const char* name, const Latency& held, const Latency& idle)
{
    std::printf(
        "%s delay_ms=%u getmediapos_ms=%.3f getthumbnail_ms=%.3f idle_getmediapos_us=%.3f "
        "idle_getthumbnail_us=%.1f ratio=%.2e\n",
        name, kDelayMs, held.posMs, held.thumbnailMs, idle.posMs * 1000, idle.thumbnailMs * 1000,
        held.posMs / idle.posMs);
}

struct Cost {
    double cpuPerS = 0;
    double allocationsPerS = 0;
};

// Updates every thumbnail once per second for `seconds` seconds.
template <class Round>
Cost PerSecond(uint32_t seconds, Round&& round)
{
    const double cpu = CpuSeconds();
    const uint64_t allocations = g_allocations.load();
    const auto start = Clock::now();
    for (uint32_t s = 0; s < seconds; ++s) {
        round(s);
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
    }
    const double elapsed = SecondsSince(start);
    return {(CpuSeconds() - cpu) / elapsed, (g_allocations.load() - allocations) / elapsed};
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t seconds = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10;
    Session session;
    if (!session.Open()) {
        std::fprintf(stderr, "cannot log on to the simulator\n");
        return 1;
    }
    MediaController& controller = *session.controller;
    const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    std::vector<RefHolder<RefCountedBuffer>> thumbnails = Thumbnails();
    // Someone observes, as the user interface does.
    ThumbnailObserver quiet(&controller, false);
    controller.AddNotify(&quiet);
    for (uint32_t n = 0; n < kElements; ++n) {
        session.listener->OnMediaElementCreated(Element(n), kOwner, image, true);
        session.listener->OnThumbnail(Element(n), kWidth, kHeight, thumbnails[n].Get());
    }
    session.Drain();

    // 1. The lock across remote calls.
    const Latency idle = Idle(controller);
    session.display->DelayReplies(sim::SIM_IID_MEDIA_LAYOUT, 5, kDelayMs);
    PrintHeld("mediacontroller_queries_during_moveall",
              WhileHeld(controller, [&] { controller.MoveAllOffScreen(UUID()); }), idle);
    session.display->DelayReplies(sim::SIM_IID_MEDIA_LAYOUT, 5, 0);
    session.display->DelayReplies(sim::SIM_IID_MEDIA_MANAGER, 9, kDelayMs);
    PrintHeld("mediacontroller_queries_during_element_subscription",
              WhileHeld(controller,
                        [&] {
                            session.listener->OnMediaElementCreated(Element(kElements), kOwner, image, true);
                            session.Drain();
                        }),
              idle);
    session.display->DelayReplies(sim::SIM_IID_MEDIA_MANAGER, 9, 0);
    session.display->DelayReplies(sim::SIM_IID_MEDIA_LAYOUT, 2, kDelayMs);
    PrintHeld("mediacontroller_queries_during_unlocked_drag",
              WhileHeld(controller, [&] { controller.MediaDragBegin(Element(0), 0, 0.5f, 0.5f); }), idle);
    session.display->DelayReplies(sim::SIM_IID_MEDIA_LAYOUT, 2, 0);

    controller.RemoveNotify(&quiet);

    // 2. Thumbnail updates, against copying the same pixels once. Counted
    // are C++ allocations; GetThumbnail's block is a malloc besides.
    std::vector<uint8_t> sink(kWidth * kHeight * 4);
    const Cost memcpyCost = PerSecond(seconds, [&](uint32_t) {
        for (uint32_t n = 0; n < kElements; ++n) {
            std::memcpy(sink.data(), thumbnails[n]->GetBuffer(), sink.size());
        }
    });
    for (bool copyOut : {false, true}) {
        ThumbnailObserver observer(&controller, copyOut);
        controller.AddNotify(&observer);
        const uint64_t replayed = kElements + 1;  // the replay's thumbnails
        observer.WaitFor(replayed);
        const Cost cost = PerSecond(seconds, [&](uint32_t s) {
            for (uint32_t n = 0; n < kElements; ++n) {
                session.listener->OnThumbnail(Element(n), kWidth, kHeight, thumbnails[n].Get());
            }
            observer.WaitFor(replayed + (s + 1) * uint64_t{kElements});
        });
        controller.RemoveNotify(&observer);
        std::printf(
            "mediacontroller_thumbnails_%s elements=%u size=%ux%u cpu_ms_per_s=%.2f allocations_per_s=%.0f "
            "memcpy_cpu_ms_per_s=%.2f ratio=%.3f\n",
            copyOut ? "copied_out" : "kept", kElements, kWidth, kHeight, cost.cpuPerS * 1000, cost.allocationsPerS,
            memcpyCost.cpuPerS * 1000, cost.cpuPerS / memcpyCost.cpuPerS);
    }
    return 0;
}
