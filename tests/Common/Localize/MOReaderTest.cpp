/*
 * Checks MOReader against gettext catalogues that are compiled by msgfmt or built byte by byte.
 * The fixture first compiles one German source twice, as a little-endian catalogue "de" and a
 * big-endian one "big", in a temporary folder laid out as language/LC_MESSAGES/translations.mo.
 * Tests then load a catalogue by language name and look texts up; a miss gives back the id itself.
 * The damage test patches or cuts a good file, saves it under another name and expects a refused
 * load with no entries. Without msgfmt the tests are skipped.
 */
#include "../Logger/CaptureStore.h"
#include "MOReader.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavrelo;
using tavrelo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Six entries counting the header, a number the damage test relies on to find the translation
// table. "Share" stands both with and without a context, so a lookup that ignored the context
// could not satisfy both expectations.
const char* kPo = R"PO(msgid ""
msgstr ""
"Project-Id-Version: test\n"
"Language: de\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Connect"
msgstr "Verbinden"

msgctxt "Client UI - "
msgid "Share"
msgstr "Teilen (UI)"

msgctxt "Client UI - "
msgid "Only in context"
msgstr "Nur im Kontext"

msgid "Share"
msgstr "Teilen"

msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d Datei"
msgstr[1] "%d Dateien"
)PO";

class MOReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/msgfmt")) {
            GTEST_SKIP() << "msgfmt is not installed";
        }
        m_lang = m_dir.Path() + "/lang";
        Compile("de", "");
        // Read as little-endian, this file starts with 0xDE120495 in place of 0x950412DE, which is
        // what the refusal test needs.
        Compile("big", "--endianness=big");
    }

    // Compiles kPo with msgfmt into <lang>/<language>/LC_MESSAGES/translations.mo.
    void Compile(const std::string& language, const std::string& options)
    {
        const std::string folder = m_lang + "/" + language + "/LC_MESSAGES";
        fs::create_directories(folder);
        const std::string po = m_dir.Path() + "/source.po";
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before msgfmt starts.
        std::ofstream(po) << kPo;
        const std::string command = "msgfmt " + options + " -o '" + folder + "/translations.mo' '" + po + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string MoPath(const std::string& language) const
    {
        return m_lang + "/" + language + "/LC_MESSAGES/translations.mo";
    }

    std::string ReadMo(const std::string& language) const { return test::ReadFile(MoPath(language)); }

    void WriteMo(const std::string& language, const std::string& bytes) const
    {
        fs::create_directories(m_lang + "/" + language + "/LC_MESSAGES");
        std::ofstream(MoPath(language), std::ios::binary | std::ios::trunc) << bytes;
    }

    TempFolder m_dir;
    std::string m_lang;
};

// Overwrites four bytes in place, lowest first, so 0x950412DE is stored as DE 12 04 95. The string
// must already reach offset + 4, as it is not extended.
void PutLe32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

TEST_F(MOReaderTest, BeforeAnyLoad)
{
    MOReader reader;
    std::string language;
    EXPECT_EQ(reader.GetLanguage(language), RESULT_OK);
    EXPECT_EQ(language, "en_US");
    EXPECT_EQ(reader.gettext("Connect"), "Connect");
    EXPECT_EQ(reader.pgettext("Client UI - ", "Share"), "Share");
}

TEST_F(MOReaderTest, LooksUpCatalogueMadeByMsgfmt)
{
    MOReader reader;
    ASSERT_EQ(reader.SetLanguage(m_lang, "de", "translations"), RESULT_OK);
    std::string language;
    reader.GetLanguage(language);
    EXPECT_EQ(language, "de");

    EXPECT_EQ(reader.gettext("Connect"), "Verbinden");
    EXPECT_EQ(reader.gettext("Share"), "Teilen");
    EXPECT_EQ(reader.pgettext("Client UI - ", "Share"), "Teilen (UI)");
    // An entry with a context is not found without it, and the reverse.
    EXPECT_EQ(reader.gettext("Only in context"), "Only in context");
    EXPECT_EQ(reader.pgettext("Client UI - ", "Connect"), "Connect");
    EXPECT_EQ(reader.pgettext("Other - ", "Share"), "Share");
    // Plural entries are known by their singular id and keep the first form.
    EXPECT_EQ(reader.gettext("%d file"), "%d Datei");
    EXPECT_EQ(reader.npgettext("", "%d file", "%d files", 2), "%d file");
    // The header entry sits under the empty key.
    EXPECT_NE(reader.gettext("").find("Project-Id-Version: test"), std::string::npos);
    EXPECT_EQ(reader.gettext("missing"), "missing");
}

TEST_F(MOReaderTest, RefusedLoadsEmptyTheCatalogueAndKeepTheLanguage)
{
    struct Case {
        std::string language;
        std::string expectedLog;
    };
    // "../lang/de" leads to a catalogue that exists, so a check of the name itself has to refuse
    // it; the expected log line tells that reason apart from a file that cannot be opened.
    const Case cases[] = {
        {"xx", "Error opening file: " + MoPath("xx")},
        {"big", "The Magic Number doesn't match the type for an mo file."},
        {"../lang/de", "Invalid language name: '../lang/de'"},
        {"..", "Invalid language name: '..'"},
        {"", "Invalid language name: ''"},
    };
    for (const Case& c : cases) {
        ScopedCapture capture;
        MOReader reader;
        // A good load comes first so that the emptying can be seen: after the refused one the
        // entries are gone, yet GetLanguage still names "de", the last language that loaded.
        ASSERT_EQ(reader.SetLanguage(m_lang, "de", "translations"), RESULT_OK);
        EXPECT_EQ(reader.SetLanguage(m_lang, c.language, "translations"), RESULT_FAIL) << c.language;
        EXPECT_EQ(reader.GetEntryCount(), 0u);
        EXPECT_EQ(reader.gettext("Connect"), "Connect");
        std::string language;
        reader.GetLanguage(language);
        EXPECT_EQ(language, "de");
        bool logged = false;
        for (const auto& line : capture.store->Lines()) {
            logged |= line.level == LOG_LEVEL_SEVERE && line.message == "RETURN Result: 0x80000000 - " + c.expectedLog;
        }
        EXPECT_TRUE(logged) << c.expectedLog;
    }
}

TEST_F(MOReaderTest, LanguageNamesWithModifiersAreAccepted)
{
    Compile("sr@latin", "");
    Compile("pt_BR.UTF-8", "");
    MOReader reader;
    EXPECT_EQ(reader.SetLanguage(m_lang, "sr@latin", "translations"), RESULT_OK);
    EXPECT_EQ(reader.SetLanguage(m_lang, "pt_BR.UTF-8", "translations"), RESULT_OK);
    EXPECT_EQ(reader.gettext("Connect"), "Verbinden");
}

TEST_F(MOReaderTest, DamagedCataloguesAreRefusedWithoutReadingOutOfBounds)
{
    const std::string good = ReadMo("de");
    ASSERT_GT(good.size(), 100u);
    // The patches below use the header fields at 8 (count), 12 (id table) and 16 (translation
    // table). The id table starts at 28, right after the header, with 8 bytes an entry: length,
    // then offset. With 6 entries the translation table follows at 28 + 48 = 76.
    const uint32_t count = 6;  // header, Connect, 2 with context, Share, plural
    std::vector<std::pair<std::string, std::string>> damaged;
    // Truncated anywhere: inside the magic, the header, the tables, the texts.
    for (size_t length : {size_t(0), size_t(3), size_t(20), size_t(40), good.size() - 2}) {
        damaged.emplace_back("truncated to " + std::to_string(length), good.substr(0, length));
    }
    std::string bytes = good;
    PutLe32(bytes, 8, 0x10000000u);  // string count far beyond the file
    damaged.emplace_back("huge count", bytes);
    bytes = good;
    // With six entries the end of the table, 0xFFFFFFF0 + 48, wraps to 32 in 32-bit arithmetic, so
    // a bounds check done in that width would let it pass.
    PutLe32(bytes, 12, 0xFFFFFFF0u);  // id table past the end
    damaged.emplace_back("id table offset", bytes);
    bytes = good;
    PutLe32(bytes, 16, static_cast<uint32_t>(good.size()) - 8);  // translation table cut
    damaged.emplace_back("translation table offset", bytes);
    bytes = good;
    // Added to a non-zero offset in 32 bits, this length wraps to one below that offset, which
    // again looks like a position inside the file.
    PutLe32(bytes, 28 + 8 * 1, 0xFFFFFFFFu);  // length of the second msgid
    damaged.emplace_back("msgid length", bytes);
    bytes = good;
    PutLe32(bytes, 28 + 8 * count + 8 * 2 + 4, 0x7FFFFFFFu);  // offset of a translation
    damaged.emplace_back("translation offset", bytes);
    bytes = good;
    PutLe32(bytes, 28 + 8 * 2 + 4, static_cast<uint32_t>(good.size()));  // text at the very end
    PutLe32(bytes, 28 + 8 * 2, 1);
    damaged.emplace_back("text one past the end", bytes);

    for (const auto& d : damaged) {
        WriteMo("bad", d.second);
        MOReader reader;
        EXPECT_EQ(reader.SetLanguage(m_lang, "bad", "translations"), RESULT_FAIL) << d.first;
        EXPECT_EQ(reader.GetEntryCount(), 0u) << d.first;
    }
}

TEST_F(MOReaderTest, OverlappingEntriesCostNoMoreThanTheFile)
{
    // Every entry's id and translation is a different suffix of one 64 KiB
    // text: copied out, the 8192 entries would take about a gigabyte.
    const uint32_t count = 8192;
    const uint32_t textLength = 64 * 1024;
    const uint32_t idTable = 28;
    const uint32_t textTable = idTable + 8 * count;
    const uint32_t textOffset = textTable + 8 * count;
    std::string bytes(textOffset + textLength + 1, '\0');
    PutLe32(bytes, 0, 0x950412DEu);
    PutLe32(bytes, 8, count);
    PutLe32(bytes, 12, idTable);
    PutLe32(bytes, 16, textTable);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t table : {idTable, textTable}) {
            // Each start moves on by i while the length shrinks by i, so every text ends at the
            // same place and shares the one zero byte after it.
            PutLe32(bytes, table + 8 * i, textLength - i);
            PutLe32(bytes, table + 8 * i + 4, textOffset + i);
        }
    }
    for (uint32_t i = 0; i < textLength; ++i) {
        bytes[textOffset + i] = static_cast<char>('a' + i % 23);
    }
    WriteMo("overlap", bytes);

    MOReader reader;
    // Measured once the file's bytes are built and written, so the test's own buffer does not
    // count as growth caused by the load.
    const long before = test::ResidentKb();
    ASSERT_EQ(reader.SetLanguage(m_lang, "overlap", "translations"), RESULT_OK);
    const long grownKb = test::ResidentKb() - before;
    EXPECT_EQ(reader.GetEntryCount(), count);
    // The bound is 64 MiB: generous for a file of 196637 bytes, yet far below what a copy of every
    // suffix would take.
    EXPECT_LT(grownKb, 64 * 1024) << "the table costs " << grownKb << " KiB for a " << bytes.size() << "-byte file";
    // The entries still translate: each id is its own translation.
    const std::string id = bytes.substr(textOffset + 5, textLength - 5);
    EXPECT_EQ(reader.gettext(id), id);
}

TEST_F(MOReaderTest, SingletonIsOneInstance)
{
    EXPECT_EQ(MOReaderSingleton::GetInstance(), MOReaderSingleton::GetInstance());
    ILocalization* localization = MOReaderSingleton::GetInstance();
    std::string language;
    // The instance outlives this test, so which language it holds depends on what was loaded into
    // it before; only the result code is checked.
    EXPECT_EQ(localization->GetLanguage(language), RESULT_OK);
}

}  // namespace
