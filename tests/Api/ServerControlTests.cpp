// Server control: each operation's bytes (no user id), the frame's cases,
// the presets of the upgrade getters, the long wait of a reboot, and who
// the simulated display lets ask.

#include "CurationTestSupport.h"
#include "IServerControl.h"
#include "ServerControlImpl.h"

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_SERVER_CONTROL;

// Adds nothing to CurationFixture; it exists so these tests form a suite of their own.
class ServerControlTest : public CurationFixture {};

TEST_F(ServerControlTest, EveryOperationThroughTheFrame)
{
    // A fatal assertion inside a helper returns only from the helper. The wrapper ends the test
    // too, so that curator is not used after a failed start.
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IServerControl> live;
    ASSERT_EQ(curator->GetServerControl(live.out()), RESULT_OK);
    // Never connected, unlike live, so its calls fail with RESULT_NOT_INITIALIZED before any reply
    // is involved.
    RefHolder<ServerControlImpl> bare;
    bare.Attach(new ServerControlImpl());

    // The row lambdas capture these by reference: the call writes them and the row's check reads
    // them, so they must outlive RunCurationTable.
    bool flag = false;
    uint32_t progress = 0;
    std::string text;
    using Row = CurationRow<IServerControl>;
    Row start{"StartServerUpgrade",      8, [&](IServerControl* s) { return s->StartServerUpgrade(&flag); }, "", U8(1),
              [&] { EXPECT_TRUE(flag); }};
    // The reply carries the values in the order of the out parameters: a one-byte flag, a
    // four-byte progress and then the text.
    Row status{"GetServerUpgradeStatus",
               9,
               [&](IServerControl* s) { return s->GetServerUpgradeStatus(&flag, &progress, &text); },
               "",
               U8(1) + U32(50) + Str("ok"),
               [&] {
                   EXPECT_TRUE(flag);
                   EXPECT_EQ(progress, 50u);
                   EXPECT_EQ(text, "ok");
               },
               true};
    // With no out parameters there is nothing to check beyond the result, hence the null check.
    Row reboot{"RebootServer", 13, [](IServerControl* s) { return s->RebootServer(); }, "", "", nullptr};
    Row restart{"RestartServer", 3, [](IServerControl* s) { return s->RestartServer(); }, "", "", nullptr};
    CurationTableOptions options;
    options.userIdFirst = false;
    RunCurationTable<IServerControl>(*this, *sim, SIM_IID_SERVER_CONTROL, live.get(), bare.Get(),
                                     {start, status, reboot, restart}, options);
}

// The upgrade getters preset their values, so every failure and every cut
// in the reply leaves the caller those presets.
TEST_F(ServerControlTest, UpgradeValuesArePresetFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IServerControl> control;
    ASSERT_EQ(curator->GetServerControl(control.out()), RESULT_OK);
    RefHolder<ServerControlImpl> bare;
    bare.Attach(new ServerControlImpl());

    // Each starting value differs from its preset, so a getter that left one untouched would be
    // noticed.
    bool flag = true;
    uint32_t progress = 7;
    std::string text = "old";
    EXPECT_EQ(bare->GetServerUpgradeStatus(&flag, &progress, &text), RESULT_NOT_INITIALIZED);
    EXPECT_FALSE(flag);
    EXPECT_EQ(progress, 0u);
    EXPECT_EQ(text, "");

    // Replies that end after the flag, and inside the progress value.
    for (const std::string& reply : {U8(1), U8(1) + std::string("\x32\x00", 2)}) {
        // The previous call left 0 and an empty text here, so both are made stale again before
        // each pass.
        progress = 7;
        text = "old";
        // The second reply holds the flag and two of the four progress bytes, 0x32 0x00. Progress
        // must stay 0 and not become 50 from the partial value, and the short reply still yields
        // RESULT_OK.
        sim->ForceReply(SIM_IID_SERVER_CONTROL, 9, RESULT_OK, reply);
        EXPECT_EQ(control->GetServerUpgradeStatus(&flag, &progress, &text), RESULT_OK);
        EXPECT_TRUE(flag);
        EXPECT_EQ(progress, 0u);
        EXPECT_EQ(text, "");
    }

    // Set to true again so that the false below can only come from the failing call.
    flag = true;
    sim->ForceStatus(SIM_IID_SERVER_CONTROL, 8, RESULT_INVALID_ARG);
    EXPECT_EQ(control->StartServerUpgrade(&flag), RESULT_INVALID_ARG);
    EXPECT_FALSE(flag);
}

// A reboot or restart may take the display longer than the usual time-out
// to answer.
TEST_F(ServerControlTest, RebootWaitsLongerThanTheUsualTimeout)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IServerControl> control;
    ASSERT_EQ(curator->GetServerControl(control.out()), RESULT_OK);
    // 6000 ms is past the 5 s an ordinary call waits, so RESULT_OK shows that the longer wait
    // applies.
    sim->DelayReplies(SIM_IID_SERVER_CONTROL, 13, 6000);
    EXPECT_EQ(control->RebootServer(), RESULT_OK);
}

TEST_F(ServerControlTest, UpgradeRunsAtTheDisplayAndGuestsMayNotAsk)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IServerControl> control;
    ASSERT_EQ(curator->GetServerControl(control.out()), RESULT_OK);
    bool started = false;
    ASSERT_EQ(control->StartServerUpgrade(&started), RESULT_OK);
    EXPECT_TRUE(started);
    // A second start is still a successful call; the refusal is reported through the flag, not the
    // result.
    ASSERT_EQ(control->StartServerUpgrade(&started), RESULT_OK);
    EXPECT_FALSE(started) << "one upgrade at a time";
    bool running = false;
    uint32_t progress = 9;
    std::string text;
    ASSERT_EQ(control->GetServerUpgradeStatus(&running, &progress, &text), RESULT_OK);
    EXPECT_TRUE(running);
    EXPECT_EQ(progress, 0u);
    // The preset is an empty text, so this value shows that the reply was read to its end.
    EXPECT_EQ(text, "Upgrade started");

    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    Ref<IServerControl> guestControl;
    // A guest can obtain the interface; it is the calls on it that are refused.
    ASSERT_EQ(guestCurator->GetServerControl(guestControl.out()), RESULT_OK);
    // Drops the calls made so far, so the count below covers the guest's alone.
    sim->ClearCalls();
    EXPECT_EQ(guestControl->RebootServer(), RESULT_FAIL);
    EXPECT_EQ(guestControl->GetServerUpgradeStatus(&running, &progress, &text), RESULT_FAIL);
    // One recorded call means the request reached the display and was turned down there, not
    // stopped in the client.
    EXPECT_EQ(sim->CallsTo(SIM_IID_SERVER_CONTROL, 13).size(), 1u);
}

}  // namespace
}  // namespace sdktest
