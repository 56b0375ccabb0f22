/*
 * These tests drive sockets made by Socket::CreateInstance over real loopback connections,
 * covering creation, datagrams, waiting, waking, accepting and name lookup. DatagramPair supplies
 * a bound receiver with its sender, Released frees a single socket, and DescriptorsExhausted takes
 * away free descriptors for the test of a wake-up that cannot be made. The waits answer 0 for
 * readable, 1 for a time-out and 2 for a wake. Waits without limit run on a second thread, while
 * the test thread sends the wake or datagram that ends them.
 */
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ISocket.h"
#include "ResultCodes.h"
#include "SocketImpl.h"

using tavrelo::RESULT_FAIL;
using tavrelo::RESULT_OK;

namespace {

// Calls Release at the end of the scope, which also covers an ASSERT that leaves the test early. A
// null pointer is skipped.
struct Released {
    explicit Released(ISocket* s) : socket(s) {}
    ~Released()
    {
        if (socket != nullptr)
            socket->Release();
    }
    ISocket* socket;
};

// A UDP receiver bound to a loopback port and a sender; ready when both
// were made and the receiver is bound.
struct DatagramPair {
    DatagramPair()
    {
        // The chain stops at its first failure and leaves ready false; a socket not yet reached
        // stays null, which the destructor allows for. Port 0 lets the system pick a free port, so
        // the end point must be read back after Bind for the sender to have a target.
        ready = Socket::CreateInstance(&receiver, SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP) ==
                    RESULT_OK &&
                Socket::CreateInstance(&sender, SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP) ==
                    RESULT_OK &&
                receiver->Bind(IPEndPoint(IPEndPoint::WellKnownAddress(1), 0)) == RESULT_OK &&
                receiver->GetLocalEndPoint(&local) == RESULT_OK;
    }
    ~DatagramPair()
    {
        for (ISocket* socket : {receiver, sender}) {
            if (socket != nullptr)
                socket->Release();
        }
    }
    // A copy would hold the same two pointers and release them a second time.
    DatagramPair(const DatagramPair&) = delete;
    DatagramPair& operator=(const DatagramPair&) = delete;

    ISocket* receiver = nullptr;
    ISocket* sender = nullptr;
    IPEndPoint local;
    bool ready = false;
};

// Reads a SOL_SOCKET option from the descriptor below the interface, so the socket must really be
// a SocketImpl. If getsockopt fails, the result stays -1.
int IntOption(ISocket* socket, int name)
{
    int value = -1;
    socklen_t length = sizeof(value);
    ::getsockopt(static_cast<SocketImpl*>(socket)->GetHandle(), SOL_SOCKET, name, &value, &length);
    return value;
}

TEST(SocketImpl, CreateMapsFamilyTypeAndProtocol)
{
    struct Case {
        int32_t family, type, protocol;
        int32_t expected;
        // Compared just for rows that expect success; the -1 in the failing rows is a filler.
        int reuse;
    };
    const Case cases[] = {
        {SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP, RESULT_OK, 1},
        {SOCKET_FAMILY_INET, SOCKET_TYPE_STREAM, SOCKET_PROTOCOL_TCP, RESULT_OK, 0},
        {1, SOCKET_TYPE_STREAM, SOCKET_PROTOCOL_TCP, RESULT_FAIL, -1},
        {SOCKET_FAMILY_INET, SOCKET_TYPE_STREAM, 2, RESULT_FAIL, -1},
    };
    for (const Case& c : cases) {
        ISocket* socket = nullptr;
        EXPECT_EQ(c.expected, Socket::CreateInstance(&socket, c.family, c.type, c.protocol));
        Released guard(socket);
        ASSERT_NE(nullptr, socket);  // set even when creation failed
        if (c.expected == RESULT_OK) {
            // The option counts as on for any non-zero value, so it is folded to 0 or 1 before
            // comparing.
            EXPECT_EQ(c.reuse, IntOption(socket, SO_REUSEADDR) != 0 ? 1 : 0);
        }
        EXPECT_EQ(RESULT_OK, socket->Close());
        // Closing a socket that is already closed must succeed as well.
        EXPECT_EQ(RESULT_OK, socket->Close());
    }
}

TEST(SocketImpl, DatagramsWaitReadableAndRecvTerminator)
{
    DatagramPair pair;
    ASSERT_TRUE(pair.ready);
    ISocket* receiver = pair.receiver;
    ISocket* sender = pair.sender;
    const IPEndPoint& local = pair.local;
    EXPECT_EQ(0x7F000001u, local.GetAddress());

    // Nothing has been sent yet, so this wait has to run into its time-out.
    EXPECT_EQ(1, receiver->WaitReadable(0, 20000));

    struct Case {
        std::string datagram;
        int32_t size;
        int32_t count;
        bool terminated;
    };
    // Four bytes in a size of 10 leave room for a closing zero, expected at buffer[5]. Ten bytes
    // fill the size, so buffer[11] must keep its 'x' instead of getting a zero past the end.
    const Case cases[] = {{"abcd", 10, 4, true}, {"0123456789", 10, 10, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(RESULT_OK, sender->SendTo(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()), local));
        EXPECT_EQ(0, receiver->WaitReadable(1, 0));
        // Twelve bytes are one guard in front, up to ten of data and one guard behind.
        char buffer[12];
        std::memset(buffer, 'x', sizeof(buffer));
        int32_t received = 0;
        IPEndPoint from;
        ASSERT_EQ(RESULT_OK, receiver->RecvFrom(buffer + 1, c.size, &received, &from));
        EXPECT_EQ(c.count, received);
        EXPECT_EQ(0x7F000001u, from.GetAddress());
        EXPECT_EQ(c.terminated, buffer[1 + c.count] == 0);
        EXPECT_EQ('x', buffer[0]);
    }

    // A negative size or a failed receive never writes before the buffer.
    char guarded[4] = {'g', 'g', 'g', 'g'};
    int32_t received = 0;
    EXPECT_EQ(RESULT_FAIL, receiver->Recv(guarded + 2, -1, &received));
    // No datagram is queued here; a blocking receive would hang the test instead of failing.
    receiver->SetBlocking(false);
    EXPECT_EQ(RESULT_FAIL, receiver->Recv(guarded + 2, 2, &received));
    EXPECT_EQ(-1, received);
    EXPECT_EQ(std::string("gggg"), std::string(guarded, 4));
}

TEST(SocketImpl, WaitWithoutLimitEndsOnlyOnWakeOrDatagram)
{
    DatagramPair pair;
    ASSERT_TRUE(pair.ready);
    ISocket* receiver = pair.receiver;

    // A wake that comes first ends the next wait at once; a time-out still ends a bounded one.
    ASSERT_EQ(RESULT_OK, receiver->WakeWait());
    // The wake is remembered although nobody was waiting, and this wait uses it up: the next one,
    // with no new wake, returns 1.
    EXPECT_EQ(2, receiver->WaitReadableOrWake(-1));
    EXPECT_EQ(1, receiver->WaitReadableOrWake(20));

    // Without limit: still waiting until another thread wakes it ...
    auto woken = std::async(std::launch::async, [&] { return receiver->WaitReadableOrWake(-1); });
    // A time-out of the future means that the wait is still blocked after 300 ms.
    EXPECT_EQ(std::future_status::timeout, woken.wait_for(std::chrono::milliseconds(300)));
    ASSERT_EQ(RESULT_OK, receiver->WakeWait());
    EXPECT_EQ(2, woken.get());
    // ... or a datagram comes.
    auto readable = std::async(std::launch::async, [&] { return receiver->WaitReadableOrWake(-1); });
    // The wake sent above was consumed by the first thread, so this wait must block again until
    // the datagram arrives.
    EXPECT_EQ(std::future_status::timeout, readable.wait_for(std::chrono::milliseconds(300)));
    ASSERT_EQ(RESULT_OK, pair.sender->SendTo("x", 1, pair.local));
    EXPECT_EQ(0, readable.get());
}

// While it lasts, no descriptor can be made: the limit of open files sits
// at the lowest free one.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        // dup returns the lowest free number, and the limit is one above the highest number
        // allowed. If dup gives 7, then 0 to 6 are in use; a limit of 7 permits just those, so the
        // next descriptor cannot be made.
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit lowered = m_saved;
        // The soft limit alone is lowered, since an unprivileged process may raise it again up to
        // the unchanged hard limit.
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        // When dup failed, the limit is left alone and Lowered() tells the test so.
        m_lowered = lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorsExhausted() { Restore(); }
    bool Lowered() const { return m_lowered; }
    // Clearing the flag makes a second call do nothing, so the destructor can follow an explicit
    // Restore.
    void Restore()
    {
        if (m_lowered)
            setrlimit(RLIMIT_NOFILE, &m_saved);
        m_lowered = false;
    }

private:
    rlimit m_saved{};
    bool m_lowered = false;
};

TEST(SocketImpl, WakeUpThatCouldNotBeMadeIsMadeAgainAndMeanwhileWaitsAreBounded)
{
    using Clock = std::chrono::steady_clock;
    // The sockets need descriptors themselves, so the pair must be made before the limit drops.
    DatagramPair pair;
    ASSERT_TRUE(pair.ready);
    ISocket* receiver = pair.receiver;
    DescriptorsExhausted exhausted;
    ASSERT_TRUE(exhausted.Lowered());

    // The wake-up cannot be made: a wait without limit neither returns at
    // once (a caller that waits again would spin) nor lasts for ever, and a
    // wake sent meanwhile is not lost.
    const Clock::time_point start = Clock::now();
    // With no wake-up to wait on, the endless wait must report a time-out, here after at least 50
    // ms and under 2 s.
    EXPECT_EQ(1, receiver->WaitReadableOrWake(-1));
    const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waitedMs, 50);
    EXPECT_LT(waitedMs, 2000);
    EXPECT_EQ(RESULT_OK, receiver->WakeWait());
    EXPECT_EQ(2, receiver->WaitReadableOrWake(-1));

    // Descriptors again: the next waits wait until they are woken.
    exhausted.Restore();
    // Two rounds show that a wake ends one wait and leaves the next one blocking again.
    for (int round = 0; round < 2; ++round) {
        auto woken = std::async(std::launch::async, [&] { return receiver->WaitReadableOrWake(-1); });
        EXPECT_EQ(std::future_status::timeout, woken.wait_for(std::chrono::milliseconds(300)));
        ASSERT_EQ(RESULT_OK, receiver->WakeWait());
        EXPECT_EQ(2, woken.get());
    }
}

TEST(SocketImpl, AcceptedSocketReportsListenersKindAndEndPoints)
{
    ISocket* listener = nullptr;
    ASSERT_EQ(RESULT_OK,
              Socket::CreateInstance(&listener, SOCKET_FAMILY_INET, SOCKET_TYPE_STREAM, SOCKET_PROTOCOL_TCP));
    Released g1(listener);
    // Port 0 again: the client connects to the end point read back below.
    ASSERT_EQ(RESULT_OK, listener->Bind(IPEndPoint(0x7F000001u, 0)));
    ASSERT_EQ(RESULT_OK, listener->Listen(4));
    IPEndPoint local;
    listener->GetLocalEndPoint(&local);

    ISocket* client = nullptr;
    ASSERT_EQ(RESULT_OK, Socket::CreateInstance(&client, SOCKET_FAMILY_INET, SOCKET_TYPE_STREAM, SOCKET_PROTOCOL_TCP));
    Released g2(client);
    ASSERT_EQ(RESULT_OK, client->Connect(local));
    ISocket* accepted = nullptr;
    ASSERT_EQ(RESULT_OK, listener->Accept(&accepted));
    auto* impl = static_cast<SocketImpl*>(accepted);
    // The kind is not passed to Accept, so the new socket has to report it by itself.
    EXPECT_EQ(SOCKET_FAMILY_INET, impl->GetFamily());
    EXPECT_EQ(SOCKET_TYPE_STREAM, impl->GetType());
    EXPECT_EQ(SOCKET_PROTOCOL_TCP, impl->GetProtocol());
    IPEndPoint peer;
    ASSERT_EQ(RESULT_OK, accepted->GetPeerEndPoint(&peer));
    EXPECT_EQ(0x7F000001u, peer.GetAddress());

    ASSERT_EQ(RESULT_OK, client->Send("hi", 2));
    char buffer[8];
    int32_t received = 0;
    EXPECT_EQ(RESULT_OK, accepted->Recv(buffer, sizeof(buffer), &received));
    EXPECT_EQ(2, received);
    // A vanished peer: sending never raises SIGPIPE.
    EXPECT_EQ(0, accepted->Release());  // one Release destroys it
    client->Shutdown();
    // Gives the closing of the other end time to reach the client. The send must then come back as
    // a failure; an unhandled SIGPIPE would end the test process.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RESULT_FAIL, client->Send("again", 5));
}

TEST(SocketImpl, ResolvesHostNames)
{
    ISocket* socket = nullptr;
    Socket::CreateInstance(&socket, SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP);
    Released guard(socket);
    uint32_t address = 0;
    EXPECT_EQ(RESULT_OK, socket->ResolveHostName("127.0.0.1", &address));
    EXPECT_EQ(0x7F000001u, address);
    EXPECT_EQ(RESULT_OK, socket->ResolveHostName("localhost", &address));
    // Compares the top byte alone, so another address in 127.x.x.x passes too: 0x7F000101 >> 24 is
    // 0x7F.
    EXPECT_EQ(0x7Fu, address >> 24);
    // Reset so that the check for a non-zero address cannot pass on the result of the lookup
    // before.
    address = 0;
    EXPECT_EQ(RESULT_OK, socket->ResolveHostName("", &address));
    EXPECT_NE(0u, address);
    uint32_t untouched = 42;
    // 300 characters are more than a DNS name may have, and the .invalid domain is reserved to
    // have no hosts. Both failures must leave the output at 42.
    EXPECT_EQ(RESULT_FAIL, socket->ResolveHostName(std::string(300, 'a'), &untouched));
    EXPECT_EQ(RESULT_FAIL, socket->ResolveHostName("no-such-host.invalid", &untouched));
    EXPECT_EQ(42u, untouched);

    std::vector<uint32_t> addresses{1, 2, 3};
    EXPECT_EQ(RESULT_OK, socket->GetLocalIpv4Addresses(&addresses));
    for (uint32_t a : addresses)
        EXPECT_NE(0x7Fu, a >> 24);
    uint32_t wifi = 7;
    // The address itself is not checked, because it depends on the machine.
    EXPECT_EQ(RESULT_OK, socket->GetLocalIpv4WifiAddress(&wifi));

    EXPECT_EQ(0u, IPEndPoint::WellKnownAddress(0));
    EXPECT_EQ(0xFFFFFFFFu, IPEndPoint::WellKnownAddress(3));
    // An index with no address of its own gives 0.
    EXPECT_EQ(0u, IPEndPoint::WellKnownAddress(9));
}

}  // namespace
