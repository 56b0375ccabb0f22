// The SDK listener under a flood of mixed notifications (one in a hundred a
// 500-record layout), injected from two threads as the SDK's notification
// threads would: throughput against the same notifications handed straight
// to the observer, latency from injection to the observer, and resident
// memory; the latency of one notification at a time against a bare
// hand-off between two threads; then the flood with one observer that
// takes 1 ms per call, to show how far the queue grows behind it. Runs against a logged-on client
// of the simulator (real connection, media manager and layout).
// Run: <build>/bench/clientlayer_bench [notifications] [slow notifications]
//      (default 1000000 and 20000)

#include "IConnection.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "LoggedOnSession.h"
#include "NoOpConnectionObserver.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "SDKListener.h"
#include "TestProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;
using bench::Percentile;

namespace {

// Measures what SDKListener costs by numbering each notification and timing it from injection to
// arrival. An injecting thread stamps the number with Observer's Sent, then Mix makes the call
// with that number inside its first id; the observer reads it back, stores the latency in the slot
// of that number and raises the count that WaitAll watches. The stamp has to come before the call,
// or the arrival would find no send time. The runs in main go in a fixed order, because the direct
// rate and then the fast rate are the references for later ratios.
constexpr size_t kLayoutRecords = 500;
// Also the stride between one thread's numbers. With two, the first thread sends the even ones and
// so all the layouts, whose numbers are multiples of 100.
constexpr size_t kInjectors = 2;

// From the steady clock, so clock adjustments cannot bend a latency. Only differences between two
// readings mean anything.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Notification number n travels in the first id it carries.
UUID Tag(uint32_t n)
{
    // Got reads the number back from data1; the other fields are constant, so ids differ by n
    // alone.
    return UUID(n, 0x7e57, 0x4000, 0x8000000000000000ull);
}

// Counts what arrives and when; optionally takes 1 ms per call.
class Observer : public tavrelo::test::NoOpConnectionObserver,
                 public IMediaLayout::INotify,
                 public IMediaManager::INotify {
public:
    // notifyEach: wakes a waiter after every call (one at a time), not only
    // after the last.
    Observer(size_t expected, bool slow, bool notifyEach = false)
        : m_sent(expected, 0), m_latencyNs(expected, 0), m_slow(slow), m_notifyEach(notifyEach)
    {
    }

    // Injectors may call this at the same time without a lock, because each number belongs to one
    // thread and has its own slot.
    void Sent(uint32_t n)
    {
        m_sent[n] = NowNs();
        m_sentCount.fetch_add(1);
    }
    // Sent and not yet delivered.
    size_t Waiting() const
    {
        // Read before the sent count: both only grow, so a notification sent and delivered between
        // the loads can make the backlog look larger, not negative. A call still sleeping in Got
        // counts as waiting.
        const size_t delivered = m_count.load();
        return m_sentCount.load() - std::min(m_sentCount.load(), delivered);
    }
    // Returns false if the count is not reached in 30 minutes. Without notifyEach the only wake-up
    // comes when the count equals the size given to the constructor, so a smaller `expected` could
    // be noticed late.
    bool WaitAll(size_t expected)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_for(lock, std::chrono::minutes(30), [&] { return m_count.load() >= expected; });
    }
    size_t Count() const { return m_count.load(); }
    // The latencies in microseconds.
    std::vector<double> LatenciesUs() const
    {
        // In order of notification number, not of arrival. Call it after WaitAll: the slots are
        // not locked, and one without a delivery still holds 0.
        std::vector<double> us;
        us.reserve(m_latencyNs.size());
        for (int64_t ns : m_latencyNs) {
            us.push_back(ns / 1000.0);
        }
        return us;
    }

    void OnUserTypeChange(const UUID& userId, const uint32_t&, const UUID&) override { Got(userId); }

    void OnMediaLayoutChange(int32_t, const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout) override
    {
        // Needs a non-empty layout. The first record alone has this notification's number; the
        // others have ids built by Tag as well, and would be credited to notifications 1 to 499.
        Got(layout.front().elementId);
    }
    // The empty overrides here and below are calls that Mix does not send; they leave the count
    // alone, so they cannot end a wait early.
    void OnDisplayAspectRatioChange(float) override {}
    void OnEnableFullScreenPreview(const UUID& elementId) override { Got(elementId); }
    void OnDisableFullScreenPreview() override {}

    void OnMediaElementCreated(const UUID& elementId, const UUID&, const UUID&, bool) override { Got(elementId); }
    void OnMediaElementDestroyed(const UUID&, const UUID&) override {}
    void OnMediaStackCreated(const UUID&, const UUID&, bool) override {}
    void OnMediaStackDestroyed(const UUID&, const UUID&, bool) override {}
    void OnAddToMediaStack(const UUID& stackId, const UUID&, const std::vector<UUID>&, const UUID&) override
    {
        Got(stackId);
    }
    void OnReorderMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnRemoveFromMediaStack(const UUID&, const UUID&, const std::vector<UUID>&) override {}
    void OnSetMediaStackFocusElement(const UUID&, const UUID&, const UUID&) override {}
    void OnMediaElementApprovalRequestResult(const UUID& elementId, bool, const std::string&) override
    {
        Got(elementId);
    }
    void OnThumbnail(const UUID& elementId, uint32_t, uint32_t, RefCountedBuffer*) override { Got(elementId); }
    void OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct*) override { Got(elementId); }

private:
    // Runs on the injecting threads in the direct run, possibly on both at once, hence the atomic
    // count and the separate slots.
    void Got(const UUID& tag)
    {
        // The pause comes before the clock is read, so a slow call's latency includes its own 1 ms
        // as well as its time in the queue.
        if (m_slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const uint32_t n = tag.data1;
        // A number beyond the arrays has no slot; the call is still counted.
        if (n < m_sent.size()) {
            m_latencyNs[n] = NowNs() - m_sent[n];
        }
        // The latency is stored before the count goes up, so a waiter that sees the full count
        // also sees the last latency.
        if (m_count.fetch_add(1) + 1 == m_sent.size() || m_notifyEach) {
            // Guards no data. Without it the notification could fall between the waiter's check of
            // the count and its sleep, and be lost.
            std::lock_guard<std::mutex> lock(m_lock);
            m_done.notify_all();
        }
    }

    // Written by the injector before the notification is posted, read on the
    // delivering thread after the queue's hand-over.
    std::vector<int64_t> m_sent;
    std::vector<int64_t> m_latencyNs;
    const bool m_slow;
    const bool m_notifyEach;
    std::atomic<size_t> m_count{0};
    std::atomic<size_t> m_sentCount{0};
    std::mutex m_lock;
    std::condition_variable m_done;
};

// The mix: playback events, created elements, stack additions, thumbnails,
// approval results, user type changes, full-screen previews, and every
// hundredth a layout of 500 records.
class Mix {
public:
    Mix()
    {
        // One buffer of 16384 bytes (64 x 64 pixels of 4 bytes) serves every thumbnail, so Mix
        // allocates no pixels while it is being timed.
        m_pixels.Attach(new RefCountedBuffer(64 * 64 * 4));
        m_layout.resize(kLayoutRecords);
        for (size_t i = 0; i < kLayoutRecords; ++i) {
            m_layout[i].elementId = Tag(static_cast<uint32_t>(i));
            m_layout[i].area = static_cast<int32_t>(i % 4);
            m_layout[i].onScreen = {0.1f, 0.2f, 0.3f, 0.4f};
            m_layout[i].listIndex = static_cast<float>(i);
        }
        m_playback.flags = 0x4;
    }

    // Target is the listener or the observer itself; both take the same calls. Members are only
    // read here, which lets the injectors share one Mix.
    template <class Target>
    void Send(Target& target, uint32_t n)
    {
        const UUID tag = Tag(n);
        // Tested before the remainder by 7, so 700 is a layout although 700 % 7 is 0. Number 201
        // goes on to the switch, where 201 % 7 = 5 makes it a user type change.
        if (n % 100 == 0) {
            // A copy, because the first id changes per notification and the other injector may be
            // reading m_layout. The direct run pays for this copy too, so it does not favour
            // either side.
            std::vector<IMediaLayout::MediaElementLayoutStruct> layout = m_layout;
            layout.front().elementId = tag;
            target.OnMediaLayoutChange(1, layout);
            return;
        }
        switch (n % 7) {
        case 0:
            target.OnPlaybackEvent(tag, &m_playback);
            break;
        case 1:
            target.OnMediaElementCreated(tag, m_user, m_type, true);
            break;
        case 2:
            target.OnAddToMediaStack(tag, m_user, {m_user, m_type, m_user}, UUID());
            break;
        case 3:
            target.OnThumbnail(tag, 64, 64, m_pixels.Get());
            break;
        case 4:
            target.OnMediaElementApprovalRequestResult(tag, true, "approved by the moderator");
            break;
        case 5:
            target.OnUserTypeChange(tag, 1, m_user);
            break;
        default:
            target.OnEnableFullScreenPreview(tag);
            break;
        }
    }

private:
    RefHolder<RefCountedBuffer> m_pixels;
    std::vector<IMediaLayout::MediaElementLayoutStruct> m_layout;
    IMediaManager::PlaybackEventStruct m_playback;
    const UUID m_user{0x12345678u, 1, 2, 3};
    const UUID m_type{0x87654321u, 4, 5, 6};
};

// Samples resident memory (and, given a queue depth, its largest value)
// while it lives.
class Sampler {
public:
    // `depth` is called on the sampling thread, so it must be callable beside the injectors and
    // what it refers to must outlive the sampler.
    explicit Sampler(std::function<size_t()> depth = nullptr) : m_depth(std::move(depth))
    {
        // The baseline is what is resident at construction; memory taken before then is left out
        // of the delta.
        m_base = tavrelo::test::ResidentKb();
        m_peak = m_base;
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                // Load, compare and store are separate steps, which is enough because this thread
                // is the sole writer once it runs. A peak shorter than the 5 ms pause can be
                // missed.
                m_peak = std::max(m_peak.load(), tavrelo::test::ResidentKb());
                if (m_depth) {
                    m_peakDepth = std::max(m_peakDepth.load(), m_depth());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Sampler() { Stop(); }
    // May be called twice: main stops the sampler before it reads the peaks, and the destructor
    // then finds nothing to join.
    void Stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
    }
    // Not negative, since the peak starts at the baseline and only rises.
    double PeakDeltaMb() const { return (m_peak.load() - m_base) / 1024.0; }
    size_t PeakDepth() const { return m_peakDepth.load(); }

private:
    std::function<size_t()> m_depth;
    long m_base = 0;
    std::atomic<long> m_peak{0};
    std::atomic<size_t> m_peakDepth{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Returns the seconds until both threads have made their calls. With the observer as target that
// includes the delivery; with the listener, deliveries may still be pending, so the caller has to
// wait for them.
template <class Target>
double InjectFromThreads(Target& target, Observer& observer, size_t count, Mix& mix)
{
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kInjectors; ++t) {
        threads.emplace_back([&, t] {
            // For a count of 5 the first thread sends 0, 2 and 4, the second 1 and 3; no number is
            // sent twice or left out.
            for (size_t n = t; n < count; n += kInjectors) {
                observer.Sent(static_cast<uint32_t>(n));
                mix.Send(target, static_cast<uint32_t>(n));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using Session = bench::LoggedOnSession;

// A listening listener with the observer in all three sets.
RefHolder<SDKListener> Listen(Session& session, Observer& observer)
{
    // Gives back an empty holder when creating or starting fails, which callers must test. The
    // observer is passed as a plain pointer, so main declares it before the listener and it is
    // destroyed after it.
    SDKListener* raw = nullptr;
    RefHolder<SDKListener> listener;
    if (Failed(SDKListener::CreateInstance(&raw, session.connection.Get()))) {
        return listener;
    }
    listener.Attach(raw);
    // The casts pick the AddNotify overload; Observer converts to all three interfaces, so a bare
    // pointer would be ambiguous.
    listener->AddNotify(static_cast<IConnection::INotify*>(&observer));
    listener->AddNotify(static_cast<IMediaLayout::INotify*>(&observer));
    listener->AddNotify(static_cast<IMediaManager::INotify*>(&observer));
    if (Failed(listener->StartListening(session.manager.Get(), session.layout.Get()))) {
        listener.Reset();
    }
    return listener;
}

// The bare cost of handing one value to another thread that waits for it:
// the latencies in microseconds.
std::vector<double> BareHandOffUs(size_t rounds)
{
    std::mutex lock;
    std::condition_variable changed;
    // Running numbers instead of flags: a spurious wake-up or a notification sent before the wait
    // does no harm, because the predicates compare against the round.
    size_t posted = 0;
    size_t taken = 0;
    int64_t sentAt = 0;
    std::vector<double> us;
    us.reserve(rounds);
    std::thread worker([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (size_t n = 1; n <= rounds; ++n) {
            changed.wait(guard, [&] { return posted >= n; });
            us.push_back((NowNs() - sentAt) / 1000.0);
            taken = n;
            changed.notify_all();
        }
    });
    for (size_t n = 1; n <= rounds; ++n) {
        std::unique_lock<std::mutex> guard(lock);
        sentAt = NowNs();
        posted = n;
        // Sent with the lock held; the worker gets going only when the wait below releases it, so
        // that release is part of the measured hand-off.
        changed.notify_all();
        // Waiting for the answer keeps rounds from overlapping, so sentAt still belongs to the
        // round the worker reads.
        changed.wait(guard, [&] { return taken >= n; });
    }
    worker.join();
    return us;
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const size_t slowCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
    Session session;
    if (!session.Open()) {
        std::fprintf(stderr, "cannot log on to the simulator\n");
        return 1;
    }
    Mix mix;

    // Reference: the same calls made straight to an observer.
    double directPerS = 0;
    {
        // The observer is both target and keeper of the send times. Every call has returned when
        // the threads are joined, so no WaitAll is needed.
        Observer direct(count, false);
        const double seconds = InjectFromThreads(direct, direct, count, mix);
        directPerS = count / seconds;
    }

    double fastPerS = 0;
    {
        Observer observer(count, false);
        RefHolder<SDKListener> listener = Listen(session, observer);
        if (!listener) {
            std::fprintf(stderr, "cannot start listening\n");
            return 1;
        }
        // Made after the observer, whose arrays are already filled with zeros, so they belong to
        // the baseline and not to the listener's growth.
        Sampler sampler;
        // Timed here instead of using the returned seconds, because the rate must run to the last
        // delivery and not to the last injection.
        const auto start = Clock::now();
        InjectFromThreads(*listener, observer, count, mix);
        observer.WaitAll(count);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sampler.Stop();
        fastPerS = count / seconds;
        const std::vector<double> latency = observer.LatenciesUs();
        // The ratio is direct over listener: 2000000 per second against 500000 prints 4.000, four
        // times slower.
        std::printf(
            "sdklistener_mixed notifications=%zu per_s=%.0f direct_per_s=%.0f ratio=%.3f p50_us=%.1f p99_us=%.1f "
            "peak_rss_delta_mb=%.1f\n",
            count, fastPerS, directPerS, directPerS / fastPerS, Percentile(latency, 50), Percentile(latency, 99),
            sampler.PeakDeltaMb());
    }

    // One notification at a time: the hop itself, without a backlog.
    {
        const size_t rounds = std::min<size_t>(count, 100000);
        // notifyEach is needed because the loop below waits for every count on the way, not just
        // for the last.
        Observer observer(rounds, false, true);
        RefHolder<SDKListener> listener = Listen(session, observer);
        if (!listener) {
            std::fprintf(stderr, "cannot start listening\n");
            return 1;
        }
        for (size_t n = 0; n < rounds; ++n) {
            observer.Sent(static_cast<uint32_t>(n));
            mix.Send(*listener, static_cast<uint32_t>(n));
            // Number n is the (n + 1)-th delivery. The next one is not sent before it arrives, so
            // no latency includes time behind another.
            observer.WaitAll(n + 1);
        }
        const std::vector<double> latency = observer.LatenciesUs();
        const std::vector<double> bare = BareHandOffUs(rounds);
        std::printf(
            "sdklistener_one_at_a_time notifications=%zu p50_us=%.1f p99_us=%.1f bare_handoff_p50_us=%.1f "
            "bare_handoff_p99_us=%.1f ratio=%.3f\n",
            rounds, Percentile(latency, 50), Percentile(latency, 99), Percentile(bare, 50),
            Percentile(bare, 99), Percentile(latency, 50) / Percentile(bare, 50));
    }

    {
        Observer observer(slowCount, true);
        RefHolder<SDKListener> listener = Listen(session, observer);
        if (!listener) {
            std::fprintf(stderr, "cannot start listening\n");
            return 1;
        }
        Sampler sampler([&] { return observer.Waiting(); });
        const auto start = Clock::now();
        // Kept apart from the total: a short injection beside a long total shows that posting did
        // not wait for the observer and the backlog built up in the queue.
        const double injectSeconds = InjectFromThreads(*listener, observer, slowCount, mix);
        observer.WaitAll(slowCount);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sampler.Stop();
        const double perS = slowCount / seconds;
        const std::vector<double> latency = observer.LatenciesUs();
        // Here the ratio is the fast run's rate over this one's, and latencies go from
        // microseconds to milliseconds, since they are mostly queueing time.
        std::printf(
            "sdklistener_slow_observer notifications=%zu per_s=%.0f fast_per_s=%.0f ratio=%.4f inject_s=%.3f "
            "peak_queue=%zu p50_ms=%.1f p99_ms=%.1f peak_rss_delta_mb=%.1f\n",
            slowCount, perS, fastPerS, fastPerS / perS, injectSeconds, sampler.PeakDepth(),
            Percentile(latency, 50) / 1000.0, Percentile(latency, 99) / 1000.0, sampler.PeakDeltaMb());
    }
    return 0;
}
