// The discovery datagram parser on its own.
#include "DiscoveryDatagramParser.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrelo;

namespace {

// Calls the datagram parser directly, without a socket, so that each rule of the format can be
// checked on exact bytes. An accepted datagram is the magic and service id, three hexadecimal
// numbers and a name, optionally followed by a line with the display's id and then the attributes.
// The table pairs such inputs with the expected record or a rejection, and a second test covers
// where the parser stops reading.
const UUID SERVICE(std::string("4bb66990-daad-11e3-9c1a-0800200c9a66"));
const std::string HEAD = "DISC4bb66990-daad-11e3-9c1a-0800200c9a66-";
const std::string DISPLAY = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// One row of the table. For a rejected datagram the fields after accepted are placeholders, since
// the loop does not compare them.
struct Case {
    const char* what;
    std::string datagram;
    bool accepted;
    uint32_t ipv4;
    uint16_t port;
    uint32_t flags;
    std::string name;
    std::string id;  // text form; empty means nil
    std::string attributes;
};

TEST(DiscoveryDatagramParser, Table)
{
    const std::string longName(1500, 'n');
    const std::string longAttributes(1500, 'a');
    // Some rows show less obvious rules. Numbers are hexadecimal with or without 0x, so 0x10 is
    // 16. With CR LF the carriage return stays in the name, while id and attributes are
    // unaffected. In the attributes %0A becomes a line feed but the lower-case %0a stays as it is.
    // Blank lines and spaces before the id are skipped.
    const Case cases[] = {
        {"full example", HEAD + "c0a80105-cf6c-1-Meeting Room\n" + DISPLAY + "\nAB=x;", true, 0xc0a80105, 53100, 1,
         "Meeting Room", DISPLAY, "AB=x;"},
        {"name only", HEAD + "c0a80105-cf6c-1-Room", true, 0xc0a80105, 53100, 1, "Room", "", ""},
        {"no attributes", HEAD + "1-2-3-Room\n" + DISPLAY + "\n", true, 1, 2, 3, "Room", DISPLAY, ""},
        {"0x prefixes", HEAD + "0xA-0x10-0xff-R\n" + DISPLAY, true, 10, 16, 255, "R", DISPLAY, ""},
        {"CR LF line ends", HEAD + "1-2-3-Room\r\n" + DISPLAY + "\r\nA=1", true, 1, 2, 3, "Room\r", DISPLAY, "A=1"},
        {"encoded newlines", HEAD + "1-2-3-R\n" + DISPLAY + "\nAB=line1%0Aline2;%0a", true, 1, 2, 3, "R", DISPLAY,
         "AB=line1\nline2;%0a"},
        {"blank lines before id", HEAD + "1-2-3-R\n\n\n  " + DISPLAY, true, 1, 2, 3, "R", DISPLAY, ""},
        {"lower-case magic", "disc4bb66990-daad-11e3-9c1a-0800200c9a66-1-2-3-R", false, 0, 0, 0, "", "", ""},
        {"other service", "DISC4bb66991-daad-11e3-9c1a-0800200c9a66-1-2-3-R", false, 0, 0, 0, "", "", ""},
        {"upper-case service", "DISC4BB66990-DAAD-11E3-9C1A-0800200C9A66-1-2-3-R", false, 0, 0, 0, "", "", ""},
        {"missing number", HEAD + "1-2-R", false, 0, 0, 0, "", "", ""},
        {"empty name", HEAD + "1-2-3-\n" + DISPLAY, false, 0, 0, 0, "", "", ""},
        {"empty datagram", "", false, 0, 0, 0, "", "", ""},
        // Over-long fields are cut at their buffers and never run into the next field.
        {"long name", HEAD + "1-2-3-" + longName + "\n" + DISPLAY + "\nA", true, 1, 2, 3, std::string(1023, 'n'),
         DISPLAY, "A"},
        {"long id line", HEAD + "1-2-3-R\n" + DISPLAY + " " + std::string(300, 'f') + "\nA", true, 1, 2, 3, "R",
         DISPLAY, "A"},
        {"long attributes", HEAD + "1-2-3-R\n" + DISPLAY + "\n" + longAttributes, true, 1, 2, 3, "R", DISPLAY,
         std::string(1024, 'a')},
    };
    const DiscoveryDatagramParser parser(SERVICE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each row, so no field can carry over from the row before.
        DiscoveryAnnouncement record;
        const bool accepted = parser.Parse(c.datagram.data(), c.datagram.size(), &record);
        // Fatal on purpose: if the verdict is wrong, comparing the fields would say nothing
        // useful.
        ASSERT_EQ(c.accepted, accepted);
        if (!accepted) {
            continue;
        }
        EXPECT_EQ(c.ipv4, record.ipv4);
        EXPECT_EQ(c.port, record.port);
        EXPECT_EQ(c.flags, record.flags);
        EXPECT_EQ(c.name, record.name);
        // A default-constructed UUID stands for the nil id of datagrams without an id line.
        EXPECT_EQ(c.id.empty() ? UUID() : UUID(c.id), record.id);
        EXPECT_EQ(c.attributes, record.attributes);
    }
}

TEST(DiscoveryDatagramParser, StopsAtZeroByteAndAtTheReceiveBuffer)
{
    const DiscoveryDatagramParser parser(SERVICE);
    DiscoveryAnnouncement record;
    // The zero byte is added as a string of length one, because a \0 inside the literal would end
    // the text there.
    const std::string withZero = HEAD + "1-2-3-Ro" + std::string(1, '\0') + "om\n" + DISPLAY;
    ASSERT_TRUE(parser.Parse(withZero.data(), withZero.size(), &record));
    EXPECT_EQ("Ro", record.name);
    // The id after the zero byte is not read, although the length passed in covers it.
    EXPECT_TRUE(record.id.IsNil());

    // Only what fits a receive buffer is looked at.
    const std::string big = HEAD + "1-2-3-" + std::string(3000, 'n') + "\n" + DISPLAY;
    ASSERT_TRUE(parser.Parse(big.data(), big.size(), &record));
    EXPECT_EQ(1023u, record.name.size());
    // The id starts behind more than 3000 bytes and is not reached. In the table's long name row
    // it follows 1500 characters and is still found, so this nil comes from the limit on the whole
    // datagram and not from the cut name.
    EXPECT_TRUE(record.id.IsNil());
}

}  // namespace
