import QtQuick 2.2
import QtQuick.Controls 1.2

// Warns that headphones were plugged in or out while the computer's audio
// is shared, and how to change the audio output back.
Rectangle {
    id: warningDialog

    function open(isHeadphones) {
        warning.text = isHeadphones ? Common.builtInAudioHeadphonePlugWarning
                                    : Common.builtInAudioHeadphoneUnplugWarning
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
    color: Common.transparentOverlayBgColor
    visible: false
    enabled: false

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: warningDialog.close()
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.round(parent.width * 0.6)
        height: Math.round(parent.height * 0.6)
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 1.1 * (warning.height + shortcut.height + okButton.height)

            Text {
                id: warning
                objectName: "headphoneWarningText"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: Common.gFontPixelSizeL
                anchors.rightMargin: Common.gFontPixelSizeL
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeL
            }

            Text {
                id: shortcut
                anchors.top: warning.bottom
                anchors.right: parent.horizontalCenter
                text: "Alt +"
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeXL
            }
            Image {
                anchors.left: shortcut.right
                anchors.verticalCenter: shortcut.verticalCenter
                height: shortcut.height
                width: shortcut.width
                fillMode: Image.PreserveAspectFit
                source: "qrc:/images/images/IconVolume.png"
            }

            Button {
                id: okButton
                objectName: "headphoneWarningOkButton"
                anchors.top: shortcut.bottom
                anchors.topMargin: height
                anchors.horizontalCenter: parent.horizontalCenter
                text: Common.errorDialogOKButtonText
                style: Common.styles.plainButtonB
                onClicked: warningDialog.close()
            }
        }
    }
}
