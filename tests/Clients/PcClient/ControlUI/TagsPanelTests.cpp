// The tags panel in the scene on the program's client layer, fed by real
// discovery datagrams that carry tags: a click on a tag filters the display
// list, the applied tag lands in the settings file as typed (UTF-8) and is
// applied again after a restart; removing it from its chip lists it again.
// A flood of tagged displays, parsed from datagrams and taken in by a
// discovery object of its own, keeps the panel bounded and the window
// answering, during the flood and in the seconds after it.
#include "../../ClientLayer/ClientLayerTestSupport.h"
#include "DiscoveryBackedClientLayer.h"
#include "DiscoveryDatagramParser.h"
#include "HeapReleaseWatch.h"
#include "HostedScene.h"
#include "QtTestApplication.h"
#include "SceneHarness.h"
#include "SettledSceneRect.h"
#include "SimDiscoverySender.h"
#include "XServerInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::sim::SimAnnouncement;
using tavrelo::sim::SimDiscoverySender;
using tavrelo::test::ProcessEventsFor;
using tavrelo::test::SettledSceneRect;
using tavrelo::vantorra::client::test::ActivateXWindow;
using tavrelo::vantorra::client::test::ClickThroughX;
using tavrelo::vantorra::client::test::DiscoveryBackedClientLayer;
using tavrelo::vantorra::client::test::FakeConnectingClientLayer;
using tavrelo::vantorra::client::test::FindItem;
using tavrelo::vantorra::client::test::HoldXKey;
using tavrelo::vantorra::client::test::HostInDialog;
using tavrelo::vantorra::client::test::OtherProgram;
using tavrelo::vantorra::client::test::QmlWarnings;
using tavrelo::vantorra::client::test::SceneHarness;
using tavrelo::vantorra::client::test::XKeysRepeat;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

// "Café" and "会議" in UTF-8.
const char kCafe[] = "Caf\xc3\xa9";
const char kMeeting[] = "\xe4\xbc\x9a\xe8\xad\xb0";

// Items at or below `item` whose object name begins with `prefix`.
std::vector<QPointer<QQuickItem>> ItemsNamed(QQuickItem* item, const QString& prefix)
{
    std::vector<QPointer<QQuickItem>> items;
    if (item->objectName().startsWith(prefix)) {
        items.emplace_back(item);
    }
    for (QQuickItem* child : item->childItems()) {
        const std::vector<QPointer<QQuickItem>> below = ItemsNamed(child, prefix);
        items.insert(items.end(), below.begin(), below.end());
    }
    return items;
}

class TagsPanelTest : public tavrelo::vantorra::client::test::ClientLayerTest {
protected:
    void SetUp() override
    {
        ClientLayerTest::SetUp();
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
        const char* const names[] = {"Aula", "Bistro", "Corner"};
        const std::string tags[] = {std::string("TG=") + kCafe + ":1,Lab:0;",
                                    std::string("TG=") + kCafe + ":1," + kMeeting + ":2;", "TG=Lab:0;"};
        for (uint32_t i = 0; i < 3; ++i) {
            SimAnnouncement display;
            display.id = UUID(0x7A600000u + i, 1, 2, 3);
            display.name = names[i];
            display.port = static_cast<uint16_t>(53100 + 10 * i);
            display.attributes = tags[i];
            m_displays.push_back(display);
        }
    }
    void TearDown() override
    {
        m_scene.reset();
        m_discovery.Reset();
        ClientLayerTest::TearDown();
    }

    // The connecting logic on the program's client layer, or on `recording`.
    // Hosted as the program hosts it: clicks and keys through the X server
    // move the keyboard between the dialog and the scene as they do there.
    void StartScene(std::unique_ptr<FakeConnectingClientLayer> recording = nullptr)
    {
        m_scene = std::make_unique<SceneHarness>(std::move(recording));
        HostInDialog(*m_scene);
        m_scene->Load();
        ASSERT_NE(m_scene->Root(), nullptr);
        m_scene->Show(1000, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_scene->view.get(), 20000));
    }

    // Announces the displays until the logic lists `count` of them; datagrams
    // may be lost, and displays repeat them.
    bool AnnounceUntilListed(int count)
    {
        return WaitFor([&] {
            for (const SimAnnouncement& display : m_displays) {
                m_sender.Send(display);
            }
            ProcessEventsFor(100);
            return m_scene->connectingLogic->getFilteredDisplaysCount() == count;
        });
    }

    std::vector<std::string> Tags(QQmlListProperty<TagInfoQStruct> list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list.count(&list); ++i) {
            names.push_back(list.at(&list, i)->tagString.toStdString());
        }
        return names;
    }

    QQuickItem* Panel() { return m_scene->Find("tagsPanel"); }

    void OpenPanel()
    {
        QQuickItem* panel = Panel();
        ASSERT_NE(panel, nullptr);
        panel->setProperty("pIsExpanded", true);
        QQuickItem* box = m_scene->Find("tagsBox");
        ASSERT_TRUE(WaitFor([&] { return box->x() == panel->width() - box->width(); }));
    }

    void Click(const std::string& objectName)
    {
        QQuickItem* item = FindItem(m_scene->Root(), QString::fromStdString(objectName));
        ASSERT_NE(item, nullptr) << objectName;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_scene->view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // A click of the X pointer on the available chip of the tag, until the
    // tag is applied.
    bool ApplyThroughX(const char* tag)
    {
        QQuickItem* chip = nullptr;
        if (!WaitFor([&] {
                chip = FindItem(m_scene->Root(), QStringLiteral("availableChip ") + QString::fromUtf8(tag));
                return chip != nullptr && chip->isEnabled();
            })) {
            return false;
        }
        SettledSceneRect(chip);
        if (!ClickThroughX(chip, chip->width() / 2, chip->height() / 2)) {
            return false;
        }
        // Listed no more once the logic has refetched the tags: the chips
        // after it move up.
        return WaitFor(
            [&] {
                return Applied(tag) &&
                       FindItem(m_scene->Root(), QStringLiteral("availableChip ") + QString::fromUtf8(tag)) == nullptr;
            },
            10000);
    }
    // Applied as its chip's click applies it, without the click: in the
    // dialog a click moves the keys to the dialog's window and back, and
    // keys typed meanwhile wait for the scene.
    bool ApplyByTheLogic(const char* tag)
    {
        const QString name = QString::fromUtf8(tag);
        int colorIndex = 0;
        int count = 0;
        if (!WaitFor([&] {
                QQmlListProperty<TagInfoQStruct> list = m_scene->connectingLogic->getDiscoveredTags();
                for (int i = 0; i < list.count(&list); ++i) {
                    const TagInfoQStruct* info = list.at(&list, i);
                    if (info->tagString == name) {
                        colorIndex = info->tagColorIndex;
                        count = info->currDisplayCount;
                    }
                }
                return count > 0;
            })) {
            return false;
        }
        m_scene->connectingLogic->applyTag(name, colorIndex, count);
        return WaitFor([&] {
            return Applied(tag) && FindItem(m_scene->Root(), QStringLiteral("availableChip ") + name) == nullptr;
        });
    }
    bool Applied(const std::string& tag)
    {
        const std::vector<std::string> applied = Tags(m_scene->connectingLogic->getAppliedTags());
        return std::find(applied.begin(), applied.end(), tag) != applied.end();
    }
    QQuickItem* AppliedChip(const char* tag)
    {
        return FindItem(m_scene->Root(), QStringLiteral("appliedChip ") + QString::fromUtf8(tag));
    }

    QmlWarnings m_warnings;
    SimDiscoverySender m_sender;
    std::vector<SimAnnouncement> m_displays;
    RefHolder<DiscoveryImpl> m_discovery;
    std::unique_ptr<SceneHarness> m_scene;
};

TEST_F(TagsPanelTest, NonAsciiTagFiltersPersistsAndSurvivesARestart)
{
    StartScene();
    ASSERT_TRUE(AnnounceUntilListed(3));
    ASSERT_TRUE(WaitFor([&] { return Tags(m_scene->connectingLogic->getDiscoveredTags()).size() == 3; }));
    // Every tag is carried by a listed display, so they go by colour.
    EXPECT_EQ(Tags(m_scene->connectingLogic->getDiscoveredTags()), (std::vector<std::string>{"Lab", kCafe, kMeeting}));

    OpenPanel();
    const QString chipPrefix = QStringLiteral("availableChip ");
    const std::vector<QPointer<QQuickItem>> before = ItemsNamed(m_scene->Root(), chipPrefix);
    ASSERT_EQ(before.size(), 3u);
    Click(std::string("availableChip ") + kCafe);
    ASSERT_TRUE(WaitFor([&] { return m_scene->connectingLogic->getFilteredDisplaysCount() == 2; }));
    EXPECT_EQ(Tags(m_scene->connectingLogic->getAppliedTags()), std::vector<std::string>{kCafe});
    EXPECT_EQ(Tags(m_scene->connectingLogic->getDiscoveredTags()), (std::vector<std::string>{"Lab", kMeeting}));
    // The panel keeps the chips of the tags that stay listed (their objects
    // refilled in place) and lets one chip go, where it built all anew.
    ASSERT_TRUE(WaitFor([&] { return ItemsNamed(m_scene->Root(), chipPrefix).size() == 2; }));
    for (const QPointer<QQuickItem>& chip : ItemsNamed(m_scene->Root(), chipPrefix)) {
        EXPECT_NE(std::find(before.begin(), before.end(), chip), before.end()) << chip->objectName().toStdString();
    }
    EXPECT_NE(FindItem(m_scene->Root(), chipPrefix + "Lab"), nullptr);
    EXPECT_NE(FindItem(m_scene->Root(), chipPrefix + QString::fromUtf8(kMeeting)), nullptr);
    // The key is the client layer's; the name is stored as typed.
    EXPECT_NE(Cli("SELECT v.text_value FROM value v WHERE v.value_name = 'TAG_NAME';").find(kCafe), std::string::npos);

    m_scene.reset();
    Restart();
    ClientLayer::GetInstance()->SetIsFirstRun(false);
    StartScene();
    EXPECT_EQ(Tags(m_scene->connectingLogic->getAppliedTags()), std::vector<std::string>{kCafe});
    ASSERT_TRUE(AnnounceUntilListed(2));

    // Select the chip, then remove it through its delete area, clicked with
    // the X server's pointer: the window manager sees each click. Meanwhile
    // another window had the keyboard, which the click on the cross takes
    // back through the window manager.
    ASSERT_TRUE(ActivateXWindow(m_scene->view.get()));
    OpenPanel();
    QQuickItem* chip = FindItem(m_scene->Root(), QStringLiteral("appliedChip ") + QString::fromUtf8(kCafe));
    ASSERT_NE(chip, nullptr);
    QQuickItem* cross = FindItem(chip, QStringLiteral("deleteArea"));
    ASSERT_NE(cross, nullptr);
    ASSERT_TRUE(ClickThroughX(chip, chip->width() / 4, chip->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return cross->property("enabled").toBool() && cross->hasActiveFocus(); }));
    OtherProgram other;
    ASSERT_TRUE(other.Shown());
    ASSERT_TRUE(other.TakeTheKeyboard());
    ASSERT_TRUE(WaitFor([&] { return !m_scene->view->isActive(); }));
    ASSERT_TRUE(ClickThroughX(cross, cross->width() / 2, cross->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return m_scene->view->isActive(); }));
    // A click that missed leaves the tag applied; ten seconds tell.
    ASSERT_TRUE(WaitFor([&] { return m_scene->connectingLogic->getFilteredDisplaysCount() == 3; }, 10000))
        << "applied: " << ::testing::PrintToString(Tags(m_scene->connectingLogic->getAppliedTags()));
    EXPECT_TRUE(Tags(m_scene->connectingLogic->getAppliedTags()).empty());
    ASSERT_TRUE(WaitFor([&] { return ItemsNamed(m_scene->Root(), QStringLiteral("availableChip ")).size() == 3; }));
    EXPECT_NE(FindItem(m_scene->Root(), QStringLiteral("availableChip ") + QString::fromUtf8(kCafe)), nullptr);
    EXPECT_EQ(Cli("SELECT count(*) FROM value v WHERE v.value_name = 'TAG_NAME';"), "0");
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

// A chosen tag's cross removes it at a click of the X pointer while the
// program's window has the keys throughout, the window manager seeing each
// click: in the dialog, each click hands the keys to the dialog's window and
// back to the scene. The last tag goes alone, with no Clear beside it.
TEST_F(TagsPanelTest, CrossRemovesItsTagWithTheWindowActiveThroughout)
{
    StartScene();
    ASSERT_TRUE(AnnounceUntilListed(3));
    ASSERT_TRUE(ActivateXWindow(m_scene->view.get()));
    OpenPanel();
    ASSERT_TRUE(ApplyThroughX("Lab"));
    ASSERT_TRUE(ApplyThroughX(kCafe));

    for (const char* tag : {kCafe, "Lab"}) {
        SCOPED_TRACE(tag);
        QQuickItem* chip = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (chip = AppliedChip(tag)) != nullptr; }));
        QQuickItem* cross = FindItem(chip, QStringLiteral("deleteArea"));
        ASSERT_NE(cross, nullptr);
        // The chip slides in: it is clicked where it settles, in the
        // active window (no other program runs here to take the keys).
        SettledSceneRect(chip);
        ASSERT_TRUE(WaitFor([&] { return m_scene->view->isActive(); }));
        ASSERT_TRUE(ClickThroughX(chip, chip->width() / 4, chip->height() / 2));
        ASSERT_TRUE(WaitFor([&] { return cross->property("enabled").toBool(); }, 10000));
        ASSERT_TRUE(ClickThroughX(cross, cross->width() / 2, cross->height() / 2));
        // A click that missed leaves the tag applied; ten seconds tell.
        EXPECT_TRUE(WaitFor([&] { return !Applied(tag); }, 10000))
            << "applied: " << ::testing::PrintToString(Tags(m_scene->connectingLogic->getAppliedTags()));
    }
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

// An applied tag is a Tab stop of the open panel, keys through the X
// server: Space, Return or Enter on it show its cross with the keys, and
// the keys that press a button, Delete or Backspace there remove the tag;
// the panel then has the keys for the next one. Return held on a chip,
// repeated by the X server, only chooses it.
TEST_F(TagsPanelTest, AppliedTagsAreReachedByTabAndRemovedByKeys)
{
    StartScene();
    ASSERT_TRUE(AnnounceUntilListed(3));
    ASSERT_TRUE(XKeysRepeat());
    ASSERT_TRUE(ActivateXWindow(m_scene->view.get()));
    OpenPanel();
    QQuickItem* panel = Panel();
    ASSERT_TRUE(WaitFor([&] { return panel->hasActiveFocus(); }));

    const auto key = [](const std::string& names) {
        return tavrelo::test::RunCommand("xdotool key " + names + " >/dev/null 2>&1; echo $?") == "0\n";
    };
    struct Case {
        std::vector<const char*> apply;
        const char* tag;
        const char* tabs;    // from the panel to the tag's chip
        const char* choose;  // null: Return held
        const char* remove;
    };
    // No display carries all three tags: at most two are applied at once.
    const Case cases[] = {
        {{"Lab"}, "Lab", "Tab", nullptr, "Delete"},
        {{kMeeting}, kMeeting, "Tab", "space", "space"},
        {{kCafe, "Lab"}, "Lab", "Tab Tab", "KP_Enter", "BackSpace"},
        {{}, kCafe, "Tab", "Return", "Return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        for (const char* tag : c.apply) {
            ASSERT_TRUE(ApplyByTheLogic(tag)) << tag;
        }
        QQuickItem* chip = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (chip = AppliedChip(c.tag)) != nullptr; }));
        QQuickItem* cross = FindItem(chip, QStringLiteral("deleteArea"));
        ASSERT_NE(cross, nullptr);
        ASSERT_TRUE(panel->hasActiveFocus());
        ASSERT_TRUE(key(c.tabs));
        ASSERT_TRUE(WaitFor([&] { return chip->hasActiveFocus(); }, 10000));
        if (c.choose != nullptr) {
            ASSERT_TRUE(key(c.choose));
        } else {
            ASSERT_TRUE(HoldXKey(m_scene->view.get(), "Return", Qt::Key_Return, 9));
        }
        ASSERT_TRUE(WaitFor([&] { return cross->hasActiveFocus() && cross->property("enabled").toBool(); }, 10000));
        EXPECT_TRUE(Applied(c.tag));
        ASSERT_TRUE(key(c.remove));
        EXPECT_TRUE(WaitFor([&] { return !Applied(c.tag) && panel->hasActiveFocus(); }, 10000))
            << "applied: " << ::testing::PrintToString(Tags(m_scene->connectingLogic->getAppliedTags()));
        // Listed again once the logic has refetched the tags.
        ASSERT_TRUE(WaitFor([&] {
            return FindItem(m_scene->Root(), QStringLiteral("availableChip ") + QString::fromUtf8(c.tag)) != nullptr;
        }));
    }
    EXPECT_TRUE(Tags(m_scene->connectingLogic->getAppliedTags()).empty());
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

// A chip that takes the keys by Tab is scrolled into sight when more tags
// are applied than the applied area shows: Tab goes on to the last chip,
// Shift+Tab back to the first.
TEST_F(TagsPanelTest, ChipThatTakesTheKeysIsScrolledIntoSight)
{
    // One more display, which carries 30 tags, all of them applied: six
    // rows of chips where the area shows three at this size.
    SimAnnouncement deck;
    deck.id = UUID(0x7A600003u, 1, 2, 3);
    deck.name = "Deck";
    deck.port = 53130;
    std::vector<tavrelo::sim::SimTag> tags;
    std::vector<AppliedTag_t> applied;
    for (int i = 0; i < 30; ++i) {
        const std::string name = QString::asprintf("t%02d", i).toStdString();
        tags.push_back({name, static_cast<uint8_t>(i % 4)});
        applied.emplace_back(name, static_cast<int16_t>(i % 4));
    }
    deck.attributes = SimDiscoverySender::TagAttributes(tags);
    m_displays.push_back(deck);
    // Applied when the program last ran: one write, where applying each
    // tag rewrites them all.
    ASSERT_EQ(ClientLayer::GetInstance()->SetAppliedTags(applied), RESULT_OK);
    StartScene();
    m_scene->Resize(600, 400);
    ASSERT_TRUE(AnnounceUntilListed(1));
    ASSERT_TRUE(ActivateXWindow(m_scene->view.get()));
    OpenPanel();
    QQuickItem* flick = m_scene->Find("appliedFlick");
    ASSERT_NE(flick, nullptr);
    QQuickItem* first = nullptr;
    QQuickItem* last = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        first = AppliedChip("t00");
        last = AppliedChip("t29");
        return first != nullptr && last != nullptr && flick->property("contentHeight").toReal() > 2 * flick->height();
    }));
    const auto inSight = [&](QQuickItem* chip) {
        const qreal top = flick->property("contentY").toReal();
        return chip->y() >= top && chip->y() + chip->height() <= top + flick->height();
    };
    ASSERT_TRUE(WaitFor([&] { return inSight(first) && !inSight(last); }));
    QQuickItem* panel = Panel();
    ASSERT_TRUE(WaitFor([&] { return panel->hasActiveFocus(); }));

    const auto press = [](const char* key, size_t times) {
        std::string command = "xdotool key";
        for (size_t i = 0; i < times; ++i) {
            command += std::string(" ") + key;
        }
        return tavrelo::test::RunCommand(command + " >/dev/null 2>&1; echo $?") == "0\n";
    };
    ASSERT_TRUE(press("Tab", applied.size()));
    ASSERT_TRUE(WaitFor([&] { return last->hasActiveFocus(); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return inSight(last); }, 10000));
    ASSERT_TRUE(press("shift+Tab", applied.size() - 1));
    ASSERT_TRUE(WaitFor([&] { return first->hasActiveFocus(); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return inSight(first); }, 10000));
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

// Escape closes the panel opened from its tab, as a click beside the box
// does, also while a chip chosen for removal has the keys (and removes
// nothing); the display list has the keys again. Tab away from a chosen
// chip ends the choice.
TEST_F(TagsPanelTest, EscapeClosesThePanel)
{
    StartScene();
    ASSERT_TRUE(AnnounceUntilListed(3));
    m_scene->view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_scene->view.get(), 20000));
    QQuickItem* panel = Panel();
    ASSERT_NE(panel, nullptr);
    QQuickItem* box = m_scene->Find("tagsBox");
    QQuickItem* list = FindItem(m_scene->Root(), QStringLiteral("displayListView"));
    ASSERT_NE(list, nullptr);
    const auto openFromTheTab = [&] {
        Click("tagsTab");
        return WaitFor([&] { return panel->isVisible() && box->x() == panel->width() - box->width(); }, 10000);
    };
    const auto closedByEscape = [&] {
        QTest::keyClick(m_scene->view.get(), Qt::Key_Escape);
        return WaitFor([&] { return !panel->isVisible() && !panel->property("pIsExpanded").toBool(); }, 3000);
    };

    ASSERT_TRUE(openFromTheTab());
    EXPECT_TRUE(closedByEscape());
    EXPECT_TRUE(WaitFor([&] { return list->hasActiveFocus(); }, 3000));

    ASSERT_TRUE(openFromTheTab());
    Click("availableChip Lab");
    ASSERT_TRUE(WaitFor([&] { return FindItem(box, QStringLiteral("appliedChip Lab")) != nullptr; }, 10000));
    ProcessEventsFor(300);
    Click("appliedChip Lab");
    QQuickItem* deleteArea = FindItem(box, QStringLiteral("deleteArea"));
    ASSERT_NE(deleteArea, nullptr);
    ASSERT_TRUE(WaitFor([&] { return deleteArea->hasActiveFocus(); }, 3000));
    // Tab takes the keys elsewhere in the window, which ends the choice.
    QTest::keyClick(m_scene->view.get(), Qt::Key_Tab);
    EXPECT_TRUE(WaitFor([&] { return !deleteArea->property("enabled").toBool(); }, 3000));
    Click("appliedChip Lab");
    ASSERT_TRUE(WaitFor([&] { return deleteArea->hasActiveFocus(); }, 3000));
    EXPECT_TRUE(closedByEscape());
    EXPECT_EQ(Tags(m_scene->connectingLogic->getAppliedTags()), std::vector<std::string>{"Lab"});
    EXPECT_TRUE(WaitFor([&] { return list->hasActiveFocus(); }, 3000));
}

// The calling thread's processor time.
qint64 ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A display of the flood as its datagram's listener hands it on: 60 tags,
// one that every display carries and 59 of its own, the first named here.
DiscoveryAnnouncement FloodDisplay(int number, const std::string& firstOwnTag)
{
    SimAnnouncement display;
    display.id = UUID(0xF1000000u + static_cast<uint32_t>(number), 1, 2, 3);
    display.name = "Flood " + std::to_string(number);
    std::vector<tavrelo::sim::SimTag> tags{{"Everywhere", 2}, {firstOwnTag, 0}};
    for (int i = 1; i < 59; ++i) {
        tags.push_back({"d" + std::to_string(number) + "t" + std::to_string(i), static_cast<uint8_t>(i % 4)});
    }
    display.attributes = SimDiscoverySender::TagAttributes(tags);
    const std::string datagram = SimDiscoverySender::Format(display);
    DiscoveryAnnouncement record;
    EXPECT_TRUE(
        DiscoveryDatagramParser(SimDiscoverySender::SERVICE_ID).Parse(datagram.data(), datagram.size(), &record));
    return record;
}

TEST_F(TagsPanelTest, FloodOfTaggedDisplaysKeepsTagsBoundedAndTheWindowAnswering)
{
    // A burst as a hostile network sends it: 512 displays with 60 tags each,
    // 120 times as many tags as are listed (the benchmark floods a full
    // table). The records go to the discovery as its listener hands them
    // on, without the socket, which drops most of a burst; its clock stands
    // still, so that nothing expires while a sanitizer build takes them in.
    {
        IDiscovery* created = nullptr;
        ASSERT_EQ(Discovery::CreateInstance(&created), RESULT_OK);
        m_discovery.Attach(static_cast<DiscoveryImpl*>(created));
    }
    m_discovery->SetClock([] { return uint64_t{1000}; });
    ASSERT_EQ(m_discovery->Initialize("127.0.0.1", 1), RESULT_OK);
    StartScene(std::make_unique<DiscoveryBackedClientLayer>(m_discovery.Get()));
    OpenPanel();
    const int kDisplays = 512;
    std::vector<DiscoveryAnnouncement> flood;
    for (int d = 0; d < kDisplays; ++d) {
        flood.push_back(FloodDisplay(d, "d" + std::to_string(d) + "t0"));
    }

    // The most work the GUI thread does away from its event loop, in its
    // own processor time: the wall clock also counts however long a loaded
    // machine keeps the thread from a core, which no change of the program
    // shortens (the benchmark times the window as a person sees it).
    qint64 lastBeatCpuMs = ThreadCpuMs();
    qint64 longestPassMs = 0;
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = ThreadCpuMs();
        longestPassMs = std::max(longestPassMs, now - lastBeatCpuMs);
        lastBeatCpuMs = now;
        ++beats;
    });
    const int heapWalksBefore = tavrelo::test::HeapWalksDone();
    beat.start(10);
    // On a thread of its own, as the listener's.
    std::thread listener([&] {
        for (const DiscoveryAnnouncement& record : flood) {
            m_discovery->OnDiscovery(&record);
        }
    });
    VantorraConnectingQmlLogic* logic = m_scene->connectingLogic.Get();
    // Settled once the tag they all carry counts every display.
    const bool settled = WaitFor([&] {
        QQmlListProperty<TagInfoQStruct> list = logic->getDiscoveredTags();
        for (int i = 0; i < list.count(&list); ++i) {
            if (list.at(&list, i)->tagString == QStringLiteral("Everywhere")) {
                return list.at(&list, i)->currDisplayCount == kDisplays;
            }
        }
        return false;
    });
    // The pass that settled it may end the wait before the beat has timed
    // it; it belongs to the flood, not to the quiet after it.
    const int beatsAtSettle = beats;
    EXPECT_TRUE(WaitFor([&] { return beats > beatsAtSettle; }));
    listener.join();
    const qint64 longestDuringMs = longestPassMs;
    // Then seconds without discovery work, in which freed memory used to be
    // handed back by a walk of the heaps, holding each heap's lock for the
    // whole walk; on a heap a long run has left in many pieces it kept the
    // window's allocations waiting for half a second. The count of walks
    // tells it, as a wait for a lock takes no processor time.
    longestPassMs = 0;
    ProcessEventsFor(3 * VantorraConnectingQmlLogic::kRefreshPeriodMs);
    beat.stop();
    EXPECT_EQ(tavrelo::test::HeapWalksDone() - heapWalksBefore, 0) << "walks of the heap after the flood";
    EXPECT_TRUE(settled);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const size_t bound = VantorraConnectingQmlLogic::kMaxListedTags;
    EXPECT_EQ(Tags(logic->getDiscoveredTags()).size(), bound);
    EXPECT_LE(logic->findChildren<TagInfoQStruct*>().size(), static_cast<int>(bound));
    const std::vector<QPointer<QQuickItem>> chips = ItemsNamed(m_scene->Root(), QStringLiteral("availableChip "));
    EXPECT_LE(chips.size(), bound);
    // The fault kept the window from its events for over 30 s at this size;
    // a sanitizer build stays well below this.
    EXPECT_LT(longestDuringMs, 5000);
    // After it, only the periodic refresh is left, well inside this.
    EXPECT_LT(longestPassMs, 1000);

    // A rebuild that changes which tags are listed keeps the chips: one
    // display renames a tag to one that now ranks among the listed.
    const DiscoveryAnnouncement renamed = FloodDisplay(0, "a-late");
    m_discovery->OnDiscovery(&renamed);
    ASSERT_TRUE(WaitFor([&] { return FindItem(m_scene->Root(), QStringLiteral("availableChip a-late")) != nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ItemsNamed(m_scene->Root(), QStringLiteral("availableChip ")).size(), chips.size());
    EXPECT_EQ(std::count(chips.begin(), chips.end(), nullptr), 0);
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

}  // namespace
