/*
 * Checks the arithmetic behind the canvas through static functions that take all their input as
 * arguments, so there is no fixture and the tests can run in any order. Most tests walk a table of
 * named cases. Together they cover the path from a layout to a rectangle and stacking value, the
 * measuring of the reference areas those rectangles are based on, and the way back from a scene
 * point to an area and a position within it.
 */
#include "MediaGeometry.h"
#include "RecordingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::Placed;

namespace {

using Layout = MediaGeometry::Layout;

// The tolerance absorbs the rounding that comes from float edges and factors such as 0.8 and 0.13.
// In the table tests, the caller's SCOPED_TRACE tells which case failed.
void ExpectRect(const QRectF& rect, double x, double y, double w, double h)
{
    EXPECT_NEAR(rect.x(), x, 1e-3);
    EXPECT_NEAR(rect.y(), y, 1e-3);
    EXPECT_NEAR(rect.width(), w, 1e-3);
    EXPECT_NEAR(rect.height(), h, 1e-3);
}

TEST(MediaGeometryTests, AreasMapBothWays)
{
    struct Case {
        int32_t layout;
        int media;
    };
    // Known areas differ by one between the two numberings. Any other layout value, such as 7 or
    // -1, becomes media area 3, and in the loop below the unknown media areas 0 and 9 become
    // layout area 2, so neither can pass for a real place.
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{7, 3}, Case{-1, 3}}) {
        EXPECT_EQ(MediaGeometry::MediaAreaFromLayout(c.layout), c.media) << c.layout;
    }
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{2, 0}, Case{2, 9}}) {
        EXPECT_EQ(MediaGeometry::LayoutAreaFromMedia(c.media), c.layout) << c.media;
    }
}

TEST(MediaGeometryTests, DestinationRectangles)
{
    const QSizeF onScreen(800, 450);
    const QSizeF dropZone(100, 600);
    struct Case {
        const char* name;
        Layout layout;
        double x, y, w, h;
    };
    // A bucket square has a side of 0.8 * 100 = 80 and is centred at x = 10. Slot n starts at 10.4
    // + n * 90.4, so slot 1 is at 100.8. A negative or NaN order is taken as slot 0, which keeps
    // the square inside the drop zone. Areas other than the screen and the bucket give an empty
    // rectangle.
    const Case cases[] = {
        // y counts upwards: y1 is the top edge.
        {"on screen", Placed(0, 0.25f, 0.75f, 0.75f, 0.25f, -1.0f), 200, 112.5, 400, 225},
        {"full screen", Placed(0, 0.0f, 1.0f, 1.0f, 0.0f, 3.0f), 0, 0, 800, 450},
        // The bucket ignores the layout's edges: squares of 0.8 Wd, 0.13 of
        // a side apart.
        {"bucket first", Placed(1, 0.3f, 0.9f, 0.4f, 0.1f, 0.0f), 10, 10.4, 80, 80},
        {"bucket second", Placed(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f), 10, 100.8, 80, 80},
        {"bucket negative order", Placed(1, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f), 10, 10.4, 80, 80},
        {"bucket NaN order", Placed(1, 0.0f, 0.0f, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()), 10, 10.4, 80,
         80},
        {"in a stack", Placed(3, 0.25f, 0.75f, 0.75f, 0.25f, 2.0f), 0, 0, 0, 0},
        {"not placed", Placed(2, 0.25f, 0.75f, 0.75f, 0.25f, 0.0f), 0, 0, 0, 0},
        {"unknown area", Placed(9, 0.25f, 0.75f, 0.75f, 0.25f, 0.0f), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRect(MediaGeometry::DestRect(c.layout, onScreen, dropZone), c.x, c.y, c.w, c.h);
    }
}

TEST(MediaGeometryTests, BucketRectangleKeepsTheLayoutsEdges)
{
    const QSizeF dropZone(100, 600);
    // Here the side comes from the layout: (0.7 - 0.2) * 100 = 50, starting at x = 20. The gap is
    // 0.13 * 50 = 6.5, so slot 1 starts at 6.5 + 50 + 6.5 = 63. A layout outside the bucket gives
    // an empty rectangle.
    ExpectRect(MediaGeometry::BucketDestRect(Placed(1, 0.2f, 0.0f, 0.7f, 0.0f, 1.0f), dropZone), 20, 63, 50, 50);
    ExpectRect(MediaGeometry::BucketDestRect(Placed(0, 0.2f, 0.0f, 0.7f, 0.0f, 1.0f), dropZone), 0, 0, 0, 0);
}

TEST(MediaGeometryTests, StackingValues)
{
    struct Case {
        const char* name;
        Layout layout;
        float value;
    };
    // The value is 0.2 + 0.5 * order in whichever area the item is, with a negative order taken as
    // 0: order 2 gives 1.2 and order 0.6 gives 0.5.
    const Case cases[] = {
        // On-screen items the display reports at -1 share the base value.
        {"on screen at -1", Placed(0, 0, 0, 0, 0, -1.0f), 0.2f},
        {"on screen at 1", Placed(0, 0, 0, 0, 0, 1.0f), 0.7f},
        {"bucket slot 2", Placed(1, 0, 0, 0, 0, 2.0f), 1.2f},
        {"in a stack", Placed(3, 0, 0, 0, 0, 0.6f), 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(MediaGeometry::StackingValue(c.layout), c.value) << c.name;
    }
}

TEST(MediaGeometryTests, MeasuredReferenceRectangles)
{
    struct Case {
        const char* name;
        QPointF p1, p2;
        bool mayBeTurned, unscale;
        float scale;
        double x, y, w, h;
    };
    // A second corner to the left of the first marks a quarter turn. The axes are then exchanged:
    // from (500, 10) and (50, 810) come x = 10, y = 50, width 810 - 10 = 800 and height 500 - 50 =
    // 450. With mayBeTurned false the same corners keep their negative width of -450.
    const Case cases[] = {
        {"plain", {20, 30}, {820, 480}, true, false, 1.0f, 20, 30, 800, 450},
        // Half-size scene: sizes double, the corner stays.
        {"unscaled", {20, 30}, {420, 255}, true, true, 0.5f, 20, 30, 800, 450},
        {"scale ignored without flag", {20, 30}, {420, 255}, true, false, 0.5f, 20, 30, 400, 225},
        // A quarter turn: corners (x, y) run right to left.
        {"turned", {500, 10}, {50, 810}, true, false, 1.0f, 10, 50, 800, 450},
        {"drop zone never exchanged", {500, 10}, {50, 810}, false, false, 1.0f, 500, 10, -450, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRect(MediaGeometry::MeasureRect(c.p1, c.p2, c.mayBeTurned, c.unscale, c.scale), c.x, c.y, c.w, c.h);
    }
}

TEST(MediaGeometryTests, DragPointsLandInTheirArea)
{
    const QRectF onScreen(100, 50, 800, 450);
    const QRectF dropZone(850, 0, 100, 600);
    struct Case {
        const char* name;
        QPointF scene;
        int area;
        float x, y;
    };
    // The two areas overlap between x = 850 and 900. The point (875, 300) lies in both and is
    // measured against the drop zone: 25 / 100 = 0.25 and 1 - 300 / 600 = 0.5. Edges belong to
    // their area, as the corner case shows.
    const Case cases[] = {
        {"on screen", {300, 162.5}, MEDIA_AREA_ON_SCREEN, 0.25f, 0.75f},
        {"on screen corner", {100, 50}, MEDIA_AREA_ON_SCREEN, 0.0f, 1.0f},
        // Inside both: the bucket wins.
        {"overlap", {875, 300}, MEDIA_AREA_BUCKET, 0.25f, 0.5f},
        {"bucket", {900, 150}, MEDIA_AREA_BUCKET, 0.5f, 0.75f},
        {"outside", {50, 20}, MEDIA_AREA_NONE, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position on the screen comes from this local point, the one in the bucket from the
        // scene point.
        const QPointF local = c.scene - onScreen.topLeft();
        const MediaGeometry::DragTarget target = MediaGeometry::Locate(c.scene, dropZone, onScreen, local);
        EXPECT_EQ(target.mediaArea, c.area);
        EXPECT_NEAR(target.x, c.x, 1e-5);
        EXPECT_NEAR(target.y, c.y, 1e-5);
    }
    // Before the first measurement nothing is hit.
    EXPECT_EQ(MediaGeometry::Locate({0, 0}, QRectF(), QRectF(), {0, 0}).mediaArea, MEDIA_AREA_NONE);
}

}  // namespace
