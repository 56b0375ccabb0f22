// Authentication against the simulator: each mode with a right and a wrong
// secret, the digest on the wire, and what must never reach the log.

#include "ConnectionImpl.h"
#include "SdkTestSupport.h"

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_CONNECTION;

// The 20 digest bytes of an authenticate request: after the first string.
std::string DigestBytes(const std::string& request)
{
    // The length prefix takes four bytes, and a shorter request would be indexed past its end. It
    // yields an empty string instead, which then fails the digest comparison.
    if (request.size() < 4) {
        return std::string();
    }
    // Each byte goes through uint8_t first, because a signed char of 0x80 or more would spread its
    // sign over the higher bits. The top byte is widened to uint32_t so that shifting by 24 cannot
    // reach the sign bit of an int. The bytes 09 00 00 00 give 9.
    const uint32_t length = static_cast<uint8_t>(request[0]) | (static_cast<uint8_t>(request[1]) << 8) |
                            (static_cast<uint8_t>(request[2]) << 16) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(request[3])) << 24);
    // For "MODERATOR" the length is 9, so the digest starts at offset 13. A request that ends
    // early gives fewer than 20 bytes rather than an error.
    return request.substr(4 + length, 20);
}

class AuthenticationTest : public SimulatorTest {};

TEST_F(AuthenticationTest, DigestOnTheWireIsSha1WithEachWordLittleEndian)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // The 56-byte phrase needs a second SHA-1 block: with the padding byte and the eight length
    // bytes it comes to 65, one more than a block of 64 holds.
    for (const std::string secret : {"hunter2", "a much longer pass phrase of fifty-six bytes, exactly...", "ABC123"}) {
        SCOPED_TRACE(secret);
        sim->ClearCalls();
        // Declared inside the loop so that each secret gets a new connection. One that is already
        // logged on would send no further request.
        Ref<IConnection> connection;
        ASSERT_EQ(Connect(connection), RESULT_OK);
        connection->Authenticate("MODERATOR", secret, "Alice");
        // Method 3 is the authenticate request. The calls were cleared above, so exactly one must
        // be recorded for this secret.
        auto calls = sim->CallsTo(SIM_IID_CONNECTION, 3);
        ASSERT_EQ(calls.size(), 1u);
        const std::string expected = Sha1sum(secret);
        ASSERT_EQ(expected.size(), 40u);
        // The hash is sent as five 32-bit words, low byte first. A digest starting a9 99 3e 36
        // therefore starts 36 3e 99 a9 in the request.
        EXPECT_EQ(Hex(DigestBytes(calls[0].request)), WordSwapped(expected));
    }
}

TEST_F(AuthenticationTest, RequestLayoutAndEmptySecret)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    Ref<IConnection> connection;
    ASSERT_EQ(Connect(connection), RESULT_OK);
    ASSERT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_OK);
    auto calls = sim->CallsTo(SIM_IID_CONNECTION, 3);
    ASSERT_EQ(calls.size(), 1u);
    // [first string][five digest words][third string][1], arguments in order.
    const std::string expected = std::string("\x09\0\0\0MODERATOR", 13) + std::string(20, '\0') +
                                 std::string("\x05\0\0\0Alice", 9) + std::string(1, '\1');
    // The lengths 13 and 9 are given to the string constructor because the literals contain zero
    // bytes and would otherwise end at the first one. The whole request is 13 + 20 + 9 + 1 = 43
    // bytes.
    EXPECT_EQ(calls[0].request, expected);
    EXPECT_FALSE(connection->GetUserId()->IsNil());
    // Both ends must hold the same user id: the one the connection reports and the one the
    // simulator stored for its first user.
    EXPECT_EQ(sim->Users().at(0).userId, *connection->GetUserId());

    // A second log-on sends nothing.
    EXPECT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_ALREADY_AUTHENTICATED);
    // The count stays at 1, so the refusal above came from the connection itself and not from the
    // display.
    EXPECT_EQ(sim->CallsTo(SIM_IID_CONNECTION, 3).size(), 1u);
}

TEST_F(AuthenticationTest, ModesWithRightAndWrongSecrets)
{
    // The mode and the password flag are put into the simulator and must also come back from
    // GetAuthenticationRequirements. The role and the secret are what the client then tries.
    struct Case {
        const char* what;
        uint32_t mode;
        bool passwordRequired;
        std::string role;
        std::string secret;
        RESULT expected;
    };
    // The display's password is "Secret-1", its screen key "K7Q2".
    const Case cases[] = {
        {"open", 0, false, "MODERATOR", "", RESULT_OK},
        {"screen key right", 1, false, "MODERATOR", "K7Q2", RESULT_OK},
        {"screen key wrong", 1, false, "MODERATOR", "K7Q3", RESULT_INVALID_SESSION_KEY},
        {"screen key not upper-cased by the SDK", 1, false, "MODERATOR", "k7q2", RESULT_INVALID_SESSION_KEY},
        {"password right", 2, true, "MODERATOR", "Secret-1", RESULT_OK},
        {"password wrong", 2, true, "MODERATOR", "secret-1", RESULT_INCORRECT_PASSWORD},
        {"password not required", 2, false, "MODERATOR", "", RESULT_OK},
        {"moderated, moderator right", 3, true, "MODERATOR", "Secret-1", RESULT_OK},
        {"moderated, moderator wrong", 3, true, "MODERATOR", "nope", RESULT_INCORRECT_PASSWORD},
        {"moderated, guest", 3, true, "GUEST", "", RESULT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimConfig config;
        config.authenticationMode = c.mode;
        config.passwordRequired = c.passwordRequired;
        // Password and screen key are set in every case, so the mode alone decides which of them
        // is compared. In mode 1 "K7Q2" is accepted although the password differs.
        config.password = "Secret-1";
        config.screenKey = "K7Q2";
        ASSERT_NO_FATAL_FAILURE(StartSim(config));
        {
            // The inner block releases the connection before the simulator is stopped and started
            // again for the next case.
            Ref<IConnection> connection;
            ASSERT_EQ(Connect(connection), RESULT_OK);
            IConnection::AuthenticationInfoStruct info;
            // A value that no case uses. If the call left the field alone, the comparison below
            // would fail, even for mode 0.
            info.authenticationMode = 99;
            ASSERT_EQ(connection->GetAuthenticationRequirements(&info), RESULT_OK);
            EXPECT_EQ(info.authenticationMode, c.mode);
            EXPECT_EQ(info.passwordRequired, c.passwordRequired);
            EXPECT_EQ(connection->Authenticate(c.role, c.secret, "Alice"), c.expected);
            // A refused log-on must leave no trace on the connection: the user id stays nil and
            // services are still withheld.
            if (c.expected != RESULT_OK) {
                EXPECT_TRUE(connection->GetUserId()->IsNil());
                Ref<IStatistics> statistics;
                EXPECT_EQ(connection->GetStatistics(statistics.out()), RESULT_NOT_AUTHENTICATED);
            }
        }
        sim->Stop();
    }
}

TEST_F(AuthenticationTest, SessionRefusalsArePassedThroughAndARetryWorks)
{
    ASSERT_NO_FATAL_FAILURE(StartSim(PasswordConfig(2, "Secret-1")));
    Ref<IConnection> connection;
    ASSERT_EQ(Connect(connection), RESULT_OK);
    EXPECT_EQ(connection->Authenticate("MODERATOR", "wrong", "Alice"), RESULT_INCORRECT_PASSWORD);
    EXPECT_EQ(connection->Authenticate("MODERATOR", "Secret-1", "Alice"), RESULT_OK);
    // Both attempts reached the display. A failed log-on does not mark the connection as
    // authenticated, so the retry is sent and not refused locally.
    EXPECT_EQ(sim->CallsTo(SIM_IID_CONNECTION, 3).size(), 2u);

    // The first connection is still logged on and takes the one place. The second can connect, and
    // is turned away when it authenticates.
    sim->Configure([](SimConfig& c) { c.maxUsers = 1; });
    Ref<IConnection> second;
    ASSERT_EQ(Connect(second), RESULT_OK);
    EXPECT_EQ(second->Authenticate("MODERATOR", "Secret-1", "Bob"), RESULT_MAX_CONNECTIONS_EXCEEDED);
    // The limit goes back to 0 as the lock is set, so the same unauthenticated connection now gets
    // a different refusal.
    sim->Configure([](SimConfig& c) {
        c.maxUsers = 0;
        c.locked = true;
    });
    EXPECT_EQ(second->Authenticate("MODERATOR", "Secret-1", "Bob"), RESULT_CONNECTIONS_AUTO_REJECTED);
}

TEST_F(AuthenticationTest, AuthenticateWithDigestSendsNoRoleAndNoTrailer)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // The digest log-on is the implementation's own operation.
    RefHolder<ConnectionImpl> impl;
    impl.Attach(new ConnectionImpl(std::string(), LOOPBACK, sim->BasePort(), false, std::string(), false));
    ASSERT_EQ(impl->Initialize(5000), RESULT_OK);
    const uint32_t words[5] = {1, 2, 3, 4, 5};
    // The simulator wants a role word first, so this refusal is expected; the
    // request is what matters.
    EXPECT_LT(impl->AuthenticateUsernameWithDigest("Alice", words), 0);
    auto calls = sim->CallsTo(SIM_IID_CONNECTION, 3);
    ASSERT_EQ(calls.size(), 1u);
    const std::string expected = std::string("\x05\0\0\0Alice", 9) +
                                 std::string("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0\5\0\0\0", 20) + std::string(4, '\0');
    // The user name comes first and there is no role before it. The words 1 to 5 differ, so a
    // swapped word or byte order would show. Four zero bytes end the request, 33 bytes in all.
    EXPECT_EQ(calls[0].request, expected);
}

TEST_F(AuthenticationTest, SecretsAndDigestsNeverReachTheLog)
{
    ASSERT_NO_FATAL_FAILURE(StartSim(PasswordConfig(2, "Correct-Horse-77")));

    RefHolder<CapturingLogStore> store;
    store.Attach(new CapturingLogStore());
    ILogger* logger = nullptr;
    ASSERT_EQ(GetLogger(&logger), RESULT_OK);
    // Verbosity is raised and the store added before connecting, so that the connection's whole
    // life is captured, including its release at the end of the block below.
    logger->SetVerbosity(10);
    logger->AddLogStore(store.Get());

    const std::string wrong = "Battery-Staple-99";
    {
        Ref<IConnection> connection;
        ASSERT_EQ(Connect(connection), RESULT_OK);
        EXPECT_EQ(connection->Authenticate("MODERATOR", wrong, "Alice"), RESULT_INCORRECT_PASSWORD);
        EXPECT_EQ(connection->Authenticate("MODERATOR", "Correct-Horse-77", "Alice"), RESULT_OK);
    }
    // The store is detached before its lines are examined, and the verbosity is put back to 0 for
    // the tests that follow.
    logger->RemoveLogStore(store.Get());
    logger->SetVerbosity(0);
    logger->Release();

    // Without this check an empty store would satisfy all the searches below and prove nothing.
    EXPECT_FALSE(store->Lines().empty()) << "the refusal is logged";
    for (const std::string& secret : {wrong, std::string("Correct-Horse-77")}) {
        const std::string hex = Sha1sum(secret);
        EXPECT_FALSE(store->Contains(secret));
        EXPECT_FALSE(store->Contains(hex));
        EXPECT_FALSE(store->Contains(WordSwapped(hex)));
        // Eight hex digits are the first digest word, so a log line with just the beginning of the
        // hash is caught as well.
        EXPECT_FALSE(store->Contains(hex.substr(0, 8)));
    }
}

}  // namespace
}  // namespace sdktest
