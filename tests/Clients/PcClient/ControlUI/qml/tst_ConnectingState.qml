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

        // The logic judges the address: the field sends it as typed, commas
        // made full stops, and keeps it.
        function test_goSendsWhatWasTypedAndKeepsIt() {
            verify(!go.enabled)
            go.connectToVantorra()
            compare(connectingLogic.calls, [])
            compare(screen.state, "IP Closed")

            screen.state = "IP Opened"
            field.text = "10,0,0,256:5000"
            verify(go.enabled)
            go.clicked()
            compare(connectingLogic.calls, ["connectToIpAddress(10.0.0.256:5000)"])
            compare(screen.state, "IP Opened")
            compare(field.text, "10.0.0.256:5000")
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
