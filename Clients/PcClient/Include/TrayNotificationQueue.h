#pragma once

#include "RefHolder.h"
#include "TextModel.h"
#include "UUID.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A tray message's weight: 1 and 2 information, 3 warning, 4 critical.
using VantorraNotificationType_t = int32_t;

// One queued session event; copied by value into and out of the queues.
struct TrayNotification_t {
    enum Kind : int32_t {
        UserJoined = 0,
        UserLeft = 1,
        MediaPosted = 2,
        SessionEnded = 3,
        ClosedByUser = 4,
        SharingReminder = 5,
        WindowObstructed = 6,
    };

    int32_t kind = UserJoined;
    VantorraNotificationType_t notifyType = 0;
    // Left nil: the posts map is keyed by the user instead.
    tavrelo::UUID userId;
    std::string userName;
    std::string closedBy;
    // The display's name, or the obstructed window's title.
    std::string subject;
};

// A worded balloon, ready to show.
struct TrayMessage {
    std::string title;
    std::string text;
    VantorraNotificationType_t notifyType = 0;
};

// The main dialog's tray notifications: what the session's observers report
// on their threads, queued under one lock, and one merged message per tick
// taken out by the GUI thread. The session's own state that the observers
// read (display name, own user id, how the session ended) lives under the
// same lock, so no observer thread reads it while another writes it.
class TrayNotificationQueue {
public:
    // Titles of obstructed windows longer than this are cut.
    static constexpr size_t kMaxWindowTitleCharacters = 25;

    explicit TrayNotificationQueue(tavrelo::TextModel* texts);
    TrayNotificationQueue(const TrayNotificationQueue&) = delete;
    TrayNotificationQueue& operator=(const TrayNotificationQueue&) = delete;

    // Called when a record arrives while nothing was queued, on the thread
    // that queued it, outside the lock: the dialog's tick runs only while
    // there is something to show. Set before anything is queued.
    void SetOnFirstQueued(std::function<void()> onFirstQueued);

    // Whether a message of that weight is shown at the user's level (0
    // nothing, 1 all but types 0 and 1, 2 everything).
    static bool IsShownAtLevel(uint32_t level, VantorraNotificationType_t notifyType);
    // UTF-8 text cut to 24 characters and "..." when longer than 25.
    static std::string ShortenWindowTitle(const std::string& title);

    // Session start: keeps the display's name, forgets how the last one
    // ended and who we were.
    void SessionStarted(const std::string& displayName);
    void SetOwnUserId(const tavrelo::UUID& userId);
    bool IsOwnUser(const tavrelo::UUID& userId);
    // The user asked to disconnect: the end that follows is not announced.
    void DisconnectRequested();
    // Somebody closed the connection: announced with closedBy, and the end
    // that follows is not announced again.
    void ClosedByUser(const std::string& closedBy);
    // The session ended: announced unless the user asked for it or it was
    // closed by somebody.
    void SessionEnded();

    void UserJoined(const tavrelo::UUID& userId, const std::string& userName);
    void UserLeft(const tavrelo::UUID& userId);
    void MediaPosted(const tavrelo::UUID& ownerId);
    void WindowObstructed(const std::string& title);
    void QueueSharingReminder();

    // One message's worth: the oldest general event, else the oldest
    // obstructed window, else every join since the last message, else every
    // leave, else one posting user's items. With the window in front, joins,
    // leaves and posts are dropped first (the user sees them there). False
    // when nothing is queued.
    bool TakeMessage(bool windowInFront, TrayMessage* message);
    // Drops the joins, leaves and posts, which the window in front shows.
    void DropWhatTheWindowShows();

private:
    // Runs add under m_lock, then the first-queued call when add queued the
    // first record.
    template <class Add>
    void Queue(Add add);
    // Under m_lock.
    bool NothingQueued() const;
    void DropWindowShown();
    void QueueEnd(const TrayNotification_t& record);
    std::string UserNameOf(const tavrelo::UUID& userId);
    void WordGeneral(const TrayNotification_t& record, TrayMessage* message);
    void WordObstructed(const TrayNotification_t& record, TrayMessage* message);
    void WordJoins(TrayMessage* message);
    void WordLeaves(TrayMessage* message);
    void WordPosts(TrayMessage* message);

    tavrelo::RefHolder<tavrelo::TextModel> m_texts;
    std::function<void()> m_onFirstQueued;

    std::mutex m_lock;
    std::string m_displayName;
    tavrelo::UUID m_ownUserId;
    bool m_disconnectRequested = false;
    bool m_closedByUser = false;
    // Every name of every session: a leave after the session's end still
    // finds its user.
    std::map<tavrelo::UUID, std::string> m_userNames;
    std::deque<TrayNotification_t> m_general;
    std::deque<TrayNotification_t> m_joined;
    std::deque<TrayNotification_t> m_left;
    std::deque<TrayNotification_t> m_obstructed;
    std::map<tavrelo::UUID, std::vector<TrayNotification_t>> m_posts;
};
