#pragma once

#include "AudioTiming.h"
#include "ClockOffsetEstimator.h"
#include "CriticalSection.h"
#include "DetachableStub.h"
#include "IConnectionInternal.h"
#include "IImageEncoding.h"
#include "IImageStream.h"
#include "IMediaManager.h"
#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "IServedVideoFile.h"
#include "ObserverSet.h"
#include "RefHolder.h"
#include "SystemAudioCapture.h"
#include "ThreadChecker.h"
#include "ThumbnailDecodeThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The client's proxy of the display's media-manager service for one SDK
// connection, and the receiver of the display's media callbacks.
//
// Locks, outermost first: m_lock (the operations, held across their remote
// calls, and the element tables), then the small ones that are never held
// across a call: m_captureLock (the audio capture), m_syncLock (what the
// audio thread reads of the sync stream), m_clockLock, m_thumbnailLock. The
// audio thread never takes m_lock; listeners are called with no lock held.
class MediaManagerImpl : public IMediaManager, public IRefCountImpl, public SystemAudioCapture::AudioSampleCallback {
public:
    MediaManagerImpl() = default;

    // IMediaManager
    RESULT AddNotify(INotify* listener) override;
    RESULT RemoveNotify(INotify* listener) override;
    RESULT CreateMediaElementLiveFrame(IFrameProvider* provider, int32_t pixelFormat, UUID* elementId) override;
    RESULT SetSystemAudioSyncSource(const UUID& elementId) override;
    RESULT CreateMediaElementFromImageFile(std::istream* file, UUID* elementId, const bool* displaySettings) override;
    RESULT CreateMediaElementFromAudioVideoFile(const std::string& path, std::unique_ptr<std::istream>* file,
                                                UUID* elementId) override;
    RESULT CreateMediaElementServerAudioVideoFile(const std::string& name, UUID* elementId) override;
    RESULT DestroyMediaElement(const UUID& elementId) override;
    RESULT SetMediaElementApprovalResponse(const UUID& elementId, bool approve) override;
    RESULT GetMediaControl(const UUID& elementId, RefHolder<IMediaControl>* out) override;
    RESULT Reset() override;
    RESULT ResetLocal() override;
    RESULT EndStreams() override;
    RESULT SubscribeThumbnails(const std::vector<UUID>& elementIds, bool flag) override;
    RESULT UnsubscribeThumbnails(const std::vector<UUID>& elementIds, bool flag) override;
    RESULT GetMediaElementAttribute(const UUID& elementId, const std::string& name, std::string* value) override;
    RESULT SetMediaElementAttribute(const UUID& elementId, const std::string& name, const std::string& value) override;
    RESULT GetMediaPlaybackControl(const UUID& elementId, IPlaybackControl** out) override;
    RESULT GetLocalVideoEnabled(bool* enabled) override;
    RESULT GetUserMedia(const std::vector<UUID>& userIds, std::vector<UUID>* elementIds) override;
    RESULT CreateMediaStack(bool placed, UUID* stackId) override;
    RESULT DestroyMediaStack(const UUID& stackId, bool flag) override;
    RESULT AddToMediaStack(const UUID& stackId, std::vector<UUID> elementIds, UUID afterElementId) override;
    RESULT RemoveFromMediaStack(const UUID& stackId, std::vector<UUID> elementIds) override;
    RESULT ReorderMediaStack(const UUID& stackId, std::vector<UUID> elementIds, const UUID& afterElementId) override;
    RESULT SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId) override;
    RESULT SetSystemAudioSharing(bool enabled) override;
    RESULT InstallSystemAudio() override;
    RESULT SignalMediaObstructed(const UUID& elementId) override;
    RESULT SignalMediaUnobstructed(const UUID& elementId) override;
    RESULT GetSupportedEncodings(std::vector<EncodingStruct>* out) override;

    // Binds the manager to the connection and registers its two callback
    // receivers on the callbacks connection.
    virtual RESULT Initialize(IConnection* connection);
    virtual RESULT IdentifyMediaElements();
    virtual void OnBuiltInAudioChanged(bool builtIn);
    virtual void OnAudioSharingStateChanged(bool sharing);
    // Runs on the decoder's thread when thumbnails dropped for room are
    // asked for again, between the check of what is still wanted and the
    // calls that ask (tests hold the re-ask there).
    void SetReaskHookForTesting(std::function<void(const std::vector<UUID>&)> hook);
    // Drives the thumbnail re-asks' schedule (ThumbnailDecodeThread).
    bool AdvanceThumbnailClockForTesting(int64_t ms, int64_t timeoutMs);

    // Asks the display for a new element of mediaType; *elementId goes out as
    // given and comes back as the display's id.
    RESULT CreateMediaElement(const UUID& mediaType, UUID* elementId);
    // A new media stream for the element, one reference for the caller.
    RESULT GetMediaStream(const UUID& elementId, IMediaStream** out, bool displaySettings);
    // *stream is filled as soon as the live stream exists, also when a later
    // step fails.
    RESULT CreateMediaElementLiveFrame(IFrameProvider* provider, int32_t pixelFormat, UUID* elementId,
                                       IImageStream** stream);
    UUID* NegotiateMediaType(UUID* out);
    RESULT GetClientPreferredEncodings(std::vector<UUID>* out);
    // ms since the sync stream started; -1 without a sync stream or while its
    // time stamps are off; 0 before Initialize.
    int64_t GetSystemAudioStreamTime();
    void SendTimeOffsetPing();
    // Set before asking the display to seek, cleared when that call fails.
    void SetSeekPending(const UUID& elementId, bool pending);

    // SystemAudioCapture::AudioSampleCallback, on the capture thread.
    void DeliverSamples(uint32_t byteCount, const uint8_t* samples, uint32_t sampleRate) override;

    using MediaManagerCallbackStub = DetachableStub<MediaManagerImpl>;
    using VideoFileStreamCallbackStub = DetachableStub<MediaManagerImpl>;

protected:
    ~MediaManagerImpl() override;

    // Where the served-video stream and its playback control are made (the
    // tests put a stand-in stream here).
    virtual RESULT CreateServedVideoFile(const UUID& elementId, const std::string& path,
                                         std::unique_ptr<std::istream>* file, IMediaStream* mediaStream,
                                         RefHolder<IServedVideoFile>* out);
    virtual RESULT CreatePlaybackControl(const UUID& elementId, IPlaybackControl** out);

private:
    using Writer = std::function<void(IDataStream* request)>;
    using Reader = std::function<RESULT(IDataStream* reply)>;
    // Objects the tables let go of; released once no lock is held, since a
    // live stream stops its threads on the way out. Served videos are told
    // to stop at once and let go of on a thread of their own: their command
    // under way may wait for a display that no longer answers.
    struct Released {
        std::vector<RefHolder<IRefCount>> objects;
        std::vector<RefHolder<IServedVideoFile>> served;
        Released() = default;
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;
        ~Released() { Clear(); }
        void Add(IRefCount* object);
        void AddServed(IServedVideoFile* video);
        void Clear();
    };

    // Under m_lock: not initialised, not connected, else one remote call
    // that leads with the user id (write adds the rest).
    RESULT UserCall(uint16_t method, const Writer& write, const Reader& read = Reader());
    RESULT CheckReady() const;
    RESULT Call(uint16_t method, const Writer& write, const Reader& read = Reader());
    void WriteUserId(IDataStream* request) const;
    // Asks the display for our media callbacks (method 0) or to stop them.
    RESULT CallbackRegistration(uint16_t method);
    RESULT SubscriptionCall(uint16_t method, const std::vector<UUID>& elementIds, bool flag);
    bool WantsThumbnail(const UUID& elementId);
    // A decoded thumbnail to each listener, on the decoder's thread: the
    // picture it makes of the pixels, which live for the call only, or a
    // copy of them.
    void DeliverThumbnail(const UUID& elementId, uint32_t width, uint32_t height, const uint8_t* pixels);
    // Thumbnails dropped for room, on the decoder's thread once it has room:
    // a new subscription of those still wanted makes the display send them.
    // Checks and asks under m_lock, so an unsubscription stands whatever
    // the order.
    void AskForThumbnailsAgain(const std::vector<UUID>& elementIds);
    // The element's thumbnails are no longer wanted; one waiting is dropped.
    void DropThumbnails(const UUID& elementId);

    // The element's media stream; an element without one is destroyed again.
    RESULT OpenElementStream(const UUID& elementId, bool displaySettings, RefHolder<IMediaStream>* stream);
    // Under m_lock. includeDisplayPlayed: also the display-played set.
    void Forget(const UUID& elementId, bool includeDisplayPlayed, Released* released);
    void ForgetAll(Released* released);
    bool IsServedVideoWithStream(const UUID& elementId) const;

    // Callback receivers' handlers, on the callbacks connection's thread.
    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);
    RESULT HandleVideoFileCommand(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                  IDataStream* response);
    RESULT OnElementDestroyedCallback(IDataStream* request);
    RESULT OnElementCreatedCallback(IDataStream* request);
    RESULT OnThumbnailCallback(IDataStream* request);
    RESULT OnApprovalRequestCallback(IDataStream* request);
    RESULT OnApprovalCancelledCallback(IDataStream* request);
    RESULT OnApprovalResultCallback(IDataStream* request);
    RESULT OnPlaybackEventCallback(IDataStream* request);
    RESULT OnStackCallback(uint16_t methodId, IDataStream* request);
    RESULT OnSupportedPostTypesCallback(IDataStream* request);
    RESULT OnTimeOffsetAnswer(IDataStream* request);

    void StopAudioCapture();

    std::atomic<bool> m_initialized{false};
    CriticalSection m_lock;
    RefHolder<IImageEncoding> m_thumbnailDecoder;
    // Shared with the served videos, which report from their own threads.
    const std::shared_ptr<ObserverSet<INotify>> m_listeners = std::make_shared<ObserverSet<INotify>>();
    // Whether the display was asked for our media callbacks (method 0 sent
    // and method 1 not since); under m_lock.
    bool m_displayNotified = false;
    RefHolder<IConnectionInternal> m_connection;
    RefHolder<MediaManagerCallbackStub> m_callbackStub;
    RefHolder<VideoFileStreamCallbackStub> m_videoFileCallbackStub;

    // Elements this client posted, each in one table; under m_lock.
    std::map<UUID, RefHolder<IImageStream>> m_liveStreams;
    std::set<UUID> m_imageElements;
    // An entry may be empty: the display let go of the file but the video
    // still plays.
    std::map<UUID, RefHolder<IServedVideoFile>> m_servedVideos;
    std::set<UUID> m_displayPlayedVideos;
    std::map<UUID, bool> m_seekPending;

    std::mutex m_captureLock;
    RefHolder<SystemAudioCapture> m_capture;

    // The sync element and its live stream, for the audio thread.
    std::mutex m_syncLock;
    UUID m_syncElement;
    RefHolder<IImageStream> m_syncStream;

    // Display clock minus local clock, ms; written on the callbacks thread.
    std::atomic<int64_t> m_clockOffset{0};
    std::mutex m_clockLock;
    ClockOffsetEstimator m_clockSamples;  // under m_clockLock

    // The audio thread's own; each capture started is a new audio thread.
    uint32_t m_pingCounter = 0;
    CaptureRateMeter m_rateMeter;
    ThreadChecker m_audioThread;

    // What the version exchange said; fixed before the manager exists.
    std::string m_displayProduct;
    uint64_t m_displayVersion = 0;
    uint64_t m_displayCapabilities = 0;

    // Elements whose thumbnails were asked for and not given up since: a
    // thumbnail of any other is dropped unread. Written by the subscription
    // calls and the destroyed callback; never held across a call.
    std::mutex m_thumbnailLock;
    std::set<UUID> m_thumbnailElements;
    std::function<void(const std::vector<UUID>&)> m_reaskHook;  // under m_thumbnailLock
    // Decodes what the callbacks thread accepted (the header read there).
    std::unique_ptr<ThumbnailDecodeThread> m_thumbnailThread;
    // The first drop for that bound is logged, not each one.
    std::atomic<bool> m_thumbnailDropLogged{false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
