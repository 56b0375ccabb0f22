/*
 * Turns each operation on one media element into a remote call and waits for its reply. Initialize
 * has to succeed first, as it stores the connection and element id that later calls use. The
 * setters and getters then go through Call, which checks the state, writes the common ids and
 * leaves the exchange to MediaCall::Run.
 */
#include "MediaControlImpl.h"

#include "FunctionGuard.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_MEDIA_CONTROL("1e382023-7d3c-11e1-b0c4-0800200c9a66");

namespace {
constexpr uint16_t METHOD_SET_METADATA_VISIBLE = 2;
constexpr uint16_t METHOD_GET_METADATA_VISIBLE = 3;
constexpr uint16_t METHOD_SET_SCALE = 4;
constexpr uint16_t METHOD_GET_SCALE = 5;
constexpr uint16_t METHOD_SET_MOUSE_POSITION = 6;
}  // namespace

RESULT MediaControlImpl::Initialize(IConnection* connection, UUID elementId)
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized.load()) {
        // A second call is refused and leaves the stored connection and element id as they are.
        return RESULT_ALREADY_INITIALIZED;
    }
    IConnectionInternal* impl = IConnectionInternal::From(connection);
    if (impl == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    m_connection = impl;
    m_elementId = elementId;
    // Set last: a thread that sees true in Call then also finds the connection and element id in
    // place.
    m_initialized.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaControlImpl::Call(uint16_t method, const MediaCall::Writer& write, const MediaCall::Reader& read)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!m_connection->IsConnected()) {
        return RESULT_NOT_CONNECTED;
    }
    // The lambda captures by reference, which holds because Run finishes with write and read
    // before it returns.
    return MediaCall::Run(
        *m_connection, IID_MEDIA_CONTROL, method,
        [&](IDataStream* request) {
            // The order is fixed by the display's service: element id, user id, then the method's
            // own arguments.
            m_elementId.Serialize(request);
            m_connection->GetUserId()->Serialize(request);
            if (write) {
                write(request);
            }
        },
        read);
}

RESULT MediaControlImpl::SetMetadataVisible(bool visible)
{
    FUNCTION_GUARD_BEGIN
    return Call(METHOD_SET_METADATA_VISIBLE, [&](IDataStream* request) { request->WriteBool(visible); });
    FUNCTION_GUARD_END
}

RESULT MediaControlImpl::GetMetadataVisible(bool* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return Call(METHOD_GET_METADATA_VISIBLE, MediaCall::Writer(), [&](IDataStream* reply) {
        bool visible = false;
        if (Succeeded(reply->ReadBool(visible))) {
            *out = visible;
        }
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

RESULT MediaControlImpl::SetScale(float scale)
{
    FUNCTION_GUARD_BEGIN
    return Call(METHOD_SET_SCALE, [&](IDataStream* request) { request->WriteFloat(scale); });
    FUNCTION_GUARD_END
}

RESULT MediaControlImpl::GetScale(float* first, float* second, float* third)
{
    FUNCTION_GUARD_BEGIN
    if (first == nullptr || second == nullptr || third == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return Call(METHOD_GET_SCALE, MediaCall::Writer(), [&](IDataStream* reply) {
        // The values arrive in parameter order and are stored one at a time. If the reply ends
        // after one float, first is already set while second and third keep what the caller had in
        // them.
        for (float* out : {first, second, third}) {
            float value = 0.0f;
            const RESULT r = reply->ReadFloat(value);
            if (Failed(r)) {
                return r;
            }
            *out = value;
        }
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

RESULT MediaControlImpl::SetMousePosition(float x, float y)
{
    FUNCTION_GUARD_BEGIN
    return Call(METHOD_SET_MOUSE_POSITION, [&](IDataStream* request) {
        request->WriteFloat(x);
        request->WriteFloat(y);
    });
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
