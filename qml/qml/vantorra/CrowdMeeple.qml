import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import QtQuick.Window 2.2
import ".."
import "../KeysBack.js" as KeysBack
import "../PopupFit.js" as PopupFit

// The guests of a moderated session: a crowd icon with their number, and
// for a moderator their list, to disconnect one or make one a host (a guest
// who has posted also stands in the strip, but is still a guest to manage).
Item {
    id: crowdRoot

    property int pMaxHeight: 400
    readonly property int pRowHeight: 2 * Common.gFontPixelSizeL + Common.gFontPixelSizeS
    readonly property int pGuestCount: vantorraLogic.meepleGuestModel.count

    // The item that had the keys when the list opened: closed with the keys,
    // the list hands them back to it, or else to the crowd icon.
    property Item pKeysBefore: null

    function hideList() {
        var hadKeys = KeysBack.heldBy(crowdList, Window.activeFocusItem)
        crowdList.visible = false
        if (hadKeys)
            KeysBack.giveBack(pKeysBefore, crowdButton)
        pKeysBefore = null
    }

    // From where the list would stand, centred on the pointer and a quarter
    // of its width to the right with guests in it, to where it shows whole,
    // 8 pixels inside the room it may use; read again as the icon moves
    // along the strip, and at each opening: the room is measured through
    // the screens' moves and scales, which announce no change here.
    readonly property point pListPlace: {
        void (crowdRoot.parent ? crowdRoot.parent.x + crowdRoot.parent.y : 0)
        void (crowdList.visible)
        var offset = pGuestCount > 0 ? crowdList.width / 4 : 0
        var left = pointer.x + pointer.width / 2 + offset - crowdList.width / 2
        var shift = PopupFit.shiftInto(crowdRoot, Qt.rect(left, pointer.y - crowdList.height, crowdList.width,
                                                         crowdList.height), 8)
        return Qt.point(Math.round(offset + shift.x), shift.y)
    }

    // Implicit: the loader sizes it, and takes this room for it in the strip.
    implicitWidth: crowdImage.anchors.leftMargin + crowdImage.width + Math.round(Common.gFontPixelSizeS / 2)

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
        anchors.left: crowdImage.horizontalCenter
        anchors.right: crowdImage.right
        anchors.verticalCenter: crowdImage.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        visible: vantorraLogic.authenticationMode === "Moderated"
        // The guests the list holds, as they come and go.
        text: crowdRoot.pGuestCount
        font.pixelSize: Common.gFontPixelSizeM
        // It stands beside the figures, on the bar's light ground.
        color: Common.b_textColor1
    }

    // A Tab stop for a moderator, framed while it has the keys; Space,
    // Return and Enter open and close the list as a click does.
    Button {
        id: crowdButton
        objectName: "crowdButton"
        anchors.left: crowdImage.left
        anchors.right: crowdImage.right
        anchors.leftMargin: -Math.round(Common.gFontPixelSizeS / 2)
        anchors.rightMargin: -Math.round(Common.gFontPixelSizeS / 2)
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        enabled: vantorraLogic.myUserType === "Host"
        style: ButtonStyle {
            panel: Item {
                KeyFocusFrame {
                    watched: control
                    border.color: Common.b_textColor1
                }
            }
        }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: {
            if (crowdList.visible)
                crowdRoot.hideList()
            else
                crowdList.visible = true
        }
    }

    Image {
        id: pointer
        anchors.bottom: parent.top
        anchors.horizontalCenter: crowdButton.horizontalCenter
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
        anchors.horizontalCenterOffset: crowdRoot.pListPlace.x
        anchors.bottomMargin: -crowdRoot.pListPlace.y
        z: 5
        visible: false
        enabled: visible
        // Open, it has the keys: Escape closes it as a second click on the
        // icon does.
        onEnabledChanged: {
            if (!enabled)
                return
            crowdRoot.pKeysBefore = Window.activeFocusItem
            forceActiveFocus()
        }
        Keys.onEscapePressed: crowdRoot.hideList()
        color: Common.dialogBg2Color
        width: Math.round((noGuests.paintedWidth + Common.gFontPixelSizeL) * (noGuests.visible ? 1 : 2.45))
        height: Math.min(crowdRoot.pMaxHeight,
                         Math.max(crowdRoot.pGuestCount, 1) * crowdRoot.pRowHeight + Common.gFontPixelSizeL)

        Text {
            id: noGuests
            objectName: "noGuestsText"
            anchors.centerIn: parent
            visible: crowdRoot.pGuestCount === 0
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
            visible: crowdRoot.pGuestCount > 0
            clip: true
            model: vantorraLogic.meepleGuestModel

            delegate: Rectangle {
                width: crowdList.width
                height: crowdRoot.pRowHeight
                color: Common.dialogBg2Color

                Text {
                    objectName: "crowdGuestName"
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
