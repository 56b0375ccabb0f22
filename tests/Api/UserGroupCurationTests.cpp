// User and group administration: each operation's bytes and the frame's
// cases, the password digest against sha1sum, lists that the display cuts
// short, and accounts and groups kept by the simulated display.

#include "CurationTestSupport.h"
#include "IUserGroupCuration.h"
#include "UserGroupCurationImpl.h"

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_USER_GROUP_CURATION;
using tavrelo::sim::SimAccount;
using Info = IUserGroupCuration::UserGroupInfo;

// Drives an IUserGroupCuration obtained from a live session with the simulated display, so calls
// pass through the real request and reply code. SetUp fetches that interface into the fixture, and
// the tests then look at it from two sides. Some compare the raw request bytes, or feed hand-made
// replies and check what the caller's outputs hold; the last lets the display keep state and
// checks that later calls see what earlier ones did. The helpers build the expected bytes and the
// digest words that both sides are compared with.
const UUID USER_1("11111111-2222-3333-4444-555555555555");
const UUID USER_2("21111111-2222-3333-4444-555555555555");
const UUID GROUP_1("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

// sha1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d, each word
// little-endian on the wire.
const std::string ABC_DIGEST("\x36\x3e\x99\xa9\x6a\x81\x06\x47\x71\x25\x3e\xba\x6c\xc2\x50\x78\x9d\xd8\xd0\x9c", 20);

// One list element as the display sends it: the id, then the name with its length in front. A list
// reply is a 32-bit count followed by such entries.
std::string Entry(const UUID& id, const std::string& name)
{
    return IdBytes(id) + Str(name);
}

// The words of a digest as a caller of AuthenticateUser hands them over.
std::vector<uint32_t> DigestWords(const std::string& password)
{
    // SHA-1 gives 20 bytes, hence five 32-bit words.
    uint32_t words[5];
    tavrelo::sim::SimDigest(password, words);
    return std::vector<uint32_t>(words, words + 5);
}

class UserGroupCurationTest : public CurationFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only returns from that helper. The wrapper stops SetUp
        // here as well, so curator is not used on the next line after a failed start.
        ASSERT_NO_FATAL_FAILURE(StartWithCurator());
        ASSERT_EQ(curator->GetUserGroupCuration(users.out()), RESULT_OK);
    }

    Ref<IUserGroupCuration> users;
};

// Each row gives a label, the operation number, the call, the request bytes after the frame, the
// reply to hand back and a check of the outputs. Rows whose reply carries a value also set the
// last two fields; the others leave them at Row's defaults.
TEST_F(UserGroupCurationTest, EveryOperationThroughTheFrame)
{
    // Created but never initialised, so it has no display behind it. It serves the uninitialised
    // case, in the table and again at the end of the test.
    RefHolder<UserGroupCurationImpl> bare;
    bare.Attach(new UserGroupCurationImpl());

    // These outputs are shared by the rows: the calls and checks capture them by reference. They
    // must outlive the table run, and a check means something only straight after its own call.
    UUID id;
    std::string name;
    int32_t length = 0;
    bool enabled = false;
    std::vector<Info> list;
    // The count and both entries, used for GetUsers and GetGroupUsers alike, since the two replies
    // have the same layout.
    const std::string twoUsers = U32(2) + Entry(USER_1, "Carol") + Entry(USER_2, "Dave");
    const std::string oneGroup = U32(1) + Entry(GROUP_1, "Staff");
    // The inner lambda copies the expected value but refers to the output. The copy is needed
    // because an argument such as "Carol" becomes a temporary string that is gone before the check
    // runs.
    auto expectId = [&](const UUID& expected) { return [&id, expected] { EXPECT_EQ(id, expected); }; };
    auto expectName = [&](const std::string& expected) { return [&name, expected] { EXPECT_EQ(name, expected); }; };
    auto expectList = [&](std::vector<std::string> names) {
        return [&list, names] {
            // Sizes must agree before the loop indexes the list; a mismatch leaves only this
            // check.
            ASSERT_EQ(list.size(), names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                EXPECT_EQ(list[i].name, names[i]);
            }
            // The first name selects the id to expect: "Staff" means GROUP_1, "Carol" means
            // USER_1. The names passed in must therefore not be empty.
            EXPECT_EQ(list[0].id, names[0] == "Staff" ? GROUP_1 : USER_1);
        };
    };
    using U = IUserGroupCuration;
    using Row = CurationRow<U>;
    const RESULT F = RESULT_FAIL;
    // An empty password in AddUser is sent as twenty zero bytes, not as the SHA-1 of an empty
    // string. SetUserPassword sends the length 3 for "abc" when asked to tell it and -1 when not.
    // GetUserId is answered with USER_2 although Carol is USER_1 elsewhere, which shows that the
    // id comes from the reply.
    std::vector<Row> rows = {
        {"AddUser", 0, [&](U* u) { return u->AddUser("Carol", "", &id); }, Str("Carol") + std::string(20, '\0'),
         IdBytes(USER_1), expectId(USER_1), false, F},
        {"GetUserNameW", 1, [&](U* u) { return u->GetUserNameW(USER_1, &name); }, IdBytes(USER_1), Str("Carol"),
         expectName("Carol"), false, F},
        {"GetUserId", 2, [&](U* u) { return u->GetUserId("Carol", &id); }, Str("Carol"), IdBytes(USER_2),
         expectId(USER_2), false, F},
        {"RemoveUser", 3, [&](U* u) { return u->RemoveUser(USER_1); }, IdBytes(USER_1), "", nullptr},
        {"RenameUser", 4, [&](U* u) { return u->RenameUser(USER_1, "Dave"); }, IdBytes(USER_1) + Str("Dave"), "",
         nullptr},
        {"SetUserPassword", 5, [&](U* u) { return u->SetUserPassword(USER_1, "abc", true); },
         IdBytes(USER_1) + ABC_DIGEST + I32(3), "", nullptr},
        {"SetUserPasswordWithoutLength", 5, [&](U* u) { return u->SetUserPassword(USER_1, "abc", false); },
         IdBytes(USER_1) + ABC_DIGEST + I32(-1), "", nullptr},
        {"AuthenticateUser", 6,
         [&](U* u) {
             // The words follow the name with no count before them, so the row below with no words
             // expects the name alone. The second word has four different bytes, so a wrong byte
             // order would show.
             return u->AuthenticateUser("Carol", {1, 0x0A0B0C0Du});
         },
         Str("Carol") + U32(1) + U32(0x0A0B0C0Du), "", nullptr},
        {"AuthenticateUserNoWords", 6, [&](U* u) { return u->AuthenticateUser("Carol", {}); }, Str("Carol"), "",
         nullptr},
        {"GetUsers", 7, [&](U* u) { return u->GetUsers(&list); }, "", twoUsers, expectList({"Carol", "Dave"}), false,
         F},
        {"AddGroup", 8, [&](U* u) { return u->AddGroup("Staff", &id); }, Str("Staff"), IdBytes(GROUP_1),
         expectId(GROUP_1), false, F},
        {"GetGroupName", 9, [&](U* u) { return u->GetGroupName(GROUP_1, &name); }, IdBytes(GROUP_1), Str("Staff"),
         expectName("Staff"), false, F},
        {"RemoveGroup", 10, [&](U* u) { return u->RemoveGroup(GROUP_1); }, IdBytes(GROUP_1), "", nullptr},
        {"RenameGroup", 11, [&](U* u) { return u->RenameGroup(GROUP_1, ""); }, IdBytes(GROUP_1) + U32(0), "", nullptr},
        {"GetGroupId", 12, [&](U* u) { return u->GetGroupId("Staff", &id); }, Str("Staff"), IdBytes(GROUP_1),
         expectId(GROUP_1), false, F},
        {"GetGroups", 13, [&](U* u) { return u->GetGroups(&list); }, "", oneGroup, expectList({"Staff"}), false, F},
        {"AddUserToGroup", 14, [&](U* u) { return u->AddUserToGroup(USER_1, GROUP_1); },
         IdBytes(USER_1) + IdBytes(GROUP_1), "", nullptr},
        {"RemoveUserFromGroup", 15, [&](U* u) { return u->RemoveUserFromGroup(USER_1, GROUP_1); },
         IdBytes(USER_1) + IdBytes(GROUP_1), "", nullptr},
        {"GetUserGroups", 16, [&](U* u) { return u->GetUserGroups(USER_1, &list); }, IdBytes(USER_1), oneGroup,
         expectList({"Staff"}), false, F},
        {"GetGroupUsers", 17, [&](U* u) { return u->GetGroupUsers(GROUP_1, &list); }, IdBytes(GROUP_1), twoUsers,
         expectList({"Carol", "Dave"}), false, F},
        {"SetAnonymousAuthenticationEnabled", 18, [&](U* u) { return u->SetAnonymousAuthenticationEnabled(true); },
         U8(1), "", nullptr},
        {"GetAnonymousAuthenticationEnabled", 19, [&](U* u) { return u->GetAnonymousAuthenticationEnabled(&enabled); },
         "", U8(1), [&] { EXPECT_TRUE(enabled); }, false, F},
        {"GetUserPasswordLength", 20, [&](U* u) { return u->GetUserPasswordLength(USER_1, &length); }, IdBytes(USER_1),
         I32(8), [&] { EXPECT_EQ(length, 8); }, false, F},
    };
    RunCurationTable<U>(*this, *sim, SIM_IID_USER_GROUP_CURATION, users.get(), bare.Get(), rows);

    // Starting from 3 shows that the -1 was written by the refused call and was not there before.
    length = 3;
    EXPECT_EQ(bare->GetUserPasswordLength(USER_1, &length), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(length, -1) << "preset before anything else";
}

// The digest on the wire is SHA-1 of the password up to its first NUL, each
// word little-endian; neither the password nor its digest reaches the log.
TEST_F(UserGroupCurationTest, PasswordDigestAgainstSha1sumAndNeverLogged)
{
    // Capture begins before the first password is used, so each call in the loop falls within it.
    LogCapture store(10);

    // An empty digested field means that the whole password is hashed.
    struct Case {
        std::string password;
        std::string digested;  // what sha1sum is given
    };
    // The 56-byte phrase no longer fits one 64-byte SHA-1 block, as the padding needs at least 9
    // bytes more (56 + 9 = 65), so it exercises a second block. The third password has 13 bytes
    // with a NUL after the eighth: only "abcdefgh" is hashed.
    const Case cases[] = {{"hunter2", "hunter2"},
                          {"a much longer pass phrase of fifty-six bytes, exactly...", ""},
                          {std::string("abcdefgh\0tail", 13), "abcdefgh"}};
    std::vector<std::string> digests;
    // Numbers the accounts user0, user1 and user2, because the display refuses a name that is
    // already taken.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string digested = c.digested.empty() ? c.password : c.digested;
        // The tool prints each word with its high byte first; swapping turns a9993e36 into
        // 363e99a9, the order on the wire.
        const std::string expected = WordSwapped(Sha1sum(digested));
        ASSERT_EQ(expected.size(), 40u);
        // Kept in step with cases, so that digests[i] belongs to cases[i] in the log checks below.
        digests.push_back(expected);
        // Without this, at(0) below would find the request of an earlier round.
        sim->ClearCalls();
        UUID id;
        ASSERT_EQ(users->AddUser("user" + std::to_string(n), c.password, &id), RESULT_OK);
        ASSERT_EQ(users->SetUserPassword(id, c.password, true), RESULT_OK);
        const std::string name = Str("user" + std::to_string(n));
        // A request starts with our own user id. The expected digest is already hexadecimal, so it
        // is appended as it is while the other parts go through Hex.
        EXPECT_EQ(Hex(Requests(SIM_IID_USER_GROUP_CURATION, 0).at(0)), Hex(OwnId() + name) + expected);
        // The length counts the whole password, including what follows a NUL: the third case sends
        // 13 although its digest covers 8 bytes.
        EXPECT_EQ(Hex(Requests(SIM_IID_USER_GROUP_CURATION, 5).at(0)),
                  Hex(OwnId() + IdBytes(id)) + expected + Hex(I32(static_cast<int32_t>(c.password.size()))));
        // A refused call is logged, still without the secret.
        sim->ForceStatus(SIM_IID_USER_GROUP_CURATION, 5, RESULT_INVALID_ARG);
        EXPECT_EQ(users->SetUserPassword(id, c.password, false), RESULT_INVALID_ARG);
        // The next round needs its first SetUserPassword to succeed again.
        sim->ClearForcedStatuses();
        ++n;
    }
    store.Stop();

    // Shows that the refusals did reach the captured log; otherwise the absences checked below
    // would prove nothing.
    EXPECT_TRUE(store->Contains("RETURN Result: 0x80000003 - Unable to set user password"));
    for (size_t i = 0; i < digests.size(); ++i) {
        // For a password without a NUL, find returns npos and substr takes the whole string; the
        // third case looks for "abcdefgh".
        EXPECT_FALSE(store->Contains(cases[i].password.substr(0, cases[i].password.find('\0'))));
        // Eight hexadecimal digits are the first word in wire order. The next check looks for the
        // whole digest in the order sha1sum prints it, so both spellings are covered.
        EXPECT_FALSE(store->Contains(digests[i].substr(0, 8)));
        EXPECT_FALSE(store->Contains(Sha1sum(cases[i].digested.empty() ? cases[i].password : cases[i].digested)));
    }
}

// Reading ends at the first entry the reply does not hold whole; the
// entries before it stay, and a count never drives what is read.
TEST_F(UserGroupCurationTest, ListsCutShortByTheDisplay)
{
    struct Case {
        std::string name;
        std::string reply;
        RESULT result;
        std::vector<std::string> names;  // the list afterwards
    };
    // The old contents go only once the count has been read whole: a missing or cut count leaves
    // "before", while a count of 0 gives an empty list. In "name cut" the second name claims 9
    // characters and 2 follow, so Carol stays and that entry is dropped. Bytes left over after the
    // counted entries are no error.
    const std::vector<Case> cases = {
        {"empty", U32(0), RESULT_OK, {}},
        {"no count", "", RESULT_FAIL, {"before"}},
        {"count cut", "\x02\x00", RESULT_FAIL, {"before"}},
        {"one of two", U32(2) + Entry(USER_1, "Carol"), RESULT_FAIL, {"Carol"}},
        {"name cut", U32(2) + Entry(USER_1, "Carol") + IdBytes(USER_2) + U32(9) + "Da", RESULT_FAIL, {"Carol"}},
        {"huge count", U32(0xFFFFFFFFu) + Entry(USER_1, "Carol"), RESULT_FAIL, {"Carol"}},
        {"bytes after the entries", U32(1) + Entry(USER_1, "Carol") + "junk", RESULT_OK, {"Carol"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The placeholder tells a list that was left alone from one that was cleared.
        std::vector<Info> list(1);
        list[0].name = "before";
        // The display reports success in each case, so a RESULT_FAIL can only come from reading
        // the reply.
        sim->ForceReply(SIM_IID_USER_GROUP_CURATION, 7, RESULT_OK, c.reply);
        EXPECT_EQ(users->GetUsers(&list), c.result);
        std::vector<std::string> names;
        for (const Info& info : list) {
            names.push_back(info.name);
        }
        EXPECT_EQ(names, c.names);
    }
}

// One continuous story: the steps build on the accounts, names and passwords left by those before
// them, so their order matters.
TEST_F(UserGroupCurationTest, AccountsAndGroupsAreKeptByTheDisplay)
{
    UUID carol;
    UUID dave;
    ASSERT_EQ(users->AddUser("Carol", "s3cret", &carol), RESULT_OK);
    ASSERT_EQ(users->AddUser("Dave", "s3cret", &dave), RESULT_OK);
    // The refused call is handed carol as its output too; the lookup below shows that it still
    // holds the first account's id.
    EXPECT_EQ(users->AddUser("Carol", "x", &carol), RESULT_INVALID_ARG) << "names are unique";
    UUID found;
    ASSERT_EQ(users->GetUserId("Carol", &found), RESULT_OK);
    EXPECT_EQ(found, carol);
    // Only the name changes: the id stays valid, and the log-ons below use the new name.
    ASSERT_EQ(users->RenameUser(carol, "Caroline"), RESULT_OK);
    std::string name;
    ASSERT_EQ(users->GetUserNameW(carol, &name), RESULT_OK);
    EXPECT_EQ(name, "Caroline");

    EXPECT_EQ(users->AuthenticateUser("Caroline", DigestWords("s3cret")), RESULT_OK);
    EXPECT_EQ(users->AuthenticateUser("Caroline", DigestWords("wrong")), RESULT_INCORRECT_PASSWORD);
    // An unknown name gets the same result as a wrong password, so the answer does not tell
    // whether an account exists.
    EXPECT_EQ(users->AuthenticateUser("Nobody", DigestWords("s3cret")), RESULT_INCORRECT_PASSWORD);
    ASSERT_EQ(users->SetUserPassword(carol, "n3w pass", true), RESULT_OK);
    EXPECT_EQ(users->AuthenticateUser("Caroline", DigestWords("s3cret")), RESULT_INCORRECT_PASSWORD);
    EXPECT_EQ(users->AuthenticateUser("Caroline", DigestWords("n3w pass")), RESULT_OK);
    int32_t length = 0;
    ASSERT_EQ(users->GetUserPasswordLength(carol, &length), RESULT_OK);
    // "n3w pass" has 8 characters, the length passed along when the password was set.
    EXPECT_EQ(length, 8);

    // Stored as a salted, slow hash: never the digest, never the same twice.
    const std::vector<SimAccount> accounts = sim->Accounts();
    // Index 1 below is Dave, the second account added, whose password is still "s3cret"; Carol's
    // has been replaced by now.
    ASSERT_EQ(accounts.size(), 2u);
    uint32_t words[5];
    tavrelo::sim::SimDigest("s3cret", words);
    // The size is given explicitly because a digest may contain zero bytes, which would end a
    // plain C string early.
    const std::string digest(reinterpret_cast<const char*>(words), sizeof(words));
    EXPECT_EQ(accounts[1].salt.size(), 16u);
    EXPECT_EQ(accounts[1].passwordHash.size(), 32u);
    EXPECT_EQ(accounts[1].passwordHash.find(digest.substr(0, 8)), std::string::npos);
    EXPECT_NE(accounts[0].passwordHash, accounts[1].passwordHash);
    // The slow hash is computed over the 20 digest bytes, not over the password itself, so a match
    // needs the digest together with the stored salt and the same number of rounds.
    EXPECT_TRUE(
        tavrelo::sim::SimSlowHashMatches(digest, accounts[1].salt, accounts[1].passwordHash, kPasswordHashRounds));

    UUID staff;
    ASSERT_EQ(users->AddGroup("Staff", &staff), RESULT_OK);
    ASSERT_EQ(users->AddUserToGroup(carol, staff), RESULT_OK);
    ASSERT_EQ(users->AddUserToGroup(dave, staff), RESULT_OK);
    std::vector<Info> list;
    ASSERT_EQ(users->GetGroupUsers(staff, &list), RESULT_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, carol);
    EXPECT_EQ(list[1].name, "Dave");
    ASSERT_EQ(users->RemoveUserFromGroup(carol, staff), RESULT_OK);
    ASSERT_EQ(users->GetUserGroups(carol, &list), RESULT_OK);
    // The list still held two members from the query before, so this also shows that an empty
    // reply clears it.
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(users->RenameGroup(staff, "Crew"), RESULT_OK);
    ASSERT_EQ(users->GetGroupName(staff, &name), RESULT_OK);
    EXPECT_EQ(name, "Crew");
    ASSERT_EQ(users->GetGroupId("Crew", &found), RESULT_OK);
    EXPECT_EQ(found, staff);
    ASSERT_EQ(users->GetGroups(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(users->RemoveGroup(staff), RESULT_OK);
    ASSERT_EQ(users->GetGroups(&list), RESULT_OK);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(users->RemoveUser(dave), RESULT_OK);
    ASSERT_EQ(users->GetUsers(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Caroline");

    bool anonymous = true;
    ASSERT_EQ(users->SetAnonymousAuthenticationEnabled(true), RESULT_OK);
    ASSERT_EQ(users->GetAnonymousAuthenticationEnabled(&anonymous), RESULT_OK);
    EXPECT_TRUE(anonymous);

    // A guest's own requests are refused.
    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    Ref<IUserGroupCuration> guestUsers;
    // A guest does obtain the interface; the refusal comes only when a request is made through it.
    ASSERT_EQ(guestCurator->GetUserGroupCuration(guestUsers.out()), RESULT_OK);
    EXPECT_EQ(guestUsers->GetUsers(&list), RESULT_FAIL);
    // The password is the right one, so RESULT_FAIL here is about who is asking and differs from
    // the RESULT_INCORRECT_PASSWORD that a wrong password gets.
    EXPECT_EQ(guestUsers->AuthenticateUser("Caroline", DigestWords("n3w pass")), RESULT_FAIL);
}

}  // namespace
}  // namespace sdktest
