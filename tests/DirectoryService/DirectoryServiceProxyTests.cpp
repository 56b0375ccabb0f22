// The directory-service proxy against the simulator's directory service on
// loopback: the calls it sends, the three notification forms, a truncated
// list, name resolution and a service that goes away.

#include "DirectoryServiceProxy.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "SimDirectoryService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::sim::SimDirectoryRecord;
using tavrelo::sim::SimDirectoryService;
using tavrelo::sim::SimNotificationForm;

namespace {

// Keeps each delivered list so a test can wait for a number of deliveries and then look at the
// contents. The callback and the waiting test may run on different threads, so both go through
// m_lock and m_changed.
class Collector : public IDirectoryService::INotify {
public:
    void OnDisplayEnumeration(std::vector<IDirectoryService::DisplayRecord> records, bool final) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Both vectors grow under one lock, so index i in m_lists and in m_finals belongs to the
        // same notification.
        m_lists.push_back(records);
        m_finals.push_back(final);
        m_changed.notify_all();
    }
    // The count is the total since the collector was made, not the number of new lists, because
    // nothing is ever erased. A caller that waits repeatedly must pass a growing number. Returns
    // false when the time runs out first.
    bool WaitForLists(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_lists.size() >= count; });
    }
    // Tests read these without the lock once WaitForLists has returned, so a test should not have
    // another notification on its way while it reads.
    std::vector<std::vector<IDirectoryService::DisplayRecord>> m_lists;
    std::vector<bool> m_finals;
    std::mutex m_lock;
    std::condition_variable m_changed;
};

std::vector<SimDirectoryRecord> TwoRecords()
{
    SimDirectoryRecord a;
    a.id = UUID("11111111-2222-3333-4444-555555555555");
    a.extraText = "extra";
    a.name = "Board Room";
    // Addresses are numbers with the first octet in the most significant byte: 0xC0A80105 is
    // 192.168.1.5.
    a.ipv4 = 0xC0A80105u;
    a.port = 53100;
    a.flags = 0x00030500u;
    a.attributes = "TG=Lab:1;";
    // The id and the extra text stay at their defaults here, so the list also covers a record that
    // must arrive with a nil id.
    SimDirectoryRecord b;
    b.name = "Hall";
    b.ipv4 = 0x0A000005u;
    b.port = 53110;
    b.flags = 0x100u;
    b.attributes = "TG=Hall:2;";
    return {a, b};
}

class DirectoryServiceProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_service.Start(0), RESULT_OK);
        m_service.SetRecords(TwoRecords());
    }
    void TearDown() override
    {
        // The proxy goes first because its release still sends an unregister call, which needs a
        // running service.
        m_proxy.Reset();
        m_service.Stop();
    }
    // The default fallback name lies in the reserved .invalid domain, so a test that names no
    // defaults cannot reach some other host by accident. The proxy is attached before Initialize
    // runs, so after a failed Initialize m_proxy is still set and tests can check how it answers.
    RESULT MakeProxy(const std::string& address, const std::vector<std::string>& defaults = {"no-such-host.invalid"})
    {
        IDirectoryService* raw = nullptr;
        RESULT r = DirectoryServiceProxy::CreateInstance(&raw, m_service.CallPort(), defaults);
        if (Failed(r)) {
            return r;
        }
        m_proxy.Attach(raw);
        return m_proxy->Initialize(address);
    }

    SimDirectoryService m_service;
    RefHolder<IDirectoryService> m_proxy;
};

TEST_F(DirectoryServiceProxyTest, RegistersRequestsAndDeliversTheList)
{
    ASSERT_EQ(MakeProxy("127.0.0.1"), RESULT_OK);
    ASSERT_TRUE(m_service.WaitForCall(0, 2000));
    // Register: notifications connection id, then the interface id.
    const std::string registerArgs = m_service.Calls()[0].request;
    // Two 16-byte ids, 16 + 16 = 32; the unregister test takes the first half as the connection
    // id.
    ASSERT_EQ(registerArgs.size(), 32u);
    ASSERT_EQ(m_service.Registered().size(), 1u);
    // One connection carries the calls, the other the notifications.
    EXPECT_TRUE(m_service.WaitForOpenConnections(2, 2000));

    Collector collector;
    ASSERT_EQ(m_proxy->AddNotify(&collector), RESULT_OK);
    // Adding the same observer again succeeds but must not double the delivery: exactly one list
    // is expected below.
    EXPECT_EQ(m_proxy->AddNotify(&collector), RESULT_OK);
    ASSERT_EQ(m_proxy->RequestDisplayEnumeration(), RESULT_OK);
    ASSERT_TRUE(collector.WaitForLists(1));
    ASSERT_EQ(collector.m_lists.size(), 1u);
    const auto& list = collector.m_lists[0];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, UUID("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(list[0].extraText, "extra");
    EXPECT_EQ(list[0].name, "Board Room");
    EXPECT_EQ(list[0].ipv4, 0xC0A80105u);
    EXPECT_EQ(list[0].port, 53100);
    EXPECT_EQ(list[0].flags, 0x00030500u);
    EXPECT_EQ(list[0].attributes, "TG=Lab:1;");
    EXPECT_TRUE(list[1].id.IsNil());
    EXPECT_EQ(list[1].attributes, "TG=Hall:2;");
    EXPECT_TRUE(collector.m_finals[0]);
    // The request carries Bool true.
    auto calls = m_service.Calls();
    ASSERT_EQ(calls.back().method, 2);
    EXPECT_EQ(calls.back().request, std::string(1, '\x01'));
}

TEST_F(DirectoryServiceProxyTest, NotificationFormsAndTruncation)
{
    struct Case {
        SimNotificationForm form;
        // Records announced in the count but not sent. With 5 and two real records the count says
        // seven, and the two complete ones must still be delivered.
        uint32_t missing;
        bool final;
        size_t records;
        // Only the version 1 marker form carries the attributes; in the other two forms they must
        // arrive empty.
        bool attributes;
    } cases[] = {
        {SimNotificationForm::NoMarker, 0, true, 2, false},
        {SimNotificationForm::MarkerVersion0, 0, false, 2, false},
        {SimNotificationForm::MarkerVersion1, 0, true, 2, true},
        // The count promises three, the data ends after two: two delivered.
        {SimNotificationForm::MarkerVersion1, 1, false, 2, true},
        {SimNotificationForm::NoMarker, 5, false, 2, false},
    };
    ASSERT_EQ(MakeProxy("127.0.0.1"), RESULT_OK);
    Collector collector;
    ASSERT_EQ(m_proxy->AddNotify(&collector), RESULT_OK);
    // Without automatic replies only PushList produces lists, so the running count n matches the
    // cases exactly.
    m_service.SetAutoReply(false);
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        m_service.SetForm(c.form);
        m_service.SetMissingRecords(c.missing);
        m_service.SetFinal(c.final);
        std::vector<RESULT> results = m_service.PushList();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], RESULT_OK);
        // n is raised here, after the trace above has used it as the zero-based index of the case.
        ASSERT_TRUE(collector.WaitForLists(++n));
        const auto& list = collector.m_lists.back();
        ASSERT_EQ(list.size(), c.records);
        EXPECT_EQ(list[0].name, "Board Room");
        EXPECT_EQ(list[1].port, 53110);
        EXPECT_EQ(list[0].attributes.empty(), !c.attributes);
        EXPECT_EQ(collector.m_finals.back(), c.final);
    }
    // Another callback method is answered with 0 and ignored.
    const UUID target = m_service.Registered().at(0);
    EXPECT_EQ(m_service.PushRaw(target, 7, "junk"), RESULT_OK);
    // A notification too short for its count is ignored as a whole.
    EXPECT_EQ(m_service.PushRaw(target, 0, "\x01\x02"), RESULT_OK);
    EXPECT_EQ(collector.m_lists.size(), n);
}

TEST_F(DirectoryServiceProxyTest, ObserversAndUnregister)
{
    Collector collector;
    {
        IDirectoryService* raw = nullptr;
        ASSERT_EQ(DirectoryServiceProxy::CreateInstance(&raw, m_service.CallPort()), RESULT_OK);
        RefHolder<IDirectoryService> idle;
        idle.Attach(raw);
        // Created but never initialized: each call must be refused with the same code, whatever
        // its arguments.
        EXPECT_EQ(idle->AddNotify(&collector), RESULT_NOT_INITIALIZED);
        EXPECT_EQ(idle->RemoveNotify(&collector), RESULT_NOT_INITIALIZED);
        EXPECT_EQ(idle->RequestDisplayEnumeration(), RESULT_NOT_INITIALIZED);
        EXPECT_EQ(idle->UpdateDisplay(UUID(), "", "", 0, 0, 0, ""), RESULT_NOT_INITIALIZED);
    }
    ASSERT_EQ(MakeProxy("127.0.0.1"), RESULT_OK);
    EXPECT_EQ(m_proxy->Initialize("127.0.0.1"), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(m_proxy->AddNotify(nullptr), RESULT_INVALID_ARG);
    // The collector was never added to this proxy, so removing it is an error rather than a silent
    // success.
    EXPECT_EQ(m_proxy->RemoveNotify(&collector), RESULT_FAIL);
    ASSERT_EQ(m_proxy->AddNotify(&collector), RESULT_OK);
    ASSERT_EQ(m_proxy->RemoveNotify(&collector), RESULT_OK);
    // The last observer leaving unregisters: 16 zero bytes, then the
    // notifications connection id (the one that was registered).
    const std::string registered = m_service.Calls()[0].request.substr(0, 16);
    auto calls = m_service.Calls();
    ASSERT_EQ(calls.back().method, 1);
    EXPECT_EQ(calls.back().request, std::string(16, '\0') + registered);
    EXPECT_TRUE(m_service.Registered().empty());

    EXPECT_EQ(m_proxy->UpdateDisplay(UUID("11111111-2222-3333-4444-555555555555"), "x", "Room", 0x7F000001u, 53100,
                                     0x500u, "TG=A:1;"),
              RESULT_OK);
    // Method 4: id, extra text, name, address, port, flags, attributes.
    ASSERT_EQ(m_service.Calls().back().method, 4);
    // Numbers travel little-endian and strings as a four-byte length followed by the characters
    // without a terminator. Port 53100 is 0xCF6C, sent as 6C CF; 0x7F000001 is sent as 01 00 00
    // 7F. The explicit lengths are needed because a std::string built from a plain literal would
    // end at the first zero byte.
    const std::string updateBytes =
        std::string("\x11\x11\x11\x11\x22\x22\x33\x33\x44\x44\x55\x55\x55\x55\x55\x55", 16) +
        std::string("\1\0\0\0x", 5) + std::string("\4\0\0\0Room", 8) + std::string("\1\0\0\x7F", 4) +
        std::string("\x6C\xCF", 2) + std::string("\0\5\0\0", 4) + std::string("\7\0\0\0TG=A:1;", 11);
    EXPECT_EQ(m_service.Calls().back().request, updateBytes);

    // Releasing a connected proxy unregisters its notifications connection
    // and closes both connections.
    m_proxy.Reset();
    calls = m_service.Calls();
    ASSERT_EQ(calls.back().method, 1);
    // This request is the 16-byte connection id alone, unlike the 32 bytes sent when the last
    // observer left, and it is sent even though that earlier call already emptied the
    // registrations.
    EXPECT_EQ(calls.back().request, registered);
    EXPECT_TRUE(m_service.WaitForOpenConnections(0, 3000));
}

TEST_F(DirectoryServiceProxyTest, NameResolutionFallsBackToTheDefaults)
{
    // The given name does not resolve: the second default does.
    ASSERT_EQ(MakeProxy("no-such-host.invalid", {"neither-this.invalid", "127.0.0.1"}), RESULT_OK);
    // A registration reaching the simulator shows that the loopback default was really used.
    EXPECT_TRUE(m_service.WaitForCall(0, 2000));
    m_proxy.Reset();
    // An empty address goes straight to the defaults.
    ASSERT_EQ(MakeProxy("", {"127.0.0.1"}), RESULT_OK);
    m_proxy.Reset();
    EXPECT_EQ(MakeProxy("", {"no-such-host.invalid", "neither-this.invalid"}), RESULT_FAIL);
    // The same null observer gives RESULT_INVALID_ARG on a connected proxy, so the state is
    // checked before the argument.
    EXPECT_EQ(m_proxy->AddNotify(nullptr), RESULT_NOT_INITIALIZED);
}

TEST_F(DirectoryServiceProxyTest, ServiceThatGoesAwayFailsLaterCalls)
{
    ASSERT_EQ(MakeProxy("127.0.0.1"), RESULT_OK);
    m_service.Stop();
    // The closed connections are noticed; calls fail instead of hanging.
    const auto start = std::chrono::steady_clock::now();
    RESULT r = RESULT_OK;
    // A call may still succeed before the closed connection is noticed, so the loop repeats until
    // the first failure. If none comes within five seconds, r is still a success and the check
    // below fails.
    while (Succeeded(r) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        r = m_proxy->RequestDisplayEnumeration();
    }
    EXPECT_TRUE(Failed(r));
    m_proxy.Reset();
}

TEST_F(DirectoryServiceProxyTest, NothingListeningFailsInitialize)
{
    m_service.Stop();
    EXPECT_TRUE(Failed(MakeProxy("127.0.0.1")));
    // A failed Initialize must leave the proxy uninitialized, not half connected.
    EXPECT_EQ(m_proxy->RequestDisplayEnumeration(), RESULT_NOT_INITIALIZED);
}

}  // namespace
