import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import "KeysBack.js" as KeysBack

// The share menu: one row per kind of share the display accepts. The root
// scene fills it each time it opens it and owns the row objects through it.
Rectangle {
    id: overlayMenu

    property string pTitleText: Common.overlayMenuDefaultTitleText
    property string pTitleSubText
    property string pHeaderImgSrc
    property alias pMenuContentRec: contentBox
    property string pSpacerText: " Stream Webview "
    property int pUsableHeight: height
    property int pClickX: 0
    property int pClickY: 0
    // The rows: OverlayMenuItemDelegate objects.
    property var rows: []
    // The control that opens it, and the item that had the keys then: closed
    // with the keys, it hands them back (KeysBack.js).
    property Item pOpener: null
    property Item pKeysBefore: null

    signal optionSelected(string optionId)
    signal cancelSelected

    function clearOptions() {
        var old = rows
        rows = []
        for (var i = 0; i < old.length; ++i)
            old[i].destroy()
        pHeaderImgSrc = ""
        pTitleText = ""
        pTitleSubText = ""
    }

    function addOption(option) {
        var updated = rows
        updated.push(option)
        rows = updated
    }

    color: Common.a_bgColor1
    // Enabled only while shown: set once the keys are handed back, which
    // disabling it would otherwise drop.
    enabled: false

    onVisibleChanged: {
        if (!visible && KeysBack.heldBy(overlayMenu, Window.activeFocusItem))
            KeysBack.giveBack(pKeysBefore, pOpener)
        enabled = visible
    }
    // Open, it has the keyboard: Escape closes it as a click beside it does.
    onEnabledChanged: {
        if (!enabled)
            return
        pKeysBefore = Window.activeFocusItem
        forceActiveFocus()
    }
    Keys.onEscapePressed: cancelSelected()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: overlayMenu.cancelSelected()
    }

    Rectangle {
        id: contentBox
        objectName: "overlayMenuBox"
        width: Math.round(Math.max(rowList.width + Common.gFontPixelSizeS, header.width))
        height: Math.round(header.height + listArea.height)
        color: Common.dialogBg1Color
        border.width: 1
        border.color: Common.a_btnBorderColor1

        // Clicks inside the box but outside a row stop here.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
        }

        Item {
            id: header
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlayMenu.pTitleText !== ""
            height: visible ? Math.round(3 * titleText.font.pixelSize) : 0
            width: titleText.paintedWidth + 3 * Common.gFontPixelSizeM

            Image {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: overlayMenu.pHeaderImgSrc !== ""
                height: titleText.paintedHeight
                width: Math.round(1.5 * height)
                fillMode: Image.PreserveAspectFit
                source: overlayMenu.pHeaderImgSrc
            }
            Text {
                id: titleText
                objectName: "overlayMenuTitle"
                anchors.centerIn: parent
                text: overlayMenu.pTitleText
                color: "#FF333333"
                font.pixelSize: Common.gFontPixelSizeM
            }
        }

        Item {
            id: listArea
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: headerLine.height + Common.gFontPixelSizeXS + rowList.height + spacer.height

            Rectangle {
                id: headerLine
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                width: rowList.width
                height: 1
                visible: header.visible
                color: Common.dialogHeaderColor
                opacity: 0.5
            }

            ListView {
                id: rowList
                objectName: "overlayMenuRows"
                anchors.top: headerLine.bottom
                anchors.topMargin: Common.gFontPixelSizeXS
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.max(header.width, spacer.width)
                height: Math.round(Math.min(contentHeight, overlayMenu.pUsableHeight - header.height))
                spacing: 1
                clip: true
                interactive: contentHeight > height
                model: overlayMenu.rows

                delegate: Item {
                    id: rowItem
                    width: rowList.width
                    // Room for the button's margins too: the list is as high
                    // as its rows, and the last button would be cut.
                    height: rowButton.implicitHeight + 4

                    OverlayMenuButton {
                        id: rowButton
                        objectName: "overlayMenuRow_" + modelData.optionId
                        anchors.left: parent.left
                        anchors.right: subButton.left
                        anchors.top: parent.top
                        anchors.margins: 2
                        text: modelData.optionText
                        iconSource: modelData.optionIconSrc
                        enabled: modelData.optionEnabled
                        imagePaddingEnabled: modelData.imagePaddingEnabled
                        onClicked: overlayMenu.optionSelected(modelData.optionId)
                    }

                    Button {
                        id: subButton
                        anchors.right: parent.right
                        anchors.top: parent.top
                        height: rowButton.height
                        width: modelData.subButtonIconSrc !== "" ? height : 0
                        visible: modelData.subButtonIconSrc !== ""
                        enabled: modelData.subButtonEnabled
                        style: Common.styles.transparentButton
                        onClicked: overlayMenu.optionSelected(modelData.subButtonOptionId)

                        Image {
                            anchors.fill: parent
                            anchors.margins: Math.round(parent.height / 4)
                            fillMode: Image.PreserveAspectFit
                            source: modelData.subButtonActive ? modelData.subButtonActiveIconSrc
                                                              : modelData.subButtonIconSrc
                        }
                    }
                }
            }

            MyScrollBar {
                flickable: rowList
                width: 6
                radiusSize: 2
            }

            Item {
                id: spacer
                anchors.top: rowList.bottom
                height: Common.gFontPixelSizeM
                width: spacerText.width + 2 * spacerText.font.pixelSize

                Text {
                    id: spacerText
                    visible: false
                    text: overlayMenu.pSpacerText
                    font.pixelSize: Common.gFontPixelSizeL
                }
            }
        }
    }
}
