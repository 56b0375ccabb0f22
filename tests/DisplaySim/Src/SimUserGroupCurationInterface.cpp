// The server side of user and group administration, for moderators only.
// A received password digest is kept only as a salted, slow hash.

#include "SimInterfaces.h"

#include <algorithm>

namespace tavrelo {
namespace sim {

namespace {

// The method numbers a request carries, matched by the switch in Answer; client and server must
// agree on them, so they cannot be renumbered on one side.
constexpr uint16_t ADD_USER = 0;
constexpr uint16_t GET_USER_NAME = 1;
constexpr uint16_t GET_USER_ID = 2;
constexpr uint16_t REMOVE_USER = 3;
constexpr uint16_t RENAME_USER = 4;
constexpr uint16_t SET_USER_PASSWORD = 5;
constexpr uint16_t AUTHENTICATE_USER = 6;
constexpr uint16_t GET_USERS = 7;
constexpr uint16_t ADD_GROUP = 8;
constexpr uint16_t GET_GROUP_NAME = 9;
constexpr uint16_t REMOVE_GROUP = 10;
constexpr uint16_t RENAME_GROUP = 11;
constexpr uint16_t GET_GROUP_ID = 12;
constexpr uint16_t GET_GROUPS = 13;
constexpr uint16_t ADD_USER_TO_GROUP = 14;
constexpr uint16_t REMOVE_USER_FROM_GROUP = 15;
constexpr uint16_t GET_USER_GROUPS = 16;
constexpr uint16_t GET_GROUP_USERS = 17;
constexpr uint16_t SET_ANONYMOUS_ENABLED = 18;
constexpr uint16_t GET_ANONYMOUS_ENABLED = 19;
constexpr uint16_t GET_USER_PASSWORD_LENGTH = 20;

// ReadDigest takes exactly this many bytes, that is five 4-byte words.
constexpr uint32_t DIGEST_SIZE = 20;
constexpr size_t SALT_SIZE = 16;

// Keeps no state of its own: each request works directly on the simulator's accounts, groups and
// configuration. Handle leaves the admission of the caller to SimAnswerUser, which calls Answer
// with the configuration.
class SimUserGroupCurationInterface : public SimInterface {
public:
    explicit SimUserGroupCurationInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_USER_GROUP_CURATION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        return SimAnswerUser(
            m_sim, connectionId, request, [&](SimConfig& config) { return Answer(config, method, request, reply); },
            true);
    }

private:
    // Arguments are read from the request in a fixed order, and all of them are read and checked
    // before anything is changed, so a refused request leaves accounts, groups and configuration
    // as they were. Pointers from FindAccount and FindGroup point into the vectors and must not be
    // used after an element is added or removed.
    RESULT Answer(SimConfig& config, uint16_t method, IDataStream* in, IDataStream* out)
    {
        std::vector<SimAccount>& accounts = m_sim.AccountsLocked();
        std::vector<SimGroup>& groups = m_sim.GroupsLocked();
        UUID id;
        UUID second;
        std::string name;
        switch (method) {
        case ADD_USER: {
            std::string digest;
            // Names are unique among accounts and not empty, because GET_USER_ID and
            // AUTHENTICATE_USER look an account up by name alone.
            if (Failed(in->ReadString(name)) || !ReadDigest(in, &digest) || name.empty() || FindAccount(name)) {
                return RESULT_INVALID_ARG;
            }
            SimAccount account;
            // The id is made here and sent back as the answer; later requests name the user by it.
            account.id.Generate();
            account.name = name;
            SetPassword(account, digest, config.passwordHashRounds);
            accounts.push_back(account);
            return account.id.Serialize(out);
        }
        case GET_USER_NAME: {
            SimAccount* account = Failed(ReadUuid(in, id)) ? nullptr : FindAccount(id);
            return account == nullptr ? RESULT_INVALID_ARG : out->WriteString(account->name);
        }
        case GET_USER_ID: {
            SimAccount* account = Failed(in->ReadString(name)) ? nullptr : FindAccount(name);
            return account == nullptr ? RESULT_INVALID_ARG : account->id.Serialize(out);
        }
        case REMOVE_USER: {
            if (Failed(ReadUuid(in, id)) || FindAccount(id) == nullptr) {
                return RESULT_INVALID_ARG;
            }
            accounts.erase(
                std::remove_if(accounts.begin(), accounts.end(), [&](const SimAccount& a) { return a.id == id; }),
                accounts.end());
            // Groups refer to users by id, so the id has to leave them too; otherwise
            // GET_GROUP_USERS would count a member for whom it has no entry to write.
            for (SimGroup& group : groups) {
                group.members.erase(id);
            }
            return RESULT_OK;
        }
        case RENAME_USER: {
            SimAccount* account = Failed(ReadUuid(in, id)) ? nullptr : FindAccount(id);
            // The name must not be held by any account, this one included, so renaming a user to
            // the present name is refused as well. Memberships are untouched, as they go by id.
            if (account == nullptr || Failed(in->ReadString(name)) || name.empty() || FindAccount(name)) {
                return RESULT_INVALID_ARG;
            }
            account->name = name;
            return RESULT_OK;
        }
        case SET_USER_PASSWORD: {
            std::string digest;
            int32_t length = -1;
            SimAccount* account = Failed(ReadUuid(in, id)) ? nullptr : FindAccount(id);
            // The length is read before the password is set, so a request that ends after the
            // digest changes nothing.
            if (account == nullptr || !ReadDigest(in, &digest) || Failed(in->ReadInt32(length))) {
                return RESULT_INVALID_ARG;
            }
            SetPassword(*account, digest, config.passwordHashRounds);
            // Kept as the client sent it, since it cannot be worked out from a digest;
            // GET_USER_PASSWORD_LENGTH gives it back.
            account->passwordLength = length;
            return RESULT_OK;
        }
        case AUTHENTICATE_USER: {
            // The words that follow the name, as many as were sent.
            std::string words;
            uint32_t length = 0;
            // Whole 4-byte words are required: 20 bytes are five words and go on to the
            // comparison, 18 bytes are an invalid argument and not a wrong password.
            if (Failed(in->ReadString(name)) || Failed(in->ReadRemaining(words, length)) || words.size() % 4 != 0) {
                return RESULT_INVALID_ARG;
            }
            SimAccount* account = FindAccount(name);
            // An unknown name answers as a wrong password does.
            if (account == nullptr ||
                !SimSlowHashMatches(words, account->salt, account->passwordHash, config.passwordHashRounds)) {
                return SIM_INCORRECT_PASSWORD;
            }
            return RESULT_OK;
        }
        case GET_USER_PASSWORD_LENGTH: {
            SimAccount* account = Failed(ReadUuid(in, id)) ? nullptr : FindAccount(id);
            return account == nullptr ? RESULT_INVALID_ARG : out->WriteInt32(account->passwordLength);
        }
        case GET_USERS: {
            RESULT r = out->WriteUint32(static_cast<uint32_t>(accounts.size()));
            for (const SimAccount& account : accounts) {
                // Results are gathered with |=, so that a failed write is not hidden by the ones
                // that succeed after it.
                r |= WriteEntry(out, account.id, account.name);
            }
            return r;
        }
        case ADD_GROUP: {
            // Only groups are searched, so a group may have the same name as a user.
            if (Failed(in->ReadString(name)) || name.empty() || FindGroup(name)) {
                return RESULT_INVALID_ARG;
            }
            SimGroup group;
            group.id.Generate();
            group.name = name;
            groups.push_back(group);
            return group.id.Serialize(out);
        }
        case GET_GROUP_NAME: {
            SimGroup* group = Failed(ReadUuid(in, id)) ? nullptr : FindGroup(id);
            return group == nullptr ? RESULT_INVALID_ARG : out->WriteString(group->name);
        }
        case REMOVE_GROUP: {
            if (Failed(ReadUuid(in, id)) || FindGroup(id) == nullptr) {
                return RESULT_INVALID_ARG;
            }
            // Membership is stored in the group and goes with it; no account has to be changed.
            groups.erase(std::remove_if(groups.begin(), groups.end(), [&](const SimGroup& g) { return g.id == id; }),
                         groups.end());
            return RESULT_OK;
        }
        case RENAME_GROUP: {
            SimGroup* group = Failed(ReadUuid(in, id)) ? nullptr : FindGroup(id);
            // As with users, a name that any group holds is refused, this group's own included.
            if (group == nullptr || Failed(in->ReadString(name)) || name.empty() || FindGroup(name)) {
                return RESULT_INVALID_ARG;
            }
            group->name = name;
            return RESULT_OK;
        }
        case GET_GROUP_ID: {
            SimGroup* group = Failed(in->ReadString(name)) ? nullptr : FindGroup(name);
            return group == nullptr ? RESULT_INVALID_ARG : group->id.Serialize(out);
        }
        case GET_GROUPS: {
            RESULT r = out->WriteUint32(static_cast<uint32_t>(groups.size()));
            for (const SimGroup& group : groups) {
                r |= WriteEntry(out, group.id, group.name);
            }
            return r;
        }
        case ADD_USER_TO_GROUP:
        case REMOVE_USER_FROM_GROUP: {
            // The user's id comes first, then the group's; both must exist, so an unknown user
            // cannot become a member.
            if (Failed(ReadUuid(in, id)) || Failed(ReadUuid(in, second)) || FindAccount(id) == nullptr) {
                return RESULT_INVALID_ARG;
            }
            SimGroup* group = FindGroup(second);
            if (group == nullptr) {
                return RESULT_INVALID_ARG;
            }
            if (method == ADD_USER_TO_GROUP) {
                // Adding a member again succeeds and changes nothing, while removing someone who
                // is not a member is an invalid argument.
                group->members.insert(id);
            } else if (group->members.erase(id) == 0) {
                return RESULT_INVALID_ARG;
            }
            return RESULT_OK;
        }
        case GET_USER_GROUPS: {
            if (Failed(ReadUuid(in, id)) || FindAccount(id) == nullptr) {
                return RESULT_INVALID_ARG;
            }
            // Collected first because the count goes out ahead of the entries. The pointers hold,
            // as groups is not changed before the return.
            std::vector<const SimGroup*> of;
            for (const SimGroup& group : groups) {
                if (group.members.count(id) != 0) {
                    of.push_back(&group);
                }
            }
            RESULT r = out->WriteUint32(static_cast<uint32_t>(of.size()));
            for (const SimGroup* group : of) {
                r |= WriteEntry(out, group->id, group->name);
            }
            return r;
        }
        case GET_GROUP_USERS: {
            SimGroup* group = Failed(ReadUuid(in, id)) ? nullptr : FindGroup(id);
            if (group == nullptr) {
                return RESULT_INVALID_ARG;
            }
            // The count comes from the members and the entries from the accounts, so the two agree
            // only while each member has an account. ADD_USER_TO_GROUP and REMOVE_USER keep to
            // that, and any new way to drop an account must do so too.
            RESULT r = out->WriteUint32(static_cast<uint32_t>(group->members.size()));
            // The group knows only ids; the names are in the accounts, so those are walked, and
            // the entries come in account order.
            for (const SimAccount& account : accounts) {
                if (group->members.count(account.id) != 0) {
                    r |= WriteEntry(out, account.id, account.name);
                }
            }
            return r;
        }
        case SET_ANONYMOUS_ENABLED: {
            bool enabled = false;
            if (Failed(in->ReadBool(enabled))) {
                return RESULT_INVALID_ARG;
            }
            // config is a reference, so the new setting outlives this request and
            // GET_ANONYMOUS_ENABLED answers with it.
            config.anonymousAuthenticationEnabled = enabled;
            return RESULT_OK;
        }
        case GET_ANONYMOUS_ENABLED:
            return out->WriteBool(config.anonymousAuthenticationEnabled);
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }

    // Success is judged by the number of bytes read: a request with 19 bytes left gives false. The
    // string is sized beforehand because ReadBytes writes straight into it.
    static bool ReadDigest(IDataStream* in, std::string* digest)
    {
        digest->assign(DIGEST_SIZE, '\0');
        uint32_t read = 0;
        in->ReadBytes(&(*digest)[0], DIGEST_SIZE, read);
        return read == DIGEST_SIZE;
    }

    // A fresh salt with every password.
    static void SetPassword(SimAccount& account, const std::string& digest, int rounds)
    {
        // The salt is set first, as the hash on the next line is made from it; the two must be
        // replaced together, or the password would no longer match.
        account.salt = SimRandomBytes(SALT_SIZE);
        account.passwordHash = SimSlowHash(digest, account.salt, rounds);
    }

    static RESULT WriteEntry(IDataStream* out, const UUID& id, const std::string& name)
    {
        return id.Serialize(out) | out->WriteString(name);
    }

    // A linear search; null when no account has the id. The pointer is into the vector, so changes
    // through it are changes to the account.
    SimAccount* FindAccount(const UUID& id)
    {
        for (SimAccount& account : m_sim.AccountsLocked()) {
            if (account.id == id) {
                return &account;
            }
        }
        return nullptr;
    }
    // Compares the exact text, so names that differ in case are different users.
    SimAccount* FindAccount(const std::string& name)
    {
        for (SimAccount& account : m_sim.AccountsLocked()) {
            if (account.name == name) {
                return &account;
            }
        }
        return nullptr;
    }
    // Null when no group has the id; the pointer is good until a group is added or removed.
    SimGroup* FindGroup(const UUID& id)
    {
        for (SimGroup& group : m_sim.GroupsLocked()) {
            if (group.id == id) {
                return &group;
            }
        }
        return nullptr;
    }
    SimGroup* FindGroup(const std::string& name)
    {
        for (SimGroup& group : m_sim.GroupsLocked()) {
            if (group.name == name) {
                return &group;
            }
        }
        return nullptr;
    }
};

}  // namespace

// The object is allocated here and passes to the caller.
SimInterface* CreateSimUserGroupCurationInterface(DisplaySimulator& sim)
{
    return new SimUserGroupCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
