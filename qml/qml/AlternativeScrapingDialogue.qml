import QtQuick 2.2
import QtQuick.Controls 1.2

// Asks, after an application window was shared, whether it should be
// captured with the slower method that sees windows the fast one cannot.
Rectangle {
    id: alternativeScrapingDialog

    property string appWindowMediaId: ""

    function open() {
        visible = true
        enabled = true
    }

    function close() {
        visible = false
        enabled = false
    }

    anchors.fill: parent
    color: Common.a_bgColor1
    visible: false
    enabled: false

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.round(parent.width * 0.8)
        height: Math.round(parent.height * 0.8)
        color: Common.dialogBg1Color

        Text {
            id: question
            anchors.top: parent.top
            anchors.topMargin: height
            anchors.left: parent.left
            anchors.right: parent.right
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Common.dialogTxt1Color
            font.pixelSize: Common.gFontPixelSizeXL
            text: Common.alternativeScrapingHeaderQuestion
        }

        Flickable {
            id: detailArea
            anchors.top: question.bottom
            anchors.bottom: noButton.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: question.height
            clip: true
            contentHeight: detailText.paintedHeight
            contentWidth: width

            Text {
                id: detailText
                width: detailArea.width
                wrapMode: Text.WordWrap
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeL
                text: Common.alternativeScrapingDetailedMessageText
            }
        }

        MyScrollBar {
            flickable: detailArea
            width: Math.round(Common.gFontPixelSizeXS / 2)
            radiusSize: Math.round(width / 2)
            pHandleColor: "#33ffffff"
            pTrackColor: "transparent"
            anchors.right: contentBox.right
            anchors.rightMargin: Math.round(question.height / 2 - width / 2)
            visible: detailText.paintedHeight > detailArea.height
        }

        Button {
            id: noButton
            objectName: "alternativeScrapingNoButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Math.round(height / 2)
            text: Common.alternativeScrapingNoWindowFineText
            style: Common.styles.plainButtonB
            onClicked: alternativeScrapingDialog.close()
        }

        Button {
            id: yesButton
            objectName: "alternativeScrapingYesButton"
            anchors.right: noButton.left
            anchors.bottom: parent.bottom
            anchors.margins: Math.round(height / 2)
            text: Common.alternativeScrapingYesUseAlternateText
            style: Common.styles.plainButtonB
            onClicked: {
                vantorraLogic.addMediaToScrapingWhiteList(alternativeScrapingDialog.appWindowMediaId)
                alternativeScrapingDialog.close()
            }
        }
    }
}
