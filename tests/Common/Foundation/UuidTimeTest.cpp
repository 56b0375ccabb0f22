/*
 * Checks UUID text, ordering and byte form, and the conversion and reading of clock times, against
 * fixed values. The UUID cases share one example id built from numbers, so that parsing is
 * compared with something the parser did not produce. Stream cases write an id into a network data
 * stream and read it back from the same stream. The clock case changes the process's time zone and
 * puts it back at its end.
 */
#include "DateTime.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "UUID.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>

namespace tavrelo {
namespace {

const char* const kExample = "4bb66990-daad-11e3-9c1a-0800200c9a66";

UUID Example()
{
    // The last argument holds the final two groups: its top 16 bits print as 9c1a, the other 48 as
    // 0800200c9a66.
    return UUID(0x4bb66990, 0xdaad, 0x11e3, 0x9c1a0800200c9a66ULL);
}

TEST(UUID, TextForm)
{
    EXPECT_EQ(UUID().ToString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(Example().ToString(), kExample);
    EXPECT_EQ(UUID(1, 2, 3, 0x0102030405060708ULL).ToString(), "00000001-0002-0003-0102-030405060708");
    std::ostringstream os;
    os << Example();
    EXPECT_EQ(os.str(), kExample);
    std::string out = "old";
    Example().ToString(out);
    EXPECT_EQ(out, kExample);
}

TEST(UUID, ParsingTable)
{
    // A text that has a hyphen but ends early keeps its first pieces and gets 0 for the rest. In
    // the zz row the last two groups come out as if their digits were joined: 3 and 4 give 0x34.
    struct Row {
        const char* text;
        UUID expected;
    } rows[] = {
        {kExample, Example()},
        {"4BB66990-DAAD-11E3-9C1A-0800200C9A66", Example()},
        {" 4bb66990- daad-11e3-9c1a-0800200c9a66", Example()},  // leading blanks skipped
        {"4bb66990daad11e39c1a0800200c9a66", UUID()},           // no hyphen
        {"", UUID()},
        {"12345678-abcd", UUID(0x12345678, 0xabcd, 0, 0)},
        {"12345678-abcd-ef01", UUID(0x12345678, 0xabcd, 0xef01, 0)},
        {"12345678-abcd-ef01-0203", UUID(0x12345678, 0xabcd, 0xef01, 0)},  // no 4th hyphen
        {"zz-1-2-3-4", UUID(0, 1, 2, 0x34)},                               // unreadable piece is 0
        {"1g-2", UUID(1, 2, 0, 0)},                                        // stops at non-hex
    };
    for (const auto& row : rows) {
        EXPECT_EQ(UUID(std::string(row.text)), row.expected) << row.text;
    }
    UUID reused = Example();
    reused.FromString("nothing");
    EXPECT_TRUE(reused.IsNil());
}

TEST(UUID, OrderIsUnsignedFieldByField)
{
    // A signed comparison would take 0x8000000000000000 as negative and reverse this order. The
    // next lines try the other fields, with larger values behind the deciding one.
    EXPECT_LT(UUID(0, 0, 0, 0x7f00000000000000ULL), UUID(0, 0, 0, 0x8000000000000000ULL));
    EXPECT_LT(UUID(0x7fffffff, 0xffff, 0, 0), UUID(0x80000000, 0, 0, 0));
    EXPECT_LT(UUID(1, 0x7fff, 0xffff, ~0ULL), UUID(1, 0x8000, 0, 0));
    EXPECT_LT(UUID(1, 1, 0x7fff, ~0ULL), UUID(1, 1, 0x8000, 0));
    EXPECT_FALSE(Example() < Example());
    EXPECT_NE(Example(), UUID());
    std::map<UUID, int> m{{UUID(0, 0, 0, 0x8000000000000000ULL), 2}, {UUID(0, 0, 0, 0x7f), 1}};
    EXPECT_EQ(m.begin()->second, 1);
}

TEST(UUID, WireBytesRoundTrip)
{
    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
    RefHolder<IDataStream> s;
    s.Attach(raw);
    ASSERT_EQ(Example().Serialize(s.Get()), RESULT_OK);
    std::string bytes;
    uint32_t len = 0;
    ASSERT_EQ(s->ReadRemaining(bytes, len), RESULT_OK);
    // The first three fields go out lowest byte first, 0x4bb66990 as 90 69 b6 4b, while the last
    // eight bytes keep the order of the text.
    const unsigned char expected[16] = {0x90, 0x69, 0xb6, 0x4b, 0xad, 0xda, 0xe3, 0x11,
                                        0x9c, 0x1a, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};
    ASSERT_EQ(len, 16u);
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), 16));

    UUID back;
    // Reads the same 16 bytes that were just compared: ReadRemaining did not use them up.
    ASSERT_EQ(back.Deserialize(s.Get()), RESULT_OK);
    EXPECT_EQ(back, Example());
    // A short stream is left in its failed state for the caller to find.
    UUID more;
    EXPECT_EQ(more.Deserialize(s.Get()), RESULT_OK);
    uint8_t b;
    EXPECT_EQ(s->ReadUint8(b), RESULT_FAIL);

    EXPECT_EQ(back.Serialize(nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(back.Deserialize(nullptr), RESULT_INVALID_POINTER);
}

TEST(UUID, ReadUuidTellsAShortReadAndKeepsTheId)
{
    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
    RefHolder<IDataStream> s;
    s.Attach(raw);
    ASSERT_EQ(Example().Serialize(s.Get()), RESULT_OK);
    s->WriteUint32(7);  // the start of a second id only

    UUID id;
    ASSERT_EQ(ReadUuid(s.Get(), id), RESULT_OK);
    EXPECT_EQ(id, Example());
    // Only 4 of the 16 bytes are left. Unlike Deserialize, this call reports the short read
    // itself, and id keeps the value of the first read.
    EXPECT_EQ(ReadUuid(s.Get(), id), RESULT_FAIL);
    EXPECT_EQ(id, Example());
    EXPECT_EQ(ReadUuid(nullptr, id), RESULT_INVALID_POINTER);
}

TEST(UUID, GenerateGivesDistinctIds)
{
    UUID a, b;
    a.Generate();
    b.Generate();
    EXPECT_FALSE(a.IsNil());
    EXPECT_NE(a, b);
    EXPECT_EQ(UUID(a.ToString()), a);
}

TEST(Time, MsToDateTimeTable)
{
    // 951782400000 is the start of 29 February 2000; 3723004 adds 1 h (3600000), 2 min (120000), 3
    // s and 4 ms. Times outside the scale that starts in 1601 give the start of 1970.
    struct Row {
        int64_t ms;
        DateTime expected;
    } rows[] = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {1402963200123LL, {2014, 6, 17, 0, 0, 0, 123}},
        {951782400000LL + 3723004, {2000, 2, 29, 1, 2, 3, 4}},
        {-GetEpochMs(), {1601, 1, 1, 0, 0, 0, 0}},
        {-GetEpochMs() - 1, {1970, 1, 1, 0, 0, 0, 0}},  // before the scale
        {INT64_MAX, {1970, 1, 1, 0, 0, 0, 0}},          // beyond it
    };
    for (const auto& r : rows) {
        const DateTime d = MsToDateTime(r.ms);
        EXPECT_EQ(d.year, r.expected.year) << r.ms;
        EXPECT_EQ(d.month, r.expected.month) << r.ms;
        EXPECT_EQ(d.day, r.expected.day) << r.ms;
        EXPECT_EQ(d.hour, r.expected.hour) << r.ms;
        EXPECT_EQ(d.minute, r.expected.minute) << r.ms;
        EXPECT_EQ(d.second, r.expected.second) << r.ms;
        EXPECT_EQ(d.millisecond, r.expected.millisecond) << r.ms;
    }
    EXPECT_EQ(GetEpochMs(), 11644473600000LL);
}

TEST(Time, ClocksAgreeWithTheSystem)
{
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) * 1000;
    const uint64_t now = GetSystemTimeMs();
    EXPECT_GE(now + 1, before);
    // The earlier reading is cut to whole seconds and may lag by up to 999 ms, which leaves about
    // a second for the time between the two calls.
    EXPECT_LT(now, before + 2000);

    // Local minus UTC is the zone's offset, east positive.
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC-3", 1);  // POSIX sign: three hours east
    tzset();
    const int64_t diff = GetLocalTimeMs() - static_cast<int64_t>(GetSystemTimeMs());
    EXPECT_NEAR(static_cast<double>(diff), 3 * 3600 * 1000.0, 1000.0);
    const DateTime local = GetLocalDateTime();
    const DateTime expected = MsToDateTime(GetLocalTimeMs());
    EXPECT_EQ(local.year, expected.year);
    // The pointer now only tells whether the variable was set; its text comes from the copy, since
    // setenv may have overwritten what getenv returned.
    if (oldTz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace tavrelo
