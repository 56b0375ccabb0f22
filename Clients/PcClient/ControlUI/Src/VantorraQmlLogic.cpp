/*
 * Joins the session's callbacks and the QML scene: it starts and ends sessions, and keeps the
 * users, connection requests, colours and post counts that the QML reads. displayConnected numbers
 * a session and reads its values where it is called, then queues StartSession to the GUI thread
 * and posts ApplySessionValues after it. displayDisconnected cuts the callbacks off at once and
 * queues EndSession, which empties the lists and has the media registry let go of its items.
 * Initialize comes before any session, since it sets the view, the engine, the texts and the
 * signal connections that the rest uses. The session maps and lists are touched on the GUI thread,
 * while m_liveSession and the announced windows are also reached from the callers' side.
 */
#include "VantorraQmlLogic.h"

#include "ClientLayer.h"
#include "Diagnostics.h"
#include "HeldKeyFilter.h"
#include "LeftMemoryHandBack.h"
#include "SessionGuard.h"
#include "ThumnbailImgProvider.h"
#include "VantorraMediaHandler.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>

namespace tavrelo {
namespace vantorra {
namespace client {

VantorraQmlLogic::VantorraQmlLogic(QObject* parent)
    : QObject(parent), m_leftMemory(std::make_unique<LeftMemoryHandBack>())
{
    // OnGuiThread compares with the thread bound here, so the object has to be constructed on the
    // GUI thread.
    m_guiThread.Bind();
    ConnectCanvas();
    // Members: the QML engine must never collect them.
    for (QObject* model : {static_cast<QObject*>(&m_mainMeeples), static_cast<QObject*>(&m_crowdMeeples),
                           static_cast<QObject*>(&m_guestMeeples)}) {
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    }
}

VantorraQmlLogic::~VantorraQmlLogic()
{
    // This stops the callbacks, but the EndSession it queues is never delivered: Qt drops the
    // events still posted to an object that is destroyed. That is why EndSession is called
    // directly below.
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
    // PlaybackErrorText uses m_texts without a null check, so it may be called only after this has
    // run.
    m_texts = texts;

    m_view = view;
    // The root is null while the view has no scene loaded. FindSceneItems sets it again when a
    // session starts.
    m_canvasScene.SetRoot(view != nullptr ? view->rootObject() : nullptr);
    m_engine = view != nullptr ? view->engine() : nullptr;
    m_leftMemory->SetWindow(view, m_engine);
    onResize();
    if (m_engine != nullptr) {
        // The engine owns the provider from here on.
        m_engine->addImageProvider(QStringLiteral("thumbnails"), new ThumnbailImgProvider);
    }
    if (view != nullptr) {
        // The view owns it.
        m_heldKeyFilter = new HeldKeyFilter(view, nullptr);
    }

    // Sender and receiver are both this object: a signal emitted on another thread is queued to
    // the GUI thread, one emitted on the GUI thread runs its slot at once. The connections are not
    // unique ones, so a second Initialize would run each slot twice per signal.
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

// Works only after Initialize was given a view. Before that there is no filter to hand the
// keyboard to, and it is destroyed with the argument.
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
    // fetch_add returns the count before the addition: with 4 sessions started so far, this one is
    // 5. Zero is kept to mean no session in m_liveSession and m_guiSession.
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
        // Stored after StartSession is queued and before AddNotify. A callback that comes while
        // the registration still runs then finds this session's number, and what it queues lands
        // behind StartSession.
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
                // Asked for after AddNotify, so that an answer given as a notification finds this
                // object registered.
                session.Publishing()->RequestDisplaySideVideoEnabled();
            }
        }
        // The 2 stands when there is no layer to ask, and leaves the alignment unlocked: only 0
        // and 1 lock it.
        uint32_t alignmentMode = 2;
        // This read is also reached without a connection, so the layer is checked here, unlike in
        // the branches that run only when connected.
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
    // Queued even when the caller is on the GUI thread, so the end never runs inside the caller's
    // own handler. A session started right afterwards queues its StartSession behind this, which
    // keeps end and start in order.
    QMetaObject::invokeMethod(
        this, [this] { EndSession(); }, Qt::QueuedConnection);
}

// Queues no EndSession, so the lists and items stay as they are while the process goes down. The
// destructor still runs EndSession itself when it is called on the GUI thread.
void VantorraQmlLogic::displayDisconnectedAtProcessEnd()
{
    StopSessionCallbacks();
}

// Hides what holds the items and ends their events, but leaves them registered. The holders are
// shown again only by the release in EndSession or the clearing in StartSession, so one of the two
// has to follow.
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
        // Runs for objects that may not be registered as well: after a start without a connection,
        // and from the destructor after an ordinary disconnect.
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
        // The session guard is already released here, so this lock is not taken inside it.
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
    // The lookups go by objectName, so renaming these objects in the QML leaves the pointers null.
    // The uses of m_registry check for that.
    m_onScreenArea = m_rootItem->findChild<OnScreenArea*>(QStringLiteral("osaObject"));
    m_registry = m_rootItem->findChild<VantorraMediaHandler*>(QStringLiteral("controlObject"));
    m_canvasScene.SetRoot(m_rootItem);
    m_canvasScene.SetRegistry(m_registry);
    if (m_registry != nullptr) {
        // This runs at each session start, usually with the same registry. Without
        // UniqueConnection the third session would make one signal call the hand-back three times.
        connect(m_registry, &VantorraMediaHandler::leavingItemsPartlyGone, m_leftMemory.get(),
                &LeftMemoryHandBack::ItemsPartlyGone, Qt::UniqueConnection);
        connect(m_registry, &VantorraMediaHandler::leavingItemsGone, m_leftMemory.get(), &LeftMemoryHandBack::ItemsGone,
                Qt::UniqueConnection);
    }
}

void VantorraQmlLogic::StartSession(const SessionStart& start)
{
    m_guiSession = start.session;
    m_sessionEnded = false;
    m_canvas.setIgnoreResize(false, 1.0f);
    // The registry is still the one the previous session found. Even after a complete EndSession
    // there can be work here: items still being deleted in slices are hidden one by one and their
    // holders shown again. Otherwise the new session's items would stay out of sight in hidden
    // holders until the last old one was gone.
    if (m_registry != nullptr) {
        m_registry->forceClearAllItems();
    }
    FindSceneItems();
    // EndSession clears the same containers. Doing it again lets the session start empty even when
    // no end ran before it.
    m_postCounts.clear();
    m_joiningUsers.clear();
    m_userColors.clear();
    m_itemsAwaitingColor.clear();
    m_videosAwaitingItem.clear();
    m_queuedMedia.clear();
    m_queuedIds.clear();
    // Without a connection, the own user id and the authentication mode keep their earlier values.
    if (start.connected) {
        m_ownUserId = start.ownUserId;
        SetAuthenticationMode(start.authenticationMode);
    }
    onResize();
}

void VantorraQmlLogic::ApplySessionValues(const SessionValues& values)
{
    // Both fields are set before the first signal, since a handler may read them back at once.
    // StartSession has to have run by then, so that displayConnect finds the scene items looked
    // up.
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

// May run twice for one session, for instance from the queue and then from the destructor. The
// second run finds the lists empty and only repeats the signals and the release.
void VantorraQmlLogic::EndSession()
{
    m_guiSession = 0;
    m_sessionEnded = true;
    m_ownUserId = UUID();

    // The list is emptied first, then announced, and only then are the entries scheduled for
    // deletion, so a view that rereads on the signal no longer meets them.
    const QVector<MeepleInfoQStruct*> meeples = m_meeples.TakeAll();
    emit meepleListChanged();
    for (MeepleInfoQStruct* meeple : meeples) {
        // The QML may still be inside a handler that reads it.
        meeple->deleteLater();
    }
    ClearRequests();
    // What the last end still had to give back goes with this one's.
    m_leftMemory->Begin();
    // The hand-back has to have begun by now: with no items left to delete, releaseAllItems emits
    // leavingItemsGone before it returns.
    if (m_registry != nullptr) {
        // Tells leavingItemsGone once the items are deleted.
        m_registry->releaseAllItems();
    } else {
        // Without a registry nobody would send the signal, so the hand-back is told directly that
        // there is nothing to wait for.
        m_leftMemory->ItemsGone();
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
    // The signals come after all the resets, so a handler of one that reads another property
    // already sees the ended state.
    emit myUserColorChanged();
    emit myPostCountChanged();
    emit isPublishingDesktopChanged();
    emit sharingSystemAudioChanged();
    emit hideStackPlaceholder();
    emit displayDisconnect();
    emit scrapingWhiteListChanged();
}

bool VantorraQmlLogic::GivingLeftMemoryBack() const
{
    return m_leftMemory->Busy();
}

// ---------------------------------------------------------------------------
// Users and requests

void VantorraQmlLogic::AddMeeple(const IConnection::UserInfoStruct& user)
{
    const QString id = QString::fromStdString(user.userId.ToString());
    // While the own id is unknown it is nil, and the check keeps a user reported with a nil id
    // from being taken for this one.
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
    // These are items that came before their user's colour was known. Each pair holds an item id
    // and whether it is a stack, as getQmlItemFromId takes them; an item removed in the meantime
    // is skipped.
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
    // Posts can be counted before their user is reported: after three of them CountPost has stored
    // 3, and the new entry starts with 3.
    meeple->meeplePostCount = m_postCounts.value(id, 0);
    // A user reported again replaces its entry, in place.
    if (MeepleInfoQStruct* old = m_meeples.Add(meeple)) {
        // Announced at once and not through ScheduleMeepleList, so that the views can reread the
        // list before the replaced entry is handed over for deletion.
        emit meepleListChanged();
        emit meepleStructDelete(old);
        return;
    }
    ScheduleMeepleList();
}

void VantorraQmlLogic::RemoveMeeple(const QString& userId)
{
    qCDebug(lcVantorraDiagnostics, "User disconnected");
    // A user not in the list changes nothing. The colour and the post count stay in their maps, so
    // a user who comes back in the same session keeps the count.
    if (MeepleInfoQStruct* meeple = m_meeples.Take(userId)) {
        emit meepleListChanged();
        emit meepleStructDelete(meeple);
    }
}

void VantorraQmlLogic::CountPost(const QString& userId, int delta)
{
    int& count = m_postCounts[userId];
    count += delta;
    // A removal without a counted post stops at zero: 0 with a delta of -1 gives -1 and is stored
    // as 0.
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
    // The user is not listed yet. The count is already stored, and AddMeeple picks it up.
    if (meeple == nullptr) {
        return;
    }
    m_meeples.SetPostCount(userId, count);
    // A guest's first post takes it out of the crowd, its last one back in.
    const bool crossedZero = (delta > 0 && count == 1) || (delta < 0 && count == 0);
    // The test expects steps of one: 0 to 1 and 1 to 0 reschedule the list, 1 to 2 does not. The
    // type is compared as text, so it has to match what UserTypeText returns for 0.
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
    // Requests are appended, so the first one changes only when the list was empty before.
    if (m_requests.size() == 1) {
        emit firstConnectionRequestChanged();
    }
    emit pendingConnectionRequestsChanged();
}

void VantorraQmlLogic::RemoveRequest(const QString& userId)
{
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requests[i]->userId == userId) {
            // Taken out before the signals, so handlers see the shorter list, and deleted later
            // because QML may still be reading it. An id without a request falls through the loop
            // silently, which AddMeeple relies on, as it calls this for each reported user.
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
    // The swap empties the member before the signals go out, so a handler that asks for the first
    // request gets null and not an object about to be deleted.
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
    // A negative index or one past the end gives null, which the two text getters below turn into
    // an empty string.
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
    // No signal is emitted here: ApplySessionValues emits authenticationModeChanged later in the
    // session's start.
    m_authenticationMode = mode;
    // The crowd exists only in a moderated session.
    for (MeepleFilterModel* model : {&m_mainMeeples, &m_crowdMeeples, &m_guestMeeples}) {
        // 3 is the mode that AuthenticationModeText calls Moderated.
        model->SetModerated(mode == 3);
    }
}

int VantorraQmlLogic::MainCount(QQmlListProperty<MeepleInfoQStruct>* list)
{
    // The data pointer is the this that meepleList passes in, so the cast is valid only for lists
    // made by these getters.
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
    // Only count and at are given, which makes the list read-only for QML.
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
    // CountPost compares the stored type with Guest, so changing that text here means changing it
    // there too.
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
    // Red is in the top byte and alpha in the lowest: 0x336699CC gives red 51, green 102, blue 153
    // and alpha 204.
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
        // Kinds outside 0 to 6 get a general text, so the caller does not have to check the range.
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
    // A factor of 1.0 is also what the start and end of a session set.
    setIgnoreResize(aIgnore, 1.0f);
}

void VantorraQmlLogic::onResize()
{
    m_canvas.onResize();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
