// The control canvas in the program's scene, on the display simulator: what
// the user does to the items with the mouse and the wheel arrives at the
// display as its requests, byte for byte, and what the display reports
// comes back to the items.

#include "DrawnContrast.h"
#include "SessionSceneTest.h"
#include "SettledSceneRect.h"

#include "CriticalSectionLock.h"
#include "IPublisher.h"
#include "PublishRecords.h"
#include "SimMediaStreamReceiver.h"
#include "SimPlaybackControl.h"
#include "TempFolder.h"
#include "TestShell.h"
#include "ThumnbailImgProvider.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using sdktest::Wire;
using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::sim::SIM_IID_PLAYBACK_CONTROL;

namespace {

using Requests = std::vector<std::string>;

// An image to post, 200 x 100, blue at its top, yellow at its bottom.
const std::string kPostImage = std::string(TAVRELO_TEST_FIXTURES) + "/media/post-200x100.png";

// Layout requests.
constexpr uint16_t kDragBegin = 2;
constexpr uint16_t kDrag = 3;
constexpr uint16_t kDragComplete = 4;
constexpr uint16_t kQuickview = 6;
constexpr uint16_t kQuickviewOff = 7;
constexpr uint16_t kScale = 10;
// Stack requests and the display's report of a reorder.
constexpr uint16_t kCreateStack = 17;
constexpr uint16_t kAddToStack = 19;
constexpr uint16_t kRemoveFromStack = 20;
constexpr uint16_t kReorderStack = 21;
constexpr uint16_t kStackReordered = 13;
// Playback requests.
constexpr uint16_t kPlay = 3;
constexpr uint16_t kPause = 4;
constexpr uint16_t kSeek = 5;
constexpr uint16_t kLoop = 7;
constexpr uint16_t kVolume = 8;
constexpr uint16_t kMute = 9;
// Connection requests.
constexpr uint16_t kDisconnectUser = 8;
constexpr uint16_t kSetUserType = 9;

// The contrast of two opaque colours as the web's accessibility guidelines
// measure it: 1 for the same luminance, 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string Hex(const std::string& bytes)
{
    return sdktest::Hex(bytes);
}

// A little-endian float of a request.
float F32At(const std::string& bytes, size_t offset)
{
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = (bits << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    }
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t U32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    }
    return value;
}

QString Text(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

// The four numbers after "on screen at" in the simulator's layout line.
bool OnScreenRect(const std::string& line, float rect[4])
{
    const size_t at = line.find("on screen at ");
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + 13, "%f %f %f %f", &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
}

// The id that follows `before` in a line of the simulator.
UUID IdAfter(const std::string& line, const std::string& before)
{
    const size_t at = line.find(before);
    return at == std::string::npos ? UUID() : UUID(line.substr(at + before.size(), 36));
}

class ControlCanvasTest : public SessionSceneTest {
protected:
    void TearDown() override
    {
        SessionSceneTest::TearDown();
        streams.Reset();
    }

    // The control screen of a moderated session; beforeConnect runs on the
    // started simulator.
    void Start(const std::function<void()>& beforeConnect = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartModerated(beforeConnect));
        ASSERT_NO_FATAL_FAILURE(ShowTheControlScreen());
    }
    // The control screen, with its two areas.
    void ShowTheControlScreen()
    {
        ASSERT_NO_FATAL_FAILURE(SessionSceneTest::ShowTheControlScreen());
        onScreen = FindItem("osaObject");
        dropZone = FindItem("odcDropZone");
    }

    // Two of the host's images on screen and one in the bucket, where the
    // display's layout report puts them.
    void PlaceThree()
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        left = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
        centre = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
        bucket = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
        ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 3; }));
        PushLayout({{left, 0, {0.0f, 1.0f, 0.25f, 0.75f}, -1.0f},
                    {centre, 0, {0.25f, 0.75f, 0.75f, 0.25f}, -1.0f},
                    {bucket, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f}});
        for (const UUID& id : {left, centre, bucket}) {
            ASSERT_TRUE(Until([&] {
                QQuickItem* item = Item(id);
                return item != nullptr && item->parentItem() != nullptr && item->width() > 1 &&
                       item->parentItem()->objectName() == (id == bucket ? "odcContentArea" : "osaObject");
            }));
            SceneRect(Item(id));
        }
    }

    QQuickItem* Item(const UUID& id, bool stack = false) { return Registry()->getQmlItemFromId(Text(id), stack); }

    // Presses at `from` and moves the pressed mouse to `to`. Both points are
    // read before the press: reading one waits until its item has settled,
    // and a press held still for the toolkit's hold time (800 ms) opens the
    // item's menu instead of dragging it.
    QPoint PressAndMoveTo(QPoint from, QPoint to)
    {
        QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, from);
        return MoveTo(from, to);
    }
    // Moves the pressed mouse in steps small enough for the drag to follow.
    QPoint MoveTo(QPoint from, QPoint to)
    {
        const QPoint delta = to - from;
        const int steps = std::max(1, std::max(std::abs(delta.x()), std::abs(delta.y())) / 8);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(View(), from + delta * i / steps);
            QTest::qWait(5);
        }
        return to;
    }

    // An item lies whole inside the window, once settled, and no clipping
    // item above it cuts it.
    void ExpectWhole(QQuickItem* item)
    {
        const QRectF rect = SceneRect(item);
        EXPECT_TRUE(QRectF(0, 0, View()->width(), View()->height()).contains(rect))
            << item->objectName().toStdString() << " at " << rect.x() << ", " << rect.y() << " size " << rect.width()
            << " x " << rect.height();
        for (QQuickItem* above = item->parentItem(); above != nullptr; above = above->parentItem()) {
            if (above->clip()) {
                const QRectF room(above->mapToScene(QPointF(0, 0)), QSizeF(above->width(), above->height()));
                EXPECT_TRUE(room.contains(rect))
                    << item->objectName().toStdString() << " is cut by " << above->objectName().toStdString();
            }
        }
    }

    Requests Sent(const UUID& interfaceId, uint16_t method) { return RequestsAfterUser(interfaceId, method); }
    Requests SentHex(const UUID& interfaceId, uint16_t method)
    {
        Requests sent = Sent(interfaceId, method);
        std::transform(sent.begin(), sent.end(), sent.begin(), Hex);
        return sent;
    }
    bool UntilSent(const UUID& interfaceId, uint16_t method, size_t count = 1)
    {
        return Until([&] { return sim->CallsTo(interfaceId, method).size() >= count; });
    }

    // The member ids of a stack item, in its order.
    static std::string Members(QQuickItem* stack)
    {
        QQmlExpression order(qmlContext(stack), stack, QStringLiteral("memberIds().join(',')"));
        return order.evaluate().toString().toStdString();
    }
    static std::string Joined(std::initializer_list<UUID> ids)
    {
        std::string text;
        for (const UUID& id : ids) {
            text += (text.empty() ? "" : ",") + id.ToString();
        }
        return text;
    }

    // The stack the item's menu makes of it; the editor opens on it.
    QQuickItem* StackFromMenu(const UUID& member, UUID* stackId)
    {
        sim->ClearCalls();
        Click(Item(member), Qt::RightButton);
        EXPECT_TRUE(Until([&] { return Item(member)->state() == QLatin1String("showMenu"); }))
            << Item(member)->state().toStdString();
        Click(Control("stackButton", Item(member)));
        EXPECT_TRUE(UntilSent(SIM_IID_MEDIA_MANAGER, kAddToStack));
        const auto stacks = sim->MediaManager().Stacks();
        EXPECT_EQ(stacks.size(), 1u);
        if (stacks.size() != 1) {
            return nullptr;
        }
        *stackId = stacks.front().id;
        EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, kCreateStack).size(), 1u);
        EXPECT_EQ(SentHex(SIM_IID_MEDIA_MANAGER, kAddToStack),
                  Requests{Hex(Wire().Id(*stackId).U32(1).Id(member).Id(UUID()).Bytes())});
        QQuickItem* stack = nullptr;
        EXPECT_TRUE(Until([&] {
            stack = Item(*stackId, true);
            return stack != nullptr && Members(stack) == member.ToString();
        }));
        if (stack != nullptr) {
            EXPECT_TRUE(Until([&] { return stack->state() == QLatin1String("stackEdit"); }));
        }
        return stack;
    }

    // Of three placed images, the centre one made a stack from its menu,
    // which opens in the editor and which the display places in the middle
    // of its screen; null on a failure.
    QQuickItem* StackOfTheCentreImage(UUID* stackId)
    {
        PlaceThree();
        QQuickItem* stack = HasFatalFailure() ? nullptr : StackFromMenu(centre, stackId);
        if (stack != nullptr) {
            PushLayout({{*stackId, 0, {0.3f, 0.8f, 0.7f, 0.2f}, -1.0f}});
        }
        return stack;
    }

    // The video's item placed on screen with its playback bar open.
    void OpenVideoControls(const UUID& video, QQuickItem** item, QObject** controls)
    {
        PushLayout({{video, 0, {0.1f, 0.9f, 0.7f, 0.3f}, -1.0f}});
        QQuickItem* placed = Item(video);
        *item = placed;
        ASSERT_TRUE(Until([&] { return placed->width() > 100; }));
        Click(Control("videoButton", placed));
        ASSERT_TRUE(Until([&] { return placed->state() == QLatin1String("showNativeControls"); }));
        *controls = placed->property("pVideoMenu").value<QObject*>();
        ASSERT_NE(*controls, nullptr);
    }
    // The display's playback event for the video.
    void PushPlayback(const UUID& video, const IMediaManager::PlaybackEventStruct& event)
    {
        sim->MediaManager().Push(kPlaybackEvent, sdktest::IdBytes(video) +
                                                     std::string(reinterpret_cast<const char*>(&event), sizeof(event)));
    }

    // No item the session made prints a QML deprecation warning for its
    // signal handlers.
    void ExpectNoDeprecatedConnections()
    {
        for (const QString& warning : warnings.Take()) {
            EXPECT_FALSE(warning.contains(QLatin1String("Connections"))) << warning.toStdString();
        }
    }

    // Runs a statement in the control screen's scope.
    QVariant OnControlScreen(const QString& statement)
    {
        QQuickItem* screen = FindItem("ConnectingState");
        QQmlExpression expression(qmlContext(screen), screen, statement);
        return expression.evaluate();
    }

    // Pixels darker than mid-grey inside an item, a margin of 3 left out.
    int DarkPixels(const QImage& window, QQuickItem* item)
    {
        const QRect r = SceneRect(item).toRect().adjusted(3, 3, -3, -3);
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                dark += qGray(window.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return dark;
    }

    // Against the simulator's executable as a person starts it, which lays
    // out, previews, stacks and plays by itself.

    // The display the simulator says it is.
    static UUID DisplayId(SimProcess& display)
    {
        std::string line;
        return display.WaitForLine("display-sim: display ", &line) ? IdAfter(line, "display-sim: display ") : UUID();
    }

    // Connects as Alice to the display found by its datagram and shows the
    // control screen.
    void ConnectToFound(const UUID& id, CommonDisplayInfo_t* found)
    {
        ASSERT_TRUE(Until([&] { return layer->GetDiscovery()->GetDisplayInfo(id, found); }));
        AuthArguments_t args;
        args.userName = "Alice";
        // A session of the same test before this one counts as well.
        const size_t sessions = events.Count("connected");
        ASSERT_EQ(layer->ConnectToDisplay(*found, args), RESULT_OK);
        ASSERT_TRUE(events.WaitFor("connected", sessions + 1));
        ASSERT_TRUE(Until([&] { return Logic()->Registry() != nullptr; }));
        ASSERT_TRUE(UntilTheWindowIsConnected());
        ASSERT_NO_FATAL_FAILURE(ShowTheControlScreen());
    }

    // The simulator's executable laying out by itself, with the options
    // given; connected to as Alice once found by its datagram.
    void StartAndConnect(SimProcess& display, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> all{"--announce", "--layout"};
        all.insert(all.end(), options.begin(), options.end());
        ASSERT_TRUE(display.Start(all));
        const UUID id = DisplayId(display);
        ASSERT_FALSE(id.IsNil());
        CommonDisplayInfo_t found;
        ASSERT_NO_FATAL_FAILURE(ConnectToFound(id, &found));
    }

    template <class Post>
    void Publish(const Post& what)
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_NE(layer->GetPublisher(), nullptr);
        UUID request;
        ASSERT_EQ(layer->GetPublisher()->Publish(what, request), RESULT_OK);
    }

    // The image posted, once the simulator has put it on its screen and the
    // canvas shows it there; nil on a failure.
    UUID PostAndPlace(SimProcess& display, std::set<UUID>* known)
    {
        Publish(PublishImage_t(kPostImage));
        return HasFatalFailure() ? UUID() : NextPlaced(display, known);
    }

    // The next item the simulator puts on its screen that is not yet known,
    // once the canvas shows it there.
    UUID NextPlaced(SimProcess& display, std::set<UUID>* known)
    {
        std::string line;
        UUID placed;
        while (placed.IsNil() && display.WaitForLine(": on screen at ", &line)) {
            const UUID id = IdAfter(line, "layout ");
            if (known->insert(id).second) {
                placed = id;
            }
        }
        EXPECT_FALSE(placed.IsNil());
        EXPECT_TRUE(Until([&] { return OnCanvas(placed); })) << placed.ToString();
        return placed;
    }
    bool OnCanvas(const UUID& id, bool stack = false)
    {
        QQuickItem* item = Item(id, stack);
        return item != nullptr && item->parentItem() != nullptr &&
               item->parentItem()->objectName() == QLatin1String("osaObject") && item->width() > 1;
    }
    // Drags an item from its middle into the bucket: the display has it
    // first in its list before the release, the canvas after.
    void DragIntoTheBucket(SimProcess& display, const UUID& id, QQuickItem* item)
    {
        const QPoint at = PressAndMoveTo(At(item, 0.5, 0.5), At(dropZone, 0.5, 0.6));
        ASSERT_TRUE(display.WaitForLine("layout " + id.ToString() + ": off screen, place 0"));
        ASSERT_TRUE(UntilTheCanvasHas(id, 2));
        QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(Until([&] { return item->parentItem()->objectName() == QLatin1String("odcContentArea"); }));
    }
    // The display's report of a drag has reached the canvas: the completion
    // the release sends names the area reported last.
    bool UntilTheCanvasHas(const UUID& id, int mediaArea)
    {
        return Until([&] { return Logic()->getDestArea(Text(id)).value(0).toInt() == mediaArea; });
    }
    QRectF Area() const
    {
        return QRectF(onScreen->mapToScene(QPointF(0, 0)), QSizeF(onScreen->width(), onScreen->height()));
    }
    // A rectangle of the simulator's screen (y upwards) on the canvas.
    QRectF OnArea(const float r[4]) const
    {
        const QRectF area = Area();
        return QRectF(area.x() + r[0] * area.width(), area.y() + (1.0 - r[1]) * area.height(),
                      (r[2] - r[0]) * area.width(), (r[1] - r[3]) * area.height());
    }

    // Whether an item shows in a region of the window: the grab differs
    // with the item made transparent for a moment.
    bool Shows(QQuickItem* item, const QRect& region)
    {
        const QImage with = View()->grabWindow().copy(region);
        const qreal opacity = item->opacity();
        item->setOpacity(0);
        const QImage without = View()->grabWindow().copy(region);
        item->setOpacity(opacity);
        return with != without;
    }
    // A visible text item inside `from` that reads `text`.
    static QQuickItem* VisibleText(QQuickItem* from, const QString& text)
    {
        for (QQuickItem* child : from->childItems()) {
            if (!child->isVisible()) {
                continue;
            }
            if (child->inherits("QQuickText") && child->property("text").toString() == text) {
                return child;
            }
            if (QQuickItem* found = VisibleText(child, text)) {
                return found;
            }
        }
        return nullptr;
    }

    QmlWarnings warnings;
    QQuickItem* onScreen = nullptr;
    QQuickItem* dropZone = nullptr;
    UUID left;
    UUID centre;
    UUID bucket;
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
};

// The program's window at its default size on a 1920 x 1080 screen: the
// publish and media placement buttons show their icons, and the users and
// the crowd icon beside them take their own clicks.
TEST_F(ControlCanvasTest, AtTheDefaultWindowSizeButtonsShowAndUsersAndCrowdTakeClicks)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    View()->resize(722, 510);
    QQuickItem* publish = FindItem("publishButton");
    QQuickItem* settings = FindItem("settingsButton");
    QQuickItem* crowd = FindItem("crowdImage");
    QQuickItem* users = FindItem("meepleListView");
    ASSERT_TRUE(publish != nullptr && settings != nullptr && crowd != nullptr && users != nullptr);
    QQuickItem* hanna = nullptr;
    ASSERT_TRUE(Until([&] {
        hanna = FindItem(host.userId.ToString().c_str(), users);
        return hanna != nullptr && hanna->width() > 0 && View()->width() == 722;
    }));
    tavrelo::test::ProcessEventsFor(600);

    // The icons alone: the users and the crowd hidden for the picture.
    QQuickItem* crowdView = FindItem("crowdLoader");
    users->setVisible(false);
    crowdView->setVisible(false);
    tavrelo::test::ProcessEventsFor(100);
    const QImage window = View()->grabWindow();
    EXPECT_GT(DarkPixels(window, publish), 30);
    EXPECT_GT(DarkPixels(window, settings), 30);
    users->setVisible(true);
    crowdView->setVisible(true);
    tavrelo::test::ProcessEventsFor(100);

    // The visible part of the second user's figure, clicked in its middle.
    const QRectF shown = SceneRect(hanna).intersected(SceneRect(users));
    ASSERT_FALSE(shown.isEmpty());
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, shown.center().toPoint());
    EXPECT_TRUE(Until([&] {
        return OnControlScreen(QStringLiteral("currentlyHighlightedUser")).toString().toStdString() ==
               host.userId.ToString();
    }));
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, SceneRect(crowd).center().toPoint());
    EXPECT_TRUE(Until([&] { return FindItem("crowdList")->isVisible(); }));
    EXPECT_FALSE(Eval("pShowOverlayMenu").toBool());
}

// At the program's default window size a user's panel, shown by pointing
// at the figure and grown by selecting it, lies whole inside the window and
// cut by no clipping item, and its Make Host reaches the display.
TEST_F(ControlCanvasTest, AUsersPanelShowsWholeAndItsMakeHostReachesTheDisplay)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    View()->resize(722, 510);
    // Posting takes the guest out of the crowd into the strip.
    PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    QQuickItem* users = FindItem("meepleListView");
    QQuickItem* gus = nullptr;
    ASSERT_TRUE(Until([&] {
        gus = FindItem(guest.userId.ToString().c_str(), users);
        return gus != nullptr && gus->width() > 0 && View()->width() == 722;
    }));
    const QPoint figure = SceneRect(gus).intersected(SceneRect(users)).center().toPoint();
    QQuickItem* panel = gus->property("pPanel").value<QQuickItem*>();
    ASSERT_NE(panel, nullptr);

    QTest::mouseMove(View(), figure);
    ASSERT_TRUE(Until([&] { return panel->isVisible() && panel->opacity() > 0.99; }));
    ExpectWhole(panel);
    // Pointed at, not chosen: the commands are not built, as no figure's are
    // while a join fills the strip.
    EXPECT_EQ(FindItem("meepleMakeHost", panel), nullptr);
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, figure);
    QQuickItem* makeHost = Control("meepleMakeHost", panel);
    ASSERT_NE(makeHost, nullptr);
    ExpectWhole(panel);
    EXPECT_TRUE(FindItem("meepleHat", panel->parentItem())->isVisible());

    sim->ClearCalls();
    Click(makeHost);
    EXPECT_TRUE(UntilSent(tavrelo::sim::SIM_IID_CONNECTION, kSetUserType));
    EXPECT_TRUE(Until([&] {
        const auto all = sim->Users();
        return std::any_of(all.begin(), all.end(),
                           [&](const tavrelo::sim::SimUser& u) { return u.userId == guest.userId && u.userType == 1; });
    }));
}

// The crowd's list holds every connected guest, also one who has posted and
// stands in the strip; at the default window size the crowd icon takes its
// own clicks, also with three figures beside it, the list lies whole inside
// the window, and its buttons reach the display.
TEST_F(ControlCanvasTest, TheCrowdListsEveryGuestWholeInsideTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    View()->resize(722, 510);
    QQuickItem* crowd = FindItem("crowdImage");
    ASSERT_NE(crowd, nullptr);
    ASSERT_TRUE(Until([&] { return View()->width() == 722; }));
    QQuickItem* list = nullptr;
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "the guest has posted" : "the guest has not posted");
        if (posted) {
            PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
            ASSERT_TRUE(Until([&] {
                QQuickItem* figure = FindItem(guest.userId.ToString().c_str(), FindItem("meepleListView"));
                return figure != nullptr && figure->width() > 0;
            }));
            // Counted as long as the list holds the guest.
            EXPECT_EQ(FindItem("crowdCount")->property("text").toString(), QStringLiteral("1"));
        }
        Click(crowd);
        list = Control("crowdList", FindItem("ConnectingState"));
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(Eval("pShowOverlayMenu").toBool());
        EXPECT_FALSE(FindItem("noGuestsText", list)->isVisible());
        QQuickItem* name = nullptr;
        EXPECT_TRUE(Until([&] {
            name = FindItem("crowdGuestName", list);
            return name != nullptr && name->isVisible() && name->property("text").toString() == "Gus";
        }));
        ExpectWhole(list);
        if (!posted) {
            Click(crowd);
            ASSERT_TRUE(Until([&] { return !list->isVisible(); }));
        }
    }
    sim->ClearCalls();
    Click(Control("crowdBootButton", list));
    EXPECT_TRUE(UntilSent(tavrelo::sim::SIM_IID_CONNECTION, kDisconnectUser));
    EXPECT_TRUE(Until([&] {
        const auto all = sim->Users();
        return std::none_of(all.begin(), all.end(),
                            [&](const tavrelo::sim::SimUser& u) { return u.userId == guest.userId; });
    }));
    // The figure that left takes its hat and panel along.
    EXPECT_TRUE(Until([&] { return FindItem("stripPopups")->childItems().size() == 3; }));
}

// The program's window opens at its default size and keeps it: the first
// click on the crowd icon shows the list whole inside the window, and the
// icon counts the guests the list holds.
TEST_F(ControlCanvasTest, AtTheDefaultSizeTheFirstClickShowsTheCrowdListWhole)
{
    View()->resize(722, 510);
    ASSERT_TRUE(Until([&] { return View()->width() == 722 && View()->height() == 510; }));
    ASSERT_NO_FATAL_FAILURE(Start());
    QQuickItem* crowd = FindItem("crowdImage");
    ASSERT_NE(crowd, nullptr);
    Click(crowd);
    QQuickItem* list = Control("crowdList", FindItem("ConnectingState"));
    ASSERT_NE(list, nullptr);
    ExpectWhole(list);
    QQuickItem* makeHost = Control("crowdMakeHostButton", list);
    ASSERT_NE(makeHost, nullptr);
    ExpectWhole(makeHost);
    EXPECT_EQ(FindItem("crowdCount")->property("text").toString(), QStringLiteral("1"));
}

// Where the strip has no room for every figure beside the crowd icon, it
// shows whole figures only, says how many more there are, and its more
// button brings each of them into view.
TEST_F(ControlCanvasTest, TheStripCutsNoFigureAndItsMoreButtonShowsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Three figures: the guest's post takes it into the strip.
    PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    QQuickItem* users = FindItem("meepleListView");
    ASSERT_NE(users, nullptr);
    ASSERT_TRUE(Until([&] {
        QQuickItem* figure = FindItem(guest.userId.ToString().c_str(), users);
        return figure != nullptr && figure->width() > 0;
    }));
    const std::set<std::string> everyone = {OwnUser().userId.ToString(), guest.userId.ToString(),
                                            host.userId.ToString()};
    // The figures wholly in view, and how many are partly in view (read as
    // they stand: the waits below see them settle).
    const auto rectOf = [](QQuickItem* item) {
        return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    };
    int cut = 0;
    const auto whole = [&] {
        std::set<std::string> shown;
        cut = 0;
        const QRectF box = rectOf(users);
        for (const std::string& id : everyone) {
            QQuickItem* figure = FindItem(id.c_str(), users);
            if (figure == nullptr || figure->width() < 1) {
                continue;
            }
            const QRectF rect = rectOf(figure);
            const double seen = rect.intersected(box).width();
            if (seen >= rect.width() - 0.5) {
                shown.insert(id);
            } else if (seen >= 0.5) {
                ++cut;
            }
        }
        return shown;
    };
    const struct {
        QSize window;
        size_t shown;
    } sizes[] = {{{722, 510}, 2}, {{613, 433}, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.window.width()).arg(size.window.height()).toStdString());
        View()->resize(size.window);
        EXPECT_TRUE(Until([&] { return View()->size() == size.window && whole().size() == size.shown && cut == 0; }))
            << whole().size() << " whole figures, " << cut << " cut; list " << users->width() << " of "
            << users->property("contentWidth").toReal();
        QQuickItem* more = FindItem("stripMoreButton");
        ASSERT_NE(more, nullptr);
        ASSERT_TRUE(more->isVisible());
        EXPECT_EQ(FindItem("stripMoreCount", more)->property("text").toString(),
                  QStringLiteral("+%1").arg(3 - size.shown));
        EXPECT_TRUE(SceneRect(more).intersected(SceneRect(FindItem("crowdImage"))).isEmpty());
        EXPECT_GE(tavrelo::test::DrawnContrast(View(), more), 3.0);

        std::set<std::string> seen = whole();
        for (int click = 0; click < 3 && seen != everyone; ++click) {
            const std::set<std::string> before = whole();
            Click(more);
            ASSERT_TRUE(Until([&] { return whole() != before && cut == 0; })) << "click " << click;
            const std::set<std::string> now = whole();
            seen.insert(now.begin(), now.end());
        }
        EXPECT_EQ(seen, everyone);
        // Past the last, round to the first ones again.
        Click(more);
        EXPECT_TRUE(Until([&] { return whole().count(OwnUser().userId.ToString()) == 1 && cut == 0; }));
    }
}

// Selecting a user with a click on the figure dims everybody else's posts
// (smaller, their tiles faint); Escape clears it and lights them all.
TEST_F(ControlCanvasTest, SelectingAUserDimsTheOthersPosts)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const UUID hannas = PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    const UUID gusses = PostFor(guest, MEDIA_TYPE_IMAGE_FILE);
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == 2; }));
    View()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(View(), 20000));
    // Each post's state, scale and tile opacity.
    const auto look = [&](const UUID& id) {
        QQuickItem* item = Item(id);
        const auto* tile = item->findChild<QQuickItem*>(QStringLiteral("tile"));
        return QStringLiteral("%1 %2 %3").arg(item->state()).arg(item->scale()).arg(tile->opacity());
    };
    const auto states = [&] { return look(hannas) + "," + look(gusses); };
    const QString dimmed = QStringLiteral("lowLight 0.7 0.25");
    const QString lit = QStringLiteral(" 1 1");
    QQuickItem* users = FindItem("meepleListView");
    const auto clickFigure = [&](const tavrelo::sim::SimUser& user) {
        QQuickItem* figure = nullptr;
        ASSERT_TRUE(Until([&] {
            figure = FindItem(user.userId.ToString().c_str(), users);
            return figure != nullptr && figure->width() > 0;
        }));
        QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier,
                          SceneRect(figure).intersected(SceneRect(users)).center().toPoint());
    };

    ASSERT_NO_FATAL_FAILURE(clickFigure(host));
    EXPECT_TRUE(Until([&] { return states() == lit + "," + dimmed; })) << states().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickFigure(guest));
    EXPECT_TRUE(Until([&] { return states() == dimmed + "," + lit; })) << states().toStdString();
    QTest::keyClick(View(), Qt::Key_Escape);
    EXPECT_TRUE(Until([&] { return states() == lit + "," + lit; })) << states().toStdString();
}

// Grabbed beyond the dead zone, the item's drag reaches the display: the
// begin with the on-screen area and the grab point (y counted upwards),
// moves normalised to the area under the pointer, and the completion in
// the area the display reported last.
TEST_F(ControlCanvasTest, ADragBeyondTheDeadZoneTravelsToTheBucket)
{
    ASSERT_NO_FATAL_FAILURE(PlaceThree());
    QQuickItem* item = Item(centre);
    const QPoint press = At(item, 0.25, 0.2);
    const QPointF grab = item->mapFromScene(QPointF(press));
    const double width = item->width();
    const double height = item->height();
    sim->ClearCalls();
    QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, press);
    QPoint at = MoveTo(press, press + QPoint(100, 0));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_LAYOUT, kDrag));
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_LAYOUT, kDragBegin),
              Requests{Hex(Wire()
                               .Id(centre)
                               .U32(0)
                               .F32(static_cast<float>(grab.x() / width))
                               .F32(static_cast<float>(1.0 - grab.y() / height))
                               .Bytes())});
    EXPECT_EQ(item->parentItem()->objectName(), QStringLiteral("topLevelDragContainer"));
    // A move inside the on-screen area: its fractions of the grab point,
    // which the lifted item carries along.
    const QRectF area(onScreen->mapToScene(QPointF(0, 0)), QSizeF(onScreen->width(), onScreen->height()));
    const QPointF carried = item->mapToScene(grab);
    const std::string lastOnScreen = Sent(SIM_IID_MEDIA_LAYOUT, kDrag).back();
    EXPECT_EQ(Hex(lastOnScreen.substr(0, 20)), Hex(Wire().Id(centre).U32(0).Bytes()));
    EXPECT_NEAR(F32At(lastOnScreen, 20), (carried.x() - area.x()) / area.width(), 0.002);
    EXPECT_NEAR(F32At(lastOnScreen, 24), 1.0 - (carried.y() - area.y()) / area.height(), 0.002);

    // Over into the bucket.
    at = MoveTo(at, At(dropZone, 0.5, 0.6));
    ASSERT_TRUE(Until([&] {
        const Requests moves = Sent(SIM_IID_MEDIA_LAYOUT, kDrag);
        return Hex(moves.back().substr(0, 20)) == Hex(Wire().Id(centre).U32(1).Bytes());
    }));
    // The display takes the element into the bucket meanwhile.
    PushLayout({{left, 0, {0.0f, 1.0f, 0.25f, 0.75f}, -1.0f},
                {centre, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f},
                {bucket, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f}});
    const QString areaOfCentre = QStringLiteral("vantorraLogic.getDestArea('%1')[0]").arg(Text(centre));
    ASSERT_TRUE(Until([&] { return Eval(areaOfCentre.toUtf8().constData()).toInt() == 2; }));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_LAYOUT, kDragComplete));
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_LAYOUT, kDragComplete), Requests{Hex(Wire().Id(centre).U32(1).Bytes())});
    EXPECT_TRUE(Until([&] { return item->parentItem()->objectName() == QLatin1String("odcContentArea"); }));
}

TEST_F(ControlCanvasTest, AMoveInsideTheDeadZoneSendsNothingAndSnapsBack)
{
    ASSERT_NO_FATAL_FAILURE(PlaceThree());
    QQuickItem* item = Item(left);
    const QRectF start = SceneRect(item);
    const QPoint press = start.center().toPoint();
    sim->ClearCalls();
    QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(View(), press + QPoint(3, 2));
    QTest::mouseMove(View(), press + QPoint(6, 4));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, press + QPoint(6, 4));
    EXPECT_EQ(SceneRect(item), start);
    // A request would have been made before the release returned; the
    // simulator records it on its own thread.
    ProcessEvents();
    for (uint16_t method : {kDragBegin, kDrag, kDragComplete}) {
        EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, method).empty()) << method;
    }
}

// Each wheel notch scales by 5 %, down by its inverse; a double click asks
// for the quick view and its Back button ends it.
TEST_F(ControlCanvasTest, WheelNotchesScaleAndADoubleClickOpensTheQuickView)
{
    ASSERT_NO_FATAL_FAILURE(PlaceThree());
    QQuickItem* item = Item(left);
    const QPoint middle = At(item, 0.5, 0.5);
    sim->ClearCalls();
    Requests expected;
    for (int delta : {120, -120, 240, 60}) {
        QWheelEvent wheel(QPointF(middle), QPointF(View()->mapToGlobal(middle)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(View(), &wheel);
        const double factor = 1.0 + std::abs(delta / 120.0 * 0.05);
        const float sent = static_cast<float>(delta > 0 ? factor : 1.0 / factor);
        expected.push_back(Hex(Wire().Id(left).F32(sent).F32(sent).Bool(false).Bytes()));
    }
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_LAYOUT, kScale, expected.size()));
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_LAYOUT, kScale), expected);

    QTest::mouseDClick(View(), Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_LAYOUT, kQuickview));
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_LAYOUT, kQuickview), Requests{Hex(Wire().Id(left).Bytes())});
    EXPECT_EQ(item->state(), QStringLiteral("quickview"));
    Click(Control("goBackButton", item));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_LAYOUT, kQuickviewOff));
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_LAYOUT, kQuickviewOff), Requests{""});
    EXPECT_EQ(item->state(), QString());
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, kDragBegin).empty());
}

// Escape ends a quick view opened with a double click, as its Back button
// does, and closes a user's panel opened by a click on the figure.
TEST_F(ControlCanvasTest, EscapeEndsTheQuickViewAndClosesAUsersPanel)
{
    ASSERT_NO_FATAL_FAILURE(PlaceThree());
    View()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(View(), 20000));
    const auto key = [&](Qt::Key pressed) { QTest::keyClick(View(), pressed); };

    QQuickItem* item = Item(left);
    const QRectF cell = SceneRect(item);
    sim->ClearCalls();
    for (int tries = 0; tries < 3 && item->state() != QStringLiteral("quickview"); ++tries) {
        SceneRect(item);
        QTest::mouseDClick(View(), Qt::LeftButton, Qt::NoModifier, At(item, 0.5, 0.5));
        pcclient_test::WaitFor([&] { return item->state() == QStringLiteral("quickview"); }, 3000);
    }
    ASSERT_EQ(item->state(), QStringLiteral("quickview"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(pcclient_test::WaitFor([&] { return item->state().isEmpty(); }, 3000)) << item->state().toStdString();
    EXPECT_TRUE(pcclient_test::WaitFor([&] { return !Sent(SIM_IID_MEDIA_LAYOUT, kQuickviewOff).empty(); }, 3000));
    EXPECT_EQ(SceneRect(item), cell);

    QQuickItem* users = FindItem("meepleListView");
    QQuickItem* hanna = nullptr;
    ASSERT_TRUE(Until([&] {
        hanna = FindItem(host.userId.ToString().c_str(), users);
        return hanna != nullptr && hanna->width() > 0;
    }));
    QQuickItem* panel = hanna->property("pPanel").value<QQuickItem*>();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier,
                      SceneRect(hanna).intersected(SceneRect(users)).center().toPoint());
    ASSERT_NE(Control("meepleShowPosts", panel), nullptr);
    // The pointer off the figure: the chosen user's panel stays.
    QTest::mouseMove(View(), QPoint(View()->width() / 2, 5));
    tavrelo::test::ProcessEventsFor(300);
    ASSERT_TRUE(panel->isVisible());
    key(Qt::Key_Escape);
    EXPECT_TRUE(pcclient_test::WaitFor([&] { return !panel->isVisible(); }, 3000));
}

// A stack made from an item's menu opens in the editor; an item dragged
// onto it joins behind the last member, once; a member dragged over the
// first cell goes first; the display's own reorder rearranges the grid.
TEST_F(ControlCanvasTest, AStackIsMadeFilledAndReorderedInTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(PlaceThree());
    UUID stackId;
    QQuickItem* stack = StackFromMenu(left, &stackId);
    ASSERT_NE(stack, nullptr);
    PushLayout({{stackId, 0, {0.55f, 0.95f, 0.95f, 0.55f}, -1.0f},
                {centre, 0, {0.0f, 0.45f, 0.4f, 0.05f}, -1.0f},
                {bucket, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f}});
    QQuickItem* grid = Control("memberGrid", stack);
    ASSERT_NE(grid, nullptr);
    SceneRect(stack);

    // The centre item into the editor.
    sim->ClearCalls();
    QQuickItem* item = Item(centre);
    QPoint at = PressAndMoveTo(At(item, 0.5, 0.5), At(grid, 0.7, 0.5));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_MANAGER, kAddToStack));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(Until([&] { return Members(stack) == Joined({left, centre}); })) << Members(stack);
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_MANAGER, kAddToStack),
              Requests{Hex(Wire().Id(stackId).U32(1).Id(centre).Id(left).Bytes())});
    // While a stack is edited, a drag's begin and end stay on the client.
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, kDragBegin).empty());
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, kDragComplete).empty());

    // The second member over the first cell.
    sim->ClearCalls();
    ASSERT_TRUE(Until([&] {
        return item->parentItem() != nullptr && item->parentItem()->objectName() == QLatin1String("mediaItemContainer");
    }));
    QQuickItem* first = Item(left);
    at = PressAndMoveTo(At(item, 0.5, 0.5), At(first, 0.5, 0.5));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_MANAGER, kReorderStack));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_MANAGER, kReorderStack),
              Requests{Hex(Wire().Id(stackId).U32(1).Id(centre).Id(UUID()).Bytes())});
    EXPECT_TRUE(Until([&] { return Members(stack) == Joined({centre, left}); })) << Members(stack);
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_MANAGER, kAddToStack).empty());

    // The display puts it back behind the other.
    sim->MediaManager().Push(kStackReordered, Wire().Id(stackId).Id(host.userId).U32(1).Id(centre).Id(left).Bytes());
    EXPECT_TRUE(Until([&] { return Members(stack) == Joined({left, centre}); })) << Members(stack);

    // Done with two members keeps the stack.
    sim->ClearCalls();
    Click(Control("editDoneButton", stack));
    EXPECT_TRUE(Until([&] { return stack->state().isEmpty(); }));
    ProcessEvents();
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_MANAGER, kRemoveFromStack).empty());
    ExpectNoDeprecatedConnections();
}

// The stack editor is drawn in the palette: its header's text reads well
// against the header in a grab of the window.
TEST_F(ControlCanvasTest, TheStackEditorsHeaderIsReadable)
{
    UUID stackId;
    QQuickItem* stack = StackOfTheCentreImage(&stackId);
    ASSERT_NE(stack, nullptr);
    QQuickItem* header = Control("editorHeader", stack);
    QQuickItem* title = Control("editorHeaderText", stack);
    ASSERT_TRUE(header != nullptr && title != nullptr);
    SceneRect(stack);
    const QRect box = SceneRect(header).toRect().adjusted(2, 2, -2, -2);
    const QRect text = SceneRect(title).toRect();
    ASSERT_TRUE(box.contains(text.center())) << "the header's text lies outside it";
    const QImage window = View()->grabWindow();
    // The header's own colour at its left end, the text's where it differs
    // most from it.
    const QColor background = window.pixelColor(box.left(), box.center().y());
    QColor ink = background;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor pixel = window.pixelColor(x, y);
            if (ContrastRatio(pixel, background) > ContrastRatio(ink, background)) {
                ink = pixel;
            }
        }
    }
    EXPECT_GE(ContrastRatio(ink, background), 4.5)
        << "text " << ink.name().toStdString() << " on " << background.name().toStdString();
}

// The editor numbers its cells over the members that lie on them, from the
// first member on and after a reorder.
TEST_F(ControlCanvasTest, TheStackEditorsSlotNumbersShowOverTheMembers)
{
    UUID stackId;
    QQuickItem* stack = StackOfTheCentreImage(&stackId);
    ASSERT_NE(stack, nullptr);
    QQuickItem* grid = Control("memberGrid", stack);
    ASSERT_NE(grid, nullptr);
    const auto expectNumbersShown = [&](std::initializer_list<UUID> order) {
        int slot = 0;
        for (const UUID& id : order) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            const QRectF member = SceneRect(Item(id));
            QQuickItem* number = VisibleText(stack, QString::number(slot++));
            ASSERT_NE(number, nullptr);
            const QRectF shown = SceneRect(number);
            EXPECT_TRUE(member.contains(shown.center()));
            EXPECT_TRUE(Shows(number, shown.toRect())) << "hidden behind the member";
        }
    };
    expectNumbersShown({centre});

    QPoint at = PressAndMoveTo(At(Item(left), 0.5, 0.5), At(grid, 0.7, 0.5));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_MANAGER, kAddToStack));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(Until([&] { return Members(stack) == Joined({centre, left}); })) << Members(stack);
    expectNumbersShown({centre, left});

    at = PressAndMoveTo(At(Item(left), 0.5, 0.5), At(Item(centre), 0.5, 0.5));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_MANAGER, kReorderStack));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(Until([&] { return Members(stack) == Joined({left, centre}); })) << Members(stack);
    expectNumbersShown({left, centre});
}

// The own user's hat marks the figure in the open, and lies under what
// opens over it: the stack editor and the crowd's list.
TEST_F(ControlCanvasTest, TheOwnUsersMarkerLiesUnderTheStackEditorAndTheCrowdList)
{
    UUID stackId;
    QQuickItem* stack = StackOfTheCentreImage(&stackId);
    ASSERT_NE(stack, nullptr);
    // The program's default size, where the crowd's list reaches over the
    // figures.
    View()->resize(722, 510);
    ASSERT_TRUE(Until([&] { return View()->width() == 722; }));
    QQuickItem* marker = FindItem("meepleMeMarker");
    ASSERT_NE(marker, nullptr);
    const QRect hat = SceneRect(marker).toRect() & QRect(0, 0, View()->width(), View()->height());
    ASSERT_TRUE(Shows(marker, hat));

    QQuickItem* crowd = FindItem("crowdImage");
    ASSERT_NE(crowd, nullptr);
    Click(crowd);
    QQuickItem* list = Control("crowdList", FindItem("ConnectingState"));
    ASSERT_NE(list, nullptr);
    const QRect underList = hat & SceneRect(list).toRect();
    ASSERT_FALSE(underList.isEmpty());
    EXPECT_FALSE(Shows(marker, underList)) << "drawn over the crowd's list";
    Click(crowd);
    ASSERT_TRUE(Until([&] { return !list->isVisible(); }));

    // The editor over the whole screen.
    PushLayout({{stackId, 0, {0.0f, 1.0f, 1.0f, 0.0f}, -1.0f}});
    QRect underEditor;
    ASSERT_TRUE(Until([&] {
        underEditor = hat & SceneRect(stack).toRect();
        return underEditor.height() > hat.height() / 2;
    }));
    EXPECT_FALSE(Shows(marker, underEditor)) << "drawn over the stack editor";
}

TEST_F(ControlCanvasTest, DoneWithOneMemberUnstacks)
{
    UUID stackId;
    QQuickItem* stack = StackOfTheCentreImage(&stackId);
    ASSERT_NE(stack, nullptr);
    sim->ClearCalls();
    Click(Control("editDoneButton", stack));
    ASSERT_TRUE(UntilSent(SIM_IID_MEDIA_MANAGER, kRemoveFromStack));
    EXPECT_EQ(SentHex(SIM_IID_MEDIA_MANAGER, kRemoveFromStack),
              Requests{Hex(Wire().Id(stackId).U32(1).Id(centre).Bytes())});
    EXPECT_TRUE(Until([&] { return Registry()->getQmlItemFromId(Text(centre)) != nullptr && Members(stack).empty(); }));
}

// The playback bar of a video the client serves: the display's events set
// its times and state; its buttons and sliders reach the display; a volume
// the display reports moves the slider without being sent back.
TEST_F(ControlCanvasTest, VideoControlsFollowAndDriveTheDisplaysPlayback)
{
    ASSERT_NO_FATAL_FAILURE(Start([&] {
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
                  RESULT_OK);
    }));
    tavrelo::test::TempFolder folder("control-canvas-");
    const std::string path = folder.Path("clip.mp4");
    ASSERT_TRUE(tavrelo::test::Shell("head -c 300K /dev/urandom > " + path));
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_NE(layer->GetPublisher(), nullptr);
        UUID request;
        ASSERT_EQ(layer->GetPublisher()->Publish(PublishVideo_t(path, false), request), RESULT_OK);
    }
    // The element the display made for it.
    UUID video;
    ASSERT_TRUE(Until([&] {
        const auto elements = sim->MediaManager().Elements();
        if (elements.size() == 1) {
            video = elements.front().id;
        }
        return !video.IsNil() && Item(video) != nullptr;
    }));
    QQuickItem* item = nullptr;
    QObject* controls = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenVideoControls(video, &item, &controls));

    IMediaManager::PlaybackEventStruct event;
    event.flags =
        IMediaManager::PLAYBACK_TOTAL_TIME | IMediaManager::PLAYBACK_POSITION | IMediaManager::PLAYBACK_PLAY_STATE;
    event.totalTimeSeconds = 200;
    event.positionSeconds = 150;
    event.playState = 1;
    PushPlayback(video, event);
    EXPECT_TRUE(Until([&] { return controls->property("timeText").toString() == QLatin1String("2:30 / 3:20"); }))
        << controls->property("timeText").toString().toStdString();

    struct Press {
        const char* control;
        uint16_t method;
        std::string bytes;  // after the element
    };
    const Press presses[] = {
        {"playButton", kPlay, ""},
        {"playButton", kPause, ""},
        {"muteButton", kMute, Wire().Bool(true).Bytes()},
        {"muteButton", kMute, Wire().Bool(false).Bytes()},
        {"loopButton", kLoop, Wire().Bool(true).Bytes()},
    };
    sim->ClearCalls();
    for (const Press& p : presses) {
        SCOPED_TRACE(p.control);
        const size_t before = Sent(SIM_IID_PLAYBACK_CONTROL, p.method).size();
        Click(Control(p.control, item));
        ASSERT_TRUE(UntilSent(SIM_IID_PLAYBACK_CONTROL, p.method, before + 1));
        EXPECT_EQ(Hex(Sent(SIM_IID_PLAYBACK_CONTROL, p.method).back()), Hex(Wire().Id(video).Raw(p.bytes).Bytes()));
    }

    // The sliders where the user clicks them: seconds into the video, and
    // the volume's fraction.
    Click(Control("seekSlider", item), Qt::LeftButton, 0.5, 0.5);
    ASSERT_TRUE(UntilSent(SIM_IID_PLAYBACK_CONTROL, kSeek));
    const std::string seek = Sent(SIM_IID_PLAYBACK_CONTROL, kSeek).back();
    EXPECT_EQ(Hex(seek.substr(0, 16)), Hex(Wire().Id(video).Bytes()));
    EXPECT_NEAR(U32At(seek, 16), 100, 20);
    Click(Control("volumeSlider", item), Qt::LeftButton, 0.5, 0.5);
    ASSERT_TRUE(UntilSent(SIM_IID_PLAYBACK_CONTROL, kVolume));
    const std::string volume = Sent(SIM_IID_PLAYBACK_CONTROL, kVolume).back();
    EXPECT_EQ(Hex(volume.substr(0, 16)), Hex(Wire().Id(video).Bytes()));
    EXPECT_NEAR(F32At(volume, 16), 0.5, 0.3);

    // The display's volume, with the pointer elsewhere.
    QTest::mouseMove(View(), QPoint(2, 2));
    ProcessEvents();
    const size_t volumesSent = Sent(SIM_IID_PLAYBACK_CONTROL, kVolume).size();
    QObject* slider = FindItem("volumeSlider", item);
    IMediaManager::PlaybackEventStruct louder;
    louder.flags = IMediaManager::PLAYBACK_VOLUME;
    louder.volume = 0.25f;
    PushPlayback(video, louder);
    ASSERT_TRUE(Until([&] { return std::abs(slider->property("value").toDouble() - 0.25) < 1e-6; }));
    ProcessEvents();
    EXPECT_EQ(Sent(SIM_IID_PLAYBACK_CONTROL, kVolume).size(), volumesSent);
    ExpectNoDeprecatedConnections();
}

// Another user's video: this client holds no playback control for it, so
// its bar's buttons reach no display and stay as the display last reported
// them, Play included; the display's own reports still move the bar.
TEST_F(ControlCanvasTest, VideoControlsOfAnotherUsersVideoShowWhatTheDisplayReports)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const UUID video = PostFor(host, MEDIA_TYPE_CLIENT_PLAYED_FILE);
    ASSERT_TRUE(Until([&] { return Item(video) != nullptr; }));
    QQuickItem* item = nullptr;
    QObject* controls = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenVideoControls(video, &item, &controls));

    IMediaManager::PlaybackEventStruct event;
    event.flags =
        IMediaManager::PLAYBACK_TOTAL_TIME | IMediaManager::PLAYBACK_POSITION | IMediaManager::PLAYBACK_PLAY_STATE;
    event.totalTimeSeconds = 8;
    event.positionSeconds = 0;
    event.playState = 1;
    PushPlayback(video, event);
    ASSERT_TRUE(Until([&] { return controls->property("timeText").toString() == QLatin1String("0:00 / 0:08"); }))
        << controls->property("timeText").toString().toStdString();

    sim->ClearCalls();
    for (const char* button : {"playButton", "muteButton", "loopButton"}) {
        Click(Control(button, item));
    }
    ProcessEvents();
    EXPECT_FALSE(controls->property("pIsPlaying").toBool());
    EXPECT_FALSE(controls->property("pIsMuted").toBool());
    EXPECT_FALSE(controls->property("pIsLoopEnabled").toBool());
    EXPECT_EQ(controls->property("timeText").toString().toStdString(), "0:00 / 0:08");
    for (uint16_t method : {kPlay, kPause, kMute, kLoop}) {
        EXPECT_TRUE(sim->CallsTo(SIM_IID_PLAYBACK_CONTROL, method).empty()) << "method " << method;
    }

    // Its owner's Play, as the display reports it.
    event.flags = IMediaManager::PLAYBACK_PLAY_STATE | IMediaManager::PLAYBACK_POSITION;
    event.playState = 0;
    event.positionSeconds = 1;
    PushPlayback(video, event);
    EXPECT_TRUE(Until([&] {
        return controls->property("pIsPlaying").toBool() &&
               controls->property("timeText").toString() == QLatin1String("0:01 / 0:08");
    }));
    ExpectNoDeprecatedConnections();
}

// The simulator's executable as a person starts it, found by its datagram:
// what it lays out by itself appears on the canvas where it put it, and a
// drag into the bucket takes the item off its screen.
TEST_F(ControlCanvasTest, TheSimulatorFoundByItsDatagramLaysOutWhatIsPosted)
{
    // Two of them without an id of their own are two displays.
    SimProcess display;
    SimProcess other;
    ASSERT_TRUE(display.Start({"--announce", "--layout", "--name", "Wall", "--tag", "Lab:3"}));
    ASSERT_TRUE(other.Start({"--announce"}));
    const UUID id = DisplayId(display);
    const UUID otherId = DisplayId(other);
    ASSERT_FALSE(id.IsNil());
    ASSERT_FALSE(otherId.IsNil());
    ASSERT_NE(id, otherId);

    CommonDisplayInfo_t found;
    ASSERT_TRUE(Until([&] {
        std::vector<DiscoveredDisplay> displays;
        layer->GetDiscovery()->GetDiscoveredDisplays(&displays);
        return std::count_if(displays.begin(), displays.end(),
                             [&](const DiscoveredDisplay& d) { return d.id == id || d.id == otherId; }) == 2;
    }));
    ASSERT_NO_FATAL_FAILURE(ConnectToFound(id, &found));
    EXPECT_EQ(found.name, "Wall");
    EXPECT_EQ(found.ipv4Address, LOOPBACK);
    EXPECT_EQ(found.port, display.Port());

    ASSERT_NO_FATAL_FAILURE(Publish(PublishImage_t(kPostImage)));
    std::string line;
    ASSERT_TRUE(display.WaitForLine(": on screen at ", &line));
    float placed[4];
    ASSERT_TRUE(OnScreenRect(line, placed)) << line;
    const UUID element = IdAfter(line, "layout ");
    ASSERT_TRUE(Until([&] { return OnCanvas(element); }));
    QQuickItem* item = Item(element);
    const QRectF rect = SceneRect(item);
    const QRectF expected = OnArea(placed);
    EXPECT_NEAR(rect.x(), expected.x(), 1.5);
    EXPECT_NEAR(rect.y(), expected.y(), 1.5);
    EXPECT_NEAR(rect.width(), expected.width(), 1.5);
    EXPECT_NEAR(rect.height(), expected.height(), 1.5);

    // Into the bucket: the display takes it off its screen.
    ASSERT_NO_FATAL_FAILURE(DragIntoTheBucket(display, element, item));
    // Before the simulators go.
    layer->Disconnect();
    ProcessEvents();
}

// A quick drag, its moves merged by a busy GUI thread into a few steps
// of some 40 pixels, reaches the display step by step: the item lands where
// the drag ends, in the bucket and back on the screen.
TEST_F(ControlCanvasTest, AQuickDragInLargeStepsLandsWhereItEnds)
{
    SimProcess display;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(display));
    std::set<UUID> known;
    const UUID element = PostAndPlace(display, &known);
    ASSERT_FALSE(element.IsNil());
    QQuickItem* item = Item(element);

    const struct {
        QQuickItem* to;
        const char* landed;
        int mediaArea;
        const char* parent;
    } drags[] = {{dropZone, ": off screen, place 0", 2, "odcContentArea"},
                 {onScreen, ": on screen at ", 1, "osaObject"}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.parent);
        const QPoint from = At(item, 0.5, 0.5);
        const QPoint to = At(drag.to, 0.5, drag.to == dropZone ? 0.6 : 0.5);
        const QPoint delta = to - from;
        const int steps = std::max(2, std::max(std::abs(delta.x()), std::abs(delta.y())) / 40);
        ASSERT_GT(std::max(std::abs(delta.x()), std::abs(delta.y())) / steps, 30);
        QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(View(), from + delta * i / steps);
        }
        ASSERT_TRUE(display.WaitForLine("layout " + element.ToString() + drag.landed));
        ASSERT_TRUE(UntilTheCanvasHas(element, drag.mediaArea));
        QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, to);
        ASSERT_TRUE(Until([&] { return item->parentItem()->objectName() == QLatin1String(drag.parent); }));
    }
    layer->Disconnect();
    ProcessEvents();
}

// With the grid off, a drag in quick steps of 40, 60 and 80 pixels, 20 ms
// apart, released at once or after a rest, lands where the pointer lets go:
// the display puts the grab point there and so does the item.
TEST_F(ControlCanvasTest, WithoutTheGridAQuickDragLandsWhereThePointerLetsGo)
{
    SimProcess display;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(display));
    std::set<UUID> known;
    const UUID element = PostAndPlace(display, &known);
    ASSERT_FALSE(element.IsNil());
    // A second post halves the first one's cell: room to move it sideways.
    ASSERT_FALSE(PostAndPlace(display, &known).IsNil());
    Click(FindItem("settingsButton"));
    Click(Control("popupMenuRow_MEDIA_LAYOUT", FindItem("settingsMenu")));
    ASSERT_TRUE(Until([&] { return !Logic()->property("inGridLayout").toBool(); }));
    QQuickItem* item = Item(element);

    const struct {
        int step;
        int restMs;
    } drags[] = {{40, 0}, {40, 500}, {60, 0}, {60, 500}, {80, 0}, {80, 500}};
    int direction = 1;  // right, then back left
    for (const auto& drag : drags) {
        SCOPED_TRACE("steps of " + std::to_string(drag.step) + ", rest " + std::to_string(drag.restMs));
        const QPoint press = At(item, 0.5, 0.5);
        QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, press);
        QPoint at = press;
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(20);
            at += QPoint(direction * drag.step, 0);
            QTest::mouseMove(View(), at);
        }
        QTest::qWait(drag.restMs);
        QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
        direction = -direction;

        std::string line;
        ASSERT_TRUE(display.WaitForLine("layout " + element.ToString() + ": on screen at ", &line));
        float placed[4];
        ASSERT_TRUE(OnScreenRect(line, placed)) << line;
        const QPointF told = OnArea(placed).center();
        EXPECT_NEAR(told.x(), at.x(), 3);
        EXPECT_NEAR(told.y(), at.y(), 3);
        ASSERT_TRUE(Until([&] { return OnCanvas(element); }));
        const QPointF landed = SceneRect(item).center();
        EXPECT_NEAR(landed.x(), at.x(), 3);
        EXPECT_NEAR(landed.y(), at.y(), 3);
    }
    layer->Disconnect();
    ProcessEvents();
}

// The simulator as a person starts it sends a thumbnail of each image it
// keeps and of the first frame of each video, as a display does: the posts
// show their pictures instead of grey squares.
TEST_F(ControlCanvasTest, TheSimulatorSendsAThumbnailOfEachKeptImageAndVideo)
{
    SimProcess display;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(display));
    tavrelo::test::TempFolder folder("control-canvas-");
    const std::string clip = folder.Path("red.mp4");
    ASSERT_TRUE(
        tavrelo::test::Shell("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x32:r=5:d=1 -c:v mpeg4 '" + clip + "'"));

    ASSERT_NO_FATAL_FAILURE(Publish(PublishImage_t(kPostImage)));
    std::string line;
    ASSERT_TRUE(display.WaitForLine(" kept in ", &line));
    const UUID image = IdAfter(line, "image ");
    ASSERT_NO_FATAL_FAILURE(Publish(PublishVideo_t(clip, false)));
    ASSERT_TRUE(display.WaitForLine(" kept in ", &line));
    const UUID video = IdAfter(line, "video ");
    ASSERT_FALSE(image.IsNil() || video.IsNil()) << line;

    ThumnbailImgProvider provider;
    QSize size;
    const auto thumbnail = [&](const UUID& element) {
        return provider.requestImage(Text(element) + "0", &size, QSize());
    };
    const auto isPlaceholder = [](const QImage& picture) { return picture.size() == QSize(10, 10); };
    for (const UUID& element : {image, video}) {
        EXPECT_TRUE(Until([&] { return !isPlaceholder(thumbnail(element)); })) << element.ToString();
        // The item shows it: its picture was loaded again.
        EXPECT_TRUE(Until([&] {
            return Item(element) != nullptr && Item(element)->property("thumbNailDummy").toInt() > 0;
        })) << element.ToString();
    }
    const QImage picture = thumbnail(image);
    EXPECT_EQ(picture.width(), 2 * picture.height());
    const QColor top = picture.pixelColor(picture.width() / 2, 1);
    const QColor bottom = picture.pixelColor(picture.width() / 2, picture.height() - 2);
    EXPECT_GT(top.blue(), top.red()) << top.name().toStdString();
    EXPECT_GT(bottom.red(), bottom.blue()) << bottom.name().toStdString();
    const QImage frame = thumbnail(video);
    EXPECT_EQ(frame.size(), QSize(64, 32));
    const QColor red = frame.pixelColor(32, 16);
    EXPECT_GT(red.red(), 200) << red.name().toStdString();
    EXPECT_LT(red.green(), 60) << red.name().toStdString();

    layer->Disconnect();
    ProcessEvents();
}

// The simulator reports its screen's aspect ratio late or never on
// request, so that a person sees the canvas a client shows before it.
TEST_F(ControlCanvasTest, TheSimulatorReportsItsAspectLateOrNever)
{
    for (const char* after : {"never", "300"}) {
        SCOPED_TRACE(after);
        QSignalSpy aspects(Logic(), &VantorraQmlLogic::displayAspectRatioChanged);
        SimProcess display;
        ASSERT_NO_FATAL_FAILURE(StartAndConnect(display, {"--aspect-after", after}));
        // A post's layout comes after what the display tells at once.
        std::set<UUID> known;
        ASSERT_FALSE(PostAndPlace(display, &known).IsNil());
        if (std::string(after) == "never") {
            EXPECT_EQ(aspects.count(), 0);
        } else {
            ASSERT_TRUE(Until([&] { return aspects.count() == 1; }));
            EXPECT_NEAR(aspects.front().front().toDouble(), 1920.0 / 1080.0, 1e-3);
        }
        layer->Disconnect();
        ProcessEvents();
    }
}

// What a user does to posted items with the mouse, against the simulator
// alone: the quick view it previews, a stack it keeps with both members and
// undoes, and a video it plays, pauses and seeks as the bar asks, the bar
// showing the times it reports.
TEST_F(ControlCanvasTest, QuickViewStackAndVideoControlsReachTheSimulatorAndShowWhatItReports)
{
    SimProcess display;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(display));
    std::set<UUID> known;
    const UUID first = PostAndPlace(display, &known);
    const UUID second = PostAndPlace(display, &known);
    ASSERT_FALSE(first.IsNil() || second.IsNil());

    // The quick view: a double click asks for it, the display previews it
    // and the item fills nine tenths of the canvas; Back ends both.
    QQuickItem* item = Item(first);
    const QRectF cell = SceneRect(item);
    // An item ignores a double click while it still moves or resizes; on a
    // loaded machine the last frames of that can come late, so a click that
    // found it busy is made again, as a user would.
    for (int tries = 0; tries < 3 && item->state() != QStringLiteral("quickview"); ++tries) {
        SceneRect(item);
        QTest::mouseDClick(View(), Qt::LeftButton, Qt::NoModifier, At(item, 0.5, 0.5));
        pcclient_test::WaitFor([&] { return item->state() == QStringLiteral("quickview"); }, 3000);
    }
    ASSERT_TRUE(display.WaitForLine("quick view of " + first.ToString()));
    EXPECT_EQ(item->state(), QStringLiteral("quickview"));
    const QRectF shown = SceneRect(item);
    EXPECT_NEAR(std::max(shown.width() / Area().width(), shown.height() / Area().height()), 0.9, 0.01);
    EXPECT_NEAR(shown.center().x(), Area().center().x(), 1.5);
    Click(Control("goBackButton", item));
    ASSERT_TRUE(display.WaitForLine("quick view ended"));
    EXPECT_EQ(item->state(), QString());
    EXPECT_EQ(SceneRect(item), cell);

    // A stack from the first item's menu; the second dragged into its
    // editor joins it. The display keeps both in it and the stack alone on
    // its screen, where the canvas shows it.
    Click(item, Qt::RightButton);
    ASSERT_TRUE(Until([&] { return item->state() == QLatin1String("showMenu"); }));
    // The menu shows over its neighbours; the tile is not dimmed.
    EXPECT_NE(Control("itemMenu", item), nullptr);
    EXPECT_EQ(item->z(), 1.5);
    EXPECT_EQ(item->findChild<QQuickItem*>(QStringLiteral("tile"))->opacity(), 1.0);
    Click(Control("stackButton", item));
    std::string line;
    ASSERT_TRUE(display.WaitForLine("layout " + first.ToString() + ": in stack ", &line));
    const UUID stackId = IdAfter(line, ": in stack ");
    QQuickItem* stack = nullptr;
    ASSERT_TRUE(Until([&] {
        stack = Item(stackId, true);
        return stack != nullptr && Members(stack) == first.ToString() && stack->state() == QLatin1String("stackEdit");
    }));
    QQuickItem* grid = Control("memberGrid", stack);
    ASSERT_NE(grid, nullptr);
    const QPoint at = PressAndMoveTo(At(Item(second), 0.5, 0.5), At(grid, 0.7, 0.5));
    ASSERT_TRUE(display.WaitForLine("layout " + second.ToString() + ": in stack " + stackId.ToString()));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(display.WaitForLine("layout " + stackId.ToString() + ": on screen at ", &line));
    float placed[4];
    ASSERT_TRUE(OnScreenRect(line, placed)) << line;
    EXPECT_TRUE(Until([&] { return Members(stack) == Joined({first, second}); })) << Members(stack);
    Click(Control("editDoneButton", stack));
    ASSERT_TRUE(Until([&] { return stack->state().isEmpty() && OnCanvas(stackId, true); }));
    EXPECT_TRUE(OnArea(placed).contains(SceneRect(stack).center())) << line;
    EXPECT_EQ(Members(stack), Joined({first, second}));

    // The stack, not its top member, takes the mouse: dragged into the
    // bucket it leaves the display's screen; its menu there unstacks it,
    // both members come back on the display's screen and on the canvas, and
    // the empty stack goes from both.
    ASSERT_NO_FATAL_FAILURE(DragIntoTheBucket(display, stackId, stack));
    EXPECT_EQ(Members(stack), Joined({first, second}));
    Click(stack, Qt::RightButton);
    ASSERT_TRUE(Until([&] { return stack->state() == QLatin1String("showMenu"); }))
        << stack->state().toStdString() << ", its top member " << Item(first)->state().toStdString();
    QQuickItem* stackMenu = nullptr;
    for (QQuickItem* child : stack->childItems()) {
        stackMenu = child->objectName() == QLatin1String("itemMenu") ? child : stackMenu;
    }
    ASSERT_NE(stackMenu, nullptr);
    Click(Control("deleteButton", stackMenu));
    for (const UUID& member : {first, second}) {
        EXPECT_TRUE(Until([&] { return OnCanvas(member); })) << member.ToString();
    }
    EXPECT_TRUE(display.WaitForLine("layout " + second.ToString() + ": on screen at "));
    EXPECT_TRUE(display.WaitForLine("layout " + stackId.ToString() + ": removed"));
    EXPECT_TRUE(Until([&] { return Item(stackId, true) == nullptr; }));

    // A video of 200 seconds, made here.
    tavrelo::test::TempFolder folder("control-canvas-");
    const std::string clip = folder.Path("clip.mp4");
    ASSERT_TRUE(tavrelo::test::Shell("ffmpeg -v error -y -f lavfi -i color=c=blue:s=32x32:r=1:d=200 -c:v mpeg4 '" +
                                     clip + "'"));
    ASSERT_NO_FATAL_FAILURE(Publish(PublishVideo_t(clip, false)));
    ASSERT_TRUE(display.WaitForLine(" kept in ", &line));
    const UUID video = IdAfter(line, "video ");
    ASSERT_TRUE(display.WaitForLine("playback " + video.ToString() + ": ready, 200 s long"));
    ASSERT_TRUE(Until([&] { return OnCanvas(video); }));
    QQuickItem* clipItem = Item(video);
    Click(Control("videoButton", clipItem));
    ASSERT_TRUE(Until([&] { return clipItem->state() == QLatin1String("showNativeControls"); }));
    QObject* controls = clipItem->property("pVideoMenu").value<QObject*>();
    ASSERT_NE(controls, nullptr);
    const auto shows = [&](const char* time, bool playing) {
        return Until([&] {
            return controls->property("timeText").toString() == QLatin1String(time) &&
                   controls->property("pIsPlaying").toBool() == playing;
        });
    };
    EXPECT_TRUE(shows("0:00 / 3:20", false)) << controls->property("timeText").toString().toStdString();

    // Playing, the display reports its position every second.
    const std::string named = "playback " + video.ToString() + ": ";
    Click(Control("playButton", clipItem));
    ASSERT_TRUE(display.WaitForLine(named + "play"));
    EXPECT_TRUE(shows("0:01 / 3:20", true)) << controls->property("timeText").toString().toStdString();
    Click(Control("playButton", clipItem));
    ASSERT_TRUE(display.WaitForLine(named + "pause"));
    EXPECT_TRUE(Until([&] { return !controls->property("pIsPlaying").toBool(); }));

    // Half way along the seek bar: the display goes there and the bar shows
    // where it went.
    Click(Control("seekSlider", clipItem), Qt::LeftButton, 0.5, 0.5);
    ASSERT_TRUE(display.WaitForLine(named + "seek to ", &line));
    const int seconds = std::atoi(line.c_str() + line.find("seek to ") + 8);
    EXPECT_NEAR(seconds, 100, 20);
    const QString time = QStringLiteral("%1:%2 / 3:20").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    EXPECT_TRUE(Until([&] { return controls->property("timeText").toString() == time; }))
        << controls->property("timeText").toString().toStdString() << " for " << line;
    Click(Control("muteButton", clipItem));
    ASSERT_TRUE(display.WaitForLine(named + "mute on"));
    EXPECT_TRUE(controls->property("pIsMuted").toBool());
    ExpectNoDeprecatedConnections();

    layer->Disconnect();
    ProcessEvents();
}

}  // namespace
