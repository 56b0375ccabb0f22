import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"
import "CallLog.js" as CallLog

// A media item on its own: placement from the layout, the drag protocol with
// its dead zone, wheel scaling, quick view, menus and thumbnails.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: mediaComponent
        MediaItem {}
    }

    TestCase {
        name: "MediaItem"
        when: windowShown

        property var item: null

        function init() {
            Common.gPixelDensity = 4 // a dead zone of 20 pixels
            vantorraLogic.myUserType = "Participant"
            vantorraLogic.clearPlacements()
            vantorraLogic.setPlacement("m1", 1, 200, 100, 100, 100, 0.2)
            item = createTemporaryObject(mediaComponent, root, {objectName: "m1", ownerUserId: "owner"})
            vantorraLogic.allPositionsChanged()
            // Let the place animations finish.
            tryCompare(item, "x", 200)
            tryCompare(item, "width", 100)
            vantorraLogic.clearCalls()
        }

        function test_placementFollowsTheLayout_data() {
            return [
                {tag: "on screen", area: 1, x: 40, y: 60, w: 120, h: 90, stacking: 0.7, z: 0.0},
                {tag: "on screen base depth", area: 1, x: 10, y: 20, w: 30, h: 40, stacking: 0.2, z: 0.5},
                {tag: "bucket", area: 2, x: 10, y: 10, w: 80, h: 80, stacking: 0.2, z: 0.0}
            ]
        }

        function test_placementFollowsTheLayout(data) {
            vantorraLogic.setPlacement("m1", data.area, data.x, data.y, data.w, data.h, data.stacking)
            vantorraLogic.allPositionsChanged()
            tryCompare(item, "x", data.x)
            tryCompare(item, "y", data.y)
            tryCompare(item, "width", data.w)
            tryCompare(item, "height", data.h)
            compare(item.inMediaArea, data.area)
            fuzzyCompare(item.z, data.z, 1e-6)
        }

        function test_pressInsideTheDeadZoneSendsNothingAndSnapsBack() {
            mousePress(root, 250, 150)
            for (var dx = 3; dx <= 15; dx += 3)
                mouseMove(root, 250 + dx, 150)
            mouseRelease(root, 265, 150)
            compare(vantorraLogic.calls.length, 0)
            compare(item.x, 200)
            compare(item.y, 100)
        }

        function test_dragSendsBeginMovesAndEnd() {
            // Grab point 10 from the left, 30 from the top of a 100 x 100 item.
            mousePress(root, 210, 130)
            for (var dx = 10; dx <= 80; dx += 10)
                mouseMove(root, 210 + dx, 130 + dx / 2)
            mouseRelease(root, 290, 170)
            var begins = CallLog.named(vantorraLogic, "mediaDragBegin")
            compare(begins.length, 1)
            compare(begins[0][0], "m1")
            compare(begins[0][1], 1)
            fuzzyCompare(begins[0][2], 0.1, 1e-6)
            // y counted upwards from the bottom edge.
            fuzzyCompare(begins[0][3], 0.7, 1e-6)
            var moves = CallLog.named(vantorraLogic, "mediaDrag")
            verify(moves.length >= 2)
            // Each move reports the grab point in scene coordinates.
            var last = moves[moves.length - 1]
            var hot = item.mapToItem(null, item.hotX, item.hotY)
            fuzzyCompare(last[1], hot.x, 1)
            fuzzyCompare(last[2], hot.y, 1)
            var names = CallLog.names(vantorraLogic)
            compare(names[0], "mediaDragBegin")
            compare(names[names.length - 1], "mediaDragEnd")
            verify(!item.pIsDragging)
        }

        // Each move reports the pointer itself, however long the step (a
        // busy GUI thread merges moves); the release puts the grab point
        // where the pointer let go and tells that place before the end. A
        // drag of one long step, which Qt's drag never takes up, too.
        function test_theGrabPointFollowsThePointerToTheRelease_data() {
            return [
                {tag: "steps of 40", step: 40, steps: 4},
                {tag: "steps of 80", step: 80, steps: 3},
                {tag: "one long step", step: 120, steps: 1}
            ]
        }

        function test_theGrabPointFollowsThePointerToTheRelease(data) {
            // Grab point 30 from the left, 50 from the top.
            mousePress(root, 230, 150)
            var x = 230
            var sent = 0
            for (var i = 1; i <= data.steps; ++i) {
                x += data.step
                mouseMove(root, x, 150 + i)
                // Qt's drag takes the pointer up from the step after the one
                // that crossed its threshold; from then on each step tells
                // the display where the pointer is, not only the release.
                var moves = CallLog.named(vantorraLogic, "mediaDrag")
                if (i > 1)
                    compare(moves.length, sent + 1)
                if (moves.length > sent)
                    compare([moves[moves.length - 1][1], moves[moves.length - 1][2]], [x, 150 + i])
                sent = moves.length
            }
            mouseRelease(root, x + 5, 160)
            compare(CallLog.named(vantorraLogic, "mediaDragBegin").length, 1)
            var last = CallLog.named(vantorraLogic, "mediaDrag").pop()
            compare([last[1], last[2]], [x + 5, 160])
            compare(CallLog.named(vantorraLogic, "mediaDragEnd"), [["m1", x + 5, 160]])
            compare(CallLog.names(vantorraLogic).pop(), "mediaDragEnd")
            compare([item.x, item.y], [x + 5 - 30, 160 - 50])
            verify(!item.pIsDragging)
        }

        function test_wheelNotchesScale_data() {
            return [
                {tag: "one notch up", delta: 120, factor: 1.05},
                {tag: "one notch down", delta: -120, factor: 1 / 1.05},
                {tag: "two notches up", delta: 240, factor: 1.1},
                {tag: "half notch", delta: 60, factor: 1.025}
            ]
        }

        function test_wheelNotchesScale(data) {
            mouseWheel(item, 50, 50, 0, data.delta)
            var scales = CallLog.named(vantorraLogic, "scaleMediaRelative")
            compare(scales.length, 1)
            compare(scales[0][0], "m1")
            fuzzyCompare(scales[0][1], data.factor, 1e-5)
        }

        function test_doubleClickAsksForTheQuickView() {
            mouseDoubleClickSequence(item, 50, 50)
            compare(item.state, "quickview")
            compare(CallLog.named(vantorraLogic, "showQuickview"), [["m1"]])
            // The quick view fits the item's shape into 90 % of the parent.
            tryCompare(item, "height", 540)
        }

        function test_doubleClickInTheBucketDoesNothing() {
            vantorraLogic.setPlacement("m1", 2, 10, 10, 80, 80, 0.2)
            vantorraLogic.allPositionsChanged()
            tryCompare(item, "width", 80)
            vantorraLogic.clearCalls()
            mouseDoubleClickSequence(item, 40, 40)
            compare(item.state, "")
            compare(CallLog.named(vantorraLogic, "showQuickview").length, 0)
        }

        function test_menusAreMutuallyExclusive() {
            var other = createTemporaryObject(mediaComponent, root, {objectName: "m2"})
            var member = createTemporaryObject(mediaComponent, root, {objectName: "m3", stackParentId: "s1"})
            mouseClick(item, 50, 50, Qt.RightButton)
            compare(CallLog.named(vantorraLogic, "userOpenedMediaMenu"), [["m1"]])
            compare(item.state, "showMenu")
            compare(other.state, "lowLight")
            vantorraLogic.triggerCloseAllMenus()
            compare(item.state, "")
            compare(other.state, "")
            // A member does not dim for its own stack's menu.
            vantorraLogic.mediaMenuOpen("s1")
            compare(member.state, "")
            compare(item.state, "lowLight")
        }

        function test_bucketMenuShowsOnlyDelete() {
            vantorraLogic.setPlacement("m1", 2, 10, 10, 80, 80, 0.2)
            vantorraLogic.allPositionsChanged()
            tryCompare(item, "width", 80)
            mouseClick(item, 40, 40, Qt.RightButton)
            var menu = findChild(item, "itemMenu")
            verify(menu.visible)
            verify(findChild(menu, "deleteButton").visible)
            verify(!findChild(menu, "fullscreenButton").visible)
            verify(!findChild(menu, "stackButton").visible)
            verify(!findChild(menu, "aboutButton").visible)
        }

        function test_guestMayDeleteOnlyOwnPosts_data() {
            return [
                {tag: "own post", mine: true, enabled: true},
                {tag: "another's post", mine: false, enabled: false}
            ]
        }

        function test_guestMayDeleteOnlyOwnPosts(data) {
            vantorraLogic.myUserType = "Guest"
            item.isMyMedia = data.mine
            vantorraLogic.mediaMenuOpen("m1")
            var menu = findChild(item, "itemMenu")
            compare(findChild(menu, "deleteButton").enabled, data.enabled)
            verify(!findChild(menu, "stackButton").enabled)
        }

        function test_menuCommands() {
            vantorraLogic.mediaMenuOpen("m1")
            var menu = findChild(item, "itemMenu")
            mouseClick(findChild(menu, "stackButton"))
            compare(CallLog.names(vantorraLogic).slice(0, 2), ["createStack", "triggerCloseAllMenus"])
            vantorraLogic.clearCalls()
            vantorraLogic.mediaMenuOpen("m1")
            mouseClick(findChild(menu, "deleteButton"))
            compare(CallLog.names(vantorraLogic).slice(0, 2), ["triggerCloseAllMenus", "deleteMedia"])
            compare(CallLog.named(vantorraLogic, "deleteMedia"), [["m1"]])
        }

        function test_thumbnailSourceCyclesThroughDigits() {
            for (var i = 1; i <= 10; ++i) {
                item.updateThumbnail()
                compare(String(item.thumbSource), "image://thumbnails/m1" + (i % 10))
            }
        }

        function test_shrinkKeepsTheGrabPointInside() {
            // Held near the right edge, crossing into the bucket's small squares.
            item.hotXNorm = 0.9
            item.hotYNorm = 0.5
            vantorraLogic.setPlacement("m1", 2, 10, 10, 20, 20, 0.2)
            vantorraLogic.mediaWillChangeContainer("m1", 2)
            tryCompare(item, "width", 92) // 100 + (20 - 100) * 0.1
        }
    }
}
