/*
 * Collects session events in one container per kind and hands them out as worded tray messages,
 * one per TakeMessage call. Producers build their records under the lock through Queue, which
 * signals the step from empty to non-empty after unlocking. TakeMessage chooses by a fixed
 * priority and merges waiting joins, waiting leaves or one owner's posts into a single message.
 * Records take the display name from the session state that SessionStarted resets, and the two
 * closing flags decide whether SessionEnded reports anything.
 */
#include "TrayNotificationQueue.h"

using tavrelo::UUID;

namespace {

constexpr VantorraNotificationType_t kTypeLeft = 1;
// Same value as for leaves, so IsShownAtLevel holds both back at level 1.
constexpr VantorraNotificationType_t kTypePosted = 1;
constexpr VantorraNotificationType_t kTypeJoined = 2;
constexpr VantorraNotificationType_t kTypeWarning = 3;
constexpr VantorraNotificationType_t kTypeCritical = 4;

bool IsUtf8Continuation(char c)
{
    // Continuation bytes have the form 10xxxxxx: in C3 A9 the second byte matches, while the lead
    // byte and plain ASCII do not.
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// The container must not be empty. The record is copied out first because pop_front destroys the
// element.
template <class Container>
void TakeFront(Container& container, TrayNotification_t* record)
{
    *record = container.front();
    container.pop_front();
}

}  // namespace

TrayNotificationQueue::TrayNotificationQueue(tavrelo::TextModel* texts)
{
    m_texts = texts;
}

// Queue reads the callback without the lock, so it must be set before other threads start queuing.
void TrayNotificationQueue::SetOnFirstQueued(std::function<void()> onFirstQueued)
{
    m_onFirstQueued = std::move(onFirstQueued);
}

// Runs add under the lock, so add must not call a method that locks again.
template <class Add>
void TrayNotificationQueue::Queue(Add add)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const bool wasEmpty = NothingQueued();
        add();
        // Checked again after add, since add may queue nothing, as SessionEnded does after a
        // requested disconnect.
        first = wasEmpty && !NothingQueued();
    }
    // Called with the lock released, so the callback may itself call TakeMessage without blocking
    // on the mutex. A second event that arrives while something still waits does not call it
    // again.
    if (first && m_onFirstQueued) {
        m_onFirstQueued();
    }
}

// The caller holds the lock.
bool TrayNotificationQueue::NothingQueued() const
{
    return m_general.empty() && m_joined.empty() && m_left.empty() && m_obstructed.empty() && m_posts.empty();
}

bool TrayNotificationQueue::IsShownAtLevel(uint32_t level, VantorraNotificationType_t notifyType)
{
    if (level == 0) {
        return false;
    }
    // Level 1 lets joins (2), warnings (3) and critical messages (4) through but not leaves and
    // posts (1); from level 2 on everything is shown.
    return level >= 2 || (notifyType != 0 && notifyType != 1);
}

// If the limit were 5, "abcde" would come back whole, while "abcdefg" would be cut at index 4 and
// become "abcd...".
std::string TrayNotificationQueue::ShortenWindowTitle(const std::string& title)
{
    // Cut on characters: a byte cut would leave half a character behind.
    size_t characters = 0;
    size_t cutAt = title.size();
    for (size_t i = 0; i < title.size(); ++i) {
        if (IsUtf8Continuation(title[i])) {
            continue;
        }
        // Noted at the first byte of a character, so the kept part ends on a whole one. It is used
        // only if the count ends up over the limit.
        if (characters == kMaxWindowTitleCharacters - 1) {
            cutAt = i;
        }
        ++characters;
    }
    if (characters <= kMaxWindowTitleCharacters) {
        return title;
    }
    return title.substr(0, cutAt) + "...";
}

// Records still waiting from an earlier session stay queued; those that name a display carry their
// own copy of its name, so the new name does not alter them.
void TrayNotificationQueue::SessionStarted(const std::string& displayName)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_displayName = displayName;
    m_ownUserId = UUID();
    m_disconnectRequested = false;
    m_closedByUser = false;
}

void TrayNotificationQueue::SetOwnUserId(const UUID& userId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ownUserId = userId;
}

bool TrayNotificationQueue::IsOwnUser(const UUID& userId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Without the nil check, a nil userId would match while no own id is set.
    return !m_ownUserId.IsNil() && userId == m_ownUserId;
}

// Must come before SessionEnded, which then queues no message and clears the flag.
void TrayNotificationQueue::DisconnectRequested()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_disconnectRequested = true;
}

// Called from within an add function, so the lock is already held.
void TrayNotificationQueue::QueueEnd(const TrayNotification_t& record)
{
    m_general.push_back(record);
    // A window of an ended session no longer matters.
    m_obstructed.clear();
}

void TrayNotificationQueue::ClosedByUser(const std::string& closedBy)
{
    Queue([&] {
        TrayNotification_t record;
        record.kind = TrayNotification_t::ClosedByUser;
        record.notifyType = kTypeCritical;
        record.closedBy = closedBy;
        record.subject = m_displayName;
        // Keeps the SessionEnded that follows from reporting the same end a second time. The flag
        // stays set until the next SessionStarted.
        m_closedByUser = true;
        m_ownUserId = UUID();
        QueueEnd(record);
    });
}

void TrayNotificationQueue::SessionEnded()
{
    Queue([&] {
        m_ownUserId = UUID();
        if (!m_disconnectRequested && !m_closedByUser) {
            TrayNotification_t record;
            record.kind = TrayNotification_t::SessionEnded;
            record.notifyType = kTypeCritical;
            record.subject = m_displayName;
            QueueEnd(record);
        }
        // A request silences one end only.
        m_disconnectRequested = false;
    });
}

// The caller holds the lock. An unknown user gives an empty name, and find, unlike the index
// operator, adds no entry for it.
std::string TrayNotificationQueue::UserNameOf(const UUID& userId)
{
    const auto it = m_userNames.find(userId);
    return it == m_userNames.end() ? std::string() : it->second;
}

void TrayNotificationQueue::UserJoined(const UUID& userId, const std::string& userName)
{
    Queue([&] {
        TrayNotification_t record;
        record.kind = TrayNotification_t::UserJoined;
        record.notifyType = kTypeJoined;
        record.userName = userName;
        record.subject = m_displayName;
        // Remembered because UserLeft and MediaPosted are given only the id. The entry is not
        // removed when the user leaves.
        m_userNames[userId] = userName;
        m_joined.push_back(record);
    });
}

void TrayNotificationQueue::UserLeft(const UUID& userId)
{
    Queue([&] {
        TrayNotification_t record;
        record.kind = TrayNotification_t::UserLeft;
        record.notifyType = kTypeLeft;
        record.userName = UserNameOf(userId);
        record.subject = m_displayName;
        m_left.push_back(record);
    });
}

void TrayNotificationQueue::MediaPosted(const UUID& ownerId)
{
    Queue([&] {
        TrayNotification_t record;
        record.kind = TrayNotification_t::MediaPosted;
        record.notifyType = kTypePosted;
        record.userName = UserNameOf(ownerId);
        // Grouped by owner, so that WordPosts can report several posts of one user as a single
        // message.
        m_posts[ownerId].push_back(record);
    });
}

void TrayNotificationQueue::WindowObstructed(const std::string& title)
{
    Queue([&] {
        TrayNotification_t record;
        record.kind = TrayNotification_t::WindowObstructed;
        record.notifyType = kTypeWarning;
        record.subject = title;
        m_obstructed.push_back(record);
    });
}

void TrayNotificationQueue::QueueSharingReminder()
{
    Queue([&] {
        TrayNotification_t record;
        record.kind = TrayNotification_t::SharingReminder;
        record.notifyType = kTypeWarning;
        record.subject = m_displayName;
        m_general.push_back(record);
    });
}

void TrayNotificationQueue::DropWhatTheWindowShows()
{
    std::lock_guard<std::mutex> lock(m_lock);
    DropWindowShown();
}

// Takes no lock, because TakeMessage calls it while holding the mutex, which must not be locked
// twice by one thread.
void TrayNotificationQueue::DropWindowShown()
{
    m_joined.clear();
    m_left.clear();
    m_posts.clear();
}

// Returns false and leaves the message alone when nothing waits. With three joins and one leave
// queued, the first call gives one message for the three joins, the second gives the leave and the
// third returns false.
bool TrayNotificationQueue::TakeMessage(bool windowInFront, TrayMessage* message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Done before the choice below, so that with the window in front only general and obstructed
    // records can be returned.
    if (windowInFront) {
        DropWindowShown();
    }
    TrayNotification_t record;
    if (!m_general.empty()) {
        TakeFront(m_general, &record);
        WordGeneral(record, message);
    } else if (!m_obstructed.empty()) {
        TakeFront(m_obstructed, &record);
        WordObstructed(record, message);
    } else if (!m_joined.empty()) {
        WordJoins(message);
        // Cleared only after the wording, which reads the names and the count from this list.
        m_joined.clear();
    } else if (!m_left.empty()) {
        WordLeaves(message);
        m_left.clear();
    } else if (!m_posts.empty()) {
        WordPosts(message);
        // Uses up one owner's posts; those of other owners wait for later calls.
        m_posts.erase(m_posts.begin());
    } else {
        return false;
    }
    return true;
}

void TrayNotificationQueue::WordGeneral(const TrayNotification_t& record, TrayMessage* message)
{
    message->notifyType = record.notifyType;
    switch (record.kind) {
    case TrayNotification_t::SessionEnded:
        m_texts->GetDisconnectedText(message->title);
        m_texts->GetDisplayDisconnectedUserText(record.subject, message->text);
        break;
    case TrayNotification_t::ClosedByUser:
        m_texts->GetDisconnectedText(message->title);
        m_texts->GetModeratorDisconnectedUserText(record.closedBy, record.subject, message->text);
        break;
    case TrayNotification_t::SharingReminder:
        m_texts->GetSharingReminderText(message->title);
        m_texts->GetSharingReminderMessageText(record.subject, message->text);
        break;
    // Only the three kinds above are put into m_general; another kind would leave title and text
    // unchanged.
    default:
        break;
    }
}

void TrayNotificationQueue::WordObstructed(const TrayNotification_t& record, TrayMessage* message)
{
    message->notifyType = kTypeWarning;
    m_texts->GetWindowObstructedText(message->title);
    if (record.subject.empty()) {
        m_texts->GetWindowWithoutNameObstructedText(message->text);
    } else {
        m_texts->GetWindowWithNameObstructedText(ShortenWindowTitle(record.subject), message->text);
    }
}

// Needs at least one join. One or two users are named, three or more only counted, and the display
// name of the first record stands for the whole group.
void TrayNotificationQueue::WordJoins(TrayMessage* message)
{
    const std::string& displayName = m_joined.front().subject;
    message->notifyType = kTypeJoined;
    m_texts->GetUserConnectedText(message->title);
    if (m_joined.size() == 1) {
        m_texts->GetSingleUserJoinedDisplayText(m_joined[0].userName, displayName, message->text);
    } else if (m_joined.size() == 2) {
        m_texts->GetTwoUsersJoinedDisplayText(m_joined[0].userName, m_joined[1].userName, displayName, message->text);
    } else {
        m_texts->GetMultipleUsersJoinedDisplayText(static_cast<int32_t>(m_joined.size()), displayName, message->text);
    }
}

void TrayNotificationQueue::WordLeaves(TrayMessage* message)
{
    const std::string& displayName = m_left.front().subject;
    message->notifyType = kTypeLeft;
    m_texts->GetUserDisconnectedText(message->title);
    if (m_left.size() == 1) {
        m_texts->GetSingleUserDiconnectedMessageText(m_left[0].userName, displayName, message->text);
    } else if (m_left.size() == 2) {
        m_texts->GetTwoUsersDisconnectedMessageText(m_left[0].userName, m_left[1].userName, displayName, message->text);
    } else {
        m_texts->GetMultipleUsersDisconnectedMessageText(static_cast<int32_t>(m_left.size()), displayName,
                                                         message->text);
    }
}

// Needs a non-empty m_posts. Only the first owner's entry is worded, the same one TakeMessage
// erases afterwards.
void TrayNotificationQueue::WordPosts(TrayMessage* message)
{
    const std::vector<TrayNotification_t>& posts = m_posts.begin()->second;
    message->notifyType = posts.front().notifyType;
    m_texts->GetUserPostText(message->title);
    if (posts.size() == 1) {
        m_texts->GetUserPostedItemText(posts.front().userName, message->text);
    } else {
        m_texts->GetUserPostedMultipleItemsText(posts.front().userName, static_cast<int32_t>(posts.size()),
                                                message->text);
    }
}
