/*
 * Carries the authentication settings to and from the display as remote calls under one interface
 * id. Every operation goes through Call with its method number; setters pass a function that
 * writes the argument and no reader, getters pass a reader and no writer. The getters also share
 * GetterOptions, which decides what status they return.
 */
#include "AuthenticationCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_AUTHENTICATION_CURATION("dfae0500-2937-11e2-81c1-0800200c9a66");

namespace {

// The number selects the operation, so it has to stay paired with the argument type its method
// writes or reads: numbers 0 to 3 carry a 32-bit mode, 4 and 5 a boolean.
constexpr uint16_t METHOD_SET_AUTHENTICATION_MODE = 0;
constexpr uint16_t METHOD_GET_AUTHENTICATION_MODE = 1;
constexpr uint16_t METHOD_SET_RUNTIME_AUTHENTICATION_MODE = 2;
constexpr uint16_t METHOD_GET_RUNTIME_AUTHENTICATION_MODE = 3;
constexpr uint16_t METHOD_SET_LOCKED = 4;
constexpr uint16_t METHOD_GET_LOCKED = 5;

// The getters hand the display's own status on, positive values included.
CurationCallOptions GetterOptions()
{
    CurationCallOptions options;
    options.returnCallResult = true;
    return options;
}

}  // namespace

// The writer captures the argument by reference, so it is valid only until this method returns;
// the other setters do the same.
RESULT AuthenticationCurationImpl::SetAuthenticationMode(uint32_t mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_AUTHENTICATION_CURATION, METHOD_SET_AUTHENTICATION_MODE,
        [&](IDataStream* request) { return request->WriteUint32(mode); }, nullptr);
    FUNCTION_GUARD_END
}

RESULT AuthenticationCurationImpl::GetAuthenticationMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_AUTHENTICATION_CURATION, METHOD_GET_AUTHENTICATION_MODE, nullptr,
        [&](IDataStream* reply) {
            // The reader itself reports RESULT_OK, leaving the display's status as the one that
            // GetterOptions asks to have returned.
            ReadWhole(reply, &IDataStream::ReadUint32, mode);
            return RESULT_OK;
        },
        GetterOptions());
    FUNCTION_GUARD_END
}

// Uses a method number of its own, apart from SetAuthenticationMode, although the argument has the
// same form.
RESULT AuthenticationCurationImpl::SetRuntimeAuthenticationMode(uint32_t mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_AUTHENTICATION_CURATION, METHOD_SET_RUNTIME_AUTHENTICATION_MODE,
        [&](IDataStream* request) { return request->WriteUint32(mode); }, nullptr);
    FUNCTION_GUARD_END
}

RESULT AuthenticationCurationImpl::GetRuntimeAuthenticationMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_AUTHENTICATION_CURATION, METHOD_GET_RUNTIME_AUTHENTICATION_MODE, nullptr,
        [&](IDataStream* reply) {
            ReadWhole(reply, &IDataStream::ReadUint32, mode);
            return RESULT_OK;
        },
        GetterOptions());
    FUNCTION_GUARD_END
}

RESULT AuthenticationCurationImpl::SetLocked(bool locked)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_AUTHENTICATION_CURATION, METHOD_SET_LOCKED,
        [&](IDataStream* request) { return request->WriteBool(locked); }, nullptr);
    FUNCTION_GUARD_END
}

RESULT AuthenticationCurationImpl::GetLocked(bool* locked)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_AUTHENTICATION_CURATION, METHOD_GET_LOCKED, nullptr,
        [&](IDataStream* reply) {
            // Read as a boolean to match what SetLocked writes, where the mode getters read 32
            // bits.
            ReadWhole(reply, &IDataStream::ReadBool, locked);
            return RESULT_OK;
        },
        GetterOptions());
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
