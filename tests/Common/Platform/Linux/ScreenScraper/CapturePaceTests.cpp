#include "CapturePace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavrelo::platform::CapturePace;

namespace {

constexpr int64_t kMs = 1000000;

}  // namespace

// A consumer asks every 33 ms; each copy takes `copyMs`. After each request
// the copy for the next one starts when due; it must finish before that
// request comes (else the consumer waits for it) and still be fresh when
// handed out (else it is thrown away and the screen copied again).
TEST(CapturePaceTest, ACopyMadeAheadIsReadyAndFreshForTheRequestItIsFor)
{
    struct Case {
        const char* name;
        int64_t copyMs;
        std::vector<int64_t> lateMs;  // each request's delay after its tick, in turn
    };
    const Case cases[] = {
        {"quick copies, on time", 2, {0}},
        // A copy of 20 ms starts 22 ms before the request: older than the
        // fresh limit on arrival, though no newer copy could be had sooner.
        {"slow copies, on time", 20, {0}},
        // The request on time after a late one comes a period after the late
        // one less the delay: the copy for it must not start that late.
        {"every other request 5 ms late", 2, {0, 5}},
        {"every third request 8 ms late", 2, {0, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePace pace;
        pace.NoteCopy(c.copyMs * kMs);
        int64_t copyStart = 0;
        int missed = 0;
        int stale = 0;
        for (int i = 0; i < 60; ++i) {
            const int64_t request = (1000 + 33 * i + c.lateMs[i % c.lateMs.size()]) * kMs;
            if (i >= 20) {  // once the pace is learnt
                missed += copyStart + c.copyMs * kMs > request;
                stale += !pace.IsFresh(copyStart, request);
            }
            pace.NoteRequest(request);
            pace.NoteCopy(c.copyMs * kMs);
            ASSERT_EQ(pace.HasPace(), i > 0);
            copyStart = pace.CopyDue(1);
        }
        EXPECT_EQ(missed, 0);
        EXPECT_EQ(stale, 0);
    }
}

// Requests a second or more apart are no pace; the next steady ones are.
TEST(CapturePaceTest, ALongPauseIsNoPace)
{
    CapturePace pace;
    EXPECT_FALSE(pace.HasPace());
    pace.NoteRequest(1000 * kMs);
    EXPECT_FALSE(pace.HasPace());
    pace.NoteRequest(1040 * kMs);
    ASSERT_TRUE(pace.HasPace());
    pace.NoteRequest(2100 * kMs);
    EXPECT_FALSE(pace.HasPace());
    pace.NoteRequest(2140 * kMs);
    EXPECT_TRUE(pace.HasPace());
    EXPECT_EQ(pace.LastRequest(), 2140 * kMs);
}
