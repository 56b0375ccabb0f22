import QtQuick 2.2
import QtQuick.Controls 1.2
import ".."

// The guests of a moderated session who have posted nothing: a crowd icon
// with their number, and for a moderator their list, to disconnect a guest
// or make one a host.
Item {
    id: crowdRoot

    property int pMaxHeight: 400
    readonly property int pRowHeight: 2 * Common.gFontPixelSizeL + Common.gFontPixelSizeS
    readonly property int pCount: crowdCount.pCount

    function hideList() {
        crowdList.visible = false
    }

    width: crowdImage.anchors.leftMargin + crowdImage.width + Math.round(Common.gFontPixelSizeS / 2)

    Connections {
        target: vantorraLogic
        function onDisplayConnect() {
            crowdRoot.hideList()
        }
        function onCloseAllMenus() {
            crowdRoot.hideList()
        }
    }

    Image {
        id: crowdImage
        objectName: "crowdImage"
        anchors.left: parent.left
        anchors.leftMargin: Math.round(Common.gFontPixelSizeS / 2)
        anchors.verticalCenter: parent.verticalCenter
        height: Math.round(0.76 * crowdRoot.height)
        width: Math.round(1.5 * height)
        horizontalAlignment: Image.AlignLeft
        fillMode: Image.PreserveAspectFit
        source: Common.crowdMeepleImagePath
    }

    Text {
        id: crowdCount
        objectName: "crowdCount"
        // Follows the crowd's rows as guests come and go.
        property int pCount: vantorraLogic.meepleCrowdModel.count
        anchors.left: crowdImage.horizontalCenter
        anchors.right: crowdImage.right
        anchors.verticalCenter: crowdImage.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        visible: vantorraLogic.authenticationMode === "Moderated"
        text: pCount
        font.pixelSize: Common.gFontPixelSizeM
        // It stands beside the figures, on the bar's light ground.
        color: Common.b_textColor1
    }

    MouseArea {
        id: crowdMouse
        objectName: "crowdMouse"
        anchors.left: crowdImage.left
        anchors.right: crowdImage.right
        anchors.leftMargin: -Math.round(Common.gFontPixelSizeS / 2)
        anchors.rightMargin: -Math.round(Common.gFontPixelSizeS / 2)
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        enabled: vantorraLogic.myUserType === "Host"
        onClicked: crowdList.visible = !crowdList.visible
    }

    Image {
        id: pointer
        anchors.bottom: parent.top
        anchors.horizontalCenter: crowdMouse.horizontalCenter
        height: 5
        width: 15
        verticalAlignment: Image.AlignTop
        visible: crowdList.visible
        source: Common.meepleHatImage
    }

    Rectangle {
        id: crowdList
        objectName: "crowdList"
        anchors.bottom: pointer.top
        anchors.horizontalCenter: pointer.horizontalCenter
        anchors.horizontalCenterOffset: crowdRoot.pCount > 0 ? width / 4 : 0
        z: 5
        visible: false
        enabled: visible
        color: Common.dialogBg2Color
        width: Math.round((noGuests.paintedWidth + Common.gFontPixelSizeL) * (noGuests.visible ? 1 : 2.45))
        height: Math.min(crowdRoot.pMaxHeight,
                         Math.max(crowdRoot.pCount, 1) * crowdRoot.pRowHeight + Common.gFontPixelSizeL)

        Text {
            id: noGuests
            objectName: "noGuestsText"
            anchors.centerIn: parent
            visible: crowdRoot.pCount === 0
            text: Common.noGuestsConnectedText
            font.pixelSize: Common.gFontPixelSizeM
            color: Common.dialogTxt1Color
        }

        ListView {
            id: guestList
            objectName: "guestList"
            anchors.fill: parent
            anchors.topMargin: Math.round(Common.gFontPixelSizeL / 2)
            anchors.bottomMargin: Math.round(Common.gFontPixelSizeL / 2)
            visible: crowdRoot.pCount > 0
            clip: true
            model: vantorraLogic.meepleCrowdModel

            delegate: Rectangle {
                width: crowdList.width
                height: crowdRoot.pRowHeight
                color: Common.dialogBg2Color

                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: Common.gFontPixelSizeL
                    anchors.right: guestButtons.left
                    anchors.rightMargin: Common.gFontPixelSizeM
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    textFormat: Text.PlainText
                    text: model.meepleUserName
                    wrapMode: Text.Wrap
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 4
                    font.pixelSize: Common.gFontPixelSizeM
                    color: Common.b_textColor1
                }
                Row {
                    id: guestButtons
                    anchors.right: parent.right
                    anchors.rightMargin: Common.gFontPixelSizeL
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Common.gFontPixelSizeXS

                    Button {
                        objectName: "crowdBootButton"
                        text: Common.crowdMeepleMenuBootText
                        style: Common.styles.plainButtonB
                        onClicked: {
                            vantorraLogic.bootUser(model.meepleUserId)
                            crowdRoot.hideList()
                        }
                    }
                    Button {
                        objectName: "crowdMakeHostButton"
                        text: Common.crowdMeepleMenuMakeHostText
                        style: Common.styles.plainButtonB
                        onClicked: {
                            vantorraLogic.promoteUserToModerator(model.meepleUserId)
                            crowdRoot.hideList()
                        }
                    }
                }
            }
        }

        MyScrollBar {
            flickable: guestList
            width: Math.round(Common.gFontPixelSizeS / 2)
            radiusSize: Math.round(width / 2)
            pHandleColor: "#66CCCCCC"
        }
    }
}
