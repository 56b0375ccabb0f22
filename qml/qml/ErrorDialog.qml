import QtQuick 2.4
import QtQuick.Controls 1.2
import QtQuick.Window 2.2

// An error message over the whole screen, under its title when it has one,
// laid out as a connect error is; any click closes it, and so do Return,
// Enter and Escape. While it is up it holds the keys: the screens behind it
// take them as a session ends or starts, and it takes them back.
Rectangle {
    id: errorDialog

    function open(errorMessage, title) {
        titleText.text = title === undefined ? "" : title
        messageText.text = errorMessage
        opacity = 1.0
        enabled = true
        visible = true
        okButton.forceActiveFocus()
    }

    function close() {
        opacity = 0.0
        enabled = false
        visible = false
    }

    anchors.fill: parent
    z: 10
    color: Common.transparentOverlayBgColor
    visible: false
    enabled: false

    // After the change that took them is through.
    Window.onActiveFocusItemChanged: {
        if (visible && !okButton.activeFocus)
            Qt.callLater(holdKeys)
    }
    function holdKeys() {
        if (visible && !okButton.activeFocus)
            okButton.forceActiveFocus()
    }

    Keys.onReturnPressed: close()
    Keys.onEnterPressed: close()
    Keys.onEscapePressed: close()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: errorDialog.close()
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.round(parent.width * 0.6)
        height: Math.round(parent.height * 0.6)
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        // The title, an empty line and the message, as one block in the
        // middle of the room above the button.
        Item {
            id: messageArea
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: okButton.top
            anchors.margins: Math.round(20 * Common.gSizeMult)

            FontMetrics {
                id: lineMetrics
                font: messageText.font
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width

                Text {
                    id: titleText
                    objectName: "errorDialogTitle"
                    width: parent.width
                    visible: text !== ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    horizontalAlignment: Text.AlignHCenter
                    color: Common.dialogTxt1Color
                    font.pixelSize: messageText.font.pixelSize
                }

                // An empty line.
                Item {
                    width: parent.width
                    height: titleText.visible ? lineMetrics.height : 0
                }

                Text {
                    id: messageText
                    objectName: "errorDialogMessage"
                    width: parent.width
                    // Error texts carry names and paths from displays; a
                    // path is one long word, broken where it must be.
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    horizontalAlignment: Text.AlignHCenter
                    color: Common.dialogTxt1Color
                    font.pixelSize: Common.dialogMessageFontSize(titleText.visible ? titleText.text + "\n\n" + text : text)
                }
            }
        }

        Button {
            id: okButton
            objectName: "errorDialogOkButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: height / 2
            text: Common.errorDialogOKButtonText
            style: Common.styles.plainButtonB
            // The only control: Tab stays on it rather than reach behind.
            KeyNavigation.tab: okButton
            KeyNavigation.backtab: okButton
            onClicked: errorDialog.close()
        }
    }
}
