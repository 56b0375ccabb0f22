/*
 * Checks what the client works out at start: its options from the command line and the options
 * file, the language and its catalogue, and the dialog's size and place. Most tests walk a table
 * of inputs and expected results in one loop and name the row in a failure. The parsing and
 * placement functions are tested on their return values alone. The translation tests also work on
 * state the whole process shares, namely the environment, the current folder and the one catalogue
 * object, so the order of their steps matters.
 */
#include "CommandLine.h"
#include "MOReader.h"
#include "OptionsFile.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"
#include "Translations.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, OptionsAndTheirValues)
{
    // Rows are filled by position: the arguments first, then every expected option, so a new field
    // has to be added to each row in the same place.
    struct Case {
        Args arguments;
        std::string ip, port, vds, user, language;
        bool languageGiven;
        uint16_t rcPort;
        int32_t x, y;
    };
    // Marks a position that was not given; the x and y of a row are independent, so one can be set
    // without the other.
    const int32_t none = CommandLineOptions_t::kNoPosition;
    // The rows fix these rules: an option at the end without its value is ignored, the last of a
    // repeated option wins (8080, then 9090, gives 9090), and names match in exact case. The
    // language ends at the first space. An empty "-lang:" counts as given but does not clear an
    // earlier language, so "fr_FR" stays.
    const Case cases[] = {
        {{}, "", "", "", "", "", false, 0, none, none},
        {{"-ip"}, "", "", "", "", "", false, 0, none, none},
        {{"-ip", "10.1.2.3", "-port"}, "10.1.2.3", "", "", "", "", false, 0, none, none},
        // A value is the next argument, whatever it looks like; the number
        // after it matches no option.
        {{"-ip", "-port", "5000"}, "-port", "", "", "", "", false, 0, none, none},
        {{"-x", "100"}, "", "", "", "", "", false, 0, 100, none},
        {{"-x", "100", "-y", "-20"}, "", "", "", "", "", false, 0, 100, -20},
        {{"-allowrcport", "0"}, "", "", "", "", "", false, 0, none, none},
        {{"-allowrcport", "8080", "-allowrcport", "9090"}, "", "", "", "", "", false, 9090, none, none},
        {{"-vdsaddress", "dir.example", "-username", "Zoë Ünal"},
         "",
         "",
         "dir.example",
         "Zoë Ünal",
         "",
         false,
         0,
         none,
         none},
        {{"-username", "-lang:de_DE"}, "", "", "", "-lang:de_DE", "", false, 0, none, none},
        {{"-lang:de_DE"}, "", "", "", "", "de_DE", true, 0, none, none},
        {{"-lang:de_DE extra"}, "", "", "", "", "de_DE", true, 0, none, none},
        {{"-lang:fr_FR", "-lang:"}, "", "", "", "", "fr_FR", true, 0, none, none},
        {{"-lang:"}, "", "", "", "", "", true, 0, none, none},
        {{"-LANG:de_DE", "-Ip", "1.2.3.4"}, "", "", "", "", "", false, 0, none, none},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments) {
            // Brackets keep the borders between arguments visible: "-x" and "100" show as
            // [-x][100], and one argument with a space in it stays one pair.
            joined += "[" + a + "]";
        }
        SCOPED_TRACE(joined);
        const CommandLineOptions_t options = ParseCommandLine(c.arguments);
        EXPECT_EQ(options.autoConnectAddress, c.ip);
        EXPECT_EQ(options.autoConnectPort, c.port);
        EXPECT_EQ(options.vdsAddress, c.vds);
        EXPECT_EQ(options.userName, c.user);
        EXPECT_EQ(options.language, c.language);
        EXPECT_EQ(options.languageGiven, c.languageGiven);
        EXPECT_EQ(options.remoteControlPort, c.rcPort);
        EXPECT_EQ(options.windowX, c.x);
        EXPECT_EQ(options.windowY, c.y);
    }
}

TEST(CommandLineTest, FlagsAndStartMode)
{
    const CommandLineOptions_t none = ParseCommandLine({});
    EXPECT_FALSE(none.allowMultiple || none.startVisible || none.startDocked);
    const CommandLineOptions_t both = ParseCommandLine({"-startdocked", "-allowmultiple", "-startvisible"});
    EXPECT_TRUE(both.allowMultiple && both.startVisible && both.startDocked);
    // A flag in another case is not the flag.
    EXPECT_FALSE(ParseCommandLine({"-AllowMultiple", "-startvisible2"}).allowMultiple);
}

// A number that is not a whole decimal number of its type is ignored with a
// warning: it never becomes another port or position.
TEST(CommandLineTest, NumbersAreStrict)
{
    // Each text breaks one rule for a port: too large, negative, characters or spaces around the
    // digits, empty, hexadecimal, two signs, a fraction, or too long for 32 bits.
    for (const char* bad : {"65536", "70000", "-1", "80x", " 80", "80 ", "", "0x50", "+-5", "8.0", "99999999999"}) {
        SCOPED_TRACE(bad);
        const CommandLineOptions_t options = ParseCommandLine({"-allowrcport", bad, "-x", bad, "-y", bad});
        EXPECT_EQ(options.remoteControlPort, 0);
        // These three are whole numbers that only the port cannot hold. As positions they are
        // valid, so x and y are not expected to be unset.
        const bool fitsInt = std::string(bad) == "65536" || std::string(bad) == "70000" || std::string(bad) == "-1";
        if (!fitsInt) {
            EXPECT_EQ(options.windowX, CommandLineOptions_t::kNoPosition);
            EXPECT_EQ(options.windowY, CommandLineOptions_t::kNoPosition);
        }
        // A text that fits a position warns at least for the port; any other warns for the port, x
        // and y, hence three.
        EXPECT_GE(options.warnings.size(), fitsInt ? 1u : 3u);
    }
    // The ends of each range are still accepted, without a warning, and so is a single leading
    // plus.
    const CommandLineOptions_t edge =
        ParseCommandLine({"-allowrcport", "+65535", "-x", "-2147483648", "-y", "2147483647"});
    EXPECT_EQ(edge.remoteControlPort, 65535);
    EXPECT_EQ(edge.windowX, INT32_MIN);
    EXPECT_EQ(edge.windowY, INT32_MAX);
    EXPECT_TRUE(edge.warnings.empty());
    // One more than the largest 32-bit value is treated as not given; it does not wrap round to a
    // negative position.
    EXPECT_EQ(ParseCommandLine({"-x", "2147483648"}).windowX, CommandLineOptions_t::kNoPosition);
}

// The position after the 5000 characters shows that the long argument does not disturb the parsing
// of the next one.
TEST(CommandLineTest, LongLanguageIsKeptWhole)
{
    const std::string language(5000, 'a');
    const CommandLineOptions_t options = ParseCommandLine({"-lang:" + language, "-x", "7"});
    EXPECT_EQ(options.language, language);
    EXPECT_EQ(options.windowX, 7);
}

TEST(OptionsFileTest, AllowClientUpdatesToken)
{
    tavrelo::test::TempFolder folder;
    const std::string path = folder.Path(kOptionsFileName);
    // The file does not exist yet: without it, updates are not allowed.
    EXPECT_FALSE(ReadAllowClientUpdates(path));
    // The token may stand on any line and in any case, but it must be a word of its own between
    // spaces or line ends. A tab does not separate words, so a tab on either side makes it another
    // word, as "=1" does.
    const struct {
        const char* content;
        bool allow;
    } cases[] = {
        {"ALLOWCLIENTUPDATES", true},
        {"allowclientupdates\n", true},
        {"Verbose  AllowClientUpdates other\n", true},
        {"first line\r\nALLOWCLIENTUPDATES\r\n", true},
        {"something\nelse\nALLOWCLIENTUPDATES", true},
        {"ALLOWCLIENTUPDATES=1", false},
        {"\tALLOWCLIENTUPDATES", false},
        {"ALLOWCLIENTUPDATES\t", false},
        {"ALLOW CLIENTUPDATES", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The file must hold this row's content alone; a token left from an earlier row would turn
        // a false row true.
        tavrelo::test::WriteFile(path, c.content);
        EXPECT_EQ(ReadAllowClientUpdates(path), c.allow);
    }
}

TEST(TranslationsTest, DefaultLanguageIsOneOfTheTenOrEnglish)
{
    // Both variables take precedence over LANG in the usual locale lookup, so a value from the
    // machine running the test could hide the one set for each row.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // Language and region must both match. Another region does not fall back to its language:
    // "de_AT" gives "en_US", not "de_DE".
    const struct {
        const char* lang;
        const char* expected;
    } cases[] = {
        {"ar_SA.UTF-8", "ar_SA"}, {"zh_TW.UTF-8", "zh_TW"}, {"de_DE.UTF-8", "de_DE"}, {"en_US.UTF-8", "en_US"},
        {"es_ES.UTF-8", "es_ES"}, {"fr_FR.UTF-8", "fr_FR"}, {"ja_JP.UTF-8", "ja_JP"}, {"pt_BR.UTF-8", "pt_BR"},
        {"hi_IN.UTF-8", "hi_IN"}, {"zh_CN.UTF-8", "zh_CN"}, {"en_GB.UTF-8", "en_US"}, {"de_AT.UTF-8", "en_US"},
        {"es_MX.UTF-8", "en_US"}, {"pt_PT.UTF-8", "en_US"}, {"C.UTF-8", "en_US"},
    };
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetDefaultLanguage(), c.expected) << c.lang;
    }
}

// The catalogue is read relative to the current folder; a language that is
// not a plain folder name never names one.
TEST(TranslationsTest, LoadsThePlainLanguagesCatalogueOnly)
{
    tavrelo::test::TempFolder folder;
    // msgfmt compiles the text catalogue into the binary .mo file at the path the loader derives
    // from the language name.
    ASSERT_TRUE(tavrelo::test::Shell("mkdir -p '" + folder.Path("Resources/lang/de_DE/LC_MESSAGES") +
                                     "' && msgfmt -o '" +
                                     folder.Path("Resources/lang/de_DE/LC_MESSAGES/translations.mo") + "' '" +
                                     TAVRELO_TEST_FIXTURES "/shell/de_DE.po'"));
    // A catalogue outside the folder that "../" would reach.
    ASSERT_TRUE(tavrelo::test::Shell("mkdir -p '" + folder.Path("evil/LC_MESSAGES") + "' && cp '" +
                                     folder.Path("Resources/lang/de_DE/LC_MESSAGES/translations.mo") + "' '" +
                                     folder.Path("evil/LC_MESSAGES/translations.mo") + "'"));
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // From here on, "Resources/lang" means the folder built above. The previous folder was saved
    // first, because it could not be found again afterwards.
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);

    tavrelo::MOReaderSingleton* catalogue = tavrelo::MOReaderSingleton::GetInstance();
    std::string language;
    const std::string longName(5000, 'a');
    // Seen from Resources/lang, both names with "../" lead to the "evil" folder, which holds a
    // valid catalogue. They would load if the name were simply put into the path, so the refusal
    // must come from the name itself.
    for (const std::string& refused :
         {std::string("../../evil"), std::string("de_DE/../../../evil"), std::string(), longName}) {
        EXPECT_FALSE(LoadTranslations(refused)) << refused;
        catalogue->GetLanguage(language);
        EXPECT_EQ(language, "en_US");
        // Without a catalogue the lookup returns the text it was asked for, here the English one.
        EXPECT_EQ(catalogue->pgettext("Client UI - ", "Quit"), "Quit");
    }
    EXPECT_TRUE(LoadTranslations("de_DE"));
    catalogue->GetLanguage(language);
    EXPECT_EQ(language, "de_DE");
    EXPECT_EQ(catalogue->pgettext("Client UI - ", "Quit"), "Beenden");
    // A plain name, but no catalogue exists for it. The failed load also drops the German one
    // loaded before, so "Quit" is no longer "Beenden".
    EXPECT_FALSE(LoadTranslations("fr_FR"));
    EXPECT_EQ(catalogue->pgettext("Client UI - ", "Quit"), "Quit");
    // The current folder belongs to the whole process, and this one is temporary, so later tests
    // must not be left in it.
    ASSERT_EQ(chdir(previous), 0);
}

TEST(WindowPlacementTest, SizeForTheScreen)
{
    // In these rows the minimum is 85% and the maximum 146% of the size, rounded down: a width of
    // 722 gives 613 and 1054. The size grows with the larger screens but is the same for heights
    // 720 and 1080, so it does not shrink further there.
    const struct {
        QSize screen, size, minimum, maximum;
    } cases[] = {
        {{1920, 1080}, {722, 510}, {613, 433}, {1054, 744}},
        {{2560, 1440}, {906, 640}, {770, 544}, {1322, 934}},
        {{1280, 720}, {722, 510}, {613, 433}, {1054, 744}},
        {{3840, 2160}, {1361, 961}, {1156, 816}, {1987, 1403}},
    };
    for (const auto& c : cases) {
        const DialogSize_t size = ComputeDialogSize(c.screen);
        EXPECT_EQ(size.size, c.size) << c.screen.height();
        EXPECT_EQ(size.minimum, c.minimum) << c.screen.height();
        EXPECT_EQ(size.maximum, c.maximum) << c.screen.height();
    }
}

TEST(WindowPlacementTest, CentredOnTheIconInsideTheWorkArea)
{
    // The work area ends at 1040, so the first icon at y 1060 lies below it, as in a panel along
    // the bottom of the screen.
    const QRect work(0, 0, 1920, 1040);
    const QRect window(0, 0, 722, 510);
    // Near the bottom-right corner: 10 pixels from the work area's edges.
    QRect placed = PlaceAtTrayIcon(window, QPoint(1900, 1060), work);
    EXPECT_EQ(placed.size(), window.size());
    // right() and bottom() of a QRect name the last pixel inside it: work.right() is 1919, so the
    // window ends at 1909. Centred on the icon it would reach past 2200.
    EXPECT_EQ(placed.right(), work.right() - 10);
    EXPECT_EQ(placed.bottom(), work.bottom() - 10);
    // Near the top-left corner of a second screen.
    const QRect second(1920, 0, 2560, 1440);
    placed = PlaceAtTrayIcon(window, QPoint(1925, 5), second);
    // The margin counts from the second screen's own left edge: 1920 + 10 is 1930.
    EXPECT_EQ(placed.topLeft(), QPoint(1930, 10));
    // In the middle: centred on the icon.
    placed = PlaceAtTrayIcon(window, QPoint(960, 500), work);
    // The window then covers x 600 to 1321 and y 246 to 755, clear of every margin, so nothing
    // moves it off the icon.
    EXPECT_EQ(placed.center(), QPoint(960, 500));
}

}  // namespace
