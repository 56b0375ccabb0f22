// Typed values: the stored text of each type (read by the sqlite3 shell),
// reading back, type checks, Bytes, atomic replacement and concurrent use.

#include "DataStoreTestUtil.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace tavrelo {
namespace test {
namespace {

using ::testing::UnorderedElementsAre;

// Checks typed values from two sides: the tests write through the store interface, then read the
// same rows with the sqlite3 shell and again with the getters, so a fault shared by writer and
// reader still shows. SetUp opens one store on a new file and adds the keys Profile and Other,
// which the tests address in any letter case. Row() is the shell's view of one value and expects
// the upper-case name that the store writes. Some tests change the file through the shell behind
// the open store, and the last two run several threads, first on one store and then on two stores
// sharing the file.
class DataStoreValuesTest : public DataStoreTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because it makes the folder and fills in m_path, which Open()
        // uses.
        DataStoreTest::SetUp();
        m_store = Open();
        // Values need an existing key: adding one under a missing key returns
        // RESULT_DATASTORE_KEY_NOT_FOUND, so both keys are made before a test body runs.
        ASSERT_EQ(m_store->AddKey("", "Profile"), RESULT_OK);
        ASSERT_EQ(m_store->AddKey("", "Other"), RESULT_OK);
    }
    void TearDown() override
    {
        // The store is released while its folder still exists; the base TearDown then deletes the
        // folder with the database in it.
        m_store.reset();
        DataStoreTest::TearDown();
    }

    // "type|text|hex(blob)" of one value as the file holds it.
    std::string Row(const std::string& name)
    {
        // SQL NULL is turned into a visible '<null>', so that an absent text and an empty one look
        // different: "Bytes|<null>|01" against "Bytes||<null>". The match on value_name is exact,
        // so callers pass the name in upper case. The key is not part of the query, so a name used
        // under two keys would give two lines. The name goes into the SQL unescaped and must not
        // hold a quote.
        return Cli(
            "SELECT type, ifnull(text_value, '<null>'), CASE WHEN blob_value IS NULL THEN '<null>' ELSE "
            "hex(blob_value) END FROM value "
            "WHERE value_name = '" +
            name + "';");
    }

    // Owns the store through StoreRelease, which calls Release() instead of delete.
    StorePtr m_store;
};

TEST_F(DataStoreValuesTest, EachTypeHasItsStoredTextAndReadsBack)
{
    IDataStore* s = m_store.get();
    // The add and read calls differ in type from case to case, so each is wrapped in a function
    // without parameters and one loop can drive them.
    struct Case {
        // Written in upper case, because the loop passes the same text to Row(), which matches the
        // stored name exactly.
        const char* name;
        std::function<RESULT()> add;
        const char* row;  // type|text|blob
        std::function<void()> readBack;
    };
    const uint8_t three[] = {1, 2, 3};
    // The order matters: the position in this table is the type code that the loop expects from
    // GetValueType, from 0 for Int8 to 12 for Bytes. A new case in the middle would shift the
    // codes after it.
    const std::vector<Case> cases = {
        {"I8", [&] { return s->AddValueInt8("profile", "I8", -5); }, "Int8|-5|<null>",
         [&] {
             int8_t v = 0;
             // The value was added as "profile"/"I8" and is read as "PROFILE"/"i8", so this case
             // also shows that lookups ignore letter case.
             EXPECT_EQ(s->GetValueInt8("PROFILE", "i8", &v), RESULT_OK);
             EXPECT_EQ(v, -5);
         }},
        {"U8", [&] { return s->AddValueUint8("profile", "U8", 255); }, "Uint8|255|<null>",
         [&] {
             uint8_t v = 0;
             EXPECT_EQ(s->GetValueUint8("profile", "U8", &v), RESULT_OK);
             EXPECT_EQ(v, 255);
         }},
        {"I16", [&] { return s->AddValueInt16("profile", "I16", -32768); }, "Int16|-32768|<null>",
         [&] {
             int16_t v = 0;
             EXPECT_EQ(s->GetValueInt16("profile", "I16", &v), RESULT_OK);
             EXPECT_EQ(v, -32768);
         }},
        {"U16", [&] { return s->AddValueUint16("profile", "U16", 65535); }, "Uint16|65535|<null>",
         [&] {
             uint16_t v = 0;
             EXPECT_EQ(s->GetValueUint16("profile", "U16", &v), RESULT_OK);
             EXPECT_EQ(v, 65535);
         }},
        {"I32", [&] { return s->AddValueInt32("profile", "I32", std::numeric_limits<int32_t>::min()); },
         "Int32|-2147483648|<null>",
         [&] {
             int32_t v = 0;
             EXPECT_EQ(s->GetValueInt32("profile", "I32", &v), RESULT_OK);
             EXPECT_EQ(v, std::numeric_limits<int32_t>::min());
         }},
        {"U32", [&] { return s->AddValueUint32("profile", "U32", 4294967295u); }, "Uint32|4294967295|<null>",
         [&] {
             uint32_t v = 0;
             EXPECT_EQ(s->GetValueUint32("profile", "U32", &v), RESULT_OK);
             EXPECT_EQ(v, 4294967295u);
         }},
        {"I64", [&] { return s->AddValueInt64("profile", "I64", std::numeric_limits<int64_t>::min()); },
         "Int64|-9223372036854775808|<null>",
         [&] {
             int64_t v = 0;
             EXPECT_EQ(s->GetValueInt64("profile", "I64", &v), RESULT_OK);
             EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
         }},
        {"U64", [&] { return s->AddValueUint64("profile", "U64", 18446744073709551615ull); },
         "Uint64|18446744073709551615|<null>",
         [&] {
             uint64_t v = 0;
             EXPECT_EQ(s->GetValueUint64("profile", "U64", &v), RESULT_OK);
             EXPECT_EQ(v, 18446744073709551615ull);
         }},
        {"F", [&] { return s->AddValueFloat("profile", "F", 1.5f); }, "Float|1.5|<null>",
         [&] {
             float v = 0;
             EXPECT_EQ(s->GetValueFloat("profile", "F", &v), RESULT_OK);
             EXPECT_EQ(v, 1.5f);
         }},
        {"D", [&] { return s->AddValueDouble("profile", "D", 3.14159265); }, "Double|3.14159|<null>",
         [&] {
             double v = 0;
             EXPECT_EQ(s->GetValueDouble("profile", "D", &v), RESULT_OK);
             // Doubles are stored with six significant digits: 3.14159265 becomes the text 3.14159
             // and the remaining digits are lost. The exact comparison works because the stored
             // text and this literal convert to the same double.
             EXPECT_EQ(v, 3.14159);
         }},
        {"B", [&] { return s->AddValueBool("profile", "B", true); }, "Bool|T|<null>",
         [&] {
             // Starts as the opposite of the expected value, so a getter that returned RESULT_OK
             // without writing would be caught.
             bool v = false;
             EXPECT_EQ(s->GetValueBool("profile", "B", &v), RESULT_OK);
             EXPECT_TRUE(v);
         }},
        {"S", [&] { return s->AddValueString("profile", "S", "say \"hi\""); }, "String|say 'hi'|<null>",
         [&] {
             std::string v;
             EXPECT_EQ(s->GetValueString("profile", "S", &v), RESULT_OK);
             // Double quotes are stored as single quotes and reading does not turn them back, so
             // the text differs from what was added.
             EXPECT_EQ(v, "say 'hi'");
         }},
        {"BY", [&] { return s->AddValueBytes("profile", "BY", 3, three); }, "Bytes|<null>|010203",
         [&] {
             uint32_t n = 0;
             uint8_t* v = nullptr;
             ASSERT_EQ(s->GetValueBytes("profile", "BY", &n, &v), RESULT_OK);
             // The caller owns the returned array and frees it with delete[], here also when a
             // later check ends the lambda early.
             std::unique_ptr<uint8_t[]> owned(v);
             ASSERT_EQ(n, 3u);
             EXPECT_EQ(std::memcmp(v, three, 3), 0);
         }},
    };
    // The loop below indexes the table up to 12, so the size is checked first.
    ASSERT_EQ(cases.size(), 13u);
    for (int32_t code = 0; code < 13; ++code) {
        const Case& c = cases[code];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.add(), RESULT_OK);
        EXPECT_EQ(Row(c.name), c.row);
        c.readBack();
        int32_t storedCode = -1;
        std::string storedName;
        EXPECT_EQ(s->GetValueType("profile", c.name, &storedCode, &storedName), RESULT_OK);
        EXPECT_EQ(storedCode, code);
        // The separator is compared along with the name, so that a mere prefix fails: "Int" would
        // give "Int|", which is not the "Int8" at the start of "Int8|-5|<null>".
        EXPECT_EQ(storedName + "|", std::string(c.row).substr(0, storedName.size() + 1));
    }
    std::vector<std::string> names;
    EXPECT_EQ(s->GetValueNames("Profile", &names), RESULT_OK);
    EXPECT_EQ(names.size(), 13u);
}

// Feeds in texts that equal column names, contain quotes or look like SQL, and expects them back
// character for character. The double quote is left out here because the store replaces it.
TEST_F(DataStoreValuesTest, TextsThatSpellSqlAreStoredUnchanged)
{
    for (const char* text : {"id", "key", "type", "", "'); DROP TABLE value; --", "a'b''c", "100%_x"}) {
        SCOPED_TRACE(text);
        // AddValueString refuses a name that exists, so the value of the previous round has to go
        // first. In the first round there is nothing to delete, which still counts as RESULT_OK.
        ASSERT_EQ(m_store->DeleteValue("profile", "T"), RESULT_OK);
        ASSERT_EQ(m_store->AddValueString("profile", "T", text), RESULT_OK);
        // A non-empty start value matters for the "" case: an output that was left alone would
        // otherwise pass as a correct empty text.
        std::string back = "unset";
        EXPECT_EQ(m_store->GetValueString("profile", "T", &back), RESULT_OK);
        EXPECT_EQ(back, text);
    }
    // One row is left, the T of the last round. The query would fail if the DROP TABLE text had
    // been run as SQL.
    EXPECT_EQ(Cli("SELECT count(*) FROM value;"), "1");
}

// Puts texts into the file that the typed setters would not write and pins down what the getters
// make of them. A text that does not convert is no error: the call returns RESULT_OK with whatever
// the conversion yields.
TEST_F(DataStoreValuesTest, HandEditedTextsConvertLikeTheReaders)
{
    struct Case {
        const char* type;
        const char* text;
        std::function<void()> check;
    };
    IDataStore* s = m_store.get();
    const std::vector<Case> cases = {
        {"Int32", "12abc",
         [&] {
             int32_t v = -1;
             EXPECT_EQ(s->GetValueInt32("P", "V", &v), RESULT_OK);
             // Conversion stops at the first character that is not a digit, so "12abc" gives 12.
             EXPECT_EQ(v, 12);
         }},
        {"Int32", "abc",
         [&] {
             int32_t v = -1;
             EXPECT_EQ(s->GetValueInt32("P", "V", &v), RESULT_OK);
             // Without leading digits the result is 0, and the -1 set above shows that the getter
             // really wrote it.
             EXPECT_EQ(v, 0);
         }},
        {"Int32", "  42",
         [&] {
             int32_t v = -1;
             EXPECT_EQ(s->GetValueInt32("P", "V", &v), RESULT_OK);
             EXPECT_EQ(v, 42);
         }},
        {"Uint8", "300",
         [&] {
             uint8_t v = 1;
             EXPECT_EQ(s->GetValueUint8("P", "V", &v), RESULT_OK);
             // Too large for eight bits, so the value wraps: 300 - 256 = 44. The 16-bit case below
             // behaves differently.
             EXPECT_EQ(v, 44);
         }},
        {"Int8", "x",
         [&] {
             int8_t v = 1;
             EXPECT_EQ(s->GetValueInt8("P", "V", &v), RESULT_OK);
             EXPECT_EQ(v, 0);
         }},
        {"Int16", "70000",
         [&] {
             int16_t v = 1;
             EXPECT_EQ(s->GetValueInt16("P", "V", &v), RESULT_OK);
             // Out of range gives 0 here and not the wrapped value, which would be 70000 - 65536 =
             // 4464.
             EXPECT_EQ(v, 0);
         }},
        {"Double", "1.5e+300",
         [&] {
             double v = 0;
             EXPECT_EQ(s->GetValueDouble("P", "V", &v), RESULT_OK);
             EXPECT_EQ(v, 1.5e300);
         }},
        {"Bool", "t",
         [&] {
             bool v = true;
             EXPECT_EQ(s->GetValueBool("P", "V", &v), RESULT_OK);
             // True is stored as an upper-case "T"; the lower-case letter reads as false.
             EXPECT_FALSE(v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        // Runs once per case. The DELETE clears the row of the previous case, so V exists once,
        // and OR IGNORE allows for the key P being there already. Key and value names are in upper
        // case, as the store itself writes them.
        Cli(std::string("DELETE FROM value; INSERT OR IGNORE INTO keys (key, parent_id) VALUES ('P', 0);"
                        "INSERT INTO value (key_id, value_name, type, text_value) "
                        "SELECT id, 'V', '") +
            c.type + "', '" + c.text + "' FROM keys WHERE key = 'P';");
        // Reads through the store that was open all along, so it has to see what another process
        // has just written.
        c.check();
    }
}

// Walks one set of values through add, set, get, exists and delete, and fixes the result code for
// each kind of failure. The steps build on each other: later checks rely on the text and rows left
// by earlier ones.
TEST_F(DataStoreValuesTest, AddSetAndGetRespectExistenceAndType)
{
    IDataStore* s = m_store.get();
    const uint8_t one[] = {1};
    const uint8_t two[] = {2, 2};
    ASSERT_EQ(s->AddValueString("profile", "Name", "Bob"), RESULT_OK);
    ASSERT_EQ(s->AddValueInt32("profile", "Port", 53200), RESULT_OK);
    ASSERT_EQ(s->AddValueBytes("profile", "Blob", 1, one), RESULT_OK);
    // The row id is kept to show further down that a set updates this row and does not replace it
    // with a new one.
    const std::string nameId = Cli("SELECT id FROM value WHERE value_name = 'NAME';");

    // Adding again: refused, the first value stays.
    EXPECT_EQ(s->AddValueString("profile", "NAME", "Alice"), RESULT_DATASTORE_VALUE_EXISTS);
    // A duplicate Bytes value is reported as RESULT_FAIL, while the text-based String above gets
    // RESULT_DATASTORE_VALUE_EXISTS.
    EXPECT_EQ(s->AddValueBytes("profile", "blob", 2, two), RESULT_FAIL);
    EXPECT_EQ(Row("NAME"), "String|Bob|<null>");
    EXPECT_EQ(Row("BLOB"), "Bytes|<null>|01");

    // Set changes the text in place and keeps the row.
    EXPECT_EQ(s->SetValueString("PROFILE", "name", "Carol"), RESULT_OK);
    EXPECT_EQ(Row("NAME"), "String|Carol|<null>");
    EXPECT_EQ(Cli("SELECT id FROM value WHERE value_name = 'NAME';"), nameId);

    int32_t i32 = 7;
    std::string text;
    EXPECT_EQ(s->SetValueInt32("profile", "missing", 1), RESULT_DATASTORE_VALUE_NOT_FOUND);
    // A typed set does not change the type of an existing value: the String stays as it was, which
    // the Row() check confirms.
    EXPECT_EQ(s->SetValueInt32("profile", "name", 1), RESULT_DATASTORE_TYPE_MISMATCH);
    EXPECT_EQ(Row("NAME"), "String|Carol|<null>");
    EXPECT_EQ(s->GetValueInt32("profile", "name", &i32), RESULT_DATASTORE_TYPE_MISMATCH);
    EXPECT_EQ(i32, 7);  // untouched on failure
    // GetValueString also accepts the Int32 value and returns its stored text. Bytes has no such
    // text and is refused as a type mismatch below.
    EXPECT_EQ(s->GetValueString("profile", "port", &text), RESULT_OK);
    EXPECT_EQ(text, "53200");
    EXPECT_EQ(s->GetValueString("profile", "blob", &text), RESULT_DATASTORE_TYPE_MISMATCH);

    EXPECT_EQ(s->GetValueInt32("nokey", "port", &i32), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(s->GetValueInt32("profile", "nothing", &i32), RESULT_DATASTORE_VALUE_NOT_FOUND);
    EXPECT_EQ(s->AddValueInt32("nokey", "port", 1), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(s->AddValueInt32("profile", "a/b", 1), RESULT_DATASTORE_INVALID_NAME);
    // The name is judged before the lookup: a double quote gives RESULT_DATASTORE_INVALID_NAME and
    // not the code for a missing value.
    EXPECT_EQ(s->GetValueInt32("profile", "a\"b", &i32), RESULT_DATASTORE_INVALID_NAME);
    EXPECT_EQ(s->GetValueInt32("profile", "port", nullptr), RESULT_INVALID_POINTER);

    bool exists = false;
    EXPECT_EQ(s->GetValueExists("Profile", "Port", &exists), RESULT_OK);
    EXPECT_TRUE(exists);
    // A missing value is a normal answer, RESULT_OK with false, whereas a missing key is an error.
    // The variable is still true from the check above, so false proves that it was written.
    EXPECT_EQ(s->GetValueExists("Profile", "gone", &exists), RESULT_OK);
    EXPECT_FALSE(exists);
    EXPECT_EQ(s->GetValueExists("nokey", "Port", &exists), RESULT_DATASTORE_KEY_NOT_FOUND);

    // Deleting is repeatable: it returns RESULT_OK when the value is already gone and even when
    // the key does not exist.
    EXPECT_EQ(s->DeleteValue("profile", "port"), RESULT_OK);
    EXPECT_EQ(s->DeleteValue("profile", "port"), RESULT_OK);
    EXPECT_EQ(s->DeleteValue("nokey", "port"), RESULT_OK);
    std::vector<std::string> names;
    EXPECT_EQ(s->GetValueNames("profile", &names), RESULT_OK);
    // Names come back in the stored upper case, and the test does not depend on their order.
    EXPECT_THAT(names, UnorderedElementsAre("NAME", "BLOB"));

    int32_t code = -1;
    // A missing value has its own code here: the typed getters answer
    // RESULT_DATASTORE_VALUE_NOT_FOUND for the same situation.
    EXPECT_EQ(s->GetValueType("profile", "gone", &code, &text), RESULT_DATASTORE_VALUE_QUERY_FAILED);
    EXPECT_EQ(s->GetValueType("nokey", "gone", &code, &text), RESULT_DATASTORE_KEY_NOT_FOUND);
}

TEST_F(DataStoreValuesTest, UnknownStoredTypeIsReportedNotGuessed)
{
    // The shell writes the row because the typed add calls store their own type names. Key and
    // value name are in upper case so that the store's lookup finds them.
    Cli("INSERT INTO value (key_id, value_name, type, text_value) SELECT id, 'ODD', 'Weird', '5' FROM keys "
        "WHERE key = 'PROFILE';");
    int32_t code = -1;
    std::string name;
    EXPECT_EQ(m_store->GetValueType("profile", "odd", &code, &name), RESULT_FAIL);
    // The stored type name is handed out although the call fails, so a caller can report what it
    // found.
    EXPECT_EQ(name, "Weird");
    std::string text;
    EXPECT_EQ(m_store->GetValueString("profile", "odd", &text), RESULT_FAIL);
    // For a set the unknown type is simply a type other than Int32, so the code is a mismatch and
    // not RESULT_FAIL.
    EXPECT_EQ(m_store->SetValueInt32("profile", "odd", 1), RESULT_DATASTORE_TYPE_MISMATCH);
}

TEST_F(DataStoreValuesTest, BytesEdgeSizesAndReplacement)
{
    IDataStore* s = m_store.get();
    const uint8_t nothing[1] = {0};
    ASSERT_EQ(s->AddValueBytes("profile", "Empty", 0, nothing), RESULT_OK);
    // A null pointer counts as no data whatever the length says: the 5 is ignored and an empty
    // value is stored.
    ASSERT_EQ(s->AddValueBytes("profile", "NullPtr", 5, nullptr), RESULT_OK);
    ASSERT_EQ(s->AddValueString("profile", "WasText", "x"), RESULT_OK);
    for (const char* name : {"Empty", "NullPtr"}) {
        // Starts at 99 so that the expected 0 must come from the getter.
        uint32_t n = 99;
        uint8_t* v = nullptr;
        EXPECT_EQ(s->GetValueBytes("profile", name, &n, &v), RESULT_OK) << name;
        std::unique_ptr<uint8_t[]> owned(v);
        // An empty value still comes with a non-null array, which the caller has to free like any
        // other.
        EXPECT_NE(v, nullptr);
        EXPECT_EQ(n, 0u);
    }
    // Empty Bytes are held as an empty text with a NULL blob, unlike Bytes with content, where the
    // text is NULL and the blob is filled.
    EXPECT_EQ(Row("NULLPTR"), "Bytes||<null>");

    // Set replaces any type, or adds.
    const uint8_t data[] = {9, 8, 7, 0, 6};
    EXPECT_EQ(s->SetValueBytes("profile", "WasText", 5, data), RESULT_OK);
    // The old text "x" is gone and the zero byte in fourth place is kept, because the length and
    // not a terminator decides where the data ends.
    EXPECT_EQ(Row("WASTEXT"), "Bytes|<null>|0908070006");
    EXPECT_EQ(s->SetValueBytes("profile", "New", 2, data), RESULT_OK);
    EXPECT_EQ(Row("NEW"), "Bytes|<null>|0908");

    uint32_t n = 0;
    uint8_t* v = nullptr;
    EXPECT_EQ(s->GetValueBytes("profile", "missing", &n, &v), RESULT_FAIL);
    EXPECT_EQ(s->GetValueBytes("nokey", "missing", &n, &v), RESULT_DATASTORE_KEY_NOT_FOUND);
    // Both failed reads leave a null pointer, so there is no array to free.
    EXPECT_EQ(v, nullptr);
    // SetValueBytes adds a missing value but not a missing key.
    EXPECT_EQ(s->SetValueBytes("nokey", "x", 2, data), RESULT_DATASTORE_KEY_NOT_FOUND);
}

TEST_F(DataStoreValuesTest, FailedSetValueBytesKeepsTheOldValue)
{
    const uint8_t old[] = {1, 2};
    const uint8_t fresh[] = {3, 4};
    ASSERT_EQ(m_store->AddValueBytes("profile", "Data", 2, old), RESULT_OK);
    // Make the add fail after the delete has gone through.
    Cli("CREATE TRIGGER refuse BEFORE INSERT ON value WHEN NEW.value_name = 'DATA' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // RAISE(ABORT) undoes the refused insert alone, not a delete made before it. The old bytes can
    // therefore survive only if delete and insert share one transaction that is rolled back as a
    // whole.
    EXPECT_EQ(m_store->SetValueBytes("profile", "data", 2, fresh), RESULT_FAIL);
    EXPECT_EQ(Row("DATA"), "Bytes|<null>|0102");
    // The connection is usable afterwards (no transaction left open).
    EXPECT_EQ(m_store->AddValueInt32("profile", "after", 1), RESULT_OK);
    // The trigger ignores this name. The shell reads over its own connection and sees committed
    // rows, so finding this one shows that the write was not left pending.
    EXPECT_EQ(Row("AFTER"), "Int32|1|<null>");
}

TEST_F(DataStoreValuesTest, CopyValueCopiesTypeAndContent)
{
    IDataStore* s = m_store.get();
    const uint8_t data[] = {5, 6, 7};
    ASSERT_EQ(s->AddValueBytes("profile", "Blob", 3, data), RESULT_OK);
    ASSERT_EQ(s->AddValueDouble("profile", "Ratio", 0.25), RESULT_OK);

    EXPECT_EQ(s->CopyValue("profile", "blob", "other"), RESULT_OK);
    EXPECT_EQ(s->CopyValue("profile", "ratio", "other"), RESULT_OK);
    // The join to keys proves that the copies sit under OTHER, and ifnull shows the text or, where
    // that is NULL, the blob in hex.
    EXPECT_EQ(Cli("SELECT k.key, v.value_name, v.type, ifnull(v.text_value, hex(v.blob_value)) FROM value v "
                  "JOIN keys k ON k.id = v.key_id WHERE k.key = 'OTHER' ORDER BY v.value_name;"),
              "OTHER|BLOB|Bytes|050607\nOTHER|RATIO|Double|0.25");

    // Copying to the value's own key collides with the value itself. The codes for a name already
    // taken match the add calls: RESULT_DATASTORE_VALUE_EXISTS for the Double, RESULT_FAIL for
    // Bytes.
    EXPECT_EQ(s->CopyValue("profile", "ratio", "profile"), RESULT_DATASTORE_VALUE_EXISTS);
    EXPECT_EQ(s->CopyValue("profile", "blob", "other"), RESULT_FAIL);
    EXPECT_EQ(s->CopyValue("profile", "ratio", "nokey"), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(s->CopyValue("profile", "gone", "other"), RESULT_DATASTORE_VALUE_QUERY_FAILED);
}

// Six threads share one store object. Each works on a key of its own, where its reads must match
// its writes, and all compete for one name under profile. Errors are counted in an atomic and
// checked after the join.
TEST_F(DataStoreValuesTest, OneStoreServesManyThreads)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string key = "T" + std::to_string(t);
            if (Failed(m_store->AddKey("", key))) {
                ++failures;
            }
            for (int i = 0; i < kRounds; ++i) {
                int32_t v = -1;
                // Everyone races on one shared name: exactly one add wins.
                RESULT shared = m_store->AddValueInt32("profile", "Shared", t);
                if (shared != RESULT_OK && shared != RESULT_DATASTORE_VALUE_EXISTS) {
                    ++failures;
                }
                // The conditions run from left to right, so the write of N comes before its read.
                // Round 0 has to add N, because a set refuses a missing value; later rounds have
                // to set it, because an add refuses an existing one. No other thread uses this
                // key, so v must equal i.
                if (Failed(m_store->SetValueBytes(key, "B", 4, reinterpret_cast<const uint8_t*>(&i))) ||
                    Failed(i == 0 ? m_store->AddValueInt32(key, "N", i) : m_store->SetValueInt32(key, "N", i)) ||
                    Failed(m_store->GetValueInt32(key, "N", &v)) || v != i) {
                    ++failures;
                }
            }
        });
    }
    // The threads use the locals of this test by reference, so they must end before the results
    // are read and the locals go away.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Cli("SELECT count(*) FROM value WHERE value_name = 'SHARED';"), "1");
    // Expects 6|39|39: one N per thread, each at its last round. min and max compare texts, which
    // is enough here: a thread stuck at "5" would show up as the maximum, since "5" sorts after
    // "39".
    EXPECT_EQ(Cli("SELECT count(*), min(text_value), max(text_value) FROM value WHERE value_name = 'N';"),
              std::to_string(kThreads) + "|" + std::to_string(kRounds - 1) + "|" + std::to_string(kRounds - 1));
}

TEST_F(DataStoreValuesTest, TwoStoresOnOneFileWriteAtTheSameTime)
{
    // The second connection waits for the first one's lock instead of failing.
    StorePtr other = Open();
    std::atomic<int> failures{0};
    // Each writer has its own key, so the two contend for the file and not for the same rows. With
    // one key, one add and 30 rounds of two sets, a thread makes 62 calls, and none may fail.
    auto writer = [&](IDataStore* store, const std::string& key) {
        if (Failed(store->AddKey("", key)) || Failed(store->AddValueInt32(key, "N", 0))) {
            ++failures;
        }
        for (int i = 1; i <= 30; ++i) {
            const uint8_t byte = static_cast<uint8_t>(i);
            if (Failed(store->SetValueBytes(key, "B", 1, &byte)) || Failed(store->SetValueInt32(key, "N", i))) {
                ++failures;
            }
        }
    };
    std::thread first(writer, m_store.get(), "FIRST");
    std::thread second(writer, other.get(), "SECOND");
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // Both counters must have reached 30, the last round, so no update of either connection was
    // lost.
    EXPECT_EQ(Cli("SELECT text_value FROM value WHERE value_name = 'N' ORDER BY key_id;"), "30\n30");
}

}  // namespace
}  // namespace test
}  // namespace tavrelo
