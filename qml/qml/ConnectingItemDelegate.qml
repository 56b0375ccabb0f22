import QtQuick 2.2
import QtQuick.Controls 1.2

// One display of the connect list; a click on its body connects to it. The
// row the list's arrow keys are on is drawn lit and framed.
Item {
    id: delegateRoot

    property string delegateDisplayName
    property string delegateDisplayId
    property string delegateDisplayType
    property bool delegateDisplayLocked: false
    property int delegateDisplayUserCount: 0
    property bool delegateDisplayOnline: false
    property int pInternalMargin: Common.gFontPixelSizeL * 2
    property bool pKeyboardCurrent: false
    readonly property bool pLit: bodyArea.containsMouse || bodyArea.pressed || pKeyboardCurrent

    height: nameButton.implicitHeight

    Rectangle {
        id: body
        objectName: "connectingItemBody"
        anchors.fill: parent
        anchors.leftMargin: delegateRoot.pInternalMargin
        anchors.rightMargin: delegateRoot.pInternalMargin
        border.width: delegateRoot.pKeyboardCurrent ? 2 : 1
        border.color: delegateRoot.pKeyboardCurrent ? Common.a_textColor2 : Common.dialogBorderColor
        color: delegateRoot.pLit ? Common.a_btnBgColor1Hover : Common.a_btnBgColor1

        MouseArea {
            id: bodyArea
            objectName: "connectingItemArea"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: connectingLogic.connectToDisplay(delegateRoot.delegateDisplayId)
        }

        // The whole name when the row cuts it short.
        HoverTip {
            area: bodyArea
            text: nameText.truncated ? delegateRoot.delegateDisplayName : ""
        }

        Rectangle {
            id: initialBar
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: height
            color: delegateRoot.pLit ? Common.a_bgColor2Hover : Common.a_bgColor2

            Text {
                anchors.centerIn: parent
                text: delegateRoot.delegateDisplayName.charAt(0).toUpperCase()
                textFormat: Text.PlainText
                color: Common.a_textColor4
                font.pixelSize: Math.max(1, parent.height / 2)
            }
        }

        // Drawn as the transparent button style draws its text: a row is
        // built for each display the list scrolls to, and a button with a
        // style costs several times the rest of the row.
        Item {
            id: nameButton
            readonly property int fontSize: Common.gFontPixelSizeXL
            anchors.left: initialBar.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: statusArea.left
            implicitHeight: Math.round(2.4 * fontSize)
            height: implicitHeight

            Text {
                id: nameText
                anchors.left: parent.left
                anchors.leftMargin: Math.round(0.5 * parent.fontSize)
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: delegateRoot.delegateDisplayName
                textFormat: Text.PlainText
                font.pixelSize: parent.fontSize
                color: Common.a_textColor2
            }
        }

        Item {
            id: statusArea
            anchors.right: parent.right
            anchors.rightMargin: Common.gFontPixelSizeM
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: Math.round(delegateRoot.width * 0.15)

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Common.gFontPixelSizeS

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: delegateRoot.delegateDisplayLocked
                    width: Common.gFontPixelSizeXL
                    height: Common.gFontPixelSizeXL
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/images/images/client-lock.png"
                }

                Rectangle {
                    id: badge
                    objectName: "userCountBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: delegateRoot.delegateDisplayOnline && delegateRoot.delegateDisplayUserCount > 0
                    height: Math.round(1.5 * Common.gFontPixelSizeXL)
                    width: 1.5 * height
                    radius: height / 6
                    color: Common.a_bgColor1

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.horizontalCenterOffset: -parent.width / 4
                        height: parent.height * 0.9
                        width: height
                        fillMode: Image.PreserveAspectFit
                        source: Common.crowdMeepleImagePath
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.horizontalCenterOffset: parent.width / 4
                        text: delegateRoot.delegateDisplayUserCount
                        color: Common.a_textColor1
                        font.pixelSize: Math.max(1, parent.height / 2)
                    }
                }
            }
        }
    }
}
