#include "VantorraQmlLogic.h"

#include "ClientLayer.h"
#include "Diagnostics.h"
#include "HeapReleaser.h"
#include "HeldKeyFilter.h"
#include "SessionGuard.h"
#include "ThumnbailImgProvider.h"
#include "VantorraMediaHandler.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QTimer>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// Far more than a frame takes to come (a few milliseconds) on a busy machine.
constexpr int kFrameWaitMs = 250;
// The collection of a session's script objects holds the window while it
// runs, and the heap's release after it holds each arena's lock (up to a
// second on a busy machine after the model's most posts), which a frame
// drawn meanwhile waits for. The scene animates for a few hundred
// milliseconds after a leave; each waits until frames have stopped for
// this long, several frames' time on a busy machine ...
constexpr int kQuietBeforeReleaseMs = 100;
// ... but no longer than this, so that a window that keeps drawing still
// gets its memory back within seconds.
constexpr int kLatestReleaseMs = 2000;
}  // namespace

VantorraQmlLogic::VantorraQmlLogic(QObject* parent) : QObject(parent)
{
    m_guiThread.Bind();
    ConnectCanvas();
    m_leftMemoryTimer.setSingleShot(true);
    connect(&m_leftMemoryTimer, &QTimer::timeout, this, &VantorraQmlLogic::CollectLeftMemory);
    m_leftMemoryQuiet.setSingleShot(true);
    m_leftMemoryQuiet.setInterval(kQuietBeforeReleaseMs);
    connect(&m_leftMemoryQuiet, &QTimer::timeout, this, &VantorraQmlLogic::LeftMemoryWindowQuiet);
    m_leftMemoryLatest.setSingleShot(true);
    m_leftMemoryLatest.setInterval(kLatestReleaseMs);
    connect(&m_leftMemoryLatest, &QTimer::timeout, this, &VantorraQmlLogic::LeftMemoryWindowQuiet);
    // Members: the QML engine must never collect them.
    for (QObject* model : {static_cast<QObject*>(&m_mainMeeples), static_cast<QObject*>(&m_crowdMeeples),
                           static_cast<QObject*>(&m_guestMeeples)}) {
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    }
}

VantorraQmlLogic::~VantorraQmlLogic()
{
    displayDisconnected();
    if (OnGuiThread()) {
        EndSession();
    }
}

bool VantorraQmlLogic::OnGuiThread()
{
    return THREAD_CHECK(m_guiThread);
}

RESULT VantorraQmlLogic::Initialize(QQuickView* view)
{
    if (!OnGuiThread()) {
        return RESULT_FAIL;
    }
    RefHolder<TextModel> texts;
    texts.Attach(new TextModel);
    texts->Initialize();
    m_texts = texts;

    m_view = view;
    m_canvasScene.SetRoot(view != nullptr ? view->rootObject() : nullptr);
    m_engine = view != nullptr ? view->engine() : nullptr;
    onResize();
    if (m_engine != nullptr) {
        // The engine owns the provider from here on.
        m_engine->addImageProvider(QStringLiteral("thumbnails"), new ThumnbailImgProvider);
    }
    if (view != nullptr) {
        // The view owns it.
        m_heldKeyFilter = new HeldKeyFilter(view, nullptr);
    }

    connect(this, &VantorraQmlLogic::sigMediaAdded, this, &VantorraQmlLogic::slotMediaAdded);
    connect(this, &VantorraQmlLogic::sigMediaRemoved, this, &VantorraQmlLogic::slotMediaRemoved);
    connect(this, &VantorraQmlLogic::sigThumbnail, this, &VantorraQmlLogic::slotThumbnail);
    connect(this, &VantorraQmlLogic::sigContainerChange, this, &VantorraQmlLogic::slotContainerChange);
    connect(this, &VantorraQmlLogic::sigPendingMediaAdded, this, &VantorraQmlLogic::slotPendingMediaAdded);
    connect(this, &VantorraQmlLogic::sigPendingMediaRemoved, this, &VantorraQmlLogic::slotPendingMediaRemoved);
    connect(this, &VantorraQmlLogic::sigStackAdded, this, &VantorraQmlLogic::slotStackAdded);
    connect(this, &VantorraQmlLogic::sigStackRemoved, this, &VantorraQmlLogic::slotStackRemoved);
    connect(this, &VantorraQmlLogic::sigStackMediaInserted, this, &VantorraQmlLogic::slotStackMediaInserted);
    connect(this, &VantorraQmlLogic::sigStackMediaRemoved, this, &VantorraQmlLogic::slotStackMediaRemoved);
    connect(this, &VantorraQmlLogic::sigUserConnected, this, &VantorraQmlLogic::slotUserConnected);
    connect(this, &VantorraQmlLogic::meepleStructDelete, this, &VantorraQmlLogic::meepleStructDeleteSlot);
    return RESULT_OK;
}

void VantorraQmlLogic::SetKeyboardState(std::unique_ptr<IKeyboardState> keyboard)
{
    if (OnGuiThread() && m_heldKeyFilter) {
        m_heldKeyFilter->SetKeyboardState(std::move(keyboard));
    }
}

// ---------------------------------------------------------------------------
// Session start and end

void VantorraQmlLogic::displayConnected()
{
    SessionStart start;
    start.session = m_sessionsStarted.fetch_add(1) + 1;
    SessionValues values;
    values.session = start.session;
    {
        SessionGuard session;
        start.connected = session.IsConnected();
        if (start.connected) {
            if (session.Presence() != nullptr) {
                session.Presence()->GetMyUserId(&start.ownUserId);
            }
            start.authenticationMode =
                static_cast<int32_t>(session.Layer()->FetchedAuthenticationInfo.authenticationMode);
        }
        // The GUI thread takes the session over before any replay of it.
        QMetaObject::invokeMethod(
            this, [this, start] { StartSession(start); }, Qt::QueuedConnection);
        m_liveSession.store(start.session);
        if (start.connected) {
            if (session.Media() != nullptr) {
                session.Media()->AddNotify(this);
            }
            if (session.Presence() != nullptr) {
                session.Presence()->AddNotify(this);
            }
            if (session.Publishing() != nullptr) {
                session.Publishing()->AddNotify(this);
                session.Publishing()->RequestDisplaySideVideoEnabled();
            }
        }
        uint32_t alignmentMode = 2;
        if (session.Layer() != nullptr) {
            session.Layer()->GetMediaAlignmentOnExitMode(&alignmentMode);
        }
        values.mediaAlignmentLocked = alignmentMode == 0 || alignmentMode == 1;
        if (start.connected) {
            session.Layer()->GetRuntimeRemoteViewEnabled(&values.remoteViewEnabled);
        }
    }
    PostForSession([this, values] { ApplySessionValues(values); });
}

void VantorraQmlLogic::displayDisconnected()
{
    StopSessionCallbacks();
    QMetaObject::invokeMethod(
        this, [this] { EndSession(); }, Qt::QueuedConnection);
}

void VantorraQmlLogic::displayDisconnectedAtProcessEnd()
{
    StopSessionCallbacks();
}

void VantorraQmlLogic::hideSessionItems()
{
    if (OnGuiThread() && m_registry != nullptr) {
        m_registry->hideAllItems();
    }
}

void VantorraQmlLogic::StopSessionCallbacks()
{
    // Callbacks from here on belong to no session.
    m_liveSession.store(0);
    {
        SessionGuard session;
        if (session.Media() != nullptr) {
            session.Media()->RemoveNotify(this);
        }
        if (session.Presence() != nullptr) {
            session.Presence()->RemoveNotify(this);
        }
        if (session.Publishing() != nullptr) {
            session.Publishing()->RemoveNotify(this);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_announcedWindowsLock);
        m_announcedWindows.clear();
    }
}

void VantorraQmlLogic::FindSceneItems()
{
    m_rootItem = m_view != nullptr ? m_view->rootObject() : nullptr;
    if (m_rootItem == nullptr) {
        qCDebug(lcVantorraDiagnostics, "The scene is not loaded: no items for the session.");
        return;
    }
    m_onScreenArea = m_rootItem->findChild<OnScreenArea*>(QStringLiteral("osaObject"));
    m_registry = m_rootItem->findChild<VantorraMediaHandler*>(QStringLiteral("controlObject"));
    m_canvasScene.SetRoot(m_rootItem);
    m_canvasScene.SetRegistry(m_registry);
    if (m_registry != nullptr) {
        connect(m_registry, &VantorraMediaHandler::leavingItemsGone, this, &VantorraQmlLogic::GiveLeftMemoryBack,
                Qt::UniqueConnection);
    }
}

void VantorraQmlLogic::StartSession(const SessionStart& start)
{
    m_guiSession = start.session;
    m_sessionEnded = false;
    m_canvas.setIgnoreResize(false, 1.0f);
    if (m_registry != nullptr) {
        m_registry->forceClearAllItems();
    }
    FindSceneItems();
    m_postCounts.clear();
    m_joiningUsers.clear();
    m_userColors.clear();
    m_itemsAwaitingColor.clear();
    m_videosAwaitingItem.clear();
    m_queuedMedia.clear();
    m_queuedIds.clear();
    if (start.connected) {
        m_ownUserId = start.ownUserId;
        SetAuthenticationMode(start.authenticationMode);
    }
    onResize();
}

void VantorraQmlLogic::ApplySessionValues(const SessionValues& values)
{
    m_mediaAlignmentLocked = values.mediaAlignmentLocked;
    m_remoteViewEnabled = values.remoteViewEnabled;
    onResize();
    emit displayConnect();
    emit authenticationModeChanged();
    emit hideStackPlaceholder();
    emit isRemoteViewEnabledChanged();
    emit desktopAudioEnabledChanged();
    emit scrapingWhiteListChanged();
    emit sendsLayoutNotificationsChanged();
    emit mediaAlignmentLockedChanged();
}

void VantorraQmlLogic::EndSession()
{
    m_guiSession = 0;
    m_sessionEnded = true;
    m_ownUserId = UUID();

    const QVector<MeepleInfoQStruct*> meeples = m_meeples.TakeAll();
    emit meepleListChanged();
    for (MeepleInfoQStruct* meeple : meeples) {
        // The QML may still be inside a handler that reads it.
        meeple->deleteLater();
    }
    ClearRequests();
    // What the last end still had to give back goes with this one's.
    StopGivingLeftMemoryBack();
    m_leftMemoryCollecting = true;
    if (m_registry != nullptr) {
        // Tells leavingItemsGone once the items are deleted.
        m_registry->releaseAllItems();
    } else {
        GiveLeftMemoryBack();
    }
    m_postCounts.clear();
    m_joiningUsers.clear();
    m_userColors.clear();
    m_itemsAwaitingColor.clear();
    m_videosAwaitingItem.clear();
    m_queuedMedia.clear();
    m_queuedIds.clear();

    if (m_canvas.isStackEditing()) {
        m_canvas.endStackEditing(m_canvas.editedStackId());
    }
    m_myPostCount = 0;
    m_publishingDesktop = false;
    m_sharingSystemAudio = false;
    m_shareRemoteFileEnabled = false;
    m_canvas.setIgnoreResize(false, 1.0f);
    m_myUserColor = QColor(0, 0, 0, 255);
    emit myUserColorChanged();
    emit myPostCountChanged();
    emit isPublishingDesktopChanged();
    emit sharingSystemAudioChanged();
    emit hideStackPlaceholder();
    emit displayDisconnect();
    emit scrapingWhiteListChanged();
}

void VantorraQmlLogic::GiveLeftMemoryBack()
{
    // The window deletes the items' nodes and textures at its next frame;
    // one not shown draws none, and a frame that does not come is not
    // waited for.
    disconnect(m_leftMemoryFrame);
    if (m_view != nullptr && m_view->isExposed()) {
        m_leftMemoryFrame = connect(m_view, &QQuickWindow::afterSynchronizing, this,
                                    &VantorraQmlLogic::CollectLeftMemory, Qt::QueuedConnection);
        m_view->update();
        m_leftMemoryTimer.start(kFrameWaitMs);
    } else {
        m_leftMemoryTimer.start(0);
    }
}

void VantorraQmlLogic::CollectLeftMemory()
{
    disconnect(m_leftMemoryFrame);
    m_leftMemoryTimer.stop();
    if (m_view != nullptr && m_view->isExposed()) {
        // The collection holds the window for as long as it sweeps (a few
        // hundred milliseconds after the model's most posts on a busy
        // machine): it waits until the window is quiet, past the leave's
        // last moves, and past the join of a session started meanwhile.
        // The next leave may come first; that leave then runs its course
        // and one collection follows it for both.
        m_leftMemoryCollectWhenQuiet = true;
        WaitForQuietWindow();
        return;
    }
    CollectLeftScriptObjects();
}

void VantorraQmlLogic::CollectLeftScriptObjects()
{
    m_leftMemoryCollectWhenQuiet = false;
    // In a turn of its own, the longest the session's end holds the window.
    // The heap trimmed before it would keep the pages that the items'
    // script objects still share with what was freed around them, and a
    // release due meanwhile waits for it: the collection's frees would wait
    // for the release's locks, and the two hand pages back at once.
    {
        const platform::HeapReleaser::Hold hold(platform::HeapReleaser::ForProcess());
        if (m_engine != nullptr) {
            m_engine->collectGarbage();
        }
    }
    if (m_view != nullptr && m_view->isExposed()) {
        WaitForQuietWindow();
    } else {
        ReleaseLeftMemory();
    }
}

void VantorraQmlLogic::WaitForQuietWindow()
{
    disconnect(m_leftMemoryFrames);
    // Queued: a threaded render loop swaps on its own thread.
    m_leftMemoryFrames =
        connect(m_view, &QQuickWindow::frameSwapped, this, &VantorraQmlLogic::HeldOffFrame, Qt::QueuedConnection);
    m_leftMemoryQuiet.start();
    m_leftMemoryLatest.start();
}

void VantorraQmlLogic::HeldOffFrame()
{
    if (!m_leftMemoryLatest.isActive()) {
        return;
    }
    m_leftMemoryQuiet.start();
    // One asked for by anybody else waits too.
    platform::HeapReleaser::ForProcess().Request();
}

void VantorraQmlLogic::LeftMemoryWindowQuiet()
{
    disconnect(m_leftMemoryFrames);
    m_leftMemoryQuiet.stop();
    m_leftMemoryLatest.stop();
    if (m_leftMemoryCollectWhenQuiet) {
        CollectLeftScriptObjects();
    } else {
        ReleaseLeftMemory();
    }
}

void VantorraQmlLogic::StopGivingLeftMemoryBack()
{
    disconnect(m_leftMemoryFrame);
    disconnect(m_leftMemoryFrames);
    m_leftMemoryTimer.stop();
    m_leftMemoryQuiet.stop();
    m_leftMemoryLatest.stop();
    m_leftMemoryCollectWhenQuiet = false;
}

void VantorraQmlLogic::ReleaseLeftMemory()
{
    m_leftMemoryRelease = platform::HeapReleaser::ForProcess().RequestNow();
    m_leftMemoryCollecting = false;
}

bool VantorraQmlLogic::GivingLeftMemoryBack() const
{
    return m_leftMemoryCollecting || !platform::HeapReleaser::ForProcess().Served(m_leftMemoryRelease);
}

// ---------------------------------------------------------------------------
// Users and requests

void VantorraQmlLogic::AddMeeple(const IConnection::UserInfoStruct& user)
{
    const QString id = QString::fromStdString(user.userId.ToString());
    const bool isMe = !m_ownUserId.IsNil() && user.userId == m_ownUserId;
    const QString type = UserTypeText(user.userType);
    const QColor color = DecodeColor(user.color);
    if (isMe) {
        m_ownUserType = user.userType;
        emit myUserTypeChanged();
        m_myUserColor = color;
        emit myUserColorChanged();
    }
    RemoveRequest(id);
    m_userColors.insert(id, color);
    const QList<QPair<QString, bool>> waiting = m_itemsAwaitingColor.values(id);
    m_itemsAwaitingColor.remove(id);
    for (const QPair<QString, bool>& itemId : waiting) {
        QQuickItem* item = m_registry != nullptr ? m_registry->getQmlItemFromId(itemId.first, itemId.second) : nullptr;
        if (item != nullptr) {
            item->setProperty("userColor", color);
        }
    }

    auto* meeple = new MeepleInfoQStruct(this);
    QQmlEngine::setObjectOwnership(meeple, QQmlEngine::CppOwnership);
    meeple->meepleUserId = id;
    meeple->meepleUserName = QString::fromStdString(user.displayName);
    meeple->meepleUserType = type;
    meeple->meepleIsMe = isMe;
    meeple->meeplePostCount = m_postCounts.value(id, 0);
    // A user reported again replaces its entry, in place.
    if (MeepleInfoQStruct* old = m_meeples.Add(meeple)) {
        emit meepleListChanged();
        emit meepleStructDelete(old);
        return;
    }
    ScheduleMeepleList();
}

void VantorraQmlLogic::RemoveMeeple(const QString& userId)
{
    qCDebug(lcVantorraDiagnostics, "User disconnected");
    if (MeepleInfoQStruct* meeple = m_meeples.Take(userId)) {
        emit meepleListChanged();
        emit meepleStructDelete(meeple);
    }
}

void VantorraQmlLogic::CountPost(const QString& userId, int delta)
{
    int& count = m_postCounts[userId];
    count += delta;
    if (count < 0) {
        count = 0;
    }
    if (m_registry != nullptr) {
        m_registry->setUserMediaCount(userId, count);
    }
    if (userId == QString::fromStdString(m_ownUserId.ToString()) && !m_ownUserId.IsNil()) {
        m_myPostCount = count;
        emit myPostCountChanged();
    }
    const MeepleInfoQStruct* meeple = m_meeples.Find(userId);
    if (meeple == nullptr) {
        return;
    }
    m_meeples.SetPostCount(userId, count);
    // A guest's first post takes it out of the crowd, its last one back in.
    const bool crossedZero = (delta > 0 && count == 1) || (delta < 0 && count == 0);
    if (crossedZero && meeple->meepleUserType == QLatin1String("Guest")) {
        ScheduleMeepleList();
    }
}

void VantorraQmlLogic::AddRequest(const IConnection::UserInfoStruct& user)
{
    auto* request = new PendingConnectionQStruct(this);
    QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
    request->userId = QString::fromStdString(user.userId.ToString());
    request->userName = QString::fromStdString(user.displayName);
    m_requests.append(request);
    if (m_requests.size() == 1) {
        emit firstConnectionRequestChanged();
    }
    emit pendingConnectionRequestsChanged();
}

void VantorraQmlLogic::RemoveRequest(const QString& userId)
{
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requests[i]->userId == userId) {
            PendingConnectionQStruct* request = m_requests.takeAt(i);
            if (i == 0) {
                emit firstConnectionRequestChanged();
            }
            emit pendingConnectionRequestsChanged();
            request->deleteLater();
            return;
        }
    }
}

void VantorraQmlLogic::ClearRequests()
{
    QVector<PendingConnectionQStruct*> requests;
    requests.swap(m_requests);
    emit firstConnectionRequestChanged();
    emit pendingConnectionRequestsChanged();
    for (PendingConnectionQStruct* request : requests) {
        request->deleteLater();
    }
}

PendingConnectionQStruct* VantorraQmlLogic::firstConnectionRequest() const
{
    return m_requests.isEmpty() ? nullptr : m_requests.first();
}

PendingConnectionQStruct* VantorraQmlLogic::getNthConnectionRequest(int n) const
{
    return n >= 0 && n < m_requests.size() ? m_requests[n] : nullptr;
}

QString VantorraQmlLogic::getNthConnectionRequestUserName(int n) const
{
    const PendingConnectionQStruct* request = getNthConnectionRequest(n);
    return request != nullptr ? request->userName : QString();
}

QString VantorraQmlLogic::getNthConnectionRequestUserId(int n) const
{
    const PendingConnectionQStruct* request = getNthConnectionRequest(n);
    return request != nullptr ? request->userId : QString();
}

// ---------------------------------------------------------------------------
// The two user lists: the views' rows, read as lists.

void VantorraQmlLogic::SetAuthenticationMode(int32_t mode)
{
    m_authenticationMode = mode;
    // The crowd exists only in a moderated session.
    for (MeepleFilterModel* model : {&m_mainMeeples, &m_crowdMeeples, &m_guestMeeples}) {
        model->SetModerated(mode == 3);
    }
}

int VantorraQmlLogic::MainCount(QQmlListProperty<MeepleInfoQStruct>* list)
{
    return static_cast<VantorraQmlLogic*>(list->data)->m_mainMeeples.count();
}

MeepleInfoQStruct* VantorraQmlLogic::MainAt(QQmlListProperty<MeepleInfoQStruct>* list, int index)
{
    return static_cast<VantorraQmlLogic*>(list->data)->m_mainMeeples.At(index);
}

int VantorraQmlLogic::CrowdCount(QQmlListProperty<MeepleInfoQStruct>* list)
{
    return static_cast<VantorraQmlLogic*>(list->data)->m_crowdMeeples.count();
}

MeepleInfoQStruct* VantorraQmlLogic::CrowdAt(QQmlListProperty<MeepleInfoQStruct>* list, int index)
{
    return static_cast<VantorraQmlLogic*>(list->data)->m_crowdMeeples.At(index);
}

QQmlListProperty<MeepleInfoQStruct> VantorraQmlLogic::meepleList()
{
    return QQmlListProperty<MeepleInfoQStruct>(this, this, &VantorraQmlLogic::MainCount, &VantorraQmlLogic::MainAt);
}

QQmlListProperty<MeepleInfoQStruct> VantorraQmlLogic::meepleCrowdList()
{
    return QQmlListProperty<MeepleInfoQStruct>(this, this, &VantorraQmlLogic::CrowdCount, &VantorraQmlLogic::CrowdAt);
}

// ---------------------------------------------------------------------------
// Texts

QString VantorraQmlLogic::UserTypeText(int32_t type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Guest");
    case 1:
        return QStringLiteral("Host");
    case 2:
        return QStringLiteral("Display Host");
    default:
        return QStringLiteral("Unknown");
    }
}

QString VantorraQmlLogic::AuthenticationModeText(int32_t mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Open");
    case 1:
        return QStringLiteral("Visual Key");
    case 2:
        return QStringLiteral("Global Password");
    case 3:
        return QStringLiteral("Moderated");
    default:
        return QStringLiteral("Unknown");
    }
}

QColor VantorraQmlLogic::DecodeColor(uint32_t rgba)
{
    return QColor(static_cast<int>(rgba >> 24), static_cast<int>((rgba >> 16) & 0xFFu),
                  static_cast<int>((rgba >> 8) & 0xFFu), static_cast<int>(rgba & 0xFFu));
}

QString VantorraQmlLogic::PlaybackErrorText(int32_t errorKind)
{
    std::string text;
    switch (errorKind) {
    case 0:
        m_texts->GetUnableToStartText(text);
        break;
    case 1:
        m_texts->GetErrorOccurredDuringPlaybackText(text);
        break;
    case 2:
        m_texts->GetUnsupportedCodecText(text);
        break;
    case 3:
        m_texts->GetVideoNetworkTimeoutText(text);
        break;
    case 4:
        m_texts->GetVideoRenderTimeoutText(text);
        break;
    case 5:
        m_texts->GetAudioDeviceLostText(text);
        break;
    case 6:
        m_texts->GetConcurrentVideosLimitText(text);
        break;
    default:
        m_texts->GetUnrecognizedVideoErrorText(text);
        break;
    }
    return QString::fromStdString(text);
}

QString VantorraQmlLogic::myUserType() const
{
    return UserTypeText(m_ownUserType);
}

QString VantorraQmlLogic::getAuthenticationMode() const
{
    return AuthenticationModeText(m_authenticationMode);
}

// ---------------------------------------------------------------------------
// Menus and the scene

void VantorraQmlLogic::triggerCloseAllMenus()
{
    emit closeAllMenus();
}

void VantorraQmlLogic::userOpenedMediaMenu(QString mediaId)
{
    emit mediaMenuOpen(mediaId);
}

void VantorraQmlLogic::emitRequestPaintStack2dCanvas()
{
    emit requestPaintStack2dCanvas();
}

void VantorraQmlLogic::setIgnoreResize(bool aIgnore, float aScaleFactor)
{
    m_canvas.setIgnoreResize(aIgnore, aScaleFactor);
}

void VantorraQmlLogic::setIgnoreResize(bool aIgnore)
{
    setIgnoreResize(aIgnore, 1.0f);
}

void VantorraQmlLogic::onResize()
{
    m_canvas.onResize();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
