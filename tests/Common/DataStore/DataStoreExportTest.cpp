// Export, import and the XML export, against golden files made by
// tests/fixtures/datastore/make_golden.sh.

#include "DataStoreTestUtil.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace tavrelo {
namespace test {
namespace {

const std::string kFixtures = std::string(TAVRELO_TEST_FIXTURES) + "/datastore/";

// Gives each test a fresh store in m_store. It is opened after the base SetUp and closed before
// the base TearDown, so it lives strictly inside what the base class prepares.
class DataStoreExportTest : public DataStoreTest {
protected:
    void SetUp() override
    {
        DataStoreTest::SetUp();
        m_store = Open();
    }
    void TearDown() override
    {
        m_store.reset();
        DataStoreTest::TearDown();
    }

    // PROFILE (PORT 53200), PROFILE/X (NAME Bob), PROFILE/X/Y (DATA 01 02 03).
    void FillProfile()
    {
        const uint8_t data[] = {1, 2, 3};
        ASSERT_EQ(m_store->AddKey("", "Profile"), RESULT_OK);
        ASSERT_EQ(m_store->AddKey("Profile", "X"), RESULT_OK);
        ASSERT_EQ(m_store->AddKey("Profile/X", "Y"), RESULT_OK);
        ASSERT_EQ(m_store->AddValueInt32("Profile", "Port", 53200), RESULT_OK);
        ASSERT_EQ(m_store->AddValueString("Profile/X", "Name", "Bob"), RESULT_OK);
        ASSERT_EQ(m_store->AddValueBytes("Profile/X/Y", "Data", 3, data), RESULT_OK);
    }

    // Every key of the file with its values, in one comparable text.
    std::string Dump()
    {
        // The left joins keep a key without values as one row with dashes, such as "A/B|1|-|-|".
        // The second column is 1 if the parent row exists or the key is a top one with parent 0,
        // and 0 for a dangling parent. Blobs are shown as hex, so binary data stays on one line.
        return Cli(
            "SELECT k.key, k.parent_id = ifnull(p.id, 0), ifnull(v.value_name, '-'), ifnull(v.type, '-'), "
            "CASE WHEN v.blob_value IS NULL THEN v.text_value ELSE hex(v.blob_value) END "
            "FROM keys k LEFT JOIN keys p ON k.parent_id = p.id LEFT JOIN value v ON v.key_id = k.id "
            "ORDER BY k.key, v.value_name;");
    }

    StorePtr m_store;
};

// The key is made as "Profile" and exported as "profile", so the lookup must ignore case. The
// comparison covers the whole stream byte by byte.
TEST_F(DataStoreExportTest, ExportMatchesGoldenStream)
{
    FillProfile();
    std::ostringstream out;
    EXPECT_EQ(m_store->ExportKey("profile", out), RESULT_OK);
    EXPECT_EQ(out.str(), ReadFile(kFixtures + "export_profile.bin"));
}

// The neighbours are chosen to catch a loose match. ROOT/ABC shares the prefix of ROOT/AB without
// being below it, and the underscore in ROOT/A_ is a LIKE wildcard: unescaped, "ROOT/A_/%" would
// also take in ROOT/AB/C.
TEST_F(DataStoreExportTest, ExportCoversExactlyTheSubtree)
{
    for (const char* key : {"ROOT", "ROOT/AB", "ROOT/AB/C", "ROOT/ABC", "ROOT/A_", "ROOT/AXC"}) {
        std::string path = key;
        // Splits at the last slash: "ROOT/AB/C" becomes parent "ROOT/AB" and name "C", while
        // "ROOT" has no slash and gets the empty parent. The list names parents before their
        // children.
        size_t slash = path.rfind('/');
        ASSERT_EQ(m_store->AddKey(slash == std::string::npos ? "" : path.substr(0, slash),
                                  slash == std::string::npos ? path : path.substr(slash + 1)),
                  RESULT_OK);
        ASSERT_EQ(m_store->AddValueString(key, "V", "x"), RESULT_OK);
    }
    std::ostringstream out;
    EXPECT_EQ(m_store->ExportKey("root/ab", out), RESULT_OK);
    // A record is path, type, name and value, with bars between them and an exclamation mark at
    // the end. The path is relative to the exported key, so it is empty for the key's own values
    // and "/C" for the child's.
    EXPECT_EQ(out.str(), "|String|V|x!/C|String|V|x!");

    out.str("");
    EXPECT_EQ(m_store->ExportKey("root/a_", out), RESULT_OK);
    EXPECT_EQ(out.str(), "|String|V|x!");

    ASSERT_EQ(m_store->AddKey("", "EMPTY"), RESULT_OK);
    out.str("");
    EXPECT_EQ(m_store->ExportKey("empty", out), RESULT_OK);
    // Only values make records, so a key without any exports as an empty stream and still
    // succeeds.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(m_store->ExportKey("", out), RESULT_INVALID_ARG);
    EXPECT_EQ(m_store->ExportKey("a'b", out), RESULT_DATASTORE_INVALID_NAME);
}

TEST_F(DataStoreExportTest, ExportRefusesWhatItCannotCarry)
{
    FillProfile();
    // A text holding the record end would be read back as a different record.
    ASSERT_EQ(m_store->AddValueString("Profile", "Greeting", "Hello!"), RESULT_OK);
    std::ostringstream out;
    EXPECT_EQ(m_store->ExportKey("profile", out), RESULT_FAIL);
    // The refused value must be noticed before anything is written; otherwise the caller would be
    // left with part of an export.
    EXPECT_EQ(out.str(), "");

    ASSERT_EQ(m_store->DeleteValue("Profile", "Greeting"), RESULT_OK);
    // A bar in a key name would be taken for the end of the path field. The value added next gives
    // this key a record to write.
    ASSERT_EQ(m_store->AddKey("Profile", "a|b"), RESULT_OK);
    ASSERT_EQ(m_store->AddValueInt8("Profile/a|b", "n", 1), RESULT_OK);
    EXPECT_EQ(m_store->ExportKey("profile", out), RESULT_FAIL);

    // A stream that does not take the bytes is a failure, not a success.
    ASSERT_EQ(m_store->DeleteKey("Profile/a|b"), RESULT_OK);
    std::ostringstream broken;
    // With badbit set every write to the stream fails, and as the offending key is gone, the
    // stream is the only reason left for a failure.
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(m_store->ExportKey("profile", broken), RESULT_FAIL);
}

// A exists and must keep its value, A/B is created on the way without values, and the stream's
// relative paths are hung below A/B/NEW.
TEST_F(DataStoreExportTest, GoldenStreamImportsUnderNewKeyWithAncestors)
{
    ASSERT_EQ(m_store->AddKey("", "A"), RESULT_OK);
    ASSERT_EQ(m_store->AddValueBool("A", "Keep", true), RESULT_OK);
    std::istringstream in(ReadFile(kFixtures + "export_profile.bin"));
    EXPECT_EQ(m_store->ImportKey("a/b/new", in), RESULT_OK);
    EXPECT_EQ(Dump(),
              "A|1|KEEP|Bool|T\n"
              "A/B|1|-|-|\n"
              "A/B/NEW|1|PORT|Int32|53200\n"
              "A/B/NEW/X|1|NAME|String|Bob\n"
              "A/B/NEW/X/Y|1|DATA|Bytes|010203");

    // Importing into a key that exists changes nothing.
    const std::string before = Dump();
    std::istringstream again(ReadFile(kFixtures + "export_profile.bin"));
    EXPECT_EQ(m_store->ImportKey("A/B/NEW", again), RESULT_DATASTORE_ADD_KEY_FAILED);
    EXPECT_EQ(Dump(), before);

    std::istringstream empty("");
    EXPECT_EQ(m_store->ImportKey("Nothing", empty), RESULT_OK);
    // Starts as true so that the check below shows GetKeyExists has really written its answer: an
    // empty stream succeeds but creates no key.
    bool exists = true;
    EXPECT_EQ(m_store->GetKeyExists("Nothing", &exists), RESULT_OK);
    EXPECT_FALSE(exists);
    // The same used-up stream was accepted for "Nothing", so these two failures come from the key
    // names alone.
    EXPECT_EQ(m_store->ImportKey("", empty), RESULT_INVALID_ARG);
    EXPECT_EQ(m_store->ImportKey("x\"y", empty), RESULT_DATASTORE_INVALID_NAME);
}

// Exports a subtree with values of every type, imports it under another key and compares the
// stored rows. The unsigned numbers lie above the signed maximum of their width, such as 200
// against 127, so reading them as signed would show. 0.125 is exact in binary and loses nothing as
// text.
TEST_F(DataStoreExportTest, RoundTripOfEveryTypeUnderNewKey)
{
    FillProfile();
    IDataStore* s = m_store.get();
    // Bytes that look like the format's own separators travel unharmed.
    const uint8_t tricky[] = {'|', '!', 0, '\n', 0xFF, '|', '9', '!'};
    ASSERT_EQ(s->AddValueInt8("Profile", "i8", -128), RESULT_OK);
    ASSERT_EQ(s->AddValueUint8("Profile", "u8", 200), RESULT_OK);
    ASSERT_EQ(s->AddValueInt16("Profile", "i16", -300), RESULT_OK);
    ASSERT_EQ(s->AddValueUint16("Profile", "u16", 60000), RESULT_OK);
    ASSERT_EQ(s->AddValueUint32("Profile", "u32", 4000000000u), RESULT_OK);
    ASSERT_EQ(s->AddValueInt64("Profile", "i64", -5000000000ll), RESULT_OK);
    ASSERT_EQ(s->AddValueUint64("Profile", "u64", 18446744073709551615ull), RESULT_OK);
    ASSERT_EQ(s->AddValueFloat("Profile", "f", 0.125f), RESULT_OK);
    ASSERT_EQ(s->AddValueDouble("Profile", "d", -2.5e-7), RESULT_OK);
    ASSERT_EQ(s->AddValueBool("Profile", "b", false), RESULT_OK);
    ASSERT_EQ(s->AddValueString("Profile", "empty", ""), RESULT_OK);
    // A bar is allowed in a text, unlike in a key name, because the text is the last field and
    // runs up to the record end.
    ASSERT_EQ(s->AddValueString("Profile", "quote", "it's <a> & \"b\" | c"), RESULT_OK);
    ASSERT_EQ(s->AddValueBytes("Profile", "tricky", sizeof(tricky), tricky), RESULT_OK);
    ASSERT_EQ(s->AddValueBytes("Profile", "none", 0, tricky), RESULT_OK);

    std::stringstream stream;
    ASSERT_EQ(s->ExportKey("Profile", stream), RESULT_OK);
    ASSERT_EQ(s->ImportKey("Copy/Of", stream), RESULT_OK);

    // Cuts the subtree's own key off each path so that both copies can compare equal: "PROFILE/X"
    // and "COPY/OF/X" both become "/X". quote() tells NULL from an empty text and prints blobs as
    // hex.
    const std::string values =
        "SELECT substr(k.key, length(?1) + 1), v.value_name, v.type, "
        "quote(v.text_value), quote(v.blob_value) FROM value v JOIN keys k ON k.id = v.key_id "
        "WHERE k.key = ?1 OR k.key LIKE ?1 || '/%' ORDER BY 1, 2;";
    auto subtree = [&](const std::string& key) {
        std::string sql = values;
        std::string quoted = "'" + key + "'";
        // Puts the quoted key into the SQL text wherever ?1 stands. The loop ends because the
        // inserted keys do not contain ?1 themselves.
        for (size_t at; (at = sql.find("?1")) != std::string::npos;) {
            sql.replace(at, 2, quoted);
        }
        return Cli(sql);
    };
    const std::string original = subtree("PROFILE");
    EXPECT_EQ(subtree("COPY/OF"), original);
    // Looks for the tricky bytes in hex, since two equally damaged copies would pass the
    // comparison above.
    EXPECT_NE(original.find("X'7C21000AFF7C3921'"), std::string::npos);
    // Three values come from FillProfile and fourteen are added here. The last row has no line
    // break after it, hence the one added to the count.
    EXPECT_EQ(std::count(original.begin(), original.end(), '\n') + 1, 17);
}

TEST_F(DataStoreExportTest, MalformedStreamsStoreNothing)
{
    ASSERT_EQ(m_store->AddKey("", "A"), RESULT_OK);
    const std::string before = Dump();
    // Many cases open with a good record, so an import that stored records as it read them would
    // leave N behind. In "bytes without end mark" the count takes "abc" and finds "d" where the
    // end mark belongs. The range cases go past their type's limit: 999 over 127 for Int8, one
    // above the largest Uint64, and 1e39 over the float maximum of about 3.4e38.
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"same name twice", "|Int32|N|1!|Int32|N|2!"},
        {"path beside the target", "|Int32|N|1!EVIL|String|S|x!"},
        {"negative byte count", "|Int32|N|1!|Bytes|B|-5|abc!"},
        {"byte count beyond the data", "|Int32|N|1!|Bytes|B|100000000|abc!"},
        {"byte count not a number", "|Bytes|B|many|abc!"},
        {"bytes without end mark", "|Bytes|B|3|abcd"},
        {"truncated record", "|Int32|N|1!/X|String|NA"},
        {"text without end mark", "|Int32|N|1!/X|String|NAME|Bob"},
        {"trailing data", "|Int32|N|1!junk"},
        {"quote in value name", "|Int32|N'|1!"},
        {"quote in path", "/X\"|Int32|N|1!"},
        {"slash in value name", "|Int32|N|1!|Int32|A/B|2!"},
        // Values that would read back as something else.
        {"Int32 notanumber", "|Int32|N|1!|Int32|M|notanumber!"},
        {"Int32 with a tail", "|Int32|N|1!|Int32|M|12abc!"},
        {"Int8 999", "|Int32|N|1!|Int8|M|999!"},
        {"Uint8 negative", "|Int32|N|1!|Uint8|M|-1!"},
        {"Uint64 beyond range", "|Int32|N|1!|Uint64|M|18446744073709551616!"},
        {"Float beyond range", "|Int32|N|1!|Float|M|1e39!"},
        {"Double with a tail", "|Int32|N|1!|Double|M|1.5x!"},
        {"Bool maybe", "|Int32|N|1!|Bool|M|maybe!"},
        {"unknown type name", "|Int32|N|1!|Colour|M|red!"},
        {"type name in lower case", "|Int32|N|1!|int32|M|5!"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, as the loop goes on after a failed check.
        SCOPED_TRACE(c.name);
        std::istringstream in(c.stream);
        EXPECT_EQ(m_store->ImportKey("A/NEW", in), RESULT_FAIL);
        EXPECT_EQ(Dump(), before);
    }
}

// Names from a stream are stored in upper case, and SUB, which has no record of its own, is
// created as the parent of LEAF. The expected rows are sorted by value name and not in stream
// order.
TEST_F(DataStoreExportTest, ImportStoresNamesAsAddKeyDoesAndEdgeValuesReadBack)
{
    std::istringstream in(
        "|Int8|small|-128!/sub/Leaf|Uint64|big|18446744073709551615!/sub/Leaf|Float|f|1e+10!"
        "/sub/Leaf|Double|d|-inf!/sub/Leaf|Bool|b|F!");
    ASSERT_EQ(m_store->ImportKey("new", in), RESULT_OK);
    EXPECT_EQ(Dump(),
              "NEW|1|SMALL|Int8|-128\n"
              "NEW/SUB|1|-|-|\n"
              "NEW/SUB/LEAF|1|B|Bool|F\n"
              "NEW/SUB/LEAF|1|BIG|Uint64|18446744073709551615\n"
              "NEW/SUB/LEAF|1|D|Double|-inf\n"
              "NEW/SUB/LEAF|1|F|Float|1e+10");
    // Readable through any spelling, like a key made by AddKey.
    int8_t small = 0;
    EXPECT_EQ(m_store->GetValueInt8("new", "small", &small), RESULT_OK);
    EXPECT_EQ(small, -128);
    uint64_t big = 0;
    EXPECT_EQ(m_store->GetValueUint64("New/Sub/Leaf", "Big", &big), RESULT_OK);
    EXPECT_EQ(big, 18446744073709551615ull);
}

TEST_F(DataStoreExportTest, ImportFailingInTheDatabaseRollsBack)
{
    // The trigger refuses only the value named LAST. The stream itself is well formed, so the
    // failure comes from the database and not from parsing, and the keys and values that belong to
    // the other records must be gone as well.
    Cli("CREATE TRIGGER refuse BEFORE INSERT ON value WHEN NEW.value_name = 'LAST' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    std::istringstream in("|Int32|FIRST|1!/X|Bytes|B|2|xy!/X/Y|String|LAST|z!");
    EXPECT_EQ(m_store->ImportKey("New", in), RESULT_FAIL);
    EXPECT_EQ(Cli("SELECT count(*) FROM keys; SELECT count(*) FROM value;"), "0\n0");
    // No transaction is left open on the connection.
    EXPECT_EQ(m_store->AddKey("", "After"), RESULT_OK);
    EXPECT_EQ(Cli("SELECT key FROM keys;"), "AFTER");
}

TEST_F(DataStoreExportTest, XmlMatchesGoldenText)
{
    ASSERT_EQ(m_store->AddKey("", "PROFILE"), RESULT_OK);
    ASSERT_EQ(m_store->AddKey("PROFILE", "X"), RESULT_OK);
    ASSERT_EQ(m_store->AddValueString("PROFILE", "Name", "Bob"), RESULT_OK);
    // The XML is appended to what the string already holds, which is why this text must survive in
    // front of it.
    std::string xml = "kept:";
    EXPECT_EQ(m_store->ExportKeyXml("PROFILE", &xml), RESULT_OK);
    EXPECT_EQ(xml, "kept:" + ReadFile(kFixtures + "profile.xml"));

    xml.clear();
    EXPECT_EQ(m_store->ExportKeyXml("nothing", &xml), RESULT_OK);
    // A key that does not exist is no error here; the result is the XML declaration alone.
    EXPECT_EQ(xml, "<?xml version=\"1.0\"?>\r\n");
}

TEST_F(DataStoreExportTest, XmlNamesAndTextsStayWellFormed)
{
    const uint8_t data[] = {1};
    ASSERT_EQ(m_store->AddKey("", "ROOT"), RESULT_OK);
    ASSERT_EQ(m_store->AddKey("ROOT", "1234-ab"), RESULT_OK);
    ASSERT_EQ(m_store->AddValueString("ROOT/1234-AB", "Display Name", "<b>A & B</b>"), RESULT_OK);
    ASSERT_EQ(m_store->AddValueBytes("ROOT/1234-AB", "Blob", 1, data), RESULT_OK);
    std::string xml;
    EXPECT_EQ(m_store->ExportKeyXml("root", &xml), RESULT_OK);
    // The element of a top key is named as the caller wrote it.
    EXPECT_NE(xml.find("<Nroot>\r\n"), std::string::npos);
    // An XML name may not begin with a digit, so the N in front makes "1234-AB" usable as an
    // element. In value names the space, which is not allowed either, becomes an underscore.
    EXPECT_NE(xml.find("    <N1234-AB>\r\n"), std::string::npos);
    EXPECT_NE(xml.find("        <DISPLAY_NAME>&lt;b&gt;A &amp; B&lt;/b&gt;        </DISPLAY_NAME>\r\n"),
              std::string::npos);
    // A bytes value appears as an element without its data; what stands between the tags is only
    // the closing tag's indentation.
    EXPECT_NE(xml.find("        <BLOB>        </BLOB>\r\n"), std::string::npos);

    // An independent XML reader accepts the document.
    const std::string file = m_dir + "/out.xml";
    WriteFile(file, xml);
    // The single quotes hand the path to Python as one argument. A document that is not well
    // formed raises an exception there, which makes the exit status nonzero.
    const std::string check = "python3 -c \"import sys, xml.dom.minidom as m; m.parse(sys.argv[1])\" '" + file + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace test
}  // namespace tavrelo
