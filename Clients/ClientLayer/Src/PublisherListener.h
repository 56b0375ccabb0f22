#pragma once

#include "IFileEnumerator.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "Publisher.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The publisher's ears: moves the media manager's events (on the SDK
// listener's thread) and the file-posting queue's reports (on the queue's
// thread) onto the publisher's thread, and fills the publisher's listing
// buffers from the file enumerator's callbacks. Holds plain pointers: the
// publisher outlives it and unregisters it before it goes.
class Publisher::PublisherListener : public IMediaManager::INotify,
                                     public IFileEnumerator::INotify,
                                     public IFilePublishNotify,
                                     public virtual IRefCountImpl {
public:
    PublisherListener(Publisher* owner, SDKListener* sdkListener, IFileEnumerator* fileEnumerator);
    // Unregisters from what Initialize registered with.
    ~PublisherListener() override;

    // Registers with the SDK listener, then with the file enumerator; the
    // first failure is returned.
    RESULT Initialize();

    // IMediaManager::INotify
    void OnMediaElementCreated(const UUID& elementId, const UUID& userId, const UUID& mediaType, bool placed) override;
    void OnMediaElementDestroyed(const UUID& elementId, const UUID& userId) override;
    void OnMediaStackCreated(const UUID& stackId, const UUID& userId, bool placed) override;
    void OnMediaStackDestroyed(const UUID& stackId, const UUID& userId, bool flag) override;
    void OnAddToMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                           const UUID& afterElementId) override;
    void OnReorderMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                             const UUID& afterElementId) override;
    void OnRemoveFromMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds) override;
    void OnSetMediaStackFocusElement(const UUID& stackId, const UUID& userId, const UUID& elementId) override;
    void OnMediaElementApprovalRequest(const UUID& elementId,
                                       const IMediaManager::ApprovalRequestStruct& request) override;
    void OnMediaElementApprovalRequestCancelled(const UUID& elementId) override;
    void OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text) override;
    void OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct* event) override;
    void OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                    const std::string& imageFilter, const std::string& videoFilter) override;
    void OnAudioSharingStateChanged(bool sharing) override;
    void OnBuiltInAudioChanged(bool state) override;
    void OnServedVideoCutShort(const UUID& elementId) override;

    // IFileEnumerator::INotify
    void OnReceiveFileData(const std::string& directory,
                           const std::vector<IFileEnumerator::FileInfoStruct>& files) override;
    void OnReceiveDirectoryData(const std::string& directory,
                                const std::vector<IFileEnumerator::DirectoryInfoStruct>& directories) override;
    void OnDataDone(const std::string& text) override;

    // IFilePublishNotify
    void OnFilePublished(const UUID& elementId, const PublishVideo_t& video) override;
    void OnFilePublished(const UUID& elementId, const PublishImage_t& image) override;
    void OnFilePublishFailed(const UUID& elementId, const std::string& path, int32_t result) override;

private:
    Publisher* const m_owner;
    SDKListener* const m_sdkListener;
    IFileEnumerator* const m_fileEnumerator;
    bool m_sdkListenerRegistered = false;
    bool m_fileEnumeratorRegistered = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
