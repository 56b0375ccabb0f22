// The authentication administration interface: each operation's bytes, the
// frame's cases, and the settings kept by the simulated display.

#include "AuthenticationCurationImpl.h"
#include "CurationTestSupport.h"
#include "DataStreamPair.h"
#include "IAuthenticationCuration.h"
#include "IConnectionInternal.h"

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_AUTHENTICATION_CURATION;
using tavrelo::sim::SIM_IID_USER_GROUP_CURATION;

class AuthenticationCurationTest : public CurationFixture {};

// Each row holds an operation's name, its method number, the call, the argument bytes it must
// send, the reply it is given and a check of the decoded value. The method numbers and byte
// layouts are the wire contract with the display, so a failing row means the two sides no longer
// agree.
TEST_F(AuthenticationCurationTest, EveryOperationThroughTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IAuthenticationCuration> live;
    ASSERT_EQ(curator->GetAuthenticationCuration(live.out()), RESULT_OK);
    // Never initialized, so this object has no connection; the table gets it beside the live one.
    RefHolder<AuthenticationCurationImpl> bare;
    bare.Attach(new AuthenticationCurationImpl());

    // Starts at a value that no row replies with, so a getter that writes nothing fails its check.
    // The two mode getters are given 2 and 3 for the same reason: a value left by the first cannot
    // pass for the second.
    uint32_t mode = 99;
    bool locked = false;
    using Row = CurationRow<IAuthenticationCuration>;
    // The runtime mode 0x01020304 has four different bytes, so the expected 04 03 02 01 proves
    // little-endian order. Values with zero bytes go through U32 instead, as a plain literal would
    // end at the first zero.
    std::vector<Row> rows = {
        {"SetAuthenticationMode", 0, [](IAuthenticationCuration* a) { return a->SetAuthenticationMode(4); }, U32(4), "",
         nullptr},
        {"GetAuthenticationMode", 1, [&](IAuthenticationCuration* a) { return a->GetAuthenticationMode(&mode); }, "",
         U32(2), [&] { EXPECT_EQ(mode, 2u); }, true},
        {"SetRuntimeAuthenticationMode", 2,
         [](IAuthenticationCuration* a) { return a->SetRuntimeAuthenticationMode(0x01020304u); }, "\x04\x03\x02\x01",
         "", nullptr},
        {"GetRuntimeAuthenticationMode", 3,
         [&](IAuthenticationCuration* a) { return a->GetRuntimeAuthenticationMode(&mode); }, "", U32(3),
         [&] { EXPECT_EQ(mode, 3u); }, true},
        {"SetLocked", 4, [](IAuthenticationCuration* a) { return a->SetLocked(true); }, U8(1), "", nullptr},
        {"GetLocked", 5, [&](IAuthenticationCuration* a) { return a->GetLocked(&locked); }, "", U8(1),
         [&] { EXPECT_TRUE(locked); }, true},
    };
    RunCurationTable<IAuthenticationCuration>(*this, *sim, SIM_IID_AUTHENTICATION_CURATION, live.get(), bare.Get(),
                                              rows);
}

// A reply that lacks bytes leaves the caller's value as it was, even when
// part of it arrived.
TEST_F(AuthenticationCurationTest, ShortRepliesLeaveTheValue)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IAuthenticationCuration> auth;
    ASSERT_EQ(curator->GetAuthenticationCuration(auth.out()), RESULT_OK);
    // A mode takes four bytes, so these replies of none and two are both short. Had the two bytes
    // been copied over the 5, mode would read 0x0707, or 1799. The call still returns RESULT_OK,
    // because the result is the one forced on the display and does not report the missing bytes.
    for (const std::string& reply : {std::string(), std::string("\x07\x07", 2)}) {
        sim->ForceReply(SIM_IID_AUTHENTICATION_CURATION, 1, RESULT_OK, reply);
        uint32_t mode = 5;
        EXPECT_EQ(auth->GetAuthenticationMode(&mode), RESULT_OK);
        EXPECT_EQ(mode, 5u);
    }
    // Here the display answers GetLocked with result 1 and no bytes. The code must reach the
    // caller unchanged, and locked starts as true so that a reset to false would show.
    sim->ForceReply(SIM_IID_AUTHENTICATION_CURATION, 5, 1, "");
    bool locked = true;
    EXPECT_EQ(auth->GetLocked(&locked), 1);
    EXPECT_TRUE(locked);
}

// Runs against the simulated display's real state instead of forced replies, so each value read
// back has made the full trip.
TEST_F(AuthenticationCurationTest, SettingsAreKeptAndTakeEffect)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IAuthenticationCuration> auth;
    ASSERT_EQ(curator->GetAuthenticationCuration(auth.out()), RESULT_OK);

    uint32_t mode = 99;
    ASSERT_EQ(auth->GetAuthenticationMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 0u);
    // The configured and runtime modes get different values, 4 and 2, so the test fails if the
    // display keeps them in one place.
    ASSERT_EQ(auth->SetAuthenticationMode(4), RESULT_OK);
    ASSERT_EQ(auth->SetRuntimeAuthenticationMode(2), RESULT_OK);
    ASSERT_EQ(auth->GetAuthenticationMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 4u);
    ASSERT_EQ(auth->GetRuntimeAuthenticationMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(auth->SetRuntimeAuthenticationMode(9), RESULT_INVALID_ARG) << "a mode the display does not know";

    ASSERT_EQ(auth->SetLocked(true), RESULT_OK);
    bool locked = false;
    ASSERT_EQ(auth->GetLocked(&locked), RESULT_OK);
    EXPECT_TRUE(locked);
    // The lock turns away new logons only: the moderator's existing connection can still send
    // SetLocked(false), after which the same guest logon succeeds.
    Ref<IConnection> late;
    EXPECT_EQ(ConnectAndLogOn(late, "Bob", "", "GUEST"), RESULT_CONNECTIONS_AUTO_REJECTED);
    ASSERT_EQ(auth->SetLocked(false), RESULT_OK);
    Ref<IConnection> later;
    EXPECT_EQ(ConnectAndLogOn(later, "Bob", "", "GUEST"), RESULT_OK);
}

// The display decides by the role of the connection a request comes on, not
// by the user id the request carries.
TEST_F(AuthenticationCurationTest, GuestsAreRefusedEvenWithAModeratorsId)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCurator());
    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    Ref<IAuthenticationCuration> guestAuth;
    ASSERT_EQ(guestCurator->GetAuthenticationCuration(guestAuth.out()), RESULT_OK);
    // Reading must succeed before the refusals mean anything: it shows that the guest's connection
    // works and that the failures below come from the role.
    uint32_t mode = 7;
    EXPECT_EQ(guestAuth->GetAuthenticationMode(&mode), RESULT_OK) << "reading is open to guests";
    EXPECT_EQ(guestAuth->SetAuthenticationMode(3), RESULT_FAIL);

    // The moderator's id, sent on the guest's connection.
    IConnectionInternal* impl = IConnectionInternal::From(guest.get());
    ASSERT_NE(impl, nullptr);
    struct Case {
        UUID interfaceId;
        uint16_t method;
        std::string arguments;
    };
    // Methods 0 and 4 are SetAuthenticationMode and SetLocked, numbered as in the table of the
    // first test. The third case carries no arguments beyond the user id.
    const Case cases[] = {{SIM_IID_AUTHENTICATION_CURATION, 0, U32(3)},
                          {SIM_IID_AUTHENTICATION_CURATION, 4, U8(1)},
                          {SIM_IID_USER_GROUP_CURATION, 7, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        DataStreamPair streams;
        // The request is put together by hand, user id first and then the arguments, so that the
        // moderator's id can be paired with the guest's connection.
        const std::string request = OwnId() + c.arguments;
        streams.GetRequest()->WriteBytes(request.data(), static_cast<uint32_t>(request.size()));
        const RESULT r = impl->GetRpc()->Execute(impl->GetConnectionId(), c.interfaceId, c.method, streams.GetRequest(),
                                                 streams.GetResponse(), 5000);
        // Any failure code is accepted, since what counts is that the request is refused.
        EXPECT_TRUE(Failed(r));
    }
    // A failed result alone would not prove that nothing happened, so the display's own settings
    // are checked too: still mode 0 and unlocked after the attempts to set mode 3 and the lock.
    EXPECT_EQ(sim->Config().authenticationMode, 0u);
    EXPECT_FALSE(sim->Config().locked);
}

}  // namespace
}  // namespace sdktest
