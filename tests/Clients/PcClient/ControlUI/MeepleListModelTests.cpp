// The users as models: joins insert rows, leaves remove them, a changed
// value changes that row's one role, and the crowd and the strip trade a
// guest as its posts come and go, never by a reset.

#include "MeepleFilterModel.h"
#include "MeepleInfoQStruct.h"
#include "MeepleListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tavrelo::vantorra::client;

namespace {

// What a model told its views, one line per signal.
class ModelEvents {
public:
    // Connects with m_context as the receiver, so the connections end with this object and no
    // lambda runs on a dead one. The model must outlive the recorder's use of it, since its role
    // names are looked up when a change arrives.
    explicit ModelEvents(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) { Add("insert", first, last); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) { Add("remove", first, last); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context,
                         [this, model](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                             // An empty role list, which in Qt means that all roles may have
                             // changed, leaves a bare line such as "change 3-3".
                             std::string line = "change " + std::to_string(from.row()) + "-" + std::to_string(to.row());
                             for (int role : roles) {
                                 line += " " + model->roleNames().value(role).toStdString();
                             }
                             m_lines.push_back(line);
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, [this] { m_lines.push_back("reset"); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_context,
                         [this] { m_lines.push_back("layout"); });
    }

    // Hands over the lines and leaves the log empty, so each call returns what happened since the
    // one before.
    std::vector<std::string> Take()
    {
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }

private:
    void Add(const char* what, int first, int last)
    {
        m_lines.push_back(std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last));
    }

    QObject m_context;
    std::vector<std::string> m_lines;
};

using Lines = std::vector<std::string>;

class MeepleModelTest : public ::testing::Test {
protected:
    // The user id is "id-" plus the name given here, which is how the tests find a user again. The
    // objects belong to owner, so one that is taken out of the model or replaced in it is still
    // freed with the fixture.
    MeepleInfoQStruct* Make(const char* name, const char* type, bool isMe = false)
    {
        auto* meeple = new MeepleInfoQStruct(&owner);
        meeple->meepleUserId = QStringLiteral("id-") + QLatin1String(name);
        meeple->meepleUserName = QLatin1String(name);
        meeple->meepleUserType = QLatin1String(type);
        meeple->meepleIsMe = isMe;
        return meeple;
    }
    // Reads the names through the model's own rows and roles, so it serves the filter models as
    // well and shows their order.
    static std::vector<std::string> Names(const QAbstractItemModel& model)
    {
        std::vector<std::string> names;
        for (int row = 0; row < model.rowCount(); ++row) {
            names.push_back(model.index(row, 0).data(MeepleListModel::UserNameRole).toString().toStdString());
        }
        return names;
    }

    // Declaration order matters: owner comes first and is destroyed last, so the user objects
    // outlive the models that point to them. The filters follow the model they read from, and the
    // testers follow all of the models.
    QObject owner;
    MeepleListModel users;
    MeepleFilterModel strip{&users, MeepleFilterModel::Rows::Strip};
    MeepleFilterModel crowd{&users, MeepleFilterModel::Rows::Crowd};
    MeepleFilterModel guests{&users, MeepleFilterModel::Rows::Guests};
    // Each model's structure checked after every change; a fault aborts
    // the test.
    QAbstractItemModelTester usersTester{&users, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester stripTester{&strip, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester crowdTester{&crowd, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester guestsTester{&guests, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(MeepleModelTest, JoinsInsertRowsAndAChangedValueChangesItsOneRole)
{
    ModelEvents events(&users);
    ModelEvents stripEvents(&strip);
    Lines inserts;
    for (int i = 0; i < 30; ++i) {
        // A null result means that no earlier object was replaced. With moderation off the strip
        // shows every user, which is why its events match the source's row for row.
        EXPECT_EQ(users.Add(Make(("user" + std::to_string(i)).c_str(), "Host")), nullptr);
        inserts.push_back("insert " + std::to_string(i) + "-" + std::to_string(i));
    }
    EXPECT_EQ(events.Take(), inserts);
    EXPECT_EQ(stripEvents.Take(), inserts);
    const QHash<int, QByteArray> roles = users.roleNames();
    for (const char* name :
         {"meepleUserId", "meepleIsMe", "meepleUserType", "meepleUserName", "meeplePostCount", "meepleActiveAudio"}) {
        EXPECT_TRUE(roles.values().contains(name)) << name;
    }

    const QString id = QStringLiteral("id-user7");
    // Watches the user object itself, which has to announce the new count alongside the model's
    // dataChanged.
    QSignalSpy counted(users.Find(id), &MeepleInfoQStruct::meeplePostCountChanged);
    EXPECT_TRUE(users.SetPostCount(id, 2));
    EXPECT_EQ(users.index(7).data(MeepleListModel::PostCountRole).toInt(), 2);
    EXPECT_EQ(counted.count(), 1);
    // The same value again tells nobody.
    EXPECT_TRUE(users.SetPostCount(id, 2));
    EXPECT_EQ(counted.count(), 1);
    EXPECT_TRUE(users.SetUserName(id, QStringLiteral("Renamed")));
    // Becoming a guest does not take the row out of the strip, because moderation is off; the
    // strip reports a plain change.
    EXPECT_TRUE(users.SetUserType(id, QStringLiteral("Guest")));
    EXPECT_TRUE(users.SetActiveAudio(id, true));
    EXPECT_FALSE(users.SetPostCount(QStringLiteral("id-nobody"), 1));
    const Lines changes{"change 7-7 meeplePostCount", "change 7-7 meepleUserName", "change 7-7 meepleUserType",
                        "change 7-7 meepleActiveAudio"};
    EXPECT_EQ(events.Take(), changes);
    EXPECT_EQ(stripEvents.Take(), changes);

    // A user reported again keeps its row and hands back the old object.
    MeepleInfoQStruct* again = Make("user3", "Host");
    MeepleInfoQStruct* old = users.Find(QStringLiteral("id-user3"));
    // The new object takes over row 3 under the same id, and the old one is returned so that the
    // caller can dispose of it. Any value may differ between the two, so the change names no
    // single role.
    EXPECT_EQ(users.Add(again), old);
    EXPECT_EQ(users.Find(QStringLiteral("id-user3")), again);
    EXPECT_EQ(users.rowCount(), 30);
    EXPECT_EQ(events.Take(), Lines{"change 3-3"});

    MeepleInfoQStruct* first = users.At(0);
    EXPECT_EQ(users.Take(QStringLiteral("id-user0")), first);
    // A second take of the same id finds nothing and must not produce another remove line.
    EXPECT_EQ(users.Take(QStringLiteral("id-user0")), nullptr);
    // The 29 users left go as one range, 0-28, not as 29 separate removals.
    EXPECT_EQ(users.TakeAll().size(), 29);
    EXPECT_EQ(users.rowCount(), 0);
    EXPECT_EQ(events.Take(), (Lines{"remove 0-0", "remove 0-28"}));
}

// In a moderated session a guest without posts waits in the crowd; its
// first post moves it into the strip at its place in the join order, its
// last one back; the own user and the other types never wait there.
TEST_F(MeepleModelTest, TheCrowdAndTheStripTradeAGuestAsItsPostsComeAndGo)
{
    // Each filter keeps its own moderated flag, so both have to be switched; with just one
    // switched, a guest could show up in both lists or in neither.
    strip.SetModerated(true);
    crowd.SetModerated(true);
    users.Add(Make("Alice", "Guest", true));
    users.Add(Make("Gus", "Guest"));
    users.Add(Make("Hanna", "Host"));
    users.Add(Make("Wall", "Display Host"));
    // Alice is a guest without posts too, but stays in the strip as the own user. Gus alone goes
    // to the crowd.
    EXPECT_EQ(Names(strip), (std::vector<std::string>{"Alice", "Hanna", "Wall"}));
    EXPECT_EQ(Names(crowd), std::vector<std::string>{"Gus"});
    // Rows are the filter's own: Hanna is row 2 of the users but row 1 of the strip. A row outside
    // the filter gives null, even where the source has such a row.
    EXPECT_EQ(strip.At(1), users.Find(QStringLiteral("id-Hanna")));
    EXPECT_EQ(crowd.At(1), nullptr);
    EXPECT_EQ(strip.At(-1), nullptr);

    ModelEvents stripEvents(&strip);
    ModelEvents crowdEvents(&crowd);
    QSignalSpy crowdCounts(&crowd, &MeepleFilterModel::countChanged);
    const QString gus = QStringLiteral("id-Gus");
    // Gus joined second, so he enters the strip at row 1, between Alice and Hanna, and not at its
    // end.
    users.SetPostCount(gus, 1);
    EXPECT_EQ(Names(strip), (std::vector<std::string>{"Alice", "Gus", "Hanna", "Wall"}));
    EXPECT_EQ(crowd.property("count").toInt(), 0);
    EXPECT_EQ(stripEvents.Take(), Lines{"insert 1-1"});
    EXPECT_EQ(crowdEvents.Take(), Lines{"remove 0-0"});
    // Going from one post to two crosses no border: the strip sees a changed value and the crowd
    // hears nothing.
    users.SetPostCount(gus, 2);
    EXPECT_EQ(stripEvents.Take(), Lines{"change 1-1 meeplePostCount"});
    EXPECT_EQ(crowdEvents.Take(), Lines{});
    users.SetPostCount(gus, 0);
    EXPECT_EQ(Names(crowd), std::vector<std::string>{"Gus"});
    EXPECT_EQ(stripEvents.Take(), Lines{"remove 1-1"});
    EXPECT_EQ(crowdEvents.Take(), Lines{"insert 0-0"});
    // One signal for leaving the crowd and one for coming back; the step from one post to two adds
    // none.
    EXPECT_EQ(crowdCounts.count(), 2);

    // Outside a moderated session there is no crowd.
    strip.SetModerated(false);
    crowd.SetModerated(false);
    EXPECT_EQ(Names(strip), (std::vector<std::string>{"Alice", "Gus", "Hanna", "Wall"}));
    EXPECT_EQ(crowd.count(), 0);
    // The exact lines are left open here. What counts is that switching moderation does not reset
    // the models, which would make the views drop their rows and build them anew.
    for (const Lines& lines : {stripEvents.Take(), crowdEvents.Take()}) {
        for (const std::string& line : lines) {
            EXPECT_NE(line, "reset");
        }
    }
}

// The moderator's list of guests holds every other guest of a moderated
// session, whether it has posted or not; one made a host leaves it.
TEST_F(MeepleModelTest, TheGuestsAreEveryOtherGuestWhateverTheirPosts)
{
    // Gus has a post and Gwen has none, yet both are listed, so this filter ignores the post
    // count. Alice is left out as the own user and Hanna as a host.
    guests.SetModerated(true);
    users.Add(Make("Alice", "Guest", true));
    users.Add(Make("Gus", "Guest"));
    users.Add(Make("Gwen", "Guest"));
    users.Add(Make("Hanna", "Host"));
    const QString gus = QStringLiteral("id-Gus");
    users.SetPostCount(gus, 1);
    EXPECT_EQ(Names(guests), (std::vector<std::string>{"Gus", "Gwen"}));
    EXPECT_EQ(guests.property("count").toInt(), 2);

    ModelEvents events(&guests);
    // The filter has to look at the row again when the type changes, not just when the post count
    // does. Gus was its row 0, hence the single removal there.
    users.SetUserType(gus, QStringLiteral("Host"));
    EXPECT_EQ(Names(guests), std::vector<std::string>{"Gwen"});
    EXPECT_EQ(events.Take(), Lines{"remove 0-0"});
    // Gwen is still a guest, but without moderation this list is empty, just like the crowd.
    guests.SetModerated(false);
    EXPECT_EQ(guests.count(), 0);
}

}  // namespace
