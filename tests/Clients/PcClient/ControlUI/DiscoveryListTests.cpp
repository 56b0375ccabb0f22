// The scene on the program's client layer, fed by real discovery datagrams
// on the fixed discovery port: the displays around the user are listed,
// sorted, by the second tick, and the search keeps the matching ones. A
// screenshot of the list is compared with the reference kept beside the
// tests. A name with markup in it shows as sent, in its row's tooltip too.
#include "ProgramSceneTest.h"
#include "ShownToolTip.h"
#include "SimDiscoverySender.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::sim::SimAnnouncement;
using tavrelo::sim::SimDiscoverySender;
using tavrelo::test::ProcessEventsFor;
using tavrelo::vantorra::client::test::ShownToolTip;
using tavrelo::vantorra::client::test::ToolTipDrawsAnImage;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

const char kReference[] = TAVRELO_SOURCE_DIR "/tests/fixtures/qml/displays-around-you.png";

class DiscoveryListTest : public tavrelo::vantorra::client::test::ProgramSceneTest {
protected:
    void SetUp() override
    {
        ProgramSceneTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_list = m_scene->Find("displayListView");
        ASSERT_NE(m_list, nullptr);
    }

    QQuickItem* m_list = nullptr;
};

TEST_F(DiscoveryListTest, DisplaysAroundAreListedSortedAndSearchable)
{
    SimDiscoverySender sender;
    std::vector<SimAnnouncement> displays;
    const char* const names[] = {"beta", "Alpha", "gamma"};
    for (uint32_t i = 0; i < 3; ++i) {
        SimAnnouncement display;
        display.id = UUID(0x5EED0000u + i, 1, 2, 3);
        display.name = names[i];
        display.port = static_cast<uint16_t>(53100 + 10 * i);
        displays.push_back(display);
    }
    // Datagrams may be lost; displays repeat them.
    ASSERT_TRUE(WaitFor([&] {
        for (const SimAnnouncement& display : displays) {
            sender.Send(display);
        }
        ProcessEventsFor(100);
        return m_list->property("count").toInt() == 3;
    }));
    const std::string around = "/Displays Around You";
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha" + around, "beta" + around, "gamma" + around}));
    EXPECT_EQ(m_scene->connectingLogic->getFilteredDisplaysCount(), 3);
    EXPECT_EQ(m_scene->connectingLogic->getAllDisplaysCount(), 3);

    // The pointer rests where it hovers nothing.
    QTest::mouseMove(m_scene->view.get(), QPoint(890, 590));
    ProcessEventsFor(300);
    const QImage screenshot = m_scene->view->grabWindow();
    const QImage reference(QString::fromUtf8(kReference));
    if (reference.isNull()) {
        // Look at it once, then keep it as the reference.
        screenshot.save(QString::fromUtf8(kReference));
        ADD_FAILURE() << "no reference yet; wrote " << kReference;
    } else {
        ASSERT_EQ(screenshot.size(), reference.size());
        const QImage shot = screenshot.convertToFormat(QImage::Format_RGB32);
        const QImage ref = reference.convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = 0; y < ref.height(); ++y) {
            for (int x = 0; x < ref.width(); ++x) {
                const QRgb a = shot.pixel(x, y);
                const QRgb b = ref.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
                    60) {
                    ++differing;
                }
            }
        }
        // Text rendering may differ by a few pixels, not the picture.
        EXPECT_LT(differing, ref.width() * ref.height() / 50) << differing << " pixels differ";
    }

    QQuickItem* search = m_scene->Find("displaySearchField");
    ASSERT_NE(search, nullptr);
    search->forceActiveFocus();
    for (const char key : {'G', 'A', 'M'}) {
        QTest::keyClick(m_scene->view.get(), key);
    }
    ASSERT_TRUE(WaitFor([&] { return m_list->property("count").toInt() == 1; }));
    EXPECT_EQ(Listed(), std::vector<std::string>{"gamma" + around});
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

// Anyone on the network may announce a display named with markup. Resting
// the pointer on its row, cut short, shows the whole name as it was sent and
// loads nothing it names. (The picture here is a harmless missing file; one
// of /dev/zero took gigabytes and froze the window.)
TEST_F(DiscoveryListTest, MarkupInADisplayNameShowsLiterallyInItsTooltip)
{
    const std::string name =
        "<img src=\"no-such-picture.png\"><b>Board</b> <i>room</i> <font color=red>on the third "
        "floor</font> of the east wing, beside the big windows over the car park &amp; the river";
    SimDiscoverySender sender;
    SimAnnouncement display;
    display.id = UUID(0x5EED0100u, 1, 2, 3);
    display.name = name;
    const QString expected = QString::fromStdString(name);
    QQuickItem* row = nullptr;
    // Displays an earlier test announced may still be listed beside it.
    ASSERT_TRUE(WaitFor([&] {
        sender.Send(display);
        ProcessEventsFor(100);
        for (QQuickItem* item : m_list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (item->property("delegateDisplayName").toString() == expected) {
                row = item;
            }
        }
        return row != nullptr;
    }));
    ProcessEventsFor(300);
    const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QTest::mouseMove(m_scene->view.get(), centre - QPoint(3, 0));
    QTest::mouseMove(m_scene->view.get(), centre);
    QString shown;
    EXPECT_TRUE(WaitFor(
        [&] {
            shown = ShownToolTip().isEmpty() ? shown : ShownToolTip();
            return shown == expected;
        },
        10000))
        << "shown: \"" << shown.toStdString() << "\"";
    EXPECT_FALSE(ToolTipDrawsAnImage());
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

}  // namespace
