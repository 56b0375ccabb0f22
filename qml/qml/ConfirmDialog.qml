import QtQuick 2.2
import QtQuick.Controls 1.2

// An OK-or-cancel question; its owner shows and hides it through visible.
Rectangle {
    id: confirmDialog

    property string pMessage: Common.clearRecentsConfirmText
    property string pBtnOkTxt: Common.clearRecentsConfirmOKText
    property string pBtnCancelTxt: Common.clearRecentsConfirmCancelText

    signal okClicked
    signal cancelClicked

    anchors.fill: parent
    z: 10
    color: Common.transparentOverlayBgColor
    visible: false
    enabled: false

    // Clicks beside the box are swallowed.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.max(parent.width * 0.6, buttonRow.width + 2 * buttonRow.spacing)
        height: Math.max(1.65 * column.height, parent.height * 0.4)
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Column {
            id: column
            anchors.centerIn: parent
            spacing: okButton.height

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: confirmDialog.pMessage
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeL
            }

            Row {
                id: buttonRow
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: okButton.height

                Button {
                    objectName: "confirmDialogCancelButton"
                    text: confirmDialog.pBtnCancelTxt
                    style: Common.styles.plainButtonB
                    onClicked: confirmDialog.cancelClicked()
                }

                Button {
                    id: okButton
                    objectName: "confirmDialogOkButton"
                    text: confirmDialog.pBtnOkTxt
                    style: Common.styles.plainButtonB
                    onClicked: confirmDialog.okClicked()
                }
            }
        }
    }
}
