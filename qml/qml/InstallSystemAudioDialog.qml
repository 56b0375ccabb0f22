import QtQuick 2.2
import QtQuick.Controls 1.2

// Offers to install the audio driver that sharing the computer's audio
// needs.
Rectangle {
    id: installDialog

    function open() {
        opacity = 1.0
        enabled = true
        visible = true
    }

    function close() {
        opacity = 0.0
        enabled = false
        visible = false
    }

    anchors.fill: parent
    z: 10
    color: Common.a_bgColor1
    visible: false
    enabled: false

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: installDialog.close()
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.round(parent.width * 0.6)
        height: Math.round(parent.height * 0.5)
        radius: 4 * Common.gSizeMult
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Column {
            anchors.centerIn: parent
            spacing: yesButton.height

            Text {
                id: message
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.round(contentBox.width * 0.9)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: Common.installAudioText
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeL
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: message.paintedHeight

                Button {
                    id: yesButton
                    objectName: "installAudioYesButton"
                    text: Common.buttonYesConfirmationText
                    style: Common.styles.plainButtonA
                    onClicked: {
                        vantorraLogic.installSystemAudio()
                        installDialog.close()
                    }
                }
                Button {
                    objectName: "installAudioNoButton"
                    text: Common.buttonNoConfirmationText
                    style: Common.styles.plainButtonA
                    onClicked: installDialog.close()
                }
            }
        }
    }
}
