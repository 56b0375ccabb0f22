// The canvas items' relay of the session logic's events, with a new
// placement paced over turns of the event loop when thousands of items hear
// of it.
#include "PacerBudget.h"
#include "VantorraMediaHandler.h"
#include "VantorraQmlTypes.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>
#include <vector>

using namespace tavrelo::vantorra::client;

namespace {

// The application comes from QmlItemFactoryTests.cpp's environment.

// The logic's signals as the relay connects them, and a count that orders
// what the items hear.
constexpr char kLogic[] =
    "import QtQuick 2.2\n"
    "QtObject {\n"
    "  property int told: 0\n"
    "  signal allPositionsChanged()\n"
    "  signal mediaMenuOpen(string id)\n"
    "  signal closeAllMenus()\n"
    "  signal mediaWillChangeContainer(string id, int area)\n"
    "  signal enterFullScreenPreview(string id)\n"
    "  signal disableFullScreenPreview()\n"
    "}";

// An item records each event with the logic's count at the time.
constexpr char kItem[] =
    "import QtQuick 2.2\n"
    "import VantorraQml 1.0\n"
    "Item {\n"
    "  property var heard: []\n"
    "  property var order: []\n"
    "  ItemEventRelay { target: logic }\n"
    "  function itemEvent(event, id, area) { heard.push(event); order.push(logic.told++) }\n"
    "}";

class ItemEventRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterVantorraQmlValueTypes();
        QQmlComponent logicComponent(&engine);
        logicComponent.setData(kLogic, QUrl());
        logic.reset(logicComponent.create());
        ASSERT_TRUE(logic) << logicComponent.errorString().toStdString();
        engine.rootContext()->setContextProperty(QStringLiteral("logic"), logic.get());
        itemComponent = std::make_unique<QQmlComponent>(&engine);
        itemComponent->setData(kItem, QUrl());
    }

    void MakeItems(int count)
    {
        for (int i = 0; i < count; ++i) {
            items.emplace_back(qobject_cast<QQuickItem*>(itemComponent->create()));
            ASSERT_TRUE(items.back()) << itemComponent->errorString().toStdString();
        }
    }

    bool PaceWithBudget(int microseconds) { return test::SetPacerBudget(logic.get(), microseconds); }
    bool PaceOneItemATurn() { return PaceWithBudget(0); }
    // Every item inside the signal. The budget is the window's time, so on a
    // loaded machine a thread put off for longer than the default (8 ms)
    // rightly leaves the rest to the next turn; this much no put-off spends.
    bool PaceEveryItemInsideTheSignal() { return PaceWithBudget(30 * 1000 * 1000); }

    static QStringList Heard(QQuickItem* item) { return item->property("heard").toStringList(); }

    int Told(const QString& event)
    {
        int told = 0;
        for (const auto& item : items) {
            told += item ? static_cast<int>(Heard(item.get()).count(event)) : 0;
        }
        return told;
    }

    // Turns the loop until every living item heard the event.
    bool AllTold(const QString& event)
    {
        const auto everyOne = [&] {
            for (const auto& item : items) {
                if (item && !Heard(item.get()).contains(event)) {
                    return false;
                }
            }
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        while (!everyOne() && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return everyOne();
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> logic;
    std::unique_ptr<QQmlComponent> itemComponent;
    std::vector<std::unique_ptr<QQuickItem>> items;
};

TEST_F(ItemEventRelayTest, AFewItemsHearANewPlacementInsideTheSignal)
{
    MakeItems(3);
    ASSERT_TRUE(PaceEveryItemInsideTheSignal());
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    EXPECT_EQ(Told(QStringLiteral("allPositionsChanged")), 3);
}

// Many items, with no time for any in the signal's own turn: each turn tells
// at least one, and every item hears the placement once, in the order the
// signal reached them, whatever further placements come meanwhile; an item
// deleted while it waits is passed over; any other event reaches an item
// after the placement it still waits for.
TEST_F(ItemEventRelayTest, ItemsHearAPacedPlacementOnceInOrderAndBeforeLaterEvents)
{
    constexpr int kItems = 1000;
    MakeItems(kItems);
    ASSERT_TRUE(PaceOneItemATurn());

    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    EXPECT_EQ(Told(QStringLiteral("allPositionsChanged")), 0);
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    items[kItems / 2].reset();
    ASSERT_TRUE(AllTold(QStringLiteral("allPositionsChanged")));
    int last = -1;
    for (const auto& item : items) {
        if (!item) {
            continue;
        }
        EXPECT_EQ(Heard(item.get()), QStringList({"allPositionsChanged"}));
        const QVariantList order = item->property("order").toList();
        ASSERT_FALSE(order.isEmpty());
        EXPECT_GT(order.front().toInt(), last);
        last = order.front().toInt();
    }

    for (const auto& item : items) {
        if (item) {
            item->setProperty("heard", QVariantList());
        }
    }
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    QMetaObject::invokeMethod(logic.get(), "mediaMenuOpen", Q_ARG(QString, QStringLiteral("other")));
    for (const auto& item : items) {
        if (item) {
            EXPECT_EQ(Heard(item.get()), QStringList({"allPositionsChanged", "mediaMenuOpen"}));
        }
    }
    // Nothing more comes for them.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Told(QStringLiteral("allPositionsChanged")), kItems - 1);
}

// The items of a session that ended are still going, a slice at a time,
// when the next session starts, and they carry the same media ids on a
// rejoin: they hear none of its events, a placement they were still waiting
// for included, and take none of the pacer's turns from the new items.
TEST_F(ItemEventRelayTest, ItemsOfAnEndedSessionHearNothingOfTheNextOne)
{
    VantorraMediaHandler registry;
    const auto makeMedia = [&](int count) {
        std::vector<QPointer<QQuickItem>> made;
        for (int i = 0; i < count; ++i) {
            auto* item = qobject_cast<QQuickItem*>(itemComponent->create());
            EXPECT_NE(item, nullptr) << itemComponent->errorString().toStdString();
            if (item == nullptr) {
                break;
            }
            registry.addMediaItem(item, QStringLiteral("media-%1").arg(i), nullptr);
            made.emplace_back(item);
        }
        return made;
    };
    const auto heard = [](const std::vector<QPointer<QQuickItem>>& made) {
        QStringList all;
        for (const QPointer<QQuickItem>& item : made) {
            all += item ? Heard(item.data()) : QStringList({"gone"});
        }
        return all;
    };
    const std::vector<QPointer<QQuickItem>> ended = makeMedia(3);
    ASSERT_EQ(ended.size(), 3u);
    ASSERT_TRUE(PaceOneItemATurn());
    // A placement the ended items still wait for when the session ends.
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    ASSERT_EQ(heard(ended), QStringList());
    registry.releaseAllItems();
    registry.forceClearAllItems();
    const std::vector<QPointer<QQuickItem>> next = makeMedia(2);
    ASSERT_EQ(next.size(), 2u);

    // Before the loop turns: the ended items go from it.
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    QMetaObject::invokeMethod(logic.get(), "mediaMenuOpen", Q_ARG(QString, QStringLiteral("media-0")));
    QMetaObject::invokeMethod(logic.get(), "closeAllMenus");
    QMetaObject::invokeMethod(logic.get(), "enterFullScreenPreview", Q_ARG(QString, QStringLiteral("media-1")));
    QMetaObject::invokeMethod(logic.get(), "disableFullScreenPreview");
    QMetaObject::invokeMethod(logic.get(), "mediaWillChangeContainer", Q_ARG(QString, QStringLiteral("media-0")),
                              Q_ARG(int, 1));
    for (const QPointer<QQuickItem>& item : ended) {
        for (QObject* child : item->children()) {
            if (child->metaObject()->indexOfSlot("highlightUserMedia(QVariant)") >= 0) {
                QMetaObject::invokeMethod(child, "highlightUserMedia", Q_ARG(QVariant, QStringLiteral("someone")));
            }
        }
    }
    EXPECT_EQ(heard(ended), QStringList());
    // Each in order, the placement the pacer holds back first.
    EXPECT_EQ(Heard(next[0]),
              QStringList({"allPositionsChanged", "mediaMenuOpen", "closeAllMenus", "enterFullScreenPreview",
                           "disableFullScreenPreview", "mediaWillChangeContainer"}));

    // One item a turn: the queue's first new item is told in the first.
    next[0]->setProperty("heard", QVariantList());
    next[1]->setProperty("heard", QVariantList());
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    QCoreApplication::processEvents();
    EXPECT_EQ(heard(next), QStringList({"allPositionsChanged"}));
    registry.forceClearAllItems();
}

// The names the items hear are made once for the items' script engine;
// items of another engine on the same logic, made in between, hear them
// as well, not an engine's values that theirs cannot read.
TEST_F(ItemEventRelayTest, ItemsOfTwoEnginesOnOneLogicHearEachEventByName)
{
    QQmlEngine other;
    other.rootContext()->setContextProperty(QStringLiteral("logic"), logic.get());
    QQmlComponent otherComponent(&other);
    otherComponent.setData(kItem, QUrl());
    MakeItems(1);
    items.emplace_back(qobject_cast<QQuickItem*>(otherComponent.create()));
    ASSERT_TRUE(items.back()) << otherComponent.errorString().toStdString();
    MakeItems(1);
    // The names are under test here, not the pacing.
    ASSERT_TRUE(PaceEveryItemInsideTheSignal());

    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    QMetaObject::invokeMethod(logic.get(), "closeAllMenus");
    QMetaObject::invokeMethod(logic.get(), "allPositionsChanged");
    for (const auto& item : items) {
        EXPECT_EQ(Heard(item.get()), QStringList({"allPositionsChanged", "closeAllMenus", "allPositionsChanged"}));
    }
    // Before the other engine goes.
    items.clear();
}

}  // namespace
