import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The alerts: connection requests from the session logic, then pending posts
// from the media handler, the answers each button gives, and the thumbnail
// address moving on with each new thumbnail.
Item {
    id: root
    width: 600
    height: 800

    // The media handler as the control screen hands it over.
    QtObject {
        id: mediaHandler

        property var pending: []
        property int pendingMediaRequestsCount: pending.length

        function getNthPendingRequest(i) {
            return pending[i]
        }
    }

    AlertsMenu {
        id: menu
        anchors.fill: parent
        pMediaHandler: mediaHandler
        pTotalAlerts: 1
    }

    SignalSpy {
        id: closeSpy
        target: menu
        signalName: "cancelSelected"
    }

    TestCase {
        name: "AlertsMenu"
        when: windowShown

        function post(id, user) {
            return {
                "objectName": id,
                "userDisplayName": user,
                "thumbSource": "image://thumbnails/" + id + "1"
            }
        }

        function model() {
            return findChild(menu, "alertsModel")
        }

        function delegates() {
            var list = findChild(menu, "alertsList")
            var found = []
            for (var i = 0; i < list.count; i++) {
                var item = list.itemAtIndex(i)
                if (item)
                    found.push(item)
            }
            return found
        }

        function init() {
            vantorraLogic.requestObjectsMissing = false
            mediaHandler.pending = []
            vantorraLogic.setConnectionRequests([])
            closeSpy.clear()
            vantorraLogic.clearCalls()
        }

        function test_requestsThenPostsAndTheLastApprovalClosesTheMenu() {
            vantorraLogic.setConnectionRequests([{"name": "<b>Ana</b>", "id": "u1"}, {"name": "Bo", "id": "u2"}])
            mediaHandler.pending = [post("m1", "Cy")]
            mediaHandler.pendingMediaRequestsCountChanged()
            compare(model().count, 3)
            var types = [], ids = []
            for (var i = 0; i < 3; i++) {
                types.push(model().get(i).delAlertType)
                ids.push(model().get(i).delId)
            }
            compare(types, ["t_pendingConnection", "t_pendingConnection", "t_pendingMedia"])
            compare(ids, ["u1", "u2", "m1"])
            compare(model().get(0).delMsg.indexOf("<b>Ana</b> "), 0)
            tryVerify(function () {
                return delegates().length === 3
            })
            // A user's name is shown as typed, never as markup.
            compare(findChild(delegates()[0], "alertMessage").textFormat, Text.PlainText)

            mouseClick(findChild(delegates()[2], "alertRejectButton"))
            mouseClick(findChild(delegates()[1], "alertApproveButton"))
            compare(vantorraLogic.calls, ["rejectMediaPost(m1)", "acceptUserConnection(u2)"])

            // The display takes u2 in; the post is answered.
            tryCompare(model(), "count", 2)
            mediaHandler.pending = []
            mediaHandler.pendingMediaRequestsCountChanged()
            compare(model().count, 1)
            compare(closeSpy.count, 0)
            mouseClick(findChild(delegates()[0], "alertApproveButton"))
            tryCompare(model(), "count", 0)
            compare(closeSpy.count, 1)
            // An empty list rebuilt empty closes nothing.
            vantorraLogic.setConnectionRequests([])
            compare(closeSpy.count, 1)
        }

        function test_requestWithoutItsObjectUsesNameAndId() {
            vantorraLogic.requestObjectsMissing = true
            vantorraLogic.setConnectionRequests([{"name": "Ana", "id": "u1"}])
            compare(model().get(0).delId, "u1")
            compare(model().get(0).delUserName, "Ana")
        }

        function test_thumbnailAddressMovesThroughTheDigits() {
            mediaHandler.pending = [post("m7", "Cy")]
            mediaHandler.pendingMediaRequestsCountChanged()
            tryVerify(function () {
                var shown = delegates()
                return shown.length === 1 && shown[0].pId === "m7"
            })
            var alert = delegates()[0]
            compare(alert.pMediaSrc, "image://thumbnails/m73")
            var seen = []
            for (var i = 0; i < 8; i++) {
                vantorraLogic.sigThumbnail("other")
                vantorraLogic.sigThumbnail("m7")
                seen.push(alert.pMediaSrc.substr(-1))
            }
            compare(seen.join(""), "45678901")
        }
    }
}
