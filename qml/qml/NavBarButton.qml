import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import "vantorra"

// A button of the navigation bar: an icon at the collapsed bar's centre, a
// label while the bar is expanded, and a count badge.
Button {
    id: navButton

    property color pColor: Common.b_textColor2
    property color pActiveFill: Common.b_bgColor7
    property bool pIsActive: false
    property bool pUpperGroup: false
    property int pCount: 0
    property bool pExpanded: false
    property int pCollapsedWidth: 0

    // With the keys (the frame shows it), Return and Enter press it as Space
    // does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    style: ButtonStyle {
        panel: Rectangle {
            readonly property int badgeSize: Math.round(0.3 * height)

            implicitHeight: Math.round(3.0 * Common.gFontPixelSizeM)
            implicitWidth: navButton.pCollapsedWidth
            color: navButton.pIsActive ? navButton.pActiveFill
                                       : (control.pressed || (control.enabled && control.hovered) ? Common.b_bgColor7
                                                                                                  : "transparent")

            Rectangle {
                visible: navButton.pUpperGroup && navButton.pIsActive
                anchors.left: parent.left
                width: 2 * Common.gSizeMult
                height: parent.height
                color: navButton.pColor
            }

            Image {
                id: icon
                x: Math.round(navButton.pCollapsedWidth / 2 - width / 2)
                anchors.verticalCenter: parent.verticalCenter
                width: sourceSize.height > 0 ? Common.gFontPixelSizeL : 0
                height: width
                fillMode: Image.PreserveAspectFit
                source: control.iconSource
                opacity: control.enabled ? 1.0 : 0.25
            }

            // A long translation takes a second line, then is cut short, clear
            // of the badge.
            Text {
                visible: navButton.pExpanded
                anchors.left: icon.right
                anchors.leftMargin: Math.round(height / 2)
                anchors.right: parent.right
                anchors.rightMargin: navButton.pCount > 0 ? parent.badgeSize + 2 * Common.gFontPixelSizeXS
                                                          : Common.gFontPixelSizeXS
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: Common.gFontPixelSizeM
                color: navButton.pUpperGroup && navButton.pIsActive ? navButton.pColor : Common.b_textColor2
                opacity: control.enabled ? 1.0 : 0.5
            }

            Rectangle {
                objectName: "navButtonBadge"
                visible: navButton.pCount > 0
                anchors.right: parent.right
                anchors.rightMargin: Common.gFontPixelSizeXS
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: navButton.pExpanded ? 0 : -Math.round(0.15 * parent.height)
                width: parent.badgeSize
                height: parent.badgeSize
                radius: width / 2
                color: navButton.pUpperGroup ? Common.b_textColor2 : navButton.pColor

                Text {
                    anchors.centerIn: parent
                    text: navButton.pCount
                    color: Common.gColorDarkGrey2
                    font.pixelSize: Math.max(1, Math.floor(0.875 * parent.width))
                }
            }

            KeyFocusFrame {
                watched: control
                border.color: Common.b_textColor2
            }
        }
    }
}
