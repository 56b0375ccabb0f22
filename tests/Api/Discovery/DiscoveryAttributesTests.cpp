// The attribute string and its tag list: a table of strings and the tags
// they yield, the tag order and the filter test.

#include "DiscoveryAttributes.h"
#include "DiscoveryDatagramParser.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "SimDiscoverySender.h"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <utility>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

using Tags = std::vector<std::pair<std::string, int>>;

Tags Parse(const std::string& attributes)
{
    std::set<IDiscovery::Tag> tags;
    tags.insert(IDiscovery::Tag("stale", 9));  // replaced by every parse
    DiscoveryAttributes::ParseTags(attributes, &tags);
    Tags out;
    for (const auto& tag : tags) {
        out.emplace_back(tag.name, tag.colorIndex);
    }
    return out;
}

TEST(DiscoveryAttributes, TableOfAttributeStrings)
{
    const std::string longValue(2000, 'x');
    const std::string name255(255, 'n');
    const std::string name256(256, 'n');
    const struct {
        std::string attributes;
        Tags tags;
    } cases[] = {
        {"TG=Floor%3A2:1,Lab:0;", {{"Floor:2", 1}, {"Lab", 0}}},
        {"XX=5;TG=Lab:3;", {{"Lab", 3}}},
        {"tg=Lab:1;", {}},
        {"TG=Lab:1", {}},
        {"TG=;", {}},
        {"TG=Lab:1,LAB:2;", {{"Lab", 1}}},
        {"TG=Lab:300;", {{"Lab", 44}}},
        {"TG=Lab:-1;", {{"Lab", 255}}},
        {"TG=Lab:x,Hall:2;", {{"Hall", 2}}},
        {"", {}},
        {";;;", {}},
        // Keys of three letters, leading blanks and non-letters are skipped.
        {"TGX=Lab:1;", {}},
        {" TG=Lab:1;", {}},
        {"1G=Lab:1;TG=Hall:2;", {{"Hall", 2}}},
        // Escapes inside names; only these three are decoded.
        {"TG=a%2Cb:1,c%3Bd:2,e%20f:3;", {{"a,b", 1}, {"c;d", 2}, {"e%20f", 3}}},
        // An entry without ":" runs on into the next one.
        {"TG=Lab,Hall:2;", {{"Hall", 2}, {"Lab,Hall", 2}}},
        // Blanks and a sign before the number are allowed.
        {"TG=Lab: +7;", {{"Lab", 7}}},
        {"TG=:1,Lab:2;", {{"Lab", 2}}},
        // Two TG pairs both count.
        {"TG=A:1;TG=B:2;", {{"A", 1}, {"B", 2}}},
        // A newline (from "%0A") is an ordinary character of a value.
        {"AB=x\ny;TG=Lab:1;", {{"Lab", 1}}},
        // Names up to 255 characters; a longer one yields no tag.
        {"TG=" + name255 + ":4;", {{name255, 4}}},
        {"TG=" + name256 + ":4,Lab:1;", {{"Lab", 1}}},
        // A value beyond 1024 characters is cut to its first 1024: the tag
        // inside the cut part is read, the one behind it is not.
        {"TG=Lab:1," + longValue + ",Hall:2;", {{"Lab", 1}}},
        // Text after an embedded 0 byte is not part of the pair.
        {std::string("TG=Lab:1\0,Hall:2;", 17), {{"Lab", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes.substr(0, 60));
        const Tags got = Parse(c.attributes);
        EXPECT_EQ(got, c.tags);
    }
    // A number too large for any integer still yields its tag, without
    // undefined overflow (UBSan watches).
    const Tags huge = Parse("TG=Lab:99999999999999999999999;");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].first, "Lab");
}

TEST(DiscoveryAttributes, AnyInputYieldsBoundedTags)
{
    // Random texts over the characters that matter to the parser, some of
    // them long; AddressSanitizer checks every access.
    const char characters[] = "TGtgX=:;,%3AC2B-+0123456789 \n\0";
    const std::string alphabet(characters, sizeof(characters) - 1);
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        const size_t length = (round % 10 == 0) ? 3000 : random() % 64;
        std::string text;
        if (round % 2 == 0) {
            text = "TG=";
        }
        for (size_t i = 0; i < length; ++i) {
            text += alphabet[random() % alphabet.size()];
        }
        std::set<IDiscovery::Tag> tags;
        DiscoveryAttributes::ParseTags(text, &tags);
        for (const auto& tag : tags) {
            ASSERT_FALSE(tag.name.empty());
            ASSERT_LE(tag.name.size(), DiscoveryAttributes::MAX_TAG_NAME);
        }
    }
}

TEST(DiscoveryAttributes, OrderIgnoresCaseAndShorterNamesComeFirst)
{
    std::set<IDiscovery::Tag> tags;
    for (const char* name : {"beta", "ALPHA", "alpha", "Alp", "b"}) {
        tags.insert(IDiscovery::Tag(name, 0));
    }
    std::vector<std::string> names;
    for (const auto& tag : tags) {
        names.push_back(tag.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alp", "ALPHA", "b", "beta"}));
    EXPECT_TRUE(IDiscovery::Tag("Lab", 1) == IDiscovery::Tag("LAB", 2));
    // Upper-casing puts '_' (0x5F) after letters, unlike a lower-case compare.
    EXPECT_LT(DiscoveryAttributes::CompareNames("z", "_"), 0);
}

TEST(DiscoveryAttributes, FilterNeedsEveryNameWithoutRegardToCase)
{
    std::set<IDiscovery::Tag> lab{IDiscovery::Tag("Lab", 0)};
    EXPECT_TRUE(DiscoveryAttributes::MatchesFilter(lab, {"lab"}));
    EXPECT_FALSE(DiscoveryAttributes::MatchesFilter(lab, {"Lab", "Hall"}));
    EXPECT_TRUE(DiscoveryAttributes::MatchesFilter({}, {}));
    EXPECT_FALSE(DiscoveryAttributes::MatchesFilter({}, {"Lab"}));
}

TEST(DiscoveryAttributes, TagSerializesNameColourAndCount)
{
    IDiscovery::Tag tag("Lab", 7);
    tag.count = 3;
    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);
    ASSERT_EQ(tag.Serialize(stream.Get()), RESULT_OK);
    uint32_t size = 0;
    stream->GetSize(size);
    EXPECT_EQ(size, 4u + 3u + 1u + 4u);
    stream->SetPosition(0);
    IDiscovery::Tag back;
    ASSERT_EQ(back.Deserialize(stream.Get()), RESULT_OK);
    EXPECT_EQ(back.name, "Lab");
    EXPECT_EQ(back.colorIndex, 7);
    EXPECT_EQ(back.count, 3u);
    EXPECT_EQ(tag.Serialize(nullptr), RESULT_INVALID_POINTER);
}

}  // namespace

namespace {

// The simulator's datagrams are what a display sends, byte for byte, and
// what the client's listener reads back.
TEST(SimDiscoverySender, WritesTheDisplaysTextFormat)
{
    tavrelo::sim::SimAnnouncement a;
    a.id = UUID("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    a.ipv4 = 0xC0A80105u;
    a.port = 53100;
    a.flags = 1;
    a.name = "Meeting Room";
    a.attributes = "AB=x;";
    EXPECT_EQ(tavrelo::sim::SimDiscoverySender::Format(a),
              "DISC4bb66990-daad-11e3-9c1a-0800200c9a66-c0a80105-cf6c-1-Meeting Room\n"
              "1b4e28ba-2fa1-11d2-883f-0016d3cca427\nAB=x;");
    a.attributes = "TG=A:1;\nXX=2;";
    DiscoveryAnnouncement parsed;
    ASSERT_TRUE(DiscoveryDatagramParser(tavrelo::sim::SimDiscoverySender::SERVICE_ID)
                    .Parse(tavrelo::sim::SimDiscoverySender::Format(a).c_str(),
                           tavrelo::sim::SimDiscoverySender::Format(a).size(), &parsed));
    EXPECT_EQ(parsed.attributes, "TG=A:1;\nXX=2;");
    a.id = UUID();
    EXPECT_EQ(tavrelo::sim::SimDiscoverySender::Format(a),
              "DISC4bb66990-daad-11e3-9c1a-0800200c9a66-c0a80105-cf6c-1-Meeting Room");
}

}  // namespace
