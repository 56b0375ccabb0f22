/*
 * Checks the SHA1 class against well-known test values and against the sha1sum tool. Digest runs
 * the full sequence of Reset, Input and Result, and Hex turns the five result words into the 40
 * digits that sha1sum prints. The last cases cover input in pieces, repeated results and recovery
 * through Reset.
 */
#include "SHA1.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Hex(const uint32_t words[5])
{
    // Five words of eight digits make 40 characters, plus one for the NUL. The format pads with
    // zeros, so a small word keeps its eight places.
    char text[41];
    std::snprintf(text, sizeof(text), "%08x%08x%08x%08x%08x", words[0], words[1], words[2], words[3], words[4]);
    return text;
}

std::string Digest(const std::string& text)
{
    SHA1 sha;
    sha.Reset();
    sha.Input(text.c_str());
    uint32_t words[5] = {0};
    EXPECT_TRUE(sha.Result(words));
    return Hex(words);
}

// The digest that sha1sum prints for the bytes of text.
std::string Sha1sum(const std::string& text)
{
    // mkstemp writes the real name over the X characters, so this must be an array and not a
    // pointer to a literal.
    char path[] = "/tmp/sha1-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string command = std::string("sha1sum ") + path;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    unlink(path);
    // The digest comes first on the line, before the file name. If the tool printed nothing, the
    // result is empty and the comparison fails.
    return out.substr(0, 40);
}

}  // namespace

TEST(Sha1Test, StandardVectors)
{
    EXPECT_EQ(Digest(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Digest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1Test, PaddingBoundariesMatchSha1sum)
{
    if (std::system("command -v sha1sum > /dev/null") != 0) {
        GTEST_SKIP() << "sha1sum is not installed";
    }
    // Padding adds one byte and an 8-byte length up to a multiple of 64. 55 + 1 + 8 = 64 just
    // fills a block, while 56 needs a second one; 119 and 120 are the same edge one block later.
    for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            // Gives codes from 33 to 122, so no NUL byte ends the text early.
            text += static_cast<char>('!' + (i * 7) % 90);
        }
        EXPECT_EQ(Digest(text), Sha1sum(text)) << length << " bytes";
    }
}

TEST(Sha1Test, InputsChainAndResultRepeats)
{
    SHA1 sha;
    sha.Reset();
    sha.Input("ab").Input("").Input("c");
    uint32_t first[5] = {0};
    uint32_t second[5] = {0};
    ASSERT_TRUE(sha.Result(first));
    ASSERT_TRUE(sha.Result(second));
    EXPECT_EQ(Hex(first), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(second), Hex(first));
    // A text is hashed up to its NUL byte.
    EXPECT_EQ(Digest(std::string("abc\0def", 7)), Hex(first));
}

TEST(Sha1Test, InputAfterResultCorrupts)
{
    SHA1 sha;
    sha.Reset();
    sha.Input("abc");
    uint32_t words[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(sha.Result(words));
    sha.Input("more");
    // The known values show whether a failing Result writes to the array.
    uint32_t untouched[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(sha.Result(untouched));
    EXPECT_EQ(untouched[0], 1u);
    EXPECT_EQ(untouched[4], 5u);
    sha.Reset();
    ASSERT_TRUE(sha.Input("abc").Result(words));
    EXPECT_EQ(Hex(words), "a9993e364706816aba3e25717850c26c9cd0d89d");
}
