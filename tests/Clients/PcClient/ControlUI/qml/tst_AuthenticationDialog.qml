import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// What the authentication dialog hands to provideAuthData.
Item {
    width: 800
    height: 600

    // A control behind the dialog that Tab must not reach.
    TextInput {
        id: behind
        width: 100
        height: 20
        activeFocusOnTab: true
    }

    AuthenticationDialog {
        id: dialog
        anchors.fill: parent
        visible: false
    }

    TestCase {
        name: "AuthenticationDialog"
        when: windowShown

        function show(anonymous, sessionKey) {
            connectingLogic.clearCalls()
            dialog.visible = false
            dialog.isAnonymousAuth = anonymous
            dialog.needSessionKey = sessionKey
            dialog.visible = true
        }

        function test_okArguments_data() {
            return [
                {tag: "screen key", anonymous: true, key: true, fill: {authAnonymousField: "ab1c"},
                 call: "provideAuthData(AB1C,true,false,false,,false)"},
                {tag: "password", anonymous: true, key: false, fill: {authAnonymousField: "s3cret"},
                 call: "provideAuthData(,false,false,true,s3cret,false)"},
                {tag: "guest", anonymous: false, key: true, fill: {authGuestKeyField: "wxyz"},
                 call: "provideAuthData(WXYZ,false,true,false,,false)"},
                {tag: "host", anonymous: false, key: false, host: true, fill: {authHostPasswordField: "pw"},
                 call: "provideAuthData(,false,false,true,pw,false)"}
            ]
        }

        function test_okArguments(data) {
            show(data.anonymous, data.key)
            if (data.host)
                findChild(dialog, "authHostButton").checked = true
            for (var name in data.fill)
                findChild(dialog, name).text = data.fill[name]
            findChild(dialog, "authOkButton").clicked()
            compare(connectingLogic.calls, [data.call])
            verify(!dialog.visible)
        }

        // The field to type in has the focus when it appears, and Tab goes
        // round the dialog's own controls.
        function test_focus_data() {
            return [
                {tag: "screen key", anonymous: true, key: true, field: "authAnonymousField"},
                {tag: "password", anonymous: true, key: false, field: "authAnonymousField"},
                {tag: "guest with key", anonymous: false, key: true, field: "authGuestKeyField"},
                {tag: "host", anonymous: false, key: false, host: true, field: "authHostPasswordField"}
            ]
        }

        function test_focus(data) {
            behind.forceActiveFocus()
            show(data.anonymous, data.key)
            if (data.host)
                findChild(dialog, "authHostButton").checked = true
            verify(findChild(dialog, data.field).activeFocus)
            for (var i = 0; i < 8; ++i) {
                keyClick(Qt.Key_Tab)
                verify(!behind.activeFocus, "Tab " + i)
            }
        }

        function test_cancelSaysSo() {
            show(true, false)
            findChild(dialog, "authCancelButton").clicked()
            compare(connectingLogic.calls, ["provideAuthData(,false,false,false,,true)"])
        }

        function test_screenKeyIsFourCapitals() {
            show(true, true)
            var field = findChild(dialog, "authAnonymousField")
            compare(field.maximumLength, 4)
            field.text = "q7r"
            compare(field.text, "Q7R")
        }

        function test_roleStartsAsGuestAndFieldsStartEmpty() {
            show(false, true)
            verify(findChild(dialog, "authGuestButton").checked)
            verify(!findChild(dialog, "authHostButton").checked)
            findChild(dialog, "authHostButton").checked = true
            findChild(dialog, "authHostPasswordField").text = "pw"
            show(false, true)
            verify(findChild(dialog, "authGuestButton").checked)
            compare(findChild(dialog, "authHostPasswordField").text, "")
        }
    }
}
