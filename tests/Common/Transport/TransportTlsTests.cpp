// TLS 1.2 after the greeting (framed) and on accepted raw connections.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ITransport.h"
#include "RawPeerClientTest.h"
#include "TransportTestSupport.h"

using namespace tavrelo;
using namespace transport_test;

namespace {

// Here the transport is the connecting side, and a RawPeer plays the TLS server using
// m_serverContext.
class TlsClientTest : public RawPeerClientTest {
protected:
    void SetUp() override
    {
        RawPeerClientTest::SetUp();
        m_serverContext = NewServerContext();
    }

    void TearDown() override
    {
        RawPeerClientTest::TearDown();
        SSL_CTX_free(m_serverContext);
    }

    // The peer greets with the TLS option and, when asked, runs the server handshake.
    RESULT Open(RawPeer* peer, UUID* id, bool handshake, const Bytes& afterGreeting = Bytes(),
                uint32_t timeoutMs = 3000)
    {
        // The greeting, and any extra bytes, go out in plain text; encryption starts only with the
        // handshake. A failed handshake is noted with ADD_FAILURE because the lambda has no result
        // to report it through.
        return OpenServed(peer, id, timeoutMs, [&](RawPeer& p) {
            p.Send(Greeting(kServerId, true, true));
            if (!afterGreeting.empty())
                p.Send(afterGreeting);
            if (handshake && !p.StartTlsServer(m_serverContext))
                ADD_FAILURE() << "server handshake failed";
        });
    }

    SSL_CTX* m_serverContext = nullptr;
};

// Runs one connection through small and large frames in both directions; message indexes therefore
// continue from one part to the next.
TEST_F(TlsClientTest, FramesTravelInsideTlsAndBufferedRecordsArriveAtOnce)
{
    RawPeer peer;
    UUID id;
    ASSERT_EQ(RESULT_OK, Open(&peer, &id, true));
    EXPECT_EQ(kServerId, id);

    std::vector<uint8_t> fingerprint;
    // Expected to be the raw SHA-256 bytes, compared with the hash computed from the same
    // certificate in the test support code.
    ASSERT_EQ(RESULT_OK, m_transport->GetPeerCertificateFingerprint(id, &fingerprint));
    EXPECT_EQ(Certificate().sha256, Bytes(fingerprint.begin(), fingerprint.end()));

    RefHolder<IDataStream> payload = StreamOf("secret");
    IDataStream* parts[] = {payload.Get()};
    ASSERT_EQ(RESULT_OK, m_transport->Write(id, kType, parts, 1, 0));
    Bytes received;
    // A header of 27 bytes (7 fixed, 4 of length, 16 of type) plus the 6 bytes of "secret".
    ASSERT_TRUE(peer.RecvExact(27 + 6, &received));
    EXPECT_EQ(FrameBytes(kType, "secret"), received);

    // Two frames in one TLS record, then silence: both are delivered
    // without waiting for more bytes on the socket.
    ASSERT_TRUE(peer.Send(FrameBytes(kType, "first") + FrameBytes(kType, "second")));
    ASSERT_TRUE(m_recorder->WaitMessages(2, 3000));
    EXPECT_EQ("second", m_recorder->Messages()[1].payload);

    // Large frames in both directions.
    Bytes big(3u << 20, 'q');
    RefHolder<IDataStream> bigStream = StreamOf(big);
    IDataStream* bigParts[] = {bigStream.Get()};
    // Written from a second thread so that this one can drain the socket meanwhile. 3 MiB may not
    // fit into the socket buffers, and a write that waits for the reader would otherwise never
    // finish.
    auto writing = std::async(std::launch::async, [&] { return m_transport->Write(id, kType, bigParts, 1, 0); });
    ASSERT_TRUE(peer.RecvExact(27 + big.size(), &received, 20000));
    EXPECT_EQ(RESULT_OK, writing.get());
    EXPECT_EQ(FrameBytes(kType, big), received);
    ASSERT_TRUE(peer.Send(FrameBytes(kType, big)));
    // The third message overall, after "first" and "second".
    ASSERT_TRUE(m_recorder->WaitMessages(3, 20000));
    EXPECT_EQ(big, m_recorder->Messages()[2].payload);
}

// An upload's pattern over TLS: each 100 KB chunk written once at most
// three are still to be sent, the last waited for until the peer has it,
// while another writer sends small frames between them; the peer reads
// slowly and gets every frame whole and in its writer's order.
TEST_F(TlsClientTest, ChunksWaitingForTheSendQueueArriveWholeBesideOtherWriters)
{
    RawPeer peer;
    UUID id;
    ASSERT_EQ(RESULT_OK, Open(&peer, &id, true));
    constexpr size_t kChunk = 102400;
    constexpr int kChunks = 30;
    const Bytes small = "small";
    std::atomic<bool> uploading{true};
    std::atomic<int> smallFrames{0};
    std::thread other([&] {
        RefHolder<IDataStream> frame = StreamOf(small);
        IDataStream* parts[] = {frame.Get()};
        // Runs until the upload is over or a write fails, so small frames keep competing with the
        // chunks for the connection.
        while (uploading.load() && m_transport->Write(id, kType, parts, 1, 0) == RESULT_OK) {
            ++smallFrames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto upload = std::async(std::launch::async, [&] {
        for (int i = 0; i < kChunks; ++i) {
            // The limit is in bytes: 3 * 102400 = 307200 may still be queued when the next chunk
            // is written.
            const RESULT waited = m_transport->WaitForSendQueue(id, 3 * kChunk, 15000);
            if (waited != RESULT_OK)
                return waited;
            // The letter identifies the chunk: number 0 is filled with 'a', number 25 with 'z',
            // and number 26 starts again at 'a'. The reader uses this to check the order.
            RefHolder<IDataStream> chunk = StreamOf(Bytes(kChunk, static_cast<char>('a' + i % 26)));
            IDataStream* parts[] = {chunk.Get()};
            const RESULT written = m_transport->Write(id, kType, parts, 1, 0);
            if (written != RESULT_OK)
                return written;
        }
        // A limit of zero waits until nothing is left to send.
        return m_transport->WaitForSendQueue(id, 0, 15000);
    });
    // About 13 MB/s: the chunks queue up behind the reader.
    int chunks = 0;
    int smalls = 0;
    bool whole = true;
    while (whole && chunks < kChunks) {
        Bytes header;
        // Only the 7 fixed bytes are compared, since the length differs between frames. If two
        // writers' frames were mixed, other bytes would stand here and the loop would stop.
        whole = peer.RecvExact(27, &header, 20000) && header.compare(0, 7, FrameHeader(kType, 0), 0, 7) == 0;
        if (!whole)
            break;
        // Puts the low-byte-first length together: 00 90 01 00 gives 0x19000, or 102400. The casts
        // to uint8_t keep bytes above 0x7F from being sign-extended, and the top byte is widened
        // before its shift so that it cannot overflow an int.
        const uint32_t length = static_cast<uint8_t>(header[7]) | static_cast<uint8_t>(header[8]) << 8 |
                                static_cast<uint8_t>(header[9]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(header[10])) << 24;
        Bytes payload;
        whole = peer.RecvExact(length, &payload, 20000);
        // Length tells the two writers apart: 5 bytes is a small frame, and anything else has to
        // match the next chunk exactly.
        if (length == small.size()) {
            whole = whole && payload == small;
            ++smalls;
        } else {
            whole = whole && payload == Bytes(kChunk, static_cast<char>('a' + chunks % 26));
            ++chunks;
        }
        // Pauses by size: 102400 / 16 is 6400 microseconds for a chunk, while 5 / 16 rounds down
        // to no pause for a small frame.
        std::this_thread::sleep_for(std::chrono::microseconds(length / 16));
    }
    EXPECT_TRUE(whole) << "after " << chunks << " chunks";
    EXPECT_EQ(chunks, kChunks);
    ASSERT_EQ(std::future_status::ready, upload.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(RESULT_OK, upload.get());
    // Cleared only after the upload has finished, so the other writer is active throughout; it
    // must then be joined before its captured locals go away.
    uploading = false;
    other.join();
    EXPECT_GT(smalls, 0);
}

// Read system calls made by this process so far.
uint64_t ReadCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // The file consists of name and number pairs, read until the wanted name turns up. The figure
    // covers all threads of the process.
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return 0;
}

TEST_F(TlsClientTest, RecordsThatArriveTogetherAreReadTogetherAndNoneWaitsForMoreBytes)
{
    RawPeer peer;
    UUID id;
    ASSERT_EQ(RESULT_OK, Open(&peer, &id, true));

    // Eight 64 KiB frames in 33 full records, all on the socket at once,
    // then silence.
    Bytes stream;
    // One frame is 65536 + 27 = 65563 bytes, so eight make 524504.
    for (int i = 0; i < 8; ++i)
        stream += FrameBytes(kType, Bytes(64 * 1024, static_cast<char>('a' + i)));
    std::vector<Bytes> records;
    // Cuts the stream without regard to frames: 32 pieces of 16384 bytes and a last one of 216.
    // The first frame ends 27 bytes into the fifth record, so the transport has to join data
    // across records.
    for (size_t at = 0; at < stream.size(); at += 16384)
        records.push_back(stream.substr(at, 16384));
    // Taken right before sending, so that reads made during the handshake are left out.
    const uint64_t before = ReadCalls();
    ASSERT_TRUE(peer.SendTlsRecordsAtOnce(records));

    // The last records are delivered although nothing follows them.
    ASSERT_TRUE(m_recorder->WaitMessages(8, 5000));
    // Two reads for each of the 33 records would make 66; the check below wants fewer than 33,
    // which is possible only if one read fetches several records.
    const uint64_t reads = ReadCalls() - before;
    EXPECT_EQ(Bytes(64 * 1024, 'h'), m_recorder->Messages()[7].payload);
    // Reading exactly takes two reads a record (its header, then its body).
    EXPECT_LT(reads, records.size()) << reads << " reads for " << records.size() << " records";
}

// Covers three ways for the handshake to fail after a valid greeting that announces TLS: bytes
// that are not TLS, an early close, and silence until the time-out.
TEST_F(TlsClientTest, TlsThatCannotBeSetUpFailsTheConnection)
{
    struct Case {
        const char* name;
        Bytes afterGreeting;
        bool closeAfter;
    };
    const Case cases[] = {
        {"plain frame instead of a handshake", FrameBytes(kType, "plain"), false},
        {"peer closes", Bytes(), true},
        {"silent peer", Bytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        UUID id;
        auto start = std::chrono::steady_clock::now();
        // Opened on another thread, because the call needs the greeting that this thread sends
        // only after accepting. The 700 ms limit keeps the silent case short.
        auto opening = std::async(std::launch::async,
                                  [&] { return m_transport->OpenConnection(kLoopback, m_listener.Port(), &id, 700); });
        ASSERT_TRUE(m_listener.Accept(&peer));
        peer.Send(Greeting(kServerId, true, true) + c.afterGreeting);
        if (c.closeAfter)
            peer.Close();
        EXPECT_EQ(RESULT_FAIL, opening.get());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // Starts at -1 so that a count which was never filled in does not pass for zero. Zero
        // shows that the failed connection is not kept.
        int32_t count = -1;
        m_transport->GetStatistics(&count);
        EXPECT_EQ(0, count);
    }
    // The plain frame was well formed, so an empty list shows it was not accepted outside TLS.
    EXPECT_TRUE(m_recorder->Messages().empty());
}

TEST_F(TlsClientTest, PeerVanishingMidTlsWriteLeavesProcessRunning)
{
    RawPeer peer;
    UUID id;
    ASSERT_EQ(RESULT_OK, Open(&peer, &id, true));
    // 64 MiB is meant to be far more than the socket buffers take, so the write is still under way
    // when the peer resets after reading 100000 bytes.
    RefHolder<IDataStream> big = StreamOf(Bytes(64u << 20, 'v'));
    IDataStream* parts[] = {big.Get()};
    auto writing = std::async(std::launch::async, [&] { return m_transport->Write(id, kType, parts, 1, 0); });
    Bytes some;
    ASSERT_TRUE(peer.RecvExact(100000, &some));
    peer.Reset();
    // The write must come back with an error. Writing to a reset socket raises SIGPIPE by default,
    // which would end the whole test process.
    EXPECT_EQ(RESULT_WRITE_FAILED, writing.get());
    // The closed event may come after the write has returned, so it is polled for; more than one
    // would fail as well.
    EXPECT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
}

TEST_F(TlsClientTest, IdleReaderEndsAtOnceOnEveryClose)
{
    ExpectIdleReaderEndsAtOnceOnEveryClose([&](RawPeer* peer, UUID* id) {
        RESULT opened = Open(peer, id, true);
        // Success needs both the TLS opening and the keep-alive setup to have gone through; either
        // failure is reported as RESULT_FAIL.
        return opened == RESULT_OK && peer->Send(KeepAliveSetup(2000, 15000)) ? opened : RESULT_FAIL;
    });
}

// ---------------------------------------------------------------------------

class TlsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TlsParameters tls;
        tls.enabled = true;
        tls.certificate = Certificate().certificatePem;
        tls.privateKey = Certificate().privateKeyPem;
        // Another process may take the port between picking it and listening on it, so up to five
        // ports are tried. An instance that fails to initialize is released before the next try.
        for (int attempt = 0; attempt < 5 && m_transport == nullptr; ++attempt) {
            m_port = PickFreePort();
            ITransport* transport = nullptr;
            ASSERT_EQ(RESULT_OK, NetworkTransport::CreateRawInstance(0, m_port, &tls, &transport));
            if (transport->Initialize(false, true) == RESULT_OK)
                m_transport = transport;
            else
                transport->Release();
        }
        ASSERT_NE(nullptr, m_transport);
        ASSERT_EQ(RESULT_OK, m_transport->SetEncryptionEnabled(true));
        m_recorder.Attach(new Recorder());
        ASSERT_EQ(RESULT_OK, m_transport->AddNotify(m_recorder.Get()));
    }

    // The recorder is a member of the fixture and so still exists while the transport is being
    // shut down.
    void TearDown() override
    {
        m_transport->Finalize();
        m_transport->Release();
    }

    std::string RunClient(const std::string& options)
    {
        // The echo adds a newline, so the server receives "hello\n". With -quiet the client does
        // not quit when its input ends but stays until the server closes; timeout stops it after
        // 20 seconds at the latest.
        std::string command = "echo hello | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(m_port) +
                              " " + options + " -quiet 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[256];
        size_t n;
        // Reads until the client exits and its end of the pipe closes, so the call blocks for the
        // client's whole run.
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
        return output;
    }

    ITransport* m_transport = nullptr;
    RefHolder<Recorder> m_recorder;
    uint16_t m_port = 0;
};

TEST_F(TlsServerTest, AnswersOpensslClientOverTls12Only)
{
    // Replies from the reader thread, as the HTTP server does.
    m_recorder->SetOnMessage([this](const Message& message) {
        RefHolder<IDataStream> reply = StreamOf("HTTP/1.0 200 OK\r\n\r\nworld\n");
        m_transport->WriteText(message.connection, reply.Get(), 0);
        // Closing ends the client's run, which would otherwise last until its 20-second limit.
        m_transport->CloseConnection(message.connection);
    });
    std::string output = RunClient("-tls1_2");
    EXPECT_NE(std::string::npos, output.find("world")) << output;
    bool valid = false;
    // The reader must see the decrypted text in ordinary raw records, just as on a connection
    // without TLS.
    EXPECT_EQ("hello\n", m_recorder->RawBytes(kLoopback, &valid));
    EXPECT_TRUE(valid);

    // This client offers TLS 1.3 alone. It must get no answer, and the message count must stay at
    // the one from the first client.
    std::string refused = RunClient("-tls1_3");
    EXPECT_EQ(std::string::npos, refused.find("world"));
    EXPECT_EQ(1u, m_recorder->Messages().size());
}

TEST_F(TlsServerTest, SilentClientDoesNotHoldUpOthersAndIsDroppedLater)
{
    // Connects first and sends nothing, so a server that completed handshakes one after another
    // would be stuck on it when the second client arrives.
    RawPeer silent;
    ASSERT_TRUE(silent.Connect(m_port));

    SSL_CTX* context = NewClientContext();
    RawPeer client;
    ASSERT_TRUE(client.Connect(m_port));
    ASSERT_TRUE(client.StartTlsClient(context));
    ASSERT_TRUE(client.Send("hello"));
    // The 3 seconds are the real check here: the message must arrive while the silent connection
    // is still unattended.
    ASSERT_TRUE(m_recorder->WaitMessages(1, 3000));
    bool valid = false;
    EXPECT_EQ("hello", m_recorder->RawBytes(kLoopback, &valid));

    // The silent one never finishes its handshake and is closed.
    EXPECT_TRUE(silent.WaitClosed(10000));
    // The client's session keeps its own reference to the context, so this is fine although the
    // client is destroyed only at the end of the test.
    SSL_CTX_free(context);
}

}  // namespace
