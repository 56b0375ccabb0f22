#pragma once

#include <cstdint>

namespace tavrelo {

// A result is a signed 32-bit value: zero is success, every failure is
// negative. Callers decide by the sign and compare exact values only when
// they need one particular failure. The same values travel over the network
// as remote-call status, so they must never change.
using RESULT = int32_t;

constexpr bool Failed(RESULT r)
{
    return r < 0;
}
constexpr bool Succeeded(RESULT r)
{
    return r >= 0;
}

namespace detail {
constexpr RESULT Code(uint32_t value)
{
    return static_cast<RESULT>(value);
}
}  // namespace detail

// General codes.
constexpr RESULT RESULT_OK = 0x00000000;
constexpr RESULT RESULT_FAIL = detail::Code(0x80000000u);
constexpr RESULT RESULT_INVALID_POINTER = detail::Code(0x80000001u);
constexpr RESULT RESULT_INVALID_ARG = detail::Code(0x80000003u);
constexpr RESULT RESULT_WAIT_FAILED = detail::Code(0x80000005u);
constexpr RESULT RESULT_TIMEOUT = detail::Code(0x80000007u);
constexpr RESULT RESULT_NOT_INITIALIZED = detail::Code(0x8000000Bu);
constexpr RESULT RESULT_ALREADY_INITIALIZED = detail::Code(0x8000000Cu);
constexpr RESULT RESULT_NOT_IMPLEMENTED = detail::Code(0x8000000Du);
constexpr RESULT RESULT_OUT_OF_MEMORY = detail::Code(0x80000034u);
constexpr RESULT RESULT_VERSION_MISMATCH = detail::Code(0x80000037u);
constexpr RESULT RESULT_NOT_AVAILABLE = detail::Code(0x80000038u);
constexpr RESULT RESULT_CONNECTION_NOT_FOUND = detail::Code(0x80000039u);
constexpr RESULT RESULT_NOT_WRITABLE = detail::Code(0x8000003Au);
constexpr RESULT RESULT_NO_STUB = detail::Code(0x8000003Bu);
constexpr RESULT RESULT_WRITE_FAILED = detail::Code(0x8000003Du);

// The system's own codes: 0x80010000 + a decimal number whose hundreds name
// the area (data store, connection, posting, discovery, codecs, image
// streams, display images, capture, video encoder, system audio).
namespace detail {
constexpr RESULT Own(uint32_t number)
{
    return static_cast<RESULT>(0x80010000u + number);
}
}  // namespace detail

constexpr RESULT RESULT_DATASTORE_CREATE_FAILED = detail::Own(0);
constexpr RESULT RESULT_DATASTORE_DELETE_FAILED = detail::Own(1);
constexpr RESULT RESULT_DATASTORE_VALUE_QUERY_FAILED = detail::Own(2);
constexpr RESULT RESULT_DATASTORE_ADD_KEY_FAILED = detail::Own(3);
constexpr RESULT RESULT_DATASTORE_VALUE_EXISTS = detail::Own(4);
constexpr RESULT RESULT_DATASTORE_CORRUPT = detail::Own(5);
constexpr RESULT RESULT_DATASTORE_INVALID_NAME = detail::Own(6);
constexpr RESULT RESULT_DATASTORE_TYPE_MISMATCH = detail::Own(7);
constexpr RESULT RESULT_DATASTORE_KEY_NOT_FOUND = detail::Own(8);
constexpr RESULT RESULT_DATASTORE_VALUE_NOT_FOUND = detail::Own(9);
// The file is sound as far as anyone knows, but cannot be used now: another
// connection holds it, or opening or reading it failed (descriptors, memory,
// I/O); trying again later may succeed.
constexpr RESULT RESULT_DATASTORE_BUSY = detail::Own(10);
constexpr RESULT RESULT_DATASTORE_OPEN_FAILED = detail::Own(11);
// The file is a store of a later schema than this program's.
constexpr RESULT RESULT_DATASTORE_NEWER_VERSION = detail::Own(12);

constexpr RESULT RESULT_INCORRECT_PASSWORD = detail::Own(102);  // server
constexpr RESULT RESULT_ALREADY_AUTHENTICATED = detail::Own(103);
constexpr RESULT RESULT_NOT_CONNECTED = detail::Own(105);
constexpr RESULT RESULT_INVALID_SESSION_KEY = detail::Own(106);  // server
constexpr RESULT RESULT_INCOMPATIBLE_SERVER = detail::Own(107);
constexpr RESULT RESULT_MAX_CONNECTIONS_EXCEEDED = detail::Own(108);  // server
constexpr RESULT RESULT_NOT_AUTHENTICATED = detail::Own(109);
constexpr RESULT RESULT_CONNECTIONS_AUTO_REJECTED = detail::Own(111);  // server
// The display presents another certificate than the one pinned at the first
// connection: reset, or another device at its place.
constexpr RESULT RESULT_DISPLAY_IDENTITY_CHANGED = detail::Own(112);
// Too few descriptors are left under the open-file limit for what was asked.
constexpr RESULT RESULT_TOO_FEW_OPEN_FILES = detail::Own(113);

constexpr RESULT RESULT_MAX_POSTS_REACHED = detail::Own(203);       // server
constexpr RESULT RESULT_NO_MODERATOR_CONNECTED = detail::Own(204);  // server
constexpr RESULT RESULT_VIDEO_CAPACITY_REACHED = detail::Own(208);  // server

constexpr RESULT RESULT_DISPLAY_NOT_FOUND = detail::Own(500);

constexpr RESULT RESULT_IMAGE_CODEC_ERROR = detail::Own(800);
constexpr RESULT RESULT_IMAGE_DECODE_FAILED = detail::Own(801);
constexpr RESULT RESULT_IMAGE_SOURCE_TOO_SMALL = detail::Own(802);
constexpr RESULT RESULT_IMAGE_STRIDE_TOO_SMALL = detail::Own(803);

constexpr RESULT RESULT_IMAGE_STREAM_WRITE_FAILED = detail::Own(901);
constexpr RESULT RESULT_UNSUPPORTED_IMAGE = detail::Own(903);

constexpr RESULT RESULT_BAD_IMAGE = detail::Own(1301);

constexpr RESULT RESULT_CAPTURE_FAILED = detail::Own(1701);
constexpr RESULT RESULT_CAPTURE_WINDOW_MINIMIZED = detail::Own(1702);
constexpr RESULT RESULT_CAPTURE_ERROR = detail::Own(1703);
constexpr RESULT RESULT_CAPTURE_WINDOW_OBSTRUCTED = detail::Own(1704);

constexpr RESULT RESULT_NO_ENCODED_DATA = detail::Own(1801);

constexpr RESULT RESULT_SYSTEM_AUDIO_NOT_INSTALLED = detail::Own(1900);
constexpr RESULT RESULT_SYSTEM_AUDIO_UNAVAILABLE = detail::Own(1901);

}  // namespace tavrelo
