import QtQuick 2.2
import QtQuick.Controls 1.2

// Asks for the screen key, the password, or on a moderated display the role
// (Guest, or Host with the password). The field to type in takes the focus
// when it appears; Tab keeps to the dialog's own controls, the arrows move
// between the two roles, Return answers OK (Cancel when that button has the
// focus) and Escape cancels.
Rectangle {
    id: authDialog

    property bool isAnonymousAuth: false
    property bool needSessionKey: false
    property bool needGlobalPassword: false

    // The user cancelled it.
    signal dismissed

    // What OK hands to provideAuthData: sessionKey, isAnon, isParticipant,
    // isPresenter, userPassword.
    function okArguments() {
        if (isAnonymousAuth && needSessionKey)
            return [anonField.text, true, false, false, ""]
        if (isAnonymousAuth)
            return ["", false, false, true, anonField.text]
        return [guestKeyField.text, false, guestButton.checked, hostButton.checked, hostPasswordField.text]
    }

    function pressOk() {
        if (!okButton.enabled)
            return
        var args = okArguments()
        connectingLogic.provideAuthData(args[0], args[1], args[2], args[3], args[4], false)
        visible = false
    }

    function pressCancel() {
        connectingLogic.provideAuthData("", false, false, false, "", true)
        visible = false
        dismissed()
    }

    function reset() {
        anonField.text = ""
        guestKeyField.text = ""
        hostPasswordField.text = ""
        hostButton.checked = false
        guestButton.checked = true
    }

    // The field to type in, when there is one.
    function focusField() {
        if (isAnonymousAuth)
            anonField.forceActiveFocus()
        else if (hostButton.checked)
            hostPasswordField.forceActiveFocus()
        else if (guestKeyField.visible)
            guestKeyField.forceActiveFocus()
        else
            guestButton.forceActiveFocus()
    }

    // From the keys: the role, and its field or button has them.
    function chooseRole(asHost) {
        if (asHost)
            hostButton.checked = true
        else
            guestButton.checked = true
        focusField()
    }

    onVisibleChanged: {
        reset()
        if (visible)
            focusField()
    }

    Keys.onReturnPressed: cancelButton.activeFocus ? pressCancel() : pressOk()
    Keys.onEnterPressed: cancelButton.activeFocus ? pressCancel() : pressOk()
    Keys.onEscapePressed: pressCancel()

    color: Common.a_bgColor1

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.max(parent.width * 0.6, 1.25 * column.width)
        height: Math.max(parent.height * 0.6, 1.3 * (column.height + buttonArea.height))
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Item {
            id: contentArea
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buttonArea.top
        }

        Column {
            id: column
            anchors.centerIn: contentArea
            spacing: 4

            Text {
                id: prompt
                objectName: "authPrompt"
                text: authDialog.isAnonymousAuth ? (authDialog.needSessionKey ? Common.authEnterScreenKey
                                                                              : Common.authEnterPassword)
                                                 : Common.authConnectAs
                font.pixelSize: Common.gFontPixelSizeM
                color: Common.dialogTxt1Color
            }

            TextField {
                id: anonField
                KeyNavigation.tab: guestButton
                KeyNavigation.backtab: okButton
                objectName: "authAnonymousField"
                visible: authDialog.isAnonymousAuth
                width: 1.5 * prompt.width
                height: 1.75 * prompt.height
                style: Common.styles.plainTextFieldB
                font.pixelSize: Common.gFontPixelSizeL
                placeholderText: authDialog.needSessionKey ? Common.authScreenKey : Common.authPassword
                echoMode: authDialog.needSessionKey ? TextInput.Normal : TextInput.Password
                maximumLength: authDialog.needSessionKey ? 4 : 65536
                inputMethodHints: authDialog.needSessionKey ? Qt.ImhNoPredictiveText | Qt.ImhUppercaseOnly
                                                            : Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextChanged: {
                    if (authDialog.needSessionKey && text !== text.toLocaleUpperCase())
                        text = text.toLocaleUpperCase()
                }
                Keys.onReturnPressed: authDialog.pressOk()
                Keys.onEnterPressed: authDialog.pressOk()
            }

            ExclusiveGroup {
                id: roleGroup
            }

            Column {
                id: rolePair
                visible: !authDialog.isAnonymousAuth
                spacing: Common.gFontPixelSizeS

                // Up and Down choose a role from anywhere in the pair, as in
                // a group of radio buttons; a field passes them on.
                Keys.onUpPressed: authDialog.chooseRole(false)
                Keys.onDownPressed: authDialog.chooseRole(true)

                onVisibleChanged: {
                    if (visible && !guestButton.checked && !hostButton.checked) {
                        console.log("Default option for moderator auth should be set.")
                        guestButton.checked = true
                    }
                }

                Row {
                    spacing: 10

                    RadioButton {
                        id: guestButton
                        KeyNavigation.tab: guestKeyField
                        KeyNavigation.backtab: anonField
                        objectName: "authGuestButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Common.authGuest
                        exclusiveGroup: roleGroup
                        style: Common.styles.plainRadioButton
                        onCheckedChanged: {
                            if (checked && authDialog.visible)
                                authDialog.focusField()
                        }
                        Keys.onRightPressed: authDialog.chooseRole(true)
                    }

                    TextField {
                        id: guestKeyField
                        KeyNavigation.tab: hostButton
                        KeyNavigation.backtab: guestButton
                        objectName: "authGuestKeyField"
                        visible: guestButton.checked && authDialog.needSessionKey
                        style: Common.styles.plainTextFieldB
                        font.pixelSize: Common.gFontPixelSizeL
                        placeholderText: Common.authScreenKey
                        maximumLength: 4
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhUppercaseOnly
                        onTextChanged: {
                            if (text !== text.toLocaleUpperCase())
                                text = text.toLocaleUpperCase()
                        }
                        Keys.onReturnPressed: authDialog.pressOk()
                        Keys.onEnterPressed: authDialog.pressOk()
                    }
                }

                Row {
                    spacing: 10 * Common.gSizeMult

                    RadioButton {
                        id: hostButton
                        KeyNavigation.tab: hostPasswordField
                        KeyNavigation.backtab: guestKeyField
                        objectName: "authHostButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Common.authHost
                        exclusiveGroup: roleGroup
                        style: Common.styles.plainRadioButton
                        onCheckedChanged: {
                            if (checked && authDialog.visible)
                                authDialog.focusField()
                        }
                        Keys.onLeftPressed: authDialog.chooseRole(false)
                    }

                    TextField {
                        id: hostPasswordField
                        KeyNavigation.tab: cancelButton
                        KeyNavigation.backtab: hostButton
                        objectName: "authHostPasswordField"
                        visible: hostButton.checked
                        style: Common.styles.plainTextFieldB
                        font.pixelSize: Common.gFontPixelSizeL
                        placeholderText: Common.authPassword
                        echoMode: TextInput.Password
                        Keys.onReturnPressed: authDialog.pressOk()
                        Keys.onEnterPressed: authDialog.pressOk()
                    }
                }
            }
        }

        Item {
            id: buttonArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2 * cancelButton.height

            Button {
                id: cancelButton
                KeyNavigation.tab: okButton
                KeyNavigation.backtab: hostPasswordField
                objectName: "authCancelButton"
                anchors.left: parent.left
                anchors.leftMargin: height / 2
                anchors.verticalCenter: parent.verticalCenter
                text: Common.authCancel
                style: Common.styles.plainButtonB
                onClicked: authDialog.pressCancel()
            }

            Button {
                id: okButton
                KeyNavigation.tab: anonField
                KeyNavigation.backtab: cancelButton
                objectName: "authOkButton"
                anchors.right: parent.right
                anchors.rightMargin: height / 2
                anchors.verticalCenter: parent.verticalCenter
                text: Common.authOK
                enabled: authDialog.isAnonymousAuth || guestButton.checked || hostButton.checked
                style: Common.styles.plainButtonB
                onClicked: authDialog.pressOk()
            }
        }
    }
}
