// The presence manager against a logged-on client of the simulator: user
// and element events go in through the SDK listener as the SDK delivers
// them; the observer's trace and the waiting queries show the model; the
// moderator's commands reach the simulator.

#include "ILogStore.h"
#include "Logger.h"
#include "MediaController.h"
#include "PresenceManager.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace sessiontest;
using tavrelo::sim::SIM_IID_CONNECTION;

// Events are called on the SDK listener, pass through its queue and then the presence thread, and
// end as text lines in a recording observer, which the tests compare with the expected lines in
// order. The fixture builds a fresh listener and manager on the logged-on connection, and
// initializes the manager before the listener starts to listen. Because events arrive
// asynchronously, a test settles both queues before it reads the trace or asks the manager what it
// holds. Commands go the other way and are checked as the bytes the simulator received and as
// warnings in the log.
const UUID kUser1("a1000000-0000-4000-8000-000000000001");
const UUID kUser2("a2000000-0000-4000-8000-000000000002");
const UUID kUser3("a3000000-0000-4000-8000-000000000003");
// Users begin with a and elements with e, and the ids already differ in their first eight digits.
// That is the part the trace lines and Model print, so a new id must differ there too or the
// expected texts cannot tell it apart.
const UUID kElement1("e1000000-0000-4000-8000-000000000001");
const UUID kElement2("e2000000-0000-4000-8000-000000000002");
const UUID kElement9("e9000000-0000-4000-8000-000000000009");

// Everything but the id follows from the name or is fixed, so an expected line can be written by
// hand: Ann with kUser1 gives "connect Ann Ann-2 a1000000 1 11223344".
IConnection::UserInfoStruct User(const std::string& name, const UUID& id)
{
    IConnection::UserInfoStruct user;
    user.displayName = name;
    user.secondName = name + "-2";
    user.userId = id;
    user.userType = 1;
    user.color = 0x11223344u;
    return user;
}

// Turns each callback into one line of text, so that a whole sequence, with its order and its
// repeats, is compared as one list of strings. The expected lines in the tests depend on the exact
// wording here.
class PresenceTrace : public PresenceManager::INotify, public Trace {
public:
    void OnUserConnect(const IConnection::UserInfoStruct& u) override
    {
        std::ostringstream line;
        // The type is written before the switch to hex and so stays decimal; the colour 0x11223344
        // comes out as 11223344, without a prefix.
        line << "connect " << u.displayName << " " << u.secondName << " " << Short(u.userId) << " " << u.userType << " "
             << std::hex << u.color;
        Add(line.str());
    }
    void OnUserDisconnect(const UUID& u) override { Add("disconnect " + Short(u)); }
    void OnUserHasPosts(const UUID& u) override { Add("posts " + Short(u)); }
    void OnUserHasNoPosts(const UUID& u) override { Add("noposts " + Short(u)); }
    void OnUserTypeChange(const UUID& u, int32_t type, const UUID& second) override
    {
        Add("type " + Short(u) + " " + std::to_string(type) + " " + Short(second));
    }
    void OnUserDisplayNameChange(const UUID& u, std::string name) override { Add("name " + Short(u) + " " + name); }
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& u) override
    {
        Add("asks " + u.displayName + " " + Short(u.userId));
    }
    void OnUserConnectApprovalRequestDenied(const UUID& u, const UUID& second) override
    {
        Add("denied " + Short(u) + " " + Short(second));
    }
    void OnUserConnectApprovalRequestCancelled(const UUID& u) override { Add("withdrawn " + Short(u)); }
    void OnAuthenticationModeChange(int32_t mode) override { Add("mode " + std::to_string(mode)); }
    void OnRemoteViewEnabledChange(bool enabled) override { Add(std::string("remoteview ") + (enabled ? "1" : "0")); }
    void OnUserAudioActiveChanged(const UUID& u, bool active) override
    {
        Add("audio " + Short(u) + (active ? " 1" : " 0"));
    }
};

// Log lines at Warning.
class WarningStore : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t level, const std::string&, const std::string&, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        // Other levels are dropped, so a test waiting for a line cannot be satisfied by the same
        // text logged at another level.
        if (level == LOG_LEVEL_WARNING) {
            lines.Add(message);
        }
    }
    Trace lines;
};

// The log's warnings while it lives.
class Warnings {
public:
    Warnings()
    {
        // The store exists before the logger is asked for, and is registered by the end of the
        // constructor. Create this object before the action whose warning is expected.
        m_store.Attach(new WarningStore());
        // A fatal assertion cannot be used in a constructor, so a failure here is recorded and the
        // test goes on; the null checks here and in the destructor cover that case.
        EXPECT_EQ(GetLogger(&m_logger), RESULT_OK);
        if (m_logger != nullptr) {
            m_logger->AddLogStore(m_store.Get());
        }
    }
    ~Warnings()
    {
        if (m_logger != nullptr) {
            // The store is taken out of the log before the logger is released, and while m_store
            // still holds it: members are destroyed after this body has run.
            m_logger->RemoveLogStore(m_store.Get());
            m_logger->Release();
        }
    }
    bool WaitFor(const std::string& line) { return m_store->lines.WaitFor(line); }

private:
    RefHolder<WarningStore> m_store;
    ILogger* m_logger = nullptr;
};

using Event = std::function<void(SDKListener&)>;

// The event is run long after this function has returned, so the lambda copies the name and the
// id. Capturing by reference would leave it with dangling parameters.
Event Joins(const std::string& name, const UUID& id)
{
    return [=](SDKListener& l) { l.OnUserConnect(User(name, id)); };
}
Event Leaves(const UUID& id)
{
    return [=](SDKListener& l) { l.OnUserDisconnect(id); };
}
// The last two arguments are the same for every element made this way; the tests vary just the
// element and its user.
Event Posts(const UUID& element, const UUID& user)
{
    return [=](SDKListener& l) { l.OnMediaElementCreated(element, user, kElement9, true); };
}
Event Unposts(const UUID& element, const UUID& user)
{
    return [=](SDKListener& l) { l.OnMediaElementDestroyed(element, user); };
}

class PresenceManagerTest : public SessionTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function returns from that function alone. The wrapper
        // stops the set-up here, before Fresh uses a connection that may not exist.
        ASSERT_NO_FATAL_FAILURE(SessionTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Fresh());
    }
    void TearDown() override
    {
        // The manager goes first, while the connection it was created with and the observing trace
        // still exist. The trace is declared after the manager and would otherwise be destroyed
        // before it.
        presence.Reset();
        SessionTest::TearDown();
    }

    // A new listener and presence manager, listening, the trace observing.
    void Fresh()
    {
        // The manager was created with the listener, so it is released before it. Both holders
        // must be empty for what follows: creating a manager into a filled holder gives
        // RESULT_ALREADY_INITIALIZED.
        presence.Reset();
        listener.Reset();
        SDKListener* raw = nullptr;
        ASSERT_EQ(SDKListener::CreateInstance(&raw, connection.get()), RESULT_OK);
        listener.Attach(raw);
        ASSERT_EQ(PresenceManager::CreateInstance(listener.Get(), connection.get(), manager.get(), "Alice-2",
                                                  "Simulated Display", &presence),
                  RESULT_OK);
        // Must come before Listen: on a listener that already listens, Initialize fails with
        // RESULT_ALREADY_INITIALIZED.
        ASSERT_EQ(presence->Initialize(), RESULT_OK);
        ASSERT_EQ(Listen(), RESULT_OK);
        ASSERT_EQ(presence->AddNotify(&trace), RESULT_OK);
        // Adding an observer replays the present state to it on the presence thread. Waiting for
        // that and emptying the trace makes each test start from no lines.
        Settle();
        trace.Take();
    }
    // Everything given to the listener so far has run on the presence
    // thread: the listener's queue, then the presence thread's.
    void Settle()
    {
        // The order matters: items in the listener's queue post further items to the presence
        // thread, so the first queue has to be empty before the second is waited for.
        Drain();
        UUID id;
        // The id is not used. The query is answered on the presence thread behind everything
        // posted earlier, so its return shows that those items are done.
        ASSERT_EQ(presence->GetMyUserId(&id), RESULT_OK);
    }
    // The events are given back to back and settled once at the end, so the trace and the queries
    // read afterwards cover the whole list.
    void Run(const std::vector<Event>& events)
    {
        for (const Event& event : events) {
            event(*listener);
        }
        Settle();
    }

    // What the queries answer, for the users the scripts use.
    std::string Model()
    {
        const auto names = [](const std::vector<IConnection::UserInfoStruct>& users) {
            std::string text = "[";
            for (const auto& u : users) {
                // The text starts as "[", so a length over one means that a name is already there
                // and a comma is due.
                text += (text.size() > 1 ? "," : "") + u.displayName;
            }
            return text + "]";
        };
        std::vector<IConnection::UserInfoStruct> everybody;
        std::vector<IConnection::UserInfoStruct> posting;
        // Without the posting flag the id selects one user, and an empty id selects all of them.
        EXPECT_EQ(presence->GetConnectedUsers(&everybody, false, UUID()), RESULT_OK);
        // With the posting flag the id does not narrow the answer: kUser3 is passed, yet Bob is
        // listed once he has a post. The answer covers connected users, so someone who left is
        // missing here even while GetUserMedia still lists their elements.
        EXPECT_EQ(presence->GetConnectedUsers(&posting, true, kUser3), RESULT_OK);
        std::string text = "users=" + names(everybody) + " posting=" + names(posting);
        for (const UUID& user : {kUser1, kUser2}) {
            std::vector<UUID> media;
            const RESULT r = presence->GetUserMedia({user}, &media);
            // The query fails for a user without posts, which is shown as "none"; an entry kept
            // with an empty list would show up differently.
            text += " " + Short(user) + "=" + (Succeeded(r) ? Shorts(media) : "none");
        }
        return text;
    }

    RefHolder<PresenceManager> presence;
    PresenceTrace trace;
};

struct PresenceScript {
    const char* name;
    std::vector<Event> events;
    // Every line the observer receives, in order. An empty list demands that the events cause no
    // notification at all.
    std::vector<std::string> trace;
    std::string model;
};

TEST_F(PresenceManagerTest, EventSequencesKeepTheUsersAndTheirPosts)
{
    // Each script gives events, the lines they must cause and the state they must leave. In the
    // second, kElement1 is reported three times and removed once, which leaves just kElement2 and
    // raises no has-no-posts. In the fifth, Ann joins, Bob joins and Ann joins again; the unknown
    // kUser3 leaving gives no line, and Ann leaving takes the first record, so Bob,Ann remains. In
    // the seventh, the name change to Anna is passed on while the kept name stays Ann.
    const std::vector<PresenceScript> scripts = {
        {"posts are counted per element: the first raises has-posts, the last has-no-posts",
         {Posts(kElement1, kUser1), Posts(kElement2, kUser1), Unposts(kElement1, kUser1), Unposts(kElement2, kUser1)},
         {"posts a1000000", "noposts a1000000"},
         "users=[] posting=[] a1000000=none a2000000=none"},
        {"an element reported twice is listed once",
         {Posts(kElement1, kUser1), Posts(kElement1, kUser1), Posts(kElement2, kUser1), Posts(kElement1, kUser1),
          Unposts(kElement1, kUser1)},
         {"posts a1000000"},
         "users=[] posting=[] a1000000=[e2000000] a2000000=none"},
        {"an element gone for a user without posts leaves nothing behind",
         {Joins("Bob", kUser2), Unposts(kElement1, kUser2), Unposts(kElement9, kUser2)},
         {"connect Bob Bob-2 a2000000 1 11223344"},
         "users=[Bob] posting=[] a1000000=none a2000000=none"},
        {"an element that is not the user's changes nothing",
         {Joins("Bob", kUser2), Unposts(kElement1, kUser2), Posts(kElement2, kUser2), Unposts(kElement1, kUser2)},
         {"connect Bob Bob-2 a2000000 1 11223344", "posts a2000000"},
         "users=[Bob] posting=[Bob] a1000000=none a2000000=[e2000000]"},
        {"joins are kept as reported; a leave removes the first record of that user",
         {Joins("Ann", kUser1), Joins("Bob", kUser2), Joins("Ann", kUser1), Leaves(kUser3), Leaves(kUser1)},
         {"connect Ann Ann-2 a1000000 1 11223344", "connect Bob Bob-2 a2000000 1 11223344",
          "connect Ann Ann-2 a1000000 1 11223344", "disconnect a1000000"},
         "users=[Bob,Ann] posting=[] a1000000=none a2000000=none"},
        {"a user who leaves keeps the posts until the display removes them",
         {Joins("Ann", kUser1), Posts(kElement1, kUser1), Leaves(kUser1)},
         {"connect Ann Ann-2 a1000000 1 11223344", "posts a1000000", "disconnect a1000000"},
         "users=[] posting=[] a1000000=[e1000000] a2000000=none"},
        {"requests, changes and settings pass straight through and are not kept",
         {Joins("Ann", kUser1), [](SDKListener& l) { l.OnUserTypeChange(kUser1, 1, kUser2); },
          [](SDKListener& l) { l.OnUserDisplayNameChange(kUser1, "Anna"); },
          [](SDKListener& l) { l.OnUserConnectApprovalRequest(User("Cid", kUser3)); },
          [](SDKListener& l) { l.OnUserConnectApprovalRequestDenied(kUser3, kUser1); },
          [](SDKListener& l) { l.OnUserConnectApprovalRequestCancelled(kUser3); },
          [](SDKListener& l) { l.OnAuthenticationModeChange(3); },
          [](SDKListener& l) { l.OnRemoteViewEnabledChange(true); },
          [](SDKListener& l) { l.OnUserAudioActiveChanged(kUser1, true); }},
         {"connect Ann Ann-2 a1000000 1 11223344", "type a1000000 1 a2000000", "name a1000000 Anna",
          "asks Cid a3000000", "denied a3000000 a1000000", "withdrawn a3000000", "mode 3", "remoteview 1",
          "audio a1000000 1"},
         "users=[Ann] posting=[] a1000000=none a2000000=none"},
        {"the connection's own news and the other media events change nothing",
         {[](SDKListener& l) { l.OnSessionKeyChange(true); }, [](SDKListener& l) { l.OnConnectionClosedByUser("bye"); },
          [](SDKListener& l) { l.OnMediaStackCreated(kElement1, kUser1, true); },
          [](SDKListener& l) { l.OnAddToMediaStack(kElement1, kUser1, {kElement2}, UUID()); },
          [](SDKListener& l) { l.OnMediaElementApprovalRequest(kElement2, IMediaManager::ApprovalRequestStruct()); },
          [](SDKListener& l) { l.OnAudioSharingStateChanged(true); }, [](SDKListener& l) { l.OnConnectionLost(); }},
         {},
         "users=[] posting=[] a1000000=none a2000000=none"},
    };
    for (const PresenceScript& script : scripts) {
        SCOPED_TRACE(script.name);
        // A new manager for each script, so that users and posts of one script do not show up in
        // the next model.
        ASSERT_NO_FATAL_FAILURE(Fresh());
        Run(script.events);
        EXPECT_EQ(trace.Take(), script.trace);
        EXPECT_EQ(Model(), script.model);
    }
}

// However many elements the display reports, the model keeps as many as the
// media controller does, and takes new ones again as others go.
TEST_F(PresenceManagerTest, PostsAreKeptUpToTheMediaControllersBound)
{
    Warnings warnings;
    // Exactly as many elements as the bound allows, all for one user, so the next new element is
    // the first one too many.
    std::vector<UUID> elements(MediaController::kMaxMediaItems);
    for (UUID& element : elements) {
        element.Generate();
        listener->OnMediaElementCreated(element, kUser1, kElement9, true);
    }
    Run({Posts(kElement2, kUser2), Posts(kElement1, kUser2)});
    // kUser2 has no elements yet and is still refused: the bound counts the elements of all users
    // together. A refused element raises no has-posts either.
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"posts a1000000"});
    std::vector<UUID> media;
    EXPECT_EQ(presence->GetUserMedia({kUser2}, &media), RESULT_INVALID_ARG);
    ASSERT_EQ(presence->GetUserMedia({kUser1}, &media), RESULT_OK);
    EXPECT_EQ(media, elements);
    EXPECT_TRUE(warnings.WaitFor("The display reports more than 4096 media elements; the rest are not kept"));

    // One removal frees one place. kElement2 takes it and kElement1 is refused again; kUser1 still
    // has other elements, so no has-no-posts is raised for that user.
    Run({Unposts(elements.front(), kUser1), Posts(kElement2, kUser2), Posts(kElement1, kUser2)});
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"posts a2000000"});
    // The queries append to the list they are given, so it has to be emptied before it is used
    // again.
    media.clear();
    ASSERT_EQ(presence->GetUserMedia({kUser2}, &media), RESULT_OK);
    EXPECT_EQ(media, std::vector<UUID>{kElement2});
}

TEST_F(PresenceManagerTest, ANewObserverGetsTheUsersThenWhoHasPosts)
{
    PresenceTrace late;
    EXPECT_EQ(presence->AddNotify(&late), RESULT_OK);
    Settle();
    EXPECT_TRUE(late.Take().empty());

    // kUser2's entry is left empty and is not replayed.
    Run({Joins("Bob", kUser2), Joins("Ann", kUser1), Posts(kElement2, kUser2), Posts(kElement1, kUser1),
         Unposts(kElement9, kUser3)});
    // Users come in the order they joined, Bob before Ann. The has-posts lines follow after all
    // users and do not keep the order of posting: kUser1 comes first although kUser2 posted first.
    const std::vector<std::string> replay = {"connect Bob Bob-2 a2000000 1 11223344",
                                             "connect Ann Ann-2 a1000000 1 11223344", "posts a1000000",
                                             "posts a2000000"};
    // The observer has been registered since the start and saw these events live; those lines are
    // dropped so that the replays stand alone.
    late.Take();
    EXPECT_EQ(presence->AddNotify(&late), RESULT_OK);
    EXPECT_EQ(presence->AddNotify(&late), RESULT_OK);
    Settle();
    // Each AddNotify replays the full state, even for an observer that is already registered.
    std::vector<std::string> twice = replay;
    twice.insert(twice.end(), replay.begin(), replay.end());
    EXPECT_EQ(late.Take(), twice);

    // Registered once: one notification each; none after the removal.
    Run({Leaves(kUser1)});
    EXPECT_EQ(late.Take(), std::vector<std::string>{"disconnect a1000000"});
    // The observer lives on this function's stack while the manager lives until TearDown, so it
    // has to be removed before the test returns.
    EXPECT_EQ(presence->RemoveNotify(&late), RESULT_OK);
    Run({Leaves(kUser2)});
    EXPECT_TRUE(late.Take().empty());
    // The other observer still got the event, which shows that the silence of the removed one
    // comes from its removal.
    EXPECT_EQ(trace.Take().back(), "disconnect a2000000");
}

TEST_F(PresenceManagerTest, WaitingQueriesAnswerFromAnotherThread)
{
    Run({Joins("Ann", kUser1), Joins("Bob", kUser2), Joins("Ann", kUser1), Posts(kElement1, kUser1),
         Posts(kElement2, kUser2), Posts(kElement9, kUser2)});
    std::thread other([&] {
        UUID own;
        EXPECT_EQ(presence->GetMyUserId(&own), RESULT_OK);
        EXPECT_EQ(own, userId);

        // Appended after what the list held; a user as often as reported.
        std::vector<IConnection::UserInfoStruct> users{User("Zed", kUser3)};
        EXPECT_EQ(presence->GetConnectedUsers(&users, false, kUser1), RESULT_OK);
        // The entry for Zed plus the two records of Ann. A fatal failure here leaves just the
        // lambda; the test itself goes on to the join.
        ASSERT_EQ(users.size(), 3u);
        EXPECT_EQ(users[1].secondName, "Ann-2");
        EXPECT_EQ(users[1].color, 0x11223344u);
        users.clear();
        // An id that matches no user is not an error for this query: it succeeds and adds nothing,
        // unlike GetUserMedia, which fails for a user without posts.
        EXPECT_EQ(presence->GetConnectedUsers(&users, false, kElement9), RESULT_OK);
        EXPECT_TRUE(users.empty());
        EXPECT_EQ(presence->GetConnectedUsers(&users, true, kElement9), RESULT_OK);
        EXPECT_EQ(users.size(), 3u);

        // All or nothing.
        std::vector<UUID> media{kElement9};
        // The answer follows the order of the ids asked for: the two elements of kUser2, then the
        // one of kUser1, all behind the element already in the list.
        EXPECT_EQ(presence->GetUserMedia({kUser2, kUser1}, &media), RESULT_OK);
        EXPECT_EQ(media, (std::vector<UUID>{kElement9, kElement2, kElement9, kElement1}));
        // kUser1 has a post and kUser3 has none, so the call fails and adds nothing for kUser1
        // either; the size of four below confirms it. An empty list of users succeeds and adds
        // nothing.
        EXPECT_EQ(presence->GetUserMedia({kUser1, kUser3}, &media), RESULT_INVALID_ARG);
        EXPECT_EQ(presence->GetUserMedia({}, &media), RESULT_OK);
        EXPECT_EQ(media.size(), 4u);

        std::vector<UUID> mine;
        EXPECT_EQ(presence->GetMyMedia(&mine), RESULT_INVALID_ARG);
        EXPECT_TRUE(mine.empty());
    });
    // Joined before the next event, because the thread expects the logged-on user to have no media
    // yet.
    other.join();
    // kElement1 was already reported for kUser1 and is now listed for the logged-on user as well;
    // the media are kept by user.
    Run({Posts(kElement1, userId)});
    std::vector<UUID> mine;
    EXPECT_EQ(presence->GetMyMedia(&mine), RESULT_OK);
    EXPECT_EQ(mine, std::vector<UUID>{kElement1});
}

// The moderator's commands name the users as given; each is posted, and a
// refusal by the display is only logged.
TEST_F(PresenceManagerTest, CommandsReachTheDisplayWithTheUsersIds)
{
    Warnings warnings;
    // Drops the calls made while logging on and setting up, so that the lists below hold just what
    // these commands sent.
    sim->ClearCalls();
    const RESULT approved = presence->ApproveUserConnectionRequest(kUser1);
    const RESULT denied = presence->DenyUserConnectionRequest(kUser2);
    EXPECT_EQ(presence->PromoteUserToModerator(kUser3), RESULT_OK);
    EXPECT_EQ(presence->BootUser(kUser2), RESULT_OK);
    // The commands run on the presence thread, so the simulator's record is complete only after
    // this wait.
    Settle();
    // Approving and denying are the same request and differ in the final flag. The logged-on
    // user's id comes first in each of these requests, then the user concerned.
    EXPECT_EQ(RequestsTo(SIM_IID_CONNECTION, 10),
              (std::vector<std::string>{Wire().Id(userId).Id(kUser1).Bool(true).Bytes(),
                                        Wire().Id(userId).Id(kUser2).Bool(false).Bytes()}));
    EXPECT_EQ(RequestsTo(SIM_IID_CONNECTION, 9), std::vector<std::string>{Wire().Id(userId).Id(kUser3).U32(1).Bytes()});
    EXPECT_EQ(RequestsTo(SIM_IID_CONNECTION, 8), std::vector<std::string>{Wire().Id(userId).Id(kUser2).Bytes()});
    // Posted: none of these users is known to the display, which is logged.
    EXPECT_EQ(approved, RESULT_OK);
    EXPECT_EQ(denied, RESULT_OK);
    // The simulator refused the request, although the call that posted it had returned RESULT_OK.
    // The refusal shows up in the log alone.
    EXPECT_EQ(sim->CallsTo(SIM_IID_CONNECTION, 10).at(0).status, RESULT_INVALID_ARG);
    EXPECT_TRUE(warnings.WaitFor("Unable to answer the request of user " + kUser1.ToString() + ": 0x80000003"));
    EXPECT_TRUE(warnings.WaitFor("Unable to promote user " + kUser3.ToString() + ": 0x80000003"));
    EXPECT_TRUE(warnings.WaitFor("Unable to disconnect user " + kUser2.ToString() + ": 0x80000003"));
}

TEST_F(PresenceManagerTest, NothingWorksBeforeInitializeAndInitializeComesBeforeListening)
{
    RefHolder<PresenceManager> idle;
    // A missing connection or manager is refused and the holder stays empty, so the same holder
    // can be used for the valid call that follows. Empty names are accepted.
    EXPECT_EQ(PresenceManager::CreateInstance(listener.Get(), nullptr, manager.get(), "", "", &idle),
              RESULT_INVALID_ARG);
    EXPECT_EQ(PresenceManager::CreateInstance(listener.Get(), connection.get(), nullptr, "", "", &idle),
              RESULT_INVALID_ARG);
    ASSERT_EQ(PresenceManager::CreateInstance(listener.Get(), connection.get(), manager.get(), "", "", &idle),
              RESULT_OK);
    EXPECT_EQ(PresenceManager::CreateInstance(listener.Get(), connection.get(), manager.get(), "", "", &idle),
              RESULT_ALREADY_INITIALIZED);

    UUID id;
    std::vector<IConnection::UserInfoStruct> users;
    std::vector<UUID> media;
    // The calls in the braces run from left to right before the loop begins. The waiting queries
    // must return at once as well, since no presence thread would answer them.
    for (RESULT r : {idle->AddNotify(&trace), idle->RemoveNotify(&trace), idle->PromoteUserToModerator(kUser1),
                     idle->BootUser(kUser1), idle->GetMyUserId(&id), idle->GetConnectedUsers(&users, false, UUID()),
                     idle->GetUserMedia({kUser1}, &media), idle->GetMyMedia(&media),
                     idle->ApproveUserConnectionRequest(kUser1), idle->DenyUserConnectionRequest(kUser1)}) {
        EXPECT_EQ(r, RESULT_NOT_INITIALIZED);
    }
    // The listener listens already.
    EXPECT_EQ(idle->Initialize(), RESULT_ALREADY_INITIALIZED);
    // The failed Initialize leaves the object as it was, and its calls are still refused.
    EXPECT_EQ(idle->AddNotify(&trace), RESULT_NOT_INITIALIZED);
}

// From the moment the presence manager starts going, no event reaches an
// observer: of a long backlog, at most the one running then (and, should
// the release land between two items, the next) still does.
TEST_F(PresenceManagerTest, EventsDuringDestructionReachNoObserver)
{
    std::atomic<bool> going{false};
    std::atomic<int> late{0};
    class SlowCounter : public PresenceTrace {
    public:
        // The flag and the count are shared by the test's thread and the presence thread, hence
        // the atomics.
        SlowCounter(std::atomic<bool>& going, std::atomic<int>& late) : m_going(going), m_late(late) {}
        void OnUserConnect(const IConnection::UserInfoStruct&) override
        {
            // The flag is read as the callback starts, so one already past this line when the
            // release begins is not counted.
            m_late += m_going.load() ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

    private:
        std::atomic<bool>& m_going;
        std::atomic<int>& m_late;
    } counter(going, late);
    ASSERT_EQ(presence->AddNotify(&counter), RESULT_OK);
    // With at least a millisecond spent on each, the 300 joins keep the presence thread busy for
    // 300 milliseconds or more, far longer than it takes to reach the release below.
    for (int i = 0; i < 300; ++i) {
        listener->OnUserConnect(User("Ann", kUser1));
    }
    // All posted to the presence thread, which works them off one by one.
    Drain();
    // Set before the release, so that every callback starting during it is counted. Settle would
    // be wrong ahead of this: it waits for the presence thread and would use up the backlog the
    // test depends on.
    going.store(true);
    presence.Reset();
    EXPECT_LE(late.load(), 2);
}

}  // namespace
