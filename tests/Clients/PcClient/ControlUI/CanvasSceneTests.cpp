// The canvas in a real scene: media items made from the program's QML,
// placed and dragged through the session logic, against a recording session.
#include "CanvasSceneHarness.h"
#include "PacerBudget.h"
#include "QtTestApplication.h"
#include "RecordingCanvas.h"
#include "SettledSceneRect.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <QLoggingCategory>
#include <QQmlExpression>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::vantorra::client::test::Placed;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

const UUID kLeft(0x11, 1, 1, 1);
const UUID kCentre(0x22, 2, 2, 2);
const UUID kBucket(0x33, 3, 3, 3);

QString Text(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

class CanvasSceneTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scene.exposed);
        // The three images of the worked examples: two on screen, one in
        // the bucket's first slot.
        m_session.layouts[kLeft] = Placed(0, 0.0f, 1.0f, 0.25f, 0.75f, -1.0f);
        m_session.layouts[kCentre] = Placed(0, 0.25f, 0.75f, 0.75f, 0.25f, -1.0f);
        m_session.layouts[kBucket] = Placed(1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        QQmlComponent component(m_scene.view.engine(), QUrl(QStringLiteral("qrc:/qml/qml/MediaItem.qml")));
        Add(component, kLeft, QStringLiteral("osaObject"), QColor(255, 0, 0));
        Add(component, kCentre, QStringLiteral("osaObject"), QColor(0, 0, 255));
        Add(component, kBucket, QStringLiteral("odcContentArea"), QColor(0, 160, 0));
        m_scene.logic->onResize();
    }

    void Add(QQmlComponent& component, const UUID& id, const QString& parentName, const QColor& color)
    {
        ASSERT_NE(m_scene.Add(component, Text(id), parentName, {{"userColor", color}, {"mediaType", 1}}), nullptr);
    }

    QQuickItem* Item(const UUID& id) { return m_scene.Find(Text(id)); }

    QRectF SceneRect(const UUID& id) { return tavrelo::test::SettledSceneRect(Item(id)); }

    vantorra::client::test::RecordingSession m_session;
    vantorra::client::test::CanvasSceneHarness m_scene{&m_session};
};

bool Near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(CanvasSceneTests, ImagesSitAtTheirComputedPlaces)
{
    struct Case {
        const char* name;
        UUID id;
        QRectF expected;  // in the scene: the on-screen area is at (20, 30)
        QColor border;
    };
    const Case cases[] = {
        {"left", kLeft, QRectF(20, 30, 200, 112.5), QColor(255, 0, 0)},
        {"centre", kCentre, QRectF(220, 142.5, 400, 225), QColor(0, 0, 255)},
        {"bucket", kBucket, QRectF(870, 10.4, 80, 80), QColor(0, 160, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF rect = SceneRect(c.id);
        EXPECT_NEAR(rect.x(), c.expected.x(), 1.0);
        EXPECT_NEAR(rect.y(), c.expected.y(), 1.0);
        EXPECT_NEAR(rect.width(), c.expected.width(), 1.0);
        EXPECT_NEAR(rect.height(), c.expected.height(), 1.0);
    }
    // The frames in the owners' colours where the rectangles say, nothing of
    // them outside.
    const QImage settled = m_scene.view.grabWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF rect = SceneRect(c.id);
        const int midY = static_cast<int>(rect.center().y());
        const int leftBorder = static_cast<int>(std::round(rect.x())) + 1;
        EXPECT_TRUE(Near(settled.pixelColor(leftBorder, midY), c.border, 40))
            << settled.pixelColor(leftBorder, midY).name().toStdString();
        EXPECT_FALSE(Near(settled.pixelColor(leftBorder - 4, midY), c.border, 40));
    }
}

TEST_F(CanvasSceneTests, DragTravelsToTheBucket)
{
    const QRectF start = SceneRect(kCentre);
    // Grab point 100 from the left and 45 from the top of 400 x 225.
    const QPoint press = (start.topLeft() + QPointF(100, 45)).toPoint();
    m_session.calls.clear();
    QTest::mousePress(&m_scene.view, Qt::LeftButton, Qt::NoModifier, press);
    QPoint at = press;
    for (int step = 0; step < 12; ++step) {
        at += QPoint(10, 0);
        QTest::mouseMove(&m_scene.view, at);
    }
    ASSERT_FALSE(m_session.calls.empty());
    EXPECT_EQ(m_session.calls.front(), "DragBegin 2 0 0.25 0.8");
    EXPECT_EQ(Item(kCentre)->parentItem()->objectName(), QStringLiteral("topLevelDragContainer"));
    // A move inside the on-screen area arrives normalised, y counted upwards.
    const std::string& last = m_session.calls.back();
    EXPECT_EQ(last.rfind("Drag 2 0 ", 0), 0u) << last;

    // The display took the element into the bucket meanwhile.
    m_session.layouts[kCentre] = Placed(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    QTest::mouseRelease(&m_scene.view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(m_session.calls.back(), "DragComplete 2 1");
    EXPECT_EQ(Item(kCentre)->parentItem()->objectName(), QStringLiteral("odcContentArea"));
    EXPECT_FALSE(m_scene.logic->isUserCurrentlyDragging());
}

TEST_F(CanvasSceneTests, PressInsideTheDeadZoneSendsNothing)
{
    const QRectF start = SceneRect(kLeft);
    const QPoint press = start.center().toPoint();
    m_session.calls.clear();
    QTest::mousePress(&m_scene.view, Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(&m_scene.view, press + QPoint(3, 2));
    QTest::mouseMove(&m_scene.view, press + QPoint(6, 4));
    QTest::mouseRelease(&m_scene.view, Qt::LeftButton, Qt::NoModifier, press + QPoint(6, 4));
    EXPECT_TRUE(m_session.calls.empty());
    EXPECT_EQ(SceneRect(kLeft), start);
}

// The script engine's collections mark every live item of the scene, so an
// item's menu, quick-view bar and video button are made when it first shows
// them: a session of hundreds of items made them all before.
TEST_F(CanvasSceneTests, AnItemMakesItsMenuAndBarsWhenFirstShown)
{
    QQuickItem* image = Item(kLeft);
    const int parts = image->findChildren<QObject*>().size();
    EXPECT_LT(parts, 40) << parts;
    for (const char* part : {"itemMenu", "quickviewBar", "videoButton"}) {
        EXPECT_EQ(m_scene.Find(image, QLatin1String(part)), nullptr) << part;
    }

    emit m_scene.logic->mediaMenuOpen(Text(kLeft));
    QQuickItem* menu = m_scene.Find(image, QStringLiteral("itemMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QQuickItem* remove = m_scene.Find(menu, QStringLiteral("deleteButton"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisible() && remove->isEnabled());
    emit m_scene.logic->closeAllMenus();
    EXPECT_FALSE(menu->isVisible());
    // Made once, kept.
    emit m_scene.logic->mediaMenuOpen(Text(kLeft));
    EXPECT_EQ(m_scene.Find(image, QStringLiteral("itemMenu")), menu);
    emit m_scene.logic->closeAllMenus();

    emit m_scene.logic->enterFullScreenPreview(Text(kLeft));
    QQuickItem* bar = m_scene.Find(image, QStringLiteral("quickviewBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_NE(m_scene.Find(bar, QStringLiteral("goBackButton")), nullptr);
    // The display ends it.
    emit m_scene.logic->disableFullScreenPreview();
    EXPECT_EQ(image->state(), QString());
    EXPECT_FALSE(bar->isVisible());

    QQmlComponent component(m_scene.view.engine(), QUrl(QStringLiteral("qrc:/qml/qml/MediaItem.qml")));
    QQuickItem* video =
        m_scene.Add(component, QStringLiteral("video"), QStringLiteral("osaObject"), {{"mediaType", 2}});
    ASSERT_NE(video, nullptr);
    QQuickItem* play = m_scene.Find(video, QStringLiteral("videoButton"));
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isVisible());
}

// What each collection of the script heap marked and found in use, from the
// engine's own statistics, which it reads as it is made; other messages go
// on.
class ScriptHeapCollections {
public:
    ScriptHeapCollections()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.allocatorStats.debug=true"));
        s_previous = qInstallMessageHandler(&Take);
    }
    ~ScriptHeapCollections()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    ScriptHeapCollections(const ScriptHeapCollections&) = delete;
    ScriptHeapCollections& operator=(const ScriptHeapCollections&) = delete;

    // Of the latest collection; -1 before the first.
    long Marked() const { return Latest(s_marked); }
    // The bytes in use as it began and as it ended.
    long UsedBefore() const { return Latest(s_usedBefore); }
    long UsedAfter() const { return Latest(s_usedAfter); }

private:
    static long Latest(const std::vector<long>& values) { return values.empty() ? -1 : values.back(); }

    // The statistics' other lines are dropped.
    static void Take(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        static const QRegularExpression marked(QStringLiteral("(\\d+) objects marked"));
        static const QRegularExpression before(QStringLiteral("Used memory before GC: (\\d+)"));
        static const QRegularExpression after(QStringLiteral("Used memory after GC: (\\d+)"));
        for (const auto& [pattern, values] :
             {std::pair{&marked, &s_marked}, std::pair{&before, &s_usedBefore}, std::pair{&after, &s_usedAfter}}) {
            const QRegularExpressionMatch found = pattern->match(text);
            if (found.hasMatch()) {
                values->push_back(found.captured(1).toLong());
                return;
            }
        }
        if (context.category == nullptr || std::strncmp(context.category, "qt.qml.gc", 9) != 0) {
            s_previous(type, context, text);
        }
    }

    static inline std::vector<long> s_marked;
    static inline std::vector<long> s_usedBefore;
    static inline std::vector<long> s_usedAfter;
    static inline QtMessageHandler s_previous = nullptr;
};

// The script objects a media item keeps while it lives. Every collection of
// the script heap marks them all, and the one after a session's end sweeps
// them, each a stall of the window with thousands of items. A Connections
// object in the item, any function the item declares, a State, or a binding
// in one of its parts that has none otherwise, is a few objects more for
// every item.
class CanvasItemWeightTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.exposed); }

    ScriptHeapCollections heap;
    vantorra::client::test::RecordingSession session;
    vantorra::client::test::CanvasSceneHarness scene{&session};
    QQmlComponent component{scene.view.engine(), QUrl(QStringLiteral("qrc:/qml/qml/MediaItem.qml"))};
};

TEST_F(CanvasItemWeightTest, AnItemKeepsFewScriptObjects)
{
    scene.view.engine()->collectGarbage();
    const long before = heap.Marked();
    ASSERT_GT(before, 0);
    constexpr int kItems = 200;
    for (int i = 0; i < kItems; ++i) {
        ASSERT_NE(
            scene.Add(component, QStringLiteral("item%1").arg(i), QStringLiteral("osaObject"), {{"mediaType", 1}}),
            nullptr);
    }
    scene.logic->onResize();
    QCoreApplication::processEvents();
    scene.view.engine()->collectGarbage();
    const double perItem = static_cast<double>(heap.Marked() - before) / kItems;
    EXPECT_LT(perItem, 70.0);
}

// A placement moves the item and leaves no script objects behind. A join
// places each post a few times, and what the placements left was half of
// what the next collection swept: at a leave, the first of its collections,
// which holds the window longest.
TEST_F(CanvasItemWeightTest, APlacementLeavesNoScriptObjectsBehind)
{
    constexpr int kItems = 200;
    std::vector<QQuickItem*> items;
    for (int i = 0; i < kItems; ++i) {
        const UUID id(0x1000 + i, 1, 1, 1);
        // Half on screen, half in the bucket.
        session.layouts[id] = i % 2 == 0 ? Placed(0, 0.0f, 1.0f, 0.25f, 0.75f, -1.0f) : Placed(1, 0, 0, 0, 0, i / 2);
        items.push_back(scene.Add(component, Text(id),
                                  i % 2 == 0 ? QStringLiteral("osaObject") : QStringLiteral("odcContentArea"),
                                  {{"mediaType", 1}}));
        ASSERT_NE(items.back(), nullptr);
    }
    // The logic's pacer tells every item inside the signal: no turn of the
    // event loop comes between the two collections, so nothing else in the
    // scene runs a script meanwhile.
    ASSERT_TRUE(vantorra::client::test::SetPacerBudget(scene.logic.Get(), 60 * 1000 * 1000));
    scene.logic->onResize();
    QCoreApplication::processEvents();
    scene.view.engine()->collectGarbage();
    const long inUse = heap.UsedAfter();
    ASSERT_GT(inUse, 0);

    constexpr int kRounds = 10;
    for (int round = 1; round <= kRounds; ++round) {
        // Each round the posts on screen move right.
        for (auto& [id, layout] : session.layouts) {
            if (layout.area == 0) {
                layout.x1 = 0.05f * round;
                layout.x2 = layout.x1 + 0.25f;
            }
        }
        // As the logic tells every item; each placement reads the item's
        // layout twice.
        const int reads = session.layoutReads + 2 * kItems;
        emit scene.logic->allPositionsChanged();
        ASSERT_EQ(session.layoutReads, reads);
    }
    EXPECT_EQ(items[0]->property("inMediaArea").toInt(), 1);
    EXPECT_EQ(items[1]->property("inMediaArea").toInt(), 2);
    scene.view.engine()->collectGarbage();
    const double bytesPerPlacement = static_cast<double>(heap.UsedBefore() - inUse) / (kItems * kRounds);
    EXPECT_LT(bytesPerPlacement, 16.0);
}

// A reorder reported on the media controller's thread reaches the stack
// item by its id on the GUI thread.
TEST_F(CanvasSceneTests, DisplayReorderUpdatesTheStackItem)
{
    const UUID stackId(0x44, 4, 4, 4);
    QQmlComponent component(m_scene.view.engine(), QUrl(QStringLiteral("qrc:/qml/qml/StackItem.qml")));
    QQuickItem* stack = m_scene.Add(component, Text(stackId), QStringLiteral("osaObject"), {});
    ASSERT_NE(stack, nullptr);
    QObject* members = m_scene.Find(stack, QStringLiteral("mediaItemContainer"));
    for (const UUID& id : {kLeft, kCentre, kBucket}) {
        QMetaObject::invokeMethod(members, "addMediaIdToStack", Q_ARG(QVariant, Text(id)));
    }
    QQmlExpression order(qmlContext(stack), stack, QStringLiteral("memberIds().join(',')"));
    ASSERT_EQ(order.evaluate().toString(), QStringList({Text(kLeft), Text(kCentre), Text(kBucket)}).join(','));

    const QStringList reordered = {Text(kBucket), Text(kLeft), Text(kCentre)};
    std::thread controllerThread([&] { emit m_scene.logic->sigStackReordered(Text(stackId), reordered); });
    controllerThread.join();
    EXPECT_TRUE(WaitFor([&] { return order.evaluate().toString() == reordered.join(','); }));
}

}  // namespace
