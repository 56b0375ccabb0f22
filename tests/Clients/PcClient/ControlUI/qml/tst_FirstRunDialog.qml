import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml/vantorra"

// The first-run screen: which names it takes, what confirming one does, and
// the keyboard focus.
Item {
    id: root
    width: 960
    height: 540

    property int pClicksBehind: 0

    MouseArea {
        anchors.fill: parent
        onClicked: root.pClicksBehind++
    }

    // A control behind the screen that Tab must not reach.
    TextInput {
        id: behind
        width: 100
        height: 20
        activeFocusOnTab: true
    }

    FirstRunDialog {
        id: dialog
        anchors.fill: parent
    }

    TestCase {
        name: "FirstRunDialog"
        when: windowShown

        function init() {
            dialog.visible = true
            dialog.enabled = true
            var field = findChild(dialog, "firstRunNameField")
            field.text = ""
            field.forceActiveFocus()
            settingsLogic.clearCalls()
            connectingLogic.clearCalls()
        }

        function test_nameFieldTakesTheFocusAndTabStaysInside() {
            dialog.visible = false
            behind.forceActiveFocus()
            dialog.visible = true
            var field = findChild(dialog, "firstRunNameField")
            verify(field.activeFocus)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Tab)
            verify(findChild(dialog, "firstRunOkButton").activeFocus)
            keyClick(Qt.Key_Tab)
            verify(field.activeFocus)
            keyClick(Qt.Key_Backtab)
            verify(!behind.activeFocus)
        }

        function test_emptyNameIsRefused() {
            verify(!findChild(dialog, "firstRunOkButton").enabled)
            keyClick(Qt.Key_Return)
            compare(settingsLogic.calls, [])
            verify(dialog.visible)
        }

        function test_longNameStopsAt32() {
            for (var i = 0; i < 33; i++)
                keyClick(Qt.Key_A)
            compare(findChild(dialog, "firstRunNameField").text.length, 32)
        }

        function test_confirmingEndsTheFirstRun_data() {
            return [{tag: "button", key: false}, {tag: "Return", key: true}]
        }

        function test_confirmingEndsTheFirstRun(data) {
            keyClick(Qt.Key_Space)
            verify(findChild(dialog, "firstRunOkButton").enabled)
            if (data.key)
                keyClick(Qt.Key_Return)
            else
                mouseClick(findChild(dialog, "firstRunOkButton"))
            compare(settingsLogic.calls, ["setDisplayName( )", "setIsFirstRun(false)"])
            compare(connectingLogic.calls, ["firstRunDone()"])
            verify(!dialog.visible)
            verify(!dialog.enabled)
        }

        function test_clicksDoNotReachWhatIsBehind() {
            mouseClick(dialog, 5, 5)
            mouseClick(dialog, dialog.width / 2, dialog.height - 3)
            compare(root.pClicksBehind, 0)
        }

        function test_placeholderAddsThreeDots() {
            var placeholder = findChild(dialog, "firstRunNameField").placeholderText
            compare(placeholder.substr(placeholder.length - 6), "......")
        }
    }
}
