// The playback control of a served video against the simulator's playback
// service: every request byte for byte, the capabilities, the pending seek
// and the control's hold on its media manager.

#include "IPlaybackControl.h"
#include "MediaTestSupport.h"
#include "PlaybackControlImpl.h"
#include "SimPlaybackControl.h"

#include <functional>
#include <sstream>

using namespace mediatest;
using tavrelo::sim::SIM_IID_PLAYBACK_CONTROL;
using tavrelo::sim::SIM_NOT_AUTHENTICATED;

namespace {

// Sets the flags alone, as the tests here compare nothing else, and sends the struct's memory
// unchanged.
std::string PlaybackEvent(uint32_t flags)
{
    IMediaManager::PlaybackEventStruct event;
    event.flags = flags;
    return std::string(reinterpret_cast<const char*>(&event), sizeof event);
}

// Gives each test a served video made by the real manager, a control for it and a listener known
// to the display.
class PlaybackControlTest : public MediaTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        ASSERT_NO_FATAL_FAILURE(Listen());
        auto file = std::unique_ptr<std::istream>(new std::istringstream("frames"));
        ASSERT_EQ(manager->CreateMediaElementFromAudioVideoFile("/videos/clip.mp4", &file, &element), RESULT_OK);
        ASSERT_EQ(manager->GetMediaPlaybackControl(element, control.out()), RESULT_OK);
    }
    void TearDown() override
    {
        // The control keeps the manager alive, so it has to go first; otherwise the manager would
        // outlive the connection and the simulator that the base class closes.
        control.reset();
        MediaTest::TearDown();
    }
    // The flags of the next playback event of the element that the listener
    // gets after the display sends one with these flags.
    uint32_t DeliveredFlags(uint32_t sent)
    {
        // Without this an event from an earlier call would satisfy the wait at once and its flags
        // would be returned.
        listener.Clear();
        EXPECT_EQ(Display().Push(8, Wire().Id(element).Raw(PlaybackEvent(sent)).Bytes()),
                  std::vector<RESULT>{RESULT_OK});
        EXPECT_TRUE(listener.WaitFor("playback"));
        const auto events = listener.Playback();
        // The all-ones value stands for no event at all, which differs from an event that arrived
        // with its flags emptied to 0.
        return events.empty() ? 0xFFFFFFFFu : events.back().flags;
    }

    UUID element;
    Ref<IPlaybackControl> control;
};

TEST_F(PlaybackControlTest, EachOperationIsOneRequestForTheElement)
{
    uint64_t flags = 0;
    struct Case {
        const char* name;
        std::function<RESULT()> call;
        uint16_t method;
        std::string argument;
    } cases[] = {
        {"GetPlaybackCapabilities", [&] { return control->GetPlaybackCapabilities(&flags); }, 2, ""},
        {"Play", [&] { return control->Play(); }, 3, ""},
        {"Pause", [&] { return control->Pause(); }, 4, ""},
        // Values travel unchanged, past the video's end or the volume's range.
        {"Seek", [&] { return control->Seek(0x12345678); }, 5, Wire().U32(0x12345678).Bytes()},
        {"SetSpeed", [&] { return control->SetSpeed(-2.5f); }, 6, Wire().F32(-2.5f).Bytes()},
        {"SetLoopEnabled", [&] { return control->SetLoopEnabled(true); }, 7, Wire().U8(1).Bytes()},
        {"SetVolume", [&] { return control->SetVolume(1.75f); }, 8, Wire().F32(1.75f).Bytes()},
        {"SetMuteEnabled", [&] { return control->SetMuteEnabled(false); }, 9, Wire().U8(0).Bytes()},
    };
    for (const Case& c : cases) {
        // Leaves just this case's call on record, so the comparison also fails if an operation
        // sends two requests.
        sim->ClearCalls();
        EXPECT_EQ(c.call(), RESULT_OK) << c.name;
        // The request starts with the user id and the element id; the argument follows, and is
        // empty for Play, Pause and the capabilities.
        EXPECT_EQ(Requests(c.method, SIM_IID_PLAYBACK_CONTROL),
                  std::vector<std::string>{Wire().Id(userId).Id(element).Raw(c.argument).Bytes()})
            << c.name;
    }
    EXPECT_EQ(flags, 0x15u);

    // Made once: a second binding changes nothing.
    auto* impl = dynamic_cast<PlaybackControlImpl*>(control.get());
    ASSERT_NE(impl, nullptr);
    // Uses another element id on purpose. The Play that follows must still name the first element,
    // which shows that the refused call left the control untouched.
    EXPECT_EQ(impl->Initialize(UUID("77777777-0000-4000-8000-000000000007"), connection.get(), nullptr),
              RESULT_ALREADY_INITIALIZED);
    sim->ClearCalls();
    EXPECT_EQ(control->Play(), RESULT_OK);
    EXPECT_EQ(Requests(3, SIM_IID_PLAYBACK_CONTROL), std::vector<std::string>{Wire().Id(userId).Id(element).Bytes()});
}

TEST_F(PlaybackControlTest, CapabilitiesAreZeroUnlessTheDisplayGaveThemWhole)
{
    // Starts at 7 so that a zero afterwards must have been written by the call.
    uint64_t flags = 7;
    sim->ForceStatus(SIM_IID_PLAYBACK_CONTROL, 2, RESULT_TIMEOUT);
    EXPECT_EQ(control->GetPlaybackCapabilities(&flags), RESULT_TIMEOUT);
    EXPECT_EQ(flags, 0u);
    sim->ClearForcedStatuses();
    // A reply cut short is no value at all.
    flags = 7;
    // Three bytes where the value needs eight.
    sim->PlaybackControl().SetCapabilitiesReply("\x01\x02\x03");
    EXPECT_EQ(control->GetPlaybackCapabilities(&flags), RESULT_FAIL);
    EXPECT_EQ(flags, 0u);
    sim->PlaybackControl().SetCapabilitiesReply(Wire().U64(0x8000000000000001ull).Bytes());
    EXPECT_EQ(control->GetPlaybackCapabilities(&flags), RESULT_OK);
    // The highest and the lowest bit are both set, so a value narrowed to 32 bits would not
    // compare equal.
    EXPECT_EQ(flags, 0x8000000000000001ull);
    // The display's refusal comes back unchanged.
    sim->ForceStatus(SIM_IID_PLAYBACK_CONTROL, 3, SIM_NOT_AUTHENTICATED);
    EXPECT_EQ(control->Play(), SIM_NOT_AUTHENTICATED);
}

TEST_F(PlaybackControlTest, ASeekHoldsBackOlderPositionsUntilTheDisplayReportsItDone)
{
    const uint32_t kPosition = IMediaManager::PLAYBACK_POSITION;
    const uint32_t kSeekDone = IMediaManager::PLAYBACK_SEEK_DONE;
    // Shows that positions pass before any seek; without this the zero further down would prove
    // little.
    EXPECT_EQ(DeliveredFlags(kPosition), kPosition);
    // A failed seek leaves no mark.
    sim->ForceStatus(SIM_IID_PLAYBACK_CONTROL, 5, RESULT_TIMEOUT);
    EXPECT_EQ(control->Seek(30), RESULT_TIMEOUT);
    EXPECT_EQ(DeliveredFlags(kPosition), kPosition);
    sim->ClearForcedStatuses();
    ASSERT_EQ(control->Seek(30), RESULT_OK);
    // The event still arrives, with the position bit taken out, so the result is 0 and not the
    // value for a missing event.
    EXPECT_EQ(DeliveredFlags(kPosition), 0u);
    EXPECT_EQ(DeliveredFlags(kPosition | kSeekDone), kPosition | kSeekDone);
    EXPECT_EQ(DeliveredFlags(kPosition), kPosition);
}

TEST_F(PlaybackControlTest, AControlKeepsItsManager)
{
    // The caller lets go of the manager first; the control still reaches it.
    manager->RemoveNotify(&listener);
    manager.reset();
    // Seek is the telling call here, as a successful one also has to mark the element in the
    // manager that the caller has let go of.
    EXPECT_EQ(control->Seek(5), RESULT_OK);
    EXPECT_EQ(control->Pause(), RESULT_OK);
    control.reset();
}

TEST(PlaybackControl, RefusesUntilInitializedOnce)
{
    RefHolder<PlaybackControlImpl> control;
    control.Attach(new PlaybackControlImpl());
    uint64_t flags = 3;
    EXPECT_EQ(control->Play(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(control->Seek(1), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(control->GetPlaybackCapabilities(&flags), RESULT_NOT_INITIALIZED);
    // The refusal comes before the output is touched, unlike a failed request, which sets it to 0.
    EXPECT_EQ(flags, 3u);
    // A refused Initialize does not count as the one allowed, and the control goes on answering
    // that it is not initialized.
    EXPECT_EQ(control->Initialize(UUID(), nullptr, nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(control->SetVolume(0.5f), RESULT_NOT_INITIALIZED);
}

}  // namespace
