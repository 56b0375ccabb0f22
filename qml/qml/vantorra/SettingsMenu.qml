import QtQuick 2.2
import QtQuick.Controls 1.2
import ".."

// The navigation menu's settings panel: how users get into the connected
// display (Session), the user's own settings (General) and the version and
// legal texts (About). Every change is written the moment it is made; nothing
// is cached here.
Item {
    id: settingsMenuRoot

    property string pTabState: "Session"
    property int pDesiredWidth: Math.round(Math.max(3.6 * generalTabButton.width, 1.15 * levelRow.width))
    readonly property bool pSceneConnected: topLevelRec.currentEffectiveState === "ConnectedShare"
                                            || topLevelRec.currentEffectiveState === "ConnectedControl"
    readonly property bool pMenuShown: topLevelRec.pNavMenuState === "Settings"
    readonly property int pBodyInset: Math.round(1.5 * Common.gFontPixelSizeL)

    onVisibleChanged: {
        if (!visible)
            return
        if (pSceneConnected)
            pTabState = "Session"
        else if (pTabState === "Session")
            pTabState = "General"
    }

    Row {
        id: tabRow
        anchors.top: parent.top
        anchors.topMargin: Common.gFontPixelSizeM
        anchors.left: parent.left
        anchors.leftMargin: Common.gFontPixelSizeXS
        spacing: Common.gFontPixelSizeXS

        Button {
            id: sessionTabButton
            objectName: "settingsSessionTab"
            property bool pActive: settingsMenuRoot.pTabState === "Session"
            visible: settingsMenuRoot.pSceneConnected
            text: Common.settingsMenuSessionText
            style: Common.styles.tabHeaderButtonB
            onClicked: settingsMenuRoot.pTabState = "Session"
        }

        Button {
            id: generalTabButton
            objectName: "settingsGeneralTab"
            property bool pActive: settingsMenuRoot.pTabState === "General"
            text: Common.settingsMenuGeneralText
            style: Common.styles.tabHeaderButtonB
            onClicked: settingsMenuRoot.pTabState = "General"
        }

        Button {
            objectName: "settingsAboutTab"
            property bool pActive: settingsMenuRoot.pTabState === "About"
            text: Common.settingsMenuAboutText
            style: Common.styles.tabHeaderButtonB
            onClicked: settingsMenuRoot.pTabState = "About"
        }
    }

    Rectangle {
        id: tabLine
        anchors.top: tabRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: "#4e5961"
    }

    // Session: the display's access mode.
    Item {
        id: sessionPage
        objectName: "settingsSessionPage"

        property bool pCanModifyAccess: false
        property string pAccessMode: ""
        property bool pAccessChanged: false

        function loadDefaults() {
            var displayMode = vantorraLogic.getDisplayAuthenticationMode()
            if (displayMode === "NoRuntimeChanges") {
                pCanModifyAccess = false
                pAccessMode = vantorraLogic.getAuthenticationMode()
            } else {
                pCanModifyAccess = !(vantorraLogic.authenticationMode === "Moderated"
                                     && vantorraLogic.myUserType !== "Host")
                pAccessMode = displayMode
            }
            pAccessChanged = false
        }

        function modeSelected(mode) {
            if (mode === pAccessMode) {
                pAccessChanged = false
                return
            }
            pAccessChanged = true
            vantorraLogic.setDisplayRuntimeAuthenticationMode(mode)
            loadDefaults()
        }

        anchors.top: tabLine.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: settingsMenuRoot.pBodyInset
        visible: settingsMenuRoot.pTabState === "Session" && settingsMenuRoot.pMenuShown && sessionTabButton.visible
        enabled: visible
        onVisibleChanged: {
            if (visible)
                loadDefaults()
        }

        Text {
            id: sessionTitle
            anchors.top: parent.top
            anchors.left: parent.left
            height: font.pixelSize + 4
            font.pixelSize: Common.gFontPixelSizeL
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 4
            color: Common.b_textColor1
            text: Common.sessionAccessText
        }

        Image {
            anchors.left: sessionTitle.right
            anchors.leftMargin: 0.8 * Common.gFontPixelSizeL
            anchors.verticalCenter: sessionTitle.verticalCenter
            height: Common.gFontPixelSizeL
            fillMode: Image.PreserveAspectFit
            opacity: 0.6
            visible: sessionPage.pAccessChanged
            source: Common.unsavedEditIconPath
        }

        Column {
            anchors.top: sessionTitle.bottom
            anchors.topMargin: Math.round(sessionTitle.font.pixelSize / 2)
            spacing: Common.gFontPixelSizeXS

            Repeater {
                model: [{
                        "text": Common.popupMenuOpenText,
                        "mode": "Open"
                    }, {
                        "text": Common.popupMenuScreenKeyText,
                        "mode": "Visual Key"
                    }, {
                        "text": Common.popupMenuModeratedText,
                        "mode": "Moderated"
                    }]

                RadioButton {
                    objectName: "accessMode " + modelData.mode
                    text: modelData.text
                    style: Common.styles.plainRadioButton
                    enabled: sessionPage.pCanModifyAccess
                    checked: sessionPage.pAccessMode === modelData.mode
                    onClicked: {
                        checked = Qt.binding(function () {
                            return sessionPage.pAccessMode === modelData.mode
                        })
                        sessionPage.modeSelected(modelData.mode)
                    }
                }
            }
        }
    }

    // General: the user's own settings.
    Flickable {
        id: generalPage
        objectName: "settingsGeneralPage"

        property bool pNameChanged: false
        property bool pLevelChanged: false
        property bool pAddressChanged: false
        property bool pAudioChanged: false
        property bool pUpdatesChanged: false
        property int pSelectedLevel: 1
        property bool pSelectedAudio: true
        property bool pSelectedUpdates: true
        // Set while the page fills its fields, which is no user edit.
        property bool pLoading: false
        readonly property real pFieldWidth: Math.min(0.85 * width, levelRow.width)

        function loadDefaults() {
            pLoading = true
            nameField.text = settingsLogic.displayName
            addressField.text = settingsLogic.manualVdsAddress
            pSelectedLevel = settingsLogic.notificationLevel
            pSelectedAudio = settingsLogic.autoShareAudio
            pSelectedUpdates = settingsLogic.checkForUpdates
            pNameChanged = false
            pLevelChanged = false
            pAddressChanged = false
            pLoading = false
        }

        function saveGeneralSettings() {
            console.log("Saving changes: " + pNameChanged + " " + pLevelChanged + " " + pAddressChanged)
            if (pNameChanged)
                settingsLogic.setDisplayName(nameField.text)
            if (pLevelChanged)
                settingsLogic.setNotificationLevel(pSelectedLevel)
            if (pAddressChanged)
                settingsLogic.setManualVdsAddress(addressField.text)
            if (pAudioChanged)
                settingsLogic.autoShareAudio = pSelectedAudio
            if (pUpdatesChanged)
                settingsLogic.setCheckForUpdates(pSelectedUpdates)
            pNameChanged = false
            pLevelChanged = false
            pAddressChanged = false
            pAudioChanged = false
            pUpdatesChanged = false
        }

        function levelSelected(level) {
            pSelectedLevel = level
            pLevelChanged = level !== settingsLogic.notificationLevel
            if (pLevelChanged)
                saveGeneralSettings()
        }

        function audioSelected(value) {
            pSelectedAudio = value
            pAudioChanged = value !== settingsLogic.autoShareAudio
            if (pAudioChanged)
                saveGeneralSettings()
        }

        function updatesSelected(value) {
            pSelectedUpdates = value
            pUpdatesChanged = value !== settingsLogic.checkForUpdates
            if (pUpdatesChanged)
                saveGeneralSettings()
        }

        anchors.top: tabLine.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: settingsMenuRoot.pBodyInset
        anchors.rightMargin: settingsMenuRoot.pBodyInset
        visible: settingsMenuRoot.pTabState === "General" && settingsMenuRoot.pMenuShown
        enabled: visible
        clip: true
        contentWidth: width
        contentHeight: generalColumn.height
        onVisibleChanged: {
            if (visible)
                loadDefaults()
        }

        Column {
            id: generalColumn
            width: parent.width
            spacing: 2 * Common.gFontPixelSizeM

            Column {
                spacing: Math.round(Common.gFontPixelSizeM / 4)

                SettingsLabel {
                    text: Common.settingsYourNameText
                    pEdited: generalPage.pNameChanged
                }

                TextField {
                    id: nameField
                    objectName: "settingsNameField"
                    width: generalPage.pFieldWidth
                    height: 2 * Common.gFontPixelSizeL
                    font.pixelSize: Common.gFontPixelSizeL
                    verticalAlignment: TextInput.AlignVCenter
                    style: Common.styles.plainTextFieldB
                    validator: RegExpValidator {
                        regExp: /^.{1,}$/
                    }
                    // The name goes to the display once, when the editing ends
                    // (Return or the focus leaving), not at every keystroke;
                    // till then the pencil marks it unsaved.
                    onTextChanged: {
                        if (!generalPage.pLoading)
                            generalPage.pNameChanged = acceptableInput
                    }
                    onEditingFinished: {
                        if (generalPage.pNameChanged && acceptableInput)
                            generalPage.saveGeneralSettings()
                    }
                }
            }

            Column {
                spacing: Math.round(Common.gFontPixelSizeM / 4)

                SettingsLabel {
                    text: Common.settingsNotificationSettingsText
                    pEdited: generalPage.pLevelChanged
                }

                SettingsChoiceRow {
                    id: levelRow
                    objectName: "settingsLevelRow"
                    pChoices: [{
                            "text": Common.settingsDisableRadioButtonText,
                            "value": 0
                        }, {
                            "text": Common.settingsSomeRadioButtonText,
                            "value": 1
                        }, {
                            "text": Common.settingsAllRadioButtonText,
                            "value": 2
                        }]
                    pSelected: generalPage.pSelectedLevel
                    onChoiceClicked: generalPage.levelSelected(aValue)
                }
            }

            Column {
                spacing: Math.round(Common.gFontPixelSizeM / 4)

                SettingsLabel {
                    text: Common.settingsAudioAutoShareTitle
                    pEdited: false
                }

                SettingsChoiceRow {
                    objectName: "settingsAudioRow"
                    pChoices: [{
                            "text": Common.settingsAudioAutoShareOnText,
                            "value": true
                        }, {
                            "text": Common.settingsAudioAutoShareOffText,
                            "value": false
                        }]
                    pSelected: generalPage.pSelectedAudio
                    onChoiceClicked: generalPage.audioSelected(aValue)
                }
            }

            Column {
                spacing: Math.round(Common.gFontPixelSizeM / 4)

                SettingsLabel {
                    text: Common.settingsVantorraDirectoryServiceAddress
                    pEdited: generalPage.pAddressChanged
                }

                Row {
                    TextField {
                        id: addressField
                        objectName: "settingsAddressField"
                        width: generalPage.pFieldWidth - height
                        height: 2 * Common.gFontPixelSizeL
                        font.pixelSize: Common.gFontPixelSizeL
                        verticalAlignment: TextInput.AlignVCenter
                        placeholderText: Common.ipAddress
                        style: Common.styles.plainTextFieldB
                        onEditingFinished: {
                            generalPage.pAddressChanged = true
                            generalPage.saveGeneralSettings()
                        }
                    }

                    Item {
                        width: addressField.height
                        height: addressField.height

                        Image {
                            anchors.centerIn: parent
                            height: Math.round(0.6 * addressField.height)
                            width: height
                            fillMode: Image.PreserveAspectFit
                            source: Common.settingsHelpIconImagePath

                            MouseArea {
                                anchors.fill: parent
                                onClicked: helpBox.pOpen = !helpBox.pOpen
                            }
                        }
                    }
                }

                Item {
                    id: helpBox
                    property bool pOpen: false
                    width: addressField.width
                    height: pOpen ? helpText.height : 0
                    clip: true

                    Behavior on height {
                        NumberAnimation {
                            duration: 250
                        }
                    }

                    Text {
                        id: helpText
                        width: parent.width
                        wrapMode: Text.WordWrap
                        font.pixelSize: Common.gFontPixelSizeS
                        color: Common.b_textColor1
                        text: Common.settingsVDSHelpText
                    }
                }
            }

            Column {
                objectName: "settingsUpdatesBlock"
                visible: settingsLogic.allowClientUpdates
                spacing: Math.round(Common.gFontPixelSizeM / 4)

                SettingsLabel {
                    text: Common.settingsCheckForUpdatesText
                    pEdited: false
                }

                SettingsChoiceRow {
                    pChoices: [{
                            "text": Common.settingsAudioAutoShareOnText,
                            "value": true
                        }, {
                            "text": Common.settingsAudioAutoShareOffText,
                            "value": false
                        }]
                    pSelected: generalPage.pSelectedUpdates
                    onChoiceClicked: generalPage.updatesSelected(aValue)
                }
            }

            Button {
                objectName: "settingsResetButton"
                visible: settingsLogic.appCacheHasItems
                enabled: visible
                text: Common.settingsResetText
                style: Common.styles.plainButtonB
                onClicked: settingsLogic.clearScrapingWhiteList()
            }
        }
    }

    MyScrollBar {
        flickable: generalPage
        width: Math.round(Common.gFontPixelSizeXS / 2)
        pHandleColor: "#33ffffff"
        pTrackColor: "transparent"
        visible: generalPage.visible && generalColumn.height > generalPage.height
    }

    // About: version and legal texts.
    Column {
        objectName: "settingsAboutPage"
        anchors.top: tabLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: settingsMenuRoot.pBodyInset
        spacing: Common.gFontPixelSizeL
        visible: settingsMenuRoot.pTabState === "About" && settingsMenuRoot.pMenuShown

        Text {
            color: Common.dialogTxt1Color
            font.pixelSize: Common.gFontPixelSizeM
            text: Common.settingsAboutBoxHeaderText
        }

        Text {
            objectName: "settingsVersionLine"
            color: Common.dialogTxt1Color
            font.pixelSize: Common.gFontPixelSizeM
            lineHeight: 1.25
            text: Common.settingsVersionText + " " + settingsLogic.version + " - " + Common.settingsReleasedText + " "
                  + settingsLogic.releaseDate
        }

        Text {
            width: parent.width * 0.85
            wrapMode: Text.WordWrap
            color: Common.dialogTxt1Color
            font.pixelSize: Common.gFontPixelSizeM
            lineHeight: 1.25
            text: Common.settingsCopyrightText
        }

        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            color: Common.dialogTxt1Color
            font.pixelSize: Common.gFontPixelSizeM
            lineHeight: 1.25
            text: Common.settingsPatentsText
        }
    }
}
