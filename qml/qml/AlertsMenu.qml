import QtQuick 2.2
import QtQuick.Controls 1.2

// The navigation menu's panel of what waits for this moderator: connection
// requests first, in the session logic's order, then pending posts in the
// media handler's order. The list follows the signals while hidden too.
Item {
    id: alertsMenuRoot

    property int pDesiredWidth: Math.round(noAlertsText.implicitWidth * 3.45)
    property int pTotalAlerts: 0
    // The control screen's media handler: pending posts and their signal.
    property var pMediaHandler: null

    // The last alert went: the navigation menu closes.
    signal cancelSelected

    function reloadModel() {
        var hadRecords = alertsModel.count
        alertsModel.clear()
        var connections = vantorraLogic.pendingConnectionRequests
        for (var n = 0; n < connections; n++) {
            console.log("There are ", n, " connection requests pending.")
            var name = ""
            var id = ""
            var request = vantorraLogic.getNthConnectionRequest(n)
            if (request) {
                name = request.userName
                id = request.userId
            } else {
                name = vantorraLogic.getNthConnectionRequestUserName(n)
                id = vantorraLogic.getNthConnectionRequestUserId(n)
                if (name === "" || id === "")
                    console.log("ERROR: still can't get pendingConnection info.")
            }
            alertsModel.append({
                                   "delAlertType": "t_pendingConnection",
                                   "delId": id,
                                   "delUserName": name,
                                   "delMsg": name + " " + Common.alertsMenuWouldLikeToConnectText,
                                   "delApproveReject": true,
                                   "delOk": false,
                                   "delMediaSrc": ""
                               })
        }
        var posts = pMediaHandler ? pMediaHandler.pendingMediaRequestsCount : 0
        for (var i = 0; i < posts; i++) {
            var post = pMediaHandler.getNthPendingRequest(i)
            if (!post)
                continue
            alertsModel.append({
                                   "delAlertType": "t_pendingMedia",
                                   "delId": post.objectName,
                                   "delUserName": post.userDisplayName,
                                   "delMsg": post.userDisplayName + " " + Common.alertsMenuWouldLikeToPostText,
                                   "delApproveReject": true,
                                   "delOk": false,
                                   "delMediaSrc": post.thumbSource
                               })
        }
        if (alertsModel.count === 0 && hadRecords > 0)
            cancelSelected()
    }

    onPMediaHandlerChanged: reloadModel()
    Component.onCompleted: reloadModel()

    Connections {
        target: vantorraLogic
        function onPendingConnectionRequestsChanged() {
            alertsMenuRoot.reloadModel()
        }
    }

    Connections {
        target: alertsMenuRoot.pMediaHandler
        function onPendingMediaRequestsCountChanged() {
            alertsMenuRoot.reloadModel()
        }
    }

    ListModel {
        id: alertsModel
        objectName: "alertsModel"
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.leftMargin: Common.gFontPixelSizeS
        anchors.rightMargin: Common.gFontPixelSizeS
        anchors.topMargin: Common.gFontPixelSizeS
        clip: true

        Text {
            id: noAlertsText
            objectName: "noAlertsText"
            anchors.centerIn: parent
            visible: alertsMenuRoot.pTotalAlerts <= 0
            font.pixelSize: Common.gFontPixelSizeL
            color: Common.b_textColor1
            text: "No pending alerts"
        }

        ListView {
            id: alertsList
            objectName: "alertsList"
            anchors.fill: parent
            visible: alertsMenuRoot.pTotalAlerts > 0
            spacing: 0
            model: alertsModel
            delegate: AlertDelegate {
                width: alertsList.width
                pAlertType: delAlertType
                pId: delId
                pUserName: delUserName
                pMsg: delMsg
                pApproveReject: delApproveReject
                pOk: delOk
                pMediaSrc: delMediaSrc
            }
        }

        MyScrollBar {
            flickable: alertsList
            width: Math.round(Common.gFontPixelSizeS / 2)
            pHandleColor: "#77CCCCCC"
            visible: alertsList.visible && alertsList.contentHeight > alertsList.height
        }
    }
}
