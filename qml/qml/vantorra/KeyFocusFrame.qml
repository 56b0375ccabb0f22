import QtQuick 2.2

// The frame a control's panel shows while the control has the keyboard, so
// that Tab and the dialogs' first control can be seen.
Rectangle {
    property Item watched

    anchors.fill: parent
    anchors.margins: 2
    color: "transparent"
    border.width: 1
    visible: watched !== null && watched.activeFocus
}
