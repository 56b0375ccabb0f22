// Capture-source administration: each operation's bytes and the frame's
// cases, the 32-byte capability record, the pause after enabling an input,
// which failures are logged, and the inputs kept by the simulated display.

#include "CaptureSourceCurationImpl.h"
#include "CurationTestSupport.h"
#include "ICaptureSourceCuration.h"

#include <chrono>
#include <cstring>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_CAPTURE_SOURCE_CURATION;
using Source = ICaptureSourceCuration::CaptureSource;
using Capability = ICaptureSourceCuration::VideoCapability;
using Clock = std::chrono::steady_clock;

// These ids have to match the two inputs that the simulated display holds; the last test reads and
// changes its state through them.
const UUID HDMI("5f1d0c2a-0b7e-4c38-9a61-2d3e4f506172");
const UUID CAMERA("6a2e1d3b-1c8f-4d49-8b72-3e4f50617283");

// 2, 30, 3, four reserved bytes, 1.5 as a little-endian double, the flag,
// seven reserved bytes.
const std::string CAPABILITY("\x02\0\0\0\x1e\0\0\0\x03\0\0\0\xAA\xBB\xCC\xDD\0\0\0\0\0\0\xF8\x3F\x01\0\0\0\0\0\0\0",
                             32);

class CaptureSourceCurationTest : public CurationFixture {
protected:
    void SetUp() override
    {
        // The assertion ends SetUp if the start fails, so curator is not used before it has been
        // set.
        ASSERT_NO_FATAL_FAILURE(StartWithCurator());
        ASSERT_EQ(curator->GetCaptureSourceCuration(sources.out()), RESULT_OK);
    }

    Ref<ICaptureSourceCuration> sources;
};

TEST_F(CaptureSourceCurationTest, EveryOperationThroughTheFrame)
{
    // This object never has Initialize called on it, unlike the one behind sources. The table
    // receives both.
    RefHolder<CaptureSourceCurationImpl> bare;
    bare.Attach(new CaptureSourceCurationImpl());

    // The rows capture these variables by reference: a call fills them in and the row's check
    // reads them afterwards. They must outlive the run of the table.
    bool flag = false;
    std::string nickname;
    std::vector<Source> list;
    std::vector<Capability> capabilities;
    int32_t first = 0;
    int32_t second = 0;
    uint32_t third = 0;
    using C = ICaptureSourceCuration;
    using Row = CurationRow<C>;
    const RESULT F = RESULT_FAIL;
    auto expectFlag = [&] { EXPECT_TRUE(flag); };
    // A row holds the name, the method number, the call, the request bytes, the reply bytes and a
    // check of what was decoded. For GetCaptureSources the request is empty, and the reply is a
    // count of 1 followed by the id and two length-prefixed strings.
    std::vector<Row> rows = {
        {"SetCaptureSourceFeatureEnabled", 10, [&](C* c) { return c->SetCaptureSourceFeatureEnabled(true); }, U8(1), "",
         nullptr},
        {"GetCaptureSourceFeatureEnabled", 11, [&](C* c) { return c->GetCaptureSourceFeatureEnabled(&flag); }, "",
         U8(1), expectFlag, false, F},
        {"GetCaptureSources", 0,
         [&](C* c) {
             // The method appends to the list. Without the clear, a repeated call would leave two
             // entries and the size check would fail.
             list.clear();
             return c->GetCaptureSources(&list);
         },
         "", U32(1) + IdBytes(HDMI) + Str("HDMI 1") + Str("Lectern"),
         [&] {
             // The size is asserted first because the lines below index the list.
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].id, HDMI);
             EXPECT_EQ(list[0].name, "HDMI 1");
             EXPECT_EQ(list[0].nickname, "Lectern");
         },
         false, F},
        {"GetCaptureSourceVideoCapabilities", 5,
         [&](C* c) {
             // Cleared for the same reason as the source list: records are added to what is
             // already there.
             capabilities.clear();
             return c->GetCaptureSourceVideoCapabilities(HDMI, &capabilities);
         },
         IdBytes(HDMI), U32(1) + CAPABILITY,
         [&] {
             ASSERT_EQ(capabilities.size(), 1u);
             EXPECT_EQ(capabilities[0].first, 2);
             EXPECT_EQ(capabilities[0].second, 30);
             EXPECT_EQ(capabilities[0].third, 3);
             // 1.5 has an exact binary form, so the double can be compared without a tolerance.
             EXPECT_EQ(capabilities[0].fourth, 1.5);
             EXPECT_TRUE(capabilities[0].fifth);
             // The reserved bytes are kept and not skipped. The first of them sits at offset 12,
             // after three 4-byte integers.
             EXPECT_EQ(capabilities[0].reserved1[0], 0xAA);
         },
         false, F},
        {"SetCaptureSourceEnabled", 1, [&](C* c) { return c->SetCaptureSourceEnabled(HDMI, true); },
         IdBytes(HDMI) + U8(1), "", nullptr},
        {"GetCaptureSourceEnabled", 2, [&](C* c) { return c->GetCaptureSourceEnabled(HDMI, &flag); }, IdBytes(HDMI),
         U8(1), expectFlag, false, F},
        {"SetCaptureSourceNickname", 3, [&](C* c) { return c->SetCaptureSourceNickname(CAMERA, "Podium"); },
         IdBytes(CAMERA) + Str("Podium"), "", nullptr},
        {"GetCaptureSourceNickname", 4, [&](C* c) { return c->GetCaptureSourceNickname(CAMERA, &nickname); },
         IdBytes(CAMERA), Str("Podium"), [&] { EXPECT_EQ(nickname, "Podium"); }, false, F},
        {"SetCaptureSourceVideoFormat", 6, [&](C* c) { return c->SetCaptureSourceVideoFormat(HDMI, -1, 2, 3); },
         IdBytes(HDMI) + std::string("\xFF\xFF\xFF\xFF\x02\0\0\0\x03\0\0\0", 12), "", nullptr},
        {"GetCaptureSourceVideoFormat", 7,
         [&](C* c) { return c->GetCaptureSourceVideoFormat(HDMI, &first, &second, &third); }, IdBytes(HDMI),
         I32(-1280) + I32(720) + U32(30),
         [&] {
             // The first two values are signed and the third is unsigned. The negative number
             // shows that the sign survives decoding, as the -1 sent as FF FF FF FF does for
             // encoding.
             EXPECT_EQ(first, -1280);
             EXPECT_EQ(second, 720);
             EXPECT_EQ(third, 30u);
         }},
        {"SetCaptureSourceAudioEnabled", 8, [&](C* c) { return c->SetCaptureSourceAudioEnabled(CAMERA, false); },
         IdBytes(CAMERA) + U8(0), "", nullptr},
        {"GetCaptureSourceAudioEnabled", 9, [&](C* c) { return c->GetCaptureSourceAudioEnabled(CAMERA, &flag); },
         IdBytes(CAMERA), U8(1), expectFlag},
    };
    CurationTableOptions options;
    options.downIsNotConnected = false;
    RunCurationTable<C>(*this, *sim, SIM_IID_CAPTURE_SOURCE_CURATION, sources.get(), bare.Get(), rows, options);
}

// The record travels as exactly 32 bytes; fewer end the list with a failure.
TEST_F(CaptureSourceCurationTest, CapabilityRecordsOfThirtyOneAndThirtyTwoBytes)
{
    std::string anyFlag = CAPABILITY;
    // Offset 24 follows three integers (12 bytes), the reserved bytes (4) and the double (8).
    anyFlag[24] = '\x02';  // a flag byte that is neither 0 nor 1
    // The last member counts the records added by the reply and leaves out the one that is in the
    // list beforehand.
    struct Case {
        std::string name;
        std::string reply;
        RESULT result;
        size_t appended;
    };
    // Records that were complete before the reply ran out stay in the list although the call
    // fails. With a count of 2 and 32 + 8 bytes, one is kept. A count of 0xFFFFFFFF with one
    // record behaves the same, so the loop must end at the first short read and the count must not
    // size the list in advance.
    const Case cases[] = {
        {"31 bytes", U32(1) + CAPABILITY.substr(0, 31), RESULT_FAIL, 0},
        {"32 bytes", U32(1) + CAPABILITY, RESULT_OK, 1},
        {"second record short", U32(2) + CAPABILITY + CAPABILITY.substr(0, 8), RESULT_FAIL, 1},
        {"huge count", U32(0xFFFFFFFFu) + CAPABILITY, RESULT_FAIL, 1},
        {"flag byte 2", U32(1) + anyFlag, RESULT_OK, 1},
    };
    LogCapture store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Capability> capabilities(1);  // appended to, never emptied
        // The forced status is RESULT_OK, so a failure in these cases can come only from reading
        // the reply.
        sim->ForceReply(SIM_IID_CAPTURE_SOURCE_CURATION, 5, RESULT_OK, c.reply);
        EXPECT_EQ(sources->GetCaptureSourceVideoCapabilities(HDMI, &capabilities), c.result);
        // The existing entry stays at index 0 and the first decoded record is at index 1. For the
        // short second record the size is 1 + 1 = 2.
        ASSERT_EQ(capabilities.size(), 1 + c.appended);
        if (c.appended > 0) {
            EXPECT_EQ(capabilities[1].first, 2);
            EXPECT_EQ(capabilities[1].fourth, 1.5);
            // A flag byte of 2 also has to read as true; anything other than zero counts as set.
            EXPECT_TRUE(capabilities[1].fifth);
        }
    }
    store.Stop();
    EXPECT_TRUE(
        store->Contains("CaptureSourceCurationImpl::GetCaptureSourceVideoCapabilities: "
                        "Failed to read capability data from stream."));
}

TEST_F(CaptureSourceCurationTest, EnablingWaitsForTheInputAndFailuresLogOnlyWhereNamed)
{
    // The time is taken when the simulator sees the request, so the measured pause does not
    // include the way there.
    Clock::time_point handled;
    sim->SetCallObserver([&](const tavrelo::sim::SimCall& call) {
        // Method 1 is SetCaptureSourceEnabled; other calls must not move the time stamp.
        if (call.method == 1) {
            handled = Clock::now();
        }
    });
    ASSERT_EQ(sources->SetCaptureSourceEnabled(HDMI, true), RESULT_OK);
    EXPECT_GE(Clock::now() - handled, std::chrono::milliseconds(250));
    // The observer refers to the local time stamp, so it is removed before that variable goes out
    // of scope.
    sim->SetCallObserver(nullptr);

    LogCapture store;
    // These are setting and reading the enabled state (1, 2), reading the nickname (4), and
    // setting and reading the audio state (8, 9). The display refuses all five, so each failure
    // below is one that was passed back.
    for (uint16_t method : {1, 2, 4, 8, 9}) {
        sim->ForceStatus(SIM_IID_CAPTURE_SOURCE_CURATION, method, RESULT_INVALID_ARG);
    }
    bool enabled = false;
    std::string nickname;
    EXPECT_EQ(sources->SetCaptureSourceEnabled(HDMI, true), RESULT_INVALID_ARG);
    EXPECT_EQ(sources->GetCaptureSourceEnabled(HDMI, &enabled), RESULT_INVALID_ARG);
    EXPECT_EQ(sources->GetCaptureSourceNickname(HDMI, &nickname), RESULT_INVALID_ARG);
    // Taken between the two groups of calls. After the audio calls the log holds their failure
    // lines, and the silence of the first three could no longer be shown.
    const bool quiet = !store->Contains("CaptureSourceCurationImpl");
    EXPECT_EQ(sources->SetCaptureSourceAudioEnabled(HDMI, true), RESULT_INVALID_ARG);
    EXPECT_EQ(sources->GetCaptureSourceAudioEnabled(HDMI, &enabled), RESULT_INVALID_ARG);
    store.Stop();
    EXPECT_TRUE(quiet);
    // The number is RESULT_INVALID_ARG, the forced status, printed in hexadecimal.
    EXPECT_TRUE(store->Contains("RETURN Result: 0x80000003 - Unable to set capture source audio state."));
    EXPECT_TRUE(store->Contains("RETURN Result: 0x80000003 - Unable to get capture source audio state."));

    // Initialize is called on the implementation class, hence the cast. The object was set up when
    // the curator handed it out, so a second call must be refused.
    auto* impl = dynamic_cast<CaptureSourceCurationImpl*>(sources.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->Initialize(connection.get()), RESULT_ALREADY_INITIALIZED);
}

TEST_F(CaptureSourceCurationTest, InputsAreKeptByTheDisplay)
{
    std::vector<Source> list;
    ASSERT_EQ(sources->GetCaptureSources(&list), RESULT_OK);
    // The list is not cleared between the calls. Two inputs per reply make four entries, and the
    // second reply starts at index 2.
    ASSERT_EQ(sources->GetCaptureSources(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 4u) << "a second reply is appended";
    EXPECT_EQ(list[2].id, HDMI);
    EXPECT_EQ(list[3].name, "USB Camera");

    // The flag is reused, and each expected value is the opposite of the one it held before: true,
    // then false, true and false. A read that left it alone would fail.
    bool flag = true;
    ASSERT_EQ(sources->SetCaptureSourceFeatureEnabled(false), RESULT_OK);
    ASSERT_EQ(sources->GetCaptureSourceFeatureEnabled(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    ASSERT_EQ(sources->SetCaptureSourceEnabled(CAMERA, true), RESULT_OK);
    ASSERT_EQ(sources->GetCaptureSourceEnabled(CAMERA, &flag), RESULT_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(sources->SetCaptureSourceAudioEnabled(CAMERA, false), RESULT_OK);
    ASSERT_EQ(sources->GetCaptureSourceAudioEnabled(CAMERA, &flag), RESULT_OK);
    EXPECT_FALSE(flag);
    std::string nickname;
    ASSERT_EQ(sources->SetCaptureSourceNickname(CAMERA, "Podium cam"), RESULT_OK);
    ASSERT_EQ(sources->GetCaptureSourceNickname(CAMERA, &nickname), RESULT_OK);
    EXPECT_EQ(nickname, "Podium cam");
    int32_t first = 0;
    int32_t second = 0;
    uint32_t third = 0;
    // All three numbers differ from each other and from the starting zeros, so a swapped or
    // missing field would show in the values read back.
    ASSERT_EQ(sources->SetCaptureSourceVideoFormat(CAMERA, 640, 480, 15), RESULT_OK);
    ASSERT_EQ(sources->GetCaptureSourceVideoFormat(CAMERA, &first, &second, &third), RESULT_OK);
    EXPECT_EQ(first, 640);
    EXPECT_EQ(second, 480);
    EXPECT_EQ(third, 15u);
    std::vector<Capability> capabilities;
    ASSERT_EQ(sources->GetCaptureSourceVideoCapabilities(CAMERA, &capabilities), RESULT_OK);
    ASSERT_EQ(capabilities.size(), 2u);
    EXPECT_EQ(capabilities[1].first, 640);
    EXPECT_EQ(capabilities[1].fourth, 15.0);
    // A default-constructed id matches neither input, and the refusal comes back as the result of
    // the call.
    EXPECT_EQ(sources->GetCaptureSourceEnabled(UUID(), &flag), RESULT_INVALID_ARG) << "an unknown input";
}

}  // namespace
}  // namespace sdktest
