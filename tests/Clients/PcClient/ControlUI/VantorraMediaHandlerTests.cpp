#include "QtTestApplication.h"
#include "VantorraMediaHandler.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

using Items = std::vector<QPointer<QQuickItem>>;

// Registers count plain items as media of the registry.
Items AddMedia(VantorraMediaHandler& registry, int count)
{
    Items items;
    for (int i = 0; i < count; ++i) {
        auto* item = new QQuickItem;
        registry.addMediaItem(item, QStringLiteral("media-%1").arg(items.size() + 1), nullptr);
        items.emplace_back(item);
    }
    return items;
}

bool AllGone(const Items& items)
{
    return std::all_of(items.begin(), items.end(), [](const QPointer<QQuickItem>& item) { return item.isNull(); });
}

// The items of a session that ended are hidden at once and deleted from the
// event loop that let them go, never from a loop nested in it (a handler of
// one of them may be running it), and the registry says when they are all
// gone, also when a session started meanwhile. What held them shows the
// next session's items.
TEST(VantorraMediaHandlerTests, ItemsOfAnEndedSessionGoFromTheLoopThatLetThemGo)
{
    VantorraMediaHandler registry;
    int gone = 0;
    QObject::connect(&registry, &VantorraMediaHandler::leavingItemsGone, [&gone] { ++gone; });
    const Items ended = AddMedia(registry, 3);
    registry.releaseAllItems();
    EXPECT_EQ(registry.mediaItemCount(), 0);
    for (const QPointer<QQuickItem>& item : ended) {
        ASSERT_FALSE(item.isNull());
        EXPECT_FALSE(item->isVisible());
    }
    QEventLoop nested;
    QTimer::singleShot(200, &nested, &QEventLoop::quit);
    nested.exec();
    EXPECT_TRUE(
        std::none_of(ended.begin(), ended.end(), [](const QPointer<QQuickItem>& item) { return item.isNull(); }));
    EXPECT_EQ(gone, 0);
    EXPECT_TRUE(pcclient_test::WaitFor([&] { return AllGone(ended) && gone == 1; }, 10000));
    const Items shown = AddMedia(registry, 1);
    EXPECT_TRUE(shown[0]->isVisible());

    // A session that starts before they are all gone: they stay hidden and
    // go on going from the loop, the registered ones go at once, and what
    // held them shows the new session's items.
    const Items endedAgain = AddMedia(registry, 3);
    registry.releaseAllItems();
    registry.forceClearAllItems();
    for (const QPointer<QQuickItem>& item : endedAgain) {
        ASSERT_FALSE(item.isNull()) << "deleted in the start's own turn";
        EXPECT_FALSE(item->isVisible());
    }
    const Items next = AddMedia(registry, 2);
    EXPECT_TRUE(next[0]->isVisible());
    EXPECT_TRUE(pcclient_test::WaitFor([&] { return AllGone(endedAgain) && gone == 2; }, 10000));
    ASSERT_FALSE(next[0].isNull());
    EXPECT_TRUE(next[0]->isVisible());
    registry.forceClearAllItems();
    EXPECT_TRUE(AllGone(next));

    // An end with nothing to delete is over at once.
    registry.releaseAllItems();
    EXPECT_EQ(gone, 3);
}

// A large session's items go a share at a time, and the registry says so
// after each share while more are to go, in a turn of its own: what each
// share left is collected then, not all at once after the last.
TEST(VantorraMediaHandlerTests, ALargeEndsItemsGoAShareAtATimeWithATurnForEachShare)
{
    VantorraMediaHandler registry;
    // Two whole shares of 128 and some: told twice, not after the last.
    constexpr int kItems = 300;
    const Items ended = AddMedia(registry, kItems);
    int deleted = 0;
    QObject counting;
    for (const QPointer<QQuickItem>& item : ended) {
        QObject::connect(item.data(), &QObject::destroyed, &counting, [&deleted] { ++deleted; });
    }
    std::vector<int> deletedAtEachShare;
    int deletedAtGone = -1;
    QObject::connect(&registry, &VantorraMediaHandler::leavingItemsPartlyGone, &counting, [&] {
        deletedAtEachShare.push_back(deleted);
        // Nothing else in this turn: no item goes until it has returned to
        // the loop.
        const int then = deleted;
        QTimer::singleShot(0, &counting, [&deleted, then, &deletedAtEachShare] {
            EXPECT_EQ(deleted, then) << "deleted in the share's turn, after share " << deletedAtEachShare.size();
        });
    });
    QObject::connect(&registry, &VantorraMediaHandler::leavingItemsGone, &counting, [&] { deletedAtGone = deleted; });
    registry.releaseAllItems();
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return deletedAtGone >= 0; }, 20000));
    EXPECT_EQ(deletedAtGone, kItems);
    ASSERT_EQ(deletedAtEachShare.size(), 2U);
    EXPECT_EQ(deletedAtEachShare[0], 128);
    EXPECT_EQ(deletedAtEachShare[1], 256);

    // The count starts anew with the next end.
    const Items small = AddMedia(registry, 100);
    const size_t sharesBefore = deletedAtEachShare.size();
    deletedAtGone = -1;
    registry.releaseAllItems();
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return deletedAtGone >= 0; }, 20000));
    EXPECT_TRUE(AllGone(small));
    EXPECT_EQ(deletedAtEachShare.size(), sharesBefore);
}

}  // namespace
