import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import ".."

// The control styles of this edition; Common exposes the object as
// Common.styles. Only the style components read Common, never this object's
// own creation, which happens while Common itself is being made.
QtObject {
    // Extra control properties some styles read: pIsActive and pActiveColor
    // (vertIconButtonA), pActive (tab headers), pMyHovered
    // (transparentButton), buttonColor, buttonHoverColor,
    // buttonDisabledColor, buttonTextColor, buttonDisabledTextColor and
    // imagePaddingEnabled (overlayMenuButton).

    property Component vertIconButtonA: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeM
            readonly property bool lit: control.pressed || control.hovered
            readonly property bool active: control.pIsActive === true
            implicitHeight: iconImage.height + 4 * fontSize
            implicitWidth: measure.implicitWidth + 2 * fontSize
            border.width: 1
            border.color: control.enabled ? Common.a_btnBorderColor2 : Common.a_btnBorderColor2Disabled
            color: active || lit ? "#FF92bec9" : "#8092bec9"
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Image {
                id: iconImage
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.verticalCenter
                anchors.bottomMargin: Math.round(parent.height * 0.05)
                height: Math.round(parent.height * 0.3)
                width: Math.round(height * 1.5)
                fillMode: Image.PreserveAspectFit
                source: control.iconSource
                opacity: control.enabled ? 1.0 : 0.35
            }
            Text {
                anchors.top: parent.verticalCenter
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: Common.gFontPixelSizeXS
                anchors.rightMargin: Common.gFontPixelSizeXS
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                fontSizeMode: Text.Fit
                minimumPixelSize: 4
                color: parent.lit ? Common.a_btnTextColor2Hover
                                  : (parent.active ? Common.a_btnTextColor3 : Common.a_btnTextColor2)
                opacity: control.enabled ? 1.0 : 0.3
            }
            KeyFocusFrame {
                watched: control
                border.color: Common.a_btnTextColor2
            }
        }
    }

    property Component plainButtonA: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeL
            readonly property bool lit: control.pressed || control.hovered
            implicitHeight: Math.round(2.5 * fontSize)
            implicitWidth: measure.implicitWidth + fontSize
            border.width: 1
            border.color: control.enabled ? Common.a_btnBorderColor1 : Common.a_btnBorderColor1Disabled
            // Disabled, it keeps its fill and greys its text: the palette's
            // clear fill and faint text vanish on a dark screen.
            color: control.enabled && lit ? Common.a_btnBgColor1Hover : Common.a_btnBgColor1
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Text {
                anchors.fill: parent
                anchors.leftMargin: Common.gFontPixelSizeXS
                anchors.rightMargin: Common.gFontPixelSizeXS
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                fontSizeMode: Text.Fit
                minimumPixelSize: 4
                color: !control.enabled ? Common.a_btnBorderColor1Disabled
                                        : (parent.lit ? Common.a_btnTextColor1Hover : Common.a_btnTextColor1)
            }
            KeyFocusFrame {
                watched: control
                border.color: Common.a_textColor2
            }
        }
    }

    property Component plainButtonB: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeL
            readonly property bool lit: control.pressed || control.hovered
            implicitHeight: Math.round(2.5 * fontSize)
            implicitWidth: measure.implicitWidth + fontSize
            border.width: 1
            border.color: control.enabled ? Common.b_btnBorderColor1 : Common.b_btnBorderColor1Disabled
            color: lit ? Common.b_btnBgColor1Hover : Common.b_btnBgColor1
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Text {
                anchors.centerIn: parent
                width: parent.width
                height: parent.fontSize + 4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                fontSizeMode: Text.Fit
                minimumPixelSize: 4
                color: !control.enabled ? Common.b_btnTextColor1Disabled
                                        : (parent.lit ? Common.b_btnTextColor1Hover : Common.b_btnTextColor1)
            }
            KeyFocusFrame {
                watched: control
                border.color: Common.b_btnTextColor1
            }
        }
    }

    property Component tabHeaderButtonA: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeL
            readonly property bool active: control.pActive === true
            implicitHeight: Math.round(2.3 * fontSize)
            implicitWidth: Math.round(measure.implicitWidth + 2.5 * fontSize)
            color: active ? Common.a_bgColor1 : Common.a_bgColor1Inactive
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Text {
                anchors.centerIn: parent
                width: parent.width
                height: parent.fontSize + 4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                fontSizeMode: Text.Fit
                minimumPixelSize: 4
                color: parent.active || control.pressed || control.hovered ? Common.a_textColor1
                                                                             : Common.a_textColor1Inactive
            }
            KeyFocusFrame {
                watched: control
                border.color: Common.a_textColor2
            }
        }
    }

    property Component tabHeaderButtonB: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeL
            readonly property bool lit: control.pActive === true || control.pressed || control.hovered
            implicitHeight: Math.round(2.3 * fontSize)
            implicitWidth: Math.round(measure.implicitWidth + 1.5 * fontSize)
            color: lit ? Common.b_bgColor3 : "transparent"
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                font.capitalization: Font.AllUppercase
            }
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: Common.b_bgColor3
            }
            Rectangle {
                anchors.left: parent.left
                width: 1
                height: parent.height
                color: Common.b_bgColor3
            }
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Common.b_bgColor3
            }
            Text {
                anchors.centerIn: parent
                width: parent.width
                height: parent.fontSize + 4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                font.capitalization: Font.AllUppercase
                fontSizeMode: Text.Fit
                minimumPixelSize: 4
                color: parent.lit ? Common.b_textColor3 : Common.b_textColor5
            }
        }
    }

    property Component transparentButton: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeXL
            implicitHeight: Math.round(2.4 * fontSize)
            implicitWidth: measure.implicitWidth + fontSize
            color: "transparent"
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                color: "transparent"
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: Math.round(0.5 * parent.fontSize)
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                color: control.pMyHovered === true ? Common.a_textColor3 : Common.a_textColor2
            }
        }
    }

    // transparentButton for a button that has an icon and no text, on the
    // control screen's light bottom bar.
    property Component transparentIconButton: ButtonStyle {
        panel: Item {
            implicitHeight: Math.round(2.4 * Common.gFontPixelSizeXL)
            implicitWidth: implicitHeight
            Image {
                anchors.fill: parent
                anchors.margins: Math.round(0.2 * Math.min(parent.width, parent.height))
                fillMode: Image.PreserveAspectFit
                source: control.iconSource
                opacity: control.enabled ? 1.0 : 0.5
            }
            KeyFocusFrame {
                watched: control
                border.color: Common.b_textColor1
            }
        }
    }

    property Component pcIconButton: ButtonStyle {
        panel: PcIconButtonPanel {
            button: control
            textColor: Common.a_btnTextColor2
        }
    }

    property Component pcIconButton2: ButtonStyle {
        panel: PcIconButtonPanel {
            button: control
            textColor: "#e46c0a"
        }
    }

    property Component mediaItemIconButton: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeL
            implicitHeight: Math.max(1.5 * iconImage.height, 2 * fontSize)
            implicitWidth: Math.round(measure.implicitWidth + iconImage.width + 10 * Common.gSizeMult)
            radius: 4 * Common.gSizeMult
            antialiasing: true
            border.color: Common.primary1
            border.width: control.pressed ? 1 : 0
            // The palette has no contrast colour for the pressed state.
            color: "transparent"
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Text {
                id: label
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: -iconImage.width / 2
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                color: control.pressed ? Common.a_textColor1 : Common.a_textColor1Dim
            }
            Image {
                id: iconImage
                anchors.left: label.right
                anchors.leftMargin: 4 * Common.gSizeMult
                anchors.verticalCenter: parent.verticalCenter
                height: Math.max(parent.fontSize, 20)
                width: height
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: control.iconSource
            }
        }
    }

    property Component mediaItemMenuIconButton: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeXS
            readonly property int iconSize: Math.max(iconImage.sourceSize.height, 2 * fontSize)
            implicitHeight: Math.max(50, iconSize + 2 * fontSize)
            implicitWidth: Math.max(iconSize, Math.min(measure.implicitWidth + 8 * Common.gSizeMult, 1.75 * iconSize))
            color: control.enabled && (control.pressed || control.hovered) ? Common.a_btnBgColor1HoverLight
                                                                           : "transparent"
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Image {
                id: iconImage
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -0.5 * parent.fontSize
                width: parent.iconSize
                height: parent.iconSize
                fillMode: sourceSize.height === parent.iconSize ? Image.Pad : Image.PreserveAspectFit
                source: control.iconSource
                opacity: control.enabled ? 1.0 : 0.5
            }
            Text {
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 2
                anchors.horizontalCenter: parent.horizontalCenter
                width: 1.75 * parent.iconSize
                horizontalAlignment: Text.AlignHCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 4
                color: control.pressed ? Common.a_btnTextColor4Hover
                                       : (control.enabled ? Common.a_btnTextColor4 : Common.a_btnTextColor4Disabled)
            }
        }
    }

    property Component videoControlButton: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeXS
            implicitHeight: Math.max(40 * Common.gSizeMult, iconImage.height + 2 * fontSize)
            implicitWidth: Math.max(40 * Common.gSizeMult, iconImage.width)
            // The palette has no contrast colour for the pressed state.
            color: "transparent"
            Image {
                id: iconImage
                anchors.centerIn: parent
                height: sourceSize.height < 26 * Common.gSizeMult ? 26 * Common.gSizeMult : sourceSize.height
                width: height
                fillMode: Image.PreserveAspectCrop
                source: control.iconSource
            }
            Text {
                anchors.top: iconImage.bottom
                anchors.horizontalCenter: iconImage.horizontalCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                color: Common.a_textColor1
            }
        }
    }

    property Component overlayMenuButton: ButtonStyle {
        panel: Rectangle {
            readonly property int fontSize: Common.gFontPixelSizeL
            readonly property bool showIcon: iconImage.sourceSize.height > 0 || control.imagePaddingEnabled === true
            implicitHeight: Math.round(2.5 * fontSize)
            implicitWidth: iconImage.width + iconImage.anchors.leftMargin + measure.implicitWidth + 2 * fontSize
            border.width: 1
            border.color: Common.a_btnBorderColor1
            color: !control.enabled ? control.buttonDisabledColor
                                    : (control.pressed || control.hovered ? control.buttonHoverColor
                                                                          : control.buttonColor)
            Text {
                id: measure
                visible: false
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
            }
            Image {
                id: iconImage
                anchors.left: parent.left
                anchors.leftMargin: width > 0 ? Common.gFontPixelSizeS : 0
                anchors.verticalCenter: parent.verticalCenter
                height: parent.showIcon ? parent.fontSize : 0
                width: Math.round(1.25 * height)
                fillMode: Image.PreserveAspectFit
                source: control.iconSource
                opacity: control.enabled ? 1.0 : 0.5
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                // Left of the text: the icon and its gap, or nothing.
                readonly property real pIconRoom: iconImage.width > 0
                                                  ? iconImage.x + iconImage.width + Common.gFontPixelSizeXS : 0
                x: iconImage.width > 0 ? pIconRoom : (parent.width - width) / 2
                width: Math.min(implicitWidth, parent.width - pIconRoom)
                height: parent.fontSize + 4
                verticalAlignment: Text.AlignVCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                fontSizeMode: Text.Fit
                minimumPixelSize: 4
                color: control.enabled ? control.buttonTextColor : control.buttonDisabledTextColor
            }
        }
    }

    property Component plainRadioButton: RadioButtonStyle {
        spacing: Common.gFontPixelSizeL / 2
        indicator: Rectangle {
            implicitWidth: Common.gFontPixelSizeL
            implicitHeight: Common.gFontPixelSizeL
            radius: width / 2
            color: "transparent"
            // Thicker and in the text colour while it has the keyboard.
            border.width: control.activeFocus ? 2 : 1
            border.color: control.activeFocus ? Common.a_textColor2
                                              : (control.checked ? Common.b_bgColor5 : Common.b_bgColor4)
            Rectangle {
                anchors.centerIn: parent
                visible: control.checked
                width: Math.round(parent.width * 0.48)
                height: width
                radius: width / 2
                color: Common.b_bgColor6
            }
        }
        label: Text {
            height: Math.round(1.05 * Common.gFontPixelSizeL)
            verticalAlignment: Text.AlignVCenter
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: Common.gFontPixelSizeL
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 4
            color: control.checked ? Common.b_textColor3 : Common.b_textColor1
            opacity: control.enabled ? 1.0 : 0.5
        }
    }

    property Component horzRadioButtonA: RadioButtonStyle {
        spacing: 0
        indicator: Item {
            implicitWidth: 0
            implicitHeight: 0
        }
        background: Rectangle {
            radius: 0
            color: control.checked ? Common.a_btnBgColor2Active : "transparent"
        }
        label: Item {
            implicitHeight: Math.round(2.15 * Common.gFontPixelSizeL)
            implicitWidth: labelText.implicitWidth + Common.gFontPixelSizeL
            Text {
                id: labelText
                anchors.centerIn: parent
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: Common.gFontPixelSizeL
                color: control.checked || control.pressed || control.hovered ? Common.a_btnTextColor3
                                                                              : Common.a_btnTextColor2Disabled
            }
        }
    }

    property Component horzRadioButtonB: RadioButtonStyle {
        spacing: 0
        indicator: Item {
            implicitWidth: 0
            implicitHeight: 0
        }
        background: Rectangle {
            color: control.checked ? Common.b_bgColor2 : "transparent"
        }
        label: Item {
            implicitHeight: Math.round(2.0 * Common.gFontPixelSizeL)
            implicitWidth: labelText.implicitWidth + 2 * Common.gFontPixelSizeL
            Text {
                id: labelText
                anchors.centerIn: parent
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: Common.gFontPixelSizeL
                color: control.checked ? Common.b_textColor4 : Common.b_textColor5
            }
        }
    }

    property Component plainTextFieldA: TextFieldStyle {
        textColor: Common.a_textColor1
        placeholderTextColor: Common.a_textColor1Disabled
        background: Rectangle {
            radius: 2 * Common.gSizeMult
            color: Common.a_bgColor1
            border.width: 1
            border.color: Common.a_textColor1Disabled
        }
    }

    property Component plainTextFieldA2: TextFieldStyle {
        textColor: Common.a_textColor1
        placeholderTextColor: Common.a_textColor1Inactive
        background: Rectangle {
            readonly property bool filled: control.text.length > 0
            color: filled ? Common.a_bgColor1 : "transparent"
            border.width: 1
            border.color: filled ? Common.a_textColor1 : Common.a_textColor1Inactive
        }
    }

    property Component plainTextFieldB: TextFieldStyle {
        textColor: Common.b_textColor1
        placeholderTextColor: Common.b_textColor1Inactive
        background: Rectangle {
            radius: 2 * Common.gSizeMult
            color: Common.a_bgColor1
            border.width: 1
            border.color: Common.b_bgColor2
        }
    }

    property Component plainSlider: SliderStyle {
        groove: Rectangle {
            implicitWidth: 50 * Common.gSizeMult
            implicitHeight: 5 * Common.gSizeMult
            color: Common.primary1
            Rectangle {
                height: parent.height
                width: control.maximumValue > 0 ? parent.width * control.value / control.maximumValue : 0
                color: control.enabled ? Common.primary1 : Common.primary1Trans
            }
        }
        handle: Rectangle {
            visible: control.enabled
            implicitWidth: 17 * Common.gSizeMult
            implicitHeight: implicitWidth
            radius: implicitWidth / 2
            color: control.pressed ? Common.primary1Trans : Common.primary1
        }
    }

    property Component plainSmallSlider: SliderStyle {
        groove: Rectangle {
            implicitWidth: 50 * Common.gSizeMult
            implicitHeight: 5 * Common.gSizeMult
            color: Common.a_bgColor1
            border.width: 1
            border.color: Common.primary1
            Rectangle {
                height: parent.height
                width: control.maximumValue > 0 ? parent.width * control.value / control.maximumValue : 0
                color: control.enabled ? Common.primary1Trans : Common.primary1
            }
        }
        handle: Rectangle {
            visible: control.enabled
            implicitWidth: 13 * Common.gSizeMult
            implicitHeight: implicitWidth
            radius: implicitWidth / 2
            color: control.pressed ? Common.primary1Trans : Common.primary1
        }
    }
}
