import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The remote-view panel: who may switch viewing, what a switch calls, and
// where the address link leads.
Item {
    id: root
    width: 700
    height: 500

    RemoteViewMenu {
        id: menu
        anchors.fill: parent
        visible: false
    }

    TestCase {
        name: "RemoteViewMenu"
        when: windowShown

        // Clicks go to where the buttons are drawn: let the reopened menu be
        // laid out and rendered first.
        function reopen() {
            menu.visible = false
            menu.visible = true
            waitForRendering(menu)
        }

        function init() {
            vantorraLogic.isRemoteViewEnabled = true
            vantorraLogic.remoteViewRuntimeChangesAllowed = true
            vantorraLogic.authenticationMode = "Open"
            vantorraLogic.myUserType = "Host"
            vantorraLogic.displayIpAddress = "10.1.2.3"
            reopen()
            vantorraLogic.clearCalls()
            urlHandler.clear()
        }

        function test_switchingCallsOnceAndReopeningShowsTheSetting() {
            var enable = findChild(menu, "remoteViewEnableButton")
            var disable = findChild(menu, "remoteViewDisableButton")
            verify(enable.checked)
            mouseClick(enable)
            compare(vantorraLogic.calls, [])
            mouseClick(disable)
            compare(vantorraLogic.calls, ["setRemoteViewEnabled(false)"])
            // The display did not take it: reopening shows its setting.
            reopen()
            verify(enable.checked)
            vantorraLogic.isRemoteViewEnabled = false
            verify(disable.checked)
            compare(vantorraLogic.calls, ["setRemoteViewEnabled(false)"])
        }

        function test_whoMayChangeIt_data() {
            return [
                        {tag: "host", allowed: true, mode: "Moderated", user: "Host", canChange: true},
                        {tag: "guest of a moderated display", allowed: true, mode: "Moderated", user: "Guest", canChange: false},
                        {tag: "guest of an open display", allowed: true, mode: "Open", user: "Guest", canChange: true},
                        {tag: "display forbids changes", allowed: false, mode: "Open", user: "Host", canChange: false}
                    ]
        }

        function test_whoMayChangeIt(data) {
            vantorraLogic.remoteViewRuntimeChangesAllowed = data.allowed
            vantorraLogic.authenticationMode = data.mode
            vantorraLogic.myUserType = data.user
            reopen()
            compare(findChild(menu, "remoteViewEnableButton").visible, data.canChange)
            compare(findChild(menu, "remoteViewStatusLine").visible, !data.canChange)
        }

        function test_linkOpensTheLookInAddressOnlyWhileEnabled() {
            var address = findChild(menu, "remoteViewAddress")
            verify(address.visible)
            var url = "http://10.1.2.3/" + textLogic.lookinURLText
            verify(address.text.indexOf("href=\"" + url + "\"") >= 0)
            address.linkActivated(url)
            compare(urlHandler.urls, [url])
            vantorraLogic.isRemoteViewEnabled = false
            verify(!address.visible)
            address.linkActivated(url)
            compare(urlHandler.urls, [url])
        }

        function test_addressIsNotMarkup() {
            vantorraLogic.displayIpAddress = "<i>x</i>"
            reopen()
            verify(findChild(menu, "remoteViewAddress").text.indexOf("<i>") < 0)
        }
    }
}
