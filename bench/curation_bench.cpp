// Display administration against the simulator on loopback. One line per
// case:
//   upload_50MB: SetServerImage of a 50 MB file, MB/s and the rise of the
//     peak resident memory, next to plain TCP sockets uploading the same
//     file in chunks of 102400 bytes, each written to a file and answered
//     with a 4-byte reply;
//   upload_50MB_rtt20ms: the same with every upload reply held back 20 ms,
//     next to the stop-and-wait bound of one chunk per round trip;
//   thumbnail_1080p_png / _jpeg: GetServerImageThumbnail of a 1920 x 1080
//     image, the time of the fetch alone and of the decoding, and the rise
//     of the peak resident memory, next to the codec decoding the same bytes
//     into a buffer of the right size;
//   network_GetBasePort: p50 and p99 of 1,000 sequential GetBasePort calls,
//     next to 1,000 empty remote calls on the bare transport and remote-call
//     objects (the remote-call benchmark's case);
//   network_shared_8x500: 8 threads making 500 proxy-settings reads each
//     on one shared network object (odd threads ask for other settings
//     than even ones, so a reply that reached the wrong call shows), calls
//     per second next to one thread making all 4,000.

#include "AcceptAnyDisplay.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "ICuration.h"
#include "IGeneralCuration.h"
#include "IImageEncoding.h"
#include "INetworkCuration.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "JpegEncoding.h"
#include "LoopbackReference.h"
#include "NetworkDataStream.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestShell.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <istream>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001u;
constexpr size_t CHUNK = 102400;
constexpr size_t UPLOAD_SIZE = 50u * 1000u * 1000u;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Peak resident memory in KiB since the last reset.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Resets the peak to the current resident memory, so the next reading shows
// what one case added.
long ResetPeakKiB()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return PeakKiB();
}

void WriteRandomFile(const std::string& path, size_t size)
{
    std::mt19937 random(42);
    std::ofstream file(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t written = 0; written < size; written += block.size()) {
        for (char& c : block) {
            c = static_cast<char>(random() & 0xFF);
        }
        file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
}

struct Session {
    IConnection* connection = nullptr;
    ICuration* curator = nullptr;
    IGeneralCuration* general = nullptr;
    INetworkCuration* network = nullptr;

    bool Open(uint16_t port)
    {
        return Succeeded(Connection::CreateInstance(LOOPBACK, port, &connection, false, "", false)) &&
               Succeeded(connection->Initialize(5000)) &&
               Succeeded(connection->Authenticate("MODERATOR", "", "Bench")) &&
               Succeeded(connection->GetCurator(&curator)) && Succeeded(curator->GetGeneralCuration(&general)) &&
               Succeeded(curator->GetNetworkCuration(&network));
    }
    ~Session()
    {
        if (network != nullptr) {
            network->Release();
        }
        if (general != nullptr) {
            general->Release();
        }
        if (curator != nullptr) {
            curator->Release();
        }
        if (connection != nullptr) {
            connection->Release();
        }
    }
};

// Counts what a listening transport receives.
// A framed transport listening on a free loopback port.
RefHolder<ITransport> ListeningTransport(uint16_t* port)
{
    RefHolder<ITransport> server;
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        ITransport* created = nullptr;
        *port = test::PickFreePort();
        NetworkTransport::CreateInstance(LOOPBACK, *port, &created);
        server.Attach(created);
        if (server && Failed(server->Initialize(true, true))) {
            server.Reset();
        }
    }
    return server;
}

RefHolder<ITransport> ClientTransport()
{
    RefHolder<ITransport> client;
    ITransport* created = nullptr;
    NetworkTransport::CreateInstance(0, 0, &created);
    client.Attach(created);
    if (client && Failed(client->Initialize(true, true))) {
        client.Reset();
    }
    return client;
}

// SetServerImage of the file: each chunk is a call that waits for its
// reply. Next to plain TCP doing the same stop-and-wait upload of the file
// in interleaved rounds; with delayed, every reply is held back 20 ms and the
// reference is the bound of one chunk per round trip.
void BenchUpload(sim::DisplaySimulator& simulator, Session& session, const std::string& path, bool delayed,
                 int rounds)
{
    const char* name = delayed ? "upload_50MB_rtt20ms" : "upload_50MB";
    for (uint16_t method : {19, 20, 21}) {
        simulator.DelayReplies(sim::SIM_IID_GENERAL_CURATION, method, delayed ? 20 : 0);
    }
    long rise = 0;
    RESULT r = RESULT_OK;
    auto ours = [&]() -> double {
        const long before = ResetPeakKiB();
        const Clock::time_point start = Clock::now();
        r = session.general->SetServerImage(1, path);
        const double seconds = Seconds(Clock::now() - start);
        rise = std::max(rise, PeakKiB() - before);
        return Succeeded(r) ? seconds : -1;
    };
    const double bound = static_cast<double>(UPLOAD_SIZE) / CHUNK * 0.020;
    auto reference = [&]() -> double {
        // The display stores each chunk before its reply: so does the reference.
        return delayed ? bound : loopback::PostSeconds(path, UPLOAD_SIZE, CHUNK, true, path + ".stored");
    };
    const auto series = bench::Interleave(rounds, {ours, reference});
    if (series.empty()) {
        std::printf("%s failed 0x%08x\n", name, static_cast<unsigned>(r));
        return;
    }
    std::printf("%s %s peak_rss_rise_MiB=%.1f rounds=%d\n", name,
                loopback::TransferFields(UPLOAD_SIZE, series[0], series[1],
                                         delayed ? "stop_and_wait_bound_MBps" : "raw_tcp_MBps")
                    .c_str(),
                static_cast<double>(rise) / 1024.0, rounds);
    std::fflush(stdout);
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BenchThumbnail(Session& session, uint32_t index, const std::string& name, const std::string& path, bool jpeg)
{
    constexpr int RUNS = 5;
    std::vector<double> total;
    std::vector<double> fetch;
    std::vector<double> direct;
    long rise = 0;
    const std::string encodedBytes = test::ReadFile(path);
    for (int run = 0; run < RUNS; ++run) {
        std::string format;
        RefCountedBuffer* encoded = nullptr;
        Clock::time_point start = Clock::now();
        session.general->GetServerImageThumbnailEncoded(index, &format, &encoded);
        fetch.push_back(Ms(Clock::now() - start));
        if (encoded != nullptr) {
            encoded->Release();
        }

        const long before = ResetPeakKiB();
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;
        RefCountedBuffer* pixels = nullptr;
        start = Clock::now();
        const RESULT r = session.general->GetServerImageThumbnail(index, &width, &height, &stride, &pixels);
        total.push_back(Ms(Clock::now() - start));
        rise = std::max(rise, PeakKiB() - before);
        if (pixels != nullptr) {
            pixels->Release();
        }
        if (Failed(r) || width != 1920 || height != 1080) {
            std::printf("%s failed 0x%08x\n", name.c_str(), static_cast<unsigned>(r));
            return;
        }

        IImageEncoding* codec = nullptr;
        if (jpeg) {
            JpegEncoding::CreateInstance(100, 0, &codec);
        } else {
            PngEncoding::CreateInstance(&codec);
        }
        codec->Initialize();
        std::istringstream input(encodedBytes);
        std::string out;
        out.reserve(1920u * 1080u * 4u);
        std::ostringstream output(std::move(out));
        start = Clock::now();
        codec->DecodeImage(input, RGBA, &width, &height, output);
        direct.push_back(Ms(Clock::now() - start));
        codec->Release();
    }
    const double totalMs = bench::Median(total);
    const double fetchMs = bench::Median(fetch);
    const double directMs = bench::Median(direct);
    const double decode = std::max(totalMs - fetchMs, 0.001);
    std::printf(
        "%s total_ms=%.1f fetch_ms=%.1f decode_ms=%.1f codec_direct_ms=%.1f ratio=%.2f peak_rss_rise_MiB=%.1f\n",
        name.c_str(), totalMs, fetchMs, decode, directMs, decode / std::max(directMs, 0.001), static_cast<double>(rise) / 1024.0);
    std::fflush(stdout);
}

constexpr int LATENCY_CALLS = 1000;

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

Percentiles Of(const std::vector<double>& samples)
{
    return {bench::Percentile(samples, 50), bench::Percentile(samples, 99)};
}

// Microseconds of each of `count` calls, the first among them.
template <class Call>
std::vector<double> TimeCalls(int count, Call call)
{
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        call();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
}

class EmptyStub : public IRpc::IStub, public IRefCountImpl {
public:
    RESULT ExecuteStub(IRpc*, UUID, const UUID*, uint16_t, IDataStream*, IDataStream*) override { return RESULT_OK; }
    RESULT GetObjectId(UUID* out) override
    {
        *out = UUID(1, 2, 3, 4);
        return RESULT_OK;
    }
};

// Empty remote calls between two bare transports on loopback.
Percentiles EmptyRemoteCalls()
{
    uint16_t port = 0;
    RefHolder<ITransport> serverTransport = ListeningTransport(&port);
    RefHolder<ITransport> clientTransport = ClientTransport();
    RefHolder<IRpc> server;
    RefHolder<IRpc> client;
    {
        IRpc* created = nullptr;
        Rpc::CreateInstance(&created);
        server.Attach(created);
        Rpc::CreateInstance(&created);
        client.Attach(created);
    }
    RefHolder<EmptyStub> stub;
    stub.Attach(new EmptyStub());
    UUID id;
    if (!serverTransport || !clientTransport || Failed(server->Initialize(serverTransport.Get(), true)) ||
        Failed(server->RegisterStub(UUID(1, 2, 3, 4), stub.Get())) ||
        Failed(client->Initialize(clientTransport.Get(), true)) ||
        Failed(clientTransport->OpenConnection(LOOPBACK, port, &id, 5000))) {
        return {};
    }
    const Percentiles figures = Of(TimeCalls(LATENCY_CALLS, [&] {
        IDataStream* request = nullptr;
        IDataStream* reply = nullptr;
        CreateNetworkDataStream(&request);
        CreateNetworkDataStream(&reply);
        client->Execute(id, UUID(1, 2, 3, 4), 0, request, reply, 5000);
        reply->Release();
        request->Release();
    }));
    client->Finalize();
    clientTransport->Finalize();
    server->Finalize();
    serverTransport->Finalize();
    return figures;
}

void BenchBasePort(Session& session)
{
    const Percentiles reference = EmptyRemoteCalls();
    RESULT failure = RESULT_OK;
    const Percentiles figures = Of(TimeCalls(LATENCY_CALLS, [&] {
        uint16_t port = 0;
        const RESULT r = session.network->GetBasePort(&port);
        failure = Failed(r) ? r : failure;
    }));
    if (Failed(failure) || reference.p50 <= 0) {
        std::printf("network_GetBasePort failed 0x%08x\n", static_cast<unsigned>(failure));
        return;
    }
    std::printf(
        "network_GetBasePort calls=%d p50_us=%.1f p99_us=%.1f rpc_empty_call_p50_us=%.1f "
        "rpc_empty_call_p99_us=%.1f ratio_p50=%.2f\n",
        LATENCY_CALLS, figures.p50, figures.p99, reference.p50, reference.p99, figures.p50 / reference.p50);
    std::fflush(stdout);
}

// Calls per second of `threads` threads making `calls` reads each; counts
// replies that do not belong to their call.
double SharedCallsPerSecond(INetworkCuration* network, int threads, int calls, std::atomic<int>* wrong)
{
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            const uint8_t selector = static_cast<uint8_t>(t % 2);
            for (int i = 0; i < calls; ++i) {
                INetworkCuration::HttpProxyServerSettings settings;
                const RESULT r = network->GetHttpProxyServerSettings(selector, &settings);
                if (Failed(r) || settings.host != (selector == 0 ? "proxy.bench" : "")) {
                    wrong->fetch_add(1);
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return threads * calls / Seconds(Clock::now() - start);
}

void BenchSharedObject(Session& session)
{
    INetworkCuration::HttpProxyServerSettings settings;
    settings.enabled = true;
    settings.host = "proxy.bench";
    settings.port = 3128;
    if (Failed(session.network->SetHttpProxyServerSettings(settings))) {
        std::printf("network_shared_8x500 cannot set up\n");
        return;
    }
    std::atomic<int> wrong{0};
    const double one = SharedCallsPerSecond(session.network, 1, 4000, &wrong);
    const double eight = SharedCallsPerSecond(session.network, 8, 500, &wrong);
    std::printf("network_shared_8x500 calls_per_s=%.0f one_thread_calls_per_s=%.0f ratio=%.2f mismatched=%d\n", eight,
                one, one / eight, wrong.load());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    sim::SimConfig config;
    config.recordRequestBytes = false;  // the simulator shares our memory figures
    sim::DisplaySimulator simulator(config);
    if (Failed(simulator.Start())) {
        std::printf("cannot start the simulator\n");
        return 1;
    }
    Session session;
    if (!session.Open(simulator.BasePort())) {
        std::printf("cannot log on to the simulator\n");
        return 1;
    }
    BenchBasePort(session);
    BenchSharedObject(session);

    test::TempFolder folder("curation-bench-");
    const std::string upload = folder.Path("upload.png");
    WriteRandomFile(upload, UPLOAD_SIZE);

    BenchUpload(simulator, session, upload, false, 7);
    // A delayed upload takes about ten seconds: one round says enough.
    BenchUpload(simulator, session, upload, true, 1);

    const std::string png = folder.Path("frame.png");
    const std::string jpeg = folder.Path("frame.jpg");
    const std::string make = "convert -size 1920x1080 gradient:'#FF8000-#0040C0' -attenuate 0.4 +noise Gaussian ";
    if (!test::Shell(make + "'" + png + "'") || !test::Shell(make + "-quality 90 '" + jpeg + "'")) {
        std::printf("cannot make the 1080p images with ImageMagick\n");
        return 1;
    }
    if (Failed(session.general->SetServerImage(2, png)) || Failed(session.general->SetServerImage(3, jpeg))) {
        std::printf("cannot upload the 1080p images\n");
        return 1;
    }
    BenchThumbnail(session, 2, "thumbnail_1080p_png", png, false);
    BenchThumbnail(session, 3, "thumbnail_1080p_jpeg", jpeg, true);
    return 0;
}
