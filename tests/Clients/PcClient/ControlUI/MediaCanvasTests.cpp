/*
 * Drives a MediaCanvas with no real display or window behind it: RecordingSession takes the place
 * of the display connection and RecordingScene that of the items on the screen, and both log the
 * calls they get as short strings. A test sets layouts, results or stack members on these fakes,
 * calls the canvas as the UI would, and compares the logs and the emitted signals. The logs are
 * compared whole, so an extra call or a changed order fails a test, and they are cleared between
 * steps where only the later calls matter.
 */
#include "MediaCanvas.h"
#include "RecordingCanvas.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <map>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::Placed;
using tavrelo::vantorra::client::test::RecordingScene;
using tavrelo::vantorra::client::test::RecordingSession;
using tavrelo::vantorra::client::test::Short;

namespace {

// The recorded calls name an element by one digit, the repeated digit of its first field: kImage
// (0x11) is logged as 1, kStack (0x33) as 3. Keep the digits distinct, or the expected calls can
// no longer tell two elements apart.
const UUID kImage(0x11, 1, 1, 1);
const UUID kVideo(0x22, 2, 2, 2);
const UUID kStack(0x33, 3, 3, 3);
const UUID kNewStack(0x44, 4, 4, 4);
const UUID kUser(0x55, 5, 5, 5);

QString Text(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

class MediaCanvasTests : public ::testing::Test {
protected:
    // Gives kImage a place on the screen, kVideo one in the bucket and kStack the upper left
    // quarter of the screen. onResize then makes the canvas measure the scene; the rectangles and
    // drag targets that the tests expect rest on that measurement.
    void SetUp() override
    {
        session.layouts[kImage] = Placed(0, 0.25f, 0.75f, 0.75f, 0.25f, -1.0f);
        session.layouts[kVideo] = Placed(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        session.layouts[kStack] = Placed(0, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f);
        scene.stackId = Text(kStack);
        canvas.onResize();
    }

    RecordingSession session;
    RecordingScene scene;
    // Declared after the two fakes because it is built with their addresses; it is also destroyed
    // before them.
    MediaCanvas canvas{&session, &scene};
};

using Calls = std::vector<std::string>;

// Layout edges count y upwards, so kImage's top is (1 - 0.75) * 450 = 112.5 and its left 0.25 *
// 800 = 200, relative to the on-screen area and without that area's offset of (100, 50). For
// kVideo the side is 0.8 * 100 = 80 and the gap 0.13 * 80 = 10.4, so slot 1 starts at 10.4 + 80 +
// 10.4 = 100.8.
TEST_F(MediaCanvasTests, PlacementsFromTheLayout)
{
    EXPECT_EQ(canvas.onScreenRect(), QRectF(100, 50, 800, 450));
    EXPECT_EQ(canvas.getMediaDestPos(Text(kImage), false), QRectF(200, 112.5, 400, 225));
    const QRectF bucket = canvas.getMediaDestPos(Text(kVideo), false);
    EXPECT_NEAR(bucket.y(), 100.8, 1e-4);
    EXPECT_EQ(bucket.width(), 80);
    // The pair holds the media area, which is the layout's area plus one, and the stacking value:
    // order -1 counts as 0 and gives 0.2, order 1 gives 0.2 + 0.5 = 0.7.
    EXPECT_EQ(canvas.getDestArea(Text(kImage)), (QVariantList{1, 0.2f}));
    EXPECT_EQ(canvas.getDestArea(Text(kVideo)), (QVariantList{2, 0.7f}));

    // Unknown elements and the time outside a session.
    EXPECT_EQ(canvas.getMediaDestPos(Text(kUser), false), QRectF(0, 0, 0, 0));
    EXPECT_EQ(canvas.getDestArea(Text(kUser)), (QVariantList{3, 0.2f}));
    // kImage still has its layout here, but it is not used without a connection. The rectangle
    // then has a size of 0.25, not the zero size of an unknown element, while the area pair is the
    // same in both cases.
    session.connected = false;
    EXPECT_EQ(canvas.getMediaDestPos(Text(kImage), false), QRectF(0, 0, 0.25, 0.25));
    EXPECT_EQ(canvas.getDestArea(Text(kImage)), (QVariantList{3, 0.2f}));
}

TEST_F(MediaCanvasTests, ScaledSceneIsMeasuredInItemUnits)
{
    // At scale 0.5 the measured 400 x 225 is divided back to 800 x 450, and the corner (10, 20) is
    // left as measured. The spy is created after setIgnoreResize, so the one signal counted comes
    // from onResize.
    scene.onScreen = QRectF(10, 20, 400, 225);
    canvas.setIgnoreResize(true, 0.5f);
    QSignalSpy positions(&canvas, &MediaCanvas::allPositionsChanged);
    canvas.onResize();
    EXPECT_EQ(canvas.onScreenRect(), QRectF(10, 20, 800, 450));
    EXPECT_EQ(canvas.dropZoneRect(), QRectF(950, 0, 200, 1200));
    EXPECT_EQ(positions.count(), 1);
}

TEST_F(MediaCanvasTests, DragProtocol)
{
    QSignalSpy clears(&canvas, &MediaCanvas::dropProposalClear);
    // Media area 1 is sent to the session as layout area 0. The later points become fractions of
    // the area they hit, with y upwards: (300, 162.5) gives x = 200 / 800 = 0.25 and y = 1 - 112.5
    // / 450 = 0.75, and (975, 450) gives 25 / 100 = 0.25 and 1 - 450 / 600 = 0.25 in the bucket.
    canvas.mediaDragBegin(Text(kImage), 1, 0.1f, 0.7f);
    EXPECT_TRUE(canvas.isUserCurrentlyDragging());
    canvas.mediaDrag(Text(kImage), 300, 162.5f);  // on screen
    canvas.mediaDrag(Text(kImage), 20, 20);       // outside both: nothing
    canvas.mediaDrag(Text(kImage), 975, 450);     // the bucket
    // Plays the display's part: by the time the drag ends, the layout already has the item in the
    // bucket, in line with the drop point.
    session.layouts[kImage].area = 1;
    canvas.mediaDragEnd(Text(kImage), 975, 450);
    EXPECT_FALSE(canvas.isUserCurrentlyDragging());
    EXPECT_EQ(session.calls,
              (Calls{"DragBegin 1 0 0.1 0.7", "Drag 1 0 0.25 0.75", "Drag 1 1 0.25 0.25", "DragComplete 1 1"}));
    EXPECT_EQ(scene.calls, (Calls{"Reparent 1 drag", "Reparent 1 bucket"}));
    ASSERT_EQ(clears.count(), 1);
    EXPECT_EQ(clears.at(0).at(0).toInt(), 3);
}

TEST_F(MediaCanvasTests, FailedDragCallsChangeNothingElse)
{
    // A refused DragBegin must not move the item into the drag layer, so no re-parenting is
    // logged.
    session.dragResult = RESULT_FAIL;
    canvas.mediaDragBegin(Text(kImage), 1, 0.5f, 0.5f);
    EXPECT_TRUE(scene.calls.empty());
    // An element the display forgot: no completion, no move.
    session.layouts.erase(kImage);
    session.calls.clear();
    canvas.mediaDragEnd(Text(kImage), 0, 0);
    EXPECT_TRUE(session.calls.empty());
    EXPECT_TRUE(scene.calls.empty());
    // The drag state is cleared even though the element has no layout left; otherwise the canvas
    // would go on believing that an item is held.
    EXPECT_FALSE(canvas.isUserCurrentlyDragging());
}

TEST_F(MediaCanvasTests, OutsideASessionNothingIsSent)
{
    session.connected = false;
    canvas.mediaDragBegin(Text(kImage), 1, 0.5f, 0.5f);
    canvas.mediaDrag(Text(kImage), 300, 200);
    canvas.mediaDragEnd(Text(kImage), 300, 200);
    canvas.createStack(Text(kImage));
    canvas.removeAllMediaFromStack(Text(kStack));
    // Reports true although nothing is sent, so a caller can't take the result as proof that the
    // display got the order.
    EXPECT_TRUE(canvas.reorderSingleStackItem(Text(kStack), Text(kImage), ""));
    EXPECT_TRUE(session.calls.empty());
    EXPECT_FALSE(canvas.isStackEditing());
}

TEST_F(MediaCanvasTests, ContainerChanges)
{
    struct Case {
        const char* name;
        int area;
        bool dragged;
        Calls scene;
        int willChange;
    };
    const Case cases[] = {
        {"on screen", 1, false, {"Reparent 1 osa"}, 0},
        {"bucket", 2, false, {"Reparent 1 bucket"}, 0},
        {"other area", 3, false, {}, 0},
        {"in a stack", 4, false, {}, 0},
        // The held item stays in the user's hand and only resizes.
        {"held", 2, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.calls.clear();
        // Puts the canvas in a state without a running drag. Whatever this logs on the scene is
        // cleared on the next line, so the comparison sees containerChange alone.
        canvas.mediaDragEnd(Text(kVideo), 0, 0);
        scene.calls.clear();
        if (c.dragged) {
            session.dragResult = RESULT_FAIL;  // keeps the drag begin from re-parenting
            // The item counts as held although the session refuses the drag, and the "held" case
            // relies on that: it expects mediaWillChangeContainer and no re-parenting.
            canvas.mediaDragBegin(Text(kImage), 1, 0.5f, 0.5f);
            session.dragResult = RESULT_OK;
        }
        QSignalSpy willChange(&canvas, &MediaCanvas::mediaWillChangeContainer);
        canvas.containerChange(Text(kImage), c.area);
        EXPECT_EQ(scene.calls, c.scene);
        EXPECT_EQ(willChange.count(), c.willChange);
    }
}

TEST_F(MediaCanvasTests, EditedStackMovedOffScreenLeavesTheEditorFirst)
{
    canvas.startStackEditing(Text(kStack));
    EXPECT_EQ(scene.calls, (Calls{"EditState 3"}));
    QSignalSpy hide(&canvas, &MediaCanvas::hideStackPlaceholder);
    // Area 2 is the bucket, where the stack can't stay open for editing. The editor closes, the
    // placeholder is hidden once, and the move to the bucket is the last thing the scene is told.
    canvas.containerChange(Text(kStack), 2);
    EXPECT_FALSE(canvas.isStackEditing());
    EXPECT_EQ(hide.count(), 1);
    EXPECT_EQ(scene.calls.back(), "Reparent 3 bucket");
}

TEST_F(MediaCanvasTests, DragsWhileAStackIsEdited)
{
    session.stacks[kStack] = {kVideo};
    canvas.startStackEditing(Text(kStack));
    scene.calls.clear();
    QSignalSpy over(&canvas, &MediaCanvas::draggingOverStack);

    // A non-member dragged over the stack is added once, behind the last.
    canvas.mediaDragBegin(Text(kImage), 1, 0.5f, 0.5f);
    canvas.mediaDrag(Text(kImage), 350, 150);
    canvas.mediaDrag(Text(kImage), 360, 160);
    // Add is the first call logged, so beginning a drag while a stack is edited sends no
    // DragBegin. The entry reads as stack 3, the added items, then the item they go behind.
    EXPECT_EQ(session.calls, (Calls{"Add 3 [1] 2"}));

    // A member over the stack reorders the grid: nothing is sent.
    session.calls.clear();
    // The member list is set by hand to what the display would report after the add; from here on
    // kImage counts as a member.
    session.stacks[kStack] = {kVideo, kImage};
    canvas.mediaDrag(Text(kImage), 370, 170);
    ASSERT_EQ(over.count(), 1);
    // The position is relative to the stack's grid, which starts at (300, 100) in the scene: 370 -
    // 300 = 70 and 170 - 100 = 70. The count of one shows that the two earlier drags, when kImage
    // was no member, did not emit the signal.
    EXPECT_EQ(over.at(0).at(2).toFloat(), 70.0f);
    EXPECT_EQ(over.at(0).at(3).toFloat(), 70.0f);
    EXPECT_TRUE(session.calls.empty());

    // Out over the on-screen area: out of the stack and onto the screen,
    // with no drag position.
    canvas.mediaDrag(Text(kImage), 700, 400);
    EXPECT_EQ(session.calls, (Calls{"Remove 3 [1]", "OnScreen 1"}));
    EXPECT_EQ(scene.calls, (Calls{"Reparent 1 osa"}));

    // The end only tells the items to take their places again.
    session.calls.clear();
    QSignalSpy positions(&canvas, &MediaCanvas::allPositionsChanged);
    QSignalSpy clears(&canvas, &MediaCanvas::dropProposalClear);
    canvas.mediaDragEnd(Text(kImage), 700, 400);
    EXPECT_TRUE(session.calls.empty());
    EXPECT_EQ(positions.count(), 1);
    EXPECT_EQ(clears.count(), 1);
}

TEST_F(MediaCanvasTests, AddingToAnEmptyStackPutsTheItemFirst)
{
    session.stacks[kStack] = {};
    canvas.startStackEditing(Text(kStack));
    canvas.mediaDragBegin(Text(kImage), 2, 0.5f, 0.5f);
    canvas.mediaDrag(Text(kImage), 400, 200);
    // With no last member to go behind, the predecessor is the nil id, which means the front.
    EXPECT_EQ(session.calls, (Calls{"Add 3 [1] nil"}));
}

TEST_F(MediaCanvasTests, StackCommands)
{
    struct Case {
        const char* name;
        std::vector<UUID> userMedia;
        std::vector<UUID> stacked;
        RESULT addResult;
        Calls calls;
    };
    // Media already in a stack is left out: of kImage and kVideo only the loose kImage goes into
    // the new stack 4. If nothing is loose, no stack is created, and if the add fails, the new
    // stack is unpublished so that no empty one stays behind.
    const Case cases[] = {
        {"loose media", {kImage, kVideo}, {kVideo}, RESULT_OK, {"CreateStack", "Add 4 [1] nil"}},
        {"all stacked", {kImage}, {kImage}, RESULT_OK, {}},
        {"add fails", {kImage}, {}, RESULT_FAIL, {"CreateStack", "Add 4 [1] nil", "Unpublish 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.calls.clear();
        session.userMedia = c.userMedia;
        session.stacked = c.stacked;
        session.addResult = c.addResult;
        canvas.createStackOfUserMedia(Text(kUser));
        EXPECT_EQ(session.calls, c.calls);
        EXPECT_FALSE(canvas.isStackEditing());
    }

    session.calls.clear();
    session.addResult = RESULT_OK;
    // Unlike createStackOfUserMedia, this opens the editor on the new stack.
    canvas.createStack(Text(kImage));
    EXPECT_EQ(session.calls, (Calls{"CreateStack", "Add 4 [1] nil"}));
    EXPECT_EQ(canvas.editedStackId(), Text(kNewStack));

    session.calls.clear();
    session.stacks[kStack] = {kImage, kVideo};
    canvas.removeAllMediaFromStack(Text(kStack));
    // An empty predecessor id is sent as nil, the same form that Add uses for the front.
    EXPECT_TRUE(canvas.reorderSingleStackItem(Text(kStack), Text(kVideo), ""));
    EXPECT_TRUE(canvas.reorderSingleStackItem(Text(kStack), Text(kImage), Text(kVideo)));
    canvas.setStackFocusElement(Text(kStack), Text(kVideo));
    EXPECT_EQ(session.calls, (Calls{"Remove 3 [1,2]", "Reorder 3 [2] nil", "Reorder 3 [1] 2", "Focus 3 2"}));
}

TEST_F(MediaCanvasTests, CreatingAStackThatFailsOpensNoEditor)
{
    session.createResult = RESULT_FAIL;
    canvas.createStack(Text(kImage));
    // There is no stack to fill or take back, so neither Add nor Unpublish may follow.
    EXPECT_EQ(session.calls, (Calls{"CreateStack"}));
    EXPECT_FALSE(canvas.isStackEditing());
}

TEST_F(MediaCanvasTests, RemovingTheEditedStackClosesTheEditor)
{
    canvas.startStackEditing(Text(kStack));
    QSignalSpy hide(&canvas, &MediaCanvas::hideStackPlaceholder);
    // The removal of some other element must leave the open editor alone.
    canvas.stackRemoved(Text(kVideo));
    EXPECT_TRUE(canvas.isStackEditing());
    canvas.stackRemoved(Text(kStack));
    EXPECT_FALSE(canvas.isStackEditing());
    EXPECT_EQ(hide.count(), 1);
    // Any id ends whatever is edited.
    canvas.startStackEditing(Text(kStack));
    canvas.endStackEditing(QString());
    EXPECT_EQ(canvas.editedStackId(), QString());
}

}  // namespace
