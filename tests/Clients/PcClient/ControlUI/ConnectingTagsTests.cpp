// The connecting logic's tag filter against a recording client layer: the
// order of the discovered tags, applying and removing tags (filter and stored
// setting), UTF-8 names, in-place count updates, and that a rebuild leaves
// the old tag objects alive until the event loop runs again.
#include "FakeConnectingClientLayer.h"
#include "QtTestApplication.h"
#include "RefHolder.h"
#include "VantorraConnectingQmlLogic.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::test::ProcessEventsFor;
using tavrelo::vantorra::client::test::FakeConnectingClientLayer;

namespace {

IDiscovery::Tag MakeTag(const std::string& name, uint8_t color, uint32_t count)
{
    IDiscovery::Tag tag(name, color);
    tag.count = count;
    return tag;
}

std::vector<std::string> Names(QQmlListProperty<TagInfoQStruct> list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(&list); ++i) {
        const TagInfoQStruct* tag = list.at(&list, i);
        names.push_back(tag->tagString.toStdString() + ":" + std::to_string(tag->currDisplayCount));
    }
    return names;
}

class ConnectingTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeConnectingClientLayer>();
        m_fake = fake.get();
        m_logic.Attach(new VantorraConnectingQmlLogic(std::move(fake)));
        ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
        m_logic->findChild<QTimer*>()->stop();
    }
    void TearDown() override { m_logic.Reset(); }

    // Runs the queued rebuilds and the deferred deletions, as a return to
    // the event loop would.
    // Until the tag passes asked for have run: each waits as long as the one
    // before took, which on a loaded machine outlasts any fixed turn.
    void Drain()
    {
        ProcessEventsFor(50);
        QElapsedTimer waited;
        waited.start();
        while (m_logic->TagWorkPending() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_FALSE(m_logic->TagWorkPending()) << "a tag pass still waits";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Fetch()
    {
        emit m_logic->fetchDiscoveredTagsSignal();
        Drain();
    }
    std::vector<std::string> Discovered() { return Names(m_logic->getDiscoveredTags()); }
    std::vector<std::string> Applied() { return Names(m_logic->getAppliedTags()); }

    FakeConnectingClientLayer* m_fake = nullptr;
    RefHolder<VantorraConnectingQmlLogic> m_logic;
};

TEST_F(ConnectingTagsTest, DiscoveredTagsListCarriedFirstThenByColourThenByNameIgnoringCase)
{
    struct Case {
        const char* what;
        std::vector<IDiscovery::Tag> records;
        std::vector<std::string> listed;
        int filteredCount;
    };
    const std::vector<Case> cases = {
        {"carried first, colour, then name",
         {MakeTag("a", 0, 0), MakeTag("b", 3, 2), MakeTag("D", 1, 1), MakeTag("c", 1, 1)},
         {"c:1", "D:1", "b:2", "a:0"},
         3},
        {"uncarried ones by colour too",
         {MakeTag("x", 2, 0), MakeTag("y", 1, 0), MakeTag("Z", 1, 0)},
         {"y:0", "Z:0", "x:0"},
         0},
        {"non-ASCII names",
         {MakeTag("\xc3\x9c"
                  "ben",
                  0, 1),
          MakeTag("\xe4\xbc\x9a\xe8\xad\xb0", 0, 1), MakeTag("Aula", 0, 1)},
         {"Aula:1",
          "\xc3\x9c"
          "ben:1",
          "\xe4\xbc\x9a\xe8\xad\xb0:1"},
         3},
        {"no tags", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake->discoveredTags = c.records;
        Fetch();
        EXPECT_EQ(Discovered(), c.listed);
        EXPECT_EQ(m_logic->getFilteredTagsCount(), c.filteredCount);
    }
}

TEST_F(ConnectingTagsTest, ApplyingSetsFilterAndSettingAndMovesTheTagOutOfTheDiscoveredList)
{
    m_fake->discoveredTags = {MakeTag("Lab", 1, 2), MakeTag("Caf\xc3\xa9", 2, 1), MakeTag("Hall", 0, 3)};
    Fetch();
    QSignalSpy applied(m_logic.Get(), &VantorraConnectingQmlLogic::appliedTagsChanged);

    m_logic->applyTag(QString::fromUtf8("Caf\xc3\xa9"), 2, 1);
    m_logic->applyTag(QStringLiteral("Lab"), 1, 2);
    m_logic->applyTag(QStringLiteral("Lab"), 1, 2);
    Drain();
    EXPECT_EQ(applied.count(), 2);
    EXPECT_EQ(Applied(), (std::vector<std::string>{"Caf\xc3\xa9:1", "Lab:2"}));
    EXPECT_EQ(Discovered(), std::vector<std::string>{"Hall:3"});
    // The names reach the filter and the setting as UTF-8, in applied order.
    EXPECT_EQ(m_fake->CallsStartingWith("filter").back(), "filter Caf\xc3\xa9 Lab");
    EXPECT_EQ(m_fake->CallsStartingWith("set applied tags").back(), "set applied tags Caf\xc3\xa9:2 Lab:1");

    // A name that is not applied still re-sets the filter and re-fetches.
    const size_t before = m_fake->Calls().size();
    m_logic->unApplyTag(QStringLiteral("nothing"));
    Drain();
    EXPECT_EQ(m_fake->CallsStartingWith("filter", before), std::vector<std::string>{"filter Caf\xc3\xa9 Lab"});
    EXPECT_EQ(applied.count(), 2);

    m_logic->unApplyTag(QString::fromUtf8("Caf\xc3\xa9"));
    Drain();
    EXPECT_EQ(Applied(), std::vector<std::string>{"Lab:2"});
    EXPECT_EQ(Discovered(), (std::vector<std::string>{"Hall:3", "Caf\xc3\xa9:1"}));
    EXPECT_EQ(m_fake->storedTags.size(), 1u);

    m_logic->unApplyAllTags();
    Drain();
    EXPECT_TRUE(Applied().empty());
    EXPECT_EQ(m_fake->CallsStartingWith("filter").back(), "filter");
    EXPECT_TRUE(m_fake->storedTags.empty());
    EXPECT_EQ(Discovered().size(), 3u);
}

// The view builds every row again for a list handed to it: a filter that
// leaves the same displays, or a count that changes, hands it nothing.
TEST_F(ConnectingTagsTest, AFilterThatLeavesTheSameDisplaysLeavesTheViewItsRows)
{
    using tavrelo::vantorra::client::test::Discovered;
    m_fake->discovered = {Discovered(1, "Aula"), Discovered(2, "Bistro"), Discovered(3, "Corner")};
    m_fake->discoveredTags = {MakeTag("Lab", 0, 3), MakeTag("Hall", 1, 2)};
    m_logic->refreshDiscovery();
    Fetch();
    QSignalSpy listChanged(m_logic.Get(), &VantorraConnectingQmlLogic::discoveredChanged);

    m_logic->applyTag(QStringLiteral("Lab"), 0, 3);
    Drain();
    m_fake->discoveredTags = {MakeTag("Lab", 0, 4), MakeTag("Hall", 1, 2)};
    m_logic->OnTagsChanged({}, {});
    Drain();
    EXPECT_EQ(listChanged.count(), 0);
    EXPECT_EQ(m_logic->getFilteredDisplaysCount(), 3);

    // One that leaves fewer is handed on once.
    m_fake->discovered = {Discovered(1, "Aula"), Discovered(3, "Corner")};
    m_logic->applyTag(QStringLiteral("Hall"), 1, 2);
    Drain();
    EXPECT_EQ(listChanged.count(), 1);
    QQmlListProperty<DisplayInfoQStruct> list = m_logic->getDiscoveredList();
    ASSERT_EQ(list.count(&list), 2);
    EXPECT_EQ(list.at(&list, 1)->displayName, QStringLiteral("Corner"));
}

TEST_F(ConnectingTagsTest, TagObjectsOutliveTheCallThatReplacedThem)
{
    m_fake->discoveredTags = {MakeTag("Lab", 1, 2), MakeTag("Hall", 0, 3)};
    Fetch();
    QQmlListProperty<TagInfoQStruct> list = m_logic->getDiscoveredTags();
    QPointer<TagInfoQStruct> clicked = list.at(&list, 0);
    ASSERT_EQ(clicked->tagString, QStringLiteral("Hall"));

    // As a chip's click handler would: the object must still be there when
    // the call returns, and the list is rebuilt only afterwards.
    m_logic->applyTag(clicked->tagString, clicked->tagColorIndex, clicked->currDisplayCount);
    ASSERT_FALSE(clicked.isNull());
    EXPECT_EQ(clicked->tagString, QStringLiteral("Hall"));
    Drain();
    EXPECT_EQ(Discovered(), std::vector<std::string>{"Lab:2"});
    // The rebuild reuses the objects in list order and lets go of the rest.
    EXPECT_EQ(m_logic->findChildren<TagInfoQStruct*>().size(), 2);

    list = m_logic->getAppliedTags();
    QPointer<TagInfoQStruct> appliedChip = list.at(&list, 0);
    m_logic->unApplyTag(QStringLiteral("Hall"));
    EXPECT_FALSE(appliedChip.isNull());
    Drain();
    EXPECT_TRUE(appliedChip.isNull());
}

TEST_F(ConnectingTagsTest, CountsAndColoursChangeInPlaceAndNoTagsZeroTheAppliedCounts)
{
    m_fake->discoveredTags = {MakeTag("b", 1, 1), MakeTag("a", 1, 1), MakeTag("Lab", 0, 2)};
    Fetch();
    m_logic->applyTag(QStringLiteral("Lab"), 0, 2);
    Drain();
    ASSERT_EQ(Discovered(), (std::vector<std::string>{"a:1", "b:1"}));

    m_fake->discoveredTags = {MakeTag("b", 1, 1), MakeTag("a", 3, 0), MakeTag("Lab", 0, 5)};
    const size_t before = m_fake->Calls().size();
    m_logic->OnTagsChanged({}, {});
    Drain();
    // Order kept although "a" would now sort last.
    EXPECT_EQ(Discovered(), (std::vector<std::string>{"a:0", "b:1"}));
    QQmlListProperty<TagInfoQStruct> list = m_logic->getDiscoveredTags();
    EXPECT_EQ(list.at(&list, 0)->tagColorIndex, 3);
    EXPECT_EQ(Applied(), std::vector<std::string>{"Lab:5"});
    // A changed count refreshes the display list, not the filter.
    EXPECT_TRUE(m_fake->CallsStartingWith("filter", before).empty());

    m_fake->discoveredTags.clear();
    m_logic->OnTagsChanged({}, {});
    Drain();
    EXPECT_EQ(Applied(), std::vector<std::string>{"Lab:0"});
    EXPECT_EQ(Discovered().size(), 2u);
}

TEST_F(ConnectingTagsTest, ManyTagsListOnlyTheMostCarriedWhileAppliedOnesStayAndFollowTheirCounts)
{
    const size_t bound = VantorraConnectingQmlLogic::kMaxListedTags;
    m_fake->discoveredTags = {MakeTag("Lab", 0, 1)};
    Fetch();
    m_logic->applyTag(QStringLiteral("Lab"), 0, 0);
    Drain();

    // As from a flood: many displays with tags of their own, a few tags that
    // several displays carry, and the applied one carried by a single
    // display.
    auto flood = [](const std::string& prefix) {
        std::vector<IDiscovery::Tag> records;
        for (int display = 0; display < 200; ++display) {
            for (int i = 0; i < 20; ++i) {
                records.push_back(MakeTag(prefix + std::to_string(display) + "t" + std::to_string(i),
                                          static_cast<uint8_t>(i % 4), 1));
            }
        }
        for (uint32_t k = 0; k < 10; ++k) {
            records.push_back(MakeTag("Hall " + std::to_string(k), 3, 2 + k));
        }
        records.push_back(MakeTag("Lab", 0, 1));
        std::sort(records.begin(), records.end(),
                  [](const IDiscovery::Tag& a, const IDiscovery::Tag& b) { return a.name < b.name; });
        return records;
    };
    for (const char* prefix : {"d", "e"}) {
        SCOPED_TRACE(prefix);
        m_fake->discoveredTags = flood(prefix);
        Fetch();
        const std::vector<std::string> listed = Discovered();
        ASSERT_EQ(listed.size(), bound);
        for (uint32_t k = 0; k < 10; ++k) {
            const std::string hall = "Hall " + std::to_string(k) + ":" + std::to_string(2 + k);
            EXPECT_NE(std::find(listed.begin(), listed.end(), hall), listed.end()) << hall;
        }
        EXPECT_EQ(m_logic->getFilteredTagsCount(), static_cast<int>(bound));
        EXPECT_EQ(Applied(), std::vector<std::string>{"Lab:0"});
        // No tag object beyond the listed and applied ones.
        EXPECT_EQ(m_logic->findChildren<TagInfoQStruct*>().size(), static_cast<int>(bound + 1));
    }

    // The applied tag's count follows the discovery however low it ranks.
    m_logic->OnTagsChanged({}, {});
    Drain();
    EXPECT_EQ(Applied(), std::vector<std::string>{"Lab:1"});
}

// A full table's tag pass takes tens of milliseconds, and an expiring table
// asks for one per sweep batch, the next often while one runs: the window
// answers between any two passes. The loop is the application's own, which
// holds timers back while queued calls keep coming.
TEST_F(ConnectingTagsTest, TagPassesAskedForDuringOneLetTheWindowAnswerBetweenThem)
{
    std::vector<std::string> order;
    int passes = 0;
    m_fake->onFetchTags = [&] {
        order.push_back("pass");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (++passes < 4) {
            // As the sweep thread asks.
            std::thread([&] { m_logic->OnTagsChanged({MakeTag("Lab", 1, 1)}, {}); }).join();
        }
    };
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (!order.empty() && order.back() != "beat") {
            order.push_back("beat");
        }
    });
    beat.start(5);
    QEventLoop loop;
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    m_logic->OnTagsChanged({MakeTag("Lab", 1, 1)}, {});
    loop.exec();
    beat.stop();
    m_fake->onFetchTags = nullptr;
    ASSERT_EQ(passes, 4);
    const std::vector<std::string> expected{"pass", "beat", "pass", "beat", "pass", "beat", "pass", "beat"};
    EXPECT_EQ(order, expected);
}

TEST(ConnectingTagsStartTest, StoredTagsBecomeAppliedWithCountZeroAndSetTheFilter)
{
    auto fake = std::make_unique<FakeConnectingClientLayer>();
    FakeConnectingClientLayer* layer = fake.get();
    layer->storedTags = {AppliedTag_t("\xc3\x9c"
                                      "ben",
                                      2),
                         AppliedTag_t("Lab", 1)};
    layer->discoveredTags = {MakeTag("Lab", 1, 4), MakeTag("Hall", 0, 1)};
    RefHolder<VantorraConnectingQmlLogic> logic;
    logic.Attach(new VantorraConnectingQmlLogic(std::move(fake)));
    ASSERT_EQ(logic->Initialize(), RESULT_OK);
    ProcessEventsFor(50);
    EXPECT_EQ(Names(logic->getAppliedTags()), (std::vector<std::string>{"\xc3\x9c"
                                                                        "ben:0",
                                                                        "Lab:0"}));
    EXPECT_EQ(Names(logic->getDiscoveredTags()), std::vector<std::string>{"Hall:1"});
    EXPECT_EQ(layer->CallsStartingWith("filter"), std::vector<std::string>{"filter \xc3\x9c"
                                                                           "ben Lab"});
    EXPECT_TRUE(logic->getTagsEnabled());
    logic.Reset();
}

}  // namespace
