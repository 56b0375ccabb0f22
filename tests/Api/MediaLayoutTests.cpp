// The media-layout proxy against the simulator's layout service: every
// request byte for byte, the listener registration, the display's reports
// decoded, and the refusals.

#include "CurationTestSupport.h"
#include "Event.h"
#include "IMediaLayout.h"
#include "ServiceTestSupport.h"
#include "SimMediaLayout.h"

#include <atomic>
#include <functional>
#include <sstream>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
using tavrelo::sim::SIM_NOT_AUTHENTICATED;
using tavrelo::sim::SimPort;

const UUID kElement("11111111-2222-4333-8444-555555555555");
const UUID kOther("66666666-7777-4888-9999-aaaaaaaaaaaa");

class RecordingLayoutListener : public IMediaLayout::INotify {
public:
    // Writes a report as one line of text: the mode, then one bracket per record with its id,
    // area, both rectangles as left, top, right, bottom, and the list index. The tests compare
    // these lines with text.
    void OnMediaLayoutChange(int32_t mode, const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout) override
    {
        std::ostringstream line;
        line << "layout " << mode;
        for (const auto& r : layout) {
            line << " [" << r.elementId.ToString() << " " << r.area << " " << r.offScreen.left << "," << r.offScreen.top
                 << "," << r.offScreen.right << "," << r.offScreen.bottom << " " << r.onScreen.left << ","
                 << r.onScreen.top << "," << r.onScreen.right << "," << r.onScreen.bottom << " " << r.listIndex << "]";
        }
        Add(line.str());
    }
    void OnDisplayAspectRatioChange(float ratio) override
    {
        std::ostringstream line;
        line << "ratio " << ratio;
        // Recorded before the wait, so the report counts as delivered while the callback is still
        // held.
        Add(line.str());
        // `entered` tells the test that the callback is running, and `gate` then holds it until
        // the test lets it go on.
        if (blockOnRatio) {
            entered.Set();
            gate.Wait(-1);
        }
    }
    void OnEnableFullScreenPreview(const UUID& id) override { Add("preview " + id.ToString()); }
    void OnDisableFullScreenPreview() override { Add("preview off"); }

    std::vector<std::string> Events() { return m_lines.Events(); }

    std::atomic<bool> blockOnRatio{false};
    tavrelo::Event entered{true, false};
    tavrelo::Event gate{true, false};

private:
    void Add(const std::string& event) { m_lines.Add(event); }
    EventLines m_lines;
};

class MediaLayoutTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartService(SIM_IID_MEDIA_LAYOUT));
        ASSERT_EQ(connection->GetMediaLayout(layout.out()), RESULT_OK);
    }
    void TearDown() override
    {
        // The layout is released before the base class takes the rest of the service down, so it
        // does not outlive the connection it came from.
        layout.reset();
        ServiceTest::TearDown();
    }

    Ref<IMediaLayout> layout;
};

TEST_F(MediaLayoutTest, CommandsReachTheDisplayByteForByte)
{
    // `arguments` leaves out the user id because the loop puts it in front of each request. The
    // empty MediaMoveArea still sends its count of 0 and the number after it.
    struct Case {
        const char* name;
        std::function<RESULT(IMediaLayout*)> call;
        uint16_t method;
        std::string arguments;  // after the user id
    } cases[] = {
        {"MediaMoveBegin", [](IMediaLayout* l) { return l->MediaMoveBegin(kElement, 1, 0.25f, 0.75f); }, 2,
         Wire().Id(kElement).U32(1).F32(0.25f).F32(0.75f).Bytes()},
        {"MediaMoveInProgress", [](IMediaLayout* l) { return l->MediaMoveInProgress(kElement, 0, 0.5f, -0.125f); }, 3,
         Wire().Id(kElement).U32(0).F32(0.5f).F32(-0.125f).Bytes()},
        {"MediaMoveComplete", [](IMediaLayout* l) { return l->MediaMoveComplete(kElement, 3); }, 4,
         Wire().Id(kElement).U32(3).Bytes()},
        {"MediaMoveArea",
         [](IMediaLayout* l) {
             return l->MediaMoveArea({kElement, kOther}, 1);
         },
         5, Wire().U32(2).Id(kElement).Id(kOther).U32(1).Bytes()},
        {"MediaMoveArea empty", [](IMediaLayout* l) { return l->MediaMoveArea({}, 0); }, 5,
         Wire().U32(0).U32(0).Bytes()},
        {"EnableFullScreenPreview", [](IMediaLayout* l) { return l->EnableFullScreenPreview(kOther); }, 6,
         Wire().Id(kOther).Bytes()},
        {"DisableFullScreenPreview waiting", [](IMediaLayout* l) { return l->DisableFullScreenPreview(false); }, 7, ""},
        {"SetLayoutMode", [](IMediaLayout* l) { return l->SetLayoutMode(1); }, 8, Wire().U8(1).Bytes()},
        {"PresentMediaElement", [](IMediaLayout* l) { return l->PresentMediaElement(kElement); }, 9,
         Wire().Id(kElement).Bytes()},
        {"ScaleMediaElement", [](IMediaLayout* l) { return l->ScaleMediaElement(kElement, 1.5f, 1.5f, false); }, 10,
         Wire().Id(kElement).F32(1.5f).F32(1.5f).Bool(false).Bytes()},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison below also proves that the call sent exactly
        // one request with its method number.
        sim->ClearCalls();
        EXPECT_EQ(c.call(layout.get()), RESULT_OK) << c.name;
        EXPECT_EQ(Requests(c.method), std::vector<std::string>{Wire().Id(userId).Raw(c.arguments).Bytes()}) << c.name;
    }

    // One-way: the display's answer is not waited for, so even a refusal
    // comes back as success once the request is written.
    sim->ClearCalls();
    sim->ForceStatus(SIM_IID_MEDIA_LAYOUT, 7, RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(layout->DisableFullScreenPreview(true), RESULT_OK);
    // The one-way call may return before its request has arrived, so the test has to wait before
    // it looks at the recorded requests.
    ASSERT_TRUE(sim->WaitForCall(SIM_IID_MEDIA_LAYOUT, 7, 5000));
    EXPECT_EQ(Requests(7), std::vector<std::string>{Wire().Id(userId).Bytes()});
    // The forced answer still applies. The same command sent as a waiting one hands the refusal
    // back, so the flag alone makes the difference.
    EXPECT_EQ(layout->DisableFullScreenPreview(false), RESULT_NOT_IMPLEMENTED);
    // A refusal of a waiting command comes back unchanged.
    sim->ForceStatus(SIM_IID_MEDIA_LAYOUT, 9, SIM_NOT_AUTHENTICATED);
    EXPECT_EQ(layout->PresentMediaElement(kElement), SIM_NOT_AUTHENTICATED);
}

TEST_F(MediaLayoutTest, TheFirstListenerAsksForReportsAndTheLastOneStopsThem)
{
    RecordingLayoutListener first;
    RecordingLayoutListener second;
    const std::string registration = Wire().Id(userId).Id(callbacksId).Bytes();

    EXPECT_EQ(layout->AddNotify(&first), RESULT_OK);
    // Adding a listener twice succeeds but does not count twice: one removal below takes it out,
    // and the next one fails.
    EXPECT_EQ(layout->AddNotify(&first), RESULT_OK);
    EXPECT_EQ(layout->AddNotify(&second), RESULT_OK);
    EXPECT_EQ(Requests(0), std::vector<std::string>{registration});
    EXPECT_EQ(sim->MediaLayout().Listeners(), std::vector<UUID>{callbacksId});

    EXPECT_EQ(layout->RemoveNotify(nullptr), RESULT_INVALID_ARG);
    EXPECT_EQ(layout->AddNotify(nullptr), RESULT_INVALID_ARG);
    EXPECT_EQ(layout->RemoveNotify(&first), RESULT_OK);
    // The second listener is still there, so the display must not be told to stop yet.
    EXPECT_TRUE(Requests(1).empty());
    EXPECT_EQ(layout->RemoveNotify(&first), RESULT_FAIL);
    EXPECT_EQ(layout->RemoveNotify(&second), RESULT_OK);
    EXPECT_EQ(Requests(1), std::vector<std::string>{registration});
    EXPECT_TRUE(sim->MediaLayout().Listeners().empty());

    // A refused registration is returned; the listener stays registered, so
    // a second add sends nothing and its removal tells the display.
    sim->ForceStatus(SIM_IID_MEDIA_LAYOUT, 0, RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(layout->AddNotify(&first), RESULT_NOT_IMPLEMENTED);
    // The display would still refuse a registration, so RESULT_OK here shows that none was sent.
    // Two requests have gone out in total: the first one of this test and the refused one.
    EXPECT_EQ(layout->AddNotify(&first), RESULT_OK);
    EXPECT_EQ(Requests(0).size(), 2u);
    EXPECT_EQ(layout->RemoveNotify(&first), RESULT_OK);
    EXPECT_EQ(Requests(1).size(), 2u);
}

TEST_F(MediaLayoutTest, TheDisplaysReportsReachTheListenersDecoded)
{
    RecordingLayoutListener listener;
    // Without a listener a report is accepted and dropped, whatever its number.
    EXPECT_EQ(Push(101, Wire().F32(1.5f).Bytes()), RESULT_OK);
    // The same unknown number returns RESULT_FAIL in the table below, once a listener is there.
    EXPECT_EQ(Push(104, ""), RESULT_OK);
    ASSERT_EQ(layout->AddNotify(&listener), RESULT_OK);

    // One record is an id of 16 bytes, the 32-bit area, eight floats for the two rectangles and
    // one float for the list index, which makes 16 + 4 + 32 + 4 = 56. The rectangle values all
    // differ, so a swapped field shows up in the text.
    const std::string first = Wire()
                                  .Id(kElement)
                                  .I32(0)
                                  .F32(0.f)
                                  .F32(1.f)
                                  .F32(0.25f)
                                  .F32(0.5f)
                                  .F32(0.125f)
                                  .F32(0.875f)
                                  .F32(0.625f)
                                  .F32(0.375f)
                                  .F32(-1.f)
                                  .Bytes();
    ASSERT_EQ(first.size(), 56u);
    const std::string second =
        Wire().Id(kOther).I32(1).F32(.5f).F32(.5f).F32(.75f).F32(.25f).F32(0).F32(0).F32(0).F32(0).F32(2).Bytes();
    // The records come first and the mode after them. Cutting the second record to 20 bytes leaves
    // its id and area. The count 0x40000000 times 56 is 14 * 2^32, which is 0 when kept in 32
    // bits, so a size check done in 32 bits would miss that the records are not there.
    struct Case {
        const char* name;
        uint16_t callback;
        std::string payload;
        RESULT status;
        std::string event;  // empty: nobody is called
    } cases[] = {
        {"two records", 100, Wire().U32(2).Raw(first).Raw(second).I32(1).Bytes(), RESULT_OK,
         "layout 1 [" + kElement.ToString() + " 0 0,1,0.25,0.5 0.125,0.875,0.625,0.375 -1] [" + kOther.ToString() +
             " 1 0.5,0.5,0.75,0.25 0,0,0,0 2]"},
        {"no records", 100, Wire().U32(0).I32(1).Bytes(), RESULT_OK, "layout 1"},
        // The last record ends after its area: the rest keeps the defaults,
        // and so does the mode that never came.
        {"last record cut short", 100, Wire().U32(2).Raw(first).Raw(second.substr(0, 20)).Bytes(), RESULT_OK,
         "layout 0 [" + kElement.ToString() + " 0 0,1,0.25,0.5 0.125,0.875,0.625,0.375 -1] [" + kOther.ToString() +
             " 1 0,0,0,0 0,0,0,0 0]"},
        // Whole records missing: a malformed report, nobody called.
        {"count beyond the data", 100, Wire().U32(0x40000000).Raw(first).I32(1).Bytes(), RESULT_FAIL, ""},
        {"count without data", 100, Wire().U32(3).Bytes(), RESULT_FAIL, ""},
        {"aspect ratio", 101, Wire().F32(1.75f).Bytes(), RESULT_OK, "ratio 1.75"},
        {"preview", 102, Wire().Id(kOther).Bytes(), RESULT_OK, "preview " + kOther.ToString()},
        {"preview off", 103, "", RESULT_OK, "preview off"},
        {"unknown report", 104, "", RESULT_FAIL, ""},
    };
    for (const Case& c : cases) {
        // The listener keeps its lines across the cases, so each case is judged by how many were
        // added since this point.
        const size_t before = listener.Events().size();
        EXPECT_EQ(Push(c.callback, c.payload), c.status) << c.name;
        const auto events = listener.Events();
        if (c.event.empty()) {
            EXPECT_EQ(events.size(), before) << c.name;
        } else {
            ASSERT_EQ(events.size(), before + 1) << c.name;
            EXPECT_EQ(events.back(), c.event) << c.name;
        }
    }
    // The listener is a local that ends before the layout is released in TearDown, so it has to be
    // taken out first.
    EXPECT_EQ(layout->RemoveNotify(&listener), RESULT_OK);
}

TEST_F(MediaLayoutTest, RefusalsWithoutTraffic)
{
    // One live layout object per connection.
    Ref<IMediaLayout> second;
    EXPECT_EQ(connection->GetMediaLayout(second.out()), RESULT_FAIL);
    EXPECT_EQ(second.get(), nullptr);
    // Releasing the first object makes room for a new one on the same connection.
    layout.reset();
    ASSERT_EQ(connection->GetMediaLayout(second.out()), RESULT_OK);
    // Moves the reference over without adding one. `second` is empty again for the next call, and
    // TearDown releases the object through `layout`.
    layout.p = second.release();

    Ref<IConnection> anonymous;
    ASSERT_EQ(Connect(anonymous), RESULT_OK);
    EXPECT_EQ(anonymous->GetMediaLayout(second.out()), RESULT_NOT_AUTHENTICATED);
    EXPECT_EQ(connection->GetMediaLayout(nullptr), RESULT_INVALID_POINTER);

    RecordingListener lost;
    ASSERT_EQ(connection->AddNotify(&lost), RESULT_OK);
    sim->DropAllConnections();
    // The calls below must find the connection already lost, so the test waits until the client
    // itself has noticed.
    ASSERT_TRUE(lost.WaitForPrefix("lost"));
    sim->ClearCalls();
    EXPECT_EQ(layout->MediaMoveComplete(kElement, 0), RESULT_NOT_CONNECTED);
    // The one-way form skips waiting for an answer but still reports that the request could not be
    // written.
    EXPECT_EQ(layout->DisableFullScreenPreview(true), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(ClientCalls().empty());
    connection->RemoveNotify(&lost);
}

TEST_F(MediaLayoutTest, ReleaseWaitsForAReportInProgressAndEndsTheReports)
{
    RecordingLayoutListener listener;
    ASSERT_EQ(layout->AddNotify(&listener), RESULT_OK);
    listener.blockOnRatio = true;
    // The push does not return until the listener lets go, so it needs a thread of its own.
    std::thread pusher([&] { EXPECT_EQ(Push(101, Wire().F32(2.f).Bytes()), RESULT_OK); });
    ASSERT_TRUE(listener.entered.Wait(30000));

    // The last reference goes while the report is being delivered: the
    // release waits for it instead of freeing what it uses.
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        layout.reset();
        released = true;
    });
    // Gives the release time to finish too early if it did not wait. A slow machine cannot make
    // the check below fail, because a release that has not started yet also leaves the flag false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load());
    // Has to come before the joins: the pusher is held at this gate, and the releaser waits for
    // the pusher's report.
    listener.gate.Set();
    pusher.join();
    releaser.join();
    // The listener was never removed, yet the second report does not reach it. Releasing the
    // layout ends the reports, and the push finds nobody to take it.
    EXPECT_EQ(Push(101, Wire().F32(3.f).Bytes()), RESULT_NO_STUB);
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"ratio 2"});
}

}  // namespace
}  // namespace sdktest
