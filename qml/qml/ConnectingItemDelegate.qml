import QtQuick 2.2
import QtQuick.Controls 1.2

// One display of the connect list; a click on its body connects to it.
Item {
    id: delegateRoot

    property string delegateDisplayName
    property string delegateDisplayId
    property string delegateDisplayType
    property bool delegateDisplayLocked: false
    property int delegateDisplayUserCount: 0
    property bool delegateDisplayOnline: false
    property int pInternalMargin: Common.gFontPixelSizeL * 2

    height: nameButton.implicitHeight

    Rectangle {
        id: body
        anchors.fill: parent
        anchors.leftMargin: delegateRoot.pInternalMargin
        anchors.rightMargin: delegateRoot.pInternalMargin
        border.width: 1
        border.color: Common.dialogBorderColor
        color: bodyArea.containsMouse || bodyArea.pressed ? Common.a_btnBgColor1Hover : Common.a_btnBgColor1

        MouseArea {
            id: bodyArea
            objectName: "connectingItemArea"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: connectingLogic.connectToDisplay(delegateRoot.delegateDisplayId)
        }

        Rectangle {
            id: initialBar
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: height
            color: bodyArea.containsMouse || bodyArea.pressed ? Common.a_bgColor2Hover : Common.a_bgColor2

            Text {
                anchors.centerIn: parent
                text: delegateRoot.delegateDisplayName.charAt(0).toUpperCase()
                textFormat: Text.PlainText
                color: Common.a_textColor4
                font.pixelSize: Math.max(1, parent.height / 2)
            }
        }

        Button {
            id: nameButton
            anchors.left: initialBar.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: statusArea.left
            enabled: false
            text: delegateRoot.delegateDisplayName
            style: Common.styles.transparentButton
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
