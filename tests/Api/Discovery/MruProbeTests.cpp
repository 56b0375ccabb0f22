// Probes of the remembered displays against several simulated displays at
// once: one that answers, one with an incompatible version, one that says it
// is unavailable and an address where nothing listens. Also the process-wide
// Connection functions around the model.

#include "DataStore.h"
#include "DateTime.h"
#include "DescriptorPressure.h"
#include "DisplaySimulator.h"
#include "EventLines.h"
#include "IConnection.h"
#include "MostRecentlyUsedList.h"
#include "MruTestSupport.h"
#include "SqliteFileLock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using tavrelo::sim::DescribeCalls;
using tavrelo::sim::DisplaySimulator;
using tavrelo::sim::SimConfig;

namespace {

std::unique_ptr<DisplaySimulator> StartSim(const std::string& id, const std::string& name,
                                           void (*change)(SimConfig&) = nullptr)
{
    SimConfig config;
    config.display.id = UUID(id);
    config.display.name = name;
    if (change != nullptr) {
        change(config);
    }
    auto sim = std::make_unique<DisplaySimulator>(config);
    EXPECT_EQ(sim->Start(), RESULT_OK);
    return sim;
}

// Three consecutive loopback ports that relay to a display's three ports;
// the first holds each new connection back for a while, so that a probe
// through it outlasts the model's start-up, and counts those whose client
// hung up meanwhile.
class DelayRelay {
public:
    DelayRelay(uint16_t targetBase, int delayMs) : m_target(targetBase), m_delayMs(delayMs)
    {
        for (int attempt = 0; attempt < 50 && m_base == 0; ++attempt) {
            const uint16_t base = static_cast<uint16_t>(30000 + (std::rand() % 20000));
            int fds[3] = {-1, -1, -1};
            bool ok = true;
            for (int i = 0; i < 3 && ok; ++i) {
                fds[i] = Listen(static_cast<uint16_t>(base + i));
                ok = fds[i] >= 0;
            }
            if (ok) {
                m_base = base;
                for (int fd : fds) {
                    m_listeners.push_back(fd);
                }
            } else {
                for (int fd : fds) {
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
            }
        }
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            m_threads.emplace_back([this, i] { AcceptLoop(i); });
        }
    }
    ~DelayRelay()
    {
        m_stop = true;
        for (auto& t : m_threads) {
            t.join();
        }
        for (int fd : m_listeners) {
            ::close(fd);
        }
    }
    uint16_t Port() const { return m_base; }
    // Until a connection came in: a probe is under way, held back here.
    bool WaitForAccepted(int timeoutMs)
    {
        return tavrelo::test::WaitUntil([this] { return m_accepted.load() > 0; }, timeoutMs);
    }
    // Until every relayed connection has closed.
    bool WaitIdle(int timeoutMs)
    {
        return tavrelo::test::WaitUntil([this] { return m_active.load() == 0; }, timeoutMs);
    }
    int EndedWhileHeld() const { return m_endedWhileHeld.load(); }

private:
    static int Listen(uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 8) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return -1;
        }
        return fd;
    }
    void AcceptLoop(size_t index)
    {
        while (!m_stop) {
            pollfd p{m_listeners[index], POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int client = ::accept(m_listeners[index], nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            ++m_active;
            ++m_accepted;
            std::thread([this, index, client] { Relay(index, client); }).detach();
        }
        while (m_active.load() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Relay(size_t index, int client)
    {
        if (index == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
            char byte = 0;
            if (::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                ++m_endedWhileHeld;
            }
        }
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_target + index));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[16384];
            bool open = true;
            while (open && !m_stop) {
                if (::poll(p, 2, 50) <= 0) {
                    continue;
                }
                for (int i = 0; i < 2 && open; ++i) {
                    if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                        ssize_t n = ::read(p[i].fd, buffer, sizeof(buffer));
                        open = n > 0 && ::write(p[1 - i].fd, buffer, static_cast<size_t>(n)) == n;
                    }
                }
            }
        }
        ::close(server);
        ::close(client);
        --m_active;
    }

    uint16_t m_target;
    int m_delayMs;
    uint16_t m_base = 0;
    std::vector<int> m_listeners;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_active{0};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_endedWhileHeld{0};
};

class MruProbeTest : public MruStoreTest {
protected:
    void TearDown() override
    {
        Connection::FinalizeMostRecentlyUsedList();
        MruStoreTest::TearDown();
    }
    // Remembers the displays with a model of its own, then lets it go.
    void Remember(const std::vector<DisplayInformation>& displays)
    {
        m_now->store(GetSystemTimeMs() - 60000);
        RefHolder<ConnectionMRUModel> model = NewModel();
        ASSERT_EQ(model->Initialize("127.0.0.1", ""), RESULT_OK);
        for (const DisplayInformation& d : displays) {
            m_now->fetch_add(1000);
            ASSERT_EQ(model->CacheConnection(d, "", {}), RESULT_OK);
        }
    }
    static bool WaitForGlobalProbes()
    {
        RefHolder<ConnectionMRUModel> model;
        model.Attach(GetMostRecentlyUsedModel());
        return model && model->WaitForProbes(15000);
    }
};

TEST_F(MruProbeTest, WithoutAModelTheFunctionsFail)
{
    std::vector<DisplayInformation> list;
    EXPECT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_FAIL);
    EXPECT_EQ(Connection::ClearMostRecentlyUsedList(), RESULT_FAIL);
    EXPECT_EQ(Connection::SetMruFilterTags({"A"}), RESULT_FAIL);
    EXPECT_EQ(Connection::FinalizeMostRecentlyUsedList(), RESULT_OK);
}

TEST_F(MruProbeTest, OnlyADisplayThatAnswersAndIsAvailableIsFiled)
{
    auto answering = StartSim(IdOf(1), "Answering");
    auto incompatible =
        StartSim(IdOf(2), "Incompatible", [](SimConfig& c) { c.display.protocolVersion = 0x00090000u; });
    auto unavailable = StartSim(IdOf(3), "Unavailable", [](SimConfig& c) { c.display.available = false; });
    uint16_t silentPort = 0;
    {
        auto gone = StartSim(IdOf(4), "Switched Off");
        silentPort = gone->BasePort();
    }
    ASSERT_NO_FATAL_FAILURE(Remember({Display(IdOf(1), "Answering", answering->BasePort()),
                                      Display(IdOf(2), "Incompatible", incompatible->BasePort()),
                                      Display(IdOf(3), "Unavailable", unavailable->BasePort()),
                                      Display(IdOf(4), "Switched Off", silentPort)}));

    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    ASSERT_TRUE(WaitForGlobalProbes());
    std::vector<DisplayInformation> list;
    ASSERT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, UUID(IdOf(1)));
    EXPECT_EQ(list[0].name, "Answering");
    EXPECT_EQ(list[0].ipv4, 0x7F000001u);
    // The port it answered on, not the one it reports.
    EXPECT_EQ(list[0].port, answering->BasePort());
    EXPECT_EQ(list[0].product, SimConfig().display.product);

    // Each probe asked for the version as a connection test.
    for (DisplaySimulator* sim : {answering.get(), incompatible.get(), unavailable.get()}) {
        auto calls = sim->CallsTo(sim::SIM_IID_CONNECTION, 5);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].request, std::string(1, '\x01'));
    }
    // A probe never authenticates.
    EXPECT_TRUE(answering->CallsTo(sim::SIM_IID_CONNECTION, 2).empty());
    EXPECT_TRUE(answering->WaitForOpenConnections(sim::SimPort::Main, 0, 5000));

    // Re-initialising replaces the model: the list starts over from the
    // probes of the new one.
    answering->Configure([](SimConfig& c) { c.display.available = false; });
    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    ASSERT_TRUE(WaitForGlobalProbes());
    ASSERT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_OK);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Connection::SetMruFilterTags({"x"}), RESULT_OK);
    EXPECT_EQ(Connection::ClearMostRecentlyUsedList(), RESULT_OK);
}

// A new directory-service address replaces the model while connections are
// made: each certificate check meets a model that can answer it, the old one
// or the new one, never one that has not started.
TEST_F(MruProbeTest, ACertificateCheckDuringAReplacementIsAnswered)
{
    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    std::atomic<bool> replacing{true};
    std::atomic<int> checks{0};
    std::atomic<int> refused{0};
    std::thread checker([&] {
        while (replacing.load()) {
            RefHolder<IRecentDisplays> recent;
            recent.Attach(RecentDisplays::Current());
            if (recent && Failed(recent->CheckCertificatePin("127.0.0.1:53100", UUID(IdOf(1)), {}))) {
                refused.fetch_add(1);
            }
            checks.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        // The old model may hold the store as the new one opens it: the new
        // one then opens it at its first check.
        const RESULT r = Connection::InitializeMostRecentlyUsedList(i % 2 == 0 ? "127.0.0.2" : "127.0.0.1", "");
        EXPECT_TRUE(Succeeded(r) || RecentDisplays::StoreUnusable(r)) << std::hex << r;
    }
    replacing.store(false);
    checker.join();
    EXPECT_GT(checks.load(), 20);
    EXPECT_EQ(refused.load(), 0) << "of " << checks.load() << " checks";
}

TEST_F(MruProbeTest, ReleasingTheModelWhileAProbeRunsIsSafe)
{
    auto slow = StartSim(IdOf(1), "Slow");
    DelayRelay relay(slow->BasePort(), 1500);
    ASSERT_NE(relay.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(Remember({Display(IdOf(1), "Slow", relay.Port())}));

    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    // The probe is still waiting for the display's greeting: the model goes
    // away under it and ends it on the way (AddressSanitizer watches the
    // whole way). The display never hears from the probe.
    ASSERT_TRUE(relay.WaitForAccepted(10000));
    ASSERT_EQ(Connection::FinalizeMostRecentlyUsedList(), RESULT_OK);
    ASSERT_TRUE(relay.WaitIdle(15000));
    EXPECT_EQ(relay.EndedWhileHeld(), 1) << "the probe was not ended while it waited";
    EXPECT_TRUE(slow->CallsTo(sim::SIM_IID_CONNECTION, 5).empty());
    ASSERT_TRUE(slow->WaitForOpenConnections(sim::SimPort::Main, 0, 10000));
}

// A connection's pin check may hold a passing reference to the model as it
// is let go: the probes still end there, not later in whichever thread
// gives the last reference back (a probe's own, which it would end).
TEST_F(MruProbeTest, AModelLetGoOfEndsItsProbesThoughAReferenceRemains)
{
    auto slow = StartSim(IdOf(1), "Slow");
    DelayRelay relay(slow->BasePort(), 1500);
    ASSERT_NE(relay.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(Remember({Display(IdOf(1), "Slow", relay.Port())}));

    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    RefHolder<ConnectionMRUModel> passing;
    passing.Attach(GetMostRecentlyUsedModel());
    ASSERT_TRUE(passing);
    ASSERT_TRUE(relay.WaitForAccepted(10000));
    ASSERT_EQ(Connection::FinalizeMostRecentlyUsedList(), RESULT_OK);
    EXPECT_TRUE(passing->WaitForProbes(0)) << "a probe outlived the model's place";
    passing.Reset();
    ASSERT_TRUE(relay.WaitIdle(15000));
    EXPECT_EQ(relay.EndedWhileHeld(), 1) << "the probe was not ended while it waited";
    EXPECT_TRUE(slow->CallsTo(sim::SIM_IID_CONNECTION, 5).empty());
}

TEST_F(MruProbeTest, StartingDoesNotWaitForTheProbesAndALateAnswerIsListed)
{
    auto slow = StartSim(IdOf(1), "Slow");
    // Held back for half a second: start-up used to sleep a second for the
    // probes, so the display was listed before the model returned.
    DelayRelay relay(slow->BasePort(), 500);
    ASSERT_NE(relay.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(Remember({Display(IdOf(1), "Slow", relay.Port())}));

    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    std::vector<DisplayInformation> list;
    ASSERT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_OK);
    EXPECT_TRUE(list.empty());

    ASSERT_TRUE(WaitForGlobalProbes());
    ASSERT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Slow");
    EXPECT_EQ(list[0].port, relay.Port());
}

// Connects as the client layer does (remembered) and authenticates, by
// address or by host name.
RESULT ConnectAndAuthenticate(uint16_t port, bool byName = false)
{
    IConnection* raw = nullptr;
    RESULT r = byName ? Connection::CreateInstance(std::string("localhost"), port, true, &raw, false, std::string())
                      : Connection::CreateInstance(0x7F000001u, port, &raw, false, std::string(), true);
    if (Failed(r)) {
        return r;
    }
    RefHolder<IConnection> connection;
    connection.Attach(raw);
    r = connection->Initialize(5000);
    if (Failed(r)) {
        return r;
    }
    return connection->Authenticate("GUEST", "", "Alice");
}

// A display reached on another port than the one it reports is remembered,
// probed and listed with the port that reached it.
TEST_F(MruProbeTest, ADisplayIsRememberedWithThePortUsed)
{
    auto display = StartSim(IdOf(5), "Elsewhere");
    ASSERT_NE(display->BasePort(), SimConfig().display.reportedPort);
    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    ASSERT_EQ(ConnectAndAuthenticate(display->BasePort()), RESULT_OK);
    display->ClearCalls();

    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    ASSERT_TRUE(WaitForGlobalProbes());
    EXPECT_EQ(display->CallsTo(sim::SIM_IID_CONNECTION, 5).size(), 1u);
    std::vector<DisplayInformation> list;
    ASSERT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Elsewhere");
    EXPECT_EQ(list[0].port, display->BasePort());
}

// What a refused display heard of us: nothing at all, or the version request
// and nothing after it (no callbacks registered, no log-on).
// Forgets what the display recorded once it has told its users of the last
// log-on: it pushes that news after answering, so a push recorded late would
// look like something the next connect sent.
void ClearCallsOnceQuiet(DisplaySimulator& sim)
{
    EXPECT_TRUE(sim.WaitForQueuedPushes(10000));
    sim.ClearCalls();
}

// Names every call the display recorded, so that a stray one says what it was.
::testing::AssertionResult HeardNothing(DisplaySimulator& sim)
{
    const auto calls = sim.Calls();
    if (calls.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << calls.size() << " calls:" << DescribeCalls(calls);
}
::testing::AssertionResult HeardOnlyTheVersionRequest(DisplaySimulator& sim)
{
    const auto calls = sim.Calls();
    if (calls.size() == 1 && calls[0].method == 5) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << calls.size() << " calls:";
    for (const auto& call : calls) {
        failure << " " << call.method;
    }
    return failure;
}

auto Tls = [](SimConfig& c) { c.tls = true; };
auto TlsOwnCertificate = [](SimConfig& c) {
    c.tls = true;
    c.tlsOwnCertificate = true;
};

TEST_F(MruProbeTest, APinnedTlsDisplayCannotBeImpersonated)
{
    const std::string id = IdOf(7);
    auto secure = StartSim(id, "Secure", Tls);
    const uint16_t port = secure->BasePort();
    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);

    // First use, dialled by address and by host name: the certificate is
    // pinned to the id and to both endpoints.
    ASSERT_EQ(ConnectAndAuthenticate(port), RESULT_OK);
    ASSERT_EQ(ConnectAndAuthenticate(port, true), RESULT_OK);
    EXPECT_EQ(Text("ROOT/" + id, "CERT_SHA256").size(), 64u);
    EXPECT_EQ(Cli("SELECT group_concat(text_value) FROM value v JOIN keys k ON v.key_id = k.id WHERE k.key = 'PINS';"),
              id + "," + id);
    // The same display again: accepted.
    ASSERT_EQ(ConnectAndAuthenticate(port), RESULT_OK);

    // Another display at the pinned endpoint, with its own certificate and
    // another id or none, or without TLS: refused before we send anything,
    // however it was dialled.
    secure->Stop();
    const std::function<void(SimConfig&)> impostors[] = {
        [&](SimConfig& c) {
            TlsOwnCertificate(c);
            c.display.id = UUID(IdOf(8));
        },
        [&](SimConfig& c) {
            TlsOwnCertificate(c);
            c.display.id = UUID();
        },
        [&](SimConfig& c) { c.display.id = UUID(IdOf(9)); },
    };
    for (const auto& impostor : impostors) {
        SimConfig config;
        impostor(config);
        config.basePort = port;
        DisplaySimulator at(config);
        ASSERT_EQ(at.Start(), RESULT_OK);
        EXPECT_EQ(ConnectAndAuthenticate(port), RESULT_DISPLAY_IDENTITY_CHANGED);
        EXPECT_EQ(ConnectAndAuthenticate(port, true), RESULT_DISPLAY_IDENTITY_CHANGED);
        EXPECT_TRUE(HeardNothing(at));
    }

    // Elsewhere, a display that reports the pinned id with another
    // certificate, and the same id restarted without TLS: refused as soon as
    // the id is known, before the callbacks or the log-on. The pinned
    // endpoint stays taken meanwhile, so that "elsewhere" cannot be handed the
    // same freed port (it would be refused before anything is sent).
    SimConfig holdConfig;
    holdConfig.basePort = port;
    DisplaySimulator holder(holdConfig);
    ASSERT_EQ(holder.Start(), RESULT_OK);
    auto stolen = StartSim(id, "Secure", TlsOwnCertificate);
    EXPECT_EQ(ConnectAndAuthenticate(stolen->BasePort()), RESULT_DISPLAY_IDENTITY_CHANGED);
    EXPECT_TRUE(HeardOnlyTheVersionRequest(*stolen));
    auto restartedPlain = StartSim(id, "Secure");
    EXPECT_EQ(ConnectAndAuthenticate(restartedPlain->BasePort()), RESULT_DISPLAY_IDENTITY_CHANGED);
    EXPECT_TRUE(HeardOnlyTheVersionRequest(*restartedPlain));

    // A display never seen with TLS is let in as before.
    auto plain = StartSim(IdOf(10), "Plain");
    EXPECT_EQ(ConnectAndAuthenticate(plain->BasePort()), RESULT_OK);

    // Clearing the recent displays clears the pins: the certificate is taken
    // again on its next first session.
    ASSERT_EQ(Connection::ClearMostRecentlyUsedList(), RESULT_OK);
    EXPECT_EQ(ConnectAndAuthenticate(stolen->BasePort()), RESULT_OK);
    EXPECT_EQ(ConnectAndAuthenticate(restartedPlain->BasePort()), RESULT_DISPLAY_IDENTITY_CHANGED);
}

// Holds the store file with an exclusive lock from another process (the
// sqlite3 shell) until destroyed.
class StoreLockedElsewhere {
public:
    StoreLockedElsewhere(const std::string& store, const std::string& marker)
    {
        const std::string script = "(printf 'BEGIN EXCLUSIVE;\nSELECT count(*) FROM keys;\n.shell touch " + marker +
                                   "\n'; sleep 60; printf 'COMMIT;\n') | sqlite3 '" + store + "'";
        m_pid = fork();
        if (m_pid == 0) {
            // Its own process group, so that the whole pipeline goes at the end.
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(m_pid, m_pid);
        for (int i = 0; i < 1500 && access(marker.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_locked = access(marker.c_str(), F_OK) == 0;
    }
    ~StoreLockedElsewhere()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

TEST_F(MruProbeTest, ThePinCheckFailsClosed)
{
    auto secure = StartSim(IdOf(7), "Secure", Tls);
    // No recent displays at all: nothing can vouch for the display.
    EXPECT_EQ(ConnectAndAuthenticate(secure->BasePort()), RESULT_FAIL);
    EXPECT_TRUE(HeardNothing(*secure));

    ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
    ASSERT_EQ(ConnectAndAuthenticate(secure->BasePort()), RESULT_OK);
    // The model probes its recent displays; a probe that began before the
    // store is locked may still be talking to the display.
    ASSERT_TRUE(WaitForGlobalProbes());
    ClearCallsOnceQuiet(*secure);
    {
        // Another process holds the store: the pins cannot be read.
        StoreLockedElsewhere lock(ConnectionMRUModel::StorePath(), m_dir + "/locked");
        ASSERT_TRUE(lock.Locked());
        EXPECT_EQ(ConnectAndAuthenticate(secure->BasePort()), RESULT_DATASTORE_BUSY);
        EXPECT_TRUE(HeardNothing(*secure));
    }
    EXPECT_EQ(ConnectAndAuthenticate(secure->BasePort()), RESULT_OK);

    // A model that could make no store vouches for nobody, and says so.
    Connection::FinalizeMostRecentlyUsedList();
    const std::string folder = ConnectionMRUModel::StoreFolder();
    ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    {
        std::ofstream out(folder, std::ios::trunc);
        out << "a file where the folder belongs";
    }
    EXPECT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_DATASTORE_CREATE_FAILED);
    ClearCallsOnceQuiet(*secure);
    EXPECT_EQ(ConnectAndAuthenticate(secure->BasePort()), RESULT_DATASTORE_CREATE_FAILED);
    EXPECT_TRUE(HeardNothing(*secure));
}

// A TLS display connected to once, so that its certificate is pinned, with
// no model left afterwards.
class PinnedStoreTest : public MruProbeTest {
protected:
    void SetUp() override
    {
        MruProbeTest::SetUp();
        m_secure = StartSim(m_id, "Secure", Tls);
        ASSERT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_OK);
        ASSERT_EQ(ConnectAndAuthenticate(Port()), RESULT_OK);
        ASSERT_TRUE(WaitForGlobalProbes());
        Connection::FinalizeMostRecentlyUsedList();
        ClearCallsOnceQuiet(*m_secure);
    }
    uint16_t Port() const { return m_secure->BasePort(); }

    // The display is in the list again, the pin still in the store, and
    // another display with its own certificate at the pinned endpoint is
    // refused before anything is sent; nothing was set aside.
    void ExpectThePinHolds()
    {
        std::vector<DisplayInformation> list;
        for (int i = 0; i < 100 && list.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(Connection::GetMostRecentlyUsedList(&list), RESULT_OK);
        }
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "Secure");
        EXPECT_EQ(Text("ROOT/" + m_id, "CERT_SHA256").size(), 64u);
        EXPECT_EQ(access((ConnectionMRUModel::StorePath() + ".unreadable").c_str(), F_OK), -1);

        ASSERT_TRUE(WaitForGlobalProbes());
        m_secure->Stop();
        SimConfig config;
        TlsOwnCertificate(config);
        config.display.id = UUID(m_id);
        config.basePort = Port();
        DisplaySimulator impostor(config);
        ASSERT_EQ(impostor.Start(), RESULT_OK);
        EXPECT_EQ(ConnectAndAuthenticate(Port()), RESULT_DISPLAY_IDENTITY_CHANGED);
        EXPECT_TRUE(HeardNothing(impostor));
    }

    const std::string m_id = IdOf(7);
    std::unique_ptr<DisplaySimulator> m_secure;
};

// Another program holds the store as the program starts: the start does not
// wait for it, a connection meanwhile is refused as the store being in use,
// and the first one after the holder lets go opens the store and checks the
// pin. The store is held through the refused connection, past the whole
// busy wait.
TEST_F(PinnedStoreTest, AStoreHeldAtStartIsUsedByTheFirstConnectionOnceFree)
{
    {
        StoreLockedElsewhere lock(ConnectionMRUModel::StorePath(), m_dir + "/locked");
        ASSERT_TRUE(lock.Locked());
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_DATASTORE_BUSY);
        EXPECT_LT(std::chrono::steady_clock::now() - began, DataStore::kDefaultBusyTimeout / 2);
        EXPECT_EQ(ConnectAndAuthenticate(Port()), RESULT_DATASTORE_BUSY);
        EXPECT_TRUE(HeardNothing(*m_secure));
    }
    EXPECT_EQ(ConnectAndAuthenticate(Port()), RESULT_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectThePinHolds());
}

// A writer held the store at start and was then cut off mid-transaction,
// leaving a hot journal; the next connection's pin check, short of the
// descriptor that rolling the journal back takes, cannot open the store:
// that is no damage, so the file stays in place with its rows, and the next
// connection, with descriptors to spare, uses its pin.
TEST_F(PinnedStoreTest, AHotJournalShortOfDescriptorsStaysInPlace)
{
    const std::string path = ConnectionMRUModel::StorePath();
    tavrelo::test::SqliteFileLock writer(
        path, m_dir + "/writer.out",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO keys (key, parent_id) SELECT 'JUNK' || i, 0 FROM n;"
        "UPDATE value SET text_value = 'changed';");
    ASSERT_TRUE(writer.Locked());
    EXPECT_EQ(Connection::InitializeMostRecentlyUsedList("127.0.0.1", ""), RESULT_DATASTORE_BUSY);
    writer.Kill();
    const std::string file = tavrelo::test::ReadFile(path);
    ASSERT_FALSE(tavrelo::test::ReadFile(path + "-journal").empty());

    RefHolder<ConnectionMRUModel> model;
    model.Attach(GetMostRecentlyUsedModel());
    ASSERT_TRUE(model);
    // Its sockets come and go, and would take the spare descriptor.
    model->GetDiscovery()->StopDiscovery();
    RESULT checked = RESULT_OK;
    {
        tavrelo::test::DescriptorPressure pressure(1);
        ASSERT_TRUE(pressure.Applied());
        checked = model->CheckCertificatePin("127.0.0.1:" + std::to_string(Port()), UUID(m_id), {});
    }
    EXPECT_EQ(checked, RESULT_DATASTORE_OPEN_FAILED);
    EXPECT_TRUE(tavrelo::test::ReadFile(path) == file) << "the store changed";
    EXPECT_FALSE(tavrelo::test::ReadFile(path + "-journal").empty());

    EXPECT_EQ(ConnectAndAuthenticate(Port()), RESULT_OK);
    EXPECT_EQ(Cli("SELECT count(*) FROM keys WHERE key LIKE 'JUNK%';"), "0");
    ASSERT_NO_FATAL_FAILURE(ExpectThePinHolds());
}

}  // namespace
