import QtQuick 2.2
import QtQuick.Controls 1.2
import QtTest 1.0
import "qrc:/qml/qml"

// The image that keeps its native size, the scroll bar, and the clicks and
// keys the shared dialogs take.
Item {
    id: root
    width: 800
    height: 600

    MyImage {
        id: image
        source: "qrc:/images/images/closeIcon.png"
        width: 200
        height: 60
    }

    ListView {
        id: list
        width: 100
        height: 100
        model: 3
        delegate: Rectangle {
            width: 100
            height: 20
        }
    }

    MyScrollBar {
        id: scrollBar
        flickable: list
        width: 8
    }

    Triangle {
        id: triangle
        x: 500
        width: 30
        height: 60
        stroke: true
        lineWidth: 4
        antialiasing: false
        fillStyle: "#ffffff"
        strokeStyle: "#ff0000"
    }

    // A control behind the dialogs that Tab must not reach while one is open.
    Button {
        id: behind
        x: 300
        text: "Behind"
    }

    ErrorDialog {
        id: errorDialog
    }

    ConfirmDialog {
        id: confirmDialog
    }

    LeaveDialog {
        id: leaveDialog
    }

    TestCase {
        name: "SmallItems"
        when: windowShown

        function test_nativeSizeKeptNearItsHeight_data() {
            // The picture is 48 pixels high.
            return [
                {tag: "60 high", height: 60, fillMode: Image.Pad},
                {tag: "80 high", height: 80, fillMode: Image.Pad},
                {tag: "48 high", height: 48, fillMode: Image.Pad},
                {tag: "100 high", height: 100, fillMode: Image.PreserveAspectFit},
                {tag: "40 high", height: 40, fillMode: Image.PreserveAspectFit}
            ]
        }

        function test_nativeSizeKeptNearItsHeight(data) {
            image.height = data.height
            compare(image.sourceSize.height, 48)
            compare(image.fillMode, data.fillMode)
        }

        function test_scrollBarOnlyForLongLists() {
            list.model = 3
            verify(!scrollBar.visible)
            list.model = 500
            tryVerify(function () { return scrollBar.visible })
            // A very long list keeps a handle that can be grabbed.
            compare(findChild(scrollBar, "scrollBarHandle").height, 20)
            scrollBar.scrollDown()
            compare(list.contentY, 25)
            scrollBar.scrollUp()
            compare(list.contentY, 0)
        }

        // A tag chip is refilled in place, so its point must follow a new
        // outline colour as it does a new fill.
        function test_triangleRepaintsItsNewOutline() {
            function outlineIs(aRed, aBlue) {
                var colour = grabImage(triangle).pixel(triangle.width - 2, triangle.height / 2)
                return Math.round(colour.r) === aRed && Math.round(colour.b) === aBlue
            }
            tryVerify(function () { return outlineIs(1, 0) })
            triangle.strokeStyle = "#0000ff"
            tryVerify(function () { return outlineIs(0, 1) })
        }

        function test_errorDialogClosesOnAnyClick() {
            errorDialog.open("Broken")
            verify(errorDialog.visible)
            mouseClick(errorDialog, 5, 5)
            verify(!errorDialog.visible)
            errorDialog.open("Broken")
            mouseClick(errorDialog, errorDialog.width / 2, errorDialog.height / 2)
            verify(!errorDialog.visible)
        }

        // Tabs on an open dialog keep the focus in it; then each key.
        function test_dialogKeys_data() {
            return [
                {tag: "error Return", dialog: "error", keys: [Qt.Key_Return], calls: []},
                {tag: "error Enter", dialog: "error", keys: [Qt.Key_Enter], calls: []},
                {tag: "error Escape", dialog: "error", keys: [Qt.Key_Escape], calls: []},
                {tag: "leave Return", dialog: "leave", keys: [Qt.Key_Return],
                 calls: ["disconnectPushed()", "disconnectFromDisplay()", "disconnectDismissed()"]},
                {tag: "leave Escape", dialog: "leave", keys: [Qt.Key_Escape], calls: ["disconnectDismissed()"]},
                {tag: "leave Tab to No, Return", dialog: "leave", keys: [Qt.Key_Tab, Qt.Key_Return],
                 calls: ["disconnectDismissed()"]}
            ]
        }

        function test_dialogKeys(data) {
            var dialog = data.dialog === "error" ? errorDialog : leaveDialog
            behind.forceActiveFocus()
            if (data.dialog === "error")
                errorDialog.open("Broken")
            else
                leaveDialog.open()
            // An even count: the leave dialog's focus is back on Yes.
            for (var i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab)
                verify(!behind.activeFocus, "Tab " + i)
            }
            connectingLogic.clearCalls()
            for (var k = 0; k < data.keys.length; ++k)
                keyClick(data.keys[k])
            verify(!dialog.visible)
            compare(connectingLogic.calls, data.calls)
        }

        function test_confirmDialogSwallowsOverlayClicks() {
            confirmDialog.visible = true
            confirmDialog.enabled = true
            mouseClick(confirmDialog, 5, 5)
            verify(confirmDialog.visible)
            confirmDialog.visible = false
        }

        function test_leaveDialogYesAndNo() {
            connectingLogic.clearCalls()
            leaveDialog.close()
            compare(connectingLogic.calls, [])
            leaveDialog.open()
            findChild(leaveDialog, "leaveDialogYesButton").clicked()
            compare(connectingLogic.calls,
                    ["disconnectPushed()", "disconnectFromDisplay()", "disconnectDismissed()"])
            verify(!leaveDialog.visible)

            connectingLogic.clearCalls()
            leaveDialog.open()
            mouseClick(leaveDialog, 5, 5)
            verify(leaveDialog.visible)
            findChild(leaveDialog, "leaveDialogNoButton").clicked()
            compare(connectingLogic.calls, ["disconnectDismissed()"])
        }
    }
}
