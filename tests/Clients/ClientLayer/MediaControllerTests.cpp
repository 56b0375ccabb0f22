// The media controller against a logged-on client of the simulator: event
// scripts go in through the SDK listener as the SDK delivers them and come
// out as the observer's trace and the model's answers; commands reach the
// simulator byte for byte.

#include "EventLines.h"
#include "MediaController.h"
#include "SessionTestSupport.h"
#include "SimMediaControl.h"
#include "SimMediaStreamReceiver.h"
#include "SimPlaybackControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace {

using namespace sessiontest;
using tavrelo::sim::SIM_IID_MEDIA_CONTROL;
using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::sim::SIM_IID_PLAYBACK_CONTROL;

// The traces show an id by its first eight digits, so those digits alone keep the ids apart: a for
// users, 5 for stacks, e for elements, f for posts awaiting approval. Tests that need many ids add
// to data1, which changes just these digits. In the event scripts and the queries E9 is an id the
// model has never heard of; the tests of the thumbnail total use it as an ordinary element.
const UUID U1("a1000000-0000-4000-8000-000000000001");
const UUID U2("a2000000-0000-4000-8000-000000000002");
const UUID U3("a3000000-0000-4000-8000-000000000003");
const UUID S1("51000000-0000-4000-8000-000000000001");
const UUID S2("52000000-0000-4000-8000-000000000002");
const UUID S3("53000000-0000-4000-8000-000000000003");
const UUID E1("e1000000-0000-4000-8000-000000000001");
const UUID E2("e2000000-0000-4000-8000-000000000002");
const UUID E3("e3000000-0000-4000-8000-000000000003");
const UUID E4("e4000000-0000-4000-8000-000000000004");
const UUID E5("e5000000-0000-4000-8000-000000000005");
const UUID E6("e6000000-0000-4000-8000-000000000006");
const UUID E7("e7000000-0000-4000-8000-000000000007");
const UUID E9("e9000000-0000-4000-8000-000000000009");
const UUID P1("f1000000-0000-4000-8000-000000000001");
const UUID P2("f2000000-0000-4000-8000-000000000002");

const UUID& ImageType()
{
    return GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
}

// The display's thumbnail pixels as the media manager hands them on.
RefHolder<RefCountedBuffer> Pixels(const std::string& bytes, int32_t capacity = -1)
{
    // A negative capacity means a buffer just as large as the bytes.
    RefHolder<RefCountedBuffer> buffer;
    buffer.Attach(new RefCountedBuffer(capacity < 0 ? static_cast<int32_t>(bytes.size()) : capacity));
    // The copy stops at the shorter of the two sizes, so a large buffer can be asked for with an
    // empty string. Whatever lies beyond the copied bytes is not set here; a test that looks at
    // those pixels has to fill them itself.
    std::memcpy(buffer->GetBuffer(), bytes.data(), std::min<size_t>(bytes.size(), buffer->GetCapacity()));
    return buffer;
}

// Makes one record of a layout event. The areas as the tests below use them: 0 is on screen, 1 is
// off screen, 2 is not placed yet and 3 is inside a stack. An element created with onScreen true
// starts at 0, otherwise at 2, and joining a stack turns either into 3.
IMediaLayout::MediaElementLayoutStruct Place(const UUID& id, int32_t area, IMediaLayout::RectStruct offScreen = {},
                                             IMediaLayout::RectStruct onScreen = {}, float listIndex = -1)
{
    IMediaLayout::MediaElementLayoutStruct record;
    record.elementId = id;
    record.area = area;
    record.offScreen = offScreen;
    record.onScreen = onScreen;
    record.listIndex = listIndex;
    return record;
}

// Every observer call as one line. On an area change it also reads the
// item's area from the controller, which must still be the old one. The
// hook, when set, runs after each line on the delivering thread.
class ControllerTrace : public MediaController::INotify, public Trace {
public:
    // The line is stored before the hook runs, so a line that the hook adds follows the one that
    // set it off. Adding from the hook comes back through here and runs the hook again, so a hook
    // has to ignore its own lines or it never ends.
    void Add(const std::string& line)
    {
        Trace::Add(line);
        if (hook) {
            hook(line);
        }
    }
    void OnMediaAdded(const UUID& e, const UUID& type, const UUID& owner) override
    {
        Add("added " + Short(e) + " " + Short(type) + " " + Short(owner));
    }
    void OnMediaRemoved(const UUID& e, const UUID& owner) override { Add("removed " + Short(e) + " " + Short(owner)); }
    void OnThumbnail(const UUID& e) override { Add("thumbnail " + Short(e)); }
    void OnPlaybackEvent(const UUID& e, const IMediaManager::PlaybackEventStruct& event) override
    {
        std::ostringstream line;
        // The flags are written in hexadecimal, and std::dec is set back before the position so
        // that it does not come out in hexadecimal too: flags 0x404 at 7 seconds read "404 7".
        line << "playback " << Short(e) << " " << std::hex << event.flags << std::dec << " " << event.positionSeconds;
        Add(line.str());
    }
    void OnReserved(void*) override { Add("reserved"); }
    void OnLayoutChange() override { Add("layout"); }
    void OnDisplayAspectRatioChange(float ratio) override
    {
        std::ostringstream line;
        line << "ratio " << ratio;
        Add(line.str());
    }
    void OnEnableFullScreenPreview(const UUID& e) override { Add("preview " + Short(e)); }
    void OnDisableFullScreenPreview() override { Add("preview off"); }
    void OnMediaAreaChange(const UUID& id, int32_t area) override
    {
        std::string line = "area " + Short(id) + " " + std::to_string(area);
        // An id the controller does not know leaves the line without its "was" part, and so does
        // an observer whose controller was never set. The query is made from inside the callback,
        // so it also shows that the controller can be asked while it notifies. The one float takes
        // all the coordinates, since none of them is looked at.
        int32_t stored = -99;
        float f = 0;
        if (controller != nullptr && Succeeded(controller->GetMediaPos(id, &stored, &f, &f, &f, &f, &f, false))) {
            line += " was " + std::to_string(stored);
        }
        Add(line);
    }
    void OnMediaStackCreated(const UUID& s, const UUID& owner) override
    {
        Add("stack " + Short(s) + " " + Short(owner));
    }
    void OnMediaStackDestroyed(const UUID& s) override { Add("unstack " + Short(s)); }
    void OnAddToMediaStack(const UUID& s, const UUID& e) override { Add("add " + Short(s) + " " + Short(e)); }
    void OnRemoveFromMediaStack(const UUID& s, const UUID& e) override { Add("remove " + Short(s) + " " + Short(e)); }
    void OnReorderMediaStack(const UUID& s, const std::vector<UUID>& members) override
    {
        Add("reorder " + Short(s) + " " + Shorts(members));
    }
    void OnSetMediaStackFocusElement(const UUID& s, const UUID& e) override
    {
        Add("focus " + Short(s) + " " + Short(e));
    }

    // Not an owning pointer. Fresh points the fixture's trace at each new controller; the
    // additional observers in the tests leave it null.
    MediaController* controller = nullptr;
    // Read on the delivering thread without a lock of its own, so tests set and clear it only
    // between runs, when the deliveries have been drained.
    std::function<void(const std::string&)> hook;
};

using Event = std::function<void(SDKListener&)>;

// This and the functions after it build a step of a script without running it. The closure holds
// copies of its arguments, so ids and lists may be temporaries, and one event can be run several
// times.
Event Created(const UUID& e, const UUID& owner, bool onScreen, const UUID& type = ImageType())
{
    return [=](SDKListener& l) { l.OnMediaElementCreated(e, owner, type, onScreen); };
}
// The default owner U3 owns nothing in the scripts. A removal must be told with the owner the
// model has stored, so a trace that named U3 would show that the event's owner had been passed on
// instead.
Event Destroyed(const UUID& e, const UUID& owner = U3)
{
    return [=](SDKListener& l) { l.OnMediaElementDestroyed(e, owner); };
}
Event Stack(const UUID& s, const UUID& owner, bool onScreen = false)
{
    return [=](SDKListener& l) { l.OnMediaStackCreated(s, owner, onScreen); };
}
Event Unstack(const UUID& s)
{
    return [=](SDKListener& l) { l.OnMediaStackDestroyed(s, U3, true); };
}
// A nil after-id puts the ids at the front in the order given: adding E2 and then E1 gives [e1,
// e2]. An after-id that is not a member makes the controller refuse an addition, while a reorder
// with such an id still goes ahead and moves its ids to the end.
Event AddTo(const UUID& s, std::vector<UUID> ids, const UUID& after = UUID())
{
    return [=](SDKListener& l) { l.OnAddToMediaStack(s, U3, ids, after); };
}
Event Reorder(const UUID& s, std::vector<UUID> ids, const UUID& after = UUID())
{
    return [=](SDKListener& l) { l.OnReorderMediaStack(s, U3, ids, after); };
}
Event RemoveFrom(const UUID& s, std::vector<UUID> ids)
{
    return [=](SDKListener& l) { l.OnRemoveFromMediaStack(s, U3, ids); };
}
Event Focus(const UUID& s, const UUID& e)
{
    return [=](SDKListener& l) { l.OnSetMediaStackFocusElement(s, U3, e); };
}
// The buffer is made when the event runs, not when the script is built, and the holder made here
// ends with the call. A delivery that comes later therefore depends on a reference of the
// listener's own.
Event Thumb(const UUID& e, uint32_t width, uint32_t height, const std::string& bytes, int32_t capacity = -1)
{
    return [=](SDKListener& l) { l.OnThumbnail(e, width, height, Pixels(bytes, capacity).Get()); };
}
Event Awaiting(const UUID& e)
{
    return [=](SDKListener& l) { l.OnMediaElementApprovalRequest(e, IMediaManager::ApprovalRequestStruct()); };
}
Event Layout(int32_t mode, std::vector<IMediaLayout::MediaElementLayoutStruct> records)
{
    return [=](SDKListener& l) { l.OnMediaLayoutChange(mode, records); };
}

// Gives each test a logged-on session with a listener and a controller of its own. Events enter
// through the listener, Drain lets them be delivered, and the results are read from the trace and
// from the controller's queries.
class MediaControllerTest : public SessionTest {
protected:
    void SetUp() override
    {
        // A fatal assertion returns only from the function it stands in. The wrapper carries the
        // failure up to here, so that a test does not go on with a controller that was never made.
        ASSERT_NO_FATAL_FAILURE(SessionTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Fresh());
    }
    void TearDown() override
    {
        // The controller goes first, while everything it was given still exists: it was made from
        // plain pointers to the session's layout and media manager, and it has the trace as an
        // observer. Left to the members' destruction, the trace would go before it, as members are
        // destroyed in reverse order.
        controller.Reset();
        SessionTest::TearDown();
    }

    // A new listener and controller, listening, with the trace observing.
    void Fresh(bool observe = true)
    {
        // A controller cannot be initialised on a listener that is already in use, so both are
        // replaced, the controller before the listener it is registered with.
        controller.Reset();
        listener.Reset();
        SDKListener* raw = nullptr;
        ASSERT_EQ(SDKListener::CreateInstance(&raw, connection.get()), RESULT_OK);
        listener.Attach(raw);
        ASSERT_EQ(MediaController::CreateInstance(listener.Get(), layout.get(), manager.get(), &controller), RESULT_OK);
        ASSERT_EQ(controller->Initialize(), RESULT_OK);
        // Listening starts only after Initialize, as registration is refused once the listener is
        // at work.
        ASSERT_EQ(Listen(), RESULT_OK);
        trace.controller = controller.Get();
        if (observe) {
            ASSERT_EQ(controller->AddNotify(&trace), RESULT_OK);
        }
        // Adding an observer replays the model to it. Whatever that brought is dropped here, so
        // that a test's trace begins with its own events.
        Drain();
        trace.Take();
    }
    // Lets the display receive the media streams of posted files.
    // Elements whose creation a test forced bypass the display's own list:
    // their data is taken all the same.
    void ReceiveStreams()
    {
        RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        streams->SetHeldElements(nullptr);
        ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
                  RESULT_OK);
    }
    void Run(const std::vector<Event>& events)
    {
        // The events are handed over one after another without waiting, so several may be queued
        // together; the drain comes once, at the end. Of several thumbnails of one element that
        // wait, only the latest is delivered, so a test that needs them all handled has to use
        // separate runs.
        for (const Event& event : events) {
            event(*listener);
        }
        Drain();
    }

    // The model as the queries tell it, for the ids the scripts use.
    std::string Model()
    {
        // Writes the model as one line. "count=1 mode=0 f1000000:2+2x2" is one item in layout mode
        // 0, the post P1, not placed and with a thumbnail of 2 by 2 pixels. A stack has its
        // members in brackets, even when there are none, and a member has its stack after an @.
        // The count takes in all items, also those whose ids are not in the list below.
        std::ostringstream out;
        uint32_t count = 0;
        controller->GetTotalMediaCount(&count);
        int32_t mode = -1;
        controller->GetOsaLayoutMode(&mode);
        out << "count=" << count << " mode=" << mode;
        for (const UUID& id : {S1, S2, E1, E2, E3, E4, P1, P2}) {
            int32_t area = 0;
            float f = 0;
            // An id without a position is left out. That covers unknown ids and posts still
            // awaiting approval, which have a thumbnail but no place yet.
            if (Failed(controller->GetMediaPos(id, &area, &f, &f, &f, &f, &f, false))) {
                continue;
            }
            out << " " << Short(id) << ":" << area;
            std::vector<UUID> members;
            if (Succeeded(controller->GetMediaStackElements(id, &members))) {
                out << Shorts(members);
            }
            bool inStack = false;
            UUID stack;
            controller->GetMediaIsInStack(id, &inStack, &stack);
            if (inStack) {
                out << "@" << Short(stack);
            }
            int32_t width = 0;
            int32_t height = 0;
            int32_t bytes = 0;
            uint8_t* pixels = nullptr;
            // For a known item without a thumbnail the query succeeds with zero bytes, so success
            // alone does not mean that there is a picture.
            if (Succeeded(controller->GetThumbnail(id, &width, &height, &bytes, &pixels)) && bytes != 0) {
                out << "+" << width << "x" << height;
            }
            // The pixels are a copy that belongs to the caller and is released with std::free; a
            // null pointer is fine there.
            std::free(pixels);
        }
        return out.str();
    }

    // The size the model keeps the item's thumbnail at.
    std::pair<int32_t, int32_t> KeptSize(const UUID& id)
    {
        int32_t width = 0;
        int32_t height = 0;
        int32_t count = 0;
        uint8_t* pixels = nullptr;
        EXPECT_EQ(controller->GetThumbnail(id, &width, &height, &count, &pixels), RESULT_OK);
        std::free(pixels);
        return {width, height};
    }

    RefHolder<MediaController> controller;
    ControllerTrace trace;
};

// Three elements of U1 on screen in stack S1 = [e1, e2, e3], focus e1.
std::vector<Event> StackOfThree()
{
    // The order matters: the elements and the stack have to exist before the addition, which is
    // ignored for unknown ids. E1 becomes the focus because it is the first to join.
    return {Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true), Stack(S1, U1),
            AddTo(S1, {E1, E2, E3})};
}

// One row of the table below. The two lists of events are run and drained separately, so what
// before sets up has been handled by the time the checked events start.
struct Script {
    const char* name;
    std::vector<Event> before;  // run first; its trace is not checked
    std::vector<Event> events;
    std::vector<std::string> trace;
    std::string model;
};

TEST_F(MediaControllerTest, EventScriptsBuildTheModelAndTellTheObservers)
{
    const std::string img = Short(ImageType());
    // Sixteen bytes are exactly 2 by 2 pixels of four bytes. The same bytes are too few for the 4
    // by 4 thumbnail in the table, which would need 64.
    const std::string px(16, '\x7f');
    // Two rows worth tracing. With members [e1, e2, e3] and the focus on e2, destroying e2 passes
    // the focus to e3, destroying e3 wraps it to e1, and destroying e1 sets it to nil and takes
    // the stack along; each time the focus is told before the removal. Among the refused
    // thumbnails, 0x8000 by 0x8001 pixels need 4295098368 bytes, which cut to 32 bits is 0x20000
    // and would seem to fit the buffer of 0x40000, so the size has to be worked out in 64 bits.
    const std::vector<Script> scripts = {
        {"elements come and go; the model's owner is reported",
         {},
         {Created(E1, U1, true), Created(E2, U2, false), Created(E1, U2, false), Destroyed(E1, U2), Destroyed(E9)},
         {"added e1000000 " + img + " a1000000", "added e2000000 " + img + " a2000000", "removed e1000000 a1000000",
          "removed e9000000 nil"},
         "count=1 mode=0 e2000000:2"},
        {"a stack fills; the first element added becomes its focus just before it joins",
         {Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true), Created(E4, U2, true)},
         {Stack(S1, U1), AddTo(S1, {E2}), AddTo(S1, {E1}), AddTo(S1, {E3}, E2), AddTo(S1, {E4}, E9),
          AddTo(S1, {E4, E9}), AddTo(S1, {}), AddTo(S2, {E4}), AddTo(E1, {E4})},
         {"stack 51000000 a1000000", "focus 51000000 e2000000", "add 51000000 e2000000", "add 51000000 e1000000",
          "add 51000000 e3000000"},
         "count=5 mode=0 51000000:2[e1000000,e2000000,e3000000] e1000000:3@51000000 e2000000:3@51000000 "
         "e3000000:3@51000000 e4000000:0"},
        {"the focus moves to the next member as members go, wrapping, and the last takes the stack along",
         StackOfThree(),
         {Focus(S1, E9), Focus(S1, E2), Destroyed(E2), Destroyed(E3), Destroyed(E1)},
         {"focus 51000000 e2000000", "focus 51000000 e3000000", "remove 51000000 e2000000", "removed e2000000 a1000000",
          "focus 51000000 e1000000", "remove 51000000 e3000000", "removed e3000000 a1000000", "focus 51000000 nil",
          "remove 51000000 e1000000", "unstack 51000000", "removed e1000000 a1000000"},
         "count=0 mode=0"},
        {"a member that is not the focus leaves quietly",
         StackOfThree(),
         {Destroyed(E2)},
         {"remove 51000000 e2000000", "removed e2000000 a1000000"},
         "count=3 mode=0 51000000:2[e1000000,e3000000] e1000000:3@51000000 e3000000:3@51000000"},
        {"reordering: after nil to the front; an after-id that moved or is missing sends them to the end",
         StackOfThree(),
         {Created(E4, U1, true), AddTo(S1, {E4}, E3), Reorder(S1, {E2}), Reorder(S1, {E1, E2}, E2),
          Reorder(S1, {E3}, E9), Reorder(S1, {E9})},
         {"added e4000000 " + img + " a1000000", "add 51000000 e4000000",
          "reorder 51000000 [e2000000,e1000000,e3000000,e4000000]",
          "reorder 51000000 [e3000000,e4000000,e1000000,e2000000]",
          "reorder 51000000 [e4000000,e1000000,e2000000,e3000000]"},
         "count=5 mode=0 51000000:2[e4000000,e1000000,e2000000,e3000000] e1000000:3@51000000 e2000000:3@51000000 "
         "e3000000:3@51000000 e4000000:3@51000000"},
        {"removing every member leaves an empty stack and unplaced elements",
         StackOfThree(),
         {RemoveFrom(S1, {E1, E9}), RemoveFrom(S1, {E1}), RemoveFrom(S1, {E2, E3})},
         {"focus 51000000 e2000000", "remove 51000000 e1000000", "focus 51000000 nil", "remove 51000000 e2000000",
          "remove 51000000 e3000000"},
         "count=4 mode=0 51000000:2[] e1000000:2 e2000000:2 e3000000:2"},
        {"an element joins one stack once: members, stacks, the stack itself and repeated ids are refused",
         {Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true), Stack(S1, U1), AddTo(S1, {E1, E2}),
          Created(E4, U1, true), Stack(S2, U1)},
         {AddTo(S1, {E1}), AddTo(S1, {E3, E3}), AddTo(S1, {S1}), AddTo(S1, {S2}), AddTo(S2, {E2}), AddTo(S2, {E4}),
          AddTo(S1, {E3}, E2)},
         {"focus 52000000 e4000000", "add 52000000 e4000000", "add 51000000 e3000000"},
         "count=6 mode=0 51000000:2[e1000000,e2000000,e3000000] 52000000:2[e4000000] e1000000:3@51000000 "
         "e2000000:3@51000000 e3000000:3@51000000 e4000000:3@52000000"},
        {"a reorder or removal naming an id twice or a non-member changes nothing",
         {Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true), Stack(S1, U1), AddTo(S1, {E1, E2}),
          Stack(S2, U1), AddTo(S2, {E3})},
         {Reorder(S1, {E2, E2}), Reorder(S1, {E2, E3}), RemoveFrom(S1, {E1, E1}), RemoveFrom(S1, {E3}),
          Reorder(S1, {E2, E1})},
         {"reorder 51000000 [e2000000,e1000000]"},
         "count=5 mode=0 51000000:2[e2000000,e1000000] 52000000:2[e3000000] e1000000:3@51000000 "
         "e2000000:3@51000000 e3000000:3@52000000"},
        {"a destroyed stack lets its members go and leaves their areas",
         StackOfThree(),
         {Unstack(S2), Unstack(E1), Unstack(S1)},
         {"remove 51000000 e1000000", "remove 51000000 e2000000", "remove 51000000 e3000000", "unstack 51000000"},
         "count=3 mode=0 e1000000:3 e2000000:3 e3000000:3"},
        {"a stack created again under its id is empty",
         StackOfThree(),
         {Stack(S1, U2, true)},
         {"stack 51000000 a2000000"},
         "count=4 mode=0 51000000:0[] e1000000:3@51000000 e2000000:3@51000000 e3000000:3@51000000"},
        {"an approved post keeps the thumbnail that came before it",
         {},
         {Awaiting(P1), Thumb(P1, 2, 2, px),
          [](SDKListener& l) { l.OnMediaElementApprovalRequestResult(P1, true, ""); }, Created(P1, U2, false)},
         {"thumbnail f1000000", "added f1000000 " + img + " a2000000", "thumbnail f1000000"},
         "count=1 mode=0 f1000000:2+2x2"},
        {"refused, withdrawn and unknown posts drop their thumbnails",
         {},
         {Awaiting(P1), [](SDKListener& l) { l.OnMediaElementApprovalRequestCancelled(P1); }, Thumb(P1, 2, 2, px),
          Awaiting(P2), [](SDKListener& l) { l.OnMediaElementApprovalRequestResult(P2, false, "no"); },
          Thumb(P2, 2, 2, px), Thumb(E9, 2, 2, px), Created(P1, U2, false)},
         {"added f1000000 " + img + " a2000000"},
         "count=1 mode=0 f1000000:2"},
        // Each element's good thumbnail is handled before its bad one comes:
        // the listener would deliver only an element's latest that waits.
        {"a thumbnail is kept only when the buffer holds every pixel its sizes promise",
         {Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true), Thumb(E1, 2, 2, px), Thumb(E2, 2, 2, px),
          Thumb(E3, 2, 2, px)},
         {Thumb(E1, 0x8000, 0x8001, std::string(), 0x40000), Thumb(E2, 4, 4, px), Thumb(E3, 0, 2, px)},
         {},
         "count=3 mode=0 e1000000:0 e2000000:0 e3000000:0"},
        {"a layout raises each area change before it stores the record, then one layout change",
         {Created(E1, U1, true), Created(E2, U1, false), Stack(S1, U1)},
         {Layout(1, {Place(E2, 1), Place(E9, 0), Place(E1, 0), Place(S1, 7)}), Layout(0, {})},
         {"area e2000000 1 was 2", "area 51000000 7 was 2", "layout", "layout"},
         "count=3 mode=0 51000000:7[] e1000000:0 e2000000:1"},
        {"the aspect ratio, previews and playback events pass straight through",
         {},
         {[](SDKListener& l) { l.OnDisplayAspectRatioChange(1.5f); },
          [](SDKListener& l) { l.OnEnableFullScreenPreview(E1); },
          [](SDKListener& l) { l.OnDisableFullScreenPreview(); },
          [](SDKListener& l) {
              // The event lives only until this lambda returns, and the listener gets just its
              // address. What the observer sees after the delivery must therefore come from a
              // copy.
              IMediaManager::PlaybackEventStruct event;
              event.flags = 0x404;
              event.positionSeconds = 7;
              l.OnPlaybackEvent(E1, &event);
          }},
         {"ratio 1.5", "preview e1000000", "preview off", "playback e1000000 404 7"},
         "count=0 mode=0"},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // Every script starts from an empty model, so the rows can use the same ids and do not
        // depend on their order.
        ASSERT_NO_FATAL_FAILURE(Fresh());
        Run(script.before);
        // Drops the lines of the preparation; only the script's own events are compared.
        trace.Take();
        Run(script.events);
        // The trace and the model are checked apart, because a refused event has to leave both
        // alone: a silent change would show in the model, a needless notification in the trace.
        EXPECT_EQ(trace.Take(), script.trace);
        EXPECT_EQ(Model(), script.model);
    }
}

TEST_F(MediaControllerTest, ANewObserverGetsTheModelReplayedInOrder)
{
    // No observer is added, so the events below arrive while the notify set is empty.
    ASSERT_NO_FATAL_FAILURE(Fresh(false));
    // An element that comes while nobody listens is still kept.
    testing::internal::CaptureStdout();
    Run({Stack(S1, U1), Created(E1, U1, true), Created(E2, U2, false), AddTo(S1, {E1})});
    // One message for each of the two elements; creating the stack and adding to it print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR!! Media Added in MEDIA CONTROLLER, notify set size: 0\n"
              "ERROR!! Media Added in MEDIA CONTROLLER, notify set size: 0\n");

    const std::string img = Short(ImageType());
    EXPECT_EQ(controller->AddNotify(&trace), RESULT_OK);
    // The stack comes first, so an observer knows it before a member is added to it, and an
    // element is announced before its own thumbnail and membership lines. A thumbnail line is
    // replayed even though no picture has arrived for either element. The focus is not replayed,
    // and the layout line marks the end.
    EXPECT_EQ(trace.Take(),
              (std::vector<std::string>{"stack 51000000 a1000000", "added e1000000 " + img + " a1000000",
                                        "thumbnail e1000000", "add 51000000 e1000000",
                                        "added e2000000 " + img + " a2000000", "thumbnail e2000000", "layout"}));
    // Adding the same observer again succeeds but replays nothing.
    EXPECT_EQ(controller->AddNotify(&trace), RESULT_OK);
    EXPECT_TRUE(trace.Take().empty());

    // No ratio is replayed before the display reports one (the screen keeps
    // its own default); then the one it reported last.
    Run({[](SDKListener& l) { l.OnDisplayAspectRatioChange(0.5f); }});
    ControllerTrace late;
    EXPECT_EQ(controller->AddNotify(&late), RESULT_OK);
    // A known ratio comes at the head of the replay, ahead of the items.
    EXPECT_EQ(late.Take().front(), "ratio 0.5");

    ControllerTrace never;
    EXPECT_EQ(controller->AddNotify(nullptr), RESULT_INVALID_ARG);
    EXPECT_EQ(controller->RemoveNotify(nullptr), RESULT_INVALID_ARG);
    // Removing an observer that was never added is told apart from passing null.
    EXPECT_EQ(controller->RemoveNotify(&never), RESULT_FAIL);
    // The observer is a local of this test while the controller lives on in the fixture, so it has
    // to be removed before the test ends. The removal of E2 below then shows that it is told no
    // more.
    EXPECT_EQ(controller->RemoveNotify(&late), RESULT_OK);
    // Drops the ratio that the first observer was told as well.
    trace.Take();
    Run({Destroyed(E2)});
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"removed e2000000 a2000000"});
    EXPECT_TRUE(late.Take().empty());
}

TEST_F(MediaControllerTest, RegistrationComesBeforeListeningAndOnlyOnce)
{
    EXPECT_EQ(controller->Initialize(), RESULT_ALREADY_INITIALIZED);
    RefHolder<MediaController> late;
    // Creating a second controller on the listener works, as it is Initialize that registers; only
    // that step is refused once the listener is in use.
    ASSERT_EQ(MediaController::CreateInstance(listener.Get(), layout.get(), manager.get(), &late), RESULT_OK);
    EXPECT_EQ(late->Initialize(), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(MediaController::CreateInstance(nullptr, layout.get(), manager.get(), &late), RESULT_INVALID_ARG);
}

// Commands pass through byte for byte, with the SDK's result unchanged.
TEST_F(MediaControllerTest, LayoutAndStackCommandsReachTheDisplay)
{
    struct Command {
        const char* name;
        std::function<RESULT(MediaController&)> call;
        UUID interfaceId;
        uint16_t method;
        std::string bytes;  // after the own user id
    };
    // The ids need not be in the model, which is empty here: these commands are passed on without
    // a look at it. Moving on and off screen share method 5, which takes a list of ids and then 0
    // for on or 1 for off, so a single item goes out as a list of one. Scaling sends its factor
    // twice and then false. The stack commands put the number of ids before them and the after-id
    // last.
    const std::vector<Command> commands = {
        {"drag begin", [](MediaController& c) { return c.MediaDragBegin(E1, 0, 0.25f, 0.75f); }, SIM_IID_MEDIA_LAYOUT,
         2, Wire().Id(E1).U32(0).F32(0.25f).F32(0.75f).Bytes()},
        {"drag", [](MediaController& c) { return c.MediaDrag(S1, 1, 0.5f, 0.125f); }, SIM_IID_MEDIA_LAYOUT, 3,
         Wire().Id(S1).U32(1).F32(0.5f).F32(0.125f).Bytes()},
        {"drag complete", [](MediaController& c) { return c.MediaDragComplete(E1, 3); }, SIM_IID_MEDIA_LAYOUT, 4,
         Wire().Id(E1).U32(3).Bytes()},
        {"on screen", [](MediaController& c) { return c.MoveMediaOnScreen(S1); }, SIM_IID_MEDIA_LAYOUT, 5,
         Wire().U32(1).Id(S1).U32(0).Bytes()},
        {"off screen", [](MediaController& c) { return c.MoveMediaOffScreen(E2); }, SIM_IID_MEDIA_LAYOUT, 5,
         Wire().U32(1).Id(E2).U32(1).Bytes()},
        {"quick view", [](MediaController& c) { return c.EnableMediaQuickview(E1); }, SIM_IID_MEDIA_LAYOUT, 6,
         Wire().Id(E1).Bytes()},
        {"quick view off", [](MediaController& c) { return c.DisableMediaQuickview(); }, SIM_IID_MEDIA_LAYOUT, 7, ""},
        {"layout mode", [](MediaController& c) { return c.SetOsaLayoutMode(1); }, SIM_IID_MEDIA_LAYOUT, 8,
         Wire().U8(1).Bytes()},
        {"present", [](MediaController& c) { return c.PresentMedia(E2); }, SIM_IID_MEDIA_LAYOUT, 9,
         Wire().Id(E2).Bytes()},
        {"scale", [](MediaController& c) { return c.ScaleMediaRelative(E1, 1.5f); }, SIM_IID_MEDIA_LAYOUT, 10,
         Wire().Id(E1).F32(1.5f).F32(1.5f).Bool(false).Bytes()},
        {"add to stack",
         [](MediaController& c) {
             return c.AddToMediaStack(S1, {E1, E2}, E3);
         },
         SIM_IID_MEDIA_MANAGER, 19, Wire().Id(S1).U32(2).Id(E1).Id(E2).Id(E3).Bytes()},
        {"remove from stack", [](MediaController& c) { return c.RemoveFromMediaStack(S1, {E2}); },
         SIM_IID_MEDIA_MANAGER, 20, Wire().Id(S1).U32(1).Id(E2).Bytes()},
        {"reorder stack", [](MediaController& c) { return c.ReorderMediaStack(S1, {E2}, UUID()); },
         SIM_IID_MEDIA_MANAGER, 21, Wire().Id(S1).U32(1).Id(E2).Id(UUID()).Bytes()},
        {"stack focus", [](MediaController& c) { return c.SetMediaStackFocusElement(S1, E2); }, SIM_IID_MEDIA_MANAGER,
         22, Wire().Id(S1).Id(E2).Bytes()},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        // Forgets the earlier calls, so that the check for exactly one call also shows that a
        // command is not sent twice.
        sim->ClearCalls();
        const RESULT r = command.call(*controller);
        const auto calls = sim->CallsTo(command.interfaceId, command.method);
        ASSERT_EQ(calls.size(), 1u);
        // The user's own id leads each request. For the off screen case the whole is the user id,
        // 1, E2 and 1. Both sides are compared as hexadecimal text, which keeps a failure
        // readable.
        EXPECT_EQ(Hex(calls[0].request), Hex(Wire().Id(userId).Raw(command.bytes).Bytes()));
        // Compared with the simulator's own answer and not with a fixed result, since the point is
        // that the controller hands it on unchanged.
        EXPECT_EQ(r, calls[0].status);
    }
    // A failure of the display has to come back unchanged too.
    sim->ForceStatus(SIM_IID_MEDIA_LAYOUT, 9, RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(controller->PresentMedia(E1), RESULT_NOT_IMPLEMENTED);
}

TEST_F(MediaControllerTest, MoveAllPicksTheUsersMediaOutsideStacksAndTheirWholeStacks)
{
    // Stacks: S1 of U1's e1, S2 mixing U1's e2 and U2's e3, S3 empty. Outside
    // stacks: e4 (U1, on screen), e5 (U1, off screen), e6 (U2, on screen),
    // e7 (U2, not placed).
    Run({Stack(S1, U2), Stack(S2, U1), Stack(S3, U2), Created(E1, U1, true), Created(E2, U1, true),
         Created(E3, U2, true), Created(E4, U1, true), Created(E5, U1, true), Created(E6, U2, true),
         Created(E7, U2, false), AddTo(S1, {E1}), AddTo(S2, {E2, E3}), Layout(0, {Place(E5, 1)})});
    struct Case {
        const char* name;
        bool onScreen;
        UUID owner;
        std::vector<UUID> ids;
    };
    // An item is chosen if it is not yet where it is to go, and a member of a stack is never sent
    // by itself. With an owner given, a stack counts by the owners of its members, not by its own:
    // S1 belongs to U2 but goes with U1, whose e1 is all it holds. S2 has members of both users
    // and goes only when no owner is given. The empty S3 has no member to speak against it, so it
    // goes every time, even for U3.
    const std::vector<Case> cases = {
        {"everybody's off", false, UUID(), {S1, S2, S3, E4, E6, E7}},
        {"U1's off", false, U1, {S1, S3, E4}},
        {"U2's on", true, U2, {S3, E7}},
        {"everybody's on", true, UUID(), {S1, S2, S3, E5, E7}},
        {"nobody's on", true, U3, {S3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearCalls();
        const RESULT r = c.onScreen ? controller->MoveAllOnScreen(c.owner) : controller->MoveAllOffScreen(c.owner);
        EXPECT_EQ(r, RESULT_OK);
        Wire expected;
        // One request carries them all: the user id, the number of ids, the ids and the target.
        // For U1's media off screen that is the user id, 3, S1, S3, E4 and 1. The order of the ids
        // in the table is checked along with the rest.
        expected.Id(userId).U32(static_cast<uint32_t>(c.ids.size()));
        for (const UUID& id : c.ids) {
            expected.Id(id);
        }
        expected.U32(c.onScreen ? 0 : 1);
        const auto requests = RequestsTo(SIM_IID_MEDIA_LAYOUT, 5);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(Hex(requests[0]), Hex(expected.Bytes()));
    }
    // Nothing to move still asks the display.
    EXPECT_EQ(controller->ClearAllMediaItems(), RESULT_OK);
    sim->ClearCalls();
    EXPECT_EQ(controller->MoveAllOnScreen(UUID()), RESULT_OK);
    EXPECT_EQ(RequestsTo(SIM_IID_MEDIA_LAYOUT, 5), std::vector<std::string>{Wire().Id(userId).U32(0).U32(0).Bytes()});
}

// A flip takes two calls: method 3 reads whether the side is shown, and method 2 then sets the
// opposite. The controller needs no element in its model for this.
TEST_F(MediaControllerTest, FlipMediaTurnsTheMetadataSideOverAtTheDisplay)
{
    EXPECT_EQ(controller->FlipMedia(E1), RESULT_OK);
    EXPECT_TRUE(sim->MediaControl().Element(E1).metadataVisible);
    EXPECT_EQ(controller->FlipMedia(E1), RESULT_OK);
    EXPECT_FALSE(sim->MediaControl().Element(E1).metadataVisible);
    // A state that cannot be read counts as hidden: the side is shown.
    sim->ForceStatus(SIM_IID_MEDIA_CONTROL, 3, RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(controller->FlipMedia(E1), RESULT_OK);
    EXPECT_TRUE(sim->MediaControl().Element(E1).metadataVisible);
    // The earlier flips have sent this request too, so the last one is looked at. Here the element
    // comes before the user id, the other way round from the layout commands.
    EXPECT_EQ(Hex(RequestsTo(SIM_IID_MEDIA_CONTROL, 2).back()), Hex(Wire().Id(E1).Id(userId).Bool(true).Bytes()));
    // A failed read is made up for, but a failure to set the side is returned to the caller.
    sim->ForceStatus(SIM_IID_MEDIA_CONTROL, 2, RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(controller->FlipMedia(E1), RESULT_NOT_IMPLEMENTED);
}

// Only a video this client serves has a playback control; the commands on
// anything else send nothing.
TEST_F(MediaControllerTest, VideoCommandsReachTheDisplayOnlyForServedVideos)
{
    // The receiver has to be in place before the file is posted, as the posting sends its stream
    // to the display.
    ASSERT_NO_FATAL_FAILURE(ReceiveStreams());
    UUID served;
    auto file = std::unique_ptr<std::istream>(new std::istringstream("frames"));
    ASSERT_EQ(manager->CreateMediaElementFromAudioVideoFile("/videos/clip.mp4", &file, &served), RESULT_OK);
    UUID played;
    ASSERT_EQ(manager->CreateMediaElementServerAudioVideoFile("clip.mp4", &played), RESULT_OK);
    // The display announces the element in its own time. Waiting for the line makes sure that the
    // controller knows this video, so that the refusals below are due to its kind and not to an
    // unknown id.
    ASSERT_TRUE(trace.WaitFor("added " + Short(played) + " " +
                              Short(GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE]) + " " + Short(userId)));
    // E2 has the type of a video played from a client but belongs to U2, so the type alone must
    // not be enough for a playback control.
    Run({Created(E1, U1, true), Created(E2, U2, true, GetWellKnownMediaTypes()[MEDIA_TYPE_CLIENT_PLAYED_FILE])});

    struct Command {
        const char* name;
        std::function<RESULT(MediaController&, const UUID&)> call;
        uint16_t method;
        std::string bytes;  // after the user and the element
    };
    const std::vector<Command> commands = {
        {"play", [](MediaController& c, const UUID& e) { return c.PlayVideo(e); }, 3, ""},
        {"pause", [](MediaController& c, const UUID& e) { return c.PauseVideo(e); }, 4, ""},
        {"seek", [](MediaController& c, const UUID& e) { return c.SeekVideo(e, 42); }, 5, Wire().U32(42).Bytes()},
        {"loop", [](MediaController& c, const UUID& e) { return c.SetVideoLoop(e, true); }, 7,
         Wire().Bool(true).Bytes()},
        {"volume", [](MediaController& c, const UUID& e) { return c.SetVideoVolume(e, 0.5f); }, 8,
         Wire().F32(0.5f).Bytes()},
        {"mute", [](MediaController& c, const UUID& e) { return c.SetVideoMute(e, true); }, 9,
         Wire().Bool(true).Bytes()},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        sim->ClearCalls();
        EXPECT_EQ(command.call(*controller, served), RESULT_OK);
        // The user and the element come first, then the command's own value: a seek to 42 is the
        // user id, the video's id and 42, while play and pause add nothing.
        EXPECT_EQ(RequestsTo(SIM_IID_PLAYBACK_CONTROL, command.method),
                  std::vector<std::string>{Wire().Id(userId).Id(served).Raw(command.bytes).Bytes()});
        // The display's own video, an image, another user's video, an unknown id.
        for (const UUID& other : {played, E1, E2, E9}) {
            EXPECT_EQ(command.call(*controller, other), RESULT_INVALID_ARG);
        }
        // Still the one request for the served video, so the four refused commands were stopped
        // before anything was sent.
        EXPECT_EQ(RequestsTo(SIM_IID_PLAYBACK_CONTROL, command.method).size(), 1u);
    }

    // Forgetting the model keeps the controls; the element's end drops its own.
    EXPECT_EQ(controller->ClearAllMediaItems(), RESULT_OK);
    EXPECT_EQ(controller->PlayVideo(served), RESULT_OK);
    // The element has already left the model at this point, and its end must drop the control all
    // the same.
    Run({Destroyed(served)});
    EXPECT_EQ(controller->PlayVideo(served), RESULT_INVALID_ARG);
}

// The display may announce a served video before the media manager has
// recorded it; the control is then fetched when it is first used.
TEST_F(MediaControllerTest, AServedVideoAnnouncedEarlyGetsItsControlWhenUsed)
{
    ASSERT_NO_FATAL_FAILURE(ReceiveStreams());
    const UUID served("c1000000-0000-4000-8000-0000000000c1");
    const UUID clientPlayed = GetWellKnownMediaTypes()[MEDIA_TYPE_CLIENT_PLAYED_FILE];
    // The announcement is made by hand, with this client as the owner and the type of a served
    // video, while the media manager has no record of the element yet.
    Run({Created(served, userId, true, clientPlayed)});
    // There is no control to be had yet, so the command is refused. This refusal must not be
    // remembered, or the later call would fail as well.
    EXPECT_EQ(controller->PlayVideo(served), RESULT_INVALID_ARG);

    // The display names the element; its own announcement is already in.
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 2, RESULT_OK, Wire().Id(served).Bytes());
    UUID id;
    auto file = std::unique_ptr<std::istream>(new std::istringstream("frames"));
    ASSERT_EQ(manager->CreateMediaElementFromAudioVideoFile("/videos/clip.mp4", &file, &id), RESULT_OK);
    ASSERT_EQ(id, served);
    sim->ClearCalls();
    // The element is not announced a second time, so the control can only have been fetched by
    // this call.
    EXPECT_EQ(controller->PlayVideo(served), RESULT_OK);
    EXPECT_EQ(RequestsTo(SIM_IID_PLAYBACK_CONTROL, 3), std::vector<std::string>{Wire().Id(userId).Id(served).Bytes()});
}

// A display that reports ever new ids: the session keeps a bounded number
// of elements and stacks, and of posts awaiting approval; what it keeps
// still works, and room made is used again.
TEST_F(MediaControllerTest, ASessionKeepsBoundedNumbersOfItemsAndPendingPosts)
{
    // Builds an id from a one-digit prefix and the number in seven hexadecimal digits, which
    // together fill the first group: 10 with prefix e gives e000000a. The text has 36 characters
    // and its end, so 40 are enough.
    auto numbered = [](size_t i, char prefix) {
        char text[40];
        std::snprintf(text, sizeof text, "%c%07zx-0000-4000-8000-000000000000", prefix, i);
        return UUID(text);
    };
    std::vector<Event> flood;
    // Ten elements more than the bound, so that the refusal is met several times and not just at
    // the edge.
    for (size_t i = 0; i < MediaController::kMaxMediaItems + 10; ++i) {
        flood.push_back(Created(numbered(i, 'e'), U1, false));
    }
    // A stack takes up a place like an element, so this one comes too late and is refused; the
    // query for its members below fails for that reason.
    flood.push_back(Stack(S1, U1));
    for (size_t i = 0; i < MediaController::kMaxPendingPosts + 10; ++i) {
        flood.push_back(Awaiting(numbered(i, 'f')));
    }
    Run(flood);
    uint32_t count = 0;
    ASSERT_EQ(controller->GetTotalMediaCount(&count), RESULT_OK);
    EXPECT_EQ(count, MediaController::kMaxMediaItems);
    // One line for each element kept: those turned away are not told to the observer either.
    EXPECT_EQ(trace.Take().size(), MediaController::kMaxMediaItems);
    std::vector<UUID> members;
    EXPECT_EQ(controller->GetMediaStackElements(S1, &members), RESULT_INVALID_ARG);

    // A post is known while its thumbnail can be asked for.
    auto known = [&](const UUID& id) {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        const RESULT r = controller->GetThumbnail(id, &width, &height, &bytes, &pixels);
        std::free(pixels);
        return Succeeded(r);
    };
    // Numbering starts at zero, so the bound minus one is the last post taken in and the bound
    // itself the first one refused. The posts have a bound of their own: they were still accepted
    // when there was no room left for elements.
    const UUID lastPending = numbered(MediaController::kMaxPendingPosts - 1, 'f');
    EXPECT_TRUE(known(lastPending));
    const UUID refusedPending = numbered(MediaController::kMaxPendingPosts, 'f');
    EXPECT_FALSE(known(refusedPending));

    // Order matters here. The destroyed element frees the place the stack then takes, and the
    // cancelled post frees the one for the post refused before.
    Run({Destroyed(numbered(0, 'e')), Stack(S1, U1), AddTo(S1, {numbered(1, 'e')}),
         [&](SDKListener& l) { l.OnMediaElementApprovalRequestCancelled(lastPending); }, Awaiting(refusedPending)});
    ASSERT_EQ(controller->GetMediaStackElements(S1, &members), RESULT_OK);
    EXPECT_EQ(members, std::vector<UUID>{numbered(1, 'e')});
    EXPECT_TRUE(known(refusedPending));
}

// The thumbnails kept together stay within a bound. Within it they are kept
// whole; past it every one is kept smaller, of its own aspect: those kept
// already are scaled down and told again, later ones come in at that size.
TEST_F(MediaControllerTest, ThumbnailsPastTheirTotalAreAllKeptSmaller)
{
    // Such a picture takes 4096 * 4096 * 4 = 67108864 bytes, a quarter of the bound, so four of
    // them fit whole. The eight elements are more than that, which the assertion below makes sure
    // of should the bound change.
    const uint32_t side = 4096;
    const int32_t bytes = side * side * 4;
    const size_t fit = MediaController::kMaxThumbnailBytes / bytes;
    const std::vector<UUID> elements = {E1, E2, E3, E4, E5, E6, E7, E9};
    ASSERT_LT(fit, elements.size());
    // As many elements as fit whole, at first.
    for (size_t i = 0; i < fit; ++i) {
        Run({Created(elements[i], U1, true)});
    }
    trace.Take();
    // One block of pixels for all, as the controller copies what it keeps;
    // opaque, as the display's are.
    RefHolder<RefCountedBuffer> large = Pixels(std::string(), bytes);
    std::memset(large->GetBuffer(), 0x7f, static_cast<size_t>(bytes));
    // The fourth byte of a pixel is its opacity, hence the start at 3 and the step of 4.
    for (int32_t alpha = 3; alpha < bytes; alpha += 4) {
        large->GetBuffer()[alpha] = '\xff';
    }
    auto largeThumb = [&](const UUID& e) -> Event {
        // The id is copied because the event outlives the call that makes it; the buffer and the
        // side are locals of the test and can be referred to.
        return [&, e](SDKListener& l) { l.OnThumbnail(e, side, side, large.Get()); };
    };
    // The kept size; every pixel as sent (within the scaler's rounding),
    // which scaling keeps for a plain picture.
    auto kept = [&](const UUID& e) {
        int32_t width = 0;
        int32_t height = 0;
        int32_t count = 0;
        uint8_t* pixels = nullptr;
        EXPECT_EQ(controller->GetThumbnail(e, &width, &height, &count, &pixels), RESULT_OK);
        EXPECT_EQ(int64_t{count}, int64_t{4} * width * height);
        // The first pixel must be an opaque grey of the value sent or one less. Comparing the
        // block with itself four bytes further on then shows that each pixel equals the one before
        // it, and so all equal the first. The check of the count comes first, as there is nothing
        // to read without a picture.
        const bool plain = count > 0 && (pixels[0] == 0x7e || pixels[0] == 0x7f) && pixels[1] == pixels[0] &&
                           pixels[2] == pixels[0] && pixels[3] == 0xff &&
                           std::memcmp(pixels, pixels + 4, static_cast<size_t>(count) - 4) == 0;
        EXPECT_TRUE(plain) << Short(e);
        std::free(pixels);
        return std::make_pair(width, height);
    };
    const auto whole = std::make_pair(int32_t{side}, int32_t{side});

    for (size_t i = 0; i < fit; ++i) {
        Run({largeThumb(elements[i])});
    }
    // One line for each picture and no more, so none was scaled down while all fitted whole.
    EXPECT_EQ(trace.Take().size(), fit);
    EXPECT_EQ(kept(elements[fit - 1]), whole);

    // An equal share for the eight elements and an eighth more of them.
    for (size_t i = fit; i < elements.size(); ++i) {
        Run({Created(elements[i], U1, true)});
    }
    trace.Take();
    // Eight elements and an eighth of eight make nine parts.
    const size_t share = MediaController::kMaxThumbnailBytes / 9;
    Run({largeThumb(elements[fit])});
    const std::vector<std::string> told = trace.Take();
    // The pictures kept so far are scaled down and told again, and then the new one is told, as
    // the last line.
    EXPECT_EQ(told.size(), fit + 1);
    EXPECT_EQ(told.back(), "thumbnail " + Short(elements[fit]));
    for (size_t i = fit + 1; i < elements.size(); ++i) {
        Run({largeThumb(elements[i])});
    }
    // By now the others have their smaller size, so a further picture is told alone and does not
    // set off another round.
    EXPECT_EQ(trace.Take().size(), elements.size() - fit - 1);
    uint64_t total = 0;
    for (const UUID& e : elements) {
        const auto size = kept(e);
        EXPECT_EQ(size.first, size.second) << Short(e);
        EXPECT_LE(uint64_t{4} * size.first * size.second, share) << Short(e);
        // No smaller than the share needs: 2730 x 2730 fills it.
        EXPECT_EQ(size.first, 2730) << Short(e);
        total += uint64_t{4} * size.first * size.second;
    }
    // Eight pictures of 29811600 bytes make 238492800, which stays below the bound. The part set
    // aside leaves room for more.
    EXPECT_LE(total, MediaController::kMaxThumbnailBytes);

    // One within the share stays whole.
    std::string small;
    for (int pixel = 0; pixel < 4; ++pixel) {
        small += "\x7f\x7f\x7f\xff";
    }
    // Sixteen bytes are far below the share, so the picture is not touched. It also takes the
    // place of E1's larger one.
    Run({Thumb(E1, 2, 2, small)});
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"thumbnail e1000000"});
    EXPECT_EQ(kept(E1), std::make_pair(2, 2));
}

// Elements that could not all keep a thumbnail of that size whole get
// theirs smaller from the first, none told twice.
TEST_F(MediaControllerTest, ThumbnailsThatCouldNotAllBeKeptWholeComeSmallerFromTheFirst)
{
    const uint32_t side = 4096;
    const std::vector<UUID> elements = {E1, E2, E3, E4, E5, E6, E7, E9};
    // Eight whole pictures would need twice the bound. If they did fit, the first one would
    // rightly stay whole and the test would show nothing.
    ASSERT_GT(uint64_t{4} * side * side * elements.size(), MediaController::kMaxThumbnailBytes);
    for (const UUID& e : elements) {
        Run({Created(e, U1, true)});
    }
    trace.Take();
    RefHolder<RefCountedBuffer> large = Pixels(std::string(), int32_t{4} * side * side);
    Run({[&](SDKListener& l) { l.OnThumbnail(E1, side, side, large.Get()); }});
    // The picture comes in at its final size straight away, so there is a single line and no
    // second one for a later scaling.
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"thumbnail e1000000"});
    EXPECT_EQ(KeptSize(E1), std::make_pair(2730, 2730));
}

// A record that takes another's place lets its picture go: the picture is
// no longer counted, so that the pictures held keep the whole of their
// memory. Each case leaves a post with a whole picture of a quarter of the
// memory and five holders; then a small picture comes.
TEST_F(MediaControllerTest, APictureLetGoOfIsNoLongerCounted)
{
    const uint32_t side = 4096;
    RefHolder<RefCountedBuffer> large = Pixels(std::string(), int32_t{4} * side * side);
    std::memset(large->GetBuffer(), 0x7f, static_cast<size_t>(large->GetCapacity()));
    const auto whole = [&](const UUID& e) -> Event {
        return [&, e](SDKListener& l) { l.OnThumbnail(e, side, side, large.Get()); };
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // If the replaced pictures were still counted, the first case would come to five quarters of
    // the bound. The second would come to exactly four quarters, from P1 and three elements, so
    // that the few bytes of the small picture would go past it. In both cases P1 would then be
    // scaled down.
    const Case cases[] = {
        // Asked about again, a post starts afresh.
        {"a post asked about again",
         {Awaiting(P1), whole(P1), Awaiting(P1), whole(P1), Awaiting(P1), whole(P1), Awaiting(P1), whole(P1),
          Awaiting(P1), whole(P1), Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true),
          Created(E4, U1, true)}},
        // A stack that comes with an element's id.
        {"a stack of an element's id",
         {Awaiting(P1), whole(P1), Created(E1, U1, true), whole(E1), Stack(E1, U1), Created(E2, U1, true), whole(E2),
          Stack(E2, U1), Created(E3, U1, true), whole(E3), Stack(E3, U1), Created(E4, U1, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Fresh());
        // One at a time: the listener keeps only the latest thumbnail of an
        // element waiting.
        for (const Event& event : c.events) {
            Run({event});
        }
        trace.Take();
        // A picture of a single pixel makes the controller check its total. Scaling P1 down would
        // show as another line in the trace and as a smaller size below.
        Run({Thumb(E4, 1, 1, "\x7f\x7f\x7f\xff")});
        EXPECT_EQ(trace.Take(), std::vector<std::string>{"thumbnail e4000000"});
        EXPECT_EQ(KeptSize(P1), std::make_pair(int32_t{side}, int32_t{side}));
    }
}

TEST_F(MediaControllerTest, QueriesReadTheModel)
{
    // All eight coordinates differ, so a swapped side or the wrong rectangle shows up.
    const IMediaLayout::RectStruct off{0.1f, 0.2f, 0.3f, 0.4f};
    const IMediaLayout::RectStruct on{0.5f, 0.6f, 0.7f, 0.8f};
    const std::string pixels = "\x01\x02\x03\x04\x05\x06\x07\x08";
    Run({Stack(S1, U1), Created(E1, U1, true), Created(E2, U1, true), Created(E3, U1, true), AddTo(S1, {E1, E2}),
         Layout(1, {Place(E3, 1, off, on, 2), Place(S1, 0, off, on, -1)}), Awaiting(P1), Thumb(P1, 2, 1, pixels),
         Thumb(E3, 1, 1, "\x09\x0a\x0b\x0c")});

    // Positions: the off-screen rectangle for an item off screen, whatever
    // is asked; otherwise the one asked for.
    struct Pos {
        UUID id;
        bool offWanted;
        RESULT result;
        int32_t area;
        IMediaLayout::RectStruct rect;
        float listIndex;
    };
    // A value the controller would not report. For P1 and E9 the query fails, and all its outputs
    // must still hold it afterwards.
    const float untouched = -7;
    for (const Pos& p : std::vector<Pos>{{E3, false, RESULT_OK, 1, off, 2},
                                         {E3, true, RESULT_OK, 1, off, 2},
                                         {S1, false, RESULT_OK, 0, on, -1},
                                         {S1, true, RESULT_OK, 0, off, -1},
                                         {P1, false, RESULT_FAIL, -7, {-7, -7, -7, -7}, -7},
                                         {E9, false, RESULT_FAIL, -7, {-7, -7, -7, -7}, -7}}) {
        SCOPED_TRACE(Short(p.id) + (p.offWanted ? " off" : " on"));
        int32_t area = -7;
        IMediaLayout::RectStruct rect{untouched, untouched, untouched, untouched};
        float listIndex = untouched;
        EXPECT_EQ(controller->GetMediaPos(p.id, &area, &rect.left, &rect.top, &rect.right, &rect.bottom, &listIndex,
                                          p.offWanted),
                  p.result);
        EXPECT_EQ(area, p.area);
        EXPECT_EQ(std::vector<float>({rect.left, rect.top, rect.right, rect.bottom}),
                  std::vector<float>({p.rect.left, p.rect.top, p.rect.right, p.rect.bottom}));
        EXPECT_EQ(listIndex, p.listIndex);
    }

    // Thumbnails: a copy of what the display sent, the pending post's too.
    struct Thumbnail {
        UUID id;
        RESULT result;
        std::string bytes;
        int32_t width;
    };
    for (const Thumbnail& t : std::vector<Thumbnail>{{P1, RESULT_OK, pixels, 2},
                                                     {E3, RESULT_OK, "\x09\x0a\x0b\x0c", 1},
                                                     {E1, RESULT_OK, "", 0},
                                                     {E9, RESULT_FAIL, "", 0}}) {
        SCOPED_TRACE(Short(t.id));
        int32_t width = -1;
        int32_t height = -1;
        int32_t count = -1;
        // Starts as an address that is not null, so that the null expected after a failure must
        // have been written by the call. Unlike the position query, a failed thumbnail query does
        // set its outputs: the width and the count become 0.
        uint8_t* block = reinterpret_cast<uint8_t*>(&width);
        EXPECT_EQ(controller->GetThumbnail(t.id, &width, &height, &count, &block), t.result);
        EXPECT_EQ(width, t.width);
        EXPECT_EQ(count, static_cast<int32_t>(t.bytes.size()));
        if (t.result == RESULT_FAIL) {
            EXPECT_EQ(block, nullptr);
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), count > 0 ? count : 0), t.bytes);
        std::free(block);
    }

    // Members are appended; only a stack has any.
    std::vector<UUID> members{E9};
    EXPECT_EQ(controller->GetMediaStackElements(S1, &members), RESULT_OK);
    EXPECT_EQ(members, (std::vector<UUID>{E9, E1, E2}));
    EXPECT_EQ(controller->GetMediaStackElements(E1, &members), RESULT_INVALID_ARG);
    EXPECT_EQ(members.size(), 3u);

    bool inStack = false;
    // For an element outside a stack the call succeeds and clears the flag, but leaves this id as
    // it was. Callers have to look at the flag first.
    UUID stack = E9;
    EXPECT_EQ(controller->GetMediaIsInStack(E3, &inStack, &stack), RESULT_OK);
    EXPECT_FALSE(inStack);
    EXPECT_EQ(stack, E9);
    EXPECT_EQ(controller->GetMediaIsInStack(E2, &inStack, &stack), RESULT_OK);
    EXPECT_TRUE(inStack);
    EXPECT_EQ(stack, S1);

    uint32_t count = 0;
    EXPECT_EQ(controller->GetTotalMediaCount(&count), RESULT_OK);
    // The stack and its three elements; the post awaiting approval is not an item yet.
    EXPECT_EQ(count, 4u);
    int32_t mode = 0;
    EXPECT_EQ(controller->GetOsaLayoutMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 1);

    // Forgetting everything raises nothing.
    trace.Take();
    EXPECT_EQ(controller->ClearAllMediaItems(), RESULT_OK);
    EXPECT_EQ(controller->GetTotalMediaCount(&count), RESULT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(trace.Take().empty());
}

// The controller goes while the display keeps sending and the user
// interface keeps asking: no notification reaches it afterwards.
TEST_F(MediaControllerTest, ReleasedWhileEventsAndQueriesAreUnderWay)
{
    // Goes through sixteen ids again and again, so creations, thumbnails, layouts and removals of
    // the same elements are under way when the controller is released. The listener stays, and the
    // events still reach it afterwards.
    std::thread display([&] {
        for (uint32_t i = 0; i < 300; ++i) {
            UUID id = E1;
            id.data1 += i % 16;
            listener->OnMediaElementCreated(id, U1, ImageType(), true);
            listener->OnThumbnail(id, 1, 1, Pixels("abcd").Get());
            listener->OnMediaLayoutChange(0, {Place(id, 1)});
            listener->OnMediaElementDestroyed(id, U1);
        }
    });
    // The copy in the capture is made before the thread starts and gives it a reference of its
    // own, so its queries stay valid after the fixture has let go. Either thread may be the one
    // that drops the last reference.
    std::thread user([&, c = RefHolder<MediaController>(controller)]() mutable {
        uint32_t count = 0;
        for (int i = 0; i < 200; ++i) {
            c->GetTotalMediaCount(&count);
        }
        c.Reset();
    });
    for (int i = 0; i < 5; ++i) {
        Drain();
    }
    // The events may still be coming in. The test has no result to compare: it is passed when the
    // release, both threads and the last drain come to their end.
    controller.Reset();
    // Both threads use objects of the fixture and have to be over before it is torn down.
    user.join();
    display.join();
    Drain();
}

// The display is slow to answer a thumbnail subscription, of a new element
// or of a post awaiting approval: meanwhile every query answers at once
// from the model as it stands, and the event completes once the display
// answers.
TEST_F(MediaControllerTest, QueriesDoNotWaitForAThumbnailSubscription)
{
    constexpr uint16_t kSubscribeThumbnails = 9;
    tavrelo::sim::SimMediaManager& display = sim->MediaManager();
    Run({Created(E1, U1, true), Thumb(E1, 1, 1, "abcd")});
    trace.Take();
    // The first element's own subscription has reached the display: held
    // below, it would be taken for the new one's.
    ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return display.ThumbnailSubscriptions().count(E1) == 1; }, 10000));
    struct Case {
        const char* name;
        UUID id;
        Event event;
        std::vector<std::string> trace;
        // A new element is in the model at once: its subscription runs on a
        // thread of its own. A post awaiting approval waits for its answer.
        bool inModelAtOnce;
    };
    const std::vector<Case> cases = {
        {"created", E2, Created(E2, U2, false), {"added e2000000 " + Short(ImageType()) + " a2000000"}, true},
        {"awaiting approval", P1, Awaiting(P1), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // While a post's subscription is held, the model must still read exactly like this.
        const std::string before = Model();
        display.HoldReplies(kSubscribeThumbnails, true);
        // Called directly and not through Run, whose drain would wait for the held answer in the
        // case of the post.
        c.event(*listener);
        ASSERT_TRUE(display.WaitForHeldCall(kSubscribeThumbnails, 10000));
        // Asked from another thread with a limit on the wait, so that a query blocked by the
        // subscription ends in a failed check and not in a hanging test.
        auto asked = std::async(std::launch::async, [this] { return Model(); });
        const bool answered = asked.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        std::vector<std::string> traceWhileHeld;
        if (c.inModelAtOnce) {
            // Possible before the display answers because the subscription of a new element has a
            // thread of its own. For a post the drain has to wait until the replies are let go.
            Drain();
            traceWhileHeld = trace.Take();
        }
        // Let go before the answers are collected: get waits without a limit, so a query that did
        // block would otherwise never return.
        display.HoldReplies(kSubscribeThumbnails, false);
        EXPECT_TRUE(answered);
        if (c.inModelAtOnce) {
            EXPECT_EQ(asked.get(), "count=2 mode=0 e1000000:0+1x1 e2000000:2");
            EXPECT_EQ(traceWhileHeld, c.trace);
        } else {
            EXPECT_EQ(asked.get(), before);
            Drain();
            EXPECT_EQ(trace.Take(), c.trace);
        }
        EXPECT_TRUE(tavrelo::test::WaitUntil([&] { return display.ThumbnailSubscriptions().count(c.id) == 1; }, 10000));
    }
    // The same text as after the first case: the approval request alone does not make P1 an item.
    EXPECT_EQ(Model(), "count=2 mode=0 e1000000:0+1x1 e2000000:2");
}

// A new element that goes while the request for its thumbnails is under
// way is given up once the display has answered: the display keeps no
// subscription to it, whatever the order.
TEST_F(MediaControllerTest, AnElementGoneWhileItsThumbnailsAreAskedForIsGivenUp)
{
    constexpr uint16_t kSubscribeThumbnails = 9;
    tavrelo::sim::SimMediaManager& display = sim->MediaManager();
    display.HoldReplies(kSubscribeThumbnails, true);
    Created(E2, U2, false)(*listener);
    ASSERT_TRUE(display.WaitForHeldCall(kSubscribeThumbnails, 10000));
    // The element goes while its subscription is still unanswered, so there is nothing to cancel
    // at this moment and the giving up has to follow the answer.
    Destroyed(E2)(*listener);
    Drain();
    display.HoldReplies(kSubscribeThumbnails, false);
    // Without this wait the next check could pass too early, as the count is also zero before the
    // subscription has gone through.
    ASSERT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kSubscribeThumbnails, 10000));
    EXPECT_TRUE(tavrelo::test::WaitUntil([&] { return display.ThumbnailSubscriptions().count(E2) == 0; }, 5000));
    EXPECT_EQ(Model(), "count=0 mode=0");
}

// An observer may wait for another thread that asks the controller: the
// model lock is free while it is told, and the answer already holds the
// change it is told of.
TEST_F(MediaControllerTest, AnObserverMayWaitForAnotherThreadAskingTheController)
{
    Run(StackOfThree());
    trace.Take();
    // They outlive the callbacks, so that a callback that gives up waiting
    // does not wait again in a future's destructor.
    std::vector<std::future<std::string>> answers;
    trace.hook = [&](const std::string& line) {
        // Acts on two kinds of line only. The answer added below starts with "asked", so the hook
        // ignores it when Add runs the hook again.
        if (line.rfind("added ", 0) != 0 && line.rfind("reorder ", 0) != 0) {
            return;
        }
        answers.push_back(std::async(std::launch::async, [this] {
            uint32_t count = 0;
            controller->GetTotalMediaCount(&count);
            std::vector<UUID> members;
            controller->GetMediaStackElements(S1, &members);
            return "asked count=" + std::to_string(count) + " " + Shorts(members);
        }));
        // If the model were locked during the notification, the query could not finish while the
        // callback waits for it. The limit turns that into the line "no answer".
        const bool answered = answers.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        trace.Add(answered ? answers.back().get() : "no answer");
    };
    // The count of 5 is the stack with four elements. E4 is already counted when it is announced
    // but is in no stack, and the reorder with a nil after-id is visible to the query as soon as
    // it is told.
    Run({Created(E4, U1, true), Reorder(S1, {E3})});
    // The hook refers to the local list of answers, so it must not outlast this test.
    trace.hook = nullptr;
    EXPECT_EQ(trace.Take(),
              (std::vector<std::string>{
                  "added e4000000 " + Short(ImageType()) + " a1000000", "asked count=5 [e1000000,e2000000,e3000000]",
                  "reorder 51000000 [e3000000,e1000000,e2000000]", "asked count=5 [e3000000,e1000000,e2000000]"}));
}

// An observer added while events are delivered gets the model as it stood,
// then each later change once and in order: from another thread while the
// listener delivers, and from inside a callback in the middle of one event.
TEST_F(MediaControllerTest, AnObserverAddedDuringDeliveriesGetsEachChangeOnce)
{
    const std::string img = Short(ImageType());
    const int count = 300;
    // Counts up from E1, so the 300 ids run from e1000000 to e100012b and none repeats.
    auto nth = [](int i) {
        UUID id = E1;
        id.data1 += static_cast<uint32_t>(i);
        return id;
    };
    auto added = [&](int i) { return "added " + Short(nth(i)) + " " + img + " a1000000"; };
    // All events are handed over without a drain, so that the observers below can join while
    // deliveries are going on.
    for (int i = 0; i < count; ++i) {
        listener->OnMediaElementCreated(nth(i), U1, ImageType(), true);
    }
    const std::vector<int> joinAfter = {50, 150, 250};
    // Made at its full size at once, since the controller keeps the addresses of the observers and
    // growing the vector would move them.
    std::vector<ControllerTrace> late(joinAfter.size());
    for (size_t j = 0; j < joinAfter.size(); ++j) {
        // Seeing the line of element 50 means that 51 elements are in the model, which is why more
        // than 50 must be replayed below.
        ASSERT_TRUE(trace.WaitFor(added(joinAfter[j])));
        ASSERT_EQ(controller->AddNotify(&late[j]), RESULT_OK);
    }
    Drain();
    for (size_t j = 0; j < joinAfter.size(); ++j) {
        SCOPED_TRACE(joinAfter[j]);
        const std::vector<std::string> lines = late[j].Take();
        ASSERT_FALSE(lines.empty());
        // The replay ends with its layout line. Creations raise none, so the first one found is
        // the boundary between the replay and the live events.
        const auto replayEnd = std::find(lines.begin(), lines.end(), "layout");
        ASSERT_NE(replayEnd, lines.end());
        std::set<std::string> replayed;
        for (auto line = lines.begin(); line != replayEnd; ++line) {
            if (line->rfind("added ", 0) == 0) {
                // The set refuses a line it already holds, which shows an element replayed twice.
                EXPECT_TRUE(replayed.insert(*line).second) << *line;
            }
        }
        // The replay holds a prefix of the elements, the live part the rest.
        const int k = static_cast<int>(replayed.size());
        EXPECT_GT(k, joinAfter[j]);
        std::set<std::string> prefix;
        std::vector<std::string> rest;
        for (int i = 0; i < count; ++i) {
            if (i < k) {
                prefix.insert(added(i));
            } else {
                rest.push_back(added(i));
            }
        }
        EXPECT_EQ(replayed, prefix);
        // If 60 elements were replayed, the live part must be the lines of the elements 60 to 299
        // in that order. An element lost between the two parts or told in both would break this.
        EXPECT_EQ(std::vector<std::string>(replayEnd + 1, lines.end()), rest);
        // Removed before the vector goes out of scope, as the controller lives on.
        EXPECT_EQ(controller->RemoveNotify(&late[j]), RESULT_OK);
    }

    // Added while a stack's removal is told: the replay already lacks the
    // stack, so nothing more of that removal reaches the new observer.
    ASSERT_NO_FATAL_FAILURE(Fresh());
    Run(StackOfThree());
    trace.Take();
    ControllerTrace joined;
    // The line occurs once, at the first of the four notifications of the removal, so the observer
    // joins from inside the callback with three still to come.
    trace.hook = [&](const std::string& line) {
        if (line == "remove 51000000 e1000000") {
            controller->AddNotify(&joined);
        }
    };
    Run({Unstack(S1)});
    trace.hook = nullptr;
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{"remove 51000000 e1000000", "remove 51000000 e2000000",
                                                      "remove 51000000 e3000000", "unstack 51000000"}));
    // No stack and no membership is replayed and none of the remaining removal lines arrives: they
    // would name a stack this observer was never told of.
    EXPECT_EQ(joined.Take(),
              (std::vector<std::string>{"added e1000000 " + img + " a1000000", "thumbnail e1000000",
                                        "added e2000000 " + img + " a1000000", "thumbnail e2000000",
                                        "added e3000000 " + img + " a1000000", "thumbnail e3000000", "layout"}));
    // The next change reaches the new observer, and once only.
    Run({Destroyed(E2)});
    EXPECT_EQ(joined.Take(), std::vector<std::string>{"removed e2000000 a1000000"});
    EXPECT_EQ(controller->RemoveNotify(&joined), RESULT_OK);
}

}  // namespace
