import QtQuick 2.2
import ".."

// The panel of the two icon button styles: an icon as high as the text,
// then the text.
Rectangle {
    property Item button
    property color textColor
    readonly property int fontSize: Common.gFontPixelSizeM

    implicitHeight: Math.round(1.75 * fontSize)
    implicitWidth: iconImage.width + iconImage.anchors.leftMargin + label.anchors.leftMargin + label.implicitWidth + fontSize
    color: button.pressed || button.hovered ? "#33191919" : "transparent"

    Image {
        id: iconImage
        anchors.left: parent.left
        anchors.leftMargin: width > 0 ? 15 : 0
        anchors.verticalCenter: parent.verticalCenter
        height: label.paintedHeight
        width: String(button.iconSource) !== "" ? height : 0
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: button.iconSource
        opacity: button.enabled ? 1.0 : 0.5
    }
    Text {
        id: label
        anchors.left: iconImage.right
        anchors.leftMargin: Math.round(parent.fontSize / 2)
        anchors.verticalCenter: parent.verticalCenter
        antialiasing: true
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: parent.fontSize
        color: textColor
        opacity: button.enabled ? 1.0 : 0.5
    }
    KeyFocusFrame {
        watched: button
        border.color: textColor
    }
}
