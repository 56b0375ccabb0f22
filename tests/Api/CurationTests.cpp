// The curation factory, the call frame through the three getters the media
// stream uses, and the lifetime of a connection with its curator.

#include "CurationImpl.h"
#include "GeneralCurationImpl.h"
#include "IAuthenticationCuration.h"
#include "IConnectionInternal.h"
#include "IGeneralCuration.h"
#include "INetworkCuration.h"
#include "NetworkDataStream.h"
#include "SdkTestSupport.h"

#include <atomic>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_GENERAL_CURATION;
using tavrelo::sim::SIM_IID_NETWORK_CURATION;
using tavrelo::sim::SimPort;

// Runs a real client connection against the simulator and checks results, out values and object
// identity, along with what the simulator recorded. Each test starts the simulator first, then
// connects and logs on, since a curator is refused before authentication; the curator in turn
// gives out the general, network and authentication objects. Calls on those objects travel to the
// simulator, whose settings, forced statuses and dropped connections steer the answer. Reference
// counts tie the objects together, so the later tests vary release order and thread timing.
class CurationTest : public SimulatorTest {
protected:
    // A logged-on client and its curator.
    void ConnectWithCurator(Ref<IConnection>& connection, Ref<ICuration>& curator)
    {
        // ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE; without
        // that they would go on with an empty curator.
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        ASSERT_EQ(connection->GetCurator(curator.out()), RESULT_OK);
    }
};

TEST_F(CurationTest, FactoryHandsOutOneCuratorAndOneNetworkObject)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    // Connects without logging on, so that the refusal before Authenticate can be seen.
    ASSERT_EQ(Connect(connection), RESULT_OK);
    Ref<ICuration> early;
    EXPECT_EQ(connection->GetCurator(early.out()), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(early.get(), nullptr);
    ASSERT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_OK);

    Ref<ICuration> first;
    Ref<ICuration> second;
    ASSERT_EQ(connection->GetCurator(first.out()), RESULT_OK);
    ASSERT_EQ(connection->GetCurator(second.out()), RESULT_OK);
    EXPECT_EQ(first.get(), second.get());

    Ref<INetworkCuration> network1;
    Ref<INetworkCuration> network2;
    ASSERT_EQ(first->GetNetworkCuration(network1.out()), RESULT_OK);
    ASSERT_EQ(first->GetNetworkCuration(network2.out()), RESULT_OK);
    EXPECT_EQ(network1.get(), network2.get());
    // The factory's reference and one per caller.
    network1->AddRef();
    // AddRef raises the count to 4 (factory, network1, network2 and this one), so Release reports
    // 3 and leaves the count as it was.
    EXPECT_EQ(network1->Release(), 3);

    Ref<IAuthenticationCuration> auth1;
    Ref<IAuthenticationCuration> auth2;
    ASSERT_EQ(first->GetAuthenticationCuration(auth1.out()), RESULT_OK);
    ASSERT_EQ(first->GetAuthenticationCuration(auth2.out()), RESULT_OK);
    // Both references are still held here, so the two addresses can differ only if these are
    // separate objects; unlike the network object, this one is not shared.
    EXPECT_NE(auth1.get(), auth2.get());

    auto* factory = dynamic_cast<CurationImpl*>(first.get());
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->Initialize(connection.get()), RESULT_ALREADY_INITIALIZED);

    // A factory that was never initialised refuses and leaves the out value.
    RefHolder<CurationImpl> bare;
    bare.Attach(new CurationImpl());
    // A marker that is neither null nor a real object shows that even a null write would be
    // noticed. It is a raw pointer because a Ref would try to release it, and it must never be
    // dereferenced.
    IGeneralCuration* untouched = reinterpret_cast<IGeneralCuration*>(0x1);
    EXPECT_EQ(bare->GetGeneralCuration(&untouched), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(untouched, reinterpret_cast<IGeneralCuration*>(0x1));
}

TEST_F(CurationTest, ResolutionAndQosValuesThroughTheCallFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    Ref<ICuration> curator;
    ASSERT_NO_FATAL_FAILURE(ConnectWithCurator(connection, curator));
    Ref<IGeneralCuration> general;
    ASSERT_EQ(curator->GetGeneralCuration(general.out()), RESULT_OK);
    Ref<INetworkCuration> network;
    ASSERT_EQ(curator->GetNetworkCuration(network.out()), RESULT_OK);

    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(general->GetResolutionDimensions(&width, &height), RESULT_OK);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    auto calls = sim->CallsTo(SIM_IID_GENERAL_CURATION, 46);
    ASSERT_EQ(calls.size(), 1u);
    // Builds the expected request bytes by serializing the user id through the same kind of
    // stream, so the comparison covers the encoding as well. The stream is a raw pointer and needs
    // its own Release.
    std::string ownId;
    {
        IDataStream* stream = nullptr;
        CreateNetworkDataStream(&stream);
        connection->GetUserId()->Serialize(stream);
        uint32_t length = 0;
        stream->ReadRemaining(ownId, length);
        stream->Release();
    }
    EXPECT_EQ(calls[0].request, ownId) << "the request is the caller's user id";

    struct Case {
        std::string text;
        RESULT result;
        unsigned long value;
    };
    // A text that is no DSCP value fails and leaves no marking (0), not the
    // value the caller held.
    const Case cases[] = {{"101110", RESULT_OK, 46},  {"000000", RESULT_OK, 0}, {"111111", RESULT_OK, 63},
                          {"101", RESULT_OK, 5},      {"", RESULT_OK, 0},       {"1011101", RESULT_OK, 46},
                          {"10a110", RESULT_FAIL, 0}, {"2", RESULT_FAIL, 0}};
    // The text is read as binary digits: "101110" is 32+8+4+2 = 46, and "101" is 5 without
    // padding. Of the seven digits in "1011101" only the first six count, which gives 46 again; an
    // empty text succeeds with 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim->Configure([&](SimConfig& config) {
            config.videoDscpText = c.text;
            config.audioDscpText = c.text;
        });
        // 9 is not an expected value in any case, so a getter that wrote nothing would fail the
        // comparison, also where 0 is expected.
        INetworkCuration::DscpValue video(9);
        INetworkCuration::DscpValue audio(9);
        EXPECT_EQ(network->GetVideoQosDscp(&video), c.result);
        EXPECT_EQ(network->GetAudioQosDscp(&audio), c.result);
        EXPECT_EQ(video.to_ulong(), c.value);
        EXPECT_EQ(audio.to_ulong(), c.value);
    }
    // Shows that the values came over the wire; it does not check which number belongs to video
    // and which to audio.
    EXPECT_FALSE(sim->CallsTo(SIM_IID_NETWORK_CURATION, 86).empty());
    EXPECT_FALSE(sim->CallsTo(SIM_IID_NETWORK_CURATION, 84).empty());

    // A failed call leaves the out values as they were.
    sim->ForceStatus(SIM_IID_GENERAL_CURATION, 46, RESULT_INVALID_ARG);
    // Values unlike 1920 and 1080, so a write by the failed call would show.
    width = 7;
    height = 8;
    EXPECT_EQ(general->GetResolutionDimensions(&width, &height), RESULT_INVALID_ARG);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 8u);
    // A positive status still gives RESULT_OK.
    sim->ForceStatus(SIM_IID_GENERAL_CURATION, 46, 1);
    EXPECT_EQ(general->GetResolutionDimensions(&width, &height), RESULT_OK);
}

TEST_F(CurationTest, ObjectsOfALostConnectionRefuseWithoutTraffic)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
    RecordingListener listener;
    connection->AddNotify(&listener);
    Ref<ICuration> curator;
    ASSERT_EQ(connection->GetCurator(curator.out()), RESULT_OK);
    Ref<INetworkCuration> network;
    ASSERT_EQ(curator->GetNetworkCuration(network.out()), RESULT_OK);

    LogCapture store;

    sim->DropAllConnections();
    // The client learns of the drop on its own time; without this wait the calls below could still
    // find a live connection.
    ASSERT_TRUE(listener.WaitForPrefix("lost"));
    // Forgets the logon and setup calls, so the ClientCalls check at the end sees only what was
    // sent after the loss.
    sim->ClearCalls();
    // The getters still hand out objects; their operations refuse.
    Ref<IGeneralCuration> general;
    ASSERT_EQ(curator->GetGeneralCuration(general.out()), RESULT_OK);
    uint32_t width = 5;
    uint32_t height = 6;
    EXPECT_EQ(general->GetResolutionDimensions(&width, &height), RESULT_NOT_CONNECTED);
    EXPECT_EQ(width, 5u);
    EXPECT_TRUE(
        store->Contains("GeneralCurationImpl::GetResolutionDimensions: RETURN Result: 0x80010069 - Not connected"));
    INetworkCuration::DscpValue dscp(3);
    // This object was fetched before the loss and the general one after it; both must refuse.
    EXPECT_EQ(network->GetVideoQosDscp(&dscp), RESULT_NOT_CONNECTED);
    EXPECT_EQ(dscp.to_ulong(), 3u);
    EXPECT_TRUE(ClientCalls().empty());

    store.Stop();
    // The listener is a local declared after the connection and so is destroyed first; it has to
    // be unregistered before that.
    connection->RemoveNotify(&listener);
}

// Connection and curator hold each other; neither may keep the other alive
// once the caller has let go of everything. A destroyed connection closes
// its sockets, which the simulator sees.
TEST_F(CurationTest, ConnectDisconnectCyclesLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        Ref<IConnection> connection;
        Ref<ICuration> curator;
        ASSERT_NO_FATAL_FAILURE(ConnectWithCurator(connection, curator));
        Ref<INetworkCuration> network;
        Ref<IGeneralCuration> general;
        // With the modulo 3 below and the modulo 4 switch the pattern repeats every 12 cycles.
        // Cycle 0 holds both objects, cycle 1 neither, cycle 2 only the network object and cycle 3
        // only the general one.
        if (cycle % 2 == 0) {
            ASSERT_EQ(curator->GetNetworkCuration(network.out()), RESULT_OK);
        }
        if (cycle % 3 == 0) {
            ASSERT_EQ(curator->GetGeneralCuration(general.out()), RESULT_OK);
        }
        // Let go in a different order each time.
        switch (cycle % 4) {
        case 0:
            // The network object, held in each of these even cycles, outlives both connection and
            // curator here.
            connection.reset();
            curator.reset();
            break;
        case 1:
            curator.reset();
            connection.reset();
            break;
        case 2:
            // Here the curator outlives the connection until the resets after the switch.
            network.reset();
            connection.reset();
            break;
        default:
            general.reset();
            connection.reset();
            curator.reset();
            break;
        }
        // Drops whatever the chosen order left over. It has to come before the wait, as a
        // reference still held could keep the connection open.
        network.reset();
        general.reset();
        curator.reset();
        // Waiting in every cycle ties a leak to the cycle that caused it; the other two ports are
        // checked once, after the loop.
        ASSERT_TRUE(sim->WaitForOpenConnections(SimPort::Main, 0, 10000)) << "the connection was not destroyed";
    }
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Stream, 0, 10000));
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 0, 10000));
}

TEST_F(CurationTest, ConcurrentFirstGetNetworkCurationYieldsOneObject)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    Ref<ICuration> curator;
    ASSERT_NO_FATAL_FAILURE(ConnectWithCurator(connection, curator));
    constexpr int THREADS = 8;
    INetworkCuration* got[THREADS] = {};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The index is captured by value because the loop goes on changing it; each thread writes
        // only its own slot, so the array needs no lock.
        threads.emplace_back([&, i] {
            // Spinning holds the threads back until all are created, so that their first calls
            // overlap as closely as possible.
            while (!go.load()) {
            }
            curator->GetNetworkCuration(&got[i]);
        });
    }
    go.store(true);
    // After the joins the slots can be read without a race.
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(got[i], got[0]);
    }
    // Each call handed out a reference in a raw pointer, so each slot is released once even though
    // all hold the same address.
    for (INetworkCuration* n : got) {
        n->Release();
    }
}

}  // namespace
}  // namespace sdktest
