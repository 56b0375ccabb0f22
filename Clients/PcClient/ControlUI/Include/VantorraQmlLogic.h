#pragma once

#include "ClientLayerCanvasSession.h"
#include "IConnection.h"
#include "IKeyboardState.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "MediaCanvas.h"
#include "MediaController.h"
#include "MeepleFilterModel.h"
#include "MeepleInfoQStruct.h"
#include "MeepleListModel.h"
#include "PendingConnectionQStruct.h"
#include "PresenceManager.h"
#include "Publisher.h"
#include "QmlItemFactory.h"
#include "QuickCanvasScene.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "TextModel.h"
#include "ThreadChecker.h"
#include "UUID.h"
#include "VantorraMediaHandler.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickView;

namespace tavrelo {
namespace vantorra {
namespace client {

class HeldKeyFilter;
class LeftMemoryHandBack;
class ThumnbailImgProvider;

// The session logic behind the connected screens (the context property
// "vantorraLogic"): the session's users, connection requests, own user and
// publishing state as properties, the media, pending posts and stacks as QML
// items in the registry, and the commands the screens send to the session.
//
// The model belongs to the GUI thread. The session components call their
// observer sides on their own threads; each callback only posts one queued
// call with plain values to the GUI thread, tagged with the session it
// belongs to, and a call of a session that has ended is dropped there. The
// GUI thread never waits for another thread's callback, and no lock is held
// while QML or a session component is called, except the connection lock
// around the guarded calls.
//
// Reference counted: the host page owns the first reference and passes no
// QObject parent.
class VantorraQmlLogic : public QObject,
                         public MediaController::INotify,
                         public PresenceManager::INotify,
                         public Publisher::INotify,
                         public virtual IRefCountImpl {
    Q_OBJECT
    Q_PROPERTY(tavrelo::vantorra::client::PendingConnectionQStruct* firstConnectionRequest READ firstConnectionRequest
                   NOTIFY firstConnectionRequestChanged)
    Q_PROPERTY(QString myUserType READ myUserType NOTIFY myUserTypeChanged)
    Q_PROPERTY(int pendingConnectionRequests READ pendingConnectionRequests NOTIFY pendingConnectionRequestsChanged)
    Q_PROPERTY(QString authenticationMode READ getAuthenticationMode NOTIFY authenticationModeChanged)
    Q_PROPERTY(QQmlListProperty<tavrelo::vantorra::client::MeepleInfoQStruct> meepleList READ meepleList NOTIFY
                   meepleListChanged)
    Q_PROPERTY(QQmlListProperty<tavrelo::vantorra::client::MeepleInfoQStruct> meepleCrowdList READ meepleCrowdList
                   NOTIFY meepleListChanged)
    // The same two lists as models, for the views: a join inserts a row and
    // a changed count changes that row's role, instead of a reload.
    Q_PROPERTY(tavrelo::vantorra::client::MeepleFilterModel* meepleModel READ meepleModel CONSTANT)
    Q_PROPERTY(tavrelo::vantorra::client::MeepleFilterModel* meepleCrowdModel READ meepleCrowdModel CONSTANT)
    // Every guest of a moderated session, posts or not, for the moderator's
    // list under the crowd.
    Q_PROPERTY(tavrelo::vantorra::client::MeepleFilterModel* meepleGuestModel READ meepleGuestModel CONSTANT)
    Q_PROPERTY(bool isPublishingDesktop READ isPublishingDesktop NOTIFY isPublishingDesktopChanged)
    Q_PROPERTY(bool isRemoteViewEnabled READ isRemoteViewEnabled NOTIFY isRemoteViewEnabledChanged)
    Q_PROPERTY(int myPostCount READ myPostCount NOTIFY myPostCountChanged)
    Q_PROPERTY(QColor myUserColor READ myUserColor NOTIFY myUserColorChanged)
    Q_PROPERTY(bool desktopPublishingEnabled READ getDesktopPublishingEnabled NOTIFY desktopPublishingEnabledChanged)
    Q_PROPERTY(bool windowPublishingEnabled READ getWindowPublishingEnabled NOTIFY windowPublishingEnabledChanged)
    Q_PROPERTY(
        bool imageFilePublishingEnabled READ getImageFilePublishingEnabled NOTIFY imageFilePublishingEnabledChanged)
    Q_PROPERTY(
        bool videoFilePublishingEnabled READ getVideoFilePublishingEnabled NOTIFY videoFilePublishingEnabledChanged)
    Q_PROPERTY(bool airPlayPublishingEnabled READ getAirPlayPublishingEnabled NOTIFY airPlayPublishingEnabledChanged)
    Q_PROPERTY(bool androidMirrorPublishingEnabled READ getAndroidMirrorPublishingEnabled NOTIFY
                   androidMirrorPublishingEnabledChanged)
    Q_PROPERTY(bool sharingSystemAudio READ getSharingSystemAudio NOTIFY sharingSystemAudioChanged)
    Q_PROPERTY(bool desktopAudioEnabled READ getDesktopAudioEnabled NOTIFY desktopAudioEnabledChanged)
    Q_PROPERTY(bool inGridLayout READ getInGridLayout NOTIFY inGridLayoutChanged)
    Q_PROPERTY(bool sendsLayoutNotifications READ getSendsLayoutNotifications NOTIFY sendsLayoutNotificationsChanged)
    Q_PROPERTY(bool mediaAlignmentLocked READ getMediaAlignmentLocked NOTIFY mediaAlignmentLockedChanged)

public:
    // Media types as the screens number them.
    enum MediaType { MEDIA_LIVE = 0, MEDIA_IMAGE = 1, MEDIA_VIDEO = 2 };

    explicit VantorraQmlLogic(QObject* parent = nullptr);

    // Keeps the view, installs the thumbnail provider and connects the hop
    // signals; always 0. GUI thread, once.
    RESULT Initialize(QQuickView* view);
    // How the view's filter of held keys asks whether a key is still down;
    // without, it judges by the key events alone. GUI thread, after
    // Initialize.
    void SetKeyboardState(std::unique_ptr<IKeyboardState> keyboard);

    // Session start and end, as the client layer reports them (any thread;
    // they register and unregister with the session's components at once
    // and post the rest to the GUI thread).
    Q_INVOKABLE void displayConnected();
    Q_INVOKABLE void displayDisconnected();
    // A session that ends as the program ends: its callbacks stop as with
    // displayDisconnected, and the scene, which is not shown again, is left
    // as it is instead of being taken through the session's end.
    void displayDisconnectedAtProcessEnd();
    // The window, ahead of its change of screens at a session's end: the
    // session's items go out of sight at once, so that the change does not
    // walk each of them (it may come before the session's own end). GUI
    // thread.
    Q_INVOKABLE void hideSessionItems();

    // The media canvas: geometry, drag and drop, stacks. It asks the client
    // layer's session unless another session is set here (null: outside a
    // session); the scene is the view's item tree. GUI thread.
    void SetCanvasSession(IMediaCanvasSession* session) { m_canvas.setSession(session); }
    MediaCanvas& Canvas() { return m_canvas; }
    Q_INVOKABLE QVariantList getDestArea(QString mediaId);
    // Moves the item where the layout places it (see ItemPlacement), known
    // by its objectName; whether on screen. Nothing of it passes through the
    // item's script: the id read there was a new script string at each
    // placement of each post, and its rectangle and area script objects.
    Q_INVOKABLE bool placeItem(QQuickItem* item);

    // Property readers that are no slots.
    bool getDesktopPublishingEnabled() const { return m_desktopPublishingEnabled; }
    // The screens never offer a single window.
    bool getWindowPublishingEnabled() const { return false; }
    bool getImageFilePublishingEnabled() const { return m_imageFilePublishingEnabled; }
    bool getVideoFilePublishingEnabled() const { return m_videoFilePublishingEnabled; }
    bool getAirPlayPublishingEnabled() const { return m_airPlayPublishingEnabled; }
    bool getAndroidMirrorPublishingEnabled() const { return m_androidMirrorPublishingEnabled; }
    bool getSharingSystemAudio() const { return m_sharingSystemAudio; }
    bool getDesktopAudioEnabled();
    bool getMediaAlignmentLocked() const { return m_mediaAlignmentLocked; }
    QQmlListProperty<MeepleInfoQStruct> meepleList();
    QQmlListProperty<MeepleInfoQStruct> meepleCrowdList();
    MeepleFilterModel* meepleModel() { return &m_mainMeeples; }
    MeepleFilterModel* meepleCrowdModel() { return &m_crowdMeeples; }
    MeepleFilterModel* meepleGuestModel() { return &m_guestMeeples; }

    // The registry the scene declared, once a session has started; null
    // before.
    VantorraMediaHandler* Registry() const { return m_registry; }
    // The user list as the screens read it, for tests.
    int MeepleCount() const { return m_meeples.rowCount(); }
    // Whether the end of the last session is still giving its memory back:
    // its items are not all deleted, their script objects not collected, or
    // the heap's release asked for after them has not run.
    bool GivingLeftMemoryBack() const;

    // MediaController::INotify
    void OnMediaAdded(const UUID& elementId, const UUID& mediaType, const UUID& ownerId) override;
    void OnMediaRemoved(const UUID& elementId, const UUID& ownerId) override;
    void OnThumbnail(const UUID& elementId) override;
    void OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct& event) override;
    void OnReserved(void* reserved) override;
    void OnLayoutChange() override;
    void OnDisplayAspectRatioChange(float aspectRatio) override;
    void OnEnableFullScreenPreview(const UUID& elementId) override;
    void OnDisableFullScreenPreview() override;
    void OnMediaAreaChange(const UUID& id, int32_t area) override;
    void OnMediaStackCreated(const UUID& stackId, const UUID& ownerId) override;
    void OnMediaStackDestroyed(const UUID& stackId) override;
    void OnAddToMediaStack(const UUID& stackId, const UUID& elementId) override;
    void OnRemoveFromMediaStack(const UUID& stackId, const UUID& elementId) override;
    void OnReorderMediaStack(const UUID& stackId, const std::vector<UUID>& members) override;
    void OnSetMediaStackFocusElement(const UUID& stackId, const UUID& elementId) override;

    // PresenceManager::INotify
    void OnUserConnect(const IConnection::UserInfoStruct& user) override;
    void OnUserDisconnect(const UUID& userId) override;
    void OnUserHasPosts(const UUID& userId) override;
    void OnUserHasNoPosts(const UUID& userId) override;
    void OnUserTypeChange(const UUID& userId, int32_t type, const UUID& secondId) override;
    void OnUserDisplayNameChange(const UUID& userId, std::string name) override;
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) override;
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override;
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override;
    void OnAuthenticationModeChange(int32_t mode) override;
    void OnRemoteViewEnabledChange(bool enabled) override;
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override;

    // Publisher::INotify
    void OnMediaElementApprovalRequest(const UUID& elementId,
                                       const IMediaManager::ApprovalRequestStruct& request) override;
    void OnMediaElementApprovalRequestCancelled(const UUID& elementId) override;
    void OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text) override;
    void OnPublishingDesktopChange(bool publishing) override;
    void OnAppWindowPublished(const UUID& elementId) override;
    void OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                    const std::string& imageFilter, const std::string& videoFilter) override;
    void OnPublishFailed(const UUID& elementId, const std::string& what, int32_t result) override;
    void OnPlaybackError(const UUID& elementId, int32_t errorKind) override;
    void OnWindowObstructed(WindowHandle window) override;
    void OnWindowUnobstructed(WindowHandle window) override;
    void OnSystemAudioSharingChange(bool sharing) override;
    void OnSystemAudioSharingFailed(bool sharing, int32_t result) override;
    void OnBuiltInAudioChanged(bool headphones) override;
    void OnDisplaySideVideoEnabledChange(bool enabled) override;

    // How long one turn of the event loop may spend making waiting media
    // items; at least one is made per turn (tests shorten it, so that what
    // a turn makes does not depend on the machine's speed).
    void SetItemTimePerTurn(std::chrono::nanoseconds time);

public slots:
    // Moderation.
    void acceptAllConnectionRequests();
    void rejectAllConnectionRequests();
    void acceptAllMediaPosts();
    void rejectAllMediaPosts();
    void acceptMediaPost(QString mediaId);
    void rejectMediaPost(QString mediaId);
    void acceptUserConnection(QString userId);
    void rejectUserConnection(QString userId);
    void bootUser(QString userId);
    void promoteUserToModerator(QString userId);

    // Users and their posts.
    void deleteAllMyMedia();
    void deleteAllUserMedia(QString userId);
    void deleteMedia(QString mediaId);
    void hideAllUserMedia(QString userId);
    void showAllUserMedia(QString userId);
    void moveAllOffScreen();
    void moveAllOnScreen();
    void createStackOfUserMedia(QString userId);
    QColor getUserColor(QString userId);
    void stopPublishingDesktop();

    // Single media.
    int flipInfo(QString aMediaId);
    void presentMediaItem(QString mediaId);
    void showQuickview(QString mediaId);
    void hideQuickview();
    int scaleMediaAbsolute(QString mediaId, float absScaleForWidth);
    int scaleMediaRelative(QString mediaId, float scaleFactor);
    // The playback commands answer the media controller's result, and a
    // failure outside a session, so that the bar changes only for a command
    // that reached the display (another user's video has no playback
    // control here).
    int playVideo(QString mediaId);
    int pauseVideo(QString mediaId);
    int seekVideo(QString mediaId, int position);
    int setVideoLoop(QString mediaId, bool enabled);
    int setVideoMute(QString mediaId, bool eanbled);
    int setVideoVolume(QString mediaId, float volume);

    // Window capture method.
    void addMediaToScrapingWhiteList(QString mediaId);
    void removeMediaFromScrapingWhiteList(QString mediaId);
    bool getMediaOnScrapingWhiteList(QString mediaId);

    // Display settings and state.
    QString getAuthenticationMode() const;
    QString getDisplayAuthenticationMode();
    void setDisplayRuntimeAuthenticationMode(QString runtimeAuthMode);
    QString getDisplayIpAddress();
    bool getInGridLayout();
    int setOsaLayoutMode(bool forceGrid);
    bool getRemoteViewEnabled();
    bool getRemoteViewRuntimeChangesAllowed();
    void setRemoteViewEnabled(bool aEnabled);
    bool getSendsLayoutNotifications();
    // The display's last answer; each call asks it again
    // (shareRemoteFileEnabledChanged when the answer differs).
    bool isShareRemoteFileEnabled();
    bool installSystemAudio();
    void setSystemAudioEnabled(bool enabled);

    // Property values and requests.
    PendingConnectionQStruct* firstConnectionRequest() const;
    int pendingConnectionRequests() const { return m_requests.size(); }
    PendingConnectionQStruct* getNthConnectionRequest(int n) const;
    QString getNthConnectionRequestUserName(int n) const;
    QString getNthConnectionRequestUserId(int n) const;
    bool isPublishingDesktop() const { return m_publishingDesktop; }
    bool isRemoteViewEnabled() const { return m_remoteViewEnabled; }
    int myPostCount() const { return m_myPostCount; }
    QColor myUserColor() const { return m_myUserColor; }
    QString myUserType() const;
    bool getIsMobile() const { return false; }
    int getPlatformFlag() const { return 1; }

    // Menus and the scene.
    void triggerCloseAllMenus();
    void userOpenedMediaMenu(QString mediaId);
    void emitRequestPaintStack2dCanvas();
    void setIgnoreResize(bool aIgnore, float aScaleFactor);
    void setIgnoreResize(bool aIgnore);
    void onResize();

    // Media geometry, drag and drop.
    QRectF getMediaDestPos(QString mediaId, bool getBucket);
    QRectF getMediaDestPos(QString mediaId);
    QRectF getBucketDestPos(QString mediaId);
    void showDropProposal(QString forThisMediaId);
    bool isUserCurrentlyDragging();
    void mediaDragBegin(QString mediaId, int mediaArea, float hotSpotX, float hotSpotY);
    void mediaDrag(QString mediaId, float xPos, float yPos);
    void mediaDragEnd(QString mediaId, float xPos, float yPos);

    // Stacks (a user's media made one with the users' commands).
    void createStack(QString withThisMediaId);
    void startStackEditing(QString stackId);
    void endStackEditing(QString stackId);
    void removeAllMediaFromStack(QString stackId);
    bool reorderSingleStackItem(QString stackId, QString mediaIdMoved, QString mediaIdPreceding);
    void setStackFocusElement(QString stackId, QString focusMediaId);

signals:
    // The hops: each reaches the private slot of the same suffix.
    void sigMediaAdded(QString mediaId, int mediaType, QString mediaUserId, bool isMyAppWindow);
    void sigMediaRemoved(QString mediaId);
    // After each of the two above, for the screen's count of posts: with no
    // arguments, so that its handler makes no script strings, thousands at
    // a join, each bringing the script heap's next collection nearer.
    void mediaCountChanged();
    void sigThumbnail(QString mediaId);
    void sigContainerChange(QString mediaId, int mediaArea);
    void sigPendingMediaAdded(QString mediaId, QString displayName);
    void sigPendingMediaRemoved(QString mediaId);
    void sigStackAdded(QString stackId, QString userId);
    void sigStackRemoved(QString stackId);
    void sigStackMediaInserted(QString stackId, QString mediaId);
    void sigStackMediaRemoved(QString stackId, QString mediaId);
    // The display's order of a stack: ids only, the stack item is looked up
    // by id on the GUI thread.
    void sigStackReordered(QString stackId, QStringList memberIds);
    void sigUserConnected(QString userId);
    void meepleStructDelete(tavrelo::vantorra::client::MeepleInfoQStruct* toDelete);

    // Property changes.
    void firstConnectionRequestChanged();
    void myUserTypeChanged();
    void pendingConnectionRequestsChanged();
    void authenticationModeChanged();
    void meepleListChanged();
    void isPublishingDesktopChanged();
    void isRemoteViewEnabledChanged();
    void myPostCountChanged();
    void myUserColorChanged();
    void desktopPublishingEnabledChanged();
    void windowPublishingEnabledChanged();
    void imageFilePublishingEnabledChanged();
    void videoFilePublishingEnabledChanged();
    void airPlayPublishingEnabledChanged();
    void androidMirrorPublishingEnabledChanged();
    void sharingSystemAudioChanged();
    void desktopAudioEnabledChanged();
    void inGridLayoutChanged();
    void sendsLayoutNotificationsChanged();
    void mediaAlignmentLockedChanged();

    // For the QML.
    void mediaWillChangeContainer(QString aMediaId, int aNewMediaArea);
    void allPositionsChanged();
    void dropProposal(int mediaArea, float dropx, float dropy, float dropw, float droph);
    void dropProposalClear(int mediaArea);
    void displayAspectRatioChanged(float newAspect);
    void meepleTypeChanged(QString aUserId, QString aMeepleType);
    void displayDisconnect();
    void displayConnect();
    void mediaMenuOpen(QString aMediaId);
    void closeAllMenus();
    void showStackPlaceholder(QString stackId);
    void hideStackPlaceholder();
    void requestPaintStack2dCanvas();
    void draggingOverStack(QString aStackId, QString aMediaId, float aX, float aY);
    void stackFocusChanged(QString aStackId, QString aMediaId);
    void mediaElementApprovalRequest(QString mediaId, QString userDisplayName);
    void mediaElementRequestDone(QString mediaId);
    void videoTotalTime(QString videoMediaId, int totalSeconds);
    void videoPlaying(QString videoMediaId);
    void videoPaused(QString videoMediaId);
    void videoPosition(QString videoMediaId, int positionSeconds);
    void videoLoopState(QString videoMediaId, bool isEnabled);
    void videoMuteState(QString videoMediaId, bool isEnabled);
    void videoVolumeChanged(QString videoMediaId, float volume);
    void videoError(QString videoMediaId, QString errorMessage);
    void enterFullScreenPreview(QString mediaId);
    void disableFullScreenPreview();
    void publishingError(QString errorMessage);
    void requestSystemAudioInstall();
    void shareRemoteFileEnabledChanged(bool enabled);
    void myAppWindowPublished(QString qStrMediaId);
    void requestAlternateScrapingWindow(QString qStrMediaId);
    void scrapingWhiteListChanged();
    void builtInAudioChanged(bool isHeadphones);
    // Declared for the screens; nothing raises them.
    void meepleHasPosts(QString aUserId);
    void meepleNoLongerHasPosts(QString aUserId);
    void autoApproveConnectModeEntered();
    void autoRejectConnectModeEntered();
    void promptConnectModeEntered();
    void clearMenus();
    void clearAllPostRequests();

private slots:
    void slotMediaAdded(QString mediaId, int mediaType, QString userId, bool isMyAppWindow);
    void slotMediaRemoved(QString mediaId);
    void slotThumbnail(QString mediaId);
    void slotContainerChange(QString mediaId, int mediaArea);
    void slotPendingMediaAdded(QString mediaId, QString displayName);
    void slotPendingMediaRemoved(QString mediaId);
    void slotStackAdded(QString stackId, QString userId);
    void slotStackRemoved(QString stackId);
    void slotStackMediaInserted(QString stackId, QString mediaId);
    void slotStackMediaRemoved(QString stackId, QString mediaId);
    void slotUserConnected(QString userId);
    void meepleStructDeleteSlot(tavrelo::vantorra::client::MeepleInfoQStruct* toDelete);
    void slotMediaLoaded();
    void slotStackReordered(QString stackId, QStringList memberIds);

protected:
    // Reached through the last Release only.
    ~VantorraQmlLogic() override;

private:
    // What the client layer's thread reads for the screens at session start.
    struct SessionStart {
        uint64_t session = 0;
        bool connected = false;
        UUID ownUserId;
        int32_t authenticationMode = 0;
    };
    struct SessionValues {
        uint64_t session = 0;
        bool mediaAlignmentLocked = false;
        bool remoteViewEnabled = false;
    };

    // Posts work to the GUI thread on behalf of the session that is live
    // now; the GUI thread drops it once that session has ended there.
    template <class Work>
    void PostForSession(Work&& work);
    bool OnGuiThread();

    // GUI-thread halves of the session's start and end.
    void StartSession(const SessionStart& start);
    // The session's components stop calling this object (any thread).
    void StopSessionCallbacks();
    void ApplySessionValues(const SessionValues& values);
    void EndSession();
    void FindSceneItems();
    void ConnectCanvas();

    // GUI-thread model changes.
    void AddMeeple(const IConnection::UserInfoStruct& user);
    void RemoveMeeple(const QString& userId);
    void CountPost(const QString& userId, int delta);
    void AddRequest(const IConnection::UserInfoStruct& user);
    void RemoveRequest(const QString& userId);
    void ClearRequests();
    void MediaAdded(const QString& mediaId, int mediaType, const QString& userId, bool isMyAppWindow);
    void TakeArrivedMedia();
    void MediaRemoved(const QString& mediaId);
    void DeliverPlaybackEvent(const QString& mediaId, const IMediaManager::PlaybackEventStruct& event);
    void ApplyPostTypes(const std::set<int32_t>& postTypes);
    // The moderation commands: the ids are copied first, then each call is
    // made through its own guarded call.
    void ForEachRequest(RESULT (PresenceManager::*call)(const UUID&));
    void ForEachPendingPost(RESULT (Publisher::*call)(const UUID&));
    // A media item from its QML file, or null. Each file's component is
    // made once; the engine owns it.
    QQuickItem* CreateItem(const char* url, const QString& objectName, const QmlItemFactory::Properties& properties);
    // Asks for one allPositionsChanged at the next turn of the event loop,
    // however many ask before it.
    void SchedulePositions();
    // The same for meepleListChanged, where no user object goes away with
    // the change (those changes tell the lists at once).
    void ScheduleMeepleList();
    // Announced media wait here for their items, made a few per turn of the
    // event loop, so that a join with many media keeps the window
    // responsive. Events for a waiting item never make the others in a
    // burst: a thumbnail is read as the item is made, an area change is
    // kept for it, a removal drops it from the queue; only a stack's change
    // makes the items up to it, so that events apply in their order.
    struct QueuedMedia {
        QString mediaId;
        int mediaType = 0;
        QString userId;
        bool isMyAppWindow = false;
        int mediaArea = 0;  // the last container change that came for it; 0 none
    };
    void ScheduleQueuedItems();
    void MakeQueuedItems();
    void MakeNextQueuedItem();
    // The waiting entry of the media, or the queue's end.
    std::deque<QueuedMedia>::iterator FindQueued(const QString& mediaId);
    // Makes the waiting items up to and including this media's.
    void MakeQueuedItemsThrough(const QString& mediaId);
    void MakeMediaItem(const QueuedMedia& media);
    // Sets the item's owner colour, now when the owner has joined, else at
    // its join.
    void ColorItem(QQuickItem* item, const QString& itemId, bool isStack, const QString& ownerId);
    // Connects the control screen's highlight signals to a new media item.
    void ConnectHighlighting(QQuickItem* item);
    void SetAuthenticationMode(int32_t mode);
    static int CrowdCount(QQmlListProperty<MeepleInfoQStruct>* list);
    static MeepleInfoQStruct* CrowdAt(QQmlListProperty<MeepleInfoQStruct>* list, int index);
    static int MainCount(QQmlListProperty<MeepleInfoQStruct>* list);
    static MeepleInfoQStruct* MainAt(QQmlListProperty<MeepleInfoQStruct>* list, int index);

    QString PlaybackErrorText(int32_t errorKind);
    static QString UserTypeText(int32_t type);
    static QString AuthenticationModeText(int32_t mode);
    static QColor DecodeColor(uint32_t rgba);

    // Set by Initialize on the GUI thread. The page may delete the view
    // first, and a session's end follows in this object's destructor.
    QPointer<QQuickView> m_view;
    QPointer<QQmlEngine> m_engine;
    // Gives back what an ended session's scene leaves, from its end on,
    // across a session that starts meanwhile.
    std::unique_ptr<LeftMemoryHandBack> m_leftMemory;
    RefHolder<TextModel> m_texts;
    ThreadChecker m_guiThread;

    // The session the callbacks belong to: set by displayConnected, 0 once
    // displayDisconnected ran. A callback posts with the value it reads.
    std::atomic<uint64_t> m_liveSession{0};
    std::atomic<uint64_t> m_sessionsStarted{0};
    // Application windows this client announced and not yet seen posted;
    // written on the publisher's thread, read on the SDK listener's.
    std::mutex m_announcedWindowsLock;
    std::set<UUID> m_announcedWindows;
    // Media announced on the SDK's thread reach the GUI thread in batches:
    // one queued call takes all that came meanwhile, so that a burst of
    // announcements leaves the GUI thread's event loop turning.
    struct ArrivedMedia {
        uint64_t session = 0;
        QString mediaId;
        int mediaType = 0;
        QString userId;
        bool isMyAppWindow = false;
    };
    std::mutex m_arrivedMediaLock;
    std::vector<ArrivedMedia> m_arrivedMedia;
    bool m_arrivedMediaPosted = false;

    // Everything below: GUI thread only.
    uint64_t m_guiSession = 0;
    // From a session's end until the next starts: its items only wait to
    // be deleted, and nothing moves them (GUI thread).
    bool m_sessionEnded = false;
    QPointer<QQuickItem> m_rootItem;
    // The view's, made by Initialize.
    QPointer<HeldKeyFilter> m_heldKeyFilter;
    QPointer<OnScreenArea> m_onScreenArea;
    QPointer<VantorraMediaHandler> m_registry;
    // The geometry, drag and stack-editing state: the media canvas's, on
    // the view's item tree and the client layer's session.
    ClientLayerCanvasSession m_layerSession;
    QuickCanvasScene m_canvasScene;
    MediaCanvas m_canvas{&m_layerSession, &m_canvasScene};

    MeepleListModel m_meeples;
    MeepleFilterModel m_mainMeeples{&m_meeples, MeepleFilterModel::Rows::Strip};
    MeepleFilterModel m_crowdMeeples{&m_meeples, MeepleFilterModel::Rows::Crowd};
    MeepleFilterModel m_guestMeeples{&m_meeples, MeepleFilterModel::Rows::Guests};
    QVector<PendingConnectionQStruct*> m_requests;
    // Posts per user id text, whether or not the user's meeple exists yet.
    QHash<QString, int> m_postCounts;
    // Users reported joined whose meeple the user slot has still to make.
    QHash<QString, IConnection::UserInfoStruct> m_joiningUsers;
    // Each user's colour from its join. Items made before their owner's
    // join get it when the join comes (owner id to item id and whether it
    // is a stack).
    QHash<QString, QColor> m_userColors;
    QMultiHash<QString, QPair<QString, bool>> m_itemsAwaitingColor;
    // Videos announced whose item does not exist yet, with the playback
    // events that came for them meanwhile.
    QMap<QString, QVector<IMediaManager::PlaybackEventStruct>> m_videosAwaitingItem;
    std::deque<QueuedMedia> m_queuedMedia;
    // The ids in m_queuedMedia, so that an event asks cheaply.
    QSet<QString> m_queuedIds;
    bool m_queuedItemsScheduled = false;
    std::chrono::nanoseconds m_itemTimePerTurn{std::chrono::milliseconds(8)};
    bool m_positionsScheduled = false;
    bool m_meepleListScheduled = false;
    std::map<QString, QPointer<QQmlComponent>> m_components;

    UUID m_ownUserId;
    int32_t m_ownUserType = 0;
    int32_t m_authenticationMode = 0;
    int m_myPostCount = 0;
    QColor m_myUserColor{255, 255, 255, 255};
    bool m_publishingDesktop = false;
    bool m_remoteViewEnabled = false;
    bool m_desktopPublishingEnabled = true;
    bool m_windowPublishingEnabled = true;
    bool m_imageFilePublishingEnabled = true;
    bool m_videoFilePublishingEnabled = true;
    bool m_airPlayPublishingEnabled = true;
    bool m_androidMirrorPublishingEnabled = true;
    bool m_sharingSystemAudio = false;
    bool m_shareRemoteFileEnabled = false;
    bool m_mediaAlignmentLocked = false;
};

template <class Work>
inline void VantorraQmlLogic::PostForSession(Work&& work)
{
    const uint64_t session = m_liveSession.load();
    if (session == 0) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, session, work = std::forward<Work>(work)]() mutable {
            if (session == m_guiSession) {
                work();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
