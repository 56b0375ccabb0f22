// The media manager end to end against the simulator over loopback. Prints
// one line per case with its reference and ratio.

#include "AcceptAnyDisplay.h"
#include "DateTime.h"
#include "DelayLine.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "IImageEncoding.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "JpegEncoding.h"
#include "LoopbackReference.h"
#include "MediaManagerImpl.h"
#include "NetworkDataStream.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "SimAudioReceiver.h"
#include "SimMediaManager.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "ThrottledRelay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;
using bench::Percentile;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint32_t kChunk = 102400;  // the image writer's chunk
const UUID kMediaStream("007b4539-7e8e-11e1-b0c4-0800200c9a66");

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The display's media-stream service reduced to counting, so the display
// keeps nothing of the file.
class CountingStreams : public IRpc::IStub, public IRefCountImpl {
public:
    RESULT ExecuteStub(IRpc*, UUID, const UUID*, uint16_t methodId, IDataStream* request, IDataStream*) override
    {
        if (methodId == 1) {
            uint32_t size = 0;
            request->GetSize(size);
            bytes += size;
        }
        return RESULT_OK;
    }
    RESULT GetObjectId(UUID* out) override
    {
        *out = kMediaStream;
        return RESULT_OK;
    }
    std::atomic<uint64_t> bytes{0};
};

class SmallFrames : public IFrameProvider {
public:
    int32_t ProvideFrame(const UUID&, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override
    {
        auto* buffer = new RefCountedBuffer(160 * 120 * 4);
        std::memset(buffer->GetBuffer(), static_cast<int>(m_index++ & 0xFF), 160 * 120 * 4);
        *width = 160;
        *height = 120;
        *stride = 160 * 4;
        *pixels = buffer;
        return 0;
    }

private:
    std::atomic<int> m_index{0};
};

struct Session {
    sim::DisplaySimulator display;
    RefHolder<CountingStreams> streams;
    IConnection* connection = nullptr;
    IMediaManager* manager = nullptr;

    // linkBytesPerSecond: through a relay that passes the stream connection
    // at that rate (0: straight to the display).
    bool Open(uint32_t linkBytesPerSecond = 0)
    {
        MediaManager::RegisterWithConnections();
        if (Failed(display.Start())) {
            return false;
        }
        streams.Attach(new CountingStreams());
        display.RegisterStub(sim::SimPort::Stream, kMediaStream, streams.Get());
        uint16_t port = display.BasePort();
        if (linkBytesPerSecond != 0) {
            relay = std::make_unique<test::ThrottledRelay>(display.BasePort(), linkBytesPerSecond);
            if (!relay->Start()) {
                return false;
            }
            port = relay->BasePort();
        }
        RESULT r = Connection::CreateInstance(kLoopback, port, &connection, false, "", false);
        r = Succeeded(r) ? connection->Initialize(5000) : r;
        r = Succeeded(r) ? connection->Authenticate("MODERATOR", "", "Bench") : r;
        r = Succeeded(r) ? connection->GetMediaManager(&manager) : r;
        if (Failed(r)) {
            std::fprintf(stderr, "could not connect to the simulator: 0x%08x\n", static_cast<uint32_t>(r));
        }
        return Succeeded(r);
    }
    ~Session()
    {
        if (manager != nullptr) {
            manager->Release();
        }
        if (connection != nullptr) {
            connection->Release();
        }
        display.Stop();
        relay.reset();
    }
    std::unique_ptr<test::ThrottledRelay> relay;
};

// A file in the writer's chunks as a JPEG's first bytes and noise after.
void MakeLargeFile(const std::string& path, uint64_t megabytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    block[0] = '\xFF';
    block[1] = '\xD8';
    for (uint64_t i = 0; i < megabytes; ++i) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block[0] = block[1] = '\x11';
    }
}

// Posts the file once and removes it again: the seconds it took, the growth
// of the peak resident memory (kB) and the post's result.
double PostOnce(IMediaManager* manager, const std::string& path, long* growthKb, RESULT* result)
{
    std::ifstream file(path, std::ios::binary);
    ResetPeakRss();
    const long before = StatusKb("VmHWM:");
    UUID element;
    const bool settings = false;
    const auto start = Clock::now();
    *result = manager->CreateMediaElementFromImageFile(&file, &element, &settings);
    const double seconds = Seconds(Clock::now() - start);
    *growthKb = StatusKb("VmHWM:") - before;
    manager->DestroyMediaElement(element);
    return seconds;
}

// The calling thread's voluntary context switches so far: each is a sleep
// it woke from.
long WriterSleeps()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Samples the calling thread's voluntary context switches while it posts,
// so that the rate of the post's last seconds can be told from the whole's.
class WakeupSampler {
public:
    WakeupSampler() : m_status("/proc/self/task/" + std::to_string(::gettid()) + "/status")
    {
        Sample();
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                Sample();
            }
        });
    }
    ~WakeupSampler() { Stop(); }
    void Stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            Sample();
        }
    }
    // Wake-ups a second over the whole run, and over its last `seconds`.
    double Rate() const { return RateSince(m_samples.front().first); }
    double RateOfLast(double seconds) const { return RateSince(m_samples.back().first - seconds); }

private:
    void Sample()
    {
        std::ifstream status(m_status);
        std::string line;
        long count = 0;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                count = std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
            }
        }
        m_samples.push_back({Seconds(Clock::now().time_since_epoch()), count});
    }
    double RateSince(double start) const
    {
        auto first = std::lower_bound(m_samples.begin(), m_samples.end(), std::make_pair(start, 0L));
        if (first == m_samples.end() || first->first >= m_samples.back().first) {
            return 0;
        }
        return static_cast<double>(m_samples.back().second - first->second) / (m_samples.back().first - first->first);
    }

    const std::string m_status;
    std::vector<std::pair<double, long>> m_samples;  // (seconds, switches), only the sampling thread adds
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A TCP listener at ipv4 (host order) on a port of the system's choice;
// -1 on failure.
int ListenAt(uint32_t ipv4, uint16_t* port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ipv4);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// Raw TCP posting a file as the post does, on one connection for every
// round as the post keeps its session's: a receiver at the listener's end
// takes each file (its length first, then the writer's chunks) and answers
// once it has it all.
class WarmReference {
public:
    ~WarmReference()
    {
        if (m_socket >= 0) {
            ::shutdown(m_socket, SHUT_RDWR);
        }
        if (m_receiver.joinable()) {
            m_receiver.join();
        }
        for (int fd : {m_socket, m_accepted}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // listener listens at ipv4:port (host order).
    bool Open(int listener, uint32_t ipv4, uint16_t port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(ipv4);
        if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            return false;
        }
        m_accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_accepted < 0) {
            return false;
        }
        m_receiver = std::thread([this] {
            std::vector<char> buffer;
            const uint32_t ack = 1;
            uint64_t length = 0;
            while (loopback::RecvAll(m_accepted, &length, sizeof(length)) && length != 0 &&
                   loopback::ReceiveChunks(m_accepted, length, nullptr, &buffer) &&
                   loopback::SendAll(m_accepted, &ack, 4)) {
            }
        });
        return true;
    }
    // Seconds for the file (negative on failure); the writer's wake-ups a
    // second go to *wakeups.
    double Post(const std::string& path, uint64_t length, double* wakeups)
    {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            return -1;
        }
        const long sleeps = WriterSleeps();
        const auto start = Clock::now();
        std::vector<char> buffer;
        uint32_t ack = 0;
        const bool ok = loopback::SendAll(m_socket, &length, sizeof(length)) &&
                        loopback::SendFileChunks(m_socket, file, 0, length, kChunk, &buffer) &&
                        loopback::RecvAll(m_socket, &ack, 4);
        const double seconds = Seconds(Clock::now() - start);
        *wakeups = static_cast<double>(WriterSleeps() - sleeps) / seconds;
        ::close(file);
        return ok ? seconds : -1;
    }

private:
    int m_socket = -1;
    int m_accepted = -1;
    std::thread m_receiver;
};

// CPU seconds of the calling thread and of the whole process so far.
struct CpuClocks {
    double thread = 0;
    double process = 0;

    static CpuClocks Now()
    {
        CpuClocks now;
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        now.thread = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        now.process = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
        return now;
    }
};

// Where a side's CPU went in each round: the writer (the calling thread,
// which sends in both sides) and everything else, the receiving side (the
// simulator's reader and notification threads, or the reference's
// receiving thread).
struct CpuSplit {
    std::vector<double> writer;
    std::vector<double> receiver;

    template <typename Run>
    double Measure(Run run)
    {
        const CpuClocks before = CpuClocks::Now();
        const double seconds = run();
        const CpuClocks after = CpuClocks::Now();
        const double thread = after.thread - before.thread;
        writer.push_back(thread);
        receiver.push_back(after.process - before.process - thread);
        return seconds;
    }
};

void PostCase(Session& session, uint64_t megabytes, int rounds)
{
    test::TempFolder folder("media-bench-");
    const std::string path = folder.Path("large.jpg");
    MakeLargeFile(path, megabytes);
    const uint64_t total = megabytes << 20;
    // The second reference keeps one connection over the rounds, as the
    // post keeps its session's: the windows and buffers of a connection
    // under way have grown, a new one's start small.
    uint16_t port = 0;
    const int listener = ListenAt(kLoopback, &port);
    WarmReference warm;
    if (listener < 0 || !warm.Open(listener, kLoopback, port)) {
        std::printf("media_post_%lluMB failed: no warm reference connection\n",
                    static_cast<unsigned long long>(megabytes));
        return;
    }
    long growth = 0;
    RESULT r = RESULT_OK;
    CpuSplit ourCpu;
    CpuSplit referenceCpu;
    CpuSplit warmCpu;
    auto ours = [&]() -> double {
        return ourCpu.Measure([&] {
            long grown = 0;
            const double seconds = PostOnce(session.manager, path, &grown, &r);
            growth = std::max(growth, grown);
            return Succeeded(r) ? seconds : -1;
        });
    };
    // The image goes one-way in chunks; the display's reply to the end
    // closes it.
    auto reference = [&] {
        return referenceCpu.Measure([&] { return loopback::PostSeconds(path, total, kChunk, false); });
    };
    auto warmReference = [&] {
        double wakeups = 0;
        return warmCpu.Measure([&] { return warm.Post(path, total, &wakeups); });
    };
    const auto series = bench::Interleave(rounds, {ours, reference, warmReference});
    ::close(listener);
    if (series.empty()) {
        std::printf("media_post_%lluMB failed result=0x%08x\n", static_cast<unsigned long long>(megabytes),
                    static_cast<uint32_t>(r));
        return;
    }
    // Each side's CPU against the same side of the references, round by
    // round: which end of the post costs more than plain sockets, whatever
    // the machine's load does to the times.
    std::printf(
        "media_post_%lluMB %s %s warm_ratio=%.2f writer_cpu_s=%.3f ref_writer_cpu_s=%.3f warm_ref_writer_cpu_s=%.3f "
        "writer_cpu_ratio=%.2f warm_writer_cpu_ratio=%.2f receiver_cpu_s=%.3f ref_receiver_cpu_s=%.3f "
        "warm_ref_receiver_cpu_s=%.3f receiver_cpu_ratio=%.2f warm_receiver_cpu_ratio=%.2f peak_rss_growth_MB=%.1f "
        "chunk_KB=%u rounds=%d\n",
        static_cast<unsigned long long>(megabytes),
        loopback::TransferFields(total, series[0], series[1], "raw_tcp_MBps").c_str(),
        loopback::SecondReferenceFields(total, series[0], series[2], "warm_raw_tcp_MBps", "speed_of_warm_ref").c_str(),
        bench::Median(bench::Ratios(series[0], series[2])), bench::Median(ourCpu.writer),
        bench::Median(referenceCpu.writer), bench::Median(warmCpu.writer),
        bench::Median(bench::Ratios(ourCpu.writer, referenceCpu.writer)),
        bench::Median(bench::Ratios(ourCpu.writer, warmCpu.writer)), bench::Median(ourCpu.receiver),
        bench::Median(referenceCpu.receiver), bench::Median(warmCpu.receiver),
        bench::Median(bench::Ratios(ourCpu.receiver, referenceCpu.receiver)),
        bench::Median(bench::Ratios(ourCpu.receiver, warmCpu.receiver)), static_cast<double>(growth) / 1024.0,
        kChunk / 1024, rounds);
    std::fflush(stdout);
}

// A 100 MB image over a link slower than the disk (25 MB/s on the stream
// connection): the time against the link's own (the bytes over its rate)
// and the growth of the peak resident memory, which the writer keeps to a
// few chunks whatever the file's size; the line says whether it stayed
// within 32 MB.
void LinkCase()
{
    constexpr uint64_t kMegabytes = 100;
    constexpr uint32_t kLinkBytesPerSecond = 25u << 20;
    constexpr long kBoundKb = 32 * 1024;
    Session session;
    if (!session.Open(kLinkBytesPerSecond)) {
        std::printf("media_post_%lluMB_link failed to connect\n", static_cast<unsigned long long>(kMegabytes));
        return;
    }
    test::TempFolder folder("media-bench-link-");
    const std::string path = folder.Path("large.jpg");
    MakeLargeFile(path, kMegabytes);
    long growth = 0;
    RESULT r = RESULT_OK;
    const double seconds = PostOnce(session.manager, path, &growth, &r);
    const double linkSeconds = static_cast<double>(kMegabytes << 20) / kLinkBytesPerSecond;
    std::printf(
        "media_post_%lluMB_link result=0x%08x seconds=%.2f link_seconds=%.2f ratio=%.2f "
        "peak_rss_growth_MB=%.1f bound_MB=%ld within_bound=%s link_MBps=%u\n",
        static_cast<unsigned long long>(kMegabytes), static_cast<uint32_t>(r), seconds, linkSeconds,
        seconds / linkSeconds, static_cast<double>(growth) / 1024.0, kBoundKb / 1024,
        Succeeded(r) && growth <= kBoundKb ? "yes" : "no", kLinkBytesPerSecond >> 20);
    std::fflush(stdout);
}

// Posts over emulated links (rate, round trip; a delay line between two
// network namespaces, see DelayLine.h) against raw TCP over the same link,
// in interleaved rounds; beside each, how often its writer woke a second,
// and for ours on the slow link also over the post's last three seconds,
// while the last chunks drain and the display acknowledges them. Each fast
// link's file takes about two seconds of its link, so that the few round
// trips of the post's own calls (create, begin, end) weigh little. A link
// named in `only` is the one run.
void LinksCase(int rounds, const std::string& only)
{
    tavrelo::test::DelayLine line;
    if (!line.Create()) {
        std::printf("media_post_links failed: no network namespaces or TUN devices here\n");
        return;
    }
    line.SetLink(1000000000, std::chrono::milliseconds(1));
    std::unique_ptr<sim::DisplaySimulator> display;
    RefHolder<CountingStreams> streams;
    int listener = -1;
    uint16_t listenPort = 0;
    line.RunFar([&] {
        sim::SimConfig config;
        config.bindAddress = tavrelo::test::DelayLine::kFarAddress;
        display = std::make_unique<sim::DisplaySimulator>(config);
        if (Failed(display->Start())) {
            display.reset();
            return;
        }
        streams.Attach(new CountingStreams());
        display->RegisterStub(sim::SimPort::Stream, kMediaStream, streams.Get());
        listener = ListenAt(tavrelo::test::DelayLine::kFarAddress, &listenPort);
    });
    if (!display || listenPort == 0) {
        std::printf("media_post_links failed: no display on the far side\n");
        return;
    }
    MediaManager::RegisterWithConnections();
    IConnection* rawConnection = nullptr;
    IMediaManager* rawManager = nullptr;
    RESULT r = Connection::CreateInstance(tavrelo::test::DelayLine::kFarAddress, display->BasePort(), &rawConnection,
                                          false, "", false);
    RefHolder<IConnection> connection;
    connection.Attach(rawConnection);
    r = Succeeded(r) ? connection->Initialize(5000) : r;
    r = Succeeded(r) ? connection->Authenticate("MODERATOR", "", "Bench") : r;
    r = Succeeded(r) ? connection->GetMediaManager(&rawManager) : r;
    RefHolder<IMediaManager> manager;
    manager.Attach(rawManager);
    if (Failed(r)) {
        std::printf("media_post_links failed to connect: 0x%08x\n", static_cast<uint32_t>(r));
        return;
    }
    auto reference = std::make_unique<WarmReference>();
    if (!reference->Open(listener, tavrelo::test::DelayLine::kFarAddress, listenPort)) {
        std::printf("media_post_links failed: no reference connection\n");
        return;
    }
    struct Link {
        const char* name;
        uint64_t bitsPerSecond;
        int roundTripMs;
        uint64_t megabytes;
    };
    // The slow link's file takes about eleven seconds.
    constexpr double kLastSeconds = 3;
    const Link links[] = {
        {"1Gbit_1ms", 1000000000, 1, 240},   {"1Gbit_10ms", 1000000000, 10, 240}, {"300Mbit_20ms", 300000000, 20, 80},
        {"100Mbit_40ms", 100000000, 40, 32}, {"20Mbit_100ms", 20000000, 100, 6},  {"1.5Mbit_40ms", 1500000, 40, 2},
    };
    test::TempFolder folder("media-bench-links-");
    for (const Link& link : links) {
        if (!only.empty() && only != link.name) {
            continue;
        }
        line.SetLink(link.bitsPerSecond, std::chrono::milliseconds(link.roundTripMs));
        const std::string path = folder.Path("large.jpg");
        MakeLargeFile(path, link.megabytes);
        const uint64_t total = link.megabytes << 20;
        RESULT posted = RESULT_OK;
        std::vector<double> wakeups;
        std::vector<double> lastWakeups;
        std::vector<double> referenceWakeups;
        auto ours = [&]() -> double {
            long grown = 0;
            WakeupSampler sampler;
            const double seconds = PostOnce(manager.Get(), path, &grown, &posted);
            sampler.Stop();
            wakeups.push_back(sampler.Rate());
            lastWakeups.push_back(sampler.RateOfLast(kLastSeconds));
            return Succeeded(posted) ? seconds : -1;
        };
        auto referenceSide = [&] {
            double rate = 0;
            const double seconds = reference->Post(path, total, &rate);
            referenceWakeups.push_back(rate);
            return seconds;
        };
        const auto series = bench::Interleave(rounds, {ours, referenceSide});
        if (series.empty()) {
            std::printf("media_post_link_%s failed result=0x%08x\n", link.name, static_cast<uint32_t>(posted));
            continue;
        }
        std::string last;
        if (bench::Median(series[0]) >= 2 * kLastSeconds) {
            last = " " + bench::Field("writer_wakeups_per_s_last3s", bench::SpreadOf(lastWakeups), "%.1f");
        }
        std::printf("media_post_link_%s %lluMB %s %s%s ref_writer_wakeups_per_s=%.1f rounds=%d\n", link.name,
                    static_cast<unsigned long long>(link.megabytes),
                    loopback::TransferFields(total, series[0], series[1], "raw_tcp_MBps").c_str(),
                    bench::Field("writer_wakeups_per_s", bench::SpreadOf(wakeups), "%.1f").c_str(), last.c_str(),
                    bench::Median(referenceWakeups), rounds);
        std::fflush(stdout);
    }
    reference.reset();
    manager.Reset();
    connection.Reset();
    display->Stop();
    ::close(listener);
}

// Captures thumbnails so the push can be timed to the listener.
class ThumbnailCounter : public IMediaManager::INotify {
public:
    void OnMediaElementCreated(const UUID&, const UUID&, const UUID&, bool) override {}
    void OnMediaElementDestroyed(const UUID&, const UUID&) override {}
    void OnMediaStackCreated(const UUID&, const UUID&, bool) override {}
    void OnMediaStackDestroyed(const UUID&, const UUID&, bool) override {}
    void OnAddToMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnReorderMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnRemoveFromMediaStack(const UUID&, const UUID&, const std::vector<UUID>&) override {}
    void OnSetMediaStackFocusElement(const UUID&, const UUID&, const UUID&) override {}
    void OnThumbnail(const UUID&, uint32_t width, uint32_t height, RefCountedBuffer*) override
    {
        pixels += static_cast<uint64_t>(width) * height;
    }
    std::atomic<uint64_t> pixels{0};
};

void ThumbnailCase(Session& session)
{
    const UUID element("0e0e0e0e-1111-4222-8333-444455556666");
    const std::string jpeg = test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
    ThumbnailCounter counter;
    session.manager->AddNotify(&counter);
    session.manager->SubscribeThumbnails({element}, false);
    constexpr int kRounds = 50;
    std::vector<double> pushes;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        session.display.MediaManager().PushThumbnail(element, 640, 480, jpeg);
        pushes.push_back(Seconds(Clock::now() - start) * 1000);
    }
    // The decoder alone, on the same bytes.
    IImageEncoding* raw = nullptr;
    JpegEncoding::CreateInstance(100, 0, &raw);
    RefHolder<IImageEncoding> decoder;
    decoder.Attach(raw);
    std::vector<double> decodes;
    for (int i = 0; i < kRounds; ++i) {
        RefHolder<RefCountedBuffer> input;
        input.Attach(new RefCountedBuffer(static_cast<int32_t>(jpeg.size())));
        std::memcpy(input->GetBuffer(), jpeg.data(), jpeg.size());
        RefHolder<RefCountedBuffer> pixels;
        pixels.Attach(new RefCountedBuffer(640 * 480 * 4));
        std::istream in(input.Get());
        std::ostream out(pixels.Get());
        uint32_t w = 0;
        uint32_t h = 0;
        const auto start = Clock::now();
        decoder->DecodeThumbnail(in, 2, &w, &h, out);
        decodes.push_back(Seconds(Clock::now() - start) * 1000);
    }
    session.manager->RemoveNotify(&counter);
    const double callback = Percentile(pushes, 50);
    const double decode = Percentile(decodes, 50);
    std::printf("media_thumbnail_640x480 callback_ms=%.2f decode_only_ms=%.2f ratio=%.2f delivered=%llu\n", callback,
                decode, decode > 0 ? callback / decode : 0,
                static_cast<unsigned long long>(counter.pixels.load() / (640 * 480)));
}

// Intervals between audio messages at the display while a feeder delivers
// one 10 ms buffer every 10 ms.
std::vector<double> AudioIntervals(Session& session, int buffers)
{
    auto& receiver = session.display.AudioReceiver();
    receiver.SetKeepSamples(false);
    receiver.Clear();
    auto* impl = static_cast<MediaManagerImpl*>(session.manager);
    const std::string samples(1920, '\x01');
    auto next = Clock::now();
    for (int i = 0; i < buffers; ++i) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        impl->DeliverSamples(1920, reinterpret_cast<const uint8_t*>(samples.data()), 48000);
    }
    receiver.WaitFor(
        [&](const std::vector<sim::SimAudioPacket>& p) { return p.size() >= static_cast<size_t>(buffers); }, 30000);
    const auto packets = receiver.Packets();
    std::vector<double> intervals;
    for (size_t i = 1; i < packets.size(); ++i) {
        intervals.push_back(Seconds(packets[i].arrival - packets[i - 1].arrival) * 1000);
    }
    return intervals;
}

void AudioCase(Session& session)
{
    SmallFrames frames;
    UUID live;
    session.manager->CreateMediaElementLiveFrame(&frames, 3, &live);
    session.manager->SetSystemAudioSyncSource(live);
    const std::vector<double> idle = AudioIntervals(session, 600);

    // Another thread keeps the manager busy with calls the display answers
    // after 3 s each.
    session.display.DelayReplies(sim::SIM_IID_MEDIA_MANAGER, 15, 3000);
    std::atomic<bool> stop{false};
    std::atomic<int> slowCalls{0};
    std::thread slow([&] {
        while (!stop) {
            bool enabled = false;
            session.manager->GetLocalVideoEnabled(&enabled);
            ++slowCalls;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<double> busy = AudioIntervals(session, 600);
    stop = true;
    slow.join();
    session.display.DelayReplies(sim::SIM_IID_MEDIA_MANAGER, 15, 0);
    session.manager->DestroyMediaElement(live);

    const double idleP99 = Percentile(idle, 99);
    const double busyP99 = Percentile(busy, 99);
    std::printf(
        "media_audio_jitter p50_ms=%.2f p99_ms=%.2f idle_p50_ms=%.2f idle_p99_ms=%.2f ratio=%.2f "
        "slow_calls=%d\n",
        Percentile(busy, 50), busyP99, Percentile(idle, 50), idleP99, idleP99 > 0 ? busyP99 / idleP99 : 0,
        slowCalls.load());
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string only = argc > 3 ? argv[3] : "";
    // Before any thread: the link's namespaces are made on this one.
    if (only == "links") {
        LinksCase(rounds, argc > 4 ? argv[4] : "");
        return 0;
    }
    Session session;
    if (!session.Open()) {
        return 1;
    }
    if (only.empty() || only == "post") {
        PostCase(session, megabytes, rounds);
    }
    if (only.empty() || only == "thumbnail") {
        ThumbnailCase(session);
    }
    if (only.empty() || only == "audio") {
        AudioCase(session);
    }
    if (only.empty() || only == "link") {
        LinkCase();
    }
    return 0;
}
