/*
 * Drives a media control obtained from the manager against a simulated display and checks both the
 * bytes sent and the state that results. SetUpControl has to come first in a test, as it starts
 * the display and fetches the control for one fixed element. Request then picks the latest request
 * of a method, to be compared with bytes built by hand.
 */
#include "MediaControlImpl.h"
#include "MediaTestSupport.h"
#include "SimMediaControl.h"

#include <gtest/gtest.h>

using namespace mediatest;
using tavrelo::sim::SIM_IID_MEDIA_CONTROL;

namespace {

const UUID kControlElement("7b8c9d0e-1fa2-4b3c-8d4e-5f6a7b8c9d0e");

class MediaControlTest : public MediaTest {
protected:
    void SetUpControl()
    {
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        ASSERT_EQ(manager->GetMediaControl(kControlElement, &control), RESULT_OK);
        ASSERT_TRUE(control);
    }
    std::string Request(uint16_t method)
    {
        const auto requests = Requests(method, SIM_IID_MEDIA_CONTROL);
        // No request gives an empty string, so a call that sent nothing fails the comparison
        // instead of reading the back of an empty vector.
        return requests.empty() ? std::string() : requests.back();
    }
    void TearDown() override
    {
        control.Reset();
        MediaTest::TearDown();
    }

    RefHolder<IMediaControl> control;
};

TEST_F(MediaControlTest, EachOperationIsOneCallForItsElement)
{
    ASSERT_NO_FATAL_FAILURE(SetUpControl());
    const std::string lead = Wire().Id(kControlElement).Id(userId).Bytes();
    ASSERT_EQ(control->SetMetadataVisible(true), RESULT_OK);
    EXPECT_EQ(Hex(Request(2)), Hex(lead + Wire().Bool(true).Bytes()));
    bool visible = false;
    ASSERT_EQ(control->GetMetadataVisible(&visible), RESULT_OK);
    EXPECT_TRUE(visible);
    EXPECT_EQ(Hex(Request(3)), Hex(lead));
    ASSERT_EQ(control->SetScale(1.5f), RESULT_OK);
    // Floats travel as four little-endian bytes: 1.5f is 0x3FC00000, hence 00 00 C0 3F.
    EXPECT_EQ(Hex(Request(4)), Hex(lead + std::string("\x00\x00\xC0\x3F", 4)));
    ASSERT_EQ(control->SetMousePosition(0.25f, 0.75f), RESULT_OK);
    EXPECT_EQ(Hex(Request(6)), Hex(lead + std::string("\x00\x00\x80\x3E\x00\x00\x40\x3F", 8)));
    float scale[3] = {0, 0, 0};
    ASSERT_EQ(control->GetScale(&scale[0], &scale[1], &scale[2]), RESULT_OK);
    EXPECT_EQ(scale[0], 1.5f);
    // SetScale leaves the second value alone; 1.0f is also what the next test reads from a fresh
    // display.
    EXPECT_EQ(scale[1], 1.0f);
    EXPECT_EQ(sim->MediaControl().Element(kControlElement).pointer.at(0), std::make_pair(0.25f, 0.75f));
}

TEST_F(MediaControlTest, ShortAndRefusedRepliesLeaveWhatWasNotSent)
{
    ASSERT_NO_FATAL_FAILURE(SetUpControl());
    // Two of three values: both are stored, the call fails.
    sim->MediaControl().SetScaleValuesSent(2);
    // The nines are markers: a 9 still there after the call shows a slot that was not written.
    float scale[3] = {9, 9, 9};
    EXPECT_EQ(control->GetScale(&scale[0], &scale[1], &scale[2]), RESULT_FAIL);
    EXPECT_EQ(scale[0], 1.0f);
    EXPECT_EQ(scale[1], 1.0f);
    EXPECT_EQ(scale[2], 9.0f);

    bool visible = true;
    sim->ForceStatus(SIM_IID_MEDIA_CONTROL, 3, RESULT_TIMEOUT);
    EXPECT_EQ(control->GetMetadataVisible(&visible), RESULT_TIMEOUT);
    EXPECT_TRUE(visible);

    // Not initialised, then not connected: nothing goes out.
    RefHolder<MediaControlImpl> idle;
    idle.Attach(new MediaControlImpl());
    EXPECT_EQ(idle->SetScale(2.0f), RESULT_NOT_INITIALIZED);
    ASSERT_EQ(idle->Initialize(connection.get(), kControlElement), RESULT_OK);
    EXPECT_EQ(idle->Initialize(connection.get(), kControlElement), RESULT_ALREADY_INITIALIZED);
    sim->DropAllConnections();
    ASSERT_TRUE(WaitUntil([&] { return control->SetScale(2.0f) == RESULT_NOT_CONNECTED; }));
    // The polling above may have sent requests before the drop was noticed; clearing them lets the
    // last check count only the calls that follow.
    sim->ClearCalls();
    EXPECT_EQ(idle->SetMousePosition(0.5f, 0.5f), RESULT_NOT_CONNECTED);
    EXPECT_EQ(control->GetMetadataVisible(&visible), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(ClientCalls().empty());
}

}  // namespace
