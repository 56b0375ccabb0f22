/*
 * Feeds session events to a TrayNotificationQueue and compares the messages it hands out, word for
 * word, with the expected ones. The fixture builds a queue on a text model and starts a session on
 * the display "Board Room"; a test then reports joins, leaves, posts, covered windows or the
 * session's end, and Drain takes messages until none is left. Since whole lists are compared, the
 * tests pin the order, merging and dropping of events as well as the wording. Two plain tests
 * check the static rules for levels and window titles.
 */
#include "TrayNotificationQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tavrelo::UUID;

namespace {

struct Expected {
    std::string title;
    std::string text;
    // The cases below expect 1 for leaves and posts, 2 for joins, 3 for the reminder and covered
    // windows, and 4 for a lost connection.
    VantorraNotificationType_t notifyType;
};

UUID User(uint32_t n)
{
    return UUID(n, 0, 0, 0);
}

class TrayNotificationQueueTest : public ::testing::Test {
protected:
    TrayNotificationQueueTest()
    {
        m_texts.Attach(new tavrelo::TextModel);
        m_queue = std::make_unique<TrayNotificationQueue>(m_texts.Get());
        m_queue->SessionStarted("Board Room");
    }

    // Every message the queue gives, one per tick, until it is empty.
    std::vector<Expected> Drain(bool windowInFront = false)
    {
        std::vector<Expected> messages;
        // Emptied again after each take, so that a field the queue leaves unset cannot carry over
        // from the message before.
        TrayMessage message;
        while (m_queue->TakeMessage(windowInFront, &message)) {
            messages.push_back({message.title, message.text, message.notifyType});
            message = TrayMessage();
            // The flag holds for the first take only. Events that were merely held back while the
            // window was in front would come out on the later takes and fail the comparison.
            windowInFront = false;
        }
        return messages;
    }

    // Declared before the queue, so it is destroyed after it: the queue is given a plain pointer
    // to this model.
    tavrelo::RefHolder<tavrelo::TextModel> m_texts;
    std::unique_ptr<TrayNotificationQueue> m_queue;
};

void ExpectMessages(const std::vector<Expected>& actual, const std::vector<Expected>& expected)
{
    // Returns from this helper on a mismatch, so the loop below cannot index past the end of the
    // shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].title, expected[i].title) << "message " << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << "message " << i;
        EXPECT_EQ(actual[i].notifyType, expected[i].notifyType) << "message " << i;
    }
}

TEST_F(TrayNotificationQueueTest, BurstsMergeIntoOneMessagePerTick)
{
    struct Case {
        const char* name;
        std::function<void(TrayNotificationQueue&)> events;
        std::vector<Expected> expected;
    };
    const std::string tooLong = "Quarterly figures - Draft 7";  // 27 characters
    // The longest title that stays whole. The 27 characters above are cut to their first 24 plus
    // "...", which gives "Quarterly figures - Draf...".
    const std::string exactly25 = "Quarterly figures - Draft";
    const Case cases[] = {
        {"one join",
         [](TrayNotificationQueue& q) { q.UserJoined(User(1), "Ann"); },
         {{"User Connected", "Ann joined display Board Room", 2}}},
        {"two joins",
         [](TrayNotificationQueue& q) {
             q.UserJoined(User(1), "Ann");
             q.UserJoined(User(2), "Bob");
         },
         {{"User Connected", "Ann and Bob joined display Board Room", 2}}},
        {"three joins",
         [](TrayNotificationQueue& q) {
             q.UserJoined(User(1), "Ann");
             q.UserJoined(User(2), "Bob");
             q.UserJoined(User(3), "Cy");
         },
         {{"User Connected", "3 users joined display Board Room", 2}}},
        {"two leaves, names from their joins",
         [](TrayNotificationQueue& q) {
             q.UserJoined(User(1), "Ann");
             q.UserJoined(User(2), "Bob");
             // A leave carries only the user's id, so the name in its message has to be remembered
             // from the join.
             q.UserLeft(User(1));
             q.UserLeft(User(2));
         },
         {{"User Connected", "Ann and Bob joined display Board Room", 2},
          {"User Disconnected", "Ann and Bob left display Board Room", 1}}},
        {"a leave of a user never seen",
         [](TrayNotificationQueue& q) { q.UserLeft(User(9)); },
         {{"User Disconnected", " left display Board Room", 1}}},
        {"posts: one message per user, in user order",
         [](TrayNotificationQueue& q) {
             // Bob joins first and is named first in the join message, but the posts come out by
             // user id: Ann (1) before Bob (2), whose five posts are counted into one message.
             q.UserJoined(User(2), "Bob");
             q.UserJoined(User(1), "Ann");
             for (int i = 0; i < 5; ++i) {
                 q.MediaPosted(User(2));
             }
             q.MediaPosted(User(1));
         },
         {{"User Connected", "Bob and Ann joined display Board Room", 2},
          {"User Post", "Ann posted an item.", 1},
          {"User Post", "Bob posted 5 items.", 1}}},
        {"general events first, then covered windows, joins, leaves, posts",
         [&](TrayNotificationQueue& q) {
             // Reported in nearly the reverse of the expected order, so the list shows the queue's
             // own ranking of the kinds and not the order of arrival.
             q.UserJoined(User(1), "Ann");
             q.MediaPosted(User(1));
             q.UserLeft(User(1));
             q.WindowObstructed(tooLong);
             q.WindowObstructed(exactly25);
             // With no title to quote, the message speaks of a "flashing window" instead.
             q.WindowObstructed("");
             q.QueueSharingReminder();
         },
         {{"Sharing Reminder", "You are still sharing posts to display Board Room", 3},
          {"Window Obstructed", "Please move window Quarterly figures - Draf... to the front to continue sharing", 3},
          {"Window Obstructed", "Please move window " + exactly25 + " to the front to continue sharing", 3},
          {"Window Obstructed", "Please move flashing window to the front to continue sharing", 3},
          {"User Connected", "Ann joined display Board Room", 2},
          {"User Disconnected", "Ann left display Board Room", 1},
          {"User Post", "Ann posted an item.", 1}}},
        {"the display closes the connection: one message, covered windows dropped",
         [](TrayNotificationQueue& q) {
             q.WindowObstructed("Editor");
             // The close and the end of the session that follows it make one message, the one
             // naming Maria; the general text for a lost session does not come as well.
             q.ClosedByUser("Maria");
             q.SessionEnded();
         },
         {{"Disconnected", "Maria has closed your connection to Board Room.  No longer connected to a display.", 4}}},
        {"the session is lost",
         [](TrayNotificationQueue& q) { q.SessionEnded(); },
         {{"Disconnected", "Display Board Room has closed the connection.  No longer connected to a display.", 4}}},
        {"the user disconnects: nothing",
         [](TrayNotificationQueue& q) {
             q.DisconnectRequested();
             q.SessionEnded();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue for each case: names, pending events or a disconnect request from the case
        // before would change the result.
        m_queue = std::make_unique<TrayNotificationQueue>(m_texts.Get());
        m_queue->SessionStarted("Board Room");
        c.events(*m_queue);
        ExpectMessages(Drain(), c.expected);
    }
}

TEST_F(TrayNotificationQueueTest, WithTheWindowInFrontOnlyGeneralAndWindowEventsRemain)
{
    m_queue->UserJoined(User(1), "Ann");
    m_queue->UserLeft(User(1));
    m_queue->MediaPosted(User(1));
    m_queue->WindowObstructed("Editor");
    // The end of the session is the only event expected to come out; the four reported before it
    // are dropped and not just postponed, because Drain asks again without the window in front.
    m_queue->SessionEnded();
    ExpectMessages(
        Drain(true),
        {{"Disconnected", "Display Board Room has closed the connection.  No longer connected to a display.", 4}});
}

TEST_F(TrayNotificationQueueTest, TheDisconnectRequestHoldsForOneEndOnly)
{
    m_queue->DisconnectRequested();
    // This end uses up the request, so the end of the "Lab" session counts as a loss again and is
    // reported.
    m_queue->SessionEnded();
    m_queue->SessionStarted("Lab");
    m_queue->SessionEnded();
    ExpectMessages(Drain(),
                   {{"Disconnected", "Display Lab has closed the connection.  No longer connected to a display.", 4}});
}

TEST_F(TrayNotificationQueueTest, OwnUserIsKnownOnlyDuringTheSession)
{
    // While no own id has been set, the empty id must not pass for the own user, although the
    // fixture has already started a session.
    EXPECT_FALSE(m_queue->IsOwnUser(UUID()));
    m_queue->SetOwnUserId(User(7));
    EXPECT_TRUE(m_queue->IsOwnUser(User(7)));
    EXPECT_FALSE(m_queue->IsOwnUser(User(8)));
    m_queue->ClosedByUser("Maria");
    EXPECT_FALSE(m_queue->IsOwnUser(User(7)));
}

TEST(TrayNotificationLevelTest, LevelsFilterByWeight)
{
    struct Case {
        uint32_t level;
        std::vector<bool> shownForTypes0To4;
    };
    // Each row is indexed by type. Level 1 hides types 0 and 1, so leaves and posts go while joins
    // (2), reminders (3) and disconnects (4) stay.
    const Case cases[] = {
        {0, {false, false, false, false, false}},
        {1, {false, false, true, true, true}},
        {2, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (int type = 0; type <= 4; ++type) {
            EXPECT_EQ(TrayNotificationQueue::IsShownAtLevel(c.level, type), c.shownForTypes0To4[type])
                << "level " << c.level << ", type " << type;
        }
    }
}

TEST(TrayNotificationTitleTest, TitlesAreCutOnCharacters)
{
    // 26 two-byte characters: cut to 24 of them, never inside one.
    std::string umlauts;
    for (int i = 0; i < 26; ++i) {
        umlauts += "\xc3\xbc";
    }
    // 26 characters are 52 bytes; the first 24 characters end at byte 48. The 25 characters on the
    // next line take 50 bytes and stay whole, so the limit counts characters.
    EXPECT_EQ(TrayNotificationQueue::ShortenWindowTitle(umlauts), umlauts.substr(0, 48) + "...");
    EXPECT_EQ(TrayNotificationQueue::ShortenWindowTitle(umlauts.substr(0, 50)), umlauts.substr(0, 50));
    EXPECT_EQ(TrayNotificationQueue::ShortenWindowTitle(""), "");
}

}  // namespace
