// The main window's size on the screen the test's X server has (built twice,
// for a 1920 x 1080 and a 2560 x 1440 screen).

#include "MainDialog.h"
#include "PcClientTestSupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>

using namespace pcclient_test;

namespace {

// Registration happens during static initialization, before main, so googletest sets the
// environment up ahead of the first test. Googletest owns the object.
const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment<QApplication>);

using WindowSizeTest = ClientTest;

TEST_F(WindowSizeTest, SizedForTheScreenAndPlacedAtTheIcon)
{
    struct Expected {
        QSize size, minimum, maximum;
    };
    // Minimum and maximum are 85 and 146 percent of the size, cut to whole pixels: a width of 722
    // gives 613 and 1054.
    const std::map<int, Expected> byScreenHeight = {
        {1080, {{722, 510}, {613, 433}, {1054, 744}}},
        {1440, {{906, 640}, {770, 544}, {1322, 934}}},
    };
    const QScreen* screen = QGuiApplication::primaryScreen();
    const auto expected = byScreenHeight.find(screen->geometry().height());
    ASSERT_NE(expected, byScreenHeight.end()) << screen->geometry().height();

    MainDialog dialog("");
    dialog.ShowUI();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    EXPECT_EQ(dialog.size(), expected->second.size);
    EXPECT_EQ(dialog.minimumSize(), expected->second.minimum);
    EXPECT_EQ(dialog.maximumSize(), expected->second.maximum);
    const QRect work = screen->availableGeometry();
    // QRect's right() is the last pixel inside, so a work area 1920 pixels wide that starts at 0
    // ends at 1919 and the dialog at 1909.
    EXPECT_EQ(dialog.geometry().right(), work.right() - 10);
    EXPECT_EQ(dialog.geometry().bottom(), work.bottom() - 10);
}

}  // namespace
