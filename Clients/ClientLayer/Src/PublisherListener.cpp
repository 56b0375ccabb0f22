/*
 * Carries events from other threads over to the publisher's thread. The SDK listener and the file
 * posting queue call in on their own threads, and each event they pass on is written into a
 * request and posted under its opcode, for HandleCall to pick up. A payload must be written in
 * exactly the order in which its handler reads it. Directory listings take another way and go
 * straight to the owner on the callbacks' thread. Initialize registers with the SDK listener and
 * the file enumerator, and the destructor undoes it.
 */
#include "PublisherListener.h"

#include "FunctionGuard.h"
#include "SDKListener.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Posts one event to the publisher's thread; write puts its payload in.
template <class Write>
void PostEvent(Publisher& publisher, uint16_t opcode, Write&& write)
{
    ComponentCall call(publisher, opcode);
    // Without a request stream there is nowhere to put the payload, so the event is dropped.
    if (call.Request() == nullptr) {
        return;
    }
    // The payload is written before this function returns. That is why the callers' lambdas may
    // capture their arguments by reference, though the handler runs later on another thread.
    write(call.Request());
    call.Post();
}

}  // namespace

// Registers nothing yet, so no event can arrive before Initialize is called.
Publisher::PublisherListener::PublisherListener(Publisher* owner, SDKListener* sdkListener,
                                                IFileEnumerator* fileEnumerator)
    : m_owner(owner), m_sdkListener(sdkListener), m_fileEnumerator(fileEnumerator)
{
}

Publisher::PublisherListener::~PublisherListener()
{
    // The flags record which registrations succeeded. If the enumerator refused, only the one with
    // the SDK listener is withdrawn.
    if (m_fileEnumeratorRegistered) {
        // The same cast as in Initialize is needed, because the two INotify bases of one object
        // can lie at different addresses.
        m_fileEnumerator->RemoveNotify(static_cast<IFileEnumerator::INotify*>(this));
    }
    if (m_sdkListenerRegistered) {
        m_sdkListener->RemoveNotify(static_cast<IMediaManager::INotify*>(this));
    }
}

RESULT Publisher::PublisherListener::Initialize()
{
    FUNCTION_GUARD_BEGIN
    RESULT r = m_sdkListener->AddNotify(static_cast<IMediaManager::INotify*>(this));
    if (Failed(r)) {
        return r;
    }
    m_sdkListenerRegistered = true;
    // If this fails, the first registration stays in place until the destructor withdraws it.
    r = m_fileEnumerator->AddNotify(static_cast<IFileEnumerator::INotify*>(this));
    if (Failed(r)) {
        return r;
    }
    m_fileEnumeratorRegistered = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// The media manager's events, on the SDK listener's thread

void Publisher::PublisherListener::OnMediaElementCreated(const UUID&, const UUID&, const UUID&, bool) {}

void Publisher::PublisherListener::OnMediaElementDestroyed(const UUID& elementId, const UUID&)
{
    // Only the element's id travels; the second id has no use in the handler.
    PostEvent(*m_owner, OP_MEDIA_ELEMENT_DESTROYED, [&](IDataStream* s) { elementId.Serialize(s); });
}

// Nothing in the publisher depends on changes to media stacks, so these events end here without a
// call being posted.
void Publisher::PublisherListener::OnMediaStackCreated(const UUID&, const UUID&, bool) {}
void Publisher::PublisherListener::OnMediaStackDestroyed(const UUID&, const UUID&, bool) {}
void Publisher::PublisherListener::OnAddToMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) {}
void Publisher::PublisherListener::OnReorderMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&)
{
}
void Publisher::PublisherListener::OnRemoveFromMediaStack(const UUID&, const UUID&, const std::vector<UUID>&) {}
void Publisher::PublisherListener::OnSetMediaStackFocusElement(const UUID&, const UUID&, const UUID&) {}

void Publisher::PublisherListener::OnMediaElementApprovalRequest(const UUID& elementId,
                                                                 const IMediaManager::ApprovalRequestStruct& request)
{
    // Written field by field, because the name is a std::string whose bytes cannot be copied as a
    // block. HandleApprovalRequest fills its own struct in the same order.
    PostEvent(*m_owner, OP_APPROVAL_REQUEST, [&](IDataStream* s) {
        elementId.Serialize(s);
        s->WriteString(request.displayName);
        s->WriteUint32(request.first);
        s->WriteUint32(request.second);
        s->WriteUint32(request.third);
    });
}

void Publisher::PublisherListener::OnMediaElementApprovalRequestCancelled(const UUID& elementId)
{
    PostEvent(*m_owner, OP_APPROVAL_REQUEST_CANCELLED, [&](IDataStream* s) { elementId.Serialize(s); });
}

void Publisher::PublisherListener::OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved,
                                                                       const std::string& text)
{
    // The text goes along for a refusal and for an approval alike, as the handler reads it in both
    // cases.
    PostEvent(*m_owner, OP_APPROVAL_REQUEST_RESULT, [&](IDataStream* s) {
        elementId.Serialize(s);
        s->WriteBool(approved);
        s->WriteString(text);
    });
}

void Publisher::PublisherListener::OnPlaybackEvent(const UUID& elementId,
                                                   const IMediaManager::PlaybackEventStruct* event)
{
    // The struct is copied out of the pointer below, so there is nothing to post without one.
    if (event == nullptr) {
        return;
    }
    PostEvent(*m_owner, OP_PLAYBACK_EVENT, [&](IDataStream* s) {
        elementId.Serialize(s);
        // Copied as one block, which works because both ends are in this process and share the
        // struct's layout. HandlePlaybackEvent drops a payload that does not have exactly this
        // size.
        s->WriteBytes(event, sizeof *event);
    });
}

void Publisher::PublisherListener::OnSupportedPostTypesChange(const std::set<int32_t>& postTypes,
                                                              const std::string& allFilesFilter,
                                                              const std::string& imageFilter,
                                                              const std::string& videoFilter)
{
    PostEvent(*m_owner, OP_SUPPORTED_POST_TYPES_CHANGE, [&](IDataStream* s) {
        // The count goes first, since the reader has no other way to tell where the codes end and
        // the filters begin. For the codes 3 and 7 the stream holds 2, 3, 7 and then the three
        // filters.
        s->WriteUint32(static_cast<uint32_t>(postTypes.size()));
        for (int32_t code : postTypes) {
            s->WriteInt32(code);
        }
        s->WriteString(allFilesFilter);
        s->WriteString(imageFilter);
        s->WriteString(videoFilter);
    });
}

void Publisher::PublisherListener::OnAudioSharingStateChanged(bool sharing)
{
    // There is no element id in this event or the next; HandleCall reads the bool itself, without
    // a separate handler.
    PostEvent(*m_owner, OP_AUDIO_SHARING_STATE_CHANGED, [&](IDataStream* s) { s->WriteBool(sharing); });
}

void Publisher::PublisherListener::OnBuiltInAudioChanged(bool state)
{
    PostEvent(*m_owner, OP_BUILT_IN_AUDIO_CHANGED, [&](IDataStream* s) { s->WriteBool(state); });
}

void Publisher::PublisherListener::OnServedVideoCutShort(const UUID& elementId)
{
    // The share may end before this is handled, so the handler looks the id up again and does
    // nothing if it is gone.
    PostEvent(*m_owner, OP_SERVED_VIDEO_CUT_SHORT, [&](IDataStream* s) { elementId.Serialize(s); });
}

// ---------------------------------------------------------------------------
// The file enumerator's listing callbacks, on the callbacks' thread

void Publisher::PublisherListener::OnReceiveFileData(const std::string& directory,
                                                     const std::vector<IFileEnumerator::FileInfoStruct>& files)
{
    // Not posted: the owner's method runs here on the callbacks' thread, so whatever it touches
    // must allow for that.
    m_owner->ListingEntriesArrived(directory, files);
}

void Publisher::PublisherListener::OnReceiveDirectoryData(
    const std::string& directory, const std::vector<IFileEnumerator::DirectoryInfoStruct>& directories)
{
    m_owner->ListingEntriesArrived(directory, directories);
}

// Comes in on the same thread as the entries and is also passed on directly. Posting only this one
// could change its order against them.
void Publisher::PublisherListener::OnDataDone(const std::string& text)
{
    m_owner->ListingEndArrived(text);
}

// ---------------------------------------------------------------------------
// The file-posting queue's reports, on the queue's thread

void Publisher::PublisherListener::OnFilePublished(const UUID& elementId, const PublishVideo_t& video)
{
    // The two overloads differ in opcode as well as payload. This one ends with the on-display
    // bool, which HandleFilePublished reads only when HandleCall tells it that the file is a
    // video.
    PostEvent(*m_owner, OP_VIDEO_FILE_PUBLISHED, [&](IDataStream* s) {
        elementId.Serialize(s);
        s->WriteString(video.path);
        s->WriteBool(video.onDisplay);
    });
}

void Publisher::PublisherListener::OnFilePublished(const UUID& elementId, const PublishImage_t& image)
{
    // No bool follows the path, and the handler returns for an image before it would read one.
    PostEvent(*m_owner, OP_IMAGE_FILE_PUBLISHED, [&](IDataStream* s) {
        elementId.Serialize(s);
        s->WriteString(image.path);
    });
}

void Publisher::PublisherListener::OnFilePublishFailed(const UUID& elementId, const std::string& path, int32_t result)
{
    // Images and videos share this report. It carries the path because a file that failed has no
    // record from which the handler could take it.
    PostEvent(*m_owner, OP_FILE_PUBLISH_FAILED, [&](IDataStream* s) {
        elementId.Serialize(s);
        s->WriteString(path);
        s->WriteInt32(result);
    });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
