// Remote calls between two real transports over loopback.
#include "DataStreamPair.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "RpcChannel.h"
#include "RpcImpl.h"
#include "TestPorts.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::test::NewStream;
using tavrelo::test::PickFreePort;

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001u;
const UUID OBJECT_ID(0x21bed9a0u, 0xc89a, 0x11e1, 0x9b210800200c9a66ull);

std::string Remaining(IDataStream* stream)
{
    std::string bytes;
    uint32_t length = 0;
    stream->ReadRemaining(bytes, length);
    return bytes;
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A stub whose behaviour each test supplies.
class FunctionStub : public IRpc::IStub, public IRefCountImpl {
public:
    using Fn =
        std::function<RESULT(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response)>;
    explicit FunctionStub(Fn fn) : m_fn(std::move(fn)) {}
    RESULT ExecuteStub(IRpc*, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override
    {
        lastObjectId = *objectId;
        ++calls;
        return m_fn(connectionId, methodId, request, response);
    }
    RESULT GetObjectId(UUID* out) override
    {
        *out = OBJECT_ID;
        return RESULT_OK;
    }
    std::atomic<int> calls{0};
    UUID lastObjectId;

private:
    Fn m_fn;
};

// Records every remote-call payload that a transport delivers, untouched.
class PayloadRecorder : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID messageType, IDataStream* data) override
    {
        if (messageType != RPC_MESSAGE_TYPE) {
            return RESULT_OK;
        }
        // The stream is shared with the other listeners: look without moving.
        uint32_t position = 0;
        data->GetPosition(position);
        data->SetPosition(0);
        const std::string bytes = Remaining(data);
        data->SetPosition(position);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_payloads.push_back(bytes);
        m_cv.notify_all();
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t) override { return RESULT_OK; }

    // The index-th payload (from 0) whose first byte is `kind`, waiting up
    // to 10 s; empty when none came.
    std::string WaitFor(uint8_t kind, size_t index = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::string found;
        m_cv.wait_for(lock, std::chrono::seconds(10), [&] {
            size_t seen = 0;
            for (const auto& p : m_payloads) {
                if (!p.empty() && static_cast<uint8_t>(p[0]) == kind && seen++ == index) {
                    found = p;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    size_t Count(uint8_t kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& p : m_payloads) {
            n += !p.empty() && static_cast<uint8_t>(p[0]) == kind;
        }
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_payloads;
};

// A call running on a thread of its own. Joined when it goes; a test that
// stops early closes the connection first, so a call left waiting ends.
class BackgroundCall {
public:
    BackgroundCall(ITransport* transport, const UUID& connectionId, std::function<void()> call)
        : m_transport(transport), m_connectionId(connectionId), m_thread(std::move(call))
    {
    }
    ~BackgroundCall()
    {
        if (m_thread.joinable()) {
            m_transport->CloseConnection(m_connectionId);
            m_thread.join();
        }
    }
    void Join() { m_thread.join(); }

private:
    ITransport* m_transport;
    UUID m_connectionId;
    std::thread m_thread;
};

class RpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = PickFreePort();
        ITransport* transport = nullptr;
        ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(LOOPBACK, port, &transport));
        serverTransport.Attach(transport);
        ASSERT_EQ(RESULT_OK, serverTransport->Initialize(true, true));
        ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(0, 0, &transport));
        clientTransport.Attach(transport);
        ASSERT_EQ(RESULT_OK, clientTransport->Initialize(true, true));

        IRpc* rpc = nullptr;
        ASSERT_EQ(RESULT_OK, Rpc::CreateInstance(&rpc));
        serverRpc.Attach(rpc);
        ASSERT_EQ(RESULT_OK, serverRpc->Initialize(serverTransport.Get(), true));
        ASSERT_EQ(RESULT_OK, Rpc::CreateInstance(&rpc));
        clientRpc.Attach(rpc);
        ASSERT_EQ(RESULT_OK, clientRpc->Initialize(clientTransport.Get(), true));

        ASSERT_EQ(RESULT_OK, clientTransport->OpenConnection(LOOPBACK, port, &connectionId, 5000));
    }

    void TearDown() override
    {
        if (clientRpc) {
            clientRpc->Finalize();
        }
        if (serverRpc) {
            serverRpc->Finalize();
        }
        if (clientTransport) {
            clientTransport->Finalize();
        }
        if (serverTransport) {
            serverTransport->Finalize();
        }
    }

    RefHolder<FunctionStub> RegisterOnServer(FunctionStub::Fn fn, const UUID& id = OBJECT_ID)
    {
        RefHolder<FunctionStub> stub;
        stub.Attach(new FunctionStub(std::move(fn)));
        EXPECT_EQ(RESULT_OK, serverRpc->RegisterStub(id, stub.Get()));
        return stub;
    }

    RESULT Call(uint16_t method, const std::string& args, std::string* result, uint32_t timeoutMs = 5000,
                const UUID& object = OBJECT_ID)
    {
        auto request = NewStream(args);
        auto response = NewStream();
        const RESULT status =
            clientRpc->Execute(connectionId, object, method, request.Get(), response.Get(), timeoutMs);
        if (result != nullptr) {
            *result = Remaining(response.Get());
        }
        return status;
    }

    RefHolder<ITransport> serverTransport;
    RefHolder<ITransport> clientTransport;
    RefHolder<IRpc> serverRpc;
    RefHolder<IRpc> clientRpc;
    UUID connectionId;
    uint16_t port = 0;
};

TEST_F(RpcTest, RequestAndReplyCarryArgumentsResultAndStatus)
{
    UUID seenConnection;
    auto stub = RegisterOnServer([&](const UUID& conn, uint16_t method, IDataStream* in, IDataStream* out) {
        seenConnection = conn;
        uint32_t value = 0;
        in->ReadUint32(value);
        if (method == 2) {
            out->WriteBytes("ignored", 7);
            return RESULT_NOT_IMPLEMENTED;
        }
        if (method == 3) {
            std::string large(10000, '\0');
            for (size_t i = 0; i < large.size(); ++i) {
                large[i] = static_cast<char>(i * 7);
            }
            out->WriteBytes(large.data(), static_cast<uint32_t>(large.size()));
            return RESULT_OK;
        }
        out->WriteUint32(value + 1);
        out->WriteBytes("12345678", 8);
        return RESULT_OK;
    });

    auto args = NewStream();
    args->WriteUint32(41);
    std::string result;
    ASSERT_EQ(RESULT_OK, Call(84, Remaining(args.Get()), &result));
    ASSERT_EQ(12u, result.size());
    auto check = NewStream(result);
    uint32_t answer = 0;
    check->ReadUint32(answer);
    EXPECT_EQ(42u, answer);
    EXPECT_EQ(connectionId, seenConnection);
    EXPECT_EQ(OBJECT_ID, stub->lastObjectId);

    // A failing stub's status comes back, its bytes do not.
    EXPECT_EQ(RESULT_NOT_IMPLEMENTED, Call(2, Remaining(args.Get()), &result));
    EXPECT_TRUE(result.empty());

    // A result larger than one read chunk arrives whole and in order.
    ASSERT_EQ(RESULT_OK, Call(3, "", &result));
    ASSERT_EQ(10000u, result.size());
    bool intact = true;
    for (size_t i = 0; i < result.size(); ++i) {
        intact = intact && result[i] == static_cast<char>(i * 7);
    }
    EXPECT_TRUE(intact);
}

TEST_F(RpcTest, RequestAndReplyBytesOnTheWire)
{
    RefHolder<PayloadRecorder> serverSeen;
    serverSeen.Attach(new PayloadRecorder());
    serverTransport->AddNotify(serverSeen.Get());
    RefHolder<PayloadRecorder> clientSeen;
    clientSeen.Attach(new PayloadRecorder());
    clientTransport->AddNotify(clientSeen.Get());
    auto stub = RegisterOnServer([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteBytes("twelve bytes", 12);
        return RESULT_OK;
    });

    std::string result;
    ASSERT_EQ(RESULT_OK, Call(84, "abc", &result));
    EXPECT_EQ("twelve bytes", result);

    const std::string request = serverSeen->WaitFor(RPC_KIND_REQUEST);
    ASSERT_EQ(35u + 3u, request.size());
    EXPECT_EQ("00 a0 d9 be 21 9a c8 e1 11 9b 21 08 00 20 0c 9a 66 54 00", Hex(request.substr(0, 19)));
    EXPECT_EQ("abc", request.substr(35));

    const std::string reply = clientSeen->WaitFor(RPC_KIND_REPLY);
    ASSERT_EQ(37u, reply.size());
    EXPECT_EQ(request.substr(19, 16), reply.substr(1, 16));  // call id copied
    EXPECT_EQ("00 00 00 00 0c 00 00 00", Hex(reply.substr(17, 8)));

    // One-way with no arguments: kind 1, a bare 35-byte header, no reply.
    ASSERT_EQ(RESULT_OK, Call(84, "", nullptr, 0));
    const std::string oneWay = serverSeen->WaitFor(RPC_KIND_ONE_WAY);
    EXPECT_EQ(35u, oneWay.size());
    EXPECT_NE(request.substr(19, 16), oneWay.substr(19, 16));  // a call id per call
    serverTransport->RemoveNotify(serverSeen.Get());
    clientTransport->RemoveNotify(clientSeen.Get());
}

TEST_F(RpcTest, OneWayCallRunsTheStubAndSendsNoReply)
{
    RefHolder<PayloadRecorder> clientSeen;
    clientSeen.Attach(new PayloadRecorder());
    clientTransport->AddNotify(clientSeen.Get());
    auto stub = RegisterOnServer([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteBytes("x", 1);
        return RESULT_OK;
    });

    ASSERT_EQ(RESULT_OK, Call(1, "a", nullptr, 0));
    // A call with a reply after it: its reply is the only one to arrive, so
    // the one-way call (handled first, in order) sent none.
    ASSERT_EQ(RESULT_OK, Call(1, "b", nullptr));
    EXPECT_EQ(2, stub->calls.load());
    // The recorder may be called after the call has returned.
    EXPECT_FALSE(clientSeen->WaitFor(RPC_KIND_REPLY).empty());
    EXPECT_EQ(1u, clientSeen->Count(RPC_KIND_REPLY));
    clientTransport->RemoveNotify(clientSeen.Get());
}

TEST_F(RpcTest, StubRegistrationAndMissingStub)
{
    std::string result;
    EXPECT_EQ(RESULT_NO_STUB, Call(1, "", &result));
    EXPECT_TRUE(result.empty());

    auto first = RegisterOnServer([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteBytes("1", 1);
        return RESULT_OK;
    });
    RefHolder<FunctionStub> second;
    second.Attach(new FunctionStub([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteBytes("2", 1);
        return RESULT_OK;
    }));
    EXPECT_EQ(RESULT_FAIL, serverRpc->RegisterStub(OBJECT_ID, second.Get()));
    EXPECT_EQ(RESULT_INVALID_POINTER, serverRpc->RegisterStub(OBJECT_ID, nullptr));
    ASSERT_EQ(RESULT_OK, Call(1, "", &result));
    EXPECT_EQ("1", result);

    EXPECT_EQ(RESULT_OK, serverRpc->UnregisterStub(OBJECT_ID));
    EXPECT_EQ(RESULT_FAIL, serverRpc->UnregisterStub(OBJECT_ID));
    EXPECT_EQ(RESULT_NO_STUB, Call(1, "", &result));
}

TEST_F(RpcTest, UnknownConnectionFailsAtOnceAndLeavesNothingPending)
{
    UUID other;
    other.Generate();
    auto request = NewStream();
    auto response = NewStream();
    EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND,
              clientRpc->Execute(other, OBJECT_ID, 1, request.Get(), response.Get(), 60000));
    EXPECT_EQ(RESULT_INVALID_POINTER, clientRpc->Execute(connectionId, OBJECT_ID, 1, nullptr, response.Get(), 0));
    EXPECT_EQ(RESULT_INVALID_POINTER, clientRpc->Execute(connectionId, OBJECT_ID, 1, request.Get(), nullptr, 0));
}

TEST_F(RpcTest, LateReplyAfterTimeOutIsDropped)
{
    std::mutex gate;
    gate.lock();
    auto stub = RegisterOnServer([&](const UUID&, uint16_t method, IDataStream*, IDataStream* out) {
        if (method == 1) {
            std::lock_guard<std::mutex> wait(gate);  // held until the caller gave up
        }
        out->WriteBytes("late", 4);
        return RESULT_OK;
    });

    auto request = NewStream();
    auto response = NewStream();
    EXPECT_EQ(RESULT_TIMEOUT, clientRpc->Execute(connectionId, OBJECT_ID, 1, request.Get(), response.Get(), 200));
    gate.unlock();

    // The next call's reply is delivered after the late one (same order on
    // the wire), so by then the late reply has been seen and dropped.
    std::string result;
    ASSERT_EQ(RESULT_OK, Call(2, "", &result));
    EXPECT_EQ("late", result);
    EXPECT_EQ(2, stub->calls.load());
    EXPECT_EQ("", Remaining(response.Get()));
}

// The server side played by hand: no stub runs beside the recorder, so what
// the test sees does not depend on the order in which the transport calls
// its listeners.
TEST_F(RpcTest, ReplyCutShortFailsTheCall)
{
    ASSERT_EQ(RESULT_OK, serverRpc->Finalize());
    RefHolder<PayloadRecorder> serverSeen;
    serverSeen.Attach(new PayloadRecorder());
    serverTransport->AddNotify(serverSeen.Get());
    auto answer = [&](const std::string& request, const std::string& tail) {
        auto reply = NewStream(std::string(1, '\x02') + request.substr(19, 16) + tail);
        IDataStream* parts[1] = {reply.Get()};
        return serverTransport->Write(connectionId, RPC_MESSAGE_TYPE, parts, 1, 0);
    };

    auto request = NewStream();
    auto response = NewStream();
    std::atomic<RESULT> status{RESULT_OK};
    BackgroundCall caller(clientTransport.Get(), connectionId, [&] {
        // Longer than the ctest time-out: only a reply (or the close of a
        // test that failed) ends this call.
        status = clientRpc->Execute(connectionId, OBJECT_ID, 1, request.Get(), response.Get(), 600000);
    });
    const std::string first = serverSeen->WaitFor(RPC_KIND_REQUEST);
    ASSERT_EQ(35u, first.size());
    // The reply ends inside its status field.
    ASSERT_EQ(RESULT_OK, answer(first, std::string(2, '\0')));
    caller.Join();
    EXPECT_EQ(RESULT_FAIL, status.load());
    EXPECT_EQ("", Remaining(response.Get()));

    // A whole reply for the ended call comes late and is dropped; the next
    // call (answered after it on the same connection) gets its own result.
    ASSERT_EQ(RESULT_OK, answer(first, std::string("\0\0\0\0\4\0\0\0real", 12)));
    std::string next;
    BackgroundCall second(clientTransport.Get(), connectionId, [&] { status = Call(2, "", &next, 600000); });
    const std::string secondRequest = serverSeen->WaitFor(RPC_KIND_REQUEST, 1);
    ASSERT_EQ(35u, secondRequest.size());
    ASSERT_EQ(RESULT_OK, answer(secondRequest, std::string("\0\0\0\0\4\0\0\0next", 12)));
    second.Join();
    EXPECT_EQ(RESULT_OK, status.load());
    EXPECT_EQ("next", next);
    EXPECT_EQ("", Remaining(response.Get()));
    serverTransport->RemoveNotify(serverSeen.Get());
}

TEST_F(RpcTest, CallPendingOnClosedConnectionFailsAtOnce)
{
    std::mutex gate;
    gate.lock();
    std::atomic<bool> stubDone{false};
    auto stub = RegisterOnServer([&](const UUID&, uint16_t, IDataStream*, IDataStream*) {
        {
            std::lock_guard<std::mutex> wait(gate);
        }
        stubDone = true;
        return RESULT_OK;
    });

    std::atomic<RESULT> status{RESULT_OK};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        // Longer than the ctest time-out: only the close can end this call.
        status = Call(1, "", nullptr, 600000);
        done = true;
    });
    while (stub->calls.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clientTransport->CloseConnection(connectionId);
    caller.join();
    gate.unlock();
    while (!stubDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(done.load());
    EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND, status.load());
}

// Told of a close, waits until the call on that connection has ended, as a
// session's teardown joins the thread that made the call.
class JoiningListener : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream*) override { return RESULT_OK; }
    RESULT OnEvent(const UUID&, int32_t event) override
    {
        if (event == TRANSPORT_EVENT_CLOSED) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Bounded only so that a faulty build fails instead of hanging.
            m_joined = m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_callEnded; });
            m_handled = true;
            m_cv.notify_all();
        }
        return RESULT_OK;
    }
    void CallEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callEnded = true;
        m_cv.notify_all();
    }
    bool Joined()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_joined;
    }
    // The close reaches the listeners on the transport's own thread, which
    // may be after the call it ended has returned.
    bool WaitHandled()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_handled; });
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callEnded = false;
        m_handled = false;
        m_joined = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_callEnded = false;
    bool m_handled = false;
    bool m_joined = false;
};

TEST_F(RpcTest, CallEndsAtOnceWhenThePeerDropsWhileAListenerToldFirstWaitsForIt)
{
    // Listeners hear of a close in address order. One in static storage lies
    // below every heap object, so it is told before the remote-call layer.
    static JoiningListener listener;
    auto* rpc = dynamic_cast<RpcImpl*>(clientRpc.Get());
    ASSERT_NE(rpc, nullptr);
    ASSERT_TRUE(std::less<ITransport::ITransportNotify*>()(&listener, rpc));
    listener.Reset();
    ASSERT_EQ(RESULT_OK, clientTransport->AddNotify(&listener));

    std::mutex gate;
    gate.lock();
    std::atomic<bool> stubDone{false};
    std::mutex idLock;
    UUID serverSide;
    auto stub = RegisterOnServer([&](const UUID& connection, uint16_t, IDataStream*, IDataStream*) {
        {
            std::lock_guard<std::mutex> hold(idLock);
            serverSide = connection;
        }
        // The display holds its answer until the test has dropped it.
        {
            std::lock_guard<std::mutex> wait(gate);
        }
        stubDone = true;
        return RESULT_OK;
    });

    std::atomic<RESULT> status{RESULT_OK};
    std::thread caller([&] {
        status = Call(1, "", nullptr, 5000);  // the client's usual call time-out
        listener.CallEnded();
    });
    while (stub->calls.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard<std::mutex> hold(idLock);
        EXPECT_EQ(RESULT_OK, serverTransport->CloseConnection(serverSide));
    }
    caller.join();
    gate.unlock();
    while (!stubDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(listener.WaitHandled());
    clientTransport->RemoveNotify(&listener);

    // Ended by the close: the answer never comes, and a call that ran out
    // its time-out would say so (RESULT_TIMEOUT).
    EXPECT_EQ(RESULT_CONNECTION_NOT_FOUND, status.load());
    EXPECT_TRUE(listener.Joined());
}

TEST_F(RpcTest, ConcurrentCallersEachGetTheirOwnReply)
{
    auto stub = RegisterOnServer([](const UUID&, uint16_t method, IDataStream* in, IDataStream* out) {
        uint32_t value = 0;
        in->ReadUint32(value);
        out->WriteUint32(value * 1000 + method);
        return RESULT_OK;
    });

    constexpr int CALLERS = 8;
    constexpr int CALLS = 50;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < CALLERS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                auto request = NewStream();
                request->WriteUint32(static_cast<uint32_t>(t * CALLS + i));
                auto response = NewStream();
                const RESULT r = clientRpc->Execute(connectionId, OBJECT_ID, static_cast<uint16_t>(t), request.Get(),
                                                    response.Get(), 10000);
                uint32_t value = 0;
                if (r != RESULT_OK || Failed(response->ReadUint32(value)) ||
                    value != static_cast<uint32_t>((t * CALLS + i) * 1000 + t)) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(CALLERS * CALLS, stub->calls.load());
}

// The client answers calls too: the server calls a stub registered on it.
// Replies complete their caller on the connection's reader thread, so such a
// stub (which runs on the notification thread) may itself call over the
// transport that called it and get the answer.
TEST_F(RpcTest, ServerCallsTheClientWhoseStubMayCallBack)
{
    auto server = RegisterOnServer([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteString("inner");
        return RESULT_OK;
    });
    RefHolder<FunctionStub> callback;
    callback.Attach(new FunctionStub([&](const UUID&, uint16_t method, IDataStream*, IDataStream* out) {
        if (method == 0) {
            out->WriteString("pong");
            return RESULT_OK;
        }
        auto request = NewStream();
        auto response = NewStream();
        const RESULT r = clientRpc->Execute(connectionId, OBJECT_ID, 1, request.Get(), response.Get(), 30000);
        std::string text;
        response->ReadString(text);
        out->WriteString(text + "+outer");
        return r;
    }));
    const UUID callbackId(0x11111111u, 0x2222, 0x3333, 0x4444555566667777ull);
    ASSERT_EQ(RESULT_OK, clientRpc->RegisterStub(callbackId, callback.Get()));

    for (const auto& [method, expected] : {std::make_pair(0, "pong"), std::make_pair(1, "inner+outer")}) {
        auto request = NewStream();
        auto response = NewStream();
        ASSERT_EQ(RESULT_OK, serverRpc->Execute(connectionId, callbackId, static_cast<uint16_t>(method), request.Get(),
                                                response.Get(), 60000));
        std::string text;
        ASSERT_EQ(RESULT_OK, response->ReadString(text));
        EXPECT_EQ(expected, text);
    }
}

TEST_F(RpcTest, MalformedMessagesAreIgnored)
{
    auto stub = RegisterOnServer([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteBytes("ok", 2);
        return RESULT_OK;
    });
    // Sent straight through the client's transport to the server's RpcImpl.
    const std::vector<std::string> payloads = {
        std::string(),                                   // empty
        std::string("\x07", 1) + std::string(40, 'z'),   // unknown kind
        std::string("\x00\xa0\xd9", 3),                  // request cut inside its header
        std::string("\x02", 1) + std::string(24, '\0'),  // reply no call waits for
        std::string("\x02\x01\x02", 3),                  // reply cut inside its call id
    };
    for (const auto& payload : payloads) {
        auto part = NewStream(payload);
        IDataStream* parts[1] = {part.Get()};
        ASSERT_EQ(RESULT_OK, clientTransport->Write(connectionId, RPC_MESSAGE_TYPE, parts, 1, 0));
    }
    // Another message type with a request-shaped payload is not a call.
    auto header = NewStream(std::string(1, '\0'));
    OBJECT_ID.Serialize(header.Get());
    header->WriteUint16(1);
    UUID().Serialize(header.Get());
    IDataStream* parts[1] = {header.Get()};
    ASSERT_EQ(RESULT_OK, clientTransport->Write(connectionId, UUID(1, 2, 3, 4), parts, 1, 0));

    std::string result;
    ASSERT_EQ(RESULT_OK, Call(1, "", &result));
    EXPECT_EQ("ok", result);
    EXPECT_EQ(1, stub->calls.load());
}

// A client that speaks the framed wire from a plain socket, so that a test
// decides which requests arrive together.
class RawClient {
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::string greeting;
        m_ready = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && Receive(49, &greeting);
    }
    ~RawClient() { ::close(m_fd); }
    bool Ready() const { return m_ready; }
    bool Send(const std::string& bytes) { return ::send(m_fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()); }
    // True when bytes arrived within timeoutMs.
    bool Readable(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    bool Receive(size_t n, std::string* out)
    {
        out->clear();
        while (out->size() < n && Readable(5000)) {
            char buffer[512];
            const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof(buffer), n - out->size()), 0);
            if (got <= 0) {
                return false;
            }
            out->append(buffer, static_cast<size_t>(got));
        }
        return out->size() == n;
    }

private:
    int m_fd = -1;
    bool m_ready = false;
};

std::string Le(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
    return out;
}

// The wire form of a message type, object or call id.
std::string IdBytes(const UUID& id)
{
    return Le(id.data1, 4) + Le(id.data2, 2) + Le(id.data3, 2) +
           std::string(reinterpret_cast<const char*>(id.data4), 8);
}

std::string Frame(const std::string& payload)
{
    return std::string("TVLMSG\0", 7) + Le(payload.size(), 4) + IdBytes(RPC_MESSAGE_TYPE) + payload;
}

std::string RequestFrame(uint16_t method, uint32_t call)
{
    return Frame(std::string(1, '\0') + IdBytes(OBJECT_ID) + Le(method, 2) + IdBytes(UUID(call, 0, 0, 0)));
}

// The reply of a stub that answers "ok".
std::string OkReplyFrame(uint32_t call)
{
    return Frame(std::string(1, '\2') + IdBytes(UUID(call, 0, 0, 0)) + Le(0, 4) + Le(2, 4) + "ok");
}

// Requests that arrive together from the peer: their replies are answered
// together in one send, but never wait for a stub that may take long.
TEST_F(RpcTest, RepliesToRequestsThatArriveTogetherLeaveTogetherUnlessAStubMayTakeLong)
{
    RawClient peer(port);
    ASSERT_TRUE(peer.Ready());
    std::mutex lock;
    std::condition_variable changed;
    bool probe = false;
    int earlierReplySeen = -1;
    bool released = false;
    auto stub = RegisterOnServer([&](const UUID&, uint16_t method, IDataStream*, IDataStream* out) {
        std::unique_lock<std::mutex> guard(lock);
        if (method == 2 && probe) {
            // Whether the reply to the request before this one leaves
            // while this stub runs (the test reads nothing meanwhile).
            guard.unlock();
            const bool seen = peer.Readable(100);
            guard.lock();
            earlierReplySeen = seen;
            changed.notify_all();
        } else if (method == 3) {
            // A stub that waits until the test has the reply before it.
            changed.wait_for(guard, std::chrono::seconds(10), [&] { return released; });
        }
        out->WriteBytes("ok", 2);
        return RESULT_OK;
    });
    auto exchange = [&](const std::string& requests, const std::string& expected) {
        std::string replies;
        EXPECT_TRUE(peer.Send(requests));
        EXPECT_TRUE(peer.Receive(expected.size(), &replies));
        EXPECT_EQ(expected, replies);
    };
    // Every stub that has run counts as quick, however loaded the machine:
    // what is held then depends on the order of the requests alone.
    static_cast<RpcImpl*>(serverRpc.Get())->SetQuickStubLimit(std::chrono::seconds(60));
    exchange(RequestFrame(1, 1), OkReplyFrame(1));

    // A stub seen running quickly the last time may run while replies wait
    // for it.
    exchange(RequestFrame(2, 10), OkReplyFrame(10));
    {
        std::lock_guard<std::mutex> guard(lock);
        probe = true;
    }
    ASSERT_TRUE(peer.Send(RequestFrame(1, 11) + RequestFrame(2, 12)));
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return earlierReplySeen >= 0; }));
        EXPECT_EQ(0, earlierReplySeen) << "the first reply left before the second request ran";
        probe = false;
    }
    std::string replies;
    ASSERT_TRUE(peer.Receive(2 * OkReplyFrame(0).size(), &replies));
    EXPECT_EQ(OkReplyFrame(11) + OkReplyFrame(12), replies);

    // A stub not seen before may take long: what is held leaves first.
    ASSERT_TRUE(peer.Send(RequestFrame(1, 51) + RequestFrame(3, 52)));
    const bool beforeTheStubEnded = peer.Receive(OkReplyFrame(51).size(), &replies);
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(beforeTheStubEnded) << "a reply waited for a stub that took long";
    EXPECT_EQ(OkReplyFrame(51), replies);
    ASSERT_TRUE(peer.Receive(OkReplyFrame(52).size(), &replies));
    EXPECT_EQ(OkReplyFrame(52), replies);
}

// A channel's listener that takes the replies on the reader thread, and
// records the kind of each remote-call message offered to it there and
// delivered to it on the notification thread.
class ReplyTakingListener : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    bool OnReaderThreadData(const UUID&, const UUID& messageType, IDataStream* data) override
    {
        const uint8_t kind = Kind(messageType, data);
        std::lock_guard<std::mutex> lock(m_mutex);
        offered.push_back(kind);
        return kind == RPC_KIND_REPLY;
    }
    RESULT OnDataReady(UUID, UUID messageType, IDataStream* data) override
    {
        const uint8_t kind = Kind(messageType, data);
        std::lock_guard<std::mutex> lock(m_mutex);
        delivered.push_back(kind);
        m_cv.notify_all();
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t) override { return RESULT_OK; }
    bool WaitDelivered(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.size() >= count; });
    }
    std::vector<uint8_t> Offered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return offered;
    }
    std::vector<uint8_t> Delivered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return delivered;
    }

private:
    static uint8_t Kind(const UUID& messageType, IDataStream* data)
    {
        uint8_t kind = 0xFF;
        if (messageType == RPC_MESSAGE_TYPE) {
            data->ReadUint8(kind);
        }
        return kind;
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint8_t> offered;
    std::vector<uint8_t> delivered;
};

TEST_F(RpcTest, AChannelsListenerIsOfferedEachMessageOnTheReaderThreadFirst)
{
    auto stub = RegisterOnServer([](const UUID&, uint16_t, IDataStream*, IDataStream* out) {
        out->WriteString("done");
        return RESULT_OK;
    });
    RefHolder<ReplyTakingListener> listener;
    listener.Attach(new ReplyTakingListener());
    RpcChannel channel;
    ASSERT_EQ(RESULT_OK, channel.Create(LOOPBACK, listener.Get()));
    ASSERT_EQ(RESULT_OK, channel.Open(port, 5000));
    for (int i = 0; i < 2; ++i) {
        auto request = NewStream();
        auto response = NewStream();
        ASSERT_EQ(RESULT_OK, channel.Rpc()->Execute(channel.Id(), OBJECT_ID, 0, request.Get(), response.Get(), 5000));
    }
    // A one-way call from the server is read after both replies and queued
    // behind whatever they left for the notification thread.
    auto request = NewStream();
    auto response = NewStream();
    ASSERT_EQ(RESULT_OK, serverRpc->Execute(channel.Id(), OBJECT_ID, 1, request.Get(), response.Get(), 0));
    ASSERT_TRUE(listener->WaitDelivered(1));

    const std::vector<uint8_t> kinds = {RPC_KIND_REPLY, RPC_KIND_REPLY, RPC_KIND_ONE_WAY};
    EXPECT_EQ(kinds, listener->Offered());
    // The replies it took were not handed to the notification thread.
    EXPECT_EQ(std::vector<uint8_t>{RPC_KIND_ONE_WAY}, listener->Delivered());
}

TEST(RpcLifecycle, InitializeFinalizeAndUnboundUse)
{
    RefHolder<IRpc> rpc;
    IRpc* raw = nullptr;
    ASSERT_EQ(RESULT_OK, Rpc::CreateInstance(&raw));
    rpc.Attach(raw);
    EXPECT_EQ(RESULT_INVALID_POINTER, rpc->Initialize(nullptr, true));
    EXPECT_EQ(RESULT_NOT_INITIALIZED, rpc->Finalize());

    DataStreamPair pair;
    ASSERT_NE(nullptr, pair.GetRequest());
    ASSERT_NE(nullptr, pair.GetResponse());
    EXPECT_EQ(RESULT_NOT_INITIALIZED, rpc->Execute(UUID(), OBJECT_ID, 1, pair.GetRequest(), pair.GetResponse(), 0));
    ITransport* none = nullptr;
    EXPECT_EQ(RESULT_NOT_INITIALIZED, rpc->GetTransport(&none));
    EXPECT_EQ(nullptr, none);

    ITransport* transport = nullptr;
    ASSERT_EQ(RESULT_OK, NetworkTransport::CreateInstance(0, 0, &transport));
    RefHolder<ITransport> holder;
    holder.Attach(transport);
    ASSERT_EQ(RESULT_OK, holder->Initialize(true, true));
    ASSERT_EQ(RESULT_OK, rpc->Initialize(transport, true));
    ITransport* got = nullptr;
    ASSERT_EQ(RESULT_OK, rpc->GetTransport(&got));
    EXPECT_EQ(transport, got);
    got->Release();
    EXPECT_EQ(RESULT_OK, rpc->Finalize());
    EXPECT_EQ(RESULT_NOT_INITIALIZED, rpc->Finalize());
    holder->Finalize();
}

}  // namespace
