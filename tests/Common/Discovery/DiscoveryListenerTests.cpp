// The listener on the real port, fed by datagrams from another process.
#include "IDiscoveryListener.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;

namespace {

// Runs the discovery listener on its real UDP port with a python3 process as the sender. A
// datagram goes to the loopback broadcast address, the listener turns it into an announcement and
// calls OnDiscovery on the registered Collector, which stores it and wakes the test waiting in
// WaitForCount. A test registers the Collector, starts the listener and calls WaitUntilListening
// before it sends its own datagrams, because anything sent before the socket is bound is lost.
// Another test looks at observer registration and the references it holds, without traffic.
const UUID SERVICE(std::string("4bb66990-daad-11e3-9c1a-0800200c9a66"));

// An observer that keeps what it is told. The listener calls it while the test thread waits, so
// its methods take m_mutex before they touch the records.
class Collector : public IDiscoveryListener::IDiscoveryListenerNotify, public IRefCountImpl {
public:
    RESULT OnDiscovery(const DiscoveryAnnouncement* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stores a copy of the announcement, so the test can look at it after this call has
        // returned.
        records.push_back(*record);
        m_cv.notify_all();
        return RESULT_OK;
    }
    // Returns true once at least this many records are there, including those that came before the
    // call, and false when the time runs out. More records than asked for also satisfy it, so a
    // test that needs an exact number checks the size as well.
    bool WaitForCount(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return records.size() >= count; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records.clear();
    }
    // Takes a reference and gives it back; the value returned by Release() is the count as it was
    // before the call.
    int32_t RefCount()
    {
        AddRef();
        return Release();
    }
    // The tests index this directly, without the lock, after they have waited for the count they
    // expect.
    std::vector<DiscoveryAnnouncement> records;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive, so the shift yields an index from 0 to
    // 15. Every byte gives two digits, 'D' (0x44) becoming "44", as bytes.fromhex needs.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Sends each datagram from a separate process, as a display would; to the
// loopback broadcast address, so other sockets bound to the port (clients
// started by other tests) cannot take it.
void SendFromAnotherProcess(const std::vector<std::string>& datagrams)
{
    // SO_BROADCAST has to be set, or the system refuses to send to a broadcast address. The short
    // sleep spaces the datagrams out.
    std::string command =
        "python3 -c \"import socket,sys,time\n"
        "s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
        "for h in sys.argv[1:]:\n"
        "    s.sendto(bytes.fromhex(h), ('127.255.255.255', 55001)); time.sleep(0.01)\"";
    for (const auto& d : datagrams) {
        // An empty datagram is passed as '' because the shell would otherwise drop the argument.
        // Hex digits need no quoting.
        command += " " + (d.empty() ? std::string("''") : ToHex(d));
    }
    // std::system waits for the process, so the datagrams have been sent when this returns.
    ASSERT_EQ(0, std::system(command.c_str()));
}

// The socket is bound on the listener thread's first pass: announce until
// something arrives, then start from an empty record list.
void WaitUntilListening(Collector* collector)
{
    // Up to 40 probes with a wait of 250 ms each, about ten seconds plus the time to start the
    // processes. One answer is enough to go on.
    for (int attempt = 0; attempt < 40; ++attempt) {
        SendFromAnotherProcess({"DISC4bb66990-daad-11e3-9c1a-0800200c9a66-1-1-1-Probe"});
        if (collector->WaitForCount(1, std::chrono::milliseconds(250))) {
            break;
        }
    }
    // Probes still queued are drained within one pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Clearing comes after the pause; the other way round, a late probe would land among the
    // records that the test counts.
    collector->Clear();
}

RefHolder<IDiscoveryListener> MakeListener(uint16_t port)
{
    IDiscoveryListener* raw = nullptr;
    // A non-fatal check, because the fatal ASSERT macros can be used only in functions that return
    // void.
    EXPECT_EQ(RESULT_OK, NetworkDiscoveryListener::CreateNetworkDiscoveryListener(port, SERVICE, &raw));
    RefHolder<IDiscoveryListener> listener;
    listener.Attach(raw);
    return listener;
}

TEST(DiscoveryListener, AnnouncementsFromDatagramsOfAnotherProcess)
{
    // The port argument has no effect: the listener binds 55001 anyway.
    auto listener = MakeListener(1600);
    RefHolder<Collector> collector;
    collector.Attach(new Collector());
    ASSERT_EQ(RESULT_OK, listener->AddNotify(collector.Get()));
    ASSERT_EQ(RESULT_OK, listener->Start(-1));
    WaitUntilListening(collector.Get());

    const std::string head = "DISC4bb66990-daad-11e3-9c1a-0800200c9a66-";
    const std::string display = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    // Six datagrams, of which three become records: the wrong-case magic, the other service and
    // the 2100 bytes of x are dropped without a call to the observer.
    SendFromAnotherProcess({
        head + "c0a80105-cf6c-1-Meeting Room\n" + display + "\nAB=x;",
        "disc4bb66990-daad-11e3-9c1a-0800200c9a66-c0a80105-cf6c-1-lower magic",
        "DISC00000000-daad-11e3-9c1a-0800200c9a66-c0a80105-cf6c-1-other service",
        std::string(2100, 'x'),                           // longer than the buffer
        head + "0a000001-1-2-" + std::string(1500, 'N'),  // over-long name, cut
        head + "0a000002-2-3-Second\n" + display + "\nA=line1%0Aline2",
    });
    ASSERT_TRUE(collector->WaitForCount(3));
    EXPECT_EQ(RESULT_OK, listener->Stop());

    // WaitForCount would accept more than three, so the exact number is checked here.
    ASSERT_EQ(3u, collector->records.size());
    const auto& first = collector->records[0];
    EXPECT_EQ(0xc0a80105u, first.ipv4);
    // Numbers in the datagram are hexadecimal: cf6c is 53100.
    EXPECT_EQ(53100, first.port);
    EXPECT_EQ(1u, first.flags);
    EXPECT_EQ("Meeting Room", first.name);
    EXPECT_EQ(UUID(display), first.id);
    EXPECT_EQ("AB=x;", first.attributes);
    // The name of 1500 characters is cut to 1023 and the announcement is still delivered. It has
    // no id line, hence the nil id.
    EXPECT_EQ(1023u, collector->records[1].name.size());
    EXPECT_TRUE(collector->records[1].id.IsNil());
    EXPECT_EQ("Second", collector->records[2].name);
    EXPECT_EQ("A=line1\nline2", collector->records[2].attributes);

    EXPECT_EQ(RESULT_OK, listener->RemoveNotify(collector.Get()));
}

TEST(DiscoveryListener, ObserverRegistration)
{
    auto listener = MakeListener(55001);
    RefHolder<Collector> collector;
    collector.Attach(new Collector());
    const int32_t before = collector->RefCount();
    EXPECT_EQ(RESULT_INVALID_POINTER, listener->AddNotify(nullptr));
    EXPECT_EQ(RESULT_INVALID_POINTER, listener->RemoveNotify(nullptr));
    EXPECT_EQ(RESULT_FAIL, listener->RemoveNotify(collector.Get()));
    EXPECT_EQ(RESULT_OK, listener->AddNotify(collector.Get()));
    EXPECT_EQ(RESULT_OK, listener->AddNotify(collector.Get()));
    // The second AddNotify succeeds but takes no further reference, so one RemoveNotify is enough
    // to bring the count back.
    EXPECT_EQ(before + 1, collector->RefCount());
    EXPECT_EQ(RESULT_OK, listener->RemoveNotify(collector.Get()));
    EXPECT_EQ(before, collector->RefCount());
    EXPECT_EQ(RESULT_FAIL, listener->RemoveNotify(collector.Get()));

    // Released with an observer still registered: the listener lets go of it.
    EXPECT_EQ(RESULT_OK, listener->AddNotify(collector.Get()));
    // Dropping the listener must also release the observer's reference, or the count would stay at
    // before + 1.
    listener.Reset();
    EXPECT_EQ(before, collector->RefCount());
}

TEST(DiscoveryListener, StopsWithoutTrafficAndCanListenAgain)
{
    auto listener = MakeListener(55001);
    RefHolder<Collector> collector;
    collector.Attach(new Collector());
    listener->AddNotify(collector.Get());
    ASSERT_EQ(RESULT_OK, listener->Start(-1));
    // Stops straight after the start with no datagram sent, so Stop() must not depend on traffic
    // to return.
    ASSERT_EQ(RESULT_OK, listener->Stop());
    // The same listener starts again with the observer still registered; the record below shows
    // that both the socket and the registration work after the restart.
    ASSERT_EQ(RESULT_OK, listener->Start(-1));
    WaitUntilListening(collector.Get());
    SendFromAnotherProcess({"DISC4bb66990-daad-11e3-9c1a-0800200c9a66-1-2-3-Again"});
    ASSERT_TRUE(collector->WaitForCount(1));
    EXPECT_EQ("Again", collector->records[0].name);
    listener->Stop();
    listener->RemoveNotify(collector.Get());
}

}  // namespace
