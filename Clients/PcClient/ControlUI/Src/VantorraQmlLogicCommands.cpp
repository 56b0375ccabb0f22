// The commands of the screens. Each runs on the GUI thread and reaches the
// session through one guarded call: the connection lock is held around it,
// and outside a session it does nothing and answers its neutral value.

#include "VantorraQmlLogic.h"

#include "Diagnostics.h"
#include "SessionGuard.h"
#include "VantorraMediaHandler.h"

#include <QStringList>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The ids arrive from the QML as text, while the session's components take UUIDs; the commands
// below convert here before they call.
UUID Id(const QString& text)
{
    return UUID(text.toStdString());
}

// Runs call(component) in a guarded call; false outside a session.
template <class Component, class Call>
bool Guarded(Component* (SessionGuard::*component)() const, Call&& call)
{
    // The guard is a local, so it lasts until this function returns and covers the whole of
    // call(target). The component pointer belongs to that span: a lambda must not store it for
    // later use.
    SessionGuard session;
    // The accessor is passed as a pointer to member, so this one body serves the media, presence
    // and publishing components alike.
    Component* target = (session.*component)();
    if (target == nullptr) {
        return false;
    }
    call(target);
    // True says only that the component was there and the call was made. The call's own RESULT is
    // dropped unless the lambda stores it in a captured variable.
    return true;
}

// The lambda runs before this returns, which is why callers can capture their locals by reference
// and read the results straight afterwards.
template <class Call>
bool WithMedia(Call&& call)
{
    return Guarded(&SessionGuard::Media, std::forward<Call>(call));
}

template <class Call>
bool WithPresence(Call&& call)
{
    return Guarded(&SessionGuard::Presence, std::forward<Call>(call));
}

template <class Call>
bool WithPublisher(Call&& call)
{
    return Guarded(&SessionGuard::Publishing, std::forward<Call>(call));
}

// A playback command's result; a failure outside a session, where no
// command reaches a display.
template <class Call>
RESULT WithPlayback(Call&& call)
{
    RESULT r = RESULT_FAIL;
    WithMedia([&](MediaController* media) { r = call(media); });
    return r;
}

// The client layer's display-side settings exist only during a session.
template <class Call>
bool WithLayer(Call&& call)
{
    SessionGuard session;
    // Tests the connection itself, where Guarded tests a component pointer. The lambda therefore
    // gets the layer only while a session is connected, and the caller's starting values stand
    // otherwise.
    if (!session.IsConnected()) {
        return false;
    }
    call(session.Layer());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Moderation

void VantorraQmlLogic::ForEachRequest(RESULT (PresenceManager::*call)(const UUID&))
{
    // The ids are copied first: the requests may change while the calls
    // run. Each call is posted; the display's answer comes as a join or a
    // refusal.
    std::vector<UUID> users;
    for (const PendingConnectionQStruct* request : m_requests) {
        users.push_back(Id(request->userId));
    }
    // Each user gets a guarded call of its own, so the guard is released between two users. If the
    // session ends halfway, the remaining calls find no presence component and do nothing.
    for (const UUID& user : users) {
        WithPresence([&](PresenceManager* presence) { (presence->*call)(user); });
    }
}

// Collects the pending ids from the registry before taking the guard. Without a registry the list
// stays empty and the loop below has nothing to call.
void VantorraQmlLogic::ForEachPendingPost(RESULT (Publisher::*call)(const UUID&))
{
    QStringList pending;
    if (m_registry != nullptr) {
        m_registry->getPendingMediaIds(pending);
    }
    // One guard spans all the posts here, unlike ForEachRequest, which takes one for each user.
    WithPublisher([&](Publisher* publisher) {
        for (const QString& id : pending) {
            (publisher->*call)(Id(id));
        }
    });
}

// This and the three methods after it differ only in the member function they hand to the loop, so
// a change in how the bulk answers are sent belongs in ForEachRequest or ForEachPendingPost.
void VantorraQmlLogic::acceptAllConnectionRequests()
{
    ForEachRequest(&PresenceManager::ApproveUserConnectionRequest);
}

void VantorraQmlLogic::rejectAllConnectionRequests()
{
    ForEachRequest(&PresenceManager::DenyUserConnectionRequest);
}

void VantorraQmlLogic::acceptAllMediaPosts()
{
    ForEachPendingPost(&Publisher::ApproveMediaElementRequest);
}

void VantorraQmlLogic::rejectAllMediaPosts()
{
    ForEachPendingPost(&Publisher::DenyMediaElementRequest);
}

void VantorraQmlLogic::acceptMediaPost(QString mediaId)
{
    // The text is converted before the guard is taken, so the lock is held for the call alone. The
    // other commands for a single id follow the same order.
    const UUID id = Id(mediaId);
    WithPublisher([&](Publisher* publisher) { publisher->ApproveMediaElementRequest(id); });
}

void VantorraQmlLogic::rejectMediaPost(QString mediaId)
{
    const UUID id = Id(mediaId);
    WithPublisher([&](Publisher* publisher) { publisher->DenyMediaElementRequest(id); });
}

void VantorraQmlLogic::acceptUserConnection(QString userId)
{
    const UUID id = Id(userId);
    WithPresence([&](PresenceManager* presence) { presence->ApproveUserConnectionRequest(id); });
}

void VantorraQmlLogic::rejectUserConnection(QString userId)
{
    const UUID id = Id(userId);
    WithPresence([&](PresenceManager* presence) { presence->DenyUserConnectionRequest(id); });
}

void VantorraQmlLogic::bootUser(QString userId)
{
    const UUID id = Id(userId);
    WithPresence([&](PresenceManager* presence) { presence->BootUser(id); });
}

void VantorraQmlLogic::promoteUserToModerator(QString userId)
{
    const UUID id = Id(userId);
    WithPresence([&](PresenceManager* presence) { presence->PromoteUserToModerator(id); });
}

// ---------------------------------------------------------------------------
// The users list

void VantorraQmlLogic::slotUserConnected(QString userId)
{
    // On any other thread the slot returns here, before it touches m_joiningUsers.
    if (!OnGuiThread()) {
        return;
    }
    // The join's own record; a user announced otherwise is asked for.
    IConnection::UserInfoStruct user;
    const auto joining = m_joiningUsers.find(userId);
    if (joining != m_joiningUsers.end()) {
        // The record is copied out before the erase, because erasing invalidates the iterator.
        // Taking it out also means that each stored join is used once.
        user = joining.value();
        m_joiningUsers.erase(joining);
    } else {
        std::vector<IConnection::UserInfoStruct> users;
        const UUID id = Id(userId);
        // The user's id goes along with the query, and the first entry of the answer is taken as
        // the user. Outside a session the list stays empty, and no entry is added for the user.
        WithPresence([&](PresenceManager* presence) { presence->GetConnectedUsers(&users, false, id); });
        if (users.empty()) {
            return;
        }
        user = users.front();
    }
    AddMeeple(user);
}

void VantorraQmlLogic::meepleStructDeleteSlot(MeepleInfoQStruct* toDelete)
{
    if (toDelete != nullptr) {
        // The QML may still be inside a handler that reads it.
        toDelete->deleteLater();
    }
}

// Looks in m_userColors first and falls back on the session's list of users. A colour found by the
// fallback is not stored here, so the next call for that user asks again. An unknown user, or no
// session, gives a default QColor, which is invalid.
QColor VantorraQmlLogic::getUserColor(QString userId)
{
    // A user's colour comes with its join and never changes.
    const auto known = m_userColors.constFind(userId);
    if (known != m_userColors.constEnd()) {
        return known.value();
    }
    QColor color;
    std::vector<IConnection::UserInfoStruct> users;
    // The query carries a default UUID instead of the user's, so the answer has to be searched for
    // the id below.
    WithPresence([&](PresenceManager* presence) { presence->GetConnectedUsers(&users, false, UUID()); });
    const UUID id = Id(userId);
    for (const IConnection::UserInfoStruct& user : users) {
        if (user.userId == id) {
            color = DecodeColor(user.color);
            break;
        }
    }
    return color;
}

void VantorraQmlLogic::deleteAllMyMedia()
{
    // Everything the user shares, files still on their way included: the
    // display's list of the user's posts knows nothing of those.
    WithPublisher([](Publisher* publisher) { publisher->UnpublishAll(); });
}

// Needs two components at once, one to list the media and one to remove them, so it holds a guard
// of its own instead of using the helpers. Both components are checked before either is used, and
// the same guard covers the listing and the removals.
void VantorraQmlLogic::deleteAllUserMedia(QString userId)
{
    const UUID id = Id(userId);
    SessionGuard session;
    if (session.Presence() == nullptr || session.Publishing() == nullptr) {
        return;
    }
    std::vector<UUID> media;
    // The ids are collected in a separate list first, so the loop does not walk anything that
    // Unpublish could change.
    session.Presence()->GetUserMedia({id}, &media);
    for (const UUID& element : media) {
        session.Publishing()->Unpublish(element);
    }
}

void VantorraQmlLogic::deleteMedia(QString mediaId)
{
    const UUID id = Id(mediaId);
    WithPublisher([&](Publisher* publisher) {
        // A refused removal is only logged; the QML gets no result from this method. Outside a
        // session the lambda does not run, so nothing is logged either.
        if (Failed(publisher->Unpublish(id))) {
            qCDebug(lcVantorraDiagnostics, "Delete call failed");
        }
    });
}

void VantorraQmlLogic::hideAllUserMedia(QString userId)
{
    const UUID id = Id(userId);
    WithMedia([&](MediaController* media) { media->MoveAllOffScreen(id); });
}

void VantorraQmlLogic::showAllUserMedia(QString userId)
{
    const UUID id = Id(userId);
    WithMedia([&](MediaController* media) { media->MoveAllOnScreen(id); });
}

void VantorraQmlLogic::moveAllOffScreen()
{
    // The same call as in hideAllUserMedia, with a default UUID in place of a user's id.
    WithMedia([&](MediaController* media) { media->MoveAllOffScreen(UUID()); });
}

void VantorraQmlLogic::moveAllOnScreen()
{
    WithMedia([&](MediaController* media) { media->MoveAllOnScreen(UUID()); });
}

void VantorraQmlLogic::createStackOfUserMedia(QString userId)
{
    // The canvas makes it: one stack of the user's loose media.
    m_canvas.createStackOfUserMedia(userId);
}

void VantorraQmlLogic::stopPublishingDesktop()
{
    WithPublisher([&](Publisher* publisher) {
        UUID desktop;
        // The id is filled in through the reference and counts only when the call answers true;
        // otherwise there is no desktop to unpublish.
        if (publisher->GetPublishedDesktopId(desktop)) {
            publisher->Unpublish(desktop);
        }
    });
}

// ---------------------------------------------------------------------------
// Single media

int VantorraQmlLogic::flipInfo(QString aMediaId)
{
    const UUID id = Id(aMediaId);
    // Starts as RESULT_OK, so outside a session the caller sees success although nothing was
    // flipped. The playback commands below start from RESULT_FAIL instead, through WithPlayback.
    RESULT r = RESULT_OK;
    WithMedia([&](MediaController* media) { r = media->FlipMedia(id); });
    return r;
}

void VantorraQmlLogic::presentMediaItem(QString mediaId)
{
    const UUID id = Id(mediaId);
    WithMedia([&](MediaController* media) { media->PresentMedia(id); });
}

void VantorraQmlLogic::showQuickview(QString mediaId)
{
    const UUID id = Id(mediaId);
    WithMedia([&](MediaController* media) { media->EnableMediaQuickview(id); });
}

void VantorraQmlLogic::hideQuickview()
{
    WithMedia([&](MediaController* media) { media->DisableMediaQuickview(); });
}

int VantorraQmlLogic::scaleMediaAbsolute(QString mediaId, float absScaleForWidth)
{
    (void)mediaId;
    (void)absScaleForWidth;
    return 0;
}

int VantorraQmlLogic::scaleMediaRelative(QString mediaId, float scaleFactor)
{
    const UUID id = Id(mediaId);
    // As in flipInfo, RESULT_OK is the answer when no session is there to scale anything.
    RESULT r = RESULT_OK;
    WithMedia([&](MediaController* media) { r = media->ScaleMediaRelative(id, scaleFactor); });
    return r;
}

int VantorraQmlLogic::playVideo(QString mediaId)
{
    const UUID id = Id(mediaId);
    // The inner lambda returns the controller's RESULT, and WithPlayback carries it out of the
    // guarded call. The other playback commands work the same way.
    return WithPlayback([&](MediaController* media) { return media->PlayVideo(id); });
}

int VantorraQmlLogic::pauseVideo(QString mediaId)
{
    const UUID id = Id(mediaId);
    return WithPlayback([&](MediaController* media) { return media->PauseVideo(id); });
}

int VantorraQmlLogic::seekVideo(QString mediaId, int position)
{
    const UUID id = Id(mediaId);
    // Negative positions are clamped before the cast to unsigned. A position of -5 becomes 0; cast
    // directly it would wrap round to 4294967291 and ask for a point far past the end.
    const uint32_t seconds = position < 0 ? 0u : static_cast<uint32_t>(position);
    return WithPlayback([&](MediaController* media) { return media->SeekVideo(id, seconds); });
}

int VantorraQmlLogic::setVideoLoop(QString mediaId, bool enabled)
{
    const UUID id = Id(mediaId);
    return WithPlayback([&](MediaController* media) { return media->SetVideoLoop(id, enabled); });
}

int VantorraQmlLogic::setVideoMute(QString mediaId, bool eanbled)
{
    const UUID id = Id(mediaId);
    return WithPlayback([&](MediaController* media) { return media->SetVideoMute(id, eanbled); });
}

int VantorraQmlLogic::setVideoVolume(QString mediaId, float volume)
{
    const UUID id = Id(mediaId);
    return WithPlayback([&](MediaController* media) { return media->SetVideoVolume(id, volume); });
}

// ---------------------------------------------------------------------------
// Window capture method

void VantorraQmlLogic::addMediaToScrapingWhiteList(QString mediaId)
{
    const UUID id = Id(mediaId);
    // The signal goes out only if a publisher was reached. By then the guard inside WithPublisher
    // is gone, so a handler that calls getMediaOnScrapingWhiteList takes a fresh one.
    if (WithPublisher([&](Publisher* publisher) { publisher->AddMediaToRobustScrapeWhiteList(id); })) {
        emit scrapingWhiteListChanged();
    }
}

void VantorraQmlLogic::removeMediaFromScrapingWhiteList(QString mediaId)
{
    const UUID id = Id(mediaId);
    WithPublisher([&](Publisher* publisher) { publisher->RemoveMediaFromRobustScrapeWhiteList(id); });
    // Sent whether or not a publisher was reached, so listeners read the state again in both
    // cases.
    emit scrapingWhiteListChanged();
}

bool VantorraQmlLogic::getMediaOnScrapingWhiteList(QString mediaId)
{
    const UUID id = Id(mediaId);
    // Stays false outside a session, so media then count as not listed.
    bool listed = false;
    WithPublisher([&](Publisher* publisher) { publisher->GetMediaOnRobustScrapeWhiteList(id, &listed); });
    return listed;
}

// ---------------------------------------------------------------------------
// Display settings and state

QString VantorraQmlLogic::getDisplayAuthenticationMode()
{
    uint32_t mode = 0;
    // This text stands unless the display reports mode 4, the one value for which a runtime mode
    // is read. It is therefore also the answer outside a session, where mode keeps its 0.
    QString text = QStringLiteral("NoRuntimeChanges");
    WithLayer([&](ClientLayer* layer) {
        layer->GetDisplayAuthenticationMode(&mode);
        if (mode == 4) {
            uint32_t runtimeMode = 0;
            layer->GetDisplayRuntimeAuthenticationMode(&runtimeMode);
            text = AuthenticationModeText(static_cast<int32_t>(runtimeMode));
        }
    });
    return text;
}

void VantorraQmlLogic::setDisplayRuntimeAuthenticationMode(QString runtimeAuthMode)
{
    // Maps the texts of the QML to the numbers sent to the layer: "Visual Key" sends 1, for
    // example. The comparison is exact and case-sensitive, and a text that is not in the table
    // sends nothing.
    static const struct {
        const char* text;
        uint32_t mode;
    } kModes[] = {{"Global Password", 2}, {"Moderated", 3}, {"Open", 0}, {"Visual Key", 1}};
    WithLayer([&](ClientLayer* layer) {
        uint32_t mode = 0;
        layer->GetDisplayAuthenticationMode(&mode);
        // The same condition as in getDisplayAuthenticationMode: with any mode but 4 the request
        // is dropped silently. Reading the mode and setting the runtime mode happen under one
        // guard.
        if (mode != 4) {
            return;
        }
        for (const auto& known : kModes) {
            if (runtimeAuthMode == QLatin1String(known.text)) {
                layer->SetDisplayRuntimeAuthenticationMode(known.mode);
                return;
            }
        }
    });
}

QString VantorraQmlLogic::getDisplayIpAddress()
{
    std::string address;
    // Asks the layer directly and not through WithLayer, so no connected session is required. If
    // the address is not filled in, the result is an empty string.
    ClientLayer::GetInstance()->GetDisplayIpAddress(&address);
    return QString::fromStdString(address);
}

bool VantorraQmlLogic::getInGridLayout()
{
    // Starts at 1, which does not count as the grid, so a call that fails without writing the mode
    // reads as no grid layout.
    int32_t mode = 1;
    const bool connected = WithMedia([&](MediaController* media) { media->GetOsaLayoutMode(&mode); });
    return connected && mode == 0;
}

int VantorraQmlLogic::setOsaLayoutMode(bool forceGrid)
{
    RESULT r = RESULT_OK;
    // The counterpart of getInGridLayout: true sends 0, the value that method reads as the grid,
    // and false sends 1. Outside a session RESULT_OK is returned and nothing is sent.
    WithMedia([&](MediaController* media) { r = media->SetOsaLayoutMode(forceGrid ? 0 : 1); });
    return r;
}

bool VantorraQmlLogic::getRemoteViewEnabled()
{
    // Reads straight into the member instead of a local, so outside a session the last known value
    // is returned, not a fixed false.
    WithLayer([&](ClientLayer* layer) { layer->GetRuntimeRemoteViewEnabled(&m_remoteViewEnabled); });
    return m_remoteViewEnabled;
}

bool VantorraQmlLogic::getRemoteViewRuntimeChangesAllowed()
{
    uint32_t mode = 0;
    WithLayer([&](ClientLayer* layer) { layer->GetRemoteViewMode(&mode); });
    // Only mode 2 allows changes. The starting 0 makes the answer false outside a session.
    return mode == 2;
}

void VantorraQmlLogic::setRemoteViewEnabled(bool aEnabled)
{
    // m_remoteViewEnabled is left as it is here; getRemoteViewEnabled picks up the layer's value
    // the next time it is called in a session.
    WithLayer([&](ClientLayer* layer) { layer->SetRuntimeRemoteViewEnabled(aEnabled); });
}

bool VantorraQmlLogic::getSendsLayoutNotifications()
{
    // False is the answer both outside a session and when the layer leaves the value unwritten;
    // getDesktopAudioEnabled below works the same way.
    bool sends = false;
    WithLayer([&](ClientLayer* layer) { layer->GetDisplaySendsLayoutNotifications(&sends); });
    return sends;
}

bool VantorraQmlLogic::getDesktopAudioEnabled()
{
    bool enabled = false;
    WithLayer([&](ClientLayer* layer) { layer->GetDisplayDesktopAudioEnabled(&enabled); });
    return enabled;
}

bool VantorraQmlLogic::isShareRemoteFileEnabled()
{
    // The display's last answer, at once; the fresh one comes as a
    // notification.
    WithPublisher([](Publisher* publisher) { publisher->RequestDisplaySideVideoEnabled(); });
    return m_shareRemoteFileEnabled;
}

bool VantorraQmlLogic::installSystemAudio()
{
    // Starting from a failure makes the method answer false when there is no publisher to run the
    // installation.
    RESULT r = RESULT_FAIL;
    WithPublisher([&](Publisher* publisher) { r = publisher->InstallSystemAudio(); });
    return Succeeded(r);
}

void VantorraQmlLogic::setSystemAudioEnabled(bool enabled)
{
    // A capture that cannot start comes back as OnSystemAudioSharingFailed.
    WithPublisher([&](Publisher* publisher) { publisher->SetSystemAudioSharing(enabled, true); });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
