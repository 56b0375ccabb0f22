// The root scene loaded from the resources with the logic objects in place:
// it loads without a single QML warning, Common's metrics, texts, images and
// palette, the main state machine, the header, the navigation and the
// search, and long names and translations kept inside their rooms.
#include "../../ClientLayer/ClientLayerTestSupport.h"
#include "DrawnContrast.h"
#include "QtTestApplication.h"
#include "SceneHarness.h"
#include "ShownToolTip.h"
#include "SteppedIncubation.h"
#include "TypeKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <string>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::test::ProcessEventsFor;
using tavrelo::vantorra::client::test::Discovered;
using tavrelo::vantorra::client::test::FindItem;
using tavrelo::vantorra::client::test::QmlWarnings;
using tavrelo::vantorra::client::test::SceneHarness;
using tavrelo::vantorra::client::test::ShownToolTip;
using tavrelo::vantorra::client::test::SteppedIncubation;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

class SceneTest : public tavrelo::vantorra::client::test::ClientLayerTest {
protected:
    void SetUp() override
    {
        ClientLayerTest::SetUp();
        // The first run is over: the first-run screen stays hidden.
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
        m_scene = std::make_unique<SceneHarness>();
        m_scene->Load();
        ASSERT_NE(m_scene->Root(), nullptr) << m_warnings.Take().join('\n').toStdString();
        m_scene->view->resize(1280, 800);
        m_scene->view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_scene->view.get(), 20000));
        // The share menu and the leave dialog load asynchronously.
        ASSERT_TRUE(WaitFor(
            [&] { return m_scene->Eval("overlayMenu !== null && confirmDisconnectDialog !== null").toBool(); }));
    }
    void TearDown() override
    {
        m_scene.reset();
        ClientLayerTest::TearDown();
    }

    QVariant Eval(const char* expression) { return m_scene->Eval(expression); }
    void Run(const char* statement) { m_scene->Eval(statement); }
    void Click(const char* objectName)
    {
        QQuickItem* item = m_scene->Find(objectName);
        ASSERT_NE(item, nullptr) << objectName;
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked")) << objectName;
    }

    // The text item below `from` that shows exactly `text`; a measuring
    // text, hidden while its parent shows, does not count.
    static QQuickItem* TextShowing(QQuickItem* from, const QString& text)
    {
        const bool hiddenItself = !from->isVisible() && from->parentItem() != nullptr &&
                                  from->parentItem()->isVisible();
        if (from->inherits("QQuickText") && !hiddenItself && from->property("text").toString() == text) {
            return from;
        }
        for (QQuickItem* child : from->childItems()) {
            if (QQuickItem* found = TextShowing(child, text)) {
                return found;
            }
        }
        return nullptr;
    }
    // Rests the pointer on the middle of an item until its tooltip shows.
    bool ToolTipOn(QQuickItem* item, const QString& expected)
    {
        if (item == nullptr) {
            return false;
        }
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseMove(m_scene->view.get(), centre.toPoint() - QPoint(3, 0));
        QTest::mouseMove(m_scene->view.get(), centre.toPoint());
        return WaitFor([&] { return ShownToolTip() == expected; }, 10000);
    }

    // An item's rectangle in another's coordinates.
    static QRectF RectIn(QQuickItem* item, QQuickItem* in)
    {
        return item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height()));
    }

    QmlWarnings m_warnings;
    std::unique_ptr<SceneHarness> m_scene;
};

TEST_F(SceneTest, LoadsWithoutAWarning)
{
    ProcessEventsFor(300);
    const QStringList warnings = m_warnings.Take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(Eval("currentEffectiveState").toString(), QStringLiteral("NotConnected"));
    EXPECT_TRUE(Eval("Common.styles !== null").toBool());
    EXPECT_EQ(Eval("styleLogic.gProductCode").toInt(), 3);
    EXPECT_TRUE(Eval("Common.gIsZephrane").toBool());
    EXPECT_FALSE(Eval("Common.gIsKestrin").toBool());
}

// The scene closed while its share screen, share menu and leave dialog are
// still being built in the background, with a button caught half made: it
// closes without a warning.
TEST_F(SceneTest, ClosesWithoutAWarningWhileStillLoading)
{
    m_scene.reset();
    m_warnings.Take();
    SteppedIncubation incubation;
    m_scene = std::make_unique<SceneHarness>();
    m_scene->view->engine()->setIncubationController(&incubation);
    m_scene->Load();
    ASSERT_NE(m_scene->Root(), nullptr);
    ASSERT_TRUE(incubation.StepUntilHalfBuiltButton(m_scene->Root()));
    m_scene.reset();
    const QStringList warnings = m_warnings.Take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(SceneTest, UpdateGlobalsFollowsTheDensity)
{
    const struct {
        double density;
        int fonts[6];
        double sizeMult;
        int dpi;
    } cases[] = {
        {2.0, {8, 11, 13, 15, 18, 21}, 1.0, 0},
        {3.25, {8, 11, 13, 15, 18, 21}, 1.0, 0},
        {7.0, {10, 14, 17, 19, 23, 27}, 1.0, 0},
        {12.0, {13, 18, 22, 25, 30, 35}, 5.4375 / 4.5, 4},
    };
    const char* const fonts[] = {"gFontPixelSizeXS", "gFontPixelSizeS",  "gFontPixelSizeM",
                                 "gFontPixelSizeL",  "gFontPixelSizeXL", "gFontPixelSizeXXL"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.density);
        m_scene->Eval(QStringLiteral("Common.gPixelDensity = %1; Common.updateGlobals()").arg(c.density));
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Eval((std::string("Common.") + fonts[i]).c_str()).toInt(), c.fonts[i]) << fonts[i];
        }
        EXPECT_NEAR(Eval("Common.gSizeMult").toDouble(), c.sizeMult, 1e-4);
        EXPECT_EQ(Eval("Common.gDpi").toInt(), c.dpi);
    }
    EXPECT_EQ(Eval("Common.mainSearchIconPath").toString(), QStringLiteral("qrc:/images/images/searchIcon_dpi4.png"));
}

TEST_F(SceneTest, TextsComeFromTheTextBridge)
{
    // Every text and path is set: a binding to a name the bridge lacks would
    // read "undefined".
    QObject* common = Eval("Common").value<QObject*>();
    ASSERT_NE(common, nullptr);
    const QMetaObject* meta = common->metaObject();
    int texts = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.userType() != QMetaType::QString) {
            continue;
        }
        ++texts;
        const QString value = property.read(common).toString();
        if (QByteArray(property.name()) != "mediaItemMenuHoverString") {
            EXPECT_FALSE(value.isEmpty()) << property.name();
        }
        EXPECT_FALSE(value.contains(QStringLiteral("undefined"))) << property.name();
    }
    EXPECT_GE(texts, 227);

    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"Common.discoveredDisplays", "Discovered Displays"},
        {"Common.recentlyUsedText", "Recently Used"},
        {"Common.authEnterScreenKey", "Enter Screen Key:"},
        {"Common.authCancel", " Cancel "},
        {"Common.authOK", "   Ok   "},
        {"Common.mainConnectedToText", "Connected to: "},
        {"Common.firstRunEnterNamePlaceholderText", "Your name......"},
        {"Common.connectingCanceledByModerator", "Connection attempt canceled by moderator."},
        {"Common.clearRecentsConfirmText", "Clear recently used list?"},
        {"Common.leaveMessage", "Are you sure you want to leave?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.expression).toString().toStdString(), c.text) << c.expression;
    }
}

// Every image Common names is in the resources at both densities, every
// image drawn for one density has its twin, and the publish icon drawn for
// the light screens is not the navigation bar's white one.
TEST_F(SceneTest, EveryImageExistsAtBothDensities)
{
    QObject* common = Eval("Common").value<QObject*>();
    ASSERT_NE(common, nullptr);
    const QMetaObject* meta = common->metaObject();
    for (const int dpi : {0, 4}) {
        m_scene->Eval(QStringLiteral("Common.gDpi = %1").arg(dpi));
        int images = 0;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QString path = meta->property(i).read(common).toString();
            // A path, not a prefix the screens complete.
            if (path.startsWith(QLatin1String("qrc:/images/")) && QFileInfo(path).suffix().size() == 3) {
                ++images;
                EXPECT_TRUE(QFile::exists(path.mid(3))) << path.toStdString();
            }
        }
        EXPECT_GE(images, 60);
    }
    int pairs = 0;
    for (QDirIterator it(QStringLiteral(":/images/images"), QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        for (const auto& [mine, twin] : {std::make_pair("_dpi0", "_dpi4"), std::make_pair("_dpi4", "_dpi0")}) {
            if (path.contains(QLatin1String(mine))) {
                ++pairs;
                QString other = path;
                other.replace(QLatin1String(mine), QLatin1String(twin));
                EXPECT_TRUE(QFile::exists(other)) << other.toStdString();
            }
        }
    }
    EXPECT_GE(pairs, 20);
    for (const char* dpi : {"0", "4"}) {
        const QImage dark(QStringLiteral(":/images/images/IconNavSharingDark_dpi%1.png").arg(dpi));
        const QImage light(QStringLiteral(":/images/images/IconNavSharing_dpi%1.png").arg(dpi));
        ASSERT_FALSE(dark.isNull());
        EXPECT_NE(dark, light) << dpi;
    }
}

// A long display name is cut short at its font size: in the header, with
// the whole pair inside the header, and in the display list, clear of the
// lock and the user count.
TEST_F(SceneTest, LongDisplayNamesAreElided)
{
    const QString longName = QString(200, QLatin1Char('W'));
    m_scene->clientLayer->discovered = {Discovered(1, longName.toStdString(), true, 3), Discovered(2, "Lab")};
    m_scene->connectingLogic->refreshDiscovery();
    QQuickItem* list = m_scene->Find("displayListView");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 2; }));
    QQuickItem* listed = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (listed = TextShowing(list, longName)) != nullptr; }));
    QQuickItem* row = listed;
    while (row != nullptr && row->property("delegateDisplayName").toString() != longName) {
        row = row->parentItem();
    }
    ASSERT_NE(row, nullptr);
    // The status area (lock and badge) takes the row's last 15 % and a margin.
    const QRectF name = RectIn(listed, row);
    EXPECT_LE(name.right(), 0.85 * row->width()) << name.right() << " of " << row->width();

    emit m_scene->connectingLogic->connectedToDisplay(longName);
    ProcessEventsFor(400);
    QQuickItem* header = m_scene->Find("header");
    QQuickItem* shown = m_scene->Find("connectedDisplayName");
    ASSERT_NE(shown, nullptr);
    QQuickItem* label = TextShowing(header, Eval("Common.mainConnectedToText").toString());
    ASSERT_NE(label, nullptr);
    EXPECT_GE(RectIn(label, header).left(), 0);
    EXPECT_LE(RectIn(shown, header).right(), header->width());
    // Readable: a line of the font it was given, not shrunk to a few pixels.
    EXPECT_GE(shown->property("paintedHeight").toReal(), 0.4 * header->height());
    EXPECT_TRUE(shown->property("truncated").toBool());
}

// A name cut short shows whole, as it was sent, in a tooltip on the row and
// in the header; one that fits has none.
TEST_F(SceneTest, ElidedDisplayNamesShowWholeOnHover)
{
    // The window as the program opens it on a 1080-pixel screen.
    m_scene->view->resize(722, 510);
    const QString longName = QStringLiteral(
        "<b>Board room</b> on the third floor of the east wing, beside the big windows over the car park");
    m_scene->clientLayer->discovered = {Discovered(1, longName.toStdString()), Discovered(2, "Lab")};
    m_scene->connectingLogic->refreshDiscovery();
    QQuickItem* list = m_scene->Find("displayListView");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 2; }));
    // A rebuilt list makes its rows anew: each is looked up when it is used.
    const auto row = [&](const QString& name) -> QQuickItem* {
        for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (item->property("delegateDisplayName").toString() == name) {
                return item;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(WaitFor([&] { return row(longName) != nullptr && row(QStringLiteral("Lab")) != nullptr; }));
    ProcessEventsFor(300);
    // A name that fits has no tooltip.
    ToolTipOn(row(QStringLiteral("Lab")), QString());
    ProcessEventsFor(1500);
    EXPECT_FALSE(QToolTip::isVisible()) << ShownToolTip().toStdString();
    EXPECT_TRUE(ToolTipOn(row(longName), longName)) << ShownToolTip().toStdString();

    emit m_scene->connectingLogic->connectedToDisplay(longName);
    QQuickItem* shown = m_scene->Find("connectedDisplayName");
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(WaitFor([&] { return shown->isVisible() && shown->property("truncated").toBool(); }));
    ProcessEventsFor(400);
    EXPECT_TRUE(ToolTipOn(shown, longName)) << ShownToolTip().toStdString();
}

// Translations longer than the English: the navigation bar's labels and
// the three pieces of the control screen's no-media sentence stay inside
// their rooms.
TEST_F(SceneTest, LongTranslationsStayInsideTheirRooms)
{
    const QString navLabel = QStringLiteral("Inhalte mit dem Bildschirm teilen und verwalten");
    const QString sentenceEnd = QStringLiteral("um mit dem Teilen von Inhalten auf dem grossen Bildschirm zu beginnen");
    m_scene->Eval(QStringLiteral("Common.navMenuShareText = '%1'; Common.waitingInstructionsText3 = '%2'")
                      .arg(navLabel, sentenceEnd));
    emit m_scene->connectingLogic->connectedToDisplay(QStringLiteral("Lab"));
    ProcessEventsFor(400);

    QQuickItem* navBar = m_scene->Find("navBar");
    ASSERT_NE(navBar, nullptr);
    QQuickItem* label = TextShowing(navBar, navLabel);
    ASSERT_NE(label, nullptr);
    EXPECT_LE(RectIn(label, navBar).right(), navBar->width());

    QQuickItem* message = m_scene->Find("noMediaMessage");
    ASSERT_NE(message, nullptr);
    QQuickItem* piece = TextShowing(message, sentenceEnd);
    ASSERT_NE(piece, nullptr);
    const QRectF placed = RectIn(piece, message);
    EXPECT_GE(placed.left(), 0);
    EXPECT_LE(placed.right(), message->width());
}

// The palette comes from the style logic; every name the scene's files
// read from Common is there, and every colour of Common is set (an unset
// one is drawn black).
TEST_F(SceneTest, PaletteFromTheStyleLogicAndEveryColourSet)
{
    EXPECT_EQ(Eval("Common.primary1Hover").value<QColor>().rgba(), 0x883b5d6du);
    EXPECT_EQ(Eval("Common.videoControlMenuColor").value<QColor>().rgba(), 0xFFffffffu);
    EXPECT_EQ(Eval("Common.b_textColor1Dim").value<QColor>().rgba(), 0xFF888888u);

    QObject* common = Eval("Common").value<QObject*>();
    ASSERT_NE(common, nullptr);
    const QMetaObject* meta = common->metaObject();
    const QRegularExpression read(QStringLiteral("\\bCommon\\.([A-Za-z_][A-Za-z0-9_]*)"));
    int files = 0;
    for (QDirIterator it(QStringLiteral(":/qml"), QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".qml")) && !path.endsWith(QLatin1String(".js"))) {
            continue;
        }
        ++files;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = read.globalMatch(source); match.hasNext();) {
            const QByteArray name = match.next().captured(1).toUtf8();
            bool known = meta->indexOfProperty(name.constData()) >= 0;
            for (int m = 0; m < meta->methodCount() && !known; ++m) {
                known = meta->method(m).name() == name;
            }
            EXPECT_TRUE(known) << path.toStdString() << " reads Common." << name.constData();
        }
    }
    EXPECT_GE(files, 40);
    int colours = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.userType() == QMetaType::QColor) {
            ++colours;
            EXPECT_TRUE(property.read(common).value<QColor>().isValid()) << property.name();
        }
    }
    EXPECT_GE(colours, 117);
}

TEST_F(SceneTest, SessionSignalsDriveTheMainState)
{
    // A name from the network is shown as plain text.
    emit m_scene->connectingLogic->connectedToDisplay(QStringLiteral("<b>Lab</b>"));
    EXPECT_EQ(Eval("currentEffectiveState").toString(), QStringLiteral("ConnectedShare"));
    QQuickItem* name = m_scene->Find("connectedDisplayName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("<b>Lab</b>"));
    EXPECT_EQ(name->property("textFormat").toInt(), 0);  // Text.PlainText
    EXPECT_TRUE(m_scene->Find("disconnectButton")->isVisible());

    Click("navControlButton");
    EXPECT_EQ(Eval("currentEffectiveState").toString(), QStringLiteral("ConnectedControl"));
    Click("navShareButton");
    EXPECT_EQ(Eval("currentEffectiveState").toString(), QStringLiteral("ConnectedShare"));

    Run("pShowOverlayMenu = true");
    emit m_scene->connectingLogic->disconnectedFromDisplay();
    EXPECT_FALSE(Eval("pShowOverlayMenu").toBool());
    // The screens change a turn later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Eval("currentEffectiveState").toString() == "NotConnected"; }, 20000));
    ProcessEventsFor(300);
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

TEST_F(SceneTest, NavigationMenuOpensClosesAndSwitches)
{
    emit m_scene->connectingLogic->connectedToDisplay(QStringLiteral("Lab"));
    Click("navSettingsButton");
    EXPECT_EQ(Eval("pNavMenuState").toString(), QStringLiteral("Settings"));
    EXPECT_EQ(m_scene->Find("navMenuTitle")->property("text").toString(), QStringLiteral("Settings"));
    Click("navRemoteViewButton");
    EXPECT_EQ(Eval("pNavMenuState").toString(), QStringLiteral("Look-in"));
    EXPECT_EQ(m_scene->Find("navMenuTitle")->property("text").toString(), QStringLiteral("Remote Viewing"));
    Click("navRemoteViewButton");
    EXPECT_EQ(Eval("pNavMenuState").toString(), QString());
    Click("navSettingsButton");
    // A change of the main state closes it.
    Click("navControlButton");
    EXPECT_EQ(Eval("pNavMenuState").toString(), QString());
    // No alert is pending: the alerts button is hidden.
    EXPECT_FALSE(m_scene->Find("navAlertsButton")->isVisible());
}

TEST_F(SceneTest, DisplayAspectRatioIsClampedAndSizesTheControlScreen)
{
    const struct {
        double reported;
        double applied;
    } cases[] = {{3.0, 2.1}, {0.5, 0.75}, {1.75, 1.75}};
    for (const auto& c : cases) {
        emit m_scene->sessionLogic->displayAspectRatioChanged(static_cast<float>(c.reported));
        EXPECT_NEAR(Eval("pDisplayAspect").toDouble(), c.applied, 1e-6) << c.reported;
        EXPECT_NEAR(Eval("Common.gDisplayAspect").toDouble(), c.applied, 1e-6) << c.reported;
    }
    // A body of 1000 x 600 at 1.75: width-bound, (1000 - 90 - 10) / 1.75 +
    // 50 + 10 high.
    QQuickItem* body = m_scene->Find("body");
    ASSERT_NE(body, nullptr);
    // The navigation bar's width settles first.
    ProcessEventsFor(300);
    const int navWidth = static_cast<int>(m_scene->Root()->width() - body->width());
    const int headerHeight = static_cast<int>(m_scene->Root()->height() - body->height());
    m_scene->view->resize(1000 + navWidth, 600 + headerHeight);
    ASSERT_TRUE(WaitFor([&] { return body->width() == 1000 && body->height() == 600; }));
    Run("adjustAspect()");
    QQuickItem* control = m_scene->Find("controlRect");
    EXPECT_EQ(control->width(), 1000);
    EXPECT_EQ(control->height(), 574);
}

TEST_F(SceneTest, SearchFieldFiltersTheDisplayList)
{
    m_scene->clientLayer->discovered = {Discovered(1, "Board ROOM"), Discovered(2, "Lab")};
    m_scene->connectingLogic->refreshDiscovery();
    QQuickItem* list = m_scene->Find("displayListView");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 2; }));
    QQuickItem* search = m_scene->Find("displaySearchField");
    ASSERT_NE(search, nullptr);
    search->setProperty("text", QStringLiteral("room"));
    ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 1; }));
    QQuickItem* nothing = m_scene->Find("noSearchMatchText");
    ASSERT_NE(nothing, nullptr);
    EXPECT_FALSE(nothing->isVisible());
    // A search that leaves nothing says so.
    search->setProperty("text", QStringLiteral("kitchen"));
    ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 0; }));
    EXPECT_TRUE(nothing->isVisible());
    EXPECT_EQ(nothing->property("text").toString(), QStringLiteral("No displays match your search."));
    search->setProperty("text", QString());
    ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 2; }));
    EXPECT_FALSE(nothing->isVisible());
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

TEST_F(SceneTest, LeaveDialogYesDisconnectsBetweenItsTwoSignals)
{
    std::vector<std::string> order;
    QObject receiver;
    QObject::connect(m_scene->connectingLogic.Get(), &VantorraConnectingQmlLogic::disconnectPushed, &receiver, [&] {
        order.push_back("pushed, disconnect calls " +
                        std::to_string(m_scene->clientLayer->CallsStartingWith("disconnect").size()));
    });
    QObject::connect(m_scene->connectingLogic.Get(), &VantorraConnectingQmlLogic::disconnectDismissed, &receiver,
                     [&] { order.push_back("dismissed"); });
    emit m_scene->connectingLogic->connectedToDisplay(QStringLiteral("Lab"));
    Click("disconnectButton");
    EXPECT_TRUE(Eval("confirmDisconnectDialog.visible").toBool());
    Click("leaveDialogYesButton");
    EXPECT_FALSE(Eval("confirmDisconnectDialog.visible").toBool());
    EXPECT_EQ(order, (std::vector<std::string>{"pushed, disconnect calls 0", "dismissed"}));
    ASSERT_TRUE(WaitFor([&] { return m_scene->clientLayer->CallsStartingWith("disconnect").size() == 1; }));
}

// The logo of the navigation bar and of the first-run screen carries the
// product's name beside the icon: the strip right of the icon is lettering,
// many separate strokes along its middle, not one empty bar.
TEST_F(SceneTest, TheLogosCarryTheName)
{
    for (const char* path : {":/images/images/vantorraLogoName.png", ":/images/images/vantorraLogoName2.png"}) {
        SCOPED_TRACE(path);
        const QImage logo(QString::fromLatin1(path));
        ASSERT_EQ(logo.size(), QSize(256, 64));
        for (const int y : {26, 32}) {
            int strokes = 0;
            bool inStroke = false;
            for (int x = 66; x < logo.width(); ++x) {
                const bool drawn = qAlpha(logo.pixel(x, y)) > 128;
                strokes += drawn && !inStroke ? 1 : 0;
                inStroke = drawn;
            }
            EXPECT_GE(strokes, 6) << "row " << y;
        }
    }
}

// The first run as a user meets it: the name typed at once lands in its
// field and Return confirms it, after which the display list has the keys;
// the footer line and the disabled Continue can be read on the dark screen.
TEST_F(SceneTest, FirstRunTakesTheNameFromTheKeyboardAndCanBeRead)
{
    m_scene.reset();
    ClientLayer::GetInstance()->SetIsFirstRun(true);
    m_scene = std::make_unique<SceneHarness>();
    m_scene->Load();
    ASSERT_NE(m_scene->Root(), nullptr);
    m_scene->view->resize(722, 510);
    m_scene->view->show();
    m_scene->view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_scene->view.get(), 20000));
    QQuickItem* dialog = Eval("firstRunDialog").value<QQuickItem*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QQuickItem* field = FindItem(dialog, QStringLiteral("firstRunNameField"));
    QQuickItem* ok = FindItem(dialog, QStringLiteral("firstRunOkButton"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(ok, nullptr);
    ProcessEventsFor(300);

    ASSERT_FALSE(ok->isEnabled());
    QQuickItem* footer = TextShowing(dialog, Eval("Common.firstRunLearnMoreText").toString());
    QQuickItem* okLabel = TextShowing(ok, ok->property("text").toString());
    ASSERT_NE(footer, nullptr);
    ASSERT_NE(okLabel, nullptr);
    EXPECT_GE(tavrelo::test::DrawnContrast(m_scene->view.get(), footer), 4.5);
    EXPECT_GE(tavrelo::test::DrawnContrast(m_scene->view.get(), ok), 3.0);
    EXPECT_GE(tavrelo::test::DrawnContrast(m_scene->view.get(), okLabel), 3.0);

    tavrelo::vantorra::client::test::TypeKeys(m_scene->view.get(), "Ann");
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ann"));
    QTest::keyClick(m_scene->view.get(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    std::string name;
    ClientLayer::GetInstance()->GetDisplayName(&name);
    EXPECT_EQ(name, "Ann");
    bool firstRun = true;
    ClientLayer::GetInstance()->GetIsFirstRun(&firstRun);
    EXPECT_FALSE(firstRun);
    QQuickItem* focused = m_scene->view->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("displayListView"));
}

}  // namespace
