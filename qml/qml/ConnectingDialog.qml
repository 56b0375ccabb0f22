import QtQuick 2.2
import QtQuick.Controls 1.2

// Progress, errors and cancel of a connection attempt, over the whole
// screen. Its one button has the keyboard while it is shown: Return, Enter,
// Space and Escape all press it, and Tab stays on it.
Rectangle {
    id: connectingDialog

    property string connectionMessage: Common.connectingDialogConnecting
    property string buttonText: Common.connectingDialogCancel
    property bool pShowActivity: true
    // Its owner shows it by setting both, in either order.
    readonly property bool pShown: visible && enabled

    // The user closed it with its button or a key.
    signal dismissed

    function pressButton() {
        if (buttonText === Common.connectingDialogCancel)
            connectingLogic.cancelInProgressConnection()
        visible = false
        enabled = false
        dismissed()
    }

    color: "transparent"

    onPShownChanged: {
        if (pShown)
            dialogButton.forceActiveFocus()
    }

    Keys.onReturnPressed: pressButton()
    Keys.onEnterPressed: pressButton()
    Keys.onEscapePressed: pressButton()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: parent.width * 0.6
        height: parent.height * 0.6
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Item {
            id: messageArea
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: dialogButton.top

            Text {
                id: messageText
                objectName: "connectingDialogMessage"
                anchors.fill: parent
                anchors.margins: Math.round(20 * Common.gSizeMult)
                // A typed address or a display's name may be one long word.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                color: Common.dialogTxt1Color
                text: connectingDialog.connectionMessage
                font.pixelSize: Common.dialogMessageFontSize(connectingDialog.connectionMessage)
            }

            // An indeterminate progress line along the bottom of the message.
            Rectangle {
                id: progressLine
                visible: connectingDialog.pShowActivity
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: Math.round(20 * Common.gSizeMult)
                anchors.rightMargin: Math.round(20 * Common.gSizeMult)
                height: 1
                opacity: 0.5
                color: "transparent"

                Rectangle {
                    anchors.fill: parent
                    color: Common.primary1

                    SequentialAnimation on opacity {
                        running: progressLine.visible
                        loops: Animation.Infinite
                        NumberAnimation {
                            from: 0
                            to: 1
                            duration: 1000
                        }
                        NumberAnimation {
                            from: 1
                            to: 0
                            duration: 1000
                        }
                    }
                }
            }
        }

        Button {
            id: dialogButton
            objectName: "connectingDialogButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: height / 2
            text: connectingDialog.buttonText
            style: Common.styles.plainButtonB
            KeyNavigation.tab: dialogButton
            KeyNavigation.backtab: dialogButton
            onClicked: connectingDialog.pressButton()
        }
    }
}
