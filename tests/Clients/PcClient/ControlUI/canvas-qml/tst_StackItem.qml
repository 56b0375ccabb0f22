import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"
import "qrc:/qml/qml/StackOrder.js" as StackOrder
import "CallLog.js" as CallLog

// A stack item: the reorder requests of its editor with their preceding
// ids, the display's own reorders, Done, the flip view and the bucket.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: stackComponent
        StackItem {}
    }

    TestCase {
        name: "StackItem"
        when: windowShown

        property var stack: null

        function init() {
            vantorraLogic.myUserType = "Participant"
            vantorraLogic.clearPlacements()
            vantorraLogic.setPlacement("s1", 1, 100, 100, 300, 300, 0.2)
            stack = createTemporaryObject(stackComponent, root, {objectName: "s1"})
            var container = findChild(stack, "mediaItemContainer")
            var ids = ["a", "b", "c", "d"]
            for (var i = 0; i < ids.length; ++i)
                container.addMediaIdToStack(ids[i])
            vantorraLogic.clearCalls()
        }

        function memberIds() {
            var ids = []
            for (var i = 0; i < stack.memberModel.count; ++i)
                ids.push(stack.memberModel.get(i).delMediaId)
            return ids
        }

        function test_precedingIds_data() {
            return [
                {tag: "3 over 1", from: 3, to: 1, preceding: "a"},
                {tag: "3 over 0", from: 3, to: 0, preceding: ""},
                {tag: "1 over 3", from: 1, to: 3, preceding: "d"},
                {tag: "0 over 2", from: 0, to: 2, preceding: "c"},
                {tag: "2 over 1", from: 2, to: 1, preceding: "a"}
            ]
        }

        function test_precedingIds(data) {
            compare(StackOrder.precedingId(["a", "b", "c", "d"], data.from, data.to), data.preceding)
        }

        function test_newStackWaitsForItsPlace() {
            var fresh = createTemporaryObject(stackComponent, root, {objectName: "s2"})
            compare(fresh.width, 200)
            compare(fresh.height, 200)
            compare(fresh.x, 0)
            verify(!fresh.hasReceivedValidPos)
            vantorraLogic.setPlacement("s2", 1, 50, 60, 150, 120, 0.2)
            vantorraLogic.allPositionsChanged()
            tryCompare(fresh, "x", 50)
            tryCompare(fresh, "height", 120)
            verify(fresh.hasReceivedValidPos)
        }

        // The member dragged over a grid cell moves there, and the display
        // learns which member it now follows.
        function test_dragOverTheEditorsGridReorders() {
            stack.state = "stackEdit"
            var grid = findChild(stack, "memberGrid")
            tryVerify(function () { return grid.width > 0 && grid.count === 4 })
            var cell = grid.cellWidth
            verify(Math.floor(grid.width / cell) >= 2)
            // The cells exist once the grid has laid them out.
            tryVerify(function () { return grid.indexAt(cell / 2, cell / 2) === 0 })
            // Over cell 0: first place.
            var p = grid.mapToItem(stack, cell / 2, cell / 2)
            vantorraLogic.draggingOverStack("s1", "c", p.x, p.y)
            compare(memberIds(), ["c", "a", "b", "d"])
            compare(CallLog.named(vantorraLogic, "reorderSingleStackItem"), [["s1", "c", ""]])
            // Over its own cell, or for another stack: nothing.
            vantorraLogic.draggingOverStack("s1", "c", p.x, p.y)
            vantorraLogic.draggingOverStack("s9", "a", p.x, p.y)
            compare(CallLog.named(vantorraLogic, "reorderSingleStackItem").length, 1)
            // Cell 0 over cell 1: after the member now in cell 1.
            p = grid.mapToItem(stack, 1.5 * cell, cell / 2)
            vantorraLogic.draggingOverStack("s1", "c", p.x, p.y)
            compare(memberIds(), ["a", "c", "b", "d"])
            compare(CallLog.named(vantorraLogic, "reorderSingleStackItem")[1], ["s1", "c", "a"])
        }

        function test_displayReorderUpdatesTheList_data() {
            return [
                {tag: "reversed", order: ["d", "c", "b", "a"]},
                {tag: "one moved", order: ["b", "a", "c", "d"]},
                {tag: "unknown ids passed over", order: ["x", "d"], expected: ["a", "d", "b", "c"]},
                {tag: "unchanged", order: ["a", "b", "c", "d"]}
            ]
        }

        function test_displayReorderUpdatesTheList(data) {
            stack.updateStackItemOrder(data.order)
            compare(memberIds(), data.expected !== undefined ? data.expected : data.order)
            compare(vantorraLogic.calls.length, 0)
        }

        function test_doneUnstacksASingleMember_data() {
            return [
                {tag: "one member", keep: 1, unstacks: true},
                {tag: "two members", keep: 2, unstacks: false}
            ]
        }

        function test_doneUnstacksASingleMember(data) {
            var container = findChild(stack, "mediaItemContainer")
            var ids = ["a", "b", "c", "d"]
            for (var i = data.keep; i < ids.length; ++i)
                container.removeMediaFromStack(ids[i])
            stack.state = "stackEdit"
            mouseClick(findChild(stack, "editDoneButton"))
            compare(stack.state, "")
            compare(CallLog.named(vantorraLogic, "endStackEditing"), [["s1"]])
            compare(CallLog.named(vantorraLogic, "removeAllMediaFromStack").length, data.unstacks ? 1 : 0)
        }

        function test_memberCountAndFocusFollowTheList() {
            var count = findChild(stack, "memberCount")
            compare(count.text, "4")
            compare(stack.focusMediaId, "a")
            findChild(stack, "mediaItemContainer").removeMediaFromStack("a")
            compare(count.text, "3")
            compare(stack.focusMediaId, "b")
        }

        function test_flipViewArrowsWrapAround() {
            stack.state = "stackFlip"
            var flip = findChild(stack, "flipView")
            tryVerify(function () { return flip.visible })
            stack.forceActiveFocus()
            var view = flip.children[0]
            view.forceActiveFocus()
            view.currentIndex = 3
            keyClick(Qt.Key_Right)
            compare(view.currentIndex, 0)
            compare(CallLog.named(vantorraLogic, "setStackFocusElement"), [["s1", "a"]])
            keyClick(Qt.Key_Left)
            compare(view.currentIndex, 3)
            compare(stack.focusMediaId, "d")
        }

        function test_aStackMovedToTheBucketLeavesTheEditor_data() {
            return [{tag: "editor", state: "stackEdit"}, {tag: "flip view", state: "stackFlip"}]
        }

        function test_aStackMovedToTheBucketLeavesTheEditor(data) {
            stack.state = data.state
            vantorraLogic.setPlacement("s1", 2, 10, 10, 80, 80, 0.2)
            vantorraLogic.allPositionsChanged()
            compare(stack.state, "")
            compare(stack.inMediaArea, 2)
        }

        function test_iconOpensTheEditorAndTheFlipView() {
            var icon = findChild(stack, "stackIcon")
            mouseClick(icon, icon.width / 2, icon.height / 2, Qt.RightButton)
            compare(CallLog.named(vantorraLogic, "startStackEditing"), [["s1"]])
            mouseClick(icon, icon.width / 2, icon.height / 2)
            compare(stack.state, "stackFlip")
        }
    }
}
