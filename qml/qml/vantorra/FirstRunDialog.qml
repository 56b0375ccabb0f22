import QtQuick 2.2
import QtQuick.Controls 1.1
import QtQuick.Controls.Styles 1.1
import ".."

// The first run's greeting: asks for the user's name, then ends the first run
// and lets a waiting automatic connection go ahead.
Rectangle {
    id: firstRunDialogRectangle

    property string theShareLine: {
        var flag = connectingLogic.getPlatformFlag()
        if (flag === 4)
            return Common.shareLineMobileIos
        if (flag === 3)
            return Common.shareLineMobile
        return Common.shareLineDesktop
    }
    property int pMargin: Math.round(textLine1.paintedHeight)

    function confirmName(fromKeyboard) {
        if (!nameTextField.acceptableInput)
            return
        settingsLogic.setDisplayName(nameTextField.text)
        settingsLogic.setIsFirstRun(false)
        enabled = false
        visible = false
        connectingLogic.firstRunDone()
        if (fromKeyboard)
            Qt.inputMethod.hide()
    }

    width: 960
    height: 540
    color: "#191919"

    // Shown once both are set, in either order: a disabled item cannot take
    // the focus.
    readonly property bool pShown: visible && enabled

    // The name is typed at once; Tab keeps to the field and OK.
    onPShownChanged: {
        if (pShown)
            nameTextField.forceActiveFocus()
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel.accepted = true
    }

    Image {
        anchors.fill: parent
        source: Common.firstRunBackgroundImagePath
        opacity: 0.5
    }

    Image {
        id: logo
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 15 * Common.gSizeMult
        height: Math.min(parent.height / 10, sourceSize.height)
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        source: Common.firstRunLogoImagePath
    }

    Text {
        id: textLine1
        anchors.top: logo.bottom
        anchors.topMargin: Math.round(logo.height / 2)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: parent.width * 0.08
        anchors.rightMargin: parent.width * 0.08
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignBottom
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 4
        font.pixelSize: Common.gFontPixelSizeXXL * 1.15
        color: Common.a_textColor1
        text: Common.firstRunCollaborateText
    }

    Rectangle {
        id: line1
        anchors.top: textLine1.bottom
        anchors.topMargin: firstRunDialogRectangle.pMargin
        anchors.horizontalCenter: parent.horizontalCenter
        width: textLine1.paintedWidth
        height: 1
        color: Common.a_textColor1
        opacity: 0.75
    }

    Text {
        id: textLine2
        anchors.top: line1.bottom
        anchors.topMargin: firstRunDialogRectangle.pMargin
        anchors.bottom: textLine3.top
        anchors.bottomMargin: firstRunDialogRectangle.pMargin
        anchors.left: line1.left
        anchors.right: line1.right
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        font.pixelSize: Common.gFontPixelSizeM
        color: Common.a_textColor1
        text: firstRunDialogRectangle.theShareLine
    }

    Text {
        id: textLine3
        anchors.bottom: nameTextField.top
        anchors.bottomMargin: Math.floor(nameTextField.height * 0.15)
        anchors.left: textLine2.left
        anchors.right: textLine2.right
        horizontalAlignment: Text.AlignLeft
        font.italic: true
        font.pixelSize: Common.gFontPixelSizeM
        color: Common.a_textColor1
        text: Common.firstRunEnterNameText
    }

    TextField {
        id: nameTextField
        objectName: "firstRunNameField"
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: Math.floor(height * 1.5)
        anchors.left: line1.left
        anchors.right: line1.right
        height: okButton.height
        placeholderText: Common.firstRunEnterNamePlaceholderText
        horizontalAlignment: TextInput.AlignLeft
        text: ""
        maximumLength: 32
        validator: RegExpValidator {
            regExp: /^.{1,}$/
        }
        font.pixelSize: Common.gFontPixelSizeL
        style: Common.styles.plainTextFieldA
        KeyNavigation.tab: okButton
        KeyNavigation.backtab: okButton
        Keys.onReturnPressed: firstRunDialogRectangle.confirmName(true)
        Keys.onEnterPressed: firstRunDialogRectangle.confirmName(true)
    }

    Rectangle {
        anchors.top: nameTextField.bottom
        anchors.topMargin: Math.round(okButton.height / 2)
        anchors.right: nameTextField.right
        width: okButton.width
        height: okButton.height
        color: "transparent"

        Button {
            id: okButton
            objectName: "firstRunOkButton"
            width: Math.round(Common.gFontPixelSizeL * text.length / 2)
            text: Common.firstRunOKButtonText
            style: Common.gProductCode === Common.gProductCodeKestrin ? Common.styles.plainButtonB
                                                                      : Common.styles.plainButtonA
            enabled: nameTextField.acceptableInput
            KeyNavigation.tab: nameTextField
            KeyNavigation.backtab: nameTextField
            onClicked: firstRunDialogRectangle.confirmName(false)
        }
    }

    Text {
        id: textLine4
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Math.round(15 * Common.gSizeMult)
        anchors.left: textLine2.left
        anchors.right: textLine2.right
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 4
        font.pixelSize: textLine2.font.pixelSize
        // Light: the background darkens towards the bottom, where the dim
        // text colour of the light screens cannot be read.
        color: Common.a_textColor4
        opacity: 0.8
        text: Common.firstRunLearnMoreText
    }
}
