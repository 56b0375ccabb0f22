/*
 * Pins the numeric values of result codes and the rule that the sign of a code tells failure from
 * success, so a changed value fails here.
 */
#include "ResultCodes.h"

#include <gtest/gtest.h>

namespace tavrelo {
namespace {

TEST(ResultCodes, SignDecidesAndValuesMatchTheWire)
{
    // The top bit alone is a failure, not a large positive value.
    EXPECT_TRUE(Failed(RESULT_FAIL));
    EXPECT_LT(RESULT_FAIL, 0);
    EXPECT_FALSE(Failed(RESULT_OK));
    // A positive code is a success too, so comparing with RESULT_OK alone would misjudge it.
    EXPECT_TRUE(Succeeded(1));

    struct {
        RESULT code;
        uint32_t wire;
    } table[] = {
        {RESULT_FAIL, 0x80000000u},
        {RESULT_INVALID_POINTER, 0x80000001u},
        {RESULT_WAIT_FAILED, 0x80000005u},
        {RESULT_NOT_INITIALIZED, 0x8000000Bu},
        {RESULT_WRITE_FAILED, 0x8000003Du},
        {RESULT_DATASTORE_VALUE_NOT_FOUND, 0x80010009u},
        {RESULT_INCORRECT_PASSWORD, 0x80010066u},
        {RESULT_CONNECTIONS_AUTO_REJECTED, 0x8001006Fu},
        {RESULT_VIDEO_CAPACITY_REACHED, 0x800100D0u},
        {RESULT_UNSUPPORTED_IMAGE, 0x80010387u},
        {RESULT_BAD_IMAGE, 0x80010515u},
        {RESULT_CAPTURE_FAILED, 0x800106A5u},
        {RESULT_NO_ENCODED_DATA, 0x80010709u},
        {RESULT_SYSTEM_AUDIO_NOT_INSTALLED, 0x8001076Cu},
        {RESULT_SYSTEM_AUDIO_UNAVAILABLE, 0x8001076Du},
    };
    for (const auto& row : table) {
        // The cast keeps the bit pattern: -2147483647 becomes 0x80000001, which can be compared
        // with the unsigned column.
        EXPECT_EQ(static_cast<uint32_t>(row.code), row.wire);
        EXPECT_TRUE(Failed(row.code));
    }
}

}  // namespace
}  // namespace tavrelo
