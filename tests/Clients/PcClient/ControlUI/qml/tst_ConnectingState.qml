import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The connecting screen's address entry, its reactions to the connecting
// logic's signals and the clearing of the recent list.
Item {
    id: root
    width: 1000
    height: 700

    ConnectingState {
        id: screen
        anchors.fill: parent
    }

    TestCase {
        name: "ConnectingState"
        when: windowShown

        property var field: findChild(screen, "ipAddressField")
        property var go: findChild(screen, "goButton")
        property var dialog: findChild(screen, "connectingDialog")

        function init() {
            connectingLogic.clearCalls()
            settingsLogic.clearCalls()
            screen.state = "IP Opened"
            field.text = ""
        }

        function test_addressValidator_data() {
            return [
                {tag: "four numbers", typed: "10.0.0.5", shown: "10.0.0.5", acceptable: true},
                {tag: "commas", typed: "10,0,0,5", shown: "10.0.0.5", acceptable: true},
                {tag: "with a port", typed: "10.0.0.5:5000", shown: "10.0.0.5:5000", acceptable: true},
                {tag: "largest octets", typed: "255.255.255.255", shown: "255.255.255.255", acceptable: true},
                {tag: "octet too large", typed: "10.0.0.256", shown: "10.0.0.256", acceptable: false},
                {tag: "six-digit port", typed: "10.0.0.5:123456", shown: "10.0.0.5:123456", acceptable: false},
                {tag: "colon without port", typed: "10.0.0.5:", shown: "10.0.0.5:", acceptable: false},
                {tag: "three numbers", typed: "10.0.5", shown: "10.0.5", acceptable: false},
                {tag: "leading zero", typed: "10.0.0.05", shown: "10.0.0.05", acceptable: false},
                {tag: "a name", typed: "lab.example", shown: "lab.example", acceptable: false}
            ]
        }

        function test_addressValidator(data) {
            field.text = data.typed
            compare(field.text, data.shown)
            compare(field.acceptableInput, data.acceptable)
            compare(go.enabled, data.acceptable)
        }

        function test_goConnectsOnlyToAnAcceptableAddress() {
            field.text = "10.0.0.256"
            go.connectToVantorra()
            compare(connectingLogic.calls, [])
            compare(screen.state, "IP Closed")

            screen.state = "IP Opened"
            field.text = "10,0,0,5:5000"
            go.clicked()
            compare(connectingLogic.calls, ["connectToIpAddress(10.0.0.5:5000)"])
            compare(screen.state, "IP Closed")
        }

        function test_automaticConnectionJoinsAddressAndPort() {
            connectingLogic.autoConnectRequest("10.0.0.7", "")
            compare(connectingLogic.calls, ["connectToIpAddress(10.0.0.7:)"])
        }

        function test_dialogFollowsTheAttempt() {
            connectingLogic.connectionInProgress("Authenticating...")
            verify(dialog.visible)
            compare(dialog.connectionMessage, "Authenticating...")
            compare(dialog.buttonText, Common.connectingDialogCancel)
            verify(dialog.pShowActivity)

            connectingLogic.errorOccured("Connection Error", "Could not connect.")
            compare(dialog.connectionMessage, "Connection Error\n\nCould not connect.")
            compare(dialog.buttonText, Common.connectingDialogOK)

            connectingLogic.connectionAttemptCanceled("Host")
            verify(dialog.visible)
            compare(dialog.connectionMessage, "Connection attempt canceled by moderator.")
            verify(!dialog.pShowActivity)

            connectingLogic.connectionAttemptCanceled("Self")
            verify(!dialog.visible)

            connectingLogic.connectionInProgress("Connecting...")
            connectingLogic.connectedToDisplay("Lab")
            verify(!dialog.visible)
        }

        function test_promptReplacesTheProgress() {
            connectingLogic.connectionInProgress("Authenticating...")
            connectingLogic.authDataNeeded(false, true, false)
            var auth = findChild(screen, "authenticationDialog")
            verify(auth.visible)
            verify(!auth.isAnonymousAuth)
            verify(!dialog.visible)
            auth.pressCancel()
        }

        function test_clearingTheRecentList() {
            var confirm = findChild(screen, "clearRecentsConfirmDialog")
            confirm.visible = true
            confirm.okClicked()
            compare(settingsLogic.calls, ["requestMruListClear()"])
            compare(connectingLogic.calls, ["refreshDiscovery()"])
            verify(!confirm.visible)
        }
    }
}
