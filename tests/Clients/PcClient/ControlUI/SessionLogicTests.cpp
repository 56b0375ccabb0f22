// The session logic in the scene, against the display simulator: users in
// the right lists, connection requests, media items in the registry, video
// events after their item, and the translation of the components'
// callbacks.

#include "SessionSceneTest.h"

#include "CriticalSectionLock.h"
#include "HeapReleaser.h"
#include "MediaController.h"
#include "MeepleInfoQStruct.h"
#include "PendingConnectionQStruct.h"
#include "SimMediaLayout.h"
#include "TestFiles.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using tavrelo::sim::SIM_IID_CONNECTION;
using tavrelo::sim::SimUser;

namespace {

constexpr uint16_t kApprovalResponse = 10;
constexpr uint16_t kMediaApprovalResponse = 11;

class SessionLogicTest : public SessionSceneTest {
protected:
    // A user that asks the moderators to be let in.
    void RequestEntry(const SimUser& user)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(sim->Lock());
            sim->PendingLocked().push_back(user);
        }
        sim->PushApprovalRequest(user);
    }

    // A moderated session whose host has posted `count` images, all in the
    // scene.
    void StartWithImages(int count)
    {
        StartModerated();
        for (int i = 0; i < count; ++i) {
            PostFor(host, MEDIA_TYPE_IMAGE_FILE);
        }
        ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == count; }));
    }

    // A script object nothing holds any more, as the items' are once they
    // are gone: only a collection of the script heap ends it.
    QPointer<QObject> ScriptGarbage()
    {
        QPointer<QObject> garbage(new QObject);
        View()->engine()->newQObject(garbage.data());
        return garbage;
    }

    // An animation that never ends, on screen: the window keeps drawing
    // for as long as it is there.
    std::unique_ptr<QQuickItem> Spinner()
    {
        QQmlComponent component(View()->engine());
        component.setData(
            "import QtQuick 2.2\n"
            "Rectangle { width: 20; height: 20; color: \"red\"\n"
            "  RotationAnimation on rotation { from: 0; to: 360; duration: 500; loops: "
            "Animation.Infinite }\n"
            "}\n",
            QUrl());
        std::unique_ptr<QQuickItem> spinner(qobject_cast<QQuickItem*>(component.create()));
        if (spinner == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return spinner;
        }
        spinner->setParentItem(View()->contentItem());
        return spinner;
    }

    // The names of a list property, in order.
    std::vector<std::string> Names(const char* list)
    {
        std::vector<std::string> names;
        const std::string expression =
            std::string(
                "(function (l) { var r = []; for (var i = 0; i < l.length; ++i) r.push(l[i].meepleUserName);"
                " return r })(vantorraLogic.") +
            list + ")";
        const QVariantList items = Eval(expression.c_str()).toList();
        for (const QVariant& item : items) {
            names.push_back(item.toString().toStdString());
        }
        return names;
    }
};

TEST_F(SessionLogicTest, ModeratedUsersSortIntoTheirListsAndAGuestsPostsMoveIt)
{
    StartModerated();
    EXPECT_EQ(Logic()->getAuthenticationMode(), "Moderated");
    EXPECT_EQ(Logic()->myUserType(), "Host");
    EXPECT_EQ(Names("meepleCrowdList"), std::vector<std::string>{"Gus"});
    EXPECT_EQ(Names("meepleList"), (std::vector<std::string>{"Alice", "Hanna", "Wall"}));
    scene->Root()->setProperty("currentEffectiveState", "ConnectedControl");
    // In the strip: the crowd counts the guest; the display host without
    // posts takes no room.
    ASSERT_TRUE(Until([&] { return scene->Find("crowdCount") != nullptr; }));
    EXPECT_TRUE(Until([&] { return scene->Find("crowdCount")->property("text").toString() == "1"; }));
    QQuickItem* wall = nullptr;
    ASSERT_TRUE(Until([&] { return (wall = FindItem(displayHost.userId.ToString().c_str())) != nullptr; }));
    EXPECT_FALSE(wall->isVisible());
    EXPECT_EQ(Logic()->getUserColor(QString::fromStdString(host.userId.ToString())), QColor(0, 255, 0, 255));

    QSignalSpy listChanges(Logic(), &VantorraQmlLogic::meepleListChanged);
    const UUID first = PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Names("meepleCrowdList").empty(); }));
    EXPECT_EQ(Names("meepleList"), (std::vector<std::string>{"Alice", "Gus", "Hanna", "Wall"}));
    // Told once the turn's changes are all in.
    EXPECT_TRUE(Until([&] { return listChanges.count() >= 1; }));
    const UUID second = PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 2; }));
    EXPECT_EQ(Eval("vantorraLogic.meepleList[1].meeplePostCount").toInt(), 2);
    EXPECT_EQ(Logic()->myPostCount(), 0);

    Unpost(first, guest);
    Unpost(second, guest);
    ASSERT_TRUE(Until([&] { return Names("meepleCrowdList") == std::vector<std::string>{"Gus"}; }));
    EXPECT_EQ(Registry()->mediaItemCount(), 0);
}

TEST_F(SessionLogicTest, ConnectionRequestsAreApprovedAllAtOnceInTheirOrder)
{
    StartModerated();
    const SimUser ann = SimUserNamed("Ann", 0, kGreen);
    const SimUser bob = SimUserNamed("Bob", 0, kGreen);
    QSignalSpy firstChanges(Logic(), &VantorraQmlLogic::firstConnectionRequestChanged);
    QSignalSpy countChanges(Logic(), &VantorraQmlLogic::pendingConnectionRequestsChanged);
    for (const SimUser& user : {ann, bob}) {
        RequestEntry(user);
    }
    ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 2; }));
    EXPECT_EQ(firstChanges.count(), 1);
    EXPECT_EQ(countChanges.count(), 2);
    EXPECT_EQ(Logic()->firstConnectionRequest()->userName, "Ann");
    EXPECT_EQ(Logic()->getNthConnectionRequestUserName(1), "Bob");
    EXPECT_EQ(Logic()->getNthConnectionRequest(2), nullptr);
    EXPECT_EQ(Logic()->getNthConnectionRequestUserId(-1), "");

    sim->ClearCalls();
    Logic()->acceptAllConnectionRequests();
    ASSERT_TRUE(Until([&] { return sim->CallsTo(SIM_IID_CONNECTION, kApprovalResponse).size() == 2; }));
    const auto approvals = sim->CallsTo(SIM_IID_CONNECTION, kApprovalResponse);
    EXPECT_EQ(approvals[0].request.substr(16, 16), sdktest::IdBytes(ann.userId));
    EXPECT_EQ(approvals[1].request.substr(16, 16), sdktest::IdBytes(bob.userId));
    // Each leaves the list as its user is reported connected.
    ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 0 && Logic()->MeepleCount() == 6; }));
}

// A rejected request leaves the list once the display reports the denial;
// the same user asking again is listed once.
TEST_F(SessionLogicTest, ARejectedRequestLeavesTheList)
{
    StartModerated();
    const SimUser ann = SimUserNamed("Ann", 0, kGreen);
    RequestEntry(ann);
    ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 1; }));
    sim->ClearCalls();
    Logic()->rejectUserConnection(Logic()->getNthConnectionRequestUserId(0));
    ASSERT_TRUE(Until([&] { return !sim->CallsTo(SIM_IID_CONNECTION, kApprovalResponse).empty(); }));
    EXPECT_EQ(sim->CallsTo(SIM_IID_CONNECTION, kApprovalResponse)[0].request.substr(16),
              sdktest::IdBytes(ann.userId) + std::string(1, '\0'));
    ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 0; }));

    RequestEntry(ann);
    ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 1; }));
    tavrelo::test::ProcessEventsFor(200);
    EXPECT_EQ(Logic()->pendingConnectionRequests(), 1);
}

// While the display sits on an answer, the moderation commands return and
// the users panel still counts each user's posts: the answers arrive later
// as notifications.
TEST_F(SessionLogicTest, ModerationAndPostCountsDoNotWaitForTheDisplay)
{
    StartModerated();
    PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 2; }));
    const SimUser ann = SimUserNamed("Ann", 0, kGreen);
    RequestEntry(ann);
    ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 1; }));

    constexpr uint32_t kHoldMs = 15000;
    sim->DelayReplies(SIM_IID_CONNECTION, kApprovalResponse, kHoldMs);
    sim->DelayReplies(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kMediaApprovalResponse, kHoldMs);
    Logic()->acceptUserConnection(QString::fromStdString(ann.userId.ToString()));
    Logic()->rejectAllConnectionRequests();
    ASSERT_TRUE(sim->WaitForHeldReply(SIM_IID_CONNECTION, kApprovalResponse, kHoldMs));
    EXPECT_EQ(Registry()->getUserMediaCount(QString::fromStdString(guest.userId.ToString())), 2);
    EXPECT_EQ(Registry()->getUserMediaCount(QString::fromStdString(host.userId.ToString())), 0);
    UUID post;
    post.Generate();
    Logic()->acceptMediaPost(QString::fromStdString(post.ToString()));
    Logic()->rejectMediaPost(QString::fromStdString(post.ToString()));
    EXPECT_TRUE(sim->MediaManager().ApprovalResponses().empty());
    // Nothing above waited for the held answer.
    EXPECT_TRUE(sim->WaitForHeldReply(SIM_IID_CONNECTION, kApprovalResponse, 0));

    sim->DelayReplies(SIM_IID_CONNECTION, kApprovalResponse, 0);
    sim->DelayReplies(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kMediaApprovalResponse, 0);
    ASSERT_TRUE(Until([&] { return sim->CallsTo(SIM_IID_CONNECTION, kApprovalResponse).size() == 2; }));
    EXPECT_TRUE(Until([&] { return sim->MediaManager().ApprovalResponses().size() == 2; }));
    EXPECT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 0 && Logic()->MeepleCount() == 5; }));
}

// While the display sits on the question of its own folders' videos, the
// share menu reads the last answer and the audio switches return: the
// answers come later as notifications.
TEST_F(SessionLogicTest, TheShareMenuAndTheAudioSwitchesDoNotWaitForTheDisplay)
{
    constexpr uint16_t kLocalVideoEnabled = 15;
    constexpr uint32_t kHoldMs = 15000;
    QSignalSpy changes(Logic(), &VantorraQmlLogic::shareRemoteFileEnabledChanged);
    StartSim();
    Connect();
    // The session's first answer.
    ASSERT_TRUE(Until([&] { return changes.count() == 1; }));
    EXPECT_TRUE(changes.takeFirst().front().toBool());
    sim->DelayReplies(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kLocalVideoEnabled, kHoldMs);
    sim->MediaManager().SetLocalVideoEnabled(false);
    EXPECT_TRUE(Logic()->isShareRemoteFileEnabled());
    ASSERT_TRUE(sim->WaitForHeldReply(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kLocalVideoEnabled, kHoldMs));
    // Queued behind the held question on the publisher's thread.
    Logic()->setSystemAudioEnabled(true);
    EXPECT_TRUE(Logic()->installSystemAudio());
    // Returned while the display still holds the answer, and before the
    // client gave up on it (its call time-out is shorter than the hold): a
    // give-up reports the value as off, and a call that waited for the
    // publisher's thread would come back only after that report was posted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(sim->WaitForHeldReply(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kLocalVideoEnabled, 0));

    sim->DelayReplies(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kLocalVideoEnabled, 0);
    ASSERT_TRUE(Until([&] { return changes.count() == 1; }));
    EXPECT_FALSE(changes.front().front().toBool());
    EXPECT_FALSE(Logic()->isShareRemoteFileEnabled());
    EXPECT_TRUE(Until([&] { return Logic()->getSharingSystemAudio(); }));
}

// A burst of posts: every item is made and counted, while the items are
// told to take their places a few times, not once per post for all.
TEST_F(SessionLogicTest, ABurstOfPostsMovesTheItemsAFewTimesNotOncePerPost)
{
    StartModerated();
    // The users list's refresh for the joins goes out on the next turn,
    // before a zero timer started after it.
    bool turned = false;
    QTimer::singleShot(0, Logic(), [&turned] { turned = true; });
    ASSERT_TRUE(Until([&] { return turned; }));
    QSignalSpy positions(Logic(), &VantorraQmlLogic::allPositionsChanged);
    QSignalSpy users(Logic(), &VantorraQmlLogic::meepleListChanged);
    constexpr int kPosts = 100;
    for (int i = 0; i < kPosts; ++i) {
        PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    }
    // Items are made a few per turn: on a loaded machine under the
    // sanitizers that takes a while.
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return Registry()->mediaItemCount() == kPosts; }, 90000));
    EXPECT_EQ(Registry()->getUserMediaCount(QString::fromStdString(host.userId.ToString())), kPosts);
    EXPECT_TRUE(Until([&] { return positions.count() >= 1; }));
    EXPECT_LT(positions.count(), 20);
    // A host's posts move nobody between the lists.
    EXPECT_EQ(users.count(), 0);
}

// The display sends 600 thumbnails of a post ahead of the next post: 300
// declaring 8192 x 8192 (a fifth of a second each to decode), 300 declaring
// 2048 x 2048. The next post shows in the scene without waiting for their
// decoding: had it waited behind them, all 300 that may be decoded would
// have reached the scene first; decoded aside, only the latest few do.
TEST_F(SessionLogicTest, APostBehindThumbnailsSentAheadShowsAtOnce)
{
    StartModerated();
    const std::string huge = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/jpeg/arithmetic-8192.jpg");
    const std::string large = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/jpeg/arithmetic-2048.jpg");
    ASSERT_FALSE(huge.empty());
    ASSERT_FALSE(large.empty());
    const UUID first = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    const QString firstId = QString::fromStdString(first.ToString());
    ASSERT_TRUE(Until([&] { return sim->MediaManager().ThumbnailSubscriptions().count(first) != 0; }));
    ASSERT_TRUE(Until([&] { return Registry()->getQmlItemFromId(firstId, false); }));
    int thumbnails = 0;
    QObject context;
    QObject::connect(Logic(), &VantorraQmlLogic::sigThumbnail, &context, [&](const QString& id) {
        if (id == firstId) {
            ++thumbnails;
        }
    });

    ASSERT_EQ(sim->MediaManager().SendThumbnails(first, 8192, 8192, huge, 300), 300u);
    ASSERT_EQ(sim->MediaManager().SendThumbnails(first, 2048, 2048, large, 300), 300u);
    const UUID next = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    int thumbnailsBefore = -1;
    ASSERT_TRUE(Until([&] {
        if (Registry()->getQmlItemFromId(QString::fromStdString(next.ToString()), false) == nullptr) {
            return false;
        }
        thumbnailsBefore = thumbnails;
        return true;
    }));
    std::cout << "the post showed after " << thumbnailsBefore << " thumbnails of the one before" << std::endl;
    EXPECT_LT(thumbnailsBefore, 30);
}

// Thumbnails, an area change and a removal that come for media still
// waiting for their items make no burst of items in one turn of the event
// loop; the waiting items get their area as they are made, and the removed
// one is never made nor counted.
TEST_F(SessionLogicTest, EventsForWaitingMediaMakeNoBurstOfItems)
{
    StartModerated();
    const std::string jpeg = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/thumbnail/thumb.jpg");
    ASSERT_FALSE(jpeg.empty());
    constexpr int kPosts = 40;
    std::vector<UUID> posts;
    for (int i = 0; i < kPosts; ++i) {
        posts.push_back(PostFor(host, MEDIA_TYPE_IMAGE_FILE));
    }
    const UUID moved = posts.back();
    const UUID removed = posts[kPosts / 2];
    // The GUI thread does not turn meanwhile: everything waits for it.
    const auto waitWithoutTurning = [](const std::function<bool()>& condition) {
        for (int i = 0; i < 6000 && !condition(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    };
    ASSERT_TRUE(waitWithoutTurning([&] {
        const std::set<UUID> subscribed = sim->MediaManager().ThumbnailSubscriptions();
        return std::all_of(posts.begin(), posts.end(), [&](const UUID& id) { return subscribed.count(id) != 0; });
    }));
    for (const UUID& id : posts) {
        sim->MediaManager().PushThumbnail(id, 16, 8, jpeg);
    }
    PushLayout({{moved, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f}});
    Unpost(removed, host);
    ASSERT_TRUE(waitWithoutTurning([&] {
        CriticalSectionLock lock(layer->ConnectionLock);
        MediaController* media = layer->GetMediaController();
        int32_t area = 0;
        float f = 0;
        uint32_t count = 0;
        return media != nullptr && Succeeded(media->GetMediaPos(moved, &area, &f, &f, &f, &f, &f, false)) &&
               area == 1 && Succeeded(media->GetTotalMediaCount(&count)) && count == kPosts - 1;
    }));

    // One item a turn, however fast the machine makes them.
    Logic()->SetItemTimePerTurn(std::chrono::nanoseconds(0));
    int largestTurn = 0;
    int thisTurn = 0;
    QObject context;
    QObject::connect(Logic(), &VantorraQmlLogic::sigMediaAdded, &context, [&] { ++thisTurn; });
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, &context, [&] {
        largestTurn = std::max(largestTurn, thisTurn);
        thisTurn = 0;
    });
    turns.start();
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return Registry()->mediaItemCount() == kPosts - 1; }, 90000));
    ProcessEvents();
    largestTurn = std::max(largestTurn, thisTurn);
    EXPECT_LE(largestTurn, 2);
    EXPECT_EQ(Registry()->getUserMediaCount(QString::fromStdString(host.userId.ToString())), kPosts - 1);
    EXPECT_EQ(Registry()->getQmlItemFromId(QString::fromStdString(removed.ToString()), false), nullptr);
    QQuickItem* bucketItem = Registry()->getQmlItemFromId(QString::fromStdString(moved.ToString()), false);
    ASSERT_NE(bucketItem, nullptr);
    ASSERT_NE(bucketItem->parentItem(), nullptr);
    EXPECT_EQ(bucketItem->parentItem()->objectName(), QStringLiteral("odcContentArea"));
}

// Approving everybody while the display adds a request and drops the
// session: every round ends, with nothing left over. A hundred rounds, in
// two processes of fifty: one took a minute on two busy cores under the
// sanitizers.
class ApproveAllRaceTest : public SessionLogicTest, public ::testing::WithParamInterface<int> {};

TEST_P(ApproveAllRaceTest, ApproveAllRacesARequestAndTheSessionsEnd)
{
    StartModerated();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(ConnectAsModerator());
            ASSERT_TRUE(Until([&] { return Logic()->MeepleCount() >= 1; }));
        }
        RequestEntry(SimUserNamed("Ann", 0, kGreen));
        RequestEntry(SimUserNamed("Bob", 0, kGreen));
        ASSERT_TRUE(Until([&] { return Logic()->pendingConnectionRequests() == 2; }));
        QSignalSpy ended(Logic(), &VantorraQmlLogic::displayDisconnect);
        std::thread display([&] {
            RequestEntry(SimUserNamed("Cy", 0, kGreen));
            sim->DropAllConnections();
        });
        Logic()->acceptAllConnectionRequests();
        display.join();
        ASSERT_TRUE(Until([&] { return ended.count() == 1 && !layer->IsConnected(); }));
        EXPECT_EQ(Logic()->pendingConnectionRequests(), 0);
        EXPECT_EQ(Logic()->MeepleCount(), 0);
        {
            std::lock_guard<std::recursive_mutex> lock(sim->Lock());
            sim->PendingLocked().clear();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Halves, ApproveAllRaceTest, ::testing::Range(0, 2));

// Thirty users join and one user posts: the users strip keeps the figures
// it shows, its model inserts the rows and changes that user's count alone.
TEST_F(SessionLogicTest, JoinsAndAPostKeepTheUsersStripsFigures)
{
    StartModerated();
    scene->Root()->setProperty("currentEffectiveState", "ConnectedControl");
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(Until([&] { return (strip = FindItem("meepleListView")) != nullptr; }));
    const std::string hannaId = host.userId.ToString();
    QPointer<QQuickItem> hanna;
    ASSERT_TRUE(Until([&] { return (hanna = FindItem(hannaId.c_str(), strip)) != nullptr; }));
    auto* model = strip->property("model").value<QAbstractItemModel*>();
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    if (model != nullptr) {
        tester =
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const char* signal :
             {SIGNAL(rowsInserted(QModelIndex, int, int)), SIGNAL(modelReset()), SIGNAL(layoutChanged()),
              SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>))}) {
            spies.push_back(std::make_unique<QSignalSpy>(model, signal));
        }
    }

    for (int i = 0; i < 30; ++i) {
        sim->PushUserConnected(SimUserNamed("User " + std::to_string(i), 1, kGreen));
    }
    ASSERT_TRUE(Until([&] { return Logic()->MeepleCount() == 34; }));
    PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    QQuickItem* shown = nullptr;
    ASSERT_TRUE(Until([&] {
        shown = FindItem(hannaId.c_str(), strip);
        return shown != nullptr && shown->property("numberOfPosts").toInt() == 1;
    }));
    ProcessEvents();
    EXPECT_EQ(FindItem(hannaId.c_str(), strip), hanna.data());

    ASSERT_NE(model, nullptr);
    int rows = 0;
    for (const QList<QVariant>& inserted : *spies[0]) {
        rows += inserted.at(2).toInt() - inserted.at(1).toInt() + 1;
    }
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(spies[1]->count(), 0);
    EXPECT_EQ(spies[2]->count(), 0);
    ASSERT_EQ(spies[3]->count(), 1);
    const QVector<int> roles = spies[3]->at(0).at(2).value<QVector<int>>();
    ASSERT_EQ(roles.size(), 1);
    EXPECT_EQ(model->roleNames().value(roles[0]), "meeplePostCount");
}

// A user the presence manager reports twice keeps one entry, the newer one.
TEST_F(SessionLogicTest, AUserReportedAgainReplacesItsEntry)
{
    StartModerated();
    SimUser renamed = host;
    renamed.displayName = "Hanna B.";
    sim->PushUserConnected(renamed);
    ASSERT_TRUE(Until([&] { return Names("meepleList") == std::vector<std::string>{"Alice", "Hanna B.", "Wall"}; }));
    EXPECT_EQ(Logic()->MeepleCount(), 4);
}

// The control screen's message while nothing is posted: shown a while after
// the session starts, hidden by the first post, back after the last one.
TEST_F(SessionLogicTest, TheNoMediaMessageFollowsThePosts)
{
    StartModerated();
    scene->Root()->setProperty("currentEffectiveState", "ConnectedControl");
    QQuickItem* message = nullptr;
    ASSERT_TRUE(Until([&] { return (message = FindItem("noMediaMessage")) != nullptr; }));
    ASSERT_TRUE(Until([&] { return message->property("visible").toBool(); }));
    const UUID post = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return !message->property("visible").toBool(); }));
    Unpost(post, host);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 0; }));
    ASSERT_TRUE(Until([&] { return message->property("visible").toBool(); }));
}

// A session that ends with posts leaves no count behind: the next one,
// without posts, shows the message again.
TEST_F(SessionLogicTest, TheNoMediaMessageComesBackInTheSessionAfterOneWithPosts)
{
    tavrelo::sim::SimConfig config;
    const SimUser poster = SimUserNamed("Hanna", 1, kGreen);
    config.initialUsers = {poster};
    StartSim(config);
    scene->Root()->setProperty("currentEffectiveState", "ConnectedControl");
    QQuickItem* message = nullptr;
    ASSERT_TRUE(Until([&] { return (message = FindItem("noMediaMessage")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The display has told us of Hanna before her post.
    ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
    PostFor(poster, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 1; }));
    EXPECT_FALSE(message->property("visible").toBool());
    layer->Disconnect();
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 0; }));

    ASSERT_NO_FATAL_FAILURE(Connect());
    scene->Root()->setProperty("currentEffectiveState", "ConnectedControl");
    EXPECT_TRUE(Until([&] { return message->property("visible").toBool(); }));
}

// The display's layout report places the items: two on screen as the
// on-screen area's fractions with y counted upwards, one in the bucket's
// first square of the drop zone's column.
TEST_F(SessionLogicTest, ThreeImagesSitAtTheirLayoutRectangles)
{
    StartModerated();
    ASSERT_NO_FATAL_FAILURE(ShowTheControlScreen());
    QQuickItem* onScreen = FindItem("osaObject");
    QQuickItem* dropZone = FindItem("odcDropZone");
    const UUID left = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    const UUID centre = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    const UUID bucket = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 3; }));

    PushLayout({{left, 0, {0.0f, 1.0f, 0.25f, 0.75f}, -1.0f},
                {centre, 0, {0.25f, 0.75f, 0.75f, 0.25f}, -1.0f},
                {bucket, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f}});

    const double w = onScreen->width();
    const double h = onScreen->height();
    const double side = 0.8 * dropZone->width();
    struct Case {
        const char* name;
        UUID id;
        const char* parent;
        QRectF expected;  // in the parent
    };
    const Case cases[] = {
        {"left", left, "osaObject", QRectF(0, 0, 0.25 * w, 0.25 * h)},
        {"centre", centre, "osaObject", QRectF(0.25 * w, 0.25 * h, 0.5 * w, 0.5 * h)},
        {"bucket", bucket, "odcContentArea", QRectF(0.1 * dropZone->width(), 0.13 * side, side, side)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* item = Registry()->getQmlItemFromId(QString::fromStdString(c.id.ToString()));
        ASSERT_NE(item, nullptr);
        const auto rect = [item] { return QRectF(item->x(), item->y(), item->width(), item->height()); };
        const auto near = [&] {
            const QRectF r = rect();
            return std::abs(r.x() - c.expected.x()) <= 1 && std::abs(r.y() - c.expected.y()) <= 1 &&
                   std::abs(r.width() - c.expected.width()) <= 1 && std::abs(r.height() - c.expected.height()) <= 1;
        };
        EXPECT_TRUE(Until([&] {
            return item->parentItem() != nullptr && item->parentItem()->objectName() == c.parent;
        })) << (item->parentItem() != nullptr ? item->parentItem()->objectName().toStdString() : "no parent");
        EXPECT_TRUE(Until(near)) << rect().x() << "," << rect().y() << " " << rect().width() << "x" << rect().height();
    }

    // On the screen: each frame in the owner's green at its left edge, none
    // of it a few pixels further out.
    const QColor green(0, 255, 0);
    const auto nearGreen = [&](const QColor& c) {
        return std::abs(c.red() - green.red()) <= 60 && std::abs(c.green() - green.green()) <= 60 &&
               std::abs(c.blue() - green.blue()) <= 60;
    };
    ProcessEvents();
    const QImage shot = scene->view->grabWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* item = Registry()->getQmlItemFromId(QString::fromStdString(c.id.ToString()));
        const QRectF rect(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
        const int edge = static_cast<int>(std::round(rect.x())) + 1;
        const int midY = static_cast<int>(rect.center().y());
        EXPECT_TRUE(nearGreen(shot.pixelColor(edge, midY))) << shot.pixelColor(edge, midY).name().toStdString();
        EXPECT_FALSE(nearGreen(shot.pixelColor(edge - 5, midY)));
    }
}

// The client layer tells its observers of a session's end in no set order,
// so the window may change its screens before the session logic ends the
// session (here after the Disconnect button and the leave dialog's Yes).
// Each post is then still hidden once: the change of screens does not hide
// and show it again first, which walked every post.
TEST_F(SessionLogicTest, AWindowThatHearsOfTheEndFirstHidesEachPostOnce)
{
    StartModerated();
    std::vector<QPointer<QQuickItem>> items;
    for (int i = 0; i < 5; ++i) {
        const UUID post = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
        ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == i + 1; }));
        items.emplace_back(Registry()->getQmlItemFromId(QString::fromStdString(post.ToString())));
        ASSERT_FALSE(items.back().isNull());
    }
    ASSERT_EQ(scene->Root()->property("currentEffectiveState").toString(), QStringLiteral("ConnectedShare"));
    std::vector<int> changes(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(items[i]->isVisible());
        QObject::connect(items[i], &QQuickItem::visibleChanged, [&changes, i] { ++changes[i]; });
    }

    // The user leaves with the pointer: Disconnect, then the leave dialog's
    // Yes. The window hears of the end first; the session logic once the
    // window shows the connect screen.
    layer->RemoveNotify(bridge.get());
    ASSERT_NO_FATAL_FAILURE(Click(Control("disconnectButton", View()->contentItem())));
    ASSERT_NO_FATAL_FAILURE(Click(Control("leaveDialogYesButton", View()->contentItem())));
    ASSERT_TRUE(Until(
        [&] { return scene->Root()->property("currentEffectiveState").toString() == QLatin1String("NotConnected"); }));
    Logic()->displayDisconnected();
    share->LeaveSession();
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(items.begin(), items.end(), [](const QPointer<QQuickItem>& item) { return item.isNull(); });
    }));
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i], 1) << "post " << i;
    }
}

// The display goes away while the user has a post's menu open on the
// control screen: the posts, out of sight from the moment the window hears
// of the end, hear nothing more of the session. The change of screens
// closes every menu, and telling each post of it in turn held the window for
// over 100 ms in one turn with 4,096 of them.
TEST_F(SessionLogicTest, PostsOutOfSightAtTheLeaveAreNotToldToCloseTheirMenus)
{
    StartModerated();
    std::vector<UUID> posts;
    std::vector<QPointer<QQuickItem>> items;
    for (int i = 0; i < 3; ++i) {
        posts.push_back(PostFor(host, MEDIA_TYPE_IMAGE_FILE));
        ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == i + 1; }));
        items.emplace_back(Registry()->getQmlItemFromId(QString::fromStdString(posts.back().ToString())));
        ASSERT_FALSE(items.back().isNull());
    }
    ASSERT_NO_FATAL_FAILURE(Click(Control("navControlButton", View()->contentItem())));
    ASSERT_NO_FATAL_FAILURE(UntilTheControlScreenIsIn());
    // As the post's menu button opens it.
    Logic()->userOpenedMediaMenu(QString::fromStdString(posts[0].ToString()));
    ASSERT_TRUE(Until([&] {
        return items[0]->state() == QLatin1String("showMenu") && items[1]->state() == QLatin1String("lowLight") &&
               items[2]->state() == QLatin1String("lowLight");
    })) << items[0]->state().toStdString()
        << " " << items[1]->state().toStdString();
    int told = 0;
    for (const QPointer<QQuickItem>& item : items) {
        QObject::connect(item, &QQuickItem::stateChanged, [&told] { ++told; });
    }

    // The window hears of the end first, as in the case above.
    layer->RemoveNotify(bridge.get());
    sim->DropAllConnections();
    ASSERT_TRUE(Until(
        [&] { return scene->Root()->property("currentEffectiveState").toString() == QLatin1String("NotConnected"); }));
    EXPECT_FALSE(items[0]->isVisible());
    Logic()->displayDisconnected();
    share->LeaveSession();
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(items.begin(), items.end(), [](const QPointer<QQuickItem>& item) { return item.isNull(); });
    }));
    EXPECT_EQ(told, 0);
}

// A reorder the display reports reaches the stack item, looked up by its id
// in the registry, in the media controller's new order.
TEST_F(SessionLogicTest, ADisplaySideStackReorderReachesTheStackItem)
{
    StartModerated();
    const UUID e1 = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    const UUID e2 = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    const UUID e3 = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 3; }));
    UUID stackId;
    stackId.Generate();
    const auto controllerDo = [&](auto call) {
        CriticalSectionLock lock(layer->ConnectionLock);
        MediaController* controller = layer->GetMediaController();
        ASSERT_NE(controller, nullptr);
        call(controller);
    };
    controllerDo([&](MediaController* c) {
        c->OnMediaStackCreated(stackId, host.userId, true);
        c->OnAddToMediaStack(stackId, host.userId, {e1, e2, e3}, UUID());
    });
    QQuickItem* stack = nullptr;
    ASSERT_TRUE(Until([&] {
        return (stack = Registry()->getQmlItemFromId(QString::fromStdString(stackId.ToString()), true)) != nullptr;
    }));
    const auto members = [&] {
        QQmlExpression order(qmlContext(stack), stack, QStringLiteral("memberIds().join(',')"));
        return order.evaluate().toString().toStdString();
    };
    const auto joined = [](std::initializer_list<UUID> ids) {
        std::string text;
        for (const UUID& id : ids) {
            text += (text.empty() ? "" : ",") + id.ToString();
        }
        return text;
    };
    ASSERT_TRUE(Until([&] { return members() == joined({e1, e2, e3}); })) << members();

    controllerDo([&](MediaController* c) { c->OnReorderMediaStack(stackId, host.userId, {e3}, UUID()); });
    EXPECT_TRUE(Until([&] { return members() == joined({e3, e1, e2}); })) << members();
}

TEST_F(SessionLogicTest, AVideosPlaybackEventReachesTheSceneAfterItsItem)
{
    StartModerated();
    QSignalSpy playing(Logic(), &VantorraQmlLogic::videoPlaying);
    const UUID video = PostFor(host, MEDIA_TYPE_DISPLAY_PLAYED_FILE);
    IMediaManager::PlaybackEventStruct event;
    event.flags = IMediaManager::PLAYBACK_PLAY_STATE | IMediaManager::PLAYBACK_TOTAL_TIME;
    event.totalTimeSeconds = 200;
    std::string record(reinterpret_cast<const char*>(&event), sizeof(event));
    sim->MediaManager().Push(kPlaybackEvent, sdktest::IdBytes(video) + record);
    ASSERT_TRUE(Until([&] { return playing.count() == 1; }));
    EXPECT_NE(Registry()->getQmlItemFromId(QString::fromStdString(video.ToString())), nullptr);
    EXPECT_EQ(playing.front().front().toString().toStdString(), video.ToString());
}

TEST_F(SessionLogicTest, TheRegistryIsEmptyRightAfterEachDisconnect)
{
    tavrelo::sim::SimConfig config;
    const SimUser poster = SimUserNamed("Hanna", 1, kGreen);
    config.initialUsers = {poster};
    StartSim(config);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ConnectAndWaitForSession();
        ASSERT_TRUE(Until([&] { return Registry() != nullptr; }));
        // The display has told us of Hanna before her posts.
        ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
        PostFor(poster, MEDIA_TYPE_IMAGE_FILE);
        PostFor(poster, MEDIA_TYPE_CLIENT_PLAYED_FILE);
        UUID pending;
        pending.Generate();
        sim->MediaManager().PushApprovalRequest(pending, "Hanna", 0, 0, 0);
        ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 2; }));
        QSignalSpy ended(Logic(), &VantorraQmlLogic::displayDisconnect);
        layer->Disconnect();
        ASSERT_TRUE(Until([&] { return ended.count() == 1; }));
        EXPECT_EQ(Logic()->MeepleCount(), 0);
        EXPECT_EQ(Registry()->mediaItemCount(), 0);
        EXPECT_EQ(Registry()->pendingMediaRequestsCount(), 0);
        EXPECT_EQ(Registry()->stackItemCount(), 0);
        EXPECT_EQ(Logic()->pendingConnectionRequests(), 0);
    }
}

// The heap's release after a leave waits for the window to stop drawing,
// but not for ever: with an animation that never ends on screen, the leave
// still gives its memory back (the release runs and is seen to), and the
// window drew all along.
TEST_F(SessionLogicTest, ALeaveGivesItsMemoryBackWhileTheWindowKeepsDrawing)
{
    ASSERT_NO_FATAL_FAILURE(StartWithImages(3));
    const std::unique_ptr<QQuickItem> spinner = Spinner();
    ASSERT_NE(spinner, nullptr);
    int frames = 0;
    QObject counting;
    QObject::connect(
        View(), &QQuickWindow::frameSwapped, &counting, [&frames] { ++frames; }, Qt::QueuedConnection);
    ASSERT_TRUE(Until([&] { return frames >= 3; }));

    const uint64_t releasesBefore = tavrelo::platform::HeapReleaser::ForProcess().Releases();
    layer->Disconnect();
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return Registry()->mediaItemCount() == 0 && !Logic()->GivingLeftMemoryBack();
    }));
    EXPECT_GT(tavrelo::platform::HeapReleaser::ForProcess().Releases(), releasesBefore);
    // Still drawing once the memory was back.
    const int framesThen = frames;
    EXPECT_TRUE(Until([&] { return frames > framesThen + 2; }));
}

// The pictures the window's cache keeps after nothing shows them go with
// a leave's memory, before the heap's release: the cache otherwise lets
// them go on a timer of its own, and a part that went while the release
// walked the heap held the window until the release was over. A picture
// still cached loads at once, even where it is asked for in the background.
TEST_F(SessionLogicTest, ALeaveLetsTheWindowsUnusedPicturesGoBeforeTheHeapsRelease)
{
    ASSERT_NO_FATAL_FAILURE(StartWithImages(3));
    const auto picture = [this] {
        QQmlComponent component(View()->engine());
        component.setData("import QtQuick 2.2\n"
                          "Image { asynchronous: true; source: \"qrc:/images/images/AirplayButton.png?cached\" }\n",
                          QUrl());
        std::unique_ptr<QQuickItem> image(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_NE(image, nullptr) << component.errorString().toStdString();
        if (image != nullptr) {
            image->setParentItem(View()->contentItem());
        }
        return image;
    };
    const auto ready = [](const std::unique_ptr<QQuickItem>& image) {
        return image->property("status").toInt() == 1;  // Image.Ready
    };
    {
        const std::unique_ptr<QQuickItem> shown = picture();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(Until([&] { return ready(shown); }));
    }
    {
        // Nothing shows it now, and the cache still has it.
        const std::unique_ptr<QQuickItem> again = picture();
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(ready(again));
    }

    layer->Disconnect();
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return Registry()->mediaItemCount() == 0 && !Logic()->GivingLeftMemoryBack();
    }));
    const std::unique_ptr<QQuickItem> afterwards = picture();
    ASSERT_NE(afterwards, nullptr);
    EXPECT_FALSE(ready(afterwards)) << "still cached after the leave's hand-back";
    EXPECT_TRUE(Until([&] { return ready(afterwards); }));
}

// The collection of what a session left holds the window while it sweeps:
// it waits until the window has stopped drawing after the leave, and then
// comes. Right after the items went, it held the leave's last moves, and
// the leave of a session started meanwhile.
TEST_F(SessionLogicTest, ALeavesCollectionWaitsUntilTheWindowStopsDrawing)
{
    ASSERT_NO_FATAL_FAILURE(StartWithImages(3));
    ASSERT_TRUE(View()->isExposed());
    std::unique_ptr<QQuickItem> spinner = Spinner();
    ASSERT_NE(spinner, nullptr);
    int frames = 0;
    QObject counting;
    QObject::connect(
        View(), &QQuickWindow::frameSwapped, &counting, [&frames] { ++frames; }, Qt::QueuedConnection);
    const QPointer<QObject> leftover = ScriptGarbage();
    QSignalSpy gone(Registry(), &VantorraMediaHandler::leavingItemsGone);

    layer->Disconnect();
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.count() == 1;
    }));
    const int framesThen = frames;
    ASSERT_TRUE(Until([&] { return frames >= framesThen + 3; }));
    EXPECT_FALSE(leftover.isNull()) << "collected while the window still drew";
    EXPECT_TRUE(Logic()->GivingLeftMemoryBack());

    spinner.reset();
    EXPECT_TRUE(Until([&] { return leftover.isNull() && !Logic()->GivingLeftMemoryBack(); }));
}

// A large session's script objects are collected while its items go, a
// share at a time: one collection after the last item swept what all of
// them left at once and held the window for longer than a person sees as
// smooth.
TEST_F(SessionLogicTest, ALargeEndsScriptObjectsAreCollectedWhileItsItemsGo)
{
    // More than one share of items.
    ASSERT_NO_FATAL_FAILURE(StartWithImages(600));
    ASSERT_TRUE(View()->isExposed());
    const QPointer<QObject> leftover = ScriptGarbage();
    bool collectedBeforeTheLastWent = false;
    QObject context;
    QObject::connect(Registry(), &VantorraMediaHandler::leavingItemsGone, &context,
                     [&] { collectedBeforeTheLastWent = leftover.isNull(); });
    QSignalSpy gone(Registry(), &VantorraMediaHandler::leavingItemsGone);

    layer->Disconnect();
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.count() == 1;
    }));
    EXPECT_TRUE(collectedBeforeTheLastWent);
    EXPECT_TRUE(Until([&] { return !Logic()->GivingLeftMemoryBack(); }));
}

// A session that starts while the last end's items are still going: the
// end's giving back is over once they are gone (the new session's end does
// it), not only at that end; the new session's end gives its memory back.
TEST_F(SessionLogicTest, ASessionThatStartsDuringTheLastEndsGivingBackDoesNotReadAsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartWithImages(3));
    QSignalSpy gone(Registry(), &VantorraMediaHandler::leavingItemsGone);
    QSignalSpy ended(Logic(), &VantorraQmlLogic::displayDisconnect);
    // The end and the next start in one turn, before the items can go.
    Logic()->displayDisconnected();
    Logic()->displayConnected();
    ASSERT_TRUE(Until([&] { return ended.count() == 1; }));
    EXPECT_TRUE(Until([&] { return gone.count() == 1 && !Logic()->GivingLeftMemoryBack(); }));

    const uint64_t releasesBefore = tavrelo::platform::HeapReleaser::ForProcess().Releases();
    layer->Disconnect();
    ASSERT_TRUE(Until([&] { return ended.count() == 2; }));
    EXPECT_TRUE(Until([&] { return !Logic()->GivingLeftMemoryBack(); }));
    EXPECT_GT(tavrelo::platform::HeapReleaser::ForProcess().Releases(), releasesBefore);
}

// The same, with what the ended session left for the script heap's
// collector: it is collected, and the heap handed back, while the session
// that started meanwhile runs, once its window is quiet; the giving back
// reads as under way until then. Left to that session's leave, it held the
// window at the leave with the items of both.
TEST_F(SessionLogicTest, TheLastEndsLeftoversAreGivenBackDuringTheSessionThatStartedMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(StartWithImages(3));
    ASSERT_TRUE(View()->isExposed());
    const QPointer<QObject> leftover = ScriptGarbage();
    QSignalSpy ended(Logic(), &VantorraQmlLogic::displayDisconnect);
    const uint64_t releasesBefore = tavrelo::platform::HeapReleaser::ForProcess().Releases();
    Logic()->displayDisconnected();
    Logic()->displayConnected();
    ASSERT_TRUE(Until([&] { return ended.count() == 1; }));
    EXPECT_TRUE(Logic()->GivingLeftMemoryBack());
    bool readAsOverBeforeTheCollection = false;
    EXPECT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        readAsOverBeforeTheCollection =
            readAsOverBeforeTheCollection || (!leftover.isNull() && !Logic()->GivingLeftMemoryBack());
        return leftover.isNull() && !Logic()->GivingLeftMemoryBack();
    }));
    EXPECT_FALSE(readAsOverBeforeTheCollection);
    EXPECT_GT(tavrelo::platform::HeapReleaser::ForProcess().Releases(), releasesBefore);
    // All of it within the new session.
    EXPECT_EQ(ended.count(), 1);
}

// The window's frame after the last end's items went, queued behind the
// next end and so reaching the hand-back after it began, counts for nothing
// there:
// taken for that end's frame, it collected and asked for the heap's release
// while that end's items were still going, and read as over before they
// were gone. The registry deletes a leave's items only outside an event
// loop nested in the one that let them go, which holds them here.
TEST_F(SessionLogicTest, AFrameQueuedBeforeTheNextEndDoesNotMoveItsHandBackOn)
{
    ASSERT_NO_FATAL_FAILURE(StartWithImages(3));
    ASSERT_TRUE(View()->isExposed());
    QSignalSpy gone(Registry(), &VantorraMediaHandler::leavingItemsGone);
    // The end and the next start, now; the next session's items come while
    // the end's are held.
    Logic()->displayDisconnected();
    Logic()->displayConnected();
    QCoreApplication::sendPostedEvents(Logic(), QEvent::MetaCall);
    QEventLoop nested;
    QTimer::singleShot(0, &nested, [&] {
        for (int i = 0; i < 3; ++i) {
            PostFor(host, MEDIA_TYPE_IMAGE_FILE);
        }
        EXPECT_TRUE(Until([&] { return Registry()->mediaItemCount() >= 3; }));
        nested.quit();
    });
    nested.exec();
    ASSERT_GE(Registry()->mediaItemCount(), 3);
    ASSERT_EQ(gone.count(), 0);

    bool readAsOverWhileItemsWent = false;
    QObject context;
    QObject::connect(Registry(), &VantorraMediaHandler::leavingItemsGone, &context, [&] {
        if (gone.count() != 1) {
            return;
        }
        // The hand-back waits for the window's frame now; the next end is
        // queued first, the frame's call behind it.
        Logic()->displayDisconnected();
        emit View()->afterSynchronizing();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Longer than the quiet window's bound and a collection after it.
        QEventLoop holding;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &holding, &QEventLoop::quit);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &holding, [&] {
            if (!Logic()->GivingLeftMemoryBack()) {
                readAsOverWhileItemsWent = true;
                holding.quit();
            }
        });
        bound.start(5000);
        look.start(10);
        holding.exec();
    });
    EXPECT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.count() == 2 && !Logic()->GivingLeftMemoryBack();
    }));
    EXPECT_FALSE(readAsOverWhileItemsWent);
    EXPECT_EQ(Registry()->mediaItemCount(), 0);
}

// The components' callbacks, as their threads deliver them, and what the
// scene hears of each.
TEST_F(SessionSceneTest, CallbacksTurnIntoTheScenesSignalsAndTexts)
{
    Logic()->displayConnected();  // no session: the callbacks still reach the scene
    ProcessEvents();
    const UUID element("0a0a0a0a-0000-4000-8000-000000000001");
    const QString id = QString::fromStdString(element.ToString());

    struct PlaybackCase {
        uint32_t flags;
        int32_t playState;
        uint32_t errorKind;
        std::vector<std::string> expected;
    };
    const PlaybackCase playbackCases[] = {
        {IMediaManager::PLAYBACK_PLAY_STATE, 0, 0, {"playing"}},
        {IMediaManager::PLAYBACK_PLAY_STATE, 1, 0, {"paused"}},
        {IMediaManager::PLAYBACK_PLAY_STATE, 2, 0, {}},
        {IMediaManager::PLAYBACK_ERROR, 0, 9, {"error Unrecognized video error occurred."}},
        {IMediaManager::PLAYBACK_ERROR, 0, 2, {"error Unable to play this video, unsupported video format."}},
        {IMediaManager::PLAYBACK_ERROR | IMediaManager::PLAYBACK_POSITION | IMediaManager::PLAYBACK_TOTAL_TIME,
         0,
         1,
         {"total 200", "position 30", "error Error occurred during playback of video."}},
    };
    for (const PlaybackCase& c : playbackCases) {
        std::vector<std::string> seen;
        QObject context;
        QObject::connect(Logic(), &VantorraQmlLogic::videoPlaying, &context,
                         [&](const QString&) { seen.push_back("playing"); });
        QObject::connect(Logic(), &VantorraQmlLogic::videoPaused, &context,
                         [&](const QString&) { seen.push_back("paused"); });
        QObject::connect(Logic(), &VantorraQmlLogic::videoTotalTime, &context,
                         [&](const QString&, int s) { seen.push_back("total " + std::to_string(s)); });
        QObject::connect(Logic(), &VantorraQmlLogic::videoPosition, &context,
                         [&](const QString&, int s) { seen.push_back("position " + std::to_string(s)); });
        QObject::connect(Logic(), &VantorraQmlLogic::videoError, &context,
                         [&](const QString&, const QString& text) { seen.push_back("error " + text.toStdString()); });
        IMediaManager::PlaybackEventStruct event;
        event.flags = c.flags;
        event.playState = c.playState;
        event.errorCode = c.errorKind;
        event.totalTimeSeconds = 200;
        event.positionSeconds = 30;
        std::thread([&] { Logic()->OnPlaybackEvent(element, event); }).join();
        ProcessEvents();
        EXPECT_EQ(seen, c.expected) << "flags " << c.flags;
    }

    struct FailureCase {
        RESULT result;
        std::string what;
        std::string text;
    };
    const FailureCase failures[] = {
        {RESULT_FAIL, "Desktop", "Error publishing Desktop"},
        {RESULT_MAX_POSTS_REACHED, "a.png", "Maximum number of posts reached."},
        {RESULT_NO_MODERATOR_CONNECTED, "a.png", "No moderator is connected to the display."},
        {RESULT_VIDEO_CAPACITY_REACHED, "v.mp4",
         "Zephrane has reached its video file playback capacity.  Try again later."},
    };
    for (const FailureCase& c : failures) {
        QSignalSpy errors(Logic(), &VantorraQmlLogic::publishingError);
        std::thread([&] { Logic()->OnPublishFailed(element, c.what, c.result); }).join();
        ASSERT_TRUE(Until([&] { return errors.count() == 1; }));
        EXPECT_EQ(errors.front().front().toString().toStdString(), c.text);
    }

    QSignalSpy typeChanges(Logic(), &VantorraQmlLogic::androidMirrorPublishingEnabledChanged);
    std::thread([&] { Logic()->OnSupportedPostTypesChange({0, 2, 3}, "", "", ""); }).join();
    ASSERT_TRUE(Until([&] { return typeChanges.count() == 1; }));
    EXPECT_TRUE(Logic()->getDesktopPublishingEnabled());
    EXPECT_TRUE(Logic()->getImageFilePublishingEnabled());
    EXPECT_TRUE(Logic()->getVideoFilePublishingEnabled());
    EXPECT_FALSE(Logic()->getAirPlayPublishingEnabled());
    EXPECT_FALSE(Logic()->getAndroidMirrorPublishingEnabled());
    EXPECT_FALSE(Logic()->getWindowPublishingEnabled());

    // Headphone news counts only while the computer's audio is shared.
    QSignalSpy headphones(Logic(), &VantorraQmlLogic::builtInAudioChanged);
    std::thread([&] { Logic()->OnBuiltInAudioChanged(true); }).join();
    ProcessEvents();
    EXPECT_EQ(headphones.count(), 0);
    std::thread([&] {
        Logic()->OnSystemAudioSharingChange(true);
        Logic()->OnBuiltInAudioChanged(true);
    }).join();
    ASSERT_TRUE(Until([&] { return headphones.count() == 1; }));

    // A switch the user asked for that finds no capture offers to install it.
    QSignalSpy installs(Logic(), &VantorraQmlLogic::requestSystemAudioInstall);
    std::thread([&] {
        Logic()->OnSystemAudioSharingFailed(true, RESULT_FAIL);
        Logic()->OnSystemAudioSharingFailed(true, RESULT_SYSTEM_AUDIO_NOT_INSTALLED);
        Logic()->OnSystemAudioSharingFailed(true, RESULT_SYSTEM_AUDIO_UNAVAILABLE);
    }).join();
    ASSERT_TRUE(Until([&] { return installs.count() == 2; }));

    // An announced window share is told before its element.
    std::vector<std::string> order;
    QObject context;
    QObject::connect(Logic(), &VantorraQmlLogic::myAppWindowPublished, &context,
                     [&](const QString&) { order.push_back("window"); });
    QObject::connect(Logic(), &VantorraQmlLogic::sigMediaAdded, &context,
                     [&](const QString&, int type, const QString&, bool mine) {
                         order.push_back("added " + std::to_string(type) + (mine ? " mine" : ""));
                     });
    std::thread([&] {
        Logic()->OnAppWindowPublished(element);
        Logic()->OnMediaAdded(element, GetWellKnownMediaTypes()[MEDIA_TYPE_LIVE_VP8], UUID());
        Logic()->OnMediaAdded(UUID("0a0a0a0a-0000-4000-8000-000000000002"),
                              GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE], UUID());
        Logic()->OnMediaAdded(UUID("0a0a0a0a-0000-4000-8000-000000000003"),
                              UUID("01010101-0000-4000-8000-0000000000ff"), UUID());
    }).join();
    ASSERT_TRUE(Until([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"window", "added 0 mine", "added 1", "added 0"}));

    // A session that ended drops what its components still send.
    Logic()->displayDisconnected();
    QSignalSpy late(Logic(), &VantorraQmlLogic::sigThumbnail);
    std::thread([&] { Logic()->OnThumbnail(element); }).join();
    ProcessEvents();
    EXPECT_EQ(late.count(), 0);
    (void)id;
}

}  // namespace
