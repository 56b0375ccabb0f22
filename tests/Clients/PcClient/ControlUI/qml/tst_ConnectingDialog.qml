import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The connecting dialog's type sizes and its button.
Item {
    width: 800
    height: 600

    ConnectingDialog {
        id: dialog
        anchors.fill: parent
    }

    TestCase {
        name: "ConnectingDialog"
        when: windowShown

        function init() {
            connectingLogic.clearCalls()
            dialog.visible = true
            dialog.enabled = true
        }

        function repeat(length) {
            var text = ""
            while (text.length < length)
                text += "x"
            return text
        }

        function test_fontShrinksWithTheMessage_data() {
            return [
                {tag: "24", length: 24, size: "gFontPixelSizeXL"},
                {tag: "25", length: 25, size: "gFontPixelSizeL"},
                {tag: "54", length: 54, size: "gFontPixelSizeL"},
                {tag: "55", length: 55, size: "gFontPixelSizeM"},
                {tag: "60", length: 60, size: "gFontPixelSizeM"}
            ]
        }

        function test_fontShrinksWithTheMessage(data) {
            dialog.connectionMessage = repeat(data.length)
            compare(findChild(dialog, "connectingDialogMessage").font.pixelSize, Common[data.size])
        }

        function test_cancelCancelsTheAttempt() {
            dialog.buttonText = Common.connectingDialogCancel
            findChild(dialog, "connectingDialogButton").clicked()
            compare(connectingLogic.calls, ["cancelInProgressConnection()"])
            verify(!dialog.visible)
        }

        function test_okOnlyCloses() {
            dialog.buttonText = Common.connectingDialogOK
            findChild(dialog, "connectingDialogButton").clicked()
            compare(connectingLogic.calls, [])
            verify(!dialog.visible)
        }
    }
}
