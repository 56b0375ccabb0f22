// The store file, its schema and the key tree, checked against the sqlite3
// command-line shell as an independent reader.

#include "DataStoreTestUtil.h"
#include "DescriptorPressure.h"
#include "SqliteFileLock.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrelo {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The schema script that existing installations were made with, typed out
// independently of the implementation.
const char kExpectedSchema[] =
    "CREATE TABLE schema_version (    id                  INTEGER         DEFAULT 1 PRIMARY KEY ,    version "
    "            INTEGER,    CHECK               (id = 1));CREATE TABLE keys (    id                  INTEGER  "
    "       PRIMARY KEY AUTOINCREMENT,    parent_id           INTEGER,    key                 TEXT            "
    "UNIQUE NOT NULL    );CREATE INDEX idx_key_name ON keys (key);CREATE TABLE value (    id                  "
    "INTEGER         PRIMARY KEY AUTOINCREMENT,    key_id              INTEGER         NOT NULL,    value_name "
    "         TEXT            NOT NULL,    type                TEXT            NOT NULL,    text_value         "
    " TEXT,    blob_value          BLOB,    FOREIGN KEY         (key_id)        REFERENCES keys(id),    CHECK  "
    "             (length(text_value) > 0 OR length(blob_value) > 0),    CONSTRAINT uc_id_nameID UNIQUE "
    "(key_id, value_name)    );CREATE INDEX value_name ON value (value_name);INSERT INTO schema_version "
    "VALUES (1, 100);";

TEST_F(DataStoreTest, NewFileGetsTheSchemaAndVersionRow)
{
    StorePtr store = Open();
    EXPECT_EQ(store->Initialize(), RESULT_ALREADY_INITIALIZED);

    // The same script run by the shell into another file gives the same schema.
    const std::string reference = m_dir + "/reference.db";
    Cli(kExpectedSchema, reference);
    EXPECT_EQ(Cli(".schema"), Cli(".schema", reference));
    EXPECT_NE(Cli(".schema").find("CREATE INDEX value_name ON value (value_name);"), std::string::npos);
    EXPECT_EQ(Cli("SELECT * FROM schema_version;"), "1|100");
    EXPECT_EQ(Cli("PRAGMA integrity_check;"), "ok");
}

TEST_F(DataStoreTest, StoreMadeByTheShellOpensAndReads)
{
    Cli(std::string(kExpectedSchema) +
        "INSERT INTO keys (key, parent_id) VALUES ('PROFILE', 0);"
        "INSERT INTO value (key_id, value_name, type, text_value) VALUES (1, 'DOCKED', 'Bool', 'T');");
    StorePtr store = Open();
    bool docked = false;
    EXPECT_EQ(store->GetValueBool("Profile", "Docked", &docked), RESULT_OK);
    EXPECT_TRUE(docked);
}

TEST_F(DataStoreTest, UnusableFilesAreRefusedAndLeftUnchanged)
{
    struct Case {
        const char* name;
        std::string sql;       // made by the shell when not empty
        std::string contents;  // written as raw bytes otherwise
        RESULT expected = RESULT_DATASTORE_CORRUPT;
    };
    const std::vector<Case> cases = {
        {"not sqlite", "", std::string("this is not a database\n") + std::string(600, 'x')},
        {"other version", std::string(kExpectedSchema) + "UPDATE schema_version SET version = 99;", ""},
        // Written by a later version of the program: not damage, and not
        // ours to read or change.
        {"newer version", std::string(kExpectedSchema) + "UPDATE schema_version SET version = 101;", "",
         RESULT_DATASTORE_NEWER_VERSION},
        {"no version table", "CREATE TABLE other (a); INSERT INTO other VALUES (1);", ""},
        {"no version row", std::string(kExpectedSchema) + "DELETE FROM schema_version;", ""},
        // Its rows are all there, on their pages: a new schema, and the
        // compaction at close, would drop every one of them.
        {"schema lost, data intact",
         std::string(kExpectedSchema) + "INSERT INTO keys (key, parent_id) VALUES ('PROFILE', 0);"
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                                        "INSERT INTO value (key_id, value_name, type, text_value) "
                                        "SELECT 1, 'V' || i, 'String', hex(randomblob(3000)) FROM n;"
                                        "PRAGMA writable_schema = ON; DELETE FROM sqlite_master;",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir + "/" + c.name + ".db";
        if (!c.sql.empty()) {
            Cli(c.sql, path);
        } else {
            WriteFile(path, c.contents);
        }
        const std::string before = ReadFile(path);
        {
            StorePtr store = Create(path);
            EXPECT_EQ(store->Initialize(), c.expected);
            // A failed Initialize may be retried; the store stays closed.
            EXPECT_EQ(store->Initialize(), c.expected);
            bool exists = true;
            EXPECT_EQ(store->GetKeyExists("A", &exists), RESULT_NOT_INITIALIZED);
        }
        const std::string after = ReadFile(path);
        EXPECT_TRUE(after == before) << "the file changed: " << before.size() << " bytes before, " << after.size()
                                     << " after";
    }
}

TEST_F(DataStoreTest, FileInMissingFolderIsNotCreated)
{
    const std::string path = m_dir + "/missing/store.db";
    StorePtr store = Create(path);
    EXPECT_EQ(store->Initialize(), RESULT_DATASTORE_CREATE_FAILED);
    store.reset();
    std::ifstream probe(path);
    EXPECT_FALSE(probe.good());
}

TEST_F(DataStoreTest, NothingButTheNoOpsWorksBeforeInitialize)
{
    StorePtr store = Create(m_path);
    EXPECT_EQ(DataStore::CreateInstance(m_path, nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(store->StartTransaction(), RESULT_OK);
    EXPECT_EQ(store->FinishTransaction(), RESULT_OK);

    bool flag = false;
    int32_t i32 = 0;
    uint32_t count = 0;
    uint8_t* bytes = nullptr;
    std::string text;
    std::vector<std::string> list;
    std::ostringstream out;
    std::istringstream in("|Int32|A|1!");
    const std::vector<RESULT> results = {
        store->AddKey("", "A"),
        store->DeleteKey("A"),
        store->DeleteEverythingFromDatastore(),
        store->AddValueInt32("A", "B", 1),
        store->AddValueBytes("A", "B", 0, nullptr),
        store->SetValueInt32("A", "B", 1),
        store->SetValueBytes("A", "B", 0, nullptr),
        store->GetValueInt32("A", "B", &i32),
        store->GetValueString("A", "B", &text),
        store->GetValueBytes("A", "B", &count, &bytes),
        store->DeleteValue("A", "B"),
        store->GetKeyExists("A", &flag),
        store->GetValueExists("A", "B", &flag),
        store->GetKeys("", &list),
        store->GetValueNames("A", &list),
        store->GetValueType("A", "B", &i32, &text),
        store->CopyValue("A", "B", "C"),
        store->ExportKey("A", out),
        store->ImportKey("A", in),
    };
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], RESULT_NOT_INITIALIZED) << "operation " << i;
    }
    std::string xml;
    EXPECT_EQ(store->ExportKeyXml("A", &xml), RESULT_OK);
    EXPECT_EQ(xml, "<?xml version=\"1.0\"?>\r\n");

    // Releasing a store that never opened leaves no file behind.
    store.reset();
    std::ifstream probe(m_path);
    EXPECT_FALSE(probe.good());
}

TEST_F(DataStoreTest, KeysAreUpperCasedAndNamesChecked)
{
    StorePtr store = Open();
    EXPECT_EQ(store->AddKey("", "Profile"), RESULT_OK);
    EXPECT_EQ(store->AddKey("", "PROFILE"), RESULT_DATASTORE_ADD_KEY_FAILED);
    EXPECT_EQ(store->AddKey("profile", "Applied_Tags"), RESULT_OK);
    EXPECT_EQ(store->AddKey("Profile/applied_tags", "red"), RESULT_OK);
    EXPECT_EQ(store->AddKey("profile", ""), RESULT_OK);  // PROFILE/ : an empty name is allowed

    bool exists = false;
    EXPECT_EQ(store->GetKeyExists("pRoFiLe/APPLIED_tags/Red", &exists), RESULT_OK);
    EXPECT_TRUE(exists);
    EXPECT_EQ(store->GetKeyExists("nothing", &exists), RESULT_OK);
    EXPECT_FALSE(exists);

    EXPECT_EQ(Cli("SELECT key, parent_id FROM keys ORDER BY id;"),
              "PROFILE|0\nPROFILE/APPLIED_TAGS|1\nPROFILE/APPLIED_TAGS/RED|2\nPROFILE/|1");

    const struct {
        const char* parent;
        const char* name;
        RESULT expected;
    } refused[] = {
        {"PROFILE", "a/b", RESULT_DATASTORE_INVALID_NAME},
        {"PROFILE", "it's", RESULT_DATASTORE_INVALID_NAME},
        {"PROFILE", "say \"x\"", RESULT_DATASTORE_INVALID_NAME},
        {"PRO'FILE", "x", RESULT_DATASTORE_INVALID_NAME},
        {"", "x'); DROP TABLE keys; --", RESULT_DATASTORE_INVALID_NAME},
        {"NOWHERE", "x", RESULT_DATASTORE_KEY_NOT_FOUND},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(store->AddKey(r.parent, r.name), r.expected) << r.parent << " / " << r.name;
    }
    EXPECT_EQ(store->GetKeyExists("a'b", &exists), RESULT_DATASTORE_INVALID_NAME);
    EXPECT_EQ(Cli("SELECT count(*) FROM keys;"), "4");
}

TEST_F(DataStoreTest, UnusualBytesInNamesAreStoredLiterally)
{
    StorePtr store = Open();
    // Bytes that mean something to SQL or to LIKE are plain text in a name.
    for (const char* name : {"50%", "A_B", "x;y", "--", "semi;colon) OR (1=1"}) {
        EXPECT_EQ(store->AddKey("", name), RESULT_OK) << name;
        EXPECT_EQ(store->AddValueString(name, "v%_", "text"), RESULT_OK) << name;
    }
    EXPECT_EQ(Cli("SELECT count(*) FROM keys;"), "5");
    EXPECT_EQ(Cli("SELECT key FROM keys WHERE key = 'SEMI;COLON) OR (1=1';"), "SEMI;COLON) OR (1=1");
}

TEST_F(DataStoreTest, GetKeysListsWholeChildPathsAndAppends)
{
    StorePtr store = Open();
    ASSERT_EQ(store->AddKey("", "ROOT"), RESULT_OK);
    ASSERT_EQ(store->AddKey("", "Profile"), RESULT_OK);
    ASSERT_EQ(store->AddKey("root", "abc"), RESULT_OK);
    ASSERT_EQ(store->AddKey("root", "def"), RESULT_OK);
    ASSERT_EQ(store->AddKey("root/abc", "deep"), RESULT_OK);

    std::vector<std::string> keys = {"kept"};
    EXPECT_EQ(store->GetKeys("", &keys), RESULT_OK);
    EXPECT_THAT(keys, UnorderedElementsAre("kept", "ROOT", "PROFILE"));

    keys.clear();
    EXPECT_EQ(store->GetKeys("Root", &keys), RESULT_OK);
    EXPECT_THAT(keys, UnorderedElementsAre("ROOT/ABC", "ROOT/DEF"));

    keys.clear();
    EXPECT_EQ(store->GetKeys("none", &keys), RESULT_OK);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(store->GetKeys("", nullptr), RESULT_INVALID_POINTER);
}

TEST_F(DataStoreTest, DeleteKeyRemovesExactlyTheSubtree)
{
    StorePtr store = Open();
    // Neighbours that a prefix or LIKE match would catch: A/BC beside A/B,
    // and AXB beside A_B ("_" is a LIKE wildcard).
    const char* paths[][2] = {{"", "A"},    {"A", "B"},  {"A/B", "C"}, {"A", "BC"}, {"", "A_B"},
                              {"A_B", "C"}, {"", "AXB"}, {"AXB", "C"}, {"", "A%"},  {"", "AZ"}};
    for (const auto& p : paths) {
        ASSERT_EQ(store->AddKey(p[0], p[1]), RESULT_OK);
        std::string path = std::string(p[0]).empty() ? p[1] : std::string(p[0]) + "/" + p[1];
        ASSERT_EQ(store->AddValueString(path, "V", path), RESULT_OK);
    }

    EXPECT_EQ(store->DeleteKey("a/b"), RESULT_OK);
    EXPECT_EQ(store->DeleteKey("a_b"), RESULT_OK);
    EXPECT_EQ(store->DeleteKey("A%"), RESULT_OK);
    EXPECT_EQ(Cli("SELECT key FROM keys ORDER BY key;"), "A\nA/BC\nAXB\nAXB/C\nAZ");
    EXPECT_EQ(Cli("SELECT text_value FROM value ORDER BY text_value;"), "A\nA/BC\nAXB\nAXB/C\nAZ");

    EXPECT_EQ(store->DeleteKey(""), RESULT_DATASTORE_DELETE_FAILED);
    EXPECT_EQ(store->DeleteKey("A/B"), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(store->DeleteKey("A'"), RESULT_DATASTORE_INVALID_NAME);
}

TEST_F(DataStoreTest, DeleteEverythingKeepsVersionAndCountersGoOn)
{
    {
        StorePtr store = Open();
        ASSERT_EQ(store->AddKey("", "A"), RESULT_OK);
        ASSERT_EQ(store->AddKey("A", "B"), RESULT_OK);
        ASSERT_EQ(store->AddValueInt32("A/B", "N", 7), RESULT_OK);
        EXPECT_EQ(store->DeleteEverythingFromDatastore(), RESULT_OK);
        std::vector<std::string> keys;
        EXPECT_EQ(store->GetKeys("", &keys), RESULT_OK);
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(store->AddKey("", "C"), RESULT_OK);
    }
    EXPECT_EQ(Cli("SELECT * FROM schema_version;"), "1|100");
    EXPECT_EQ(Cli("SELECT key, id FROM keys;"), "C|3");
    EXPECT_EQ(Cli("SELECT count(*) FROM value;"), "0");
    StorePtr reopened = Open();
}

TEST_F(DataStoreTest, ReleaseCompactsTheFile)
{
    {
        StorePtr store = Open();
        ASSERT_EQ(store->AddKey("", "BIG"), RESULT_OK);
        std::vector<uint8_t> block(64 * 1024, 0xAB);
        ASSERT_EQ(store->AddValueBytes("BIG", "DATA", static_cast<uint32_t>(block.size()), block.data()), RESULT_OK);
        ASSERT_EQ(store->DeleteKey("BIG"), RESULT_OK);
        EXPECT_NE(Cli("PRAGMA freelist_count;"), "0");
    }
    EXPECT_EQ(Cli("PRAGMA freelist_count;"), "0");
    EXPECT_EQ(Cli("PRAGMA integrity_check;"), "ok");
}

TEST_F(DataStoreTest, TwoStoresOnOneFileSeeEachOthersWrites)
{
    StorePtr first = Open();
    StorePtr second = Open();
    ASSERT_EQ(first->AddKey("", "SHARED"), RESULT_OK);
    ASSERT_EQ(first->AddValueInt32("SHARED", "N", 1), RESULT_OK);
    int32_t n = 0;
    EXPECT_EQ(second->GetValueInt32("shared", "n", &n), RESULT_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(second->SetValueInt32("shared", "n", 2), RESULT_OK);
    EXPECT_EQ(first->GetValueInt32("shared", "n", &n), RESULT_OK);
    EXPECT_EQ(n, 2);
}

// Waiting out its busy time-out, a store fails without calling the file
// damaged or a key missing: either would send its caller the wrong way.
TEST_F(DataStoreTest, FileBusyInAnotherProcessIsNotReportedCorruptOrEmpty)
{
    {
        StorePtr store = Open();
        ASSERT_EQ(store->AddKey("", "Profile"), RESULT_OK);
    }
    StorePtr open = CreateImpatient(m_path);
    ASSERT_EQ(open->Initialize(), RESULT_OK);
    SqliteFileLock holder(m_path, m_dir + "/holder.out");
    ASSERT_TRUE(holder.Locked());
    StorePtr busy = CreateImpatient(m_path);
    const RESULT result = busy->Initialize();
    EXPECT_EQ(result, RESULT_DATASTORE_BUSY);
    bool found = true;
    EXPECT_TRUE(Failed(open->GetKeyExists("PROFILE", &found)));
    EXPECT_FALSE(found);
    holder.Release();

    // Nothing was lost or rewritten: the same object opens once the lock goes.
    ASSERT_EQ(busy->Initialize(), RESULT_OK);
    bool exists = false;
    EXPECT_EQ(busy->GetKeyExists("PROFILE", &exists), RESULT_OK);
    EXPECT_TRUE(exists);
}

// A writer cut off mid-transaction leaves its changes in the file and the
// pages they replaced in a hot journal, which the next reader rolls back:
// that takes a second descriptor. Short of it the store cannot be opened
// now, which is no damage: refused as such with the file and its journal
// untouched, and opened with its rows as they were once descriptors are
// free again.
TEST_F(DataStoreTest, HotJournalWithoutASpareDescriptorIsNotDamage)
{
    {
        StorePtr store = Open();
        ASSERT_EQ(store->AddKey("", "Profile"), RESULT_OK);
        ASSERT_EQ(store->AddValueString("Profile", "Name", "kept"), RESULT_OK);
    }
    SqliteFileLock writer(m_path, m_dir + "/writer.out",
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                          "INSERT INTO keys (key, parent_id) SELECT 'JUNK' || i, 0 FROM n;"
                          "UPDATE value SET text_value = 'changed';");
    ASSERT_TRUE(writer.Locked());
    writer.Kill();
    const std::string file = ReadFile(m_path);
    const std::string journal = ReadFile(m_path + "-journal");
    ASSERT_FALSE(journal.empty());

    StorePtr store = Create(m_path);
    RESULT result = RESULT_OK;
    {
        DescriptorPressure pressure(1);
        ASSERT_TRUE(pressure.Applied());
        result = store->Initialize();
    }
    EXPECT_EQ(result, RESULT_DATASTORE_OPEN_FAILED);
    EXPECT_TRUE(ReadFile(m_path) == file) << "the file changed";
    EXPECT_TRUE(ReadFile(m_path + "-journal") == journal) << "the journal changed";

    ASSERT_EQ(store->Initialize(), RESULT_OK);
    std::string name;
    EXPECT_EQ(store->GetValueString("Profile", "Name", &name), RESULT_OK);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(Cli("SELECT count(*) FROM keys;"), "1");
}

// On a loaded disk one commit of another client can keep the file locked for
// seconds (every commit waits for the disk): a write waits it out instead of
// failing, as it did after two seconds.
TEST_F(DataStoreTest, WriteWaitsOutAnotherConnectionsSlowCommit)
{
    StorePtr store = Open();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO keys (key, parent_id) VALUES ('OTHER', 0);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    std::thread committer([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    const RESULT result = store->AddKey("", "MINE");
    committer.join();
    sqlite3_close(other);
    EXPECT_EQ(result, RESULT_OK);
    EXPECT_EQ(Cli("SELECT key FROM keys ORDER BY key;"), "MINE\nOTHER");
}

// What one of two processes making a store at once did: 0 when it opened the
// store and wrote its key, else what went wrong.
enum ClientOutcome { kOpenedAndWrote = 0, kReportedCorrupt = 10, kOtherInitializeFailure = 11, kWriteFailed = 12 };

// Opens a store, writes one key and lets the store go, as a starting client
// does with its settings.
int OpenAndWrite(const std::string& path, const std::string& key)
{
    IDataStore* raw = nullptr;
    if (Failed(DataStore::CreateInstance(path, &raw))) {
        return kOtherInitializeFailure;
    }
    const RESULT r = raw->Initialize();
    int outcome = kOpenedAndWrote;
    if (r == RESULT_DATASTORE_CORRUPT) {
        outcome = kReportedCorrupt;
    } else if (Failed(r)) {
        outcome = kOtherInitializeFailure;
    } else if (Failed(raw->AddKey("", key))) {
        outcome = kWriteFailed;
    }
    raw->Release();
    return outcome;
}

// The keys in a store file as SQLite reads them, in order, comma-separated.
std::string KeysIn(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string keys = "(unreadable)";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT key FROM keys ORDER BY key;", -1, &statement, nullptr) == SQLITE_OK) {
        keys.clear();
        while (sqlite3_step(statement) == SQLITE_ROW) {
            keys += (keys.empty() ? "" : ",") +
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return keys;
}

// What SQLite's open meets when another process makes the store at that
// moment: the file is missing for its read-write try and there for the
// read-only try that follows, which succeeds. While it lives, the default VFS
// plays that once for `path`: the store the other process made (at
// `madeElsewhere`) appears and the open is read-only.
class StoreAppearsDuringOpen {
public:
    StoreAppearsDuringOpen(const std::string& path, const std::string& madeElsewhere)
        : m_path(path), m_madeElsewhere(madeElsewhere), m_real(sqlite3_vfs_find(nullptr)), m_vfs(*m_real)
    {
        s_current = this;
        m_vfs.zName = "store-appears-during-open";
        m_vfs.pNext = nullptr;
        m_vfs.xOpen = &Open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~StoreAppearsDuringOpen()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
        s_current = nullptr;
    }
    bool Played() const { return m_played; }

private:
    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        StoreAppearsDuringOpen* self = s_current;
        if (!self->m_played && name != nullptr && self->m_path == name && (flags & SQLITE_OPEN_MAIN_DB) != 0 &&
            (flags & SQLITE_OPEN_READWRITE) != 0 && access(name, F_OK) != 0) {
            self->m_played = true;
            std::rename(self->m_madeElsewhere.c_str(), name);
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
        return self->m_real->xOpen(self->m_real, name, file, flags, outFlags);
    }

    static StoreAppearsDuringOpen* s_current;
    const std::string m_path;
    const std::string m_madeElsewhere;
    sqlite3_vfs* const m_real;
    sqlite3_vfs m_vfs;
    bool m_played = false;
};
StoreAppearsDuringOpen* StoreAppearsDuringOpen::s_current = nullptr;

// A client that finds the store being made by another one at the moment it
// opens it still writes to it.
TEST_F(DataStoreTest, StoreMadeByAnotherProcessDuringTheOpenIsWritten)
{
    const std::string madeElsewhere = m_dir + "/other.db";
    {
        StorePtr other = Create(madeElsewhere);
        ASSERT_EQ(other->Initialize(), RESULT_OK);
        ASSERT_EQ(other->AddKey("", "OTHER"), RESULT_OK);
    }
    {
        StoreAppearsDuringOpen race(m_path, madeElsewhere);
        StorePtr store = Create(m_path);
        ASSERT_EQ(store->Initialize(), RESULT_OK);
        ASSERT_TRUE(race.Played());
        EXPECT_EQ(store->AddKey("", "MINE"), RESULT_OK);
    }
    EXPECT_EQ(KeysIn(m_path), "MINE,OTHER");
}

// Two clients starting on a new profile make the same store at the same
// moment: both must end up using one store that holds what each wrote.
TEST_F(DataStoreTest, TwoProcessesMakingOneNewStoreBothUseIt)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string path = m_dir + "/race" + std::to_string(round) + ".db";
        int barrier[2];
        ASSERT_EQ(pipe(barrier), 0);
        pid_t children[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            children[i] = fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                close(barrier[1]);
                char byte = 0;
                // Returns when the parent closes its end: both go at once.
                (void)!read(barrier[0], &byte, 1);
                _exit(OpenAndWrite(path, "CLIENT" + std::to_string(i)));
            }
        }
        close(barrier[0]);
        close(barrier[1]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), kOpenedAndWrote);
        }
        ASSERT_EQ(access(path.c_str(), F_OK), 0) << "the store file is gone";
        EXPECT_EQ(KeysIn(path), "CLIENT0,CLIENT1");
        if (HasFailure()) {
            break;
        }
    }
}

// Where a child making a new store is stopped, and then killed: right after
// it made the empty file, before any schema goes in; or in the schema's
// commit, once the schema is written but its journal not yet gone, which
// leaves a hot journal that the next reader rolls back to the empty file.
enum class CutOff { AfterCreation, DuringCommit };

// The default VFS with an open and a delete that stop the process at the
// cut-off: it writes one byte to `readyFd` and sleeps until it is killed.
// For a child process only; never removed.
class StopAtCutOff {
public:
    static void Install(const std::string& path, CutOff where, int readyFd)
    {
        s_path = path;
        s_where = where;
        s_readyFd = readyFd;
        s_real = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs = *s_real;
        vfs.zName = "stop-at-cut-off";
        vfs.pNext = nullptr;
        vfs.xOpen = &Open;
        vfs.xDelete = &Delete;
        sqlite3_vfs_register(&vfs, 1);
    }

private:
    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        struct stat made {};
        if (s_where == CutOff::AfterCreation && name != nullptr && s_path == name &&
            (flags & SQLITE_OPEN_MAIN_DB) != 0 && ::stat(name, &made) == 0 && made.st_size == 0) {
            Stop();
        }
        return s_real->xOpen(s_real, name, file, flags, outFlags);
    }
    static int Delete(sqlite3_vfs*, const char* name, int syncDir)
    {
        if (s_where == CutOff::DuringCommit && name != nullptr && s_path + "-journal" == name) {
            Stop();
        }
        return s_real->xDelete(s_real, name, syncDir);
    }
    static void Stop()
    {
        const char byte = 1;
        (void)!::write(s_readyFd, &byte, 1);
        for (;;) {
            ::pause();
        }
    }

    static std::string s_path;
    static CutOff s_where;
    static int s_readyFd;
    static sqlite3_vfs* s_real;
};
std::string StopAtCutOff::s_path;
CutOff StopAtCutOff::s_where = CutOff::AfterCreation;
int StopAtCutOff::s_readyFd = -1;
sqlite3_vfs* StopAtCutOff::s_real = nullptr;

// A client killed while it made its store (a crash, a power loss) leaves an
// empty file, sometimes with a journal. Nothing holds it any more, so the
// next start gives it the schema at once, rather than taking it for a store
// still being made and refusing it for ever.
TEST_F(DataStoreTest, StoreLeftEmptyByAKilledMakerIsMadeAtTheNextStart)
{
    const std::string reference = m_dir + "/reference.db";
    Cli(kExpectedSchema, reference);
    const struct {
        const char* name;
        bool killed;
        CutOff where;
    } cases[] = {
        {"an empty file", false, CutOff::AfterCreation},
        {"a file of one page without tables", false, CutOff::AfterCreation},
        {"killed after making the file", true, CutOff::AfterCreation},
        {"killed in the schema's commit", true, CutOff::DuringCommit},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir + "/cut" + std::to_string(index++) + ".db";
        const bool onePage = std::string(c.name).find("one page") != std::string::npos;
        if (onePage) {
            Cli("PRAGMA user_version = 3;", path);
            ASSERT_EQ(ReadFile(path).size(), 4096u);
        } else if (!c.killed) {
            WriteFile(path, "");
        } else {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(ready[0]);
                StopAtCutOff::Install(path, c.where, ready[1]);
                _exit(OpenAndWrite(path, "CHILD") + 100);  // not stopped: the parent sees the pipe end
            }
            close(ready[1]);
            pollfd stopped{ready[0], POLLIN, 0};
            char byte = 0;
            const bool atCutOff = poll(&stopped, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1;
            close(ready[0]);
            ASSERT_EQ(kill(child, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(atCutOff) << "the child never reached the cut-off";
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        ASSERT_EQ(access(path.c_str(), F_OK), 0);
        EXPECT_EQ(access((path + "-journal").c_str(), F_OK) == 0, c.where == CutOff::DuringCommit);
        if (c.where == CutOff::AfterCreation && !onePage) {
            EXPECT_EQ(ReadFile(path), "");
        }

        const auto start = std::chrono::steady_clock::now();
        StorePtr store = Create(path);
        const RESULT opened = store->Initialize();
        EXPECT_EQ(opened, RESULT_OK);
        if (Failed(opened)) {
            continue;
        }
        // Nothing to wait for: the old wait took the whole busy time-out.
        EXPECT_LT(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
            5000);
        ASSERT_EQ(store->AddKey("", "Profile"), RESULT_OK);
        ASSERT_EQ(store->AddValueString("Profile", "Name", "Ann"), RESULT_OK);
        std::string name;
        EXPECT_EQ(store->GetValueString("PROFILE", "NAME", &name), RESULT_OK);
        EXPECT_EQ(name, "Ann");
        store.reset();

        // By name: the compaction on release reorders the schema's rows.
        const char schema[] = "SELECT type, name, sql FROM sqlite_master ORDER BY name;";
        EXPECT_EQ(Cli(schema, path), Cli(schema, reference));
        EXPECT_EQ(Cli("SELECT * FROM schema_version;", path), "1|100");
        EXPECT_EQ(Cli(tavrelo::test::DataStoreValuesSql("PROFILE"), path), "NAME|String|Ann");
        EXPECT_EQ(Cli("PRAGMA integrity_check;", path), "ok");
    }
}

}  // namespace
}  // namespace test
}  // namespace tavrelo
