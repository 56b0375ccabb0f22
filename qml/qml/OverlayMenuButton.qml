import QtQuick 2.2
import QtQuick.Controls 1.2

// A row button of the menus and of the user panel, in the overlay menu style.
Button {
    property color buttonColor: "#8092bec9"
    property color buttonHoverColor: "#FF92bec9"
    property color buttonDisabledColor: "#4092bec9"
    property color buttonTextColor: pressed || hovered ? Common.a_btnTextColor2Hover : Common.a_btnTextColor2
    property color buttonDisabledTextColor: Common.a_btnTextColor2Disabled
    property bool imagePaddingEnabled: false

    style: Common.styles.overlayMenuButton
}
