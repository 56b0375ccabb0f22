// The transport object end to end: two transports in one process, the
// operations' results, shutdown while callers wait, listener removal,
// idle purging and DSCP marking.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "DescriptorPressure.h"
#include "ITransport.h"
#include "LogRecord.h"
#include "NetworkTransportImpl.h"
#include "TestProcess.h"
#include "TransportTestSupport.h"

using namespace tavrelo;
using namespace transport_test;

namespace {

const UUID kUnknown("11111111-2222-3333-4444-555555555555");

struct Endpoint {
    ITransport* transport = nullptr;
    RefHolder<Recorder> recorder;
    ~Endpoint()
    {
        if (transport != nullptr) {
            transport->Finalize();
            transport->Release();
        }
    }
};

void StartServer(Endpoint* server, uint16_t* port)
{
    for (int attempt = 0; attempt < 5 && server->transport == nullptr; ++attempt) {
        *port = PickFreePort();
        ITransport* transport = nullptr;
        ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(0, *port, &transport));
        if (transport->Initialize(true, true) == RESULT_OK)
            server->transport = transport;
        else
            transport->Release();
    }
    ASSERT_NE(nullptr, server->transport);
    server->recorder.Attach(new Recorder());
    ASSERT_EQ(RESULT_OK, server->transport->AddNotify(server->recorder.Get()));
}

void StartClient(Endpoint* client)
{
    ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(0, 0, &client->transport));
    ASSERT_EQ(RESULT_OK, client->transport->Initialize(true, true));
    client->recorder.Attach(new Recorder());
    ASSERT_EQ(RESULT_OK, client->transport->AddNotify(client->recorder.Get()));
}

// The client's open towards the raw listener, on a thread of its own.
std::future<RESULT> OpenAsync(Endpoint& client, RawListener& listener, UUID* id, uint32_t timeoutMs = 5000)
{
    return std::async(std::launch::async, [&client, &listener, id, timeoutMs] {
        return client.transport->OpenConnection(kLoopback, listener.Port(), id, timeoutMs);
    });
}

// An open to a peer that never greets: `end`, given the open under way,
// makes it fail. The open's own time-out outlasts the test, so only `end`
// can have ended it; the wait for it only guards against a hang.
void ExpectEndsASilentOpen(Endpoint& client, RawListener& listener, const std::function<RESULT()>& end)
{
    constexpr uint32_t kOutlastsTheTestMs = 30000;
    RawPeer silent;
    UUID id;
    auto opening = OpenAsync(client, listener, &id, kOutlastsTheTestMs);
    ASSERT_TRUE(listener.Accept(&silent));
    EXPECT_EQ(RESULT_OK, end());
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_NE(RESULT_OK, opening.get());
}

// The peer the listener accepts greets the client's open.
RESULT OpenGreeted(Endpoint& client, RawListener& listener, RawPeer* peer, UUID* id, uint32_t timeoutMs = 5000)
{
    auto opening = OpenAsync(client, listener, id, timeoutMs);
    if (!listener.Accept(peer))
        return RESULT_TIMEOUT;
    peer->Send(Greeting(UUID("4bb66990-daad-11e3-9c1a-0800200c9a66"), true, false));
    return opening.get();
}

// A listening server, a client, and one connection between them that the
// server has accepted.
void StartConnectedPair(Endpoint* server, Endpoint* client, UUID* id)
{
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServer(server, &port));
    ASSERT_NO_FATAL_FAILURE(StartClient(client));
    ASSERT_EQ(RESULT_OK, client->transport->OpenConnection(kLoopback, port, id, 0));
    ASSERT_TRUE(server->recorder->WaitEvents(1));
}

Bytes Numbered(const char* prefix, int i)
{
    return std::string(prefix) + std::to_string(i);
}

TEST(TransportObject, TwoTransportsExchangeMessagesInOrder)
{
    Endpoint server;
    Endpoint client;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(StartConnectedPair(&server, &client, &id));
    EXPECT_EQ(id, server.recorder->Events()[0].connection);
    EXPECT_EQ(TRANSPORT_EVENT_ACCEPTED, server.recorder->Events()[0].event);

    const int count = 300;
    std::thread serverWriter([&] {
        for (int i = 0; i < count; ++i) {
            RefHolder<IDataStream> part = StreamOf(Numbered("s", i));
            IDataStream* parts[] = {part.Get()};
            ASSERT_EQ(RESULT_OK, server.transport->Write(id, kType, parts, 1, 0));
        }
    });
    for (int i = 0; i < count; ++i) {
        RefHolder<IDataStream> part = StreamOf(Numbered("c", i));
        IDataStream* parts[] = {part.Get()};
        ASSERT_EQ(RESULT_OK, client.transport->Write(id, kType, parts, 1, 0));
    }
    serverWriter.join();
    ASSERT_TRUE(server.recorder->WaitMessages(count));
    ASSERT_TRUE(client.recorder->WaitMessages(count));
    auto atServer = server.recorder->Messages();
    auto atClient = client.recorder->Messages();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(Numbered("c", i), atServer[i].payload);
        EXPECT_EQ(Numbered("s", i), atClient[i].payload);
        EXPECT_EQ(id, atClient[i].connection);
    }

    int32_t connections = 0;
    EXPECT_EQ(RESULT_OK, client.transport->GetStatistics(&connections));
    EXPECT_EQ(1, connections);
    EXPECT_EQ(RESULT_OK, client.transport->SetConnectionSocketDscp(id, 46));

    ASSERT_EQ(RESULT_OK, client.transport->CloseConnection(id));
    ASSERT_TRUE(WaitUntil([&] { return client.recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return server.recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1u, client.recorder->Events().size());
    EXPECT_EQ(2u, server.recorder->Events().size());
    EXPECT_EQ(0u, client.recorder->CountEvents(TRANSPORT_EVENT_ACCEPTED));
}

TEST(TransportObject, KeepAliveBetweenTwoTransportsKeepsTheConnection)
{
    Endpoint server;
    Endpoint client;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(StartConnectedPair(&server, &client, &id));
    // Silent but for the pings over two and a half time-outs; the time-out
    // is twenty pings long, so that a machine busy beside the test, which
    // may hold a thread off for a few hundred milliseconds, does not expire
    // it.
    ASSERT_EQ(RESULT_OK, client.transport->SetKeepAlive(id, 100, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    EXPECT_EQ(0u, client.recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
    EXPECT_EQ(0u, server.recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
    EXPECT_TRUE(client.recorder->Messages().empty());
    EXPECT_TRUE(server.recorder->Messages().empty());
}

TEST(TransportObject, OperationsBeforeInitializeAndOnUnknownIds)
{
    ITransport* transport = nullptr;
    ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(0, 0, &transport));
    UUID id;
    int32_t count = 0;
    uint32_t address = 1;
    EXPECT_EQ(RESULT_NOT_INITIALIZED, transport->Write(kUnknown, kType, nullptr, 0, 0));
    EXPECT_EQ(RESULT_NOT_INITIALIZED, transport->OpenConnection(kLoopback, 1, &id, 0));
    EXPECT_EQ(RESULT_NOT_INITIALIZED, transport->GetStatistics(&count));
    EXPECT_EQ(RESULT_NOT_INITIALIZED, transport->SetEnabled(true));
    EXPECT_EQ(RESULT_NOT_INITIALIZED, transport->Finalize());
    EXPECT_EQ(RESULT_OK, transport->RemoveNotify(nullptr));
    EXPECT_EQ(RESULT_OK, transport->ResolveHostName("127.0.0.1", &address));
    EXPECT_EQ(kLoopback, address);

    ASSERT_EQ(RESULT_OK, transport->Initialize(true, true));
    EXPECT_EQ(RESULT_ALREADY_INITIALIZED, transport->Initialize(true, true));
    EXPECT_EQ(RESULT_FAIL, transport->SetEncryptionEnabled(true));
    RefHolder<IDataStream> part = StreamOf("x");
    IDataStream* parts[] = {part.Get()};
    bool ready = true;
    std::vector<uint8_t> fingerprint;
    EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND, transport->Write(kUnknown, kType, parts, 1, 0));
    EXPECT_EQ(RESULT_OK, transport->CloseConnection(kUnknown));
    EXPECT_EQ(RESULT_OK, transport->SetKeepAlive(kUnknown, 2000, 15000));
    EXPECT_EQ(RESULT_FAIL, transport->GetPeerIpv4(kUnknown, &address));
    EXPECT_EQ(0u, address);
    EXPECT_EQ(RESULT_OK, transport->ConnectionReadyForWrite(kUnknown, &ready));
    EXPECT_FALSE(ready);
    EXPECT_EQ(RESULT_FAIL, transport->SetConnectionSocketDscp(kUnknown, 46));
    EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND, transport->GetPeerCertificateFingerprint(kUnknown, &fingerprint));
    // The last reference finalises.
    transport->Release();
}

TEST(TransportObject, ListeningWithTlsNeedsCertificateAndKey)
{
    TlsParameters tls;
    tls.enabled = true;
    tls.certificate = Certificate().certificatePem;
    LogCapture log;
    ITransport* listening = nullptr;
    ASSERT_EQ(RESULT_OK, NetworkTransport::CreateRawInstance(0, PickFreePort(), &tls, &listening));
    EXPECT_EQ(RESULT_FAIL, listening->Initialize(false, true));
    EXPECT_TRUE(log.Contains("We must have valid certificate and private key parameters"));
    listening->Release();

    ITransport* clientOnly = nullptr;
    ASSERT_EQ(RESULT_OK, NetworkTransport::CreateRawInstance(0, 0, &tls, &clientOnly));
    EXPECT_EQ(RESULT_OK, clientOnly->Initialize(false, true));
    clientOnly->Release();

    tls.privateKey = "-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n";
    ASSERT_EQ(RESULT_OK, NetworkTransport::CreateRawInstance(0, PickFreePort(), &tls, &listening));
    EXPECT_EQ(RESULT_FAIL, listening->Initialize(false, true));
    EXPECT_TRUE(log.Contains("Unable to load pk"));
    listening->Release();
}

TEST(TransportObject, FinalizeWakesCallersWaitingOnTheManager)
{
    Endpoint client;
    StartClient(&client);
    RawListener listener;
    RawPeer peer;
    UUID id;
    ASSERT_EQ(RESULT_OK, OpenGreeted(client, listener, &peer, &id, 3000));

    // The peer never reads: the first write stalls, the second waits behind it.
    RefHolder<IDataStream> big = StreamOf(Bytes(64u << 20, 'b'));
    IDataStream* bigParts[] = {big.Get()};
    auto stalled = std::async(std::launch::async, [&] { return client.transport->Write(id, kType, bigParts, 1, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RefHolder<IDataStream> small = StreamOf("small");
    IDataStream* smallParts[] = {small.Get()};
    auto queued = std::async(std::launch::async, [&] { return client.transport->Write(id, kType, smallParts, 1, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    EXPECT_EQ(RESULT_OK, client.transport->Finalize());
    EXPECT_NE(RESULT_OK, stalled.get());
    EXPECT_NE(RESULT_OK, queued.get());
    EXPECT_EQ(RESULT_NOT_INITIALIZED, client.transport->Write(id, kType, smallParts, 1, 0));
    // Initialise again after a finalise.
    EXPECT_EQ(RESULT_OK, client.transport->Initialize(true, true));
}

// A server that takes the connection and never greets: closing every
// connection ends the open at once, and the transport opens again after.
TEST(TransportObject, CloseAllConnectionsEndsAnOpenWaitingForTheGreeting)
{
    Endpoint client;
    StartClient(&client);
    RawListener listener;
    ExpectEndsASilentOpen(client, listener, [&] { return client.transport->CloseAllConnections(); });

    RawPeer peer;
    UUID id;
    EXPECT_EQ(RESULT_OK, OpenGreeted(client, listener, &peer, &id));
}

// Aborting the opens ends one under way, as closing every connection does,
// and every one that begins afterwards too; a connection already open stays.
TEST(TransportObject, AbortOpensEndsTheOpenUnderWayAndEveryLaterOne)
{
    Endpoint client;
    StartClient(&client);
    RawListener listener;
    RawPeer peer;
    UUID id;
    ASSERT_EQ(RESULT_OK, OpenGreeted(client, listener, &peer, &id));

    ExpectEndsASilentOpen(client, listener, [&] { return client.transport->AbortOpens(); });
    UUID never;
    EXPECT_NE(RESULT_OK, client.transport->OpenConnection(kLoopback, listener.Port(), &never, 5000));
    // Refused before it connected: an open that went ahead would have left
    // its connection for the listener, whatever ended it.
    RawPeer late;
    EXPECT_FALSE(listener.Accept(&late, 200));

    int32_t connections = 0;
    EXPECT_EQ(RESULT_OK, client.transport->GetStatistics(&connections));
    EXPECT_EQ(1, connections);
}

TEST(TransportObject, RemovedListenerIsNeverCalledAgain)
{
    Endpoint server;
    Endpoint client;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(StartConnectedPair(&server, &client, &id));

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        RefHolder<IDataStream> part = StreamOf("flood");
        IDataStream* parts[] = {part.Get()};
        while (!stop.load())
            client.transport->Write(id, kType, parts, 1, 0);
    });
    ASSERT_TRUE(server.recorder->WaitMessages(50));
    ASSERT_EQ(RESULT_OK, server.transport->RemoveNotify(server.recorder.Get()));
    server.recorder->removed.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    flood.join();
    client.transport->CloseConnection(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, server.recorder->callsAfterRemoval.load());
}

// Takes the messages whose payload starts with "reply" on the reader thread.
class ReplyTaker : public Recorder {
public:
    bool OnReaderThreadData(const UUID&, const UUID&, IDataStream* data) override
    {
        Bytes payload = ReadAll(data);
        if (payload.compare(0, 5, "reply") != 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taken.push_back(payload);
        m_threads.push_back(std::this_thread::get_id());
        m_cond.notify_all();
        return true;
    }
    bool WaitTaken(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_taken.size() >= count; });
    }
    std::vector<Bytes> Taken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Bytes> m_taken;
    std::vector<std::thread::id> m_threads;
};

TEST(TransportObject, ReaderListenerTakesRepliesWhileTheNotificationThreadWaits)
{
    Endpoint server;
    Endpoint client;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(StartConnectedPair(&server, &client, &id));
    RefHolder<ReplyTaker> taker;
    taker.Attach(new ReplyTaker());
    ASSERT_EQ(RESULT_OK, client.transport->AddReaderNotify(taker.Get()));

    // A listener on the notification thread waits for the reply, as a stub
    // that makes a call of its own does.
    std::atomic<bool> released{false};
    std::thread::id notificationThread;
    client.recorder->SetOnMessage([&](const Message& message) {
        notificationThread = std::this_thread::get_id();
        if (message.payload == "request")
            released.store(taker->WaitTaken(1, 5000));
    });
    auto send = [&](const Bytes& payload) {
        RefHolder<IDataStream> part = StreamOf(payload);
        IDataStream* parts[] = {part.Get()};
        ASSERT_EQ(RESULT_OK, server.transport->Write(id, kType, parts, 1, 0));
    };
    send("request");
    send("reply 1");
    send("other");
    ASSERT_TRUE(client.recorder->WaitMessages(3));
    EXPECT_TRUE(released.load());
    ASSERT_TRUE(taker->WaitMessages(2));
    EXPECT_FALSE(taker->WaitMessages(3, 200));

    // The ordinary listener still sees everything in order; the taker's own
    // OnDataReady never sees what it took, which it got on another thread.
    std::vector<Bytes> seen;
    for (const Message& message : client.recorder->Messages())
        seen.push_back(message.payload);
    EXPECT_EQ((std::vector<Bytes>{"request", "reply 1", "other"}), seen);
    EXPECT_EQ("request", taker->Messages()[0].payload);
    EXPECT_EQ("other", taker->Messages()[1].payload);
    EXPECT_EQ(std::vector<Bytes>{"reply 1"}, taker->Taken());
    EXPECT_NE(notificationThread, taker->Threads()[0]);

    // Removed: offered nothing more on either thread.
    ASSERT_EQ(RESULT_OK, client.transport->RemoveNotify(taker.Get()));
    send("reply 2");
    ASSERT_TRUE(client.recorder->WaitMessages(4));
    EXPECT_EQ(1u, taker->Taken().size());
    EXPECT_EQ(2u, taker->Messages().size());
}

TEST(TransportObject, IdleConnectionsArePurgedOnTheMonotonicClock)
{
    Endpoint server;
    Endpoint client;
    uint16_t port = 0;
    StartServer(&server, &port);
    StartClient(&client);
    ASSERT_EQ(RESULT_OK, server.transport->SetIdleConnectionPurgeEnabled(true));

    UUID idle;
    UUID alive;
    ASSERT_EQ(RESULT_OK, client.transport->OpenConnection(kLoopback, port, &idle, 0));
    ASSERT_EQ(RESULT_OK, client.transport->OpenConnection(kLoopback, port, &alive, 0));
    ASSERT_EQ(RESULT_OK, client.transport->SetKeepAlive(alive, 100, 600000));
    // A frame first, so that the silence that follows is what the purge sees.
    ASSERT_EQ(RESULT_OK, client.transport->Write(idle, kType, nullptr, 0, 0));
    ASSERT_TRUE(server.recorder->WaitEvents(2));
    ASSERT_TRUE(server.recorder->WaitMessages(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    bool ready = false;
    server.transport->ConnectionReadyForWrite(idle, &ready);
    EXPECT_EQ(0u, server.recorder->CountEvents(TRANSPORT_EVENT_CLOSED));

    TransportClock::AdvanceForTesting(301000);
    // The purge runs when the manager next wakes up.
    server.transport->ConnectionReadyForWrite(idle, &ready);
    ASSERT_TRUE(WaitUntil([&] { return server.recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    EXPECT_EQ(idle, server.recorder->Events().back().connection);
    ASSERT_TRUE(WaitUntil([&] { return client.recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int32_t connections = 0;
    server.transport->GetStatistics(&connections);
    EXPECT_EQ(1, connections);

    client.transport->CloseAllConnections();
    ASSERT_TRUE(WaitUntil([&] {
        int32_t left = -1;
        client.transport->GetStatistics(&left);
        return left == 0;
    }));
}

TEST(TransportObject, DisabledListenerLeavesConnectionsInTheBacklog)
{
    Endpoint server;
    uint16_t port = 0;
    StartServer(&server, &port);
    ASSERT_EQ(RESULT_OK, server.transport->SetEnabled(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    Bytes greeting;
    EXPECT_FALSE(peer.RecvExact(49, &greeting, 400));
    ASSERT_EQ(RESULT_OK, server.transport->SetEnabled(true));
    EXPECT_TRUE(peer.RecvExact(49, &greeting, 3000));

    ASSERT_EQ(RESULT_OK, server.transport->ReleaseListenerPort());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    RawPeer refused;
    EXPECT_FALSE(refused.Connect(port));
    uint16_t newPort = PickFreePort();
    ASSERT_EQ(RESULT_OK, server.transport->ChangeListenerPort(newPort));
    RawPeer moved;
    ASSERT_TRUE(moved.Connect(newPort));
    EXPECT_TRUE(moved.RecvExact(49, &greeting, 3000));
}

TEST(TransportObject, IdleListenerSleepsUntilAPeerComesOrItsPortChangesOrItStops)
{
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    Endpoint server;
    Endpoint client;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServer(&server, &port));
    ASSERT_NO_FATAL_FAILURE(StartClient(&client));
    UUID id;
    ASSERT_EQ(RESULT_OK, client.transport->OpenConnection(kLoopback, port, &id, 0));
    ASSERT_TRUE(server.recorder->WaitEvents(1));
    // A first frame, which an accepted connection waits for in slices.
    ASSERT_EQ(RESULT_OK, client.transport->Write(id, kType, nullptr, 0, 0));
    ASSERT_TRUE(server.recorder->WaitMessages(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Listening, one connection, nothing said: nothing in the process wakes.
    tavrelo::test::WakeUpCounter wakeUps;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    wakeUps.Sample();
    if (tavrelo::test::kWakeUpsAreOurs) {
        EXPECT_LT(wakeUps.Count(), 4);
    }

    // Each of these still ends the wait at once.
    Bytes greeting;
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    EXPECT_TRUE(peer.RecvExact(49, &greeting, 1000));
    Clock::time_point start = Clock::now();
    ASSERT_EQ(RESULT_OK, server.transport->ReleaseListenerPort());
    EXPECT_LT(msSince(start), 1000);
    const uint16_t newPort = PickFreePort();
    start = Clock::now();
    ASSERT_EQ(RESULT_OK, server.transport->ChangeListenerPort(newPort));
    EXPECT_LT(msSince(start), 1000);
    RawPeer moved;
    ASSERT_TRUE(moved.Connect(newPort));
    EXPECT_TRUE(moved.RecvExact(49, &greeting, 1000));
    ASSERT_EQ(RESULT_OK, server.transport->SetEnabled(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawPeer held;
    ASSERT_TRUE(held.Connect(newPort));
    EXPECT_FALSE(held.RecvExact(49, &greeting, 300));
    ASSERT_EQ(RESULT_OK, server.transport->SetEnabled(true));
    EXPECT_TRUE(held.RecvExact(49, &greeting, 1000));
    start = Clock::now();
    EXPECT_EQ(RESULT_OK, server.transport->Finalize());
    EXPECT_LT(msSince(start), 1000);
}

// A listener that finds no descriptor to accept with closes each waiting
// peer at once, says so once and waits for the next peer, where it found
// the same one ready again and again; with descriptors free it accepts.
TEST(TransportObject, ListenerOutOfDescriptorsClosesWaitingPeersAndWaits)
{
    Endpoint server;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServer(&server, &port));
    // Accepted before the shortage, so that the listener holds all it holds
    // when the shortage begins; it stays, so that nothing of it is let go
    // meanwhile.
    Bytes greeting;
    RawPeer before;
    ASSERT_TRUE(before.Connect(port));
    ASSERT_TRUE(before.RecvExact(49, &greeting, 3000));
    ASSERT_TRUE(server.recorder->WaitEvents(1));
    LogCapture log;
    // A line through the log before the shortage, for the same reason.
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "The shortage begins.");
    {
        // One descriptor for the peers, which take it in turn.
        tavrelo::test::DescriptorPressure pressure(1);
        ASSERT_TRUE(pressure.Applied());
        for (int peer = 0; peer < 2; ++peer) {
            RawPeer waiting;
            ASSERT_TRUE(waiting.Connect(port));
            EXPECT_TRUE(waiting.WaitClosed(2000)) << peer;
        }
        const std::clock_t cpu = std::clock();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LT(std::clock() - cpu, CLOCKS_PER_SEC / 5);
    }
    EXPECT_EQ(1u, log.Count("Invalid socket returned on accept call. Error: 24"));
    RawPeer after;
    ASSERT_TRUE(after.Connect(port));
    EXPECT_TRUE(after.RecvExact(49, &greeting, 3000));
}

TEST(TransportObject, ConcurrentWritersNeverInterleaveFrames)
{
    Endpoint server;
    Endpoint client;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(StartConnectedPair(&server, &client, &id));

    // Large frames leave in several sends: any interleaving corrupts them.
    const int writers = 4;
    const int perWriter = 16;
    auto payloadOf = [](int writer, int i) {
        Bytes text = "w" + std::to_string(writer) + "-" + std::to_string(i) + ":";
        text.resize(i % 2 == 0 ? 200 * 1024 : 100, static_cast<char>('a' + writer));
        return text;
    };
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i) {
                RefHolder<IDataStream> part = StreamOf(payloadOf(w, i));
                IDataStream* parts[] = {part.Get()};
                if (client.transport->Write(id, kType, parts, 1, 0) != RESULT_OK)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    ASSERT_TRUE(server.recorder->WaitMessages(writers * perWriter, 20000));
    std::vector<int> next(writers, 0);
    for (const Message& message : server.recorder->Messages()) {
        ASSERT_GE(message.payload.size(), 2u);
        int w = message.payload[1] - '0';
        ASSERT_TRUE(w >= 0 && w < writers);
        // Each writer's frames arrive whole and in its own order.
        ASSERT_EQ(payloadOf(w, next[w]), message.payload);
        ++next[w];
    }
    EXPECT_EQ(std::vector<int>(writers, perWriter), next);
}

TEST(TransportObject, WriteAfterCloseOnTheSameThreadFindsNoConnection)
{
    Endpoint server;
    Endpoint client;
    uint16_t port = 0;
    StartServer(&server, &port);
    StartClient(&client);
    RefHolder<IDataStream> part = StreamOf("late");
    IDataStream* parts[] = {part.Get()};
    for (int i = 0; i < 3; ++i) {
        UUID id;
        ASSERT_EQ(RESULT_OK, client.transport->OpenConnection(kLoopback, port, &id, 0));
        ASSERT_EQ(RESULT_OK, client.transport->CloseConnection(id));
        // The close was asked for first, so the write must not reach the socket.
        EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND, client.transport->Write(id, kType, parts, 1, 0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.recorder->Messages().empty());
}

TEST(TransportObject, WritersRacingPeerCloseAndFinalizeEndCleanly)
{
    Endpoint server;
    Endpoint client;
    UUID id;
    ASSERT_NO_FATAL_FAILURE(StartConnectedPair(&server, &client, &id));

    std::atomic<bool> stop{false};
    std::atomic<int> okAfterFinalize{0};
    std::atomic<bool> finalized{false};
    std::vector<std::thread> threads;
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner()
        {
            stop.store(true);
            for (std::thread& thread : threads)
                thread.join();
        }
    } joiner{stop, threads};
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            RefHolder<IDataStream> part = StreamOf(Bytes(w == 0 ? 100 * 1024 : 64, 'f'));
            IDataStream* parts[] = {part.Get()};
            while (!stop.load()) {
                bool after = finalized.load();
                if (client.transport->Write(id, kType, parts, 1, 0) == RESULT_OK && after)
                    ++okAfterFinalize;
            }
        });
    }
    ASSERT_TRUE(server.recorder->WaitMessages(20));
    // The peer drops the connection while the writers hold it.
    ASSERT_EQ(RESULT_OK, server.transport->CloseConnection(id));
    ASSERT_TRUE(WaitUntil([&] { return client.recorder->CountEvents(TRANSPORT_EVENT_CLOSED) == 1; }));
    ASSERT_TRUE(WaitUntil([&] {
        int32_t left = -1;
        client.transport->GetStatistics(&left);
        return left == 0;
    }));
    EXPECT_EQ(RESULT_OK, client.transport->Finalize());
    finalized.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    EXPECT_EQ(0, okAfterFinalize.load());
    EXPECT_EQ(1u, client.recorder->CountEvents(TRANSPORT_EVENT_CLOSED));
}

}  // namespace
