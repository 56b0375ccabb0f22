// The version reply read from bytes written out here, without a display:
// every field at its offset, the legacy forms and the short replies.

#include "ConnectionMessages.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

// Writes the low byte first; each cast keeps the lowest eight bits of the shifted value.
// 0x00020005 becomes 05 00 02 00.
std::string U32(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
std::string U64(uint64_t v)
{
    // The low half goes first, which makes all eight bytes little-endian.
    return U32(static_cast<uint32_t>(v)) + U32(static_cast<uint32_t>(v >> 32));
}
std::string Str(const std::string& text)
{
    // A four-byte length comes before the text and no terminator follows, so "Room 4" takes 4 + 6
    // = 10 bytes.
    return U32(static_cast<uint32_t>(text.size())) + text;
}

// "0b1c3d5e-7f80-4a1b-9c2d-3e4f5a6b7c8d" as it travels: three little-endian
// parts, then eight bytes.
const std::string ID_BYTES("\x5e\x3d\x1c\x0b\x80\x7f\x1b\x4a\x9c\x2d\x3e\x4f\x5a\x6b\x7c\x8d", 16);
const UUID ID("0b1c3d5e-7f80-4a1b-9c2d-3e4f5a6b7c8d");
// Chosen to differ from the address inside HEAD, so a test can tell which of the two ended up in
// the result.
constexpr uint32_t CONNECTED_TO = 0xC0A80114u;  // 192.168.1.20
// The value expected when a reply counts as legacy; it replaces the 0x1F that HEAD carries.
constexpr uint64_t LEGACY_CAPABILITIES = 0x0000011809BA20CFull;

// Fields 1 to 11: version, id, name, host name, address 10.0.0.9, port
// 53100, software 1.3.2, available 0, second 1, third 1, capabilities 0x1F.
const std::string HEAD = U32(0x00020005u) + ID_BYTES + Str("Room 4") + Str("room4") + U32(0x0A000009u) +
                         std::string("\x6C\xCF", 2) + U64(0x0001000300020000ull) + std::string("\0\1\1", 3) + U64(0x1F);

// The version starts at 0, so a reply too short to hold one can be recognised.
struct Read {
    uint32_t version = 0;
    DisplayInformation info;
};

Read ReadReply(const std::string& bytes, DisplayInformation before = DisplayInformation())
{
    RefHolder<IDataStream> stream;
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    stream.Attach(raw);
    stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Read read;
    // The record is preloaded with the caller's values, which lets a test see which fields the
    // reader overwrites and which it leaves alone.
    read.info = before;
    ConnectionMessages::ReadVersionReply(stream.Get(), CONNECTED_TO, &read.version, &read.info);
    return read;
}

TEST(VersionReply, EveryFieldOfAFullReply)
{
    const Read r = ReadReply(HEAD + Str("Zephrane") + Str("Enterprise") + U32(25) + U32(2) + Str("Lobby") +
                             Str("Floor 2") + U64(0x0001000300000000ull));
    EXPECT_EQ(r.version, 0x00020005u);
    EXPECT_EQ(r.info.id, ID);
    EXPECT_EQ(r.info.name, "Room 4");
    EXPECT_EQ(r.info.hostName, "room4");
    EXPECT_EQ(r.info.ipv4, CONNECTED_TO) << "the address we reached, not the one reported";
    // The two port bytes 6C CF are read low byte first as 0xCF6C, which is 53100.
    EXPECT_EQ(r.info.port, 53100);
    EXPECT_EQ(r.info.softwareVersion, 0x0001000300020000ull);
    EXPECT_FALSE(r.info.available);
    EXPECT_TRUE(r.info.secondFlag);
    EXPECT_TRUE(r.info.thirdFlag);
    EXPECT_EQ(r.info.capabilities, 0x1Fu);
    EXPECT_EQ(r.info.product, "Zephrane");
    EXPECT_EQ(r.info.edition, "Enterprise");
    EXPECT_EQ(r.info.editionCount, 25u);
    ASSERT_EQ(r.info.tags.size(), 2u);
    // The reply carries just the names of the tags; the second member of each tag is expected to
    // be 0.
    EXPECT_EQ(r.info.tags[0], INetworkCuration::Tag("Lobby", 0));
    EXPECT_EQ(r.info.tags[1], INetworkCuration::Tag("Floor 2", 0));
    EXPECT_EQ(r.info.minimumClientVersion, 0x0001000300000000ull);
}

TEST(VersionReply, LegacyAndShortReplies)
{
    // The expected values follow from the product name. If it is missing or empty, the reply is
    // legacy: default product, no edition, edition count 1 and the legacy capabilities, even when
    // an edition such as "Old" was sent.
    struct Case {
        const char* what;
        std::string bytes;
        std::string product;
        std::string edition;
        uint32_t editionCount;
        uint64_t capabilities;
        size_t tags;
    };
    // "Software" in exactly this spelling gives 9999 in place of the 25 sent, while "software"
    // keeps the 25. A missing edition count gives 0. A tag count of 0xFFFFFFFF with one name
    // yields one tag, because reading ends with the data.
    const Case cases[] = {
        {"ends after the capabilities", HEAD, "Zephrane", "", 1, LEGACY_CAPABILITIES, 0},
        {"empty product: the uint32 after the edition is the tag count",
         HEAD + Str("") + Str("Old") + U32(1) + Str("Lobby"), "Zephrane", "", 1, LEGACY_CAPABILITIES, 1},
        {"edition Software", HEAD + Str("Zephrane") + Str("Software") + U32(25), "Zephrane", "Software", 9999, 0x1F, 0},
        {"edition software, lower case", HEAD + Str("Zephrane") + Str("software") + U32(25), "Zephrane", "software", 25,
         0x1F, 0},
        {"no edition count", HEAD + Str("Zephrane") + Str("Enterprise"), "Zephrane", "Enterprise", 0, 0x1F, 0},
        {"a tag count far beyond the names sent", HEAD + Str("P") + Str("E") + U32(3) + U32(0xFFFFFFFFu) + Str("A"),
         "P", "E", 3, 0x1F, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = ReadReply(c.bytes);
        EXPECT_EQ(r.version, 0x00020005u);
        EXPECT_EQ(r.info.product, c.product);
        EXPECT_EQ(r.info.edition, c.edition);
        EXPECT_EQ(r.info.editionCount, c.editionCount);
        EXPECT_EQ(r.info.capabilities, c.capabilities);
        EXPECT_EQ(r.info.tags.size(), c.tags);
        // None of these replies reaches the last field, so it stays 0.
        EXPECT_EQ(r.info.minimumClientVersion, 0u);
    }
}

TEST(VersionReply, MissingFieldsKeepTheirDefaults)
{
    // Ends after the software version: the flags take their defaults, the
    // third keeps what it was, and the display counts as legacy.
    DisplayInformation before;
    // The first two flags below are set to the opposite of their defaults, so the expectations
    // hold only if the reader writes the defaults itself.
    before.thirdFlag = true;
    before.available = false;
    before.secondFlag = true;
    // The parts are version 4, id 16, name 10, host name 9, address 4, port 2 and software version
    // 8. These 53 bytes end just before the three flags.
    Read r = ReadReply(HEAD.substr(0, 4 + 16 + 10 + 9 + 4 + 2 + 8), before);
    EXPECT_TRUE(r.info.available);
    EXPECT_FALSE(r.info.secondFlag);
    EXPECT_TRUE(r.info.thirdFlag);
    EXPECT_EQ(r.info.capabilities, LEGACY_CAPABILITIES);
    EXPECT_EQ(r.info.softwareVersion, 0x0001000300020000ull);

    // An empty reply leaves the version unset (the caller's 0 then fails the
    // version check) and every field at its default.
    r = ReadReply("");
    EXPECT_EQ(r.version, 0u);
    EXPECT_TRUE(r.info.id.IsNil());
    // The address is supplied by the caller and not by the reply, so it is set even when nothing
    // could be read.
    EXPECT_EQ(r.info.ipv4, CONNECTED_TO);
    EXPECT_EQ(r.info.softwareVersion, 0u);
    EXPECT_EQ(r.info.product, "Zephrane");
    EXPECT_TRUE(r.info.tags.empty());
}

}  // namespace
