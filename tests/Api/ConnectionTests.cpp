// The SDK connection against the display-server simulator on loopback:
// the four transport connections, the version exchange, the loss of the
// connection and the tear-down.

#include "ConnectionImpl.h"
#include "IConnectionInternal.h"
#include "IRpc.h"
#include "SdkTestSupport.h"
#include "StatisticsImpl.h"
#include "TestStreams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_CONNECTION;
using tavrelo::sim::SimPort;

// Established TCP connections with this local or remote port, as `ss` sees them.
int EstablishedSockets(uint16_t port)
{
    // The -H option drops the header line, so wc counts sockets only, and the state filter leaves
    // out listening and closing ones. On loopback both ends belong to this host, so one open
    // connection counts as two: one socket matches by source port, the other by destination port.
    const std::string command = "ss -Htn state established '( sport = :" + std::to_string(port) +
                                " or dport = :" + std::to_string(port) + " )' 2>/dev/null | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    // The value -1 means the count could not be taken. It can never equal an expected count of
    // zero or more, so WaitForSockets treats it as "not yet" and asks again.
    if (pipe == nullptr) {
        return -1;
    }
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1) {
        count = -1;
    }
    pclose(pipe);
    return count;
}

// Polls up to 100 times with 50 ms between tries, so it gives up after about 5 seconds plus the
// time the commands take. Closing is asynchronous, which is why a single look would not do.
bool WaitForSockets(uint16_t port, int expected)
{
    for (int i = 0; i < 100; ++i) {
        if (EstablishedSockets(port) == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class ConnectionTest : public SimulatorTest {};

TEST_F(ConnectionTest, OpensFourConnectionsOnPortArithmeticAndRegistersCallbacks)
{
    // StartSim uses fatal assertions, and those leave only the function they stand in. The wrapper
    // makes this test stop too, instead of going on without a running simulator.
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(Connect(connection), RESULT_OK);

    // main on the base port, callbacks on base + 2, stream and audio on base + 1
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Main, 1, 2000));
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 1, 2000));
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Stream, 2, 2000));

    auto registrations = sim->CallsTo(SIM_IID_CONNECTION, 0);
    ASSERT_EQ(registrations.size(), 1u);
    // Request: the callbacks connection id, then the connection interface id.
    ASSERT_EQ(registrations[0].request.size(), 32u);
    auto* impl = IConnectionInternal::From(connection.get());
    ASSERT_NE(impl, nullptr);
    // The simulator must have recorded the very id the client holds for its callbacks connection,
    // and exactly one of them. A second registration or a mixed-up id breaks the equality.
    EXPECT_EQ(sim->ClientCallbackConnections(), std::vector<UUID>{impl->GetCallbacksConnectionId()});
    EXPECT_TRUE(impl->IsConnected());
    EXPECT_NE(impl->GetStreamConnectionId(), impl->GetAudioStreamConnectionId());

    // Initialize works once per object; a second call on a live connection is refused and does not
    // open another set of sockets. The user id stays nil here because nobody has called
    // Authenticate yet.
    EXPECT_EQ(connection->Initialize(5000), RESULT_ALREADY_INITIALIZED);
    EXPECT_TRUE(connection->GetUserId()->IsNil());
}

TEST_F(ConnectionTest, ConnectsByHostName)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    // This overload takes the host as a string and has its arguments in another order than the one
    // that takes a numeric address: here the output pointer comes after the first flag.
    ASSERT_EQ(Connection::CreateInstance(std::string("localhost"), sim->BasePort(), false, connection.out(), false, ""),
              RESULT_OK);
    ASSERT_EQ(connection->Initialize(5000), RESULT_OK);
    DisplayInformation info;
    ASSERT_EQ(connection->GetDisplayInformation(&info), RESULT_OK);
    // The name was resolved on the client, and the result is reported as a number in host byte
    // order, the same form in which LOOPBACK is passed elsewhere.
    EXPECT_EQ(info.ipv4, LOOPBACK);

    // The .invalid domain is reserved and never resolves. CreateInstance still succeeds because it
    // does not look the name up; the failure appears in Initialize, as a negative status.
    Ref<IConnection> unresolvable;
    ASSERT_EQ(Connection::CreateInstance(std::string("no-such-host.invalid"), sim->BasePort(), false,
                                         unresolvable.out(), false, ""),
              RESULT_OK);
    EXPECT_LT(unresolvable->Initialize(2000), 0);
}

TEST_F(ConnectionTest, NothingListeningFailsAndOperationsRefuseBeforeInitialize)
{
    // The simulator is started only to obtain a port that was free a moment ago. The port has to
    // be read before Stop, after which nothing listens on it.
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const uint16_t port = sim->BasePort();
    sim->Stop();
    Ref<IConnection> connection;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, port, connection.out(), false, "", false), RESULT_OK);
    // The exact status is left open and any negative value passes. What matters is that the failed
    // attempt leaves the object uninitialized, so the calls below answer as if Initialize had
    // never run.
    EXPECT_LT(connection->Initialize(1000), 0);

    RecordingListener listener;
    IConnection::AuthenticationInfoStruct auth;
    DisplayInformation info;
    EXPECT_EQ(connection->AddNotify(&listener), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(connection->GetAuthenticationRequirements(&auth), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(connection->Authenticate("MODERATOR", "", "x"), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(connection->GetDisplayInformation(&info), RESULT_NOT_INITIALIZED);
    // The pointer starts out null and must still be null afterwards, so a caller that ignores the
    // status does not pick up a stray object.
    ICuration* curator = nullptr;
    EXPECT_EQ(connection->GetCurator(&curator), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(curator, nullptr);
}

// The protocol version's major part must be 2; a refused display keeps no
// socket open.
TEST_F(ConnectionTest, VersionCheck)
{
    struct Case {
        uint32_t version;
        RESULT expected;
    };
    // The major part is the upper 16 bits: 0x00020005 >> 16 is 2 and passes with any minor part,
    // while 0x0001FFFF >> 16 is 1 and fails although its minor part is the highest possible.
    // 0x00030000 shows that a newer major part is refused as well.
    const Case cases[] = {{0x00020005u, RESULT_OK},
                          {0x00020000u, RESULT_OK},
                          {0x00010009u, RESULT_INCOMPATIBLE_SERVER},
                          {0x0001FFFFu, RESULT_INCOMPATIBLE_SERVER},
                          {0x00030000u, RESULT_INCOMPATIBLE_SERVER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SimConfig config;
        config.display.protocolVersion = c.version;
        ASSERT_NO_FATAL_FAILURE(StartSim(config));
        {
            // The inner scope ends the connection before the simulator is stopped, so each case
            // tears down against a display that is still there.
            Ref<IConnection> connection;
            EXPECT_EQ(Connect(connection), c.expected);
            if (c.expected != RESULT_OK) {
                // These checks run while the connection object is still alive, so the sockets must
                // have been closed by the failed attempt itself and not by the destructor. The
                // simulator's view is checked first, then the operating system's.
                EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Main, 0, 5000));
                EXPECT_TRUE(WaitForSockets(sim->BasePort(), 0)) << "a socket stayed open";
                // Method 0 registers the callbacks. It must not have been sent, which fixes the
                // order: the version is judged before anything is registered.
                EXPECT_TRUE(sim->CallsTo(SIM_IID_CONNECTION, 0).empty());
            }
        }
        sim->Stop();
    }
}

// The second argument of Connect travels as the single request byte of method 5. The two clients
// connect one after the other, so the first recorded call belongs to the probe and the second to
// the ordinary client.
TEST_F(ConnectionTest, VersionRequestCarriesTheConnectionTestFlag)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> probe;
    ASSERT_EQ(Connect(probe, true), RESULT_OK);
    Ref<IConnection> client;
    ASSERT_EQ(Connect(client, false), RESULT_OK);
    auto calls = sim->CallsTo(SIM_IID_CONNECTION, 5);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].request, std::string(1, '\1'));
    // The string is built with an explicit length because a literal holding just a zero byte would
    // convert to an empty string, and the comparison would then expect no byte at all.
    EXPECT_EQ(calls[1].request, std::string(1, '\0'));
}

TEST_F(ConnectionTest, DisplayInformationFromTheVersionReply)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(Connect(connection), RESULT_OK);
    DisplayInformation info;
    ASSERT_EQ(connection->GetDisplayInformation(&info), RESULT_OK);
    // The expected values are read back from the simulator, so the test follows its defaults. Only
    // product, edition, edition count and tags are spelled out, which also pins how they are
    // decoded.
    const SimConfig config = sim->Config();
    EXPECT_EQ(info.id, config.display.id);
    EXPECT_EQ(info.name, config.display.name);
    EXPECT_EQ(info.hostName, config.display.hostName);
    EXPECT_EQ(info.ipv4, LOOPBACK) << "the address the client used, not the one reported";
    EXPECT_EQ(info.port, config.display.reportedPort);
    EXPECT_EQ(info.softwareVersion, config.display.softwareVersion);
    EXPECT_EQ(info.capabilities, config.display.capabilities);
    EXPECT_EQ(info.product, "Zephrane");
    EXPECT_EQ(info.edition, "Enterprise");
    EXPECT_EQ(info.editionCount, 25u);
    ASSERT_EQ(info.tags.size(), 2u);
    EXPECT_EQ(info.tags[0], INetworkCuration::Tag("Lobby", 0));
    EXPECT_EQ(info.tags[1], INetworkCuration::Tag("Floor 2", 0));
    EXPECT_EQ(info.minimumClientVersion, config.display.minimumClientVersion);
    // 1.3.2 is newer than the client's 1.3.1.
    EXPECT_GT(info.softwareVersion, 0x0001000300010000ull);
}

TEST_F(ConnectionTest, LegacyAndShortVersionReplies)
{
    // Expected in the rows where the client receives no product name. That includes the first row,
    // whose reply does reach the capabilities field, so the missing product decides and not the
    // missing field.
    constexpr uint64_t legacyCapabilities = 0x0000011809BA20CFull;
    struct Case {
        const char* what;
        std::function<void(SimConfig&)> setup;
        std::string product;
        std::string edition;
        uint32_t editionCount;
        uint64_t capabilities;
        size_t tags;
        bool available;
    };
    // Each row changes a default reply in one respect. The edition rows show that the match is
    // case-sensitive: "Software" gives a count of 9999, while "software" gets 25, the same as
    // "Enterprise". With no edition at all the count is 1.
    const Case cases[] = {
        {"ends after the capabilities", [](SimConfig& c) { c.display.replyFields = 11; }, "Zephrane", "", 1,
         legacyCapabilities, 0, true},
        {"ends after the software version",
         [](SimConfig& c) {
             c.display.replyFields = 7;
             // The display is set to unavailable, but the reply stops before that field. The
             // client therefore reports its default, true, which proves that the value was not
             // taken from anywhere else.
             c.display.available = false;
         },
         "Zephrane", "", 1, legacyCapabilities, 0, true},
        {"empty product: the next uint32 is the tag count", [](SimConfig& c) { c.display.product.clear(); }, "Zephrane",
         "", 1, legacyCapabilities, 2, true},
        {"edition Software", [](SimConfig& c) { c.display.edition = "Software"; }, "Zephrane", "Software", 9999,
         0x001000000000000Full, 2, true},
        {"edition software (lower case)", [](SimConfig& c) { c.display.edition = "software"; }, "Zephrane", "software",
         25, 0x001000000000000Full, 2, true},
        {"a tag count far beyond the names present",
         [](SimConfig& c) {
             // The reply claims 100000000 tags and carries two. The decoder has to stop where the
             // bytes end, keep the two it read and still succeed, so the count must not be relied
             // on for sizing or looping.
             c.display.tagCountOverride = 100000000;
             c.display.replyFields = 16;
         },
         "Zephrane", "Enterprise", 25, 0x001000000000000Full, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimConfig config;
        c.setup(config);
        ASSERT_NO_FATAL_FAILURE(StartSim(config));
        {
            Ref<IConnection> connection;
            ASSERT_EQ(Connect(connection), RESULT_OK);
            DisplayInformation info;
            ASSERT_EQ(connection->GetDisplayInformation(&info), RESULT_OK);
            EXPECT_EQ(info.product, c.product);
            EXPECT_EQ(info.edition, c.edition);
            EXPECT_EQ(info.editionCount, c.editionCount);
            EXPECT_EQ(info.capabilities, c.capabilities);
            EXPECT_EQ(info.tags.size(), c.tags);
            EXPECT_EQ(info.available, c.available);
            EXPECT_FALSE(info.secondFlag);
        }
        sim->Stop();
    }
}

TEST_F(ConnectionTest, ListenersAreHeldOnceAndRemovable)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
    // Logging on makes the display push events of its own. They have to be through before the
    // listener is added, or they would show up among the events counted below.
    sim->WaitForQueuedPushes(5000);
    RecordingListener listener;
    ASSERT_EQ(connection->AddNotify(&listener), RESULT_OK);
    // Adding the same listener again succeeds but has no effect: the push yields one event, not
    // two, and a single RemoveNotify is enough. The second removal finds nothing and returns
    // RESULT_FAIL.
    ASSERT_EQ(connection->AddNotify(&listener), RESULT_OK);
    EXPECT_EQ(sim->PushAuthenticationModeChange(2), std::vector<RESULT>{RESULT_OK});
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"mode 2"});
    EXPECT_EQ(connection->RemoveNotify(&listener), RESULT_OK);
    EXPECT_EQ(connection->RemoveNotify(&listener), RESULT_FAIL);
    sim->PushAuthenticationModeChange(3);
    EXPECT_EQ(listener.Events().size(), 1u);
}

TEST_F(ConnectionTest, DroppedDisplayGivesExactlyOneConnectionLost)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
    RecordingListener first;
    RecordingListener second;
    connection->AddNotify(&first);
    connection->AddNotify(&second);
    sim->WaitForQueuedPushes(5000);
    // The statistics object is fetched while the connection is up, so that the call after the loss
    // tests an object the caller already holds.
    Ref<IStatistics> statistics;
    ASSERT_EQ(connection->GetStatistics(statistics.out()), RESULT_OK);

    sim->DropAllConnections();
    ASSERT_TRUE(first.WaitForPrefix("lost"));
    ASSERT_TRUE(second.WaitForPrefix("lost"));
    // All four connections close; later closes change nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(first.Count("lost"), 1u);
    EXPECT_EQ(second.Count("lost"), 1u);
    EXPECT_FALSE(IConnectionInternal::From(connection.get())->IsConnected());

    // With the record cleared, an empty list afterwards proves that the refusal came from the
    // client itself and that no request left it. The counters keep their initial zero.
    sim->ClearCalls();
    IStatistics::StatisticsStruct counters;
    EXPECT_EQ(statistics->GetStatistics(&counters), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(ClientCalls().empty());
    EXPECT_EQ(counters.counter1, 0u);
}

// Leaving the scope drops the last reference, and that triggers the tear-down. In the first half
// the display is still reachable and must get one method 1 call of 16 bytes, the size of one id;
// in the second half it is gone, so no such call may appear.
TEST_F(ConnectionTest, ReleaseSendsUnregisterBeforeClosingOnlyWhenUp)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    {
        Ref<IConnection> connection;
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        sim->WaitForQueuedPushes(5000);
    }
    ASSERT_TRUE(sim->WaitForCall(SIM_IID_CONNECTION, 1, 5000));
    auto goodbye = sim->CallsTo(SIM_IID_CONNECTION, 1);
    ASSERT_EQ(goodbye.size(), 1u);
    EXPECT_EQ(goodbye[0].request.size(), 16u);
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Main, 0, 5000));
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Stream, 0, 5000));
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 0, 5000));

    // Without this the farewell of the first session would still be on record and the final check
    // would fail.
    sim->ClearCalls();
    {
        Ref<IConnection> connection;
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        RecordingListener listener;
        connection->AddNotify(&listener);
        sim->DropAllConnections();
        ASSERT_TRUE(listener.WaitForPrefix("lost"));
        // The listener is declared after the connection and so is destroyed before it. It has to
        // be removed first, or the connection would keep a pointer to a dead object during its
        // tear-down.
        connection->RemoveNotify(&listener);
    }
    EXPECT_TRUE(sim->CallsTo(SIM_IID_CONNECTION, 1).empty());
}

// A listener that lets go of the connection from inside the loss event, on
// the transport's own notification thread.
class ReleasingListener : public RecordingListener {
public:
    // Holds the reference that the test hands over, so this class has to release it exactly once.
    IConnection* connection = nullptr;
    void OnConnectionLost() override
    {
        // The order matters. The listener removes itself while the connection is certain to exist,
        // Release comes after that because the object may not be touched afterwards, and the event
        // is recorded last, so a test that sees "lost" knows the reference has already been given
        // up.
        IConnection* last = connection;
        connection = nullptr;
        last->RemoveNotify(this);
        last->Release();
        RecordingListener::OnConnectionLost();
    }
};

TEST_F(ConnectionTest, LastReleaseOnTheNotificationThreadDoesNotHang)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
    ReleasingListener listener;
    // Passes the reference on without dropping it, which leaves the local Ref empty. The Release
    // inside the listener is therefore the last one, and later calls must go through
    // listener.connection.
    listener.connection = connection.release();
    listener.connection->AddNotify(&listener);
    sim->DropAllConnections();
    ASSERT_TRUE(listener.WaitForPrefix("lost"));
    // The tear-down runs elsewhere and closes what is left.
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Stream, 0, 5000));
}

// The replies to our calls are taken on the reader thread, so the
// notification thread is not woken for them; requests never are, since
// reaching OnDataReady ahead of their stubs marks the thread that runs the
// stubs as one the connection must not be torn down on.
TEST(ConnectionReaderThread, TakesRepliesAndNeverRequests)
{
    RefHolder<ConnectionImpl> impl;
    // Initialize is never called, so the decision is tested on the object alone, without a
    // simulator or a session.
    impl.Attach(new ConnectionImpl(std::string(), LOOPBACK, 1, false, std::string(), false));
    const std::string callId(16, '\x5a');
    struct Case {
        const char* name;
        UUID type;
        std::string payload;
        bool taken;
    };
    // The first payload byte tells the kinds apart: 2 is a reply, 0 a request, 1 a one-way call.
    // The reply is taken although no call with its id was made. The empty payload has no first
    // byte to read and must be left alone, and the last row looks like a reply but has a foreign
    // message type, so the type is checked too.
    const Case cases[] = {
        {"reply", tavrelo::RPC_MESSAGE_TYPE, std::string(1, '\x02') + callId + std::string(8, '\0'), true},
        {"request", tavrelo::RPC_MESSAGE_TYPE, std::string(1, '\x00') + std::string(34, '\x01'), false},
        {"one-way", tavrelo::RPC_MESSAGE_TYPE, std::string(1, '\x01') + std::string(34, '\x01'), false},
        {"empty", tavrelo::RPC_MESSAGE_TYPE, std::string(), false},
        {"another type", UUID(1, 2, 3, 4), std::string(1, '\x02') + callId, false},
    };
    for (const Case& c : cases) {
        auto data = tavrelo::test::NewStream(c.payload);
        EXPECT_EQ(c.taken, impl->OnReaderThreadData(UUID(), c.type, data.Get())) << c.name;
    }
}

TEST_F(ConnectionTest, StatisticsCounters)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(Connect(connection), RESULT_OK);
    Ref<IStatistics> statistics;
    // Being connected is not enough; the statistics object is handed out only after Authenticate.
    // The same Ref is then used again for the call that succeeds.
    EXPECT_EQ(connection->GetStatistics(statistics.out()), RESULT_NOT_AUTHENTICATED);
    ASSERT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_OK);
    ASSERT_EQ(connection->GetStatistics(statistics.out()), RESULT_OK);
    IStatistics::StatisticsStruct counters;
    ASSERT_EQ(statistics->GetStatistics(&counters), RESULT_OK);
    EXPECT_EQ(counters.counter1, 11u);
    EXPECT_EQ(counters.counter2, 22u);
    EXPECT_EQ(counters.counter3, 33u);
    auto calls = sim->CallsTo(tavrelo::sim::SIM_IID_STATISTICS, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request.size(), 16u) << "the request is the user id";

    // From here on the display answers this method with an error. The status has to reach the
    // caller unchanged, and the structure must keep its initial zero.
    sim->ForceStatus(tavrelo::sim::SIM_IID_STATISTICS, 0, RESULT_INVALID_ARG);
    IStatistics::StatisticsStruct untouched;
    EXPECT_EQ(statistics->GetStatistics(&untouched), RESULT_INVALID_ARG);
    EXPECT_EQ(untouched.counter1, 0u);

    // Initialize is not reached through the public interface here, so the test goes to the
    // implementation class. The object came from GetStatistics already initialized, hence the
    // refusal.
    auto* impl = dynamic_cast<StatisticsImpl*>(statistics.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->Initialize(connection.get()), RESULT_ALREADY_INITIALIZED);
}

}  // namespace
}  // namespace sdktest

namespace sdktest {
namespace {

TEST_F(ConnectionTest, EveryConnectionOfATlsDisplayMustShowTheSameCertificate)
{
    SimConfig config;
    config.tls = true;
    // Only the callbacks connection shows a different certificate. Connect has to fail as a whole,
    // close the main connection it had already opened and send no registration.
    config.tlsCallbacksOtherCertificate = true;
    ASSERT_NO_FATAL_FAILURE(StartSim(config));
    Ref<IConnection> connection;
    EXPECT_EQ(Connect(connection), RESULT_FAIL);
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Main, 0, 5000));
    EXPECT_TRUE(sim->CallsTo(SIM_IID_CONNECTION, 0).empty()) << "no callbacks registered with a stranger";
}

TEST_F(ConnectionTest, SessionRunsOverTls12WhenTheDisplayAsksForIt)
{
    SimConfig config = PasswordConfig(2, "over-tls");
    config.tls = true;
    ASSERT_NO_FATAL_FAILURE(StartSim(config));
    Ref<IConnection> connection;
    RecordingListener listener;
    ASSERT_EQ(Connect(connection), RESULT_OK);
    connection->AddNotify(&listener);
    // A wrong password is refused without costing the connection: the correct one is accepted
    // right after it on the same object.
    EXPECT_EQ(connection->Authenticate("MODERATOR", "wrong", "Alice"), RESULT_INCORRECT_PASSWORD);
    ASSERT_EQ(connection->Authenticate("MODERATOR", "over-tls", "Alice"), RESULT_OK);
    ASSERT_TRUE(listener.WaitForPrefix("connect Alice"));

    // Every connection of the session is encrypted: the client sees the
    // display's certificate on each.
    auto* impl = IConnectionInternal::From(connection.get());
    ASSERT_NE(impl, nullptr);
    RefHolder<ITransport> transport;
    ITransport* raw = nullptr;
    ASSERT_EQ(impl->GetRpc()->GetTransport(&raw), RESULT_OK);
    // Attach puts the raw pointer from GetTransport into the holder, which looks after its
    // release. The holder is used a second time below for the transport of the callbacks
    // connection.
    transport.Attach(raw);
    std::vector<uint8_t> fingerprint;
    EXPECT_EQ(transport->GetPeerCertificateFingerprint(impl->GetConnectionId(), &fingerprint), RESULT_OK);
    EXPECT_EQ(fingerprint.size(), 32u);
    raw = nullptr;
    ASSERT_EQ(impl->GetCallbacksRpc()->GetTransport(&raw), RESULT_OK);
    transport.Attach(raw);
    EXPECT_EQ(transport->GetPeerCertificateFingerprint(impl->GetCallbacksConnectionId(), &fingerprint), RESULT_OK);

    Ref<IStatistics> statistics;
    ASSERT_EQ(connection->GetStatistics(statistics.out()), RESULT_OK);
    IStatistics::StatisticsStruct counters;
    EXPECT_EQ(statistics->GetStatistics(&counters), RESULT_OK);
    EXPECT_EQ(counters.counter3, 33u);
    connection->RemoveNotify(&listener);
}

// A call whose request carries nothing after the header (an empty argument
// stream) goes out over TLS like any other, before and after logging on.
TEST_F(ConnectionTest, ArgumentlessCallsRunOverTls)
{
    SimConfig config = PasswordConfig(2, "over-tls");
    config.tls = true;
    ASSERT_NO_FATAL_FAILURE(StartSim(config));
    Ref<IConnection> connection;
    ASSERT_EQ(Connect(connection), RESULT_OK);
    IConnection::AuthenticationInfoStruct info;
    ASSERT_EQ(connection->GetAuthenticationRequirements(&info), RESULT_OK);
    EXPECT_EQ(info.authenticationMode, 2u);
    EXPECT_TRUE(info.passwordRequired);
    // The at() call throws when the list is empty, so a missing call fails the test instead of
    // reading past the end. The size of 0 confirms that this request really has no argument bytes.
    EXPECT_EQ(sim->CallsTo(SIM_IID_CONNECTION, 2).at(0).request.size(), 0u);

    ASSERT_EQ(connection->Authenticate("MODERATOR", "over-tls", "Alice"), RESULT_OK);
    IConnection::AuthenticationInfoStruct again;
    ASSERT_EQ(connection->GetAuthenticationRequirements(&again), RESULT_OK);
    EXPECT_EQ(again.authenticationMode, 2u);
    std::vector<IConnection::UserInfoStruct> users;
    ASSERT_EQ(connection->GetConnectedUsers(&users), RESULT_OK);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].displayName, "Alice");
}

}  // namespace
}  // namespace sdktest

namespace sdktest {
namespace {

// A peer whose greeting names another transport protocol version.
TEST(ConnectionGreeting, AnotherTransportProtocolIsAnIncompatibleServer)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t port = ntohs(address.sin_port);

    std::thread peer([listener] {
        const int client = accept(listener, nullptr, nullptr);
        // This is the way out when no client ever connects: the shutdown of the listening socket
        // below makes the blocked accept fail, so the thread ends and join returns.
        if (client < 0) {
            return;
        }
        std::string greeting = "TAVTRPT0001" + UUID("0b1c3d5e-7f80-4a1b-9c2d-3e4f5a6b7c8d").ToString();
        // The length is given explicitly because the second byte is zero; without it the string
        // would end after the first byte and the greeting would be one byte short.
        greeting += std::string("\x01\x00", 2);
        send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        char buffer[64];
        // Reads and discards until the client closes or the connection fails. Closing right after
        // the greeting could look like a lost connection and hide the status the test is after.
        while (recv(client, buffer, sizeof(buffer), 0) > 0) {
        }
        close(client);
    });

    Ref<IConnection> connection;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, port, connection.out(), false, "", false), RESULT_OK);
    EXPECT_EQ(connection->Initialize(3000), RESULT_INCOMPATIBLE_SERVER);
    // The peer's read loop ends only when the client side is closed, so the connection has to go
    // before the join. The listening descriptor is closed last, when the thread can no longer be
    // using it.
    connection.reset();
    shutdown(listener, SHUT_RDWR);
    peer.join();
    close(listener);
}

}  // namespace
}  // namespace sdktest
