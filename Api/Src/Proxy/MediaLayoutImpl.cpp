/*
 * Sends layout commands to the display and passes its layout reports on to listeners. Initialize
 * must succeed first, as it stores the connection and registers HandleCallback. Each command
 * method supplies a method id and a function that writes its parameters, and Command does the
 * shared work of checking, building and executing the call. Reports arrive in HandleCallback,
 * which decodes them under m_lock, with ReadLayoutReport handling the variable-length one.
 */
#include "MediaLayoutImpl.h"

#include "CriticalSectionLock.h"
#include "CurationCallFrame.h"
#include "ServiceCall.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_MEDIA_LAYOUT("dbe72ce0-8862-11e3-baa7-0800200c9a66");

namespace {

enum Method : uint16_t {
    METHOD_MOVE_BEGIN = 2,
    METHOD_MOVE_IN_PROGRESS = 3,
    METHOD_MOVE_COMPLETE = 4,
    METHOD_MOVE_AREA = 5,
    METHOD_ENABLE_FULL_SCREEN_PREVIEW = 6,
    METHOD_DISABLE_FULL_SCREEN_PREVIEW = 7,
    METHOD_SET_LAYOUT_MODE = 8,
    METHOD_PRESENT = 9,
    METHOD_SCALE = 10,
};

// Reports start at 100, clear of the outgoing ids 2 to 10. Both sets are fixed by the protocol
// with the display.
enum Callback : uint16_t {
    CALLBACK_LAYOUT_CHANGE = 100,
    CALLBACK_ASPECT_RATIO_CHANGE = 101,
    CALLBACK_ENABLE_FULL_SCREEN_PREVIEW = 102,
    CALLBACK_DISABLE_FULL_SCREEN_PREVIEW = 103,
};

// Reads 16 bytes as four floats in the order left, top, right, bottom. Read failures are not
// passed on, which lets ReadLayoutReport accept a last record that ends inside a rectangle.
void ReadRect(IDataStream* request, IMediaLayout::RectStruct* rect)
{
    request->ReadFloat(rect->left);
    request->ReadFloat(rect->top);
    request->ReadFloat(rect->right);
    request->ReadFloat(rect->bottom);
}

}  // namespace

MediaLayoutImpl::~MediaLayoutImpl()
{
    // The registration points at this object, so it must end before the members are destroyed.
    m_callbacks.Unregister();
}

RESULT MediaLayoutImpl::Initialize(IConnection* connection)
{
    CriticalSectionLock lock(m_lock);
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    IConnectionInternal* internal = IConnectionInternal::From(connection);
    if (internal == nullptr) {
        return RESULT_FAIL;
    }
    m_connection = internal;
    if (Failed(m_callbacks.Register(*internal, this, &MediaLayoutImpl::HandleCallback, IID_MEDIA_LAYOUT))) {
        m_connection.Reset();
        return RESULT_FAIL;
    }
    // Published only after the connection is stored and the receiver registered, because Command
    // tests this flag without the lock and then uses m_connection straight away.
    m_initialized.store(true);
    return RESULT_OK;
}

RESULT MediaLayoutImpl::AddNotify(INotify* listener)
{
    CriticalSectionLock lock(m_lock);
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_listeners.Add(*m_connection, listener);
}

RESULT MediaLayoutImpl::RemoveNotify(INotify* listener)
{
    CriticalSectionLock lock(m_lock);
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_listeners.Remove(*m_connection, listener);
}

// The writer runs here, before Execute and before this method returns, so the callers' lambdas can
// capture their arguments by reference. Storing it for later use would leave those references
// dangling. The reply's content is not read: a failure code is returned unchanged and any success
// becomes RESULT_OK.
RESULT MediaLayoutImpl::Command(uint16_t method, const Writer& write, uint32_t timeoutMs)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!m_connection->IsConnected()) {
        return RESULT_NOT_CONNECTED;
    }
    ServiceCall call(*m_connection);
    write(call.Request());
    const RESULT r = call.Execute(IID_MEDIA_LAYOUT, method, timeoutMs);
    return Failed(r) ? r : RESULT_OK;
}

RESULT MediaLayoutImpl::MediaMoveBegin(const UUID& elementId, uint32_t area, float hotSpotX, float hotSpotY)
{
    return Command(
        METHOD_MOVE_BEGIN,
        [&](IDataStream* request) {
            // The order of the writes is the message format, here id, area, then the two
            // coordinates. The same holds for the other commands, so a reordered write would shift
            // what the display reads.
            elementId.Serialize(request);
            request->WriteUint32(area);
            request->WriteFloat(hotSpotX);
            request->WriteFloat(hotSpotY);
        },
        ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::MediaMoveInProgress(const UUID& elementId, uint32_t area, float x, float y)
{
    return Command(
        METHOD_MOVE_IN_PROGRESS,
        [&](IDataStream* request) {
            elementId.Serialize(request);
            request->WriteUint32(area);
            request->WriteFloat(x);
            request->WriteFloat(y);
        },
        ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::MediaMoveComplete(const UUID& elementId, uint32_t area)
{
    return Command(
        METHOD_MOVE_COMPLETE,
        [&](IDataStream* request) {
            // Unlike the two calls before it, the final one carries no coordinates, just the
            // element and its area.
            elementId.Serialize(request);
            request->WriteUint32(area);
        },
        ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::MediaMoveArea(const std::vector<UUID>& elementIds, uint32_t area)
{
    return Command(
        METHOD_MOVE_AREA,
        [&](IDataStream* request) {
            // The count goes first so that the receiver knows where the ids end and the area
            // begins. Two elements give 2, id, id, area; an empty vector still sends a request
            // with 0 and the area.
            request->WriteUint32(static_cast<uint32_t>(elementIds.size()));
            for (const UUID& id : elementIds) {
                id.Serialize(request);
            }
            request->WriteUint32(area);
        },
        ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::EnableFullScreenPreview(const UUID& elementId)
{
    return Command(
        METHOD_ENABLE_FULL_SCREEN_PREVIEW, [&](IDataStream* request) { elementId.Serialize(request); },
        ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::DisableFullScreenPreview(bool oneWay)
{
    // Without parameters the writer has nothing to do, but Command calls it regardless, so it must
    // not be an empty std::function. oneWay replaces the usual timeout with 0.
    return Command(
        METHOD_DISABLE_FULL_SCREEN_PREVIEW, [](IDataStream*) {}, oneWay ? 0 : ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::SetLayoutMode(uint8_t mode)
{
    // The mode is sent as given, with no range check on this side.
    return Command(
        METHOD_SET_LAYOUT_MODE, [&](IDataStream* request) { request->WriteUint8(mode); }, ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::PresentMediaElement(const UUID& elementId)
{
    return Command(
        METHOD_PRESENT, [&](IDataStream* request) { elementId.Serialize(request); }, ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::ScaleMediaElement(const UUID& elementId, float scaleX, float scaleY, bool flag)
{
    return Command(
        METHOD_SCALE,
        [&](IDataStream* request) {
            elementId.Serialize(request);
            request->WriteFloat(scaleX);
            request->WriteFloat(scaleY);
            request->WriteBool(flag);
        },
        ServiceCall::kTimeoutMs);
}

RESULT MediaLayoutImpl::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                       IDataStream* response)
{
    (void)connectionId;
    (void)response;
    CriticalSectionLock lock(m_lock);
    // With nobody listening the report is answered before it is decoded, so even a malformed one
    // or an unknown id gets RESULT_OK here.
    if (m_listeners.Empty()) {
        return RESULT_OK;
    }
    switch (methodId) {
    case CALLBACK_LAYOUT_CHANGE: {
        int32_t layoutMode = 0;
        std::vector<MediaElementLayoutStruct> layout;
        const RESULT r = ReadLayoutReport(request, &layoutMode, &layout);
        // A malformed report reaches no listener, and its failure code goes back as the answer.
        // Listeners are called with m_lock held, so the set can't be changed by another thread
        // meanwhile.
        if (Succeeded(r)) {
            m_listeners.ForEach([&](INotify* listener) { listener->OnMediaLayoutChange(layoutMode, layout); });
        }
        return r;
    }
    case CALLBACK_ASPECT_RATIO_CHANGE: {
        float ratio = 0;
        request->ReadFloat(ratio);
        m_listeners.ForEach([ratio](INotify* listener) { listener->OnDisplayAspectRatioChange(ratio); });
        return RESULT_OK;
    }
    case CALLBACK_ENABLE_FULL_SCREEN_PREVIEW: {
        UUID elementId;
        elementId.Deserialize(request);
        m_listeners.ForEach([&elementId](INotify* listener) { listener->OnEnableFullScreenPreview(elementId); });
        return RESULT_OK;
    }
    case CALLBACK_DISABLE_FULL_SCREEN_PREVIEW:
        m_listeners.ForEach([](INotify* listener) { listener->OnDisableFullScreenPreview(); });
        return RESULT_OK;
    default:
        // Differs from the capture-source proxy, which answers RESULT_OK to an unknown id.
        return RESULT_FAIL;
    }
}

RESULT MediaLayoutImpl::ReadLayoutReport(IDataStream* request, int32_t* layoutMode,
                                         std::vector<MediaElementLayoutStruct>* layout)
{
    uint32_t count = 0;
    request->ReadUint32(count);
    // A last record cut short is delivered with what it has; records that
    // are missing entirely make the report malformed.
    const uint64_t left = CurationBytesLeft(request);
    // The first count - 1 records must be complete and at least one byte must follow. For a count
    // of 3 that is 2 * 56 = 112 bytes, so 112 left is refused and 113 passes. The test for 0 comes
    // first because count - 1 would wrap around, and the 64-bit product keeps a huge count from
    // overflowing into a small limit.
    if (count > 0 && left <= static_cast<uint64_t>(count - 1) * kLayoutRecordSize) {
        return RESULT_FAIL;
    }
    // Has to stay after the length check, which ties count to the bytes really present. Before it,
    // a bad count alone could demand a huge allocation. Records are added behind those already in
    // layout.
    layout->reserve(layout->size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        MediaElementLayoutStruct record;
        // The fields add up to kLayoutRecordSize: 16 for the id, 4 for the area, 16 for each
        // rectangle and 4 for the index make 56. A changed field needs a changed constant.
        // offScreen comes before onScreen, and swapping them would go unnoticed because both are
        // four floats.
        record.elementId.Deserialize(request);
        request->ReadInt32(record.area);
        ReadRect(request, &record.offScreen);
        ReadRect(request, &record.onScreen);
        request->ReadFloat(record.listIndex);
        layout->push_back(record);
    }
    *layoutMode = 0;
    // The mode follows the last record, so it can be read only once the loop has consumed them
    // all.
    request->ReadInt32(*layoutMode);
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
