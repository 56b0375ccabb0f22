// Display administration against the simulator on loopback. One line per
// case:
//   upload_50MB: SetServerImage of a 50 MB file, MB/s and the rise of the
//     peak resident memory, next to the raw transport moving the same bytes
//     in messages of one chunk (102400 bytes) without waiting for replies;
//   upload_50MB_rtt20ms: the same with every upload reply held back 20 ms,
//     next to the stop-and-wait bound of one chunk per round trip;
//   thumbnail_1080p_png / _jpeg: GetServerImageThumbnail of a 1920 x 1080
//     image, the time of the fetch alone and of the decoding, and the rise
//     of the peak resident memory, next to the codec decoding the same bytes
//     into a buffer of the right size.

#include "AcceptAnyDisplay.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "ICuration.h"
#include "IGeneralCuration.h"
#include "IImageEncoding.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "JpegEncoding.h"
#include "NetworkDataStream.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestShell.h"

#include <algorithm>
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

    bool Open(uint16_t port)
    {
        return Succeeded(Connection::CreateInstance(LOOPBACK, port, &connection, false, "", false)) &&
               Succeeded(connection->Initialize(5000)) &&
               Succeeded(connection->Authenticate("MODERATOR", "", "Bench")) &&
               Succeeded(connection->GetCurator(&curator)) && Succeeded(curator->GetGeneralCuration(&general));
    }
    ~Session()
    {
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
class Counter : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream*) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_messages;
        m_changed.notify_all();
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t) override { return RESULT_OK; }
    bool Wait(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_messages >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_messages = 0;
};

// The raw transport moving the upload's bytes in chunk-sized messages.
double RawTransportMBps(size_t size)
{
    const UUID type("7a49fb65-09ab-11de-8c30-0800200c9a66");
    RefHolder<ITransport> server;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        ITransport* created = nullptr;
        port = test::PickFreePort();
        NetworkTransport::CreateInstance(LOOPBACK, port, &created);
        server.Attach(created);
        if (Failed(server->Initialize(true, true))) {
            server.Reset();
        }
    }
    RefHolder<Counter> counter;
    counter.Attach(new Counter());
    server->AddNotify(counter.Get());
    RefHolder<ITransport> client;
    {
        ITransport* created = nullptr;
        NetworkTransport::CreateInstance(0, 0, &created);
        client.Attach(created);
    }
    client->Initialize(true, true);
    UUID id;
    if (Failed(client->OpenConnection(LOOPBACK, port, &id, 5000))) {
        return 0;
    }
    RefHolder<IDataStream> payload;
    {
        IDataStream* stream = nullptr;
        CreateNetworkDataStream(&stream);
        payload.Attach(stream);
        const std::string bytes(CHUNK, 'm');
        stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    IDataStream* parts[] = {payload.Get()};
    const size_t count = (size + CHUNK - 1) / CHUNK;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        client->Write(id, type, parts, 1, 0);
    }
    counter->Wait(count);
    const double mbps = static_cast<double>(count * CHUNK) / 1e6 / Seconds(Clock::now() - start);
    client->Finalize();
    server->RemoveNotify(counter.Get());
    server->Finalize();
    return mbps;
}

void BenchUpload(sim::DisplaySimulator& simulator, Session& session, const std::string& path, bool delayed,
                 double reference)
{
    for (uint16_t method : {19, 20, 21}) {
        simulator.DelayReplies(sim::SIM_IID_GENERAL_CURATION, method, delayed ? 20 : 0);
    }
    const long before = ResetPeakKiB();
    const Clock::time_point start = Clock::now();
    const RESULT r = session.general->SetServerImage(1, path);
    const double seconds = Seconds(Clock::now() - start);
    const long peak = PeakKiB();
    if (Failed(r)) {
        std::printf("%s failed 0x%08x\n", delayed ? "upload_50MB_rtt20ms" : "upload_50MB", static_cast<unsigned>(r));
        return;
    }
    const double mbps = static_cast<double>(UPLOAD_SIZE) / 1e6 / seconds;
    if (delayed) {
        std::printf("upload_50MB_rtt20ms MBps=%.2f stop_and_wait_bound_MBps=%.2f ratio=%.2f peak_rss_rise_MiB=%.1f\n",
                    mbps, reference, mbps / reference, static_cast<double>(peak - before) / 1024.0);
    } else {
        std::printf("upload_50MB MBps=%.1f raw_transport_MBps=%.1f ratio=%.2f peak_rss_rise_MiB=%.1f\n", mbps,
                    reference, mbps / reference, static_cast<double>(peak - before) / 1024.0);
    }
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
    std::sort(total.begin(), total.end());
    std::sort(fetch.begin(), fetch.end());
    std::sort(direct.begin(), direct.end());
    const double decode = std::max(total[RUNS / 2] - fetch[RUNS / 2], 0.001);
    std::printf(
        "%s total_ms=%.1f fetch_ms=%.1f decode_ms=%.1f codec_direct_ms=%.1f ratio=%.2f peak_rss_rise_MiB=%.1f\n",
        name.c_str(), total[RUNS / 2], fetch[RUNS / 2], decode, direct[RUNS / 2], direct[RUNS / 2] / decode,
        static_cast<double>(rise) / 1024.0);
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
    test::TempFolder folder("curation-bench-");
    const std::string upload = folder.Path("upload.png");
    WriteRandomFile(upload, UPLOAD_SIZE);

    BenchUpload(simulator, session, upload, false, RawTransportMBps(UPLOAD_SIZE));
    BenchUpload(simulator, session, upload, true, static_cast<double>(CHUNK) / 1e6 / 0.020);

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
