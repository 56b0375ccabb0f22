// A video file that the client serves, pulled whole by the simulator over
// loopback in stop-and-wait reads of 1 and of 8 MiB (1 MiB chunks), next to
// two references over plain TCP sockets (LoopbackReference.h), all three in
// interleaved rounds (Rounds.h):
// - raw_tcp (the goal's reference, ratio and speed_of_ref): the same pull of
//   the same file, a 12-byte request answered by the bytes;
// - wire_tcp (speed_of_wire_ref): the same pull done with the exchange our
//   wire needs for a read: the request and its answer, a reply header and an
//   End the puller acknowledges, the chunks each behind its position, and an
//   End acknowledged before the next request; it shows how much of the gap
//   to raw_tcp the wire's two round trips per read explain.
// Then a read of the whole file cancelled once it runs. One line per case.
//   videofile_bench [megabytes] [rounds]

#include "AcceptAnyDisplay.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "IMediaManager.h"
#include "LoopbackReference.h"
#include "Rounds.h"
#include "SimMediaStreamReceiver.h"
#include "SimVideoFilePuller.h"
#include "TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint32_t kChunk = 1048576;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void WriteFile(const std::string& path, uint64_t megabytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(kChunk, '\0');
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    for (uint64_t i = 0; i < megabytes; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

struct Session {
    sim::DisplaySimulator display;
    RefHolder<sim::SimMediaStreamReceiver> streams;
    RefHolder<IConnection> connection;
    RefHolder<IMediaManager> manager;

    bool Open()
    {
        MediaManager::RegisterWithConnections();
        if (Failed(display.Start())) {
            return false;
        }
        streams.Attach(new sim::SimMediaStreamReceiver());
        display.RegisterStub(sim::SimPort::Stream, sim::SIM_IID_MEDIA_STREAM, streams.Get());
        IConnection* rawConnection = nullptr;
        RESULT r = Connection::CreateInstance(kLoopback, display.BasePort(), &rawConnection, false, "", false);
        connection.Attach(rawConnection);
        r = Succeeded(r) ? connection->Initialize(5000) : r;
        r = Succeeded(r) ? connection->Authenticate("MODERATOR", "", "Bench") : r;
        IMediaManager* rawManager = nullptr;
        r = Succeeded(r) ? connection->GetMediaManager(&rawManager) : r;
        manager.Attach(rawManager);
        if (Failed(r)) {
            std::fprintf(stderr, "could not connect to the simulator: 0x%08x\n", static_cast<uint32_t>(r));
        }
        return Succeeded(r);
    }
    // Posts the file; a puller takes its element's stream.
    std::unique_ptr<sim::SimVideoFilePuller> Post(std::unique_ptr<std::istream> file, const std::string& path)
    {
        UUID element;
        if (Failed(manager->CreateMediaElementFromAudioVideoFile(path, &file, &element))) {
            return nullptr;
        }
        std::unique_ptr<sim::SimVideoFilePuller> puller(new sim::SimVideoFilePuller(display, element));
        sim::SimVideoFilePuller* raw = puller.get();
        streams->SetSink(
            element, [raw](const sim::SimMediaEvent& e) { raw->OnStreamEvent(e); }, true);
        return puller;
    }
    ~Session()
    {
        manager.Reset();
        connection.Reset();
        display.Stop();
    }
};

std::string Le(uint64_t v, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out;
}

void PullCase(Session& session, const std::string& path, uint64_t megabytes, uint32_t readSize, int rounds)
{
    const uint64_t length = megabytes * kChunk;
    long growth = 0;
    bool complete = true;
    auto ours = [&]() -> double {
        auto puller = session.Post(std::unique_ptr<std::istream>(new std::ifstream(path, std::ios::binary)), path);
        const UUID callbacks = session.display.ClientCallbackConnections().at(0);
        ResetPeakRss();
        const long before = StatusKb("VmHWM:");
        uint64_t pulled = 0;
        const auto start = Clock::now();
        const bool done =
            puller != nullptr && puller->Pull(callbacks, readSize, "/dev/null", &pulled) && pulled == length;
        const double seconds = Seconds(Clock::now() - start);
        growth = std::max(growth, StatusKb("VmHWM:") - before);
        complete = complete && done;
        return done ? seconds : -1;
    };
    auto reference = [&] { return loopback::PullSeconds(path, length, readSize, kChunk); };
    auto wireReference = [&] { return loopback::WirePullSeconds(path, length, readSize, kChunk); };
    const auto series = bench::Interleave(rounds, {ours, reference, wireReference});
    if (series.empty()) {
        std::printf("videofile_pull_%lluMB_read%uMB failed complete=%d\n", static_cast<unsigned long long>(megabytes),
                    readSize / kChunk, complete ? 1 : 0);
        return;
    }
    std::printf(
        "videofile_pull_%lluMB_read%uMB %s peak_rss_growth_MB=%.1f chunk_KB=%u rounds=%d complete=%d %s\n",
        static_cast<unsigned long long>(megabytes), readSize / kChunk,
        loopback::TransferFields(length, series[0], series[1], "raw_tcp_MBps").c_str(),
        static_cast<double>(growth) / 1024.0, kChunk / 1024, rounds, complete ? 1 : 0,
        loopback::SecondReferenceFields(length, series[0], series[2], "wire_tcp_MBps", "speed_of_wire_ref").c_str());
    std::fflush(stdout);
}

// The file as the served stream reads it, noting when each chunk's read
// ended (the chunk is sent right after).
class TimedReads : public std::streambuf {
public:
    explicit TimedReads(const std::string& path) { m_file.open(path, std::ios::in | std::ios::binary); }
    std::vector<Clock::time_point> Reads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_reads;
    }

protected:
    std::streamsize xsgetn(char* out, std::streamsize count) override
    {
        const std::streamsize got = m_file.sgetn(out, count);
        std::lock_guard<std::mutex> lock(m_lock);
        m_reads.push_back(Clock::now());
        return got;
    }
    int_type underflow() override { return m_file.sgetc(); }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        return m_file.pubseekoff(off, dir, which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override { return m_file.pubseekpos(pos, which); }

private:
    std::filebuf m_file;
    std::mutex m_lock;
    std::vector<Clock::time_point> m_reads;
};

class TimedFile : public std::istream {
public:
    explicit TimedFile(const std::string& path) : std::istream(nullptr), reads(path) { rdbuf(&reads); }
    TimedReads reads;
};

// A read of the whole file, cancelled after its third chunk has arrived: the
// chunks the client still read once the cancellation was routed, and the
// time from the cancellation to the arrival of the reply's last chunk.
void CancelCase(Session& session, const std::string& path, uint64_t megabytes)
{
    auto* file = new TimedFile(path);
    TimedReads& reads = file->reads;
    auto puller = session.Post(std::unique_ptr<std::istream>(file), path);
    if (puller == nullptr) {
        return;
    }
    const UUID callbacks = session.display.ClientCallbackConnections().at(0);
    puller->Send(callbacks, sim::SIM_VIDEO_READ, Le(megabytes * kChunk, 4) + Le(0, 8));
    while (puller->ChunkBytes() < 3 * kChunk) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto cancelled = Clock::now();
    // The answer comes once the cancellation is routed, before it is queued.
    puller->Send(callbacks, sim::SIM_VIDEO_CANCEL_READS);
    const auto routed = Clock::now();
    puller->WaitForReplies(1, 60000);
    const auto reply = puller->Replies().at(0);
    size_t readAfter = 0;
    for (const auto& read : reads.Reads()) {
        readAfter += read > routed ? 1 : 0;
    }
    // A chunk that was read before may still be on its way; its arrival at
    // the display bounds when it was sent.
    auto lastArrival = cancelled;
    for (const auto& chunk : reply.chunks) {
        lastArrival = std::max(lastArrival, chunk.arrival);
    }
    std::printf(
        "videofile_cancel ms_to_last_chunk_arrival=%.2f chunks_read_after_cancel=%zu limit_chunks=1 "
        "chunks_sent=%zu of=%llu complete=%d\n",
        Seconds(lastArrival - cancelled) * 1000, readAfter, reply.chunks.size(),
        static_cast<unsigned long long>(megabytes), reply.Complete() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    test::TempFolder folder("videofile-bench-");
    const std::string path = folder.Path("video.bin");
    WriteFile(path, megabytes);
    Session session;
    if (!session.Open()) {
        return 1;
    }
    PullCase(session, path, megabytes, kChunk, rounds);
    PullCase(session, path, megabytes, 8 * kChunk, rounds);
    CancelCase(session, path, megabytes);
    return 0;
}
