/*
 * Checks the media manager's calls against a simulated display: the bytes they send, the results
 * they return and the callbacks that come back. A test starts the display, adds a listener where
 * callbacks or their id matter, makes its calls, and then compares the recorded requests, the
 * simulator's state or the listener's events. The recorded requests build up until ClearCalls, so
 * tests that count them clear them first or rely on the method not having been used yet. Forced
 * statuses and replies stand in for a display that refuses or answers badly.
 */
#include "MediaManagerFactory.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace mediatest;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;

namespace {

// Fixed ids, passed straight to calls whose requests carry them; no test here posts an element
// under them. One test also uses the second as a user id that has no posts.
const UUID kElementA("0a1b2c3d-4e5f-4a6b-8c7d-9e0fa1b2c3d4");
const UUID kElementB("1b2c3d4e-5f6a-4b7c-8d9e-0fa1b2c3d4e5");
const UUID kElementC("2c3d4e5f-6a7b-4c8d-9e0f-a1b2c3d4e5f6");

}  // namespace

TEST_F(MediaTest, OneManagerPerConnectionAtATime)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // Both receivers use fixed object ids, so a second manager cannot register.
    Ref<IMediaManager> second;
    EXPECT_EQ(connection->GetMediaManager(second.out()), RESULT_FAIL);
    EXPECT_EQ(second.get(), nullptr);
    // Letting the first manager go frees the object ids, so the same connection can hand out a
    // manager again.
    manager.reset();
    ASSERT_EQ(connection->GetMediaManager(second.out()), RESULT_OK);
    EXPECT_EQ(second->AddNotify(&listener), RESULT_OK);
    EXPECT_EQ(second->RemoveNotify(&listener), RESULT_OK);
    second.reset();

    // A program without the media library gets the connection's refusal.
    SetMediaManagerFactory(nullptr);
    // The factory is set without naming a connection, so its removal would carry over to later
    // tests; it is therefore registered again right after this check.
    EXPECT_EQ(connection->GetMediaManager(second.out()), RESULT_NOT_IMPLEMENTED);
    MediaManager::RegisterWithConnections();
}

// The display hears of the callbacks object, not of single listeners. Registration goes out with
// the first listener and is withdrawn with the last, while the additions and removals in between
// stay local.
TEST_F(MediaTest, TheDisplayIsAskedForCallbacksOnceForAllListeners)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    RecordingMediaListener other;
    ASSERT_EQ(manager->AddNotify(&listener), RESULT_OK);
    // Adding the same listener twice succeeds but counts once: the single removal further down is
    // enough to withdraw the registration.
    ASSERT_EQ(manager->AddNotify(&listener), RESULT_OK);
    ASSERT_EQ(manager->AddNotify(&other), RESULT_OK);
    const UUID callbacks = CallbacksId();
    ASSERT_FALSE(callbacks.IsNil());
    const std::string registration = Wire().Id(userId).Id(callbacks).Bytes();
    // Comparing whole lists checks the number of requests together with their bytes: three
    // additions, one registration.
    EXPECT_EQ(Requests(0), std::vector<std::string>{registration});

    EXPECT_EQ(manager->RemoveNotify(&other), RESULT_OK);
    // One listener is still there, so nothing may be withdrawn yet.
    EXPECT_TRUE(Requests(1).empty());
    EXPECT_EQ(manager->RemoveNotify(&other), RESULT_FAIL);
    EXPECT_EQ(manager->RemoveNotify(nullptr), RESULT_INVALID_ARG);
    EXPECT_EQ(manager->AddNotify(nullptr), RESULT_INVALID_ARG);
    EXPECT_EQ(manager->RemoveNotify(&listener), RESULT_OK);
    // Withdrawing sends the same bytes as registering, user id and then callbacks id; only the
    // method differs.
    EXPECT_EQ(Requests(1), std::vector<std::string>{registration});
    EXPECT_TRUE(Display().Listeners().empty());
}

// The caller gets the display's status although the listener has been kept. As it is already on
// the list, the next one is not the first and succeeds without another request.
TEST_F(MediaTest, AListenerStaysWhenTheDisplayRefusesTheRegistration)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 0, RESULT_TIMEOUT);
    EXPECT_EQ(manager->AddNotify(&listener), RESULT_TIMEOUT);
    sim->ClearForcedStatuses();
    RecordingMediaListener other;
    EXPECT_EQ(manager->AddNotify(&other), RESULT_OK);
    // The one request is the one that timed out; adding the second listener did not repeat it.
    EXPECT_EQ(Requests(0).size(), 1u);
    EXPECT_EQ(manager->RemoveNotify(&other), RESULT_OK);
    EXPECT_EQ(manager->RemoveNotify(&listener), RESULT_OK);
    // Removing the last listener still sends the withdrawal, even though the registration had been
    // refused.
    EXPECT_EQ(Requests(1).size(), 1u);
}

TEST_F(MediaTest, RequestsReachTheDisplayByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const UUID callbacks = CallbacksId();
    UUID stack;
    // Created ahead of the table because the expected bytes are built from its id when the table
    // is initialised, while the calls run only later in the loop.
    ASSERT_EQ(manager->CreateMediaStack(true, &stack), RESULT_OK);
    UUID otherStack;
    std::string value;
    bool enabled = false;
    std::vector<UUID> media;
    std::vector<IMediaManager::EncodingStruct> encodings;
    // The rows run in order against one display, and some depend on earlier ones: the attribute is
    // set (13) before it is read (12), the obstruction is signalled (24) before it is lifted (25),
    // and the stack is destroyed (18) after its other uses. Lists go out as a count followed by
    // the ids, and an empty list still sends its zero: method 19 is 16 + 16 + 4 + 16 = 52 bytes.
    struct Case {
        uint16_t method;
        std::function<RESULT()> call;
        std::string expected;
    } cases[] = {
        {8, [&] { return manager->Reset(); }, Wire().Id(userId).Bytes()},
        {9,
         [&] {
             return manager->SubscribeThumbnails({kElementA, kElementB}, false);
         },
         Wire().Id(userId).Id(callbacks).U32(2).Id(kElementA).Id(kElementB).Bool(false).Bytes()},
        {10, [&] { return manager->UnsubscribeThumbnails({kElementA}, true); },
         Wire().Id(userId).Id(callbacks).U32(1).Id(kElementA).Bool(true).Bytes()},
        {11, [&] { return manager->SetMediaElementApprovalResponse(kElementA, true); },
         Wire().Id(userId).Id(kElementA).Bool(true).Bytes()},
        {13, [&] { return manager->SetMediaElementAttribute(kElementA, "caption", "Q3 plan"); },
         Wire().Id(userId).Id(kElementA).Str("caption").Str("Q3 plan").Bytes()},
        {12, [&] { return manager->GetMediaElementAttribute(kElementA, "caption", &value); },
         Wire().Id(userId).Id(kElementA).Str("caption").Bytes()},
        {15, [&] { return manager->GetLocalVideoEnabled(&enabled); }, Wire().Id(userId).Bytes()},
        {16, [&] { return manager->GetUserMedia({}, &media); }, Wire().Id(userId).U32(0).Bytes()},
        {16, [&] { return manager->GetUserMedia({userId}, &media); }, Wire().Id(userId).U32(1).Id(userId).Bytes()},
        {17, [&] { return manager->CreateMediaStack(false, &otherStack); }, Wire().Id(userId).Bool(false).Bytes()},
        {19, [&] { return manager->AddToMediaStack(stack, {}, kElementA); },
         Wire().Id(userId).Id(stack).U32(0).Id(kElementA).Bytes()},
        {20, [&] { return manager->RemoveFromMediaStack(stack, {kElementA}); },
         Wire().Id(userId).Id(stack).U32(1).Id(kElementA).Bytes()},
        {21,
         [&] {
             // The nil id is not left out but sent as sixteen zero bytes, spelled out in the
             // expected value.
             return manager->ReorderMediaStack(stack, {kElementB, kElementA}, UUID());
         },
         Wire().Id(userId).Id(stack).U32(2).Id(kElementB).Id(kElementA).Raw(std::string(16, '\0')).Bytes()},
        {22, [&] { return manager->SetMediaStackFocusElement(stack, kElementC); },
         Wire().Id(userId).Id(stack).Id(kElementC).Bytes()},
        {18, [&] { return manager->DestroyMediaStack(stack, true); }, Wire().Id(userId).Id(stack).Bool(true).Bytes()},
        {23, [&] { return manager->GetSupportedEncodings(&encodings); }, Wire().Id(userId).Bytes()},
        {24, [&] { return manager->SignalMediaObstructed(kElementB); }, Wire().Id(userId).Id(kElementB).Bytes()},
        {25, [&] { return manager->SignalMediaUnobstructed(kElementB); }, Wire().Id(userId).Id(kElementB).Bytes()},
    };
    for (const Case& c : cases) {
        sim->ClearCalls();
        // The result is not looked at; this test is about the bytes sent, and clearing first
        // ensures that exactly one request belongs to the row.
        c.call();
        const std::vector<std::string> sent = Requests(c.method);
        ASSERT_EQ(sent.size(), 1u) << "method " << c.method;
        EXPECT_EQ(Hex(sent[0]), Hex(c.expected)) << "method " << c.method;
    }
    EXPECT_EQ(value, "Q3 plan");
    EXPECT_TRUE(enabled);
    EXPECT_EQ(Display().Attribute(kElementA, "caption"), "Q3 plan");
    // Empty because the signal of method 24 was taken back by method 25 for the same element.
    EXPECT_TRUE(Display().Obstructed().empty());
}

TEST_F(MediaTest, StacksFollowTheDisplayAndEveryChangeComesBackInOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    UUID stack;
    ASSERT_EQ(manager->CreateMediaStack(true, &stack), RESULT_OK);
    ASSERT_FALSE(stack.IsNil());
    // The last argument names the member after which the new ones stand.
    ASSERT_EQ(manager->AddToMediaStack(stack, {kElementA}, UUID()), RESULT_OK);
    ASSERT_EQ(manager->AddToMediaStack(stack, {kElementB}, kElementA), RESULT_OK);
    ASSERT_EQ(manager->AddToMediaStack(stack, {kElementC}, UUID()), RESULT_OK);
    // A nil predecessor means the front: A alone, then B after A gives A B, then C with nil gives
    // C A B.
    EXPECT_EQ(Display().Stack(stack).members, (std::vector<UUID>{kElementC, kElementA, kElementB}));
    // Moving C behind B turns C A B into A B C; members not named keep their order.
    ASSERT_EQ(manager->ReorderMediaStack(stack, {kElementC}, kElementB), RESULT_OK);
    EXPECT_EQ(Display().Stack(stack).members, (std::vector<UUID>{kElementA, kElementB, kElementC}));
    ASSERT_EQ(manager->RemoveFromMediaStack(stack, {kElementA}), RESULT_OK);
    {
        // Stack operations trace their result, success included (at Spew).
        LogCapture log(3);
        ASSERT_EQ(manager->SetMediaStackFocusElement(stack, kElementB), RESULT_OK);
        // Capturing ends before the lines are searched, so the check covers the focus call alone.
        log.Stop();
        EXPECT_TRUE(log->Contains("SetMediaStackFocusElement: RETURN Result: 0x0 - "));
    }
    EXPECT_EQ(Display().Stack(stack).members, (std::vector<UUID>{kElementB, kElementC}));
    EXPECT_EQ(Display().Stack(stack).focus, kElementB);
    ASSERT_EQ(manager->DestroyMediaStack(stack, false), RESULT_OK);
    EXPECT_TRUE(Display().Stacks().empty());

    // Callbacks arrive on their own time. The removal of the stack is the last change made, so
    // once it is here the earlier ones, which come in order, have been recorded too.
    ASSERT_TRUE(listener.WaitFor("unstack"));
    const std::string s = stack.ToString() + " " + userId.ToString();
    const std::string nil = UUID().ToString();
    // The trailing 1 and 0 are the flags given to CreateMediaStack and DestroyMediaStack; every
    // other event ends with the ids its call named.
    EXPECT_EQ(listener.Events({"stack", "unstack", "add", "reorder", "remove", "focus"}),
              (std::vector<std::string>{
                  "stack " + s + " 1",
                  "add " + s + " " + Ids({kElementA}) + " " + nil,
                  "add " + s + " " + Ids({kElementB}) + " " + kElementA.ToString(),
                  "add " + s + " " + Ids({kElementC}) + " " + nil,
                  "reorder " + s + " " + Ids({kElementC}) + " " + kElementB.ToString(),
                  "remove " + s + " " + Ids({kElementA}),
                  "focus " + s + " " + kElementB.ToString(),
                  "unstack " + s + " 0",
              }));
}

TEST_F(MediaTest, RefusedAndUnsentCallsReturnTheirResult)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID stack;
    // A status forced on the display has to reach the caller unchanged.
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 17, tavrelo::sim::SIM_NOT_AUTHENTICATED);
    EXPECT_EQ(manager->CreateMediaStack(true, &stack), tavrelo::sim::SIM_NOT_AUTHENTICATED);
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 22, RESULT_TIMEOUT);
    EXPECT_EQ(manager->SetMediaStackFocusElement(kElementA, kElementB), RESULT_TIMEOUT);
    sim->ClearForcedStatuses();

    // A manager that was never initialised refuses everything but ResetLocal.
    RefHolder<MediaManagerImpl> idle;
    idle.Attach(new MediaManagerImpl());
    std::vector<UUID> ids;
    EXPECT_EQ(idle->ResetLocal(), RESULT_OK);
    EXPECT_EQ(idle->AddNotify(&listener), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(idle->Reset(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(idle->GetUserMedia({}, &ids), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(idle->SetSystemAudioSharing(true), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(idle->InstallSystemAudio(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(idle->IdentifyMediaElements(), RESULT_NOT_IMPLEMENTED);
    // This call returns a time and not a result, so an idle manager answers with zero.
    EXPECT_EQ(idle->GetSystemAudioStreamTime(), 0);

    // Once the display is gone, nothing more is sent.
    sim->DropAllConnections();
    // The client notices the drop only after a while, so Reset is repeated until it reports it.
    // Attempts made before that may still have been sent, hence the clearing that follows.
    ASSERT_TRUE(WaitUntil([&] { return manager->Reset() == RESULT_NOT_CONNECTED; }));
    sim->ClearCalls();
    EXPECT_EQ(manager->Reset(), RESULT_NOT_CONNECTED);
    EXPECT_EQ(manager->SignalMediaObstructed(kElementA), RESULT_NOT_CONNECTED);
    EXPECT_EQ(manager->CreateMediaStack(true, &stack), RESULT_NOT_CONNECTED);
    EXPECT_EQ(manager->DestroyMediaElement(kElementA), RESULT_NOT_CONNECTED);
    RefHolder<IMediaControl> control;
    EXPECT_EQ(manager->GetMediaControl(kElementA, &control), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(ClientCalls().empty());
}

TEST_F(MediaTest, UserMediaListsTheElementsOfTheGivenUsers)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    std::ifstream image(std::string(TAVRELO_TEST_FIXTURES) + "/media/post-200x100.png", std::ios::binary);
    UUID posted;
    const bool settings = true;
    ASSERT_EQ(manager->CreateMediaElementFromImageFile(&image, &posted, &settings), RESULT_OK);
    // Starts with an id that does not belong in the answer: the call must replace the contents of
    // the list, not add to them.
    std::vector<UUID> media{kElementA};
    ASSERT_EQ(manager->GetUserMedia({userId}, &media), RESULT_OK);
    EXPECT_EQ(media, std::vector<UUID>{posted});
    ASSERT_EQ(manager->GetUserMedia({kElementB}, &media), RESULT_OK);
    EXPECT_TRUE(media.empty());

    // A count larger than the reply holds yields the ids that are there.
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 16, RESULT_OK,
                    Wire().U32(0xFFFFFFFFu).Id(kElementA).Id(kElementB).U8(7).Bytes());
    // After the two ids one byte is left, too short for a third, and it is dropped. Unlike
    // GetSupportedEncodings, this call still succeeds when the count promises more than the reply
    // holds.
    ASSERT_EQ(manager->GetUserMedia({userId}, &media), RESULT_OK);
    EXPECT_EQ(media, (std::vector<UUID>{kElementA, kElementB}));
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 16, RESULT_OK, std::string());
    ASSERT_EQ(manager->GetUserMedia({userId}, &media), RESULT_OK);
    EXPECT_TRUE(media.empty());

    sim->ClearForcedStatuses();
    // Reset asks the display to drop this user's posts.
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_EQ(manager->Reset(), RESULT_OK);
    // The removal is reported through the callbacks, which is why a listener was added first;
    // waiting for it ensures that the display has acted before its elements are checked.
    EXPECT_TRUE(listener.WaitFor("destroyed " + posted.ToString()));
    EXPECT_FALSE(Display().HasElement(posted));
}
