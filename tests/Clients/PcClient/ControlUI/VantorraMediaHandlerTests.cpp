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
// one of them may be running it); a session that starts before they are all
// gone deletes the rest at once.
TEST(VantorraMediaHandlerTests, ItemsOfAnEndedSessionGoFromTheLoopThatLetThemGo)
{
    VantorraMediaHandler registry;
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
    EXPECT_TRUE(pcclient_test::WaitFor([&] { return AllGone(ended); }, 10000));

    const Items endedAgain = AddMedia(registry, 3);
    registry.releaseAllItems();
    const Items next = AddMedia(registry, 2);
    registry.forceClearAllItems();
    EXPECT_TRUE(AllGone(endedAgain));
    EXPECT_TRUE(AllGone(next));
}

}  // namespace
