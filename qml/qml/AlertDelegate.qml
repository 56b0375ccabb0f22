import QtQuick 2.2
import QtQuick.Controls 1.2

// One alert: a user who asks to connect, or a post that awaits approval, with
// the buttons that answer it.
Item {
    id: alertDelegateRoot

    property string pAlertType: ""
    property string pId: ""
    property string pUserName: ""
    property string pMsg: ""
    property bool pApproveReject: false
    property bool pOk: false
    property string pMediaSrc: ""
    // A new digit per thumbnail makes the image fetch it anew.
    property int pThumbCounter: 2
    readonly property bool pIsMedia: pAlertType === "t_pendingMedia"

    function refreshThumbnail() {
        pThumbCounter = (pThumbCounter + 1) % 10
        pMediaSrc = "image://thumbnails/" + pId + pThumbCounter
    }

    height: (pIsMedia ? 3 : 2) * approveButton.height

    Component.onCompleted: {
        if (pIsMedia)
            refreshThumbnail()
    }

    Connections {
        target: vantorraLogic
        function onSigThumbnail(qStrMediaId) {
            if (alertDelegateRoot.pIsMedia && qStrMediaId === alertDelegateRoot.pId)
                alertDelegateRoot.refreshThumbnail()
        }
    }

    Rectangle {
        id: alertBody
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        color: Common.b_btnTextColor1
        border.width: 0

        Image {
            id: thumbnail
            objectName: "alertThumbnail"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: Math.round(height * 1.18)
            visible: alertDelegateRoot.pIsMedia
            fillMode: Image.PreserveAspectFit
            cache: false
            asynchronous: true
            source: alertDelegateRoot.pIsMedia ? alertDelegateRoot.pMediaSrc : ""
        }

        Image {
            id: userIcon
            anchors.left: parent.left
            anchors.leftMargin: Common.gFontPixelSizeS
            anchors.verticalCenter: parent.verticalCenter
            height: Math.round(alertDelegateRoot.height * 0.4)
            width: height
            visible: !alertDelegateRoot.pIsMedia
            fillMode: Image.PreserveAspectFit
            source: Common.meepleImagePath
        }

        Text {
            objectName: "alertMessage"
            anchors.left: alertDelegateRoot.pIsMedia ? thumbnail.right : userIcon.right
            anchors.right: alertDelegateRoot.pIsMedia ? parent.right : buttonRow.left
            // Held inside the row: a long name wraps down to the row's
            // bottom and is cut short there, rather than grow past its top.
            anchors.top: parent.top
            anchors.bottom: alertDelegateRoot.pIsMedia ? buttonRow.top : parent.bottom
            anchors.margins: alertDelegateRoot.pIsMedia ? Common.gFontPixelSizeS : Common.gFontPixelSizeM
            anchors.topMargin: alertDelegateRoot.pIsMedia ? Common.gFontPixelSizeS : Math.round(Common.gFontPixelSizeS / 2)
            anchors.bottomMargin: anchors.topMargin
            horizontalAlignment: alertDelegateRoot.pIsMedia ? Text.AlignRight : Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.pixelSize: Common.gFontPixelSizeM
            color: Common.b_textColor1
            text: alertDelegateRoot.pMsg
        }

        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: Common.gFontPixelSizeS
            anchors.bottom: alertDelegateRoot.pIsMedia ? parent.bottom : undefined
            anchors.bottomMargin: Common.gFontPixelSizeS
            anchors.verticalCenter: alertDelegateRoot.pIsMedia ? undefined : parent.verticalCenter
            spacing: Math.round(Common.gFontPixelSizeS / 2)

            Button {
                id: rejectButton
                objectName: "alertRejectButton"
                visible: alertDelegateRoot.pApproveReject
                text: Common.alertRejectText
                style: Common.styles.plainButtonB
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    if (alertDelegateRoot.pIsMedia)
                        vantorraLogic.rejectMediaPost(alertDelegateRoot.pId)
                    else if (alertDelegateRoot.pAlertType === "t_pendingConnection")
                        vantorraLogic.rejectUserConnection(alertDelegateRoot.pId)
                }
            }

            Button {
                id: approveButton
                objectName: "alertApproveButton"
                visible: alertDelegateRoot.pApproveReject
                text: Common.alertApproveText
                style: Common.styles.plainButtonB
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    if (alertDelegateRoot.pIsMedia)
                        vantorraLogic.acceptMediaPost(alertDelegateRoot.pId)
                    else if (alertDelegateRoot.pAlertType === "t_pendingConnection")
                        vantorraLogic.acceptUserConnection(alertDelegateRoot.pId)
                }
            }

            Button {
                objectName: "alertOkButton"
                visible: alertDelegateRoot.pOk
                text: Common.okText
                style: Common.styles.plainButtonB
            }
        }
    }
}
