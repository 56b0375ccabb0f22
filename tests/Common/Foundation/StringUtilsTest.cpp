/*
 * Runs the string helpers on fixed inputs and compares the results with literals written out by
 * hand. Converted UTF-8 is turned into hex digits first, so that a mismatch prints as readable
 * bytes. Wide strings here hold UTF-16 code units, one to an element, so a character above U+FFFF
 * takes two elements in both directions of the conversion.
 */
#include "StringUtils.h"

#include <gtest/gtest.h>

namespace tavrelo {
namespace {

std::string Hex(const std::string& bytes)
{
    std::string out;
    // Read as unsigned so that a byte such as 0xC3 is passed as 195, not as a negative number
    // where char is signed.
    for (unsigned char c : bytes) {
        out += ByteToHex(c);
    }
    return out;
}

TEST(StringUtils, Formatting)
{
    EXPECT_EQ(FormatString("%s-%d", "ab", 42), "ab-42");
    EXPECT_EQ(FormatString("0123456789"), "0123456789");  // exactly 10 characters
    EXPECT_EQ(FormatString("%s", ""), "");
    const std::string longText(5000, 'q');
    EXPECT_EQ(FormatString("[%s]", longText.c_str()), "[" + longText + "]");
    EXPECT_EQ(FormatString("%08x", 0x4bb66990u), "4bb66990");
}

TEST(StringUtils, ReplaceAll)
{
    // An empty search text is a valid input that changes nothing.
    struct Row {
        const char *text, *search, *replacement, *expected;
    } rows[] = {
        {"a%3Ab%3Ac", "%3A", ":", "a:b:c"},     {"abc", "", "x", "abc"}, {"abc", "b", "b", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
        {"x%2C%3B%0A", "%2C", ",", "x,%3B%0A"}, {"", "a", "b", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ReplaceAll(r.text, r.search, r.replacement), r.expected) << r.text;
    }
}

TEST(StringUtils, SplitString)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitString("a,,b,", ','), (V{"a", "", "b"}));
    EXPECT_EQ(SplitString("", ','), V{});
    // A separator ends a piece but opens none after it: one lone comma gives one empty piece, not
    // two, and empty text gives none.
    EXPECT_EQ(SplitString(",", ','), (V{""}));
    EXPECT_EQ(SplitString("one", ','), (V{"one"}));
}

TEST(StringUtils, Utf16ToUtf8)
{
    std::string out;
    EXPECT_TRUE(Utf16ToUtf8(std::wstring{L'A', 0x00E9, 0x20AC}, out));
    EXPECT_EQ(Hex(out), "41C3A9E282AC");
    // The pair stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes.
    EXPECT_TRUE(Utf16ToUtf8(std::wstring{0xD83D, 0xDE00}, out));
    EXPECT_EQ(Hex(out), "F09F9880");

    // Strict: a lone surrogate fails with the text before it converted.
    EXPECT_FALSE(Utf16ToUtf8(std::wstring{L'a', 0xDC00, L'b'}, out));
    EXPECT_EQ(out, "a");
    EXPECT_FALSE(Utf16ToUtf8(std::wstring{L'a', 0xD800, L'b'}, out));
    EXPECT_EQ(out, "a");
    // Lenient: encoded by itself as three bytes.
    EXPECT_TRUE(Utf16ToUtf8(std::wstring{0xD800, L'b'}, out, true));
    EXPECT_EQ(Hex(out), "EDA08062");
    EXPECT_TRUE(Utf16ToUtf8(std::wstring{0xDC00}, out, true));
    EXPECT_EQ(Hex(out), "EDB080");
    // A trailing high surrogate is encoded by itself in both modes.
    EXPECT_TRUE(Utf16ToUtf8(std::wstring{L'x', 0xD800}, out));
    EXPECT_EQ(Hex(out), "78EDA080");
}

TEST(StringUtils, Utf8ToUtf16)
{
    std::wstring out;
    EXPECT_TRUE(Utf8ToUtf16("\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, (std::wstring{0xD83D, 0xDE00}));
    // The length is given so that the NUL becomes part of the string; the conversion stops there
    // and still succeeds.
    EXPECT_TRUE(Utf8ToUtf16(std::string("ab\0cd", 5), out));
    EXPECT_EQ(out, L"ab");
    EXPECT_TRUE(Utf8ToUtf16("\xE2\x82\xAC\xC3\xA9", out));
    EXPECT_EQ(out, (std::wstring{0x20AC, 0x00E9}));
    EXPECT_TRUE(Utf8ToUtf16("\xED\xA0\x80z", out));  // encoded surrogate dropped
    EXPECT_EQ(out, L"z");

    std::string back;
    ASSERT_TRUE(Utf8ToUtf16("caf\xC3\xA9 \xF0\x9F\x98\x80", out));
    ASSERT_TRUE(Utf16ToUtf8(out, back));
    EXPECT_EQ(back, "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(StringUtils, CaseHexAndVersionSuffix)
{
    std::string up;
    StringToUpper("Key/Path.jpg", up);
    EXPECT_EQ(up, "KEY/PATH.JPG");
    std::string lower = "MiXeD.PNG";
    ToLower(lower);
    EXPECT_EQ(lower, "mixed.png");

    EXPECT_EQ(ByteToHex(10), "0A");
    EXPECT_EQ(ByteToHex(255), "FF");
    EXPECT_EQ(ByteToHex(0), "00");

    std::string suffix;
    EXPECT_EQ(BuildVersionSuffix(1, 0xC0A80105u, 0, 53100, false, suffix), 0);
    // 53100 is 0xCF6C. The zero third argument adds no B part, just as a zero address and port add
    // nothing in the next case.
    EXPECT_EQ(suffix, "_V1AC0A80105PCF6C");
    BuildVersionSuffix(1, 0, 0, 0, false, suffix);
    EXPECT_EQ(suffix, "_V1");
    BuildVersionSuffix(12, 0, 0x0000ABCDu, 1, true, suffix);
    EXPECT_EQ(suffix, "_V12B0000ABCDP0001L");
}

}  // namespace
}  // namespace tavrelo
