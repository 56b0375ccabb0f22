// The general administration interface's start-up, session, appearance and
// clock settings: each operation's bytes and the frame's cases, the values
// kept by the simulated display, time zones and the clock, counts that run
// past the reply, and disconnecting everybody.

#include "CurationTestSupport.h"
#include "GeneralCurationImpl.h"
#include "IGeneralCuration.h"

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_GENERAL_CURATION;
using G = IGeneralCuration;
using GeneralRow = CurationRow<G>;
using TimeZone = IGeneralCuration::TimeZone;

// Checks a display's general settings interface from the client side against a simulated display.
// Before each test the fixture logs a curator on and fetches the interface through it. One group
// of tests forces the simulator's raw replies by method number, which pins down byte layouts and
// the handling of short or overlong data. The other lets the simulator answer by itself and reads
// back what was set. Both meet in the shared `sim` and `general`, and out parameters are preset to
// telling values so that an untouched one shows.
class GeneralCurationTest : public CurationFixture {
protected:
    // The log-on has to come first, because the interface is fetched from the curator it leaves
    // behind.
    void SetUp() override
    {
        // A fatal failure inside a helper returns from that helper only. The wrapper ends SetUp as
        // well, so the next line does not go on with a curator that was never set.
        ASSERT_NO_FATAL_FAILURE(StartWithCurator());
        ASSERT_EQ(curator->GetGeneralCuration(general.out()), RESULT_OK);
    }

    // GoogleTest builds a new fixture for every test, so this reference is fetched afresh each
    // time and not carried from one test to the next.
    Ref<IGeneralCuration> general;
};

// Builds a table with a row per operation and hands it to the shared runner. A row holds the name,
// the method number, the call, the request bytes expected, the reply bytes to serve and a check of
// the decoded result.
TEST_F(GeneralCurationTest, EveryOperationThroughTheFrame)
{
    // Constructed directly instead of being fetched from a curator, and passed to the runner
    // beside the live interface.
    RefHolder<GeneralCurationImpl> bare;
    bare.Attach(new GeneralCurationImpl());

    // The rows capture these variables by reference, and several rows share one, such as `number`
    // and `flag`. They must outlive the run, and a check is only meaningful right after its own
    // row's call.
    uint64_t stamp = 0;
    bool flag = false;
    // Starts opposite to `flag`. The served reply of 1 then 0 turns both around, so the check
    // cannot pass on untouched values or on swapped ones.
    bool second = true;
    uint32_t number = 0;
    uint32_t window[5] = {};
    std::string text;
    std::vector<TimeZone> zones;
    // Signed 64-bit: setting -1 must send eight FF bytes, and a reply of 0x8000000000000001 must
    // read back as INT64_MIN + 1.
    int64_t time = 0;
    // Numbers travel with the lowest byte first: 01 02 up to 08 reads as 0x0807060504030201. A
    // plain literal works as bytes only while it has no zero byte, since a std::string made from
    // one ends there; values with zero bytes go through helpers such as U32.
    std::vector<GeneralRow> rows = {
        {"GetModificationTimestamp", 22, [&](G* g) { return g->GetModificationTimestamp(&stamp); }, "",
         "\x01\x02\x03\x04\x05\x06\x07\x08", [&] { EXPECT_EQ(stamp, 0x0807060504030201ull); }},
        {"SetIconAlignment", 4, [](G* g) { return g->SetIconAlignment(0x01020304u); }, "\x04\x03\x02\x01", "", nullptr},
        {"GetIconAlignment", 5, [&](G* g) { return g->GetIconAlignment(&number); }, "", U32(7),
         [&] { EXPECT_EQ(number, 7u); }},
        // Only the low 16 bits travel, and the display's own status comes back.
        {"SetMediaAlignmentOnExitMode", 42, [](G* g) { return g->SetMediaAlignmentOnExitMode(0x00010002u); }, U16(2),
         "", nullptr, true},
        {"GetMediaAlignmentOnExitMode", 43, [&](G* g) { return g->GetMediaAlignmentOnExitMode(&number); }, "",
         "\xFF\xFF", [&] { EXPECT_EQ(number, 65535u); }},
        {"SetWindowMode", 14, [](G* g) { return g->SetWindowMode(1, 2, 3, 4, 5); },
         U32(1) + U32(2) + U32(3) + U32(4) + U32(5), "", nullptr},
        {"GetWindowMode", 13,
         [&](G* g) { return g->GetWindowMode(&window[0], &window[1], &window[2], &window[3], &window[4]); }, "",
         U32(9) + U32(10) + U32(11) + U32(12) + U32(13),
         [&] {
             // The reply carries 9 to 13 in argument order, so the first and last slots show that
             // reading began and ended at the right places.
             EXPECT_EQ(window[0], 9u);
             EXPECT_EQ(window[4], 13u);
         }},
        {"GetVantorraEnabled", 10, [&](G* g) { return g->GetVantorraEnabled(&flag, &second); }, "", U8(1) + U8(0),
         [&] {
             EXPECT_TRUE(flag);
             EXPECT_FALSE(second);
         }},
        {"SetVantorraEnabled", 11, [](G* g) { return g->SetVantorraEnabled(false); }, U8(0), "", nullptr},
        {"GetMinimumDashboardVersionRequired", 36, [&](G* g) { return g->GetMinimumDashboardVersionRequired(&text); },
         "", Str("1.2.9"), [&] { EXPECT_EQ(text, "1.2.9"); }},
        {"DisconnectAllUsers", 12, [](G* g) { return g->DisconnectAllUsers(); }, "", "", nullptr},
        {"GetTheme", 24, [&](G* g) { return g->GetTheme(&number); }, "", U32(3), [&] { EXPECT_EQ(number, 3u); }},
        {"SetTheme", 25, [](G* g) { return g->SetTheme(0xA0B0C0D0u); }, U32(0xA0B0C0D0u), "", nullptr},
        {"GetLanguage", 28, [&](G* g) { return g->GetLanguage(&text); }, "", Str("de"), [&] { EXPECT_EQ(text, "de"); }},
        {"SetLanguage", 29, [](G* g) { return g->SetLanguage("fr"); }, Str("fr"), "", nullptr},
        {"GetAllTimeZones", 37, [&](G* g) { return g->GetAllTimeZones(&zones, "Ber"); }, Str("Ber"),
         U32(2) + Str("a") + Str("b") + Str("c") + Str("d") + Str("") + Str("f"),
         [&] {
             // Stops this check before the indexing below if the count is wrong; a fatal assertion
             // in a lambda leaves only the lambda.
             ASSERT_EQ(zones.size(), 2u);
             EXPECT_EQ(zones[0].first + zones[0].second + zones[0].third, "abc");
             // The separators make the empty middle text visible: "d||f" differs from a result
             // where the texts had shifted.
             EXPECT_EQ(zones[1].first + "|" + zones[1].second + "|" + zones[1].third, "d||f");
         },
         false, RESULT_FAIL},
        {"SetTimeZone", 38, [](G* g) { return g->SetTimeZone("UTC"); }, Str("UTC"), "", nullptr},
        {"GetTimeZone", 39, [&](G* g) { return g->GetTimeZone(&text); }, "", Str("Europe/Berlin"),
         [&] { EXPECT_EQ(text, "Europe/Berlin"); }},
        {"SetTime", 40, [](G* g) { return g->SetTime(-1); }, std::string(8, '\xFF'), "", nullptr},
        {"GetTime", 41, [&](G* g) { return g->GetTime(&time); }, "", U64(0x8000000000000001ull),
         [&] { EXPECT_EQ(time, INT64_MIN + 1); }},
    };
    // Each of these calls adds two rows, one for the setter and one for the getter. The method
    // numbers follow no common pattern (0 and 1 here, 16 and 15 or 47 and 48 below), so they have
    // to be given pair by pair.
    AddBoolRows<G>(rows, "LaunchOnSystemStartup", 0, 1, &G::SetLaunchOnSystemStartup, &G::GetLaunchOnSystemStartup,
                   &flag);
    AddBoolRows<G>(rows, "LaunchOnClientConnect", 6, 7, &G::SetLaunchOnClientConnect, &G::GetLaunchOnClientConnect,
                   &flag);
    AddBoolRows<G>(rows, "HideOnLastClientDisconnect", 8, 9, &G::SetHideOnLastClientDisconnect,
                   &G::GetHideOnLastClientDisconnect, &flag);
    AddBoolRows<G>(rows, "LocalConfigurationEnabled", 16, 15, &G::SetLocalConfigurationEnabled,
                   &G::GetLocalConfigurationEnabled, &flag);
    AddBoolRows<G>(rows, "BrowserConfigurationEnabled", 31, 30, &G::SetBrowserConfigurationEnabled,
                   &G::GetBrowserConfigurationEnabled, &flag);
    AddBoolRows<G>(rows, "SplashScreenEnabled", 18, 17, &G::SetSplashScreenEnabled, &G::GetSplashScreenEnabled, &flag);
    AddBoolRows<G>(rows, "AdvancedRenderingEnabled", 27, 26, &G::SetAdvancedRenderingEnabled,
                   &G::GetAdvancedRenderingEnabled, &flag);
    AddBoolRows<G>(rows, "AutoConnectOnClientLaunchEnabled", 45, 44, &G::SetAutoConnectOnClientLaunchEnabled,
                   &G::GetAutoConnectOnClientLaunchEnabled, &flag);
    AddBoolRows<G>(rows, "24HourTime", 47, 48, &G::Set24HourTime, &G::Get24HourTime, &flag);
    // 20 rows are written out above and nine calls add two each: 20 + 18 = 38. A new operation
    // needs its row and a new total here.
    ASSERT_EQ(rows.size(), 38u) << "every operation of the interface but the image and resolution ones";

    // Four filler entries, so that an empty list at the end means a call cleared it and not that
    // it was never filled.
    zones.resize(4);
    RunCurationTable<G>(*this, *sim, SIM_IID_GENERAL_CURATION, general.get(), bare.Get(), rows);
    EXPECT_TRUE(zones.empty()) << "the list is emptied before any check";
}

// Replies that lack bytes: values read directly stay as they were, those
// read through a temporary become 0, and nothing is half-read.
TEST_F(GeneralCurationTest, RepliesThatLackValues)
{
    struct Case {
        uint16_t method;
        std::string reply;
        std::function<RESULT(uint32_t*)> call;
        // What the variable holds after the call, having started at 99: 99 means it was left
        // alone, 0 that it was overwritten.
        uint32_t expected;
    };
    // Each reply is shorter than its value: none or one of two bytes for method 43, two of four
    // for 5, three of four for 24. A half-read would show as 7, 0x0707 or 0x070707.
    const Case cases[] = {
        {43, "", [&](uint32_t* v) { return general->GetMediaAlignmentOnExitMode(v); }, 0},
        {43, "\x07", [&](uint32_t* v) { return general->GetMediaAlignmentOnExitMode(v); }, 0},
        {5, "\x07\x07", [&](uint32_t* v) { return general->GetIconAlignment(v); }, 0},
        {24, "\x07\x07\x07", [&](uint32_t* v) { return general->GetTheme(v); }, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        sim->ForceReply(SIM_IID_GENERAL_CURATION, c.method, RESULT_OK, c.reply);
        uint32_t value = 99;
        // The forced status is OK, and a body that is too short does not turn it into an error.
        // Callers cannot tell from the result that the value was missing.
        EXPECT_EQ(c.call(&value), RESULT_OK);
        EXPECT_EQ(value, c.expected);
    }
    sim->ForceReply(SIM_IID_GENERAL_CURATION, 10, RESULT_OK, "");
    bool first = false;
    // Preset to true because a missing byte stored as 0 would otherwise look the same as a
    // variable left alone.
    bool second = true;
    EXPECT_EQ(general->GetVantorraEnabled(&first, &second), RESULT_OK);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    sim->ClearForcedStatuses();

    // The alignment is stored whatever the call gave: 0 after a time-out.
    sim->DelayReplies(SIM_IID_GENERAL_CURATION, 5, 6000);
    // Any non-zero start would do; it lets the 0 below prove that the getter wrote to it even
    // though the call failed.
    uint32_t alignment = 5;
    EXPECT_EQ(general->GetIconAlignment(&alignment), RESULT_TIMEOUT);
    EXPECT_EQ(alignment, 0u);
}

// No reply is forced here: each value goes out through a setter and comes back through its getter,
// so the simulator has to have stored it.
TEST_F(GeneralCurationTest, SettingsAreKeptByTheDisplay)
{
    // Taken as a baseline, so that the count further down does not depend on the number the
    // simulator starts with.
    const uint64_t before = sim->Config().modificationTimestamp;
    uint64_t stamp = 0;
    ASSERT_EQ(general->GetModificationTimestamp(&stamp), RESULT_OK);
    EXPECT_EQ(stamp, before);

    using Pair = std::function<void()>;
    // Each entry must make exactly one successful set call, because the time stamp check after the
    // loop counts entries. Setting the window mode changes five numbers but is still one call.
    const std::vector<std::pair<std::string, Pair>> pairs = {
        {"LaunchOnSystemStartup",
         [&] {
             // Starts as the opposite of the value expected back, so a getter that writes nothing
             // fails the check.
             bool v = true;
             ASSERT_EQ(general->SetLaunchOnSystemStartup(false), RESULT_OK);
             ASSERT_EQ(general->GetLaunchOnSystemStartup(&v), RESULT_OK);
             EXPECT_FALSE(v);
         }},
        {"IconAlignment",
         [&] {
             uint32_t v = 0;
             ASSERT_EQ(general->SetIconAlignment(3), RESULT_OK);
             ASSERT_EQ(general->GetIconAlignment(&v), RESULT_OK);
             EXPECT_EQ(v, 3u);
         }},
        {"HideOnLastClientDisconnect",
         [&] {
             bool v = false;
             ASSERT_EQ(general->SetHideOnLastClientDisconnect(true), RESULT_OK);
             ASSERT_EQ(general->GetHideOnLastClientDisconnect(&v), RESULT_OK);
             EXPECT_TRUE(v);
         }},
        {"MediaAlignmentOnExitMode",
         [&] {
             uint32_t v = 9;
             ASSERT_EQ(general->SetMediaAlignmentOnExitMode(1), RESULT_OK);
             ASSERT_EQ(general->GetMediaAlignmentOnExitMode(&v), RESULT_OK);
             EXPECT_EQ(v, 1u);
         }},
        {"WindowMode",
         [&] {
             uint32_t v[5] = {};
             ASSERT_EQ(general->SetWindowMode(5, 4, 3, 2, 1), RESULT_OK);
             ASSERT_EQ(general->GetWindowMode(&v[0], &v[1], &v[2], &v[3], &v[4]), RESULT_OK);
             EXPECT_EQ(std::vector<uint32_t>(v, v + 5), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
         }},
        {"VantorraEnabled",
         [&] {
             bool enabled = true;
             bool licensed = false;
             ASSERT_EQ(general->SetVantorraEnabled(false), RESULT_OK);
             // The setter takes one flag but the getter gives two. Switching the first off must
             // leave the second true.
             ASSERT_EQ(general->GetVantorraEnabled(&enabled, &licensed), RESULT_OK);
             EXPECT_FALSE(enabled);
             EXPECT_TRUE(licensed);
         }},
        {"Theme",
         [&] {
             uint32_t v = 0;
             ASSERT_EQ(general->SetTheme(2), RESULT_OK);
             ASSERT_EQ(general->GetTheme(&v), RESULT_OK);
             EXPECT_EQ(v, 2u);
         }},
        {"Language",
         [&] {
             std::string v;
             ASSERT_EQ(general->SetLanguage("pt-BR"), RESULT_OK);
             ASSERT_EQ(general->GetLanguage(&v), RESULT_OK);
             EXPECT_EQ(v, "pt-BR");
         }},
        {"24HourTime",
         [&] {
             bool v = true;
             ASSERT_EQ(general->Set24HourTime(false), RESULT_OK);
             ASSERT_EQ(general->Get24HourTime(&v), RESULT_OK);
             EXPECT_FALSE(v);
         }},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first);
        pair.second();
    }
    ASSERT_EQ(general->GetModificationTimestamp(&stamp), RESULT_OK);
    // Nine entries, so the stamp must have risen by exactly 9. The getters called in between must
    // not move it.
    EXPECT_EQ(stamp, before + pairs.size()) << "each change counts";

    std::string version;
    ASSERT_EQ(general->GetMinimumDashboardVersionRequired(&version), RESULT_OK);
    EXPECT_EQ(version, "1.3.0");

    // Guests read, only moderators change.
    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    Ref<IGeneralCuration> guestGeneral;
    ASSERT_EQ(guestCurator->GetGeneralCuration(guestGeneral.out()), RESULT_OK);
    uint32_t theme = 0;
    EXPECT_EQ(guestGeneral->GetTheme(&theme), RESULT_OK);
    // The 2 is what the moderator's Theme entry stored above, so the guest sees the same settings
    // and not a copy with defaults.
    EXPECT_EQ(theme, 2u);
    // Only the failure is checked, not which error code the display picks.
    EXPECT_TRUE(Failed(guestGeneral->SetTheme(7)));
    EXPECT_TRUE(Failed(guestGeneral->DisconnectAllUsers()));
}

// Order matters here: the zone list is read first, then a zone is chosen from it, and the clock is
// set last.
TEST_F(GeneralCurationTest, TimeZonesAndTheClock)
{
    std::vector<TimeZone> zones;
    ASSERT_EQ(general->GetAllTimeZones(&zones, ""), RESULT_OK);
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[1].first, "Europe/Berlin");
    EXPECT_EQ(zones[1].second, "(UTC+01:00) Berlin");
    EXPECT_EQ(zones[1].third, "60");
    // The same vector is passed again and must end with one zone, so results replace the old list
    // instead of being added to it. "New York" with a space is not part of "America/New_York", so
    // the filter is more than a plain search of that identifier.
    ASSERT_EQ(general->GetAllTimeZones(&zones, "New York"), RESULT_OK);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].first, "America/New_York");

    std::string zone;
    EXPECT_EQ(general->SetTimeZone("Mars/Olympus"), RESULT_INVALID_ARG) << "only a zone of the list";
    ASSERT_EQ(general->SetTimeZone("Europe/Berlin"), RESULT_OK);
    ASSERT_EQ(general->GetTimeZone(&zone), RESULT_OK);
    EXPECT_EQ(zone, "Europe/Berlin");

    // The display's clock runs on from the time set.
    const int64_t set = 1000000000;
    ASSERT_EQ(general->SetTime(set), RESULT_OK);
    int64_t now = 0;
    ASSERT_EQ(general->GetTime(&now), RESULT_OK);
    // The clock may advance between the two calls, so an exact match would be fragile. Anything
    // from the set value up to 599 beyond it passes.
    EXPECT_GE(now, set);
    EXPECT_LT(now, set + 600);
}

// The display announces how many zones follow: never more than the reply
// can hold, and a list is taken only whole; a reply without a count holds
// no zone.
TEST_F(GeneralCurationTest, TimeZoneCountsBeyondTheReply)
{
    // A zone is three strings in a row, with no count or marker of its own.
    const std::string oneZone = Str("a") + Str("b") + Str("c");
    // Three ways to promise too much: a count of 4294967295 before a single zone, a count of 2
    // before one, and a count of 1 whose third string is missing.
    const std::string replies[] = {U32(0xFFFFFFFFu) + oneZone, U32(2) + oneZone, U32(1) + Str("a") + Str("b")};
    for (const std::string& reply : replies) {
        SCOPED_TRACE(Hex(reply));
        sim->ForceReply(SIM_IID_GENERAL_CURATION, 37, RESULT_OK, reply);
        // Starts with one entry, so the emptiness check also proves that a failed call leaves no
        // old zones behind.
        std::vector<TimeZone> zones(1);
        EXPECT_EQ(general->GetAllTimeZones(&zones, ""), RESULT_FAIL);
        EXPECT_TRUE(zones.empty());
    }
    // The empty string is spelled std::string() because a braced list in a range-for needs all its
    // elements to be of one type.
    for (const std::string& reply : {U32(0), std::string()}) {
        SCOPED_TRACE(Hex(reply));
        sim->ForceReply(SIM_IID_GENERAL_CURATION, 37, RESULT_OK, reply);
        std::vector<TimeZone> zones(1);
        EXPECT_EQ(general->GetAllTimeZones(&zones, ""), RESULT_OK);
        EXPECT_TRUE(zones.empty());
    }
}

// Two clients are connected, the moderator and a guest, each with its own listener, so both sides
// of the disconnect are observed.
TEST_F(GeneralCurationTest, DisconnectAllUsersDropsEveryClient)
{
    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    RecordingListener guestListener;
    ASSERT_EQ(guest->AddNotify(&guestListener), RESULT_OK);

    // The caller is itself among those dropped, yet its call must still return OK.
    ASSERT_EQ(general->DisconnectAllUsers(), RESULT_OK);
    EXPECT_TRUE(guestListener.WaitForPrefix("closed Disconnected by a moderator.", 10000));
    EXPECT_TRUE(listener.WaitForPrefix("closed Disconnected by a moderator.", 10000));
    // Looked at only after both waits, when each client has had its chance to hear that it was
    // closed.
    EXPECT_TRUE(sim->Users().empty());
    // The listener is a local declared after `guest`, so it is destroyed first. Taking it off here
    // keeps the connection from holding a pointer to a dead object.
    guest->RemoveNotify(&guestListener);
}

}  // namespace
}  // namespace sdktest
