// The display's session callbacks reaching the connection's listeners, and
// the user operations, against the simulator.

#include "SdkTestSupport.h"

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_CONNECTION;
using tavrelo::sim::SimPayload;
using tavrelo::sim::SimUser;

// Checks how events pushed by a simulated display reach a connection's listeners, and how user
// operations are sent, answered and refused. Most tests log on through LogOn, then either push
// callbacks from the simulator or let one client's operation cause events at another. Listeners
// record events as lines of text, so content and order are compared as strings, after a wait where
// the event may still be on its way. Listeners are locals that the connection only points to, so
// they are removed from it before a test ends.
class SessionTest : public SimulatorTest {
protected:
    // A logged-on client with a listener that has heard its own user.
    void LogOn(Ref<IConnection>& connection, RecordingListener& listener, const std::string& name,
               const std::string& role = "MODERATOR", const std::string& secret = "")
    {
        ASSERT_EQ(Connect(connection), RESULT_OK);
        // The listener has to be added before Authenticate, because logging on already makes the
        // display announce the user. Added later, it could miss that first event.
        ASSERT_EQ(connection->AddNotify(&listener), RESULT_OK);
        ASSERT_EQ(connection->Authenticate(role, secret, name), RESULT_OK);
        // Waits until the simulator has delivered what it queued, so events caused by the logon do
        // not mix with those a test triggers next.
        ASSERT_TRUE(sim->WaitForQueuedPushes(5000));
    }
};

TEST_F(SessionTest, OwnUserArrivesAfterTheUserIdIsKnown)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    RecordingListener listener;
    ASSERT_NO_FATAL_FAILURE(LogOn(connection, listener, "Alice"));
    ASSERT_TRUE(listener.WaitFor(1));
    const auto users = listener.Users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].displayName, "Alice");
    // The id in the event equals the one the connection reports, so a listener can recognise its
    // own user in it.
    EXPECT_EQ(users[0].userId, *connection->GetUserId());
    EXPECT_EQ(users[0].userType, 1);
    // Locals are destroyed in reverse order, so the listener goes before the connection. It must
    // be removed first, or the connection would keep a pointer to a dead object.
    connection->RemoveNotify(&listener);
}

TEST_F(SessionTest, EveryCallbackReachesListenersInOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    RecordingListener listener;
    ASSERT_NO_FATAL_FAILURE(LogOn(connection, listener, "Alice"));
    ASSERT_TRUE(listener.WaitFor(1));

    // Two ids that cannot be confused, so that a swap of the two in a callback shows up in the
    // event line.
    const UUID a("11111111-2222-3333-4444-555555555555");
    const UUID b("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    SimUser bob;
    bob.displayName = "Bob";
    bob.secondName = "bob@example";
    bob.userId = b;
    bob.userType = 0;
    bob.color = 0xFF000080u;  // red at half opacity

    // A push returns one status for each client it reached. With a single client that is a vector
    // with one entry.
    const std::vector<RESULT> ok{RESULT_OK};
    EXPECT_EQ(sim->PushUserConnected(bob), ok);
    EXPECT_EQ(sim->PushUserTypeChange(a, b, 1), ok);
    EXPECT_EQ(sim->PushApprovalRequest(bob), ok);
    EXPECT_EQ(sim->PushApprovalDenied(b, a), ok);
    EXPECT_EQ(sim->PushApprovalCancelled(b), ok);
    EXPECT_EQ(sim->PushAuthenticationModeChange(3), ok);
    EXPECT_EQ(sim->PushRemoteViewEnabled(true), ok);
    EXPECT_EQ(sim->PushDisplayNameChange(b, "Robert"), ok);
    EXPECT_EQ(sim->PushAudioActive(b, true), ok);
    EXPECT_EQ(sim->PushUserDisconnected(b), ok);
    EXPECT_EQ(sim->PushConnectionClosed("Closed by the display."), ok);

    const std::string sa = a.ToString();
    const std::string sb = b.ToString();
    // There is no wait here: each push has already returned the client's status, and the listener
    // is expected to have run by then.
    std::vector<std::string> events = listener.Events();
    events.erase(events.begin());  // own user
    const std::vector<std::string> expected{
        "connect Bob " + sb + " 0 " + std::to_string(0xFF000080u),
        "type " + sb + " 1 " + sa,  // the first id of the request comes last
        "approval Bob " + sb,
        "denied " + sb + " " + sa,
        "cancelled " + sb,
        "mode 3",
        "remoteview 1",
        "name " + sb + " Robert",
        "audio " + sb + " 1",
        "disconnect " + sb,
        "closed Closed by the display.",
    };
    EXPECT_EQ(events, expected);
    const auto users = listener.Users();
    ASSERT_GE(users.size(), 2u);
    // Entry 0 is Alice's own logon and entry 1 is Bob's connect event. The second name is checked
    // here because the event line does not contain it.
    EXPECT_EQ(users[1].secondName, "bob@example");
    connection->RemoveNotify(&listener);
}

TEST_F(SessionTest, MalformedAndUnknownCallbacks)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    RecordingListener listener;
    ASSERT_NO_FATAL_FAILURE(LogOn(connection, listener, "Alice"));
    ASSERT_TRUE(listener.WaitFor(1));
    // The number of events so far is the baseline: the bad callbacks below must leave it
    // unchanged.
    const size_t before = listener.Events().size();

    // A user record that ends inside the colour field.
    SimUser bob;
    bob.displayName = "Bob";
    std::string truncated = sim->EncodeUser(bob);
    truncated.resize(truncated.size() - 2);
    EXPECT_LT(sim->Push(101, truncated).at(0), 0);
    // An id cut short.
    EXPECT_LT(sim->Push(102, std::string(10, '\1')).at(0), 0);
    // 20 bytes hold one complete 16-byte id and four bytes of a second one, so the callback fails
    // although its first id can be read.
    EXPECT_LT(sim->Push(106, std::string(20, '\1')).at(0), 0);
    // 111 with a bool after a truncated id fails; 104 and unknown ids are
    // accepted and go nowhere.
    EXPECT_LT(sim->Push(111, std::string(1, '\1')).at(0), 0);
    EXPECT_EQ(sim->Push(104, "").at(0), RESULT_OK);
    EXPECT_EQ(sim->Push(99, "").at(0), RESULT_OK);
    EXPECT_EQ(sim->Push(112, "xyz").at(0), RESULT_OK);
    // Neither the failed callbacks nor the ones accepted without effect may have reached the
    // listener, not even with partly filled values.
    EXPECT_EQ(listener.Events().size(), before);

    // Empty requests of 108 and 109 pass on 0 and false.
    EXPECT_EQ(sim->Push(108, "").at(0), RESULT_OK);
    EXPECT_EQ(sim->Push(109, "").at(0), RESULT_OK);
    auto events = listener.Events();
    // The size is asserted before the new entries are indexed, as a missing event would otherwise
    // mean a read past the end.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before], "mode 0");
    EXPECT_EQ(events[before + 1], "remoteview 0");
    connection->RemoveNotify(&listener);
}

// Removes itself from inside a callback; the next callback does not reach it.
class SelfRemovingListener : public RecordingListener {
public:
    IConnection* connection = nullptr;
    void OnAuthenticationModeChange(uint32_t mode) override
    {
        // The removal happens while the connection is delivering this very event. The event is
        // still recorded afterwards, because removing a listener does not destroy it.
        connection->RemoveNotify(this);
        RecordingListener::OnAuthenticationModeChange(mode);
    }
};

TEST_F(SessionTest, ListenerRemovedInsideACallback)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    RecordingListener stays;
    ASSERT_NO_FATAL_FAILURE(LogOn(connection, stays, "Alice"));
    SelfRemovingListener leaves;
    // The pointer must be set before the first push, since the callback uses it without checking
    // for null.
    leaves.connection = connection.get();
    connection->AddNotify(&leaves);
    sim->PushAuthenticationModeChange(1);
    sim->PushAuthenticationModeChange(2);
    EXPECT_EQ(leaves.Events(), std::vector<std::string>{"mode 1"});
    // The other listener hears both events: a removal during delivery must not make the connection
    // skip or lose the rest.
    EXPECT_EQ(stays.Count("mode"), 2u);
    // Only this listener is left to remove; the other one has already taken itself off.
    connection->RemoveNotify(&stays);
}

TEST_F(SessionTest, UserOperationsOfAModerator)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> alice;
    RecordingListener aliceEvents;
    ASSERT_NO_FATAL_FAILURE(LogOn(alice, aliceEvents, "Alice"));
    Ref<IConnection> bob;
    RecordingListener bobEvents;
    ASSERT_NO_FATAL_FAILURE(LogOn(bob, bobEvents, "Bob"));
    ASSERT_TRUE(aliceEvents.WaitFor(2));  // Alice, then Bob
    const UUID bobId = *bob->GetUserId();

    // The list is appended to what the caller already holds.
    std::vector<IConnection::UserInfoStruct> users(2);
    ASSERT_EQ(alice->GetConnectedUsers(&users), RESULT_OK);
    ASSERT_EQ(users.size(), 4u);
    // Entries 0 and 1 are the caller's blank ones. The display's users follow in the order they
    // logged on, Alice at 2 and Bob at 3.
    EXPECT_EQ(users[2].displayName, "Alice");
    EXPECT_EQ(users[3].userId, bobId);

    ASSERT_EQ(bob->UpdateUserDisplayName("Robert"), RESULT_OK);
    ASSERT_TRUE(aliceEvents.WaitForPrefix("name " + bobId.ToString() + " Robert"));
    auto rename = sim->CallsTo(SIM_IID_CONNECTION, 11);
    ASSERT_EQ(rename.size(), 1u);
    EXPECT_EQ(rename[0].request.substr(0, 16).size(), 16u);

    ASSERT_EQ(alice->SetUserType(bobId, 1), RESULT_OK);
    // Bob hears about the change to himself, and the last id names Alice as the one who made it.
    ASSERT_TRUE(bobEvents.WaitForPrefix("type " + bobId.ToString() + " 1 " + alice->GetUserId()->ToString()));

    ASSERT_EQ(alice->DisconnectUser(bobId), RESULT_OK);
    // The same operation looks different on each side: the removed client is told that its
    // connection closed, the remaining one that a user disconnected.
    ASSERT_TRUE(bobEvents.WaitForPrefix("closed "));
    ASSERT_TRUE(aliceEvents.WaitForPrefix("disconnect " + bobId.ToString()));
    alice->RemoveNotify(&aliceEvents);
    bob->RemoveNotify(&bobEvents);
}

TEST_F(SessionTest, ModeratedDisplayAdmitsOrRefusesAGuest)
{
    // The logon below passes the same "Chair" as its secret, which is what lets the moderator in.
    ASSERT_NO_FATAL_FAILURE(StartSim(PasswordConfig(3, "Chair")));
    Ref<IConnection> moderator;
    RecordingListener moderatorEvents;
    ASSERT_NO_FATAL_FAILURE(LogOn(moderator, moderatorEvents, "Chair", "MODERATOR", "Chair"));

    Ref<IConnection> guest;
    RecordingListener guestEvents;
    ASSERT_NO_FATAL_FAILURE(LogOn(guest, guestEvents, "Visitor", "GUEST"));
    ASSERT_TRUE(moderatorEvents.WaitForPrefix("approval Visitor"));
    // The guest already has an id while waiting for approval, and the moderator needs it to answer
    // the request.
    const UUID guestId = *guest->GetUserId();
    EXPECT_EQ(guestEvents.Count("connect"), 0u) << "a guest waits for a moderator";

    // A guest may not act for a moderator.
    EXPECT_LT(guest->SetUserConnectionApprovalResponse(guestId, true), 0);

    ASSERT_EQ(moderator->SetUserConnectionApprovalResponse(guestId, true), RESULT_OK);
    auto responses = sim->CallsTo(SIM_IID_CONNECTION, 10);
    // 33 bytes are two ids of 16 bytes and one byte for the answer, 1 to admit and 0 to refuse.
    ASSERT_EQ(responses.back().request.size(), 33u);
    EXPECT_EQ(responses.back().request.back(), '\1');
    ASSERT_TRUE(guestEvents.WaitForPrefix("connect Visitor " + guestId.ToString()));

    Ref<IConnection> refused;
    RecordingListener refusedEvents;
    ASSERT_NO_FATAL_FAILURE(LogOn(refused, refusedEvents, "Intruder", "GUEST"));
    ASSERT_TRUE(moderatorEvents.WaitForPrefix("approval Intruder"));
    const UUID refusedId = *refused->GetUserId();
    ASSERT_EQ(moderator->SetUserConnectionApprovalResponse(refusedId, false), RESULT_OK);
    EXPECT_EQ(sim->CallsTo(SIM_IID_CONNECTION, 10).back().request.back(), '\0');
    // The line names the refused guest first and then the moderator who decided, and both sides
    // have to receive the same one.
    const std::string denial = "denied " + refusedId.ToString() + " " + moderator->GetUserId()->ToString();
    ASSERT_TRUE(refusedEvents.WaitForPrefix(denial));
    // The moderators hear it too: their lists hold the request.
    ASSERT_TRUE(moderatorEvents.WaitForPrefix(denial));
    moderator->RemoveNotify(&moderatorEvents);
    guest->RemoveNotify(&guestEvents);
    refused->RemoveNotify(&refusedEvents);
}

TEST_F(SessionTest, UserOperationsNeedAnAuthenticatedConnectionAndPassRefusalsOn)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    // Connected but not authenticated: the session exists, yet each user operation has to be
    // turned down.
    ASSERT_EQ(Connect(connection), RESULT_OK);
    std::vector<IConnection::UserInfoStruct> users;
    const UUID someone("11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(connection->GetConnectedUsers(&users), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(connection->DisconnectUser(someone), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(connection->SetUserType(someone, 1), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(connection->SetUserConnectionApprovalResponse(someone, true), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(connection->UpdateUserDisplayName("x"), RESULT_NOT_AUTHENTICATED);
    // The user list was refused inside the client, so its method, number 7, never reached the
    // display.
    EXPECT_TRUE(sim->CallsTo(SIM_IID_CONNECTION, 7).empty());

    ASSERT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_OK);
    // The id belongs to nobody who is connected. Now that the client is authenticated the call
    // goes out, and the display's own refusal comes back unchanged.
    EXPECT_EQ(connection->DisconnectUser(someone), RESULT_INVALID_ARG);
    // The same status as before the logon, but this time it comes from the display and not from
    // the client's own check.
    sim->ForceStatus(SIM_IID_CONNECTION, 7, RESULT_NOT_AUTHENTICATED);
    users.resize(1);
    EXPECT_EQ(connection->GetConnectedUsers(&users), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(users.size(), 1u) << "a refused call leaves the caller's list alone";
}

TEST_F(SessionTest, AnnouncedUserCountNeverDrivesTheListBeyondTheRecordsSent)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
    // The reply announces 4294967295 users and carries one record. Reserving memory or looping by
    // that number would exhaust the client, so reading has to end with the data.
    sim->Configure([](SimConfig& c) { c.usersCountOverride = 0xFFFFFFFFll; });
    std::vector<IConnection::UserInfoStruct> users;
    // A count that is too high is no error here: the call succeeds with the records it found.
    // GetAvailableResolutions, in contrast, reports RESULT_FAIL in the same situation, so the two
    // must not be made to share one rule.
    ASSERT_EQ(connection->GetConnectedUsers(&users), RESULT_OK);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].displayName, "Alice");
}

}  // namespace
}  // namespace sdktest
