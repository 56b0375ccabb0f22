import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import "KeysBack.js" as KeysBack

// Asks whether to leave the display before disconnecting. Return answers
// with the button that has the focus (Yes at first), Escape says No; Tab
// stays on the two buttons. Closed with the keys, it hands them back
// (KeysBack.js).
Rectangle {
    id: leaveDialog

    // The control that opens it, and the item that had the keys then.
    property Item pOpener: null
    property Item pKeysBefore: null

    function open() {
        if (!visible)
            pKeysBefore = Window.activeFocusItem
        opacity = 1.0
        enabled = true
        visible = true
        yesButton.forceActiveFocus()
    }

    function leave() {
        connectingLogic.disconnectPushed()
        connectingLogic.disconnectFromDisplay()
        close()
    }

    function close() {
        // Disabled, it lets go of the keys: whether it had them is read first.
        var hadKeys = KeysBack.heldBy(leaveDialog, Window.activeFocusItem)
        opacity = 0.0
        enabled = false
        visible = false
        if (hadKeys)
            KeysBack.giveBack(pKeysBefore, pOpener)
        pKeysBefore = null
    }

    anchors.fill: parent
    z: 10
    color: Common.transparentOverlayBgColor
    visible: false
    enabled: false

    // Every hide of an open dialog, by a button or by close(), dismisses it.
    onEnabledChanged: {
        if (!enabled)
            connectingLogic.disconnectDismissed()
    }

    Keys.onReturnPressed: noButton.activeFocus ? close() : leave()
    Keys.onEnterPressed: noButton.activeFocus ? close() : leave()
    Keys.onEscapePressed: close()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.max(parent.width * 0.6, buttonRow.width + 2 * buttonRow.spacing)
        height: Math.max(1.5 * column.height, parent.height * 0.4)
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Column {
            id: column
            anchors.centerIn: parent
            spacing: yesButton.height

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.round(contentBox.width * 0.75)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                text: Common.leaveMessage
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeL
            }

            Row {
                id: buttonRow
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: yesButton.height

                Button {
                    id: noButton
                    objectName: "leaveDialogNoButton"
                    text: "    " + Common.leaveDialogNoButtonText + "    "
                    style: Common.styles.plainButtonB
                    KeyNavigation.tab: yesButton
                    KeyNavigation.backtab: yesButton
                    onClicked: leaveDialog.close()
                }

                Button {
                    id: yesButton
                    objectName: "leaveDialogYesButton"
                    text: "    " + Common.leaveDialogYesButtonText + "    "
                    style: Common.styles.plainButtonB
                    KeyNavigation.tab: noButton
                    KeyNavigation.backtab: noButton
                    onClicked: leaveDialog.leave()
                }
            }
        }
    }
}
