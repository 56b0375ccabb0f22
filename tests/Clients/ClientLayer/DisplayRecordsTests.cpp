// The records the client layer and the discovery manager compare: a
// display to connect to, the recent displays and the discovered displays.

#include "DisplayInformation.h"
#include "DisplayRecords.h"
#include "IDiscovery.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

// One edit for ExpectChanges: apply alters a copy of the base record, stillEqual tells whether the
// copy must still compare equal to it, and field merely labels a failure.
template <class Record>
struct Change {
    const char* field;
    std::function<void(Record&)> apply;
    bool stillEqual;
};

// Each edit is applied to a fresh copy of base, so edits do not add up and a failure points to a
// single field. Both operators are asked, because a record type may define == and != apart from
// each other and they could then disagree. An edit has to give its field a value that base does
// not hold already; otherwise one that is expected to differ fails.
template <class Record>
void ExpectChanges(const Record& base, const std::vector<Change<Record>>& changes)
{
    EXPECT_TRUE(base == base);
    for (const Change<Record>& change : changes) {
        Record other = base;
        change.apply(other);
        EXPECT_EQ(other == base, change.stillEqual) << change.field;
        EXPECT_EQ(other != base, !change.stillEqual) << change.field;
    }
}

TEST(DisplayRecordsTest, DefaultRecordsAreFullyInitialised)
{
    // Two default records compare equal, address and port included.
    const CommonDisplayInfo_t a;
    const CommonDisplayInfo_t b;
    EXPECT_TRUE(a.id.IsNil());
    EXPECT_EQ(a.ipv4Address, 0u);
    EXPECT_EQ(a.port, 0);
    EXPECT_TRUE(a == b);
    const AuthArguments_t args;
    EXPECT_TRUE(args.userName.empty() && args.role.empty() && args.password.empty() && args.screenKey.empty());
    const AppliedTag_t tag;
    // The tag's number is signed: zero by default, and -1 is kept as given.
    EXPECT_EQ(tag.colorIndex, 0);
    EXPECT_EQ(AppliedTag_t("Lab", -1).colorIndex, -1);
}

// The edit from "Room" to "room" is expected to differ, so names are compared with their case.
TEST(DisplayRecordsTest, ConnectTargetsCompareByIdNameAddressAndPort)
{
    CommonDisplayInfo_t base;
    base.id = UUID("aaaaaaaa-0000-0000-0000-000000000001");
    base.name = "Room";
    base.ipv4Address = 0x0A010203u;
    base.port = 53100;
    ExpectChanges<CommonDisplayInfo_t>(base, {
                                                 {"id", [](auto& r) { r.id = UUID(); }, false},
                                                 {"name", [](auto& r) { r.name = "room"; }, false},
                                                 {"address", [](auto& r) { r.ipv4Address = 0; }, false},
                                                 {"port", [](auto& r) { r.port = 53101; }, false},
                                             });
}

// The base leaves most fields at their defaults, and the edits count on them: setting available to
// false must make a difference, so its default has to be true, while the second and third flags
// have to start as false. A record with one tag more still equals the base.
TEST(DisplayRecordsTest, RecentDisplaysCompareEveryFieldButTheTags)
{
    DisplayInformation base;
    base.id = UUID("aaaaaaaa-0000-0000-0000-000000000001");
    base.name = "Room";
    ExpectChanges<DisplayInformation>(
        base, {
                  {"id", [](auto& r) { r.id = UUID(); }, false},
                  {"name", [](auto& r) { r.name = "Room 2"; }, false},
                  {"host name", [](auto& r) { r.hostName = "room"; }, false},
                  {"address", [](auto& r) { r.ipv4 = 1; }, false},
                  {"port", [](auto& r) { r.port = 1; }, false},
                  {"version", [](auto& r) { r.softwareVersion = 1; }, false},
                  {"available", [](auto& r) { r.available = false; }, false},
                  {"second flag", [](auto& r) { r.secondFlag = true; }, false},
                  {"third flag", [](auto& r) { r.thirdFlag = true; }, false},
                  {"product", [](auto& r) { r.product = "p"; }, false},
                  {"edition", [](auto& r) { r.edition = "e"; }, false},
                  {"edition count (the hardware value)", [](auto& r) { r.editionCount = 1; }, false},
                  {"capabilities", [](auto& r) { r.capabilities = 0x8; }, false},
                  {"minimum client version", [](auto& r) { r.minimumClientVersion = 1; }, false},
                  {"tags", [](auto& r) { r.tags.emplace_back("Lab", 1); }, true},
              });
}

// Case counts in the display's own name but not in the names of its tags. The low flag byte and
// bits 8 and 9 are left out of the comparison, so a display that changes nothing else is not taken
// for a changed one.
TEST(DisplayRecordsTest, DiscoveredDisplaysCompareWhatTheUserSees)
{
    DiscoveredDisplay base;
    base.id = UUID("aaaaaaaa-0000-0000-0000-000000000001");
    base.name = "Room";
    // Starting from one tag lets the edits tell a comparison of names from one of counts:
    // replacing Lab by Lib leaves one tag yet must differ, while LAB, or Lab with 7 in place of 1,
    // must still be equal.
    base.tags.insert(IDiscovery::Tag("Lab", 1));
    ExpectChanges<DiscoveredDisplay>(
        base, {
                  {"id", [](auto& r) { r.id = UUID(); }, false},
                  {"name in other case", [](auto& r) { r.name = "ROOM"; }, false},
                  {"address", [](auto& r) { r.ipv4 = 1; }, false},
                  {"port", [](auto& r) { r.port = 1; }, false},
                  {"bit 11", [](auto& r) { r.locked = true; }, false},
                  {"bits 12 to 13", [](auto& r) { r.flagBits12To13 = 2; }, false},
                  {"bit 14", [](auto& r) { r.flagBit14 = true; }, false},
                  {"user count", [](auto& r) { r.userCount = 3; }, false},
                  {"filter match", [](auto& r) { r.matchesFilterTags = true; }, false},
                  {"another tag", [](auto& r) { r.tags.insert(IDiscovery::Tag("Floor", 1)); }, false},
                  {"a tag renamed", [](auto& r) { r.tags = {IDiscovery::Tag("Lib", 1)}; }, false},
                  {"the tag in other case", [](auto& r) { r.tags = {IDiscovery::Tag("LAB", 1)}; }, true},
                  {"the tag's colour", [](auto& r) { r.tags = {IDiscovery::Tag("Lab", 7)}; }, true},
                  {"low flag byte", [](auto& r) { r.flagBits0To7 = 0x55; }, true},
                  {"bit 8", [](auto& r) { r.available = true; }, true},
                  {"bit 9", [](auto& r) { r.flagBit9 = true; }, true},
              });
}

}  // namespace
