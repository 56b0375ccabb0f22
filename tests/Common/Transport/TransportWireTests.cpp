// Byte-exact tests against a raw-socket peer: the transport as connecting
// side (the peer plays the display) and as accepting side.

#include <atomic>
#include <condition_variable>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "DelayLine.h"
#include "ITransport.h"
#include "NetworkDataStream.h"
#include "RawPeerClientTest.h"
#include "SocketApi.h"
#include "TestProcess.h"
#include "ThreadStartHold.h"
#include "TransportClock.h"
#include "TransportTestSupport.h"

using namespace tavrelo;
using namespace transport_test;

namespace {

class ClientTransportTest : public RawPeerClientTest {
protected:
    // Opens a connection to the raw listener, which answers with greeting.
    RESULT Open(const Bytes& greeting, RawPeer* peer, UUID* id, uint32_t timeoutMs = 3000)
    {
        return OpenServed(peer, id, timeoutMs, [&](RawPeer& p) {
            if (!greeting.empty())
                p.Send(greeting);
        });
    }

    // A connected plain connection whose greeting had the options bytes.
    void OpenPlain(RawPeer* peer, UUID* id)
    {
        ASSERT_EQ(RESULT_OK, Open(Greeting(kServerId, true, false), peer, id));
        ASSERT_EQ(kServerId, *id);
    }
};

TEST_F(ClientTransportTest, GreetingVariants)
{
    struct Case {
        const char* name;
        Bytes greeting;
        RESULT expected;
        const char* logText;
    };
    const Case cases[] = {
        {"with options, plain", Greeting(kServerId, true, false), RESULT_OK, nullptr},
        {"bare 47 bytes", Greeting(kServerId, false, false), RESULT_OK, nullptr},
        {"version 0001", "TAVTRPT0001" + kServerId.ToString() + Bytes("\x01\x00", 2), RESULT_VERSION_MISMATCH,
         "The server protocol version (0001) does not match client protocol version (0002). scancount: 1"},
        {"wrong magic", "XAVTRPT0002" + kServerId.ToString() + Bytes("\x01\x00", 2), RESULT_VERSION_MISMATCH,
         "scancount: 0"},
        {"cut after magic", "TAVTRPT", RESULT_VERSION_MISMATCH, "(----)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        RawPeer peer;
        UUID id;
        bool cut = c.greeting.size() < 47;
        auto opening = std::async(std::launch::async,
                                  [&] { return m_transport->OpenConnection(kLoopback, m_listener.Port(), &id, 3000); });
        ASSERT_TRUE(m_listener.Accept(&peer));
        peer.Send(c.greeting);
        if (cut)
            peer.Close();
        EXPECT_EQ(c.expected, opening.get());
        if (c.expected == RESULT_OK) {
            EXPECT_EQ(kServerId, id);
        }
        if (c.logText != nullptr) {
            EXPECT_TRUE(log.Contains(c.logText));
        }
    }
}

TEST_F(ClientTransportTest, FramesAreByteExactBothWays)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);

    // Two parts make one frame; a part's read position is respected and kept.
    RefHolder<IDataStream> first = StreamOf("xxhello ");
    uint32_t skipped = 0;
    char skip[2];
    first->ReadBytes(skip, 2, skipped);
    RefHolder<IDataStream> second = StreamOf("world");
    IDataStream* parts[] = {first.Get(), second.Get()};
    ASSERT_EQ(RESULT_OK, m_transport->Write(id, kType, parts, 2, 0));
    Bytes received;
    ASSERT_TRUE(peer.RecvExact(27 + 11, &received));
    EXPECT_EQ(FrameBytes(kType, "hello world"), received);
    EXPECT_EQ(Bytes("\x65\xfb\x49\x7a\xab\x09\xde\x11\x8c\x30\x08\x00\x20\x0c\x9a\x66", 16), received.substr(11, 16));
    uint32_t position = 0;
    first->GetPosition(position);
    EXPECT_EQ(2u, position);

    // No parts: a 27-byte frame of length 0, delivered with an empty stream.
    ASSERT_EQ(RESULT_OK, m_transport->Write(id, kType, nullptr, 0, 0));
    ASSERT_TRUE(peer.RecvExact(27, &received));
    EXPECT_EQ(FrameHeader(kType, 0), received);

    ASSERT_TRUE(peer.Send(FrameBytes(kType, "ping from display") + FrameBytes(kType, "")));
    ASSERT_TRUE(m_recorder->WaitMessages(2));
    auto messages = m_recorder->Messages();
    EXPECT_EQ(id, messages[0].connection);
    EXPECT_EQ(kType, messages[0].type);
    EXPECT_EQ("ping from display", messages[0].payload);
    EXPECT_EQ("", messages[1].payload);

    uint32_t peerAddress = 0;
    EXPECT_EQ(RESULT_OK, m_transport->GetPeerIpv4(id, &peerAddress));
    EXPECT_EQ(kLoopback, peerAddress);
    bool ready = false;
    EXPECT_EQ(RESULT_OK, m_transport->ConnectionReadyForWrite(id, &ready));
    EXPECT_TRUE(ready);
    std::vector<uint8_t> fingerprint;
    EXPECT_EQ(RESULT_NOT_AVAILABLE, m_transport->GetPeerCertificateFingerprint(id, &fingerprint));
}

TEST_F(ClientTransportTest, ReaderSkipsWhatIsNotAFrame)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);

    Bytes oversize = FrameHeader(kType, MAX_MESSAGE_SIZE + 1) + "junk";
    Bytes stream = "garbage" + Bytes("TVLMSG:some text") + Bytes("TVLMSGx") + oversize + FrameBytes(kType, "one") +
                   Bytes("TVLMS") + FrameBytes(kType, "two");
    ASSERT_TRUE(peer.Send(stream));
    ASSERT_TRUE(m_recorder->WaitMessages(2));
    ASSERT_FALSE(m_recorder->WaitMessages(3, 300));
    auto messages = m_recorder->Messages();
    EXPECT_EQ("one", messages[0].payload);
    EXPECT_EQ("two", messages[1].payload);
}

TEST_F(ClientTransportTest, FrameSplitAcrossSegmentsIsDeliveredOnceWhole)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    Bytes frame = FrameBytes(kType, "split across many segments");
    for (char byte : frame) {
        ASSERT_TRUE(peer.Send(Bytes(1, byte)));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(m_recorder->WaitMessages(1));
    EXPECT_FALSE(m_recorder->WaitMessages(2, 200));
    EXPECT_EQ("split across many segments", m_recorder->Messages()[0].payload);
}

TEST_F(ClientTransportTest, MaximumSizeIsAllowedBothWaysAndOneMoreIsNot)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);

    // Write: parts adding up to exactly the maximum go out as one frame.
    Bytes half(MAX_MESSAGE_SIZE / 2, 'a');
    RefHolder<IDataStream> a = StreamOf(half);
    RefHolder<IDataStream> b = StreamOf(half);
    RefHolder<IDataStream> one = StreamOf("z");
    IDataStream* tooBig[] = {a.Get(), b.Get(), one.Get()};
    EXPECT_EQ(RESULT_FAIL, m_transport->Write(id, kType, tooBig, 3, 0));
    EXPECT_EQ("", peer.RecvSome(100));

    IDataStream* exact[] = {a.Get(), b.Get()};
    auto writing = std::async(std::launch::async, [&] { return m_transport->Write(id, kType, exact, 2, 0); });
    Bytes received;
    ASSERT_TRUE(peer.RecvExact(27 + MAX_MESSAGE_SIZE, &received, 60000));
    EXPECT_EQ(RESULT_OK, writing.get());
    EXPECT_EQ(FrameHeader(kType, MAX_MESSAGE_SIZE), received.substr(0, 27));
    received.clear();

    // Read: a frame of exactly the maximum is delivered.
    auto sending = std::async(std::launch::async, [&] {
        return peer.Send(FrameHeader(kType, MAX_MESSAGE_SIZE)) && peer.Send(half) && peer.Send(half);
    });
    ASSERT_TRUE(m_recorder->WaitMessages(1, 60000));
    EXPECT_TRUE(sending.get());
    EXPECT_EQ(MAX_MESSAGE_SIZE, m_recorder->Messages()[0].payload.size());
}

TEST_F(ClientTransportTest, AnnouncedLengthAloneDoesNotHoldMemoryOrConnection)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    // A header announcing 100 MiB followed by a few bytes and a vanished peer:
    // the partial frame is dropped and the close reported.
    ASSERT_TRUE(peer.Send(FrameHeader(kType, MAX_MESSAGE_SIZE) + "abc"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer.Close();
    ASSERT_TRUE(m_recorder->WaitEvents(1));
    EXPECT_EQ(TRANSPORT_EVENT_CLOSED, m_recorder->Events()[0].event);
    EXPECT_TRUE(m_recorder->Messages().empty());
    EXPECT_FALSE(m_recorder->WaitEvents(2, 200));
}

namespace {

// Counts the messages of a peer that numbers them, in order, and keeps no
// payload; stuck in the first until the gate opens.
class GatedCounter : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream* data) override
    {
        uint32_t number = 0;
        data->ReadUint32(number);
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_open; });
        m_inOrder = m_inOrder && number == m_count;
        ++m_count;
        m_changed.notify_all();
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t event) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed += event == TRANSPORT_EVENT_CLOSED ? 1 : 0;
        return RESULT_OK;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitCount(uint32_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count >= count; });
    }
    uint32_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }
    bool InOrder()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_inOrder;
    }
    int Closed()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_closed;
    }

protected:
    ~GatedCounter() override = default;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    uint32_t m_count = 0;
    bool m_inOrder = true;
    int m_closed = 0;
};

}  // namespace

// A peer that sends 1 MiB frames on and on while the listener is stuck on
// the first, with keep-alive at a time-out far shorter than the stall: the
// reader stops reading once the listener is too far behind, so what waits
// for it stays bounded and the peer waits in its sends. The peer's pings
// that wait unread meanwhile do not end the connection, and this side's
// pings go on. Once the listener moves, every frame arrives, in order.
TEST_F(ClientTransportTest, APeerFarAheadOfItsListenerWaitsInItsSendsAndLosesNothing)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    LogCapture log;
    // Outlives the test body: the transport may still call it after.
    RefHolder<GatedCounter> counter;
    counter.Attach(new GatedCounter());
    ASSERT_EQ(RESULT_OK, m_transport->RemoveNotify(m_recorder.Get()));
    ASSERT_EQ(RESULT_OK, m_transport->AddNotify(counter.Get()));
    // Pings every 150 ms each way; 1.5 s without one ends the connection.
    ASSERT_TRUE(peer.Send(KeepAliveSetup(100, 1500)));

    const long before = test::ResidentKb();
    constexpr uint32_t kFrames = 400;
    std::atomic<uint32_t> sent{0};
    std::atomic<bool> stop{false};
    // The peer pings between its frames, and on after the last one.
    auto sending = std::async(std::launch::async, [&] {
        Bytes payload(1 << 20, 'x');
        for (uint32_t i = 0; i < kFrames; ++i) {
            for (int b = 0; b < 4; ++b)
                payload[b] = static_cast<char>(i >> (8 * b));
            if (!peer.Send(Ping() + FrameBytes(kType, payload)))
                return false;
            ++sent;
        }
        while (!stop.load()) {
            if (!peer.Send(Ping()))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    });
    std::atomic<size_t> pingBytes{0};
    auto reading = std::async(std::launch::async, [&] {
        while (!stop.load())
            pingBytes += peer.RecvSome(100).size();
    });

    // The sends stall (no frame goes out in half a second), then stay
    // stalled for about twice the keep-alive's time-out.
    uint32_t seen = 0;
    bool stalled = false;
    for (int i = 0; i < 40 && !stalled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint32_t now = sent.load();
        stalled = now == seen && now > 0;
        seen = now;
    }
    EXPECT_TRUE(stalled);
    const size_t pingsBefore = pingBytes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(2400));
    const long growthMb = (test::ResidentKb() - before) / 1024;
    const uint32_t stalledAt = sent.load();
    const size_t pingsDuring = (pingBytes.load() - pingsBefore) / 27;
    std::cout << "the peer stalled after " << stalledAt << " MiB; resident memory grew by " << growthMb << " MB; "
              << pingsDuring << " pings went to the peer meanwhile" << std::endl;
    EXPECT_LT(stalledAt, kFrames);
    EXPECT_EQ(0, counter->Closed());
    EXPECT_GE(pingsDuring, 8u);
    EXPECT_LT(growthMb, 160) << "resident memory grew by " << growthMb << " MB";
    EXPECT_TRUE(log.Contains("behind the peer: reading waits for them"));

    counter->Open();
    EXPECT_TRUE(counter->WaitCount(kFrames, 60000)) << counter->Count() << " of " << kFrames;
    EXPECT_TRUE(counter->InOrder());
    EXPECT_EQ(0, counter->Closed());
    stop.store(true);
    EXPECT_TRUE(sending.get());
    reading.get();
    ASSERT_EQ(RESULT_OK, m_transport->RemoveNotify(counter.Get()));
}

TEST_F(ClientTransportTest, KeepAliveSetupStartsPingsAndSilenceExpires)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    LogCapture log;

    ASSERT_TRUE(peer.Send(KeepAliveSetup(100, 800)));
    // interval 100: a ping on every third 50 ms pass.
    Bytes ping;
    auto start = std::chrono::steady_clock::now();
    int pings = 0;
    for (; pings < 4; ++pings) {
        ASSERT_TRUE(peer.RecvExact(27, &ping, 2000));
        ASSERT_EQ(Ping(), ping);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_TRUE(m_recorder->Messages().empty());

    // Answering pings keeps the connection; silence past 800 ms ends it.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(peer.Send(Ping()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(0u, m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }, 5000));
    EXPECT_TRUE(log.Contains("Keep Alive on connection expired - Connection ID " + id.ToString()));
    EXPECT_TRUE(peer.WaitClosed(2000));
}

TEST_F(ClientTransportTest, PingsLeaveAtTheIntervalAndASilentPeerExpiresAtItsTimeOut)
{
    using Clock = std::chrono::steady_clock;
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    LogCapture log;

    // Interval 200: the first ping after 200 ms, then one every 250 ms. The
    // peer answers each, as a display does.
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(peer.Send(KeepAliveSetup(200, 1500)));
    Bytes ping;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.RecvExact(27, &ping, 5000));
        ASSERT_EQ(Ping(), ping);
        ASSERT_TRUE(peer.Send(Ping()));
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(700));
    EXPECT_EQ(0u, m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED));

    // The peer falls silent after its last ping: the connection ends once
    // the time-out has passed, not before.
    const Clock::time_point silent = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }, 10000));
    EXPECT_GE(Clock::now() - silent, std::chrono::milliseconds(1500));
    EXPECT_TRUE(log.Contains("Keep Alive on connection expired - Connection ID " + id.ToString()));
}

TEST_F(ClientTransportTest, ShorterTimeOutSetWhileTheReaderWaitsAppliesAtOnce)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    // Keep-alive running with a minute's time-out: the reader may wait that long.
    ASSERT_TRUE(peer.Send(KeepAliveSetup(100, 60000)));
    Bytes ping;
    ASSERT_TRUE(peer.RecvExact(27, &ping));
    ASSERT_EQ(RESULT_OK, m_transport->SetKeepAlive(id, 100, 500));
    EXPECT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }, 5000));
}

TEST_F(ClientTransportTest, IdleConnectionSleepsUntilItsKeepAliveIsDue)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    // Keep-alive running, the first ping due in 2 s, the peer silent: for a
    // second neither the reader nor the pinger has anything to do.
    const long threads = tavrelo::test::ThreadCount();
    ASSERT_TRUE(peer.Send(KeepAliveSetup(2000, 15000)));
    ASSERT_TRUE(WaitUntil([&] { return tavrelo::test::ThreadCount() == threads + 1; }));  // the pinger
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tavrelo::test::WakeUpCounter wakeUps;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    wakeUps.Sample();
    if (tavrelo::test::kWakeUpsAreOurs) {
        EXPECT_LT(wakeUps.Count(), 10);
    }

    Bytes ping;
    ASSERT_TRUE(peer.RecvExact(27, &ping, 5000));
    EXPECT_EQ(Ping(), ping);
    EXPECT_EQ(0u, m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
}

TEST_F(ClientTransportTest, IdleReaderEndsAtOnceOnEveryClose)
{
    ExpectIdleReaderEndsAtOnceOnEveryClose([&](RawPeer* peer, UUID* id) {
        RESULT opened = Open(Greeting(kServerId, true, false), peer, id);
        return opened == RESULT_OK && peer->Send(KeepAliveSetup(2000, 15000)) ? opened : RESULT_FAIL;
    });
}

TEST_F(ClientTransportTest, FrameArrivingSteadilyOutlivesTheKeepAliveButAStalledOneExpires)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    LogCapture log;
    ASSERT_TRUE(peer.Send(KeepAliveSetup(100, 1500)));

    // A frame whose bytes take far longer than the time-out: the peer's
    // pings wait behind it, so only its bytes show that the peer lives.
    Bytes chunk(1024, 's');
    ASSERT_TRUE(peer.Send(FrameHeader(kType, 40 * 1024)));
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(peer.Send(chunk));
    }
    ASSERT_TRUE(m_recorder->WaitMessages(1));
    EXPECT_EQ(40u * 1024, m_recorder->Messages()[0].payload.size());
    EXPECT_EQ(0u, m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
    ASSERT_TRUE(peer.Send(Ping()));

    // A frame whose bytes stop coming: the connection expires.
    ASSERT_TRUE(peer.Send(FrameHeader(kType, 1000) + "only the start"));
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }, 10000));
    EXPECT_TRUE(log.Contains("Keep Alive on connection expired - Connection ID " + id.ToString()));
    EXPECT_EQ(1u, m_recorder->Messages().size());
}

TEST_F(ClientTransportTest, SmallFrameThatCannotLeaveLogsTheHeaderLine)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    LogCapture log;
    // The peer reads nothing: empty frames fill the socket until one waits
    // for room; the peer's reset then fails it before its header is out.
    std::atomic<int> written{0};
    auto writing = std::async(std::launch::async, [&] {
        RESULT result = RESULT_OK;
        while (result == RESULT_OK && written.load() < 10000000) {
            result = m_transport->Write(id, kType, nullptr, 0, 0);
            ++written;
        }
        return result;
    });
    int seen = -1;
    while (seen != written.load()) {
        seen = written.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    peer.Reset();
    EXPECT_EQ(RESULT_WRITE_FAILED, writing.get());
    EXPECT_TRUE(log.Contains("Socket write failure while sending header - Connection ID - " + id.ToString()));
    EXPECT_TRUE(log.Contains("Socket write failure - Connection ID - " + id.ToString()));
}

TEST_F(ClientTransportTest, SetKeepAliveSendsSetupAndPingsOnlyAfterPeerPings)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    ASSERT_EQ(RESULT_OK, m_transport->SetKeepAlive(id, 2000, 15000));
    Bytes setup;
    ASSERT_TRUE(peer.RecvExact(35, &setup));
    EXPECT_EQ(FrameHeader(KEEPALIVE_SETUP_MESSAGE_TYPE, 8) + Bytes("\xd0\x07\x00\x00\x98\x3a\x00\x00", 8), setup);
    // No pinger runs until the peer's first ping arrives.
    EXPECT_EQ("", peer.RecvSome(300));
    // Unknown connection: not a failure.
    EXPECT_EQ(RESULT_OK, m_transport->SetKeepAlive(UUID("11111111-2222-3333-4444-555555555555"), 100, 200));

    ASSERT_EQ(RESULT_OK, m_transport->SetKeepAlive(id, 100, 60000));
    ASSERT_TRUE(peer.RecvExact(35, &setup));
    ASSERT_TRUE(peer.Send(Ping()));
    Bytes ping;
    ASSERT_TRUE(peer.RecvExact(27, &ping, 2000));
    EXPECT_EQ(Ping(), ping);
}

TEST_F(ClientTransportTest, WriteTextOnFramedConnectionPutsMarkerFirst)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    RefHolder<IDataStream> text = StreamOf("abcd");
    ASSERT_EQ(RESULT_OK, m_transport->WriteTextSynchronous(id, text.Get(), 0));
    Bytes received;
    ASSERT_TRUE(peer.RecvExact(11, &received));
    EXPECT_EQ("TVLMSG:abcd", received);
}

TEST_F(ClientTransportTest, SilentServerAndRefusedPortFailWithinTimeout)
{
    RawPeer peer;
    UUID id;
    LogCapture log;
    EXPECT_EQ(RESULT_FAIL, Open("", &peer, &id, 300));
    EXPECT_TRUE(log.Contains("Unable to connect to remote server (non-blocking socket). Error: 0"));

    uint16_t closedPort = PickFreePort();
    EXPECT_EQ(RESULT_FAIL, m_transport->OpenConnection(kLoopback, closedPort, &id, 1000));
    int32_t count = -1;
    EXPECT_EQ(RESULT_OK, m_transport->GetStatistics(&count));
    EXPECT_EQ(0, count);
}

TEST_F(ClientTransportTest, PeerVanishingMidWriteFailsTheWriteOnly)
{
    RawPeer peer;
    UUID id;
    OpenPlain(&peer, &id);
    RefHolder<IDataStream> big = StreamOf(Bytes(64u << 20, 'v'));
    IDataStream* parts[] = {big.Get()};
    auto writing = std::async(std::launch::async, [&] { return m_transport->Write(id, kType, parts, 1, 0); });
    Bytes some;
    ASSERT_TRUE(peer.RecvExact(100000, &some));
    peer.Reset();
    EXPECT_EQ(RESULT_WRITE_FAILED, writing.get());
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    // Later writes fail; the process is still here.
    EXPECT_NE(RESULT_OK, m_transport->Write(id, kType, parts, 1, 0));
}

// The send-queue wait counts what the peer's TCP has taken, not replies: it
// times out while the peer reads nothing, returns once the peer has read
// what was written before the call, and ends at once when the connection
// is gone.
TEST_F(ClientTransportTest, SendQueueWaitFollowsWhatThePeerTakes)
{
    RawPeer peer;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(OpenPlain(&peer, &id));
    EXPECT_EQ(RESULT_OK, m_transport->WaitForSendQueue(id, 0, 1000));
    UUID unknown;
    unknown.Generate();
    EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND, m_transport->WaitForSendQueue(unknown, 0, 1000));

    // More than the two sides' buffers hold while the peer does not read.
    constexpr size_t kFrame = 1 << 20;
    constexpr int kFrames = 16;
    RefHolder<IDataStream> payload = StreamOf(Bytes(kFrame, 'x'));
    // Writes the frames on a thread of its own, counting those written.
    const auto writeFrames = [&](std::atomic<int>* count) {
        return std::thread([&, count] {
            for (int i = 0; i < kFrames; ++i) {
                IDataStream* parts[1] = {payload.Get()};
                if (m_transport->Write(id, kType, parts, 1, 0) != RESULT_OK)
                    break;
                ++*count;
            }
        });
    };
    std::atomic<int> written{0};
    std::thread writer = writeFrames(&written);
    ASSERT_TRUE(WaitUntil([&] { return written.load() >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RESULT_TIMEOUT, m_transport->WaitForSendQueue(id, 0, 300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // The peer reads everything; the waits for what was written before them
    // end although the writer goes on adding (as a live share on the same
    // connection does): a wait that counted later writes would not return
    // before the writer stops. While the writer goes on, the peer reads
    // 64 KB every 5 ms, so that the queue never runs empty.
    std::atomic<bool> reading{true};
    std::atomic<bool> going{true};
    std::atomic<size_t> received{0};
    std::thread reader([&] {
        while (reading.load()) {
            if (going.load()) {
                Bytes some;
                peer.RecvExact(65536, &some, 100);
                received += some.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                received += peer.RecvSome(50).size();
            }
        }
    });
    writer.join();
    EXPECT_EQ(written.load(), kFrames);
    std::atomic<int> added{0};
    std::thread adding([&] {
        IDataStream* parts[1] = {payload.Get()};
        while (going.load() && m_transport->Write(id, kType, parts, 1, 0) == RESULT_OK)
            ++added;
    });
    for (const uint32_t maxBytes : {0u, 2u * static_cast<uint32_t>(kFrame)}) {
        SCOPED_TRACE(maxBytes);
        const int before = added.load();
        auto waiting =
            std::async(std::launch::async, [&] { return m_transport->WaitForSendQueue(id, maxBytes, 20000); });
        const bool returned = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(returned);
        if (!returned)
            going = false;
        EXPECT_EQ(RESULT_OK, waiting.get());
        // Still writing, and frames written after the wait began.
        EXPECT_TRUE(going.load());
        EXPECT_TRUE(WaitUntil([&] { return added.load() >= before + 4; }));
    }
    going = false;
    adding.join();
    EXPECT_EQ(RESULT_OK, m_transport->WaitForSendQueue(id, 0, 20000));
    // Taken by the peer's TCP: its reader gets the last of it soon after.
    const size_t total = static_cast<size_t>(written.load() + added.load()) * kFrame;
    EXPECT_TRUE(WaitUntil([&] { return received.load() >= total; }));
    reading = false;
    reader.join();

    // Queued bytes on a connection that closes: the wait ends with it.
    std::atomic<int> filled{0};
    std::thread filler = writeFrames(&filled);
    // Until the writer is stuck behind full buffers.
    int lastFilled = -1;
    auto lastChange = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (filled.load() != lastFilled) {
                lastFilled = filled.load();
                lastChange = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - lastChange >= std::chrono::milliseconds(300);
        },
        10000));
    ASSERT_LT(filled.load(), kFrames);
    auto waiting = std::async(std::launch::async, [&] { return m_transport->WaitForSendQueue(id, 0, 30000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.Reset();
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(10)));
    EXPECT_NE(RESULT_OK, waiting.get());
    filler.join();
}

// The wait ahead of a request whose reply must come in time: where the
// connection's round trip is within the time given, it ends once all is
// sent, though the peer has acknowledged none of it; where the round trip
// is longer, only once the peer has taken it all.
TEST_F(ClientTransportTest, WaitUntilSentTrustsOnlyARoundTripWithinTheTimeGiven)
{
    using tavrelo::test::DelayLine;
    bool made = false;
    // The link's namespaces are made on a thread of its own, so that the
    // test's own thread stays where it was.
    std::thread nearSide([&] {
        DelayLine line;
        made = line.Create();
        if (!made)
            return;
        line.SetLink(1000000000, std::chrono::milliseconds(200));
        std::unique_ptr<RawListener> listener;
        line.RunFar([&] { listener = std::make_unique<RawListener>(DelayLine::kFarAddress); });
        UUID id;
        RawPeer peer;
        auto opening = std::async(std::launch::async, [&] {
            return m_transport->OpenConnection(DelayLine::kFarAddress, listener->Port(), &id, 5000);
        });
        ASSERT_TRUE(listener->Accept(&peer));
        peer.Send(Greeting(kServerId, true, false));
        ASSERT_EQ(RESULT_OK, opening.get());
        // Within the initial congestion window of the line's 9000-byte
        // packets: all of it is sent with no acknowledgement coming back.
        RefHolder<IDataStream> payload = StreamOf(Bytes(20000, 'x'));
        const struct {
            uint32_t takenWithinMs;
            RESULT expected;
        } cases[] = {{2500, RESULT_OK}, {100, RESULT_TIMEOUT}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.takenWithinMs);
            // Nothing the peer sends reaches this side, acknowledgements
            // included.
            line.HoldFarSide(true);
            IDataStream* parts[1] = {payload.Get()};
            ASSERT_EQ(RESULT_OK, m_transport->Write(id, kType, parts, 1, 0));
            EXPECT_EQ(c.expected, m_transport->WaitUntilSent(id, c.takenWithinMs, 1000));
            line.HoldFarSide(false);
            EXPECT_EQ(RESULT_OK, m_transport->WaitForSendQueue(id, 0, 15000));
        }
        m_transport->CloseConnection(id);
    });
    nearSide.join();
    if (!made)
        GTEST_SKIP() << "no network namespaces or TUN devices here";
}

// A connection aborted while a writer waits for room on a socket the peer
// stopped reading, and a send-queue wait waits for it: both end at once,
// whatever the peer does, and later writes fail.
TEST_F(ClientTransportTest, AbortEndsWritesAndWaitsOnAPeerThatReadsNothing)
{
    RawPeer peer;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(OpenPlain(&peer, &id));
    RefHolder<IDataStream> payload = StreamOf(Bytes(1 << 20, 'x'));
    std::atomic<int> written{0};
    auto writing = std::async(std::launch::async, [&] {
        IDataStream* parts[1] = {payload.Get()};
        RESULT result = RESULT_OK;
        while ((result = m_transport->Write(id, kType, parts, 1, 0)) == RESULT_OK)
            ++written;
        return result;
    });
    // Until the writer is stuck behind full buffers.
    int last = -1;
    auto lastChange = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (written.load() != last) {
                last = written.load();
                lastChange = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - lastChange >= std::chrono::milliseconds(300);
        },
        10000));
    auto waiting = std::async(std::launch::async, [&] { return m_transport->WaitForSendQueue(id, 0, 30000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_EQ(RESULT_OK, m_transport->AbortConnection(id));
    // The peer stays silent and the wait's stall limit is 30 s, so nothing
    // but the abort ends either within these (hang-guard) waits.
    const bool ended = writing.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                       waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (!ended)
        peer.Reset();  // lets them end, so that the test can
    EXPECT_NE(RESULT_OK, writing.get());
    EXPECT_NE(RESULT_OK, waiting.get());
    EXPECT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    IDataStream* parts[1] = {payload.Get()};
    EXPECT_NE(RESULT_OK, m_transport->Write(id, kType, parts, 1, 0));
}

// Where the system gives no TCP information, there is nothing to wait for:
// the wait says so, and an upload goes on instead of failing.
TEST_F(ClientTransportTest, SendQueueWaitWithoutTcpInformationIsNotAvailable)
{
    RawPeer peer;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(OpenPlain(&peer, &id));
    RefHolder<IDataStream> payload = StreamOf(Bytes(4096, 'x'));
    IDataStream* parts[1] = {payload.Get()};
    ASSERT_EQ(RESULT_OK, m_transport->Write(id, kType, parts, 1, 0));
    struct Unfail {
        ~Unfail() { SocketApi::FailSendProgressForTesting(false); }
    } unfail;
    SocketApi::FailSendProgressForTesting(true);
    EXPECT_EQ(RESULT_NOT_AVAILABLE, m_transport->WaitForSendQueue(id, 0, 1000));
    EXPECT_EQ(RESULT_NOT_AVAILABLE, m_transport->WaitForSendQueue(id, 300000, 1000));
}

// ---------------------------------------------------------------------------
// Accepting side

class ServerTransportTest : public ::testing::Test {
protected:
    void Start(bool framed, bool asyncNotify = true, const TlsParameters* tls = nullptr)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = PickFreePort();
            ITransport* transport = nullptr;
            if (framed)
                ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(0, m_port, &transport));
            else
                ASSERT_EQ(RESULT_OK, NetworkTransport::CreateRawInstance(0, m_port, tls, &transport));
            if (transport->Initialize(asyncNotify, true) == RESULT_OK) {
                m_transport = transport;
                break;
            }
            transport->Release();
        }
        ASSERT_NE(nullptr, m_transport);
        m_recorder.Attach(new Recorder());
        ASSERT_EQ(RESULT_OK, m_transport->AddNotify(m_recorder.Get()));
    }

    void TearDown() override
    {
        if (m_transport != nullptr) {
            m_transport->Finalize();
            m_transport->Release();
        }
    }

    ITransport* m_transport = nullptr;
    RefHolder<Recorder> m_recorder;
    uint16_t m_port = 0;
};

TEST_F(ServerTransportTest, AcceptedConnectionIsGreetedAndAnnouncedOnce)
{
    Start(true);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(m_port));
    Bytes greeting;
    ASSERT_TRUE(peer.RecvExact(49, &greeting));
    EXPECT_EQ("TAVTRPT0002", greeting.substr(0, 11));
    EXPECT_EQ(Bytes("\x01\x00", 2), greeting.substr(47));
    UUID id(greeting.substr(11, 36));
    EXPECT_EQ(greeting.substr(11, 36), id.ToString());

    ASSERT_TRUE(m_recorder->WaitEvents(1));
    EXPECT_EQ(id, m_recorder->Events()[0].connection);
    EXPECT_EQ(TRANSPORT_EVENT_ACCEPTED, m_recorder->Events()[0].event);

    ASSERT_TRUE(peer.Send(FrameBytes(kType, "request")));
    ASSERT_TRUE(m_recorder->WaitMessages(1));
    EXPECT_EQ(id, m_recorder->Messages()[0].connection);
    RefHolder<IDataStream> reply = StreamOf("reply");
    IDataStream* parts[] = {reply.Get()};
    ASSERT_EQ(RESULT_OK, m_transport->Write(id, kType, parts, 1, 0));
    Bytes received;
    ASSERT_TRUE(peer.RecvExact(27 + 5, &received));
    EXPECT_EQ(FrameBytes(kType, "reply"), received);

    peer.Close();
    ASSERT_TRUE(m_recorder->WaitEvents(2));
    EXPECT_EQ(TRANSPORT_EVENT_CLOSED, m_recorder->Events()[1].event);
    EXPECT_FALSE(m_recorder->WaitEvents(3, 200));
    ASSERT_TRUE(WaitUntil([&] {
        int32_t count = -1;
        m_transport->GetStatistics(&count);
        return count == 0;
    }));
}

// The bound counts from the reader's first pass: a reader that a loaded
// machine starts late still finds the first frame that was sent at once.
TEST_F(ServerTransportTest, OnlyPeersThatSendNoWholeFrameAreClosedAsASilentTlsPeerIs)
{
    Start(true);
    LogCapture log;
    // A first frame all in the socket, and one larger than the socket holds
    // while nobody reads, whose rest the peer sends as the reader drains it.
    const Bytes largePayload(1024 * 1024, 'L');
    const Bytes large = FrameBytes(kType, largePayload);
    const size_t atOnce = FrameHeader(kType, 0).size() + 16 * 1024;
    struct LatePeer {
        const char* what;
        Bytes first;
        Bytes rest;
        Bytes payload;
        RawPeer peer;
    } late[] = {{"all waiting", FrameBytes(kType, "waiting"), "", "waiting", {}},
                {"partly waiting", large.substr(0, atOnce), large.substr(atOnce), largePayload, {}}};
    size_t delivered = 0;
    for (LatePeer& row : late) {
        SCOPED_TRACE(row.what);
        {
            ThreadStartHold hold;
            ASSERT_TRUE(row.peer.Connect(m_port));
            ASSERT_TRUE(row.peer.Send(row.first));
            // Its reader starts once the set-up bound has passed.
            ASSERT_TRUE(hold.WaitHeld());
            TransportClock::AdvanceForTesting(6000);
        }
        ASSERT_TRUE(row.rest.empty() || row.peer.Send(row.rest));
        ASSERT_TRUE(m_recorder->WaitMessages(++delivered));
        EXPECT_TRUE(row.payload == m_recorder->Messages().back().payload);
    }

    RawPeer silent;
    RawPeer stalled;
    RawPeer talking;
    Bytes greeting;
    for (RawPeer* peer : {&silent, &stalled, &talking}) {
        ASSERT_TRUE(peer->Connect(m_port));
        ASSERT_TRUE(peer->RecvExact(49, &greeting));
    }
    // One begins a frame and stops; one sends a whole frame.
    ASSERT_TRUE(stalled.Send(FrameHeader(kType, 100) + "part"));
    ASSERT_TRUE(talking.Send(FrameBytes(kType, "first")));
    ASSERT_TRUE(m_recorder->WaitMessages(3));
    // Accepted: the bound runs for each.
    ASSERT_TRUE(m_recorder->WaitEvents(5));
    EXPECT_FALSE(silent.WaitClosed(500));

    // Past the set-up bound the silent and the stalled go; the others stay.
    TransportClock::AdvanceForTesting(6000);
    EXPECT_TRUE(silent.WaitClosed(5000));
    EXPECT_TRUE(stalled.WaitClosed(5000));
    EXPECT_TRUE(log.Contains("No frame within 5000 ms of the connection, closing"));
    ASSERT_TRUE(m_recorder->WaitEvents(7));
    ASSERT_TRUE(talking.Send(FrameBytes(kType, "second")));
    for (LatePeer& row : late)
        ASSERT_TRUE(row.peer.Send(FrameBytes(kType, "later")));
    ASSERT_TRUE(m_recorder->WaitMessages(6));
    EXPECT_EQ(2u, m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
}

TEST_F(ServerTransportTest, SynchronousDeliveryOfSmallAndLargeFramesKeepsOrder)
{
    Start(true, false);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(m_port));
    Bytes greeting;
    ASSERT_TRUE(peer.RecvExact(49, &greeting));
    Bytes large(200 * 1024, 'L');
    ASSERT_TRUE(peer.Send(FrameBytes(kType, "a") + FrameBytes(kType, large) + FrameBytes(kType, "b")));
    ASSERT_TRUE(m_recorder->WaitMessages(3));
    auto messages = m_recorder->Messages();
    EXPECT_EQ("a", messages[0].payload);
    EXPECT_EQ(large, messages[1].payload);
    EXPECT_EQ("b", messages[2].payload);
}

TEST_F(ServerTransportTest, RawTransportDeliversRecordsAndSendsTextAsIs)
{
    Start(false, false);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(m_port));
    ASSERT_TRUE(m_recorder->WaitEvents(1));
    UUID id = m_recorder->Events()[0].connection;

    Bytes data(25000, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(peer.Send(data));
    bool valid = false;
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->RawBytes(kLoopback, &valid).size() == data.size(); }));
    EXPECT_EQ(data, m_recorder->RawBytes(kLoopback, &valid));
    EXPECT_TRUE(valid);
    EXPECT_GE(m_recorder->Messages().size(), 3u);

    RefHolder<IDataStream> text = StreamOf("abcd");
    ASSERT_EQ(RESULT_OK, m_transport->WriteText(id, text.Get(), 0));
    ASSERT_EQ(RESULT_OK, m_transport->CloseConnection(id));
    // The text leaves before the connection is dropped.
    EXPECT_EQ("abcd", peer.RecvSome(1000));
    EXPECT_TRUE(WaitUntil([&] { return m_recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
}

}  // namespace
