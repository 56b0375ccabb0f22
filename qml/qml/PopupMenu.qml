import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import "KeysBack.js" as KeysBack

// The media placement menu: all posts on or off the screen, and the layout
// (grid or free form) while the display lets it change. Its owner anchors
// the box, shows it and hides it after each choice.
Item {
    id: popupMenu

    property string pTitleText: Common.popupMenuSessionSettingsText
    property string pTitleSubText
    property string pHeaderImgSrc
    property alias pMenuContentRec: contentBox
    property int pUsableHeight: height
    property bool pExpandToLeft: true
    property int pCurrentMenuLevel: 0
    property string pLastExpandedOption
    // The control that opens it, and the item that had the keys then: closed
    // with the keys, it hands them back (KeysBack.js).
    property Item pOpener: null
    property Item pKeysBefore: null

    signal optionSelected(string optionId, bool optionChecked)
    signal cancelSelected

    function clearOptions() {
        menuModel.clear()
        pHeaderImgSrc = ""
        pTitleText = ""
        pTitleSubText = ""
    }

    function collapseAll() {
        for (var i = 0; i < menuModel.count; ++i)
            menuModel.setProperty(i, "delExpanded", false)
    }

    // Sets a role of the first row with that id, looking through each row
    // and then its sub-rows; whether one was found.
    function setItemPropertyIn(list, aOptionId, aPropertyName, aPropertyVal) {
        for (var i = 0; i < list.count; ++i) {
            var row = list.get(i)
            if (row.delOptionId === aOptionId) {
                list.setProperty(i, aPropertyName, aPropertyVal)
                return true
            }
            if (row.delSubItems && setItemPropertyIn(row.delSubItems, aOptionId, aPropertyName, aPropertyVal))
                return true
        }
        return false
    }

    function setItemProperty(aOptionId, aPropertyName, aPropertyVal) {
        return setItemPropertyIn(menuModel, aOptionId, aPropertyName, aPropertyVal)
    }

    function setExpandProperty(aOptionId, aBoolVal) {
        return setItemProperty(aOptionId, "delExpanded", aBoolVal)
    }

    function addOption(optionText, optionId, optionIconSrc, optionEnabled) {
        menuModel.append(newRow(optionText, optionId, optionIconSrc, optionEnabled, 0))
    }

    function newRow(text, id, icon, enabled, level) {
        return {
            "delOptionText": text,
            "delOptionId": id,
            "delOptionIconSrc": icon,
            "delOptionEnabled": enabled,
            "delOptionChecked": false,
            "delExpanded": false,
            "delMenuLevel": level,
            "delOptionImagePaddingEnabled": false,
            "delSubItems": []
        }
    }

    function appendFreeformRow() {
        menuModel.append(newRow(Common.popupMenuFreeformText, "LAYOUT_FREEFORM", "", "1", 1))
    }

    // The layout rows follow what the display reports, at every showing.
    function renewLayoutRows() {
        if (menuModel.count < 3)
            return
        if (vantorraLogic.sendsLayoutNotifications) {
            menuModel.setProperty(2, "delOptionId", "MEDIA_LAYOUT")
            menuModel.setProperty(2, "delOptionChecked", vantorraLogic.inGridLayout)
            if (menuModel.count > 3)
                menuModel.remove(3)
        } else {
            menuModel.setProperty(2, "delOptionId", "LAYOUT_GRID")
            menuModel.setProperty(2, "delOptionChecked", false)
            if (menuModel.count === 3)
                appendFreeformRow()
        }
    }

    function resetLevels() {
        collapseAll()
        pCurrentMenuLevel = 0
        pLastExpandedOption = ""
    }

    function rowClicked(index, row) {
        if (row.delMenuLevel === pCurrentMenuLevel && pLastExpandedOption !== "") {
            setExpandProperty(pLastExpandedOption, false)
            pLastExpandedOption = ""
        }
        pCurrentMenuLevel = row.delMenuLevel
        if (row.delSubItems)
            for (var i = 0; i < row.delSubItems.count; ++i)
                row.delSubItems.setProperty(i, "delExpanded", false)
        if (!row.delSubItems || row.delSubItems.count === 0) {
            optionSelected(row.delOptionId, !row.delOptionChecked)
        } else {
            setExpandProperty(row.delOptionId, !row.delExpanded)
            pLastExpandedOption = row.delOptionId
        }
    }

    // Enabled only while shown: set once the keys are handed back, which
    // disabling it would otherwise drop.
    enabled: false

    onVisibleChanged: {
        if (visible)
            renewLayoutRows()
        else if (KeysBack.heldBy(popupMenu, Window.activeFocusItem))
            KeysBack.giveBack(pKeysBefore, pOpener)
        enabled = visible
        resetLevels()
    }
    // Open, it has the keyboard: Escape closes it as a click beside it does.
    onEnabledChanged: {
        if (!enabled)
            return
        pKeysBefore = Window.activeFocusItem
        forceActiveFocus()
    }
    Keys.onEscapePressed: cancelSelected()

    Component.onCompleted: {
        menuModel.append(newRow(Common.popupMenuShowAllMediaText, "SHOW_ALL_MEDIA", "", "1", 0))
        menuModel.append(newRow(Common.popupMenuHideAllMediaText, "HIDE_ALL_MEDIA", "", "1", 0))
        menuModel.append(newRow(Common.popupMenuAlignToGridText, "MEDIA_LAYOUT", "", "1", 1))
        if (!vantorraLogic.sendsLayoutNotifications) {
            menuModel.setProperty(2, "delOptionId", "LAYOUT_GRID")
            appendFreeformRow()
        } else {
            menuModel.setProperty(2, "delOptionChecked", vantorraLogic.inGridLayout)
        }
    }

    ListModel {
        id: menuModel
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: popupMenu.cancelSelected()
    }

    Rectangle {
        id: contentBox
        objectName: "popupMenuBox"
        width: Math.round(Math.max(spacer.width + spacerText.font.pixelSize, header.width))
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
            visible: popupMenu.pTitleText !== ""
            height: visible ? headerImage.height + 3 * titleText.font.pixelSize : 0
            width: titleText.paintedWidth + 3 * Common.gFontPixelSizeM

            Image {
                id: headerImage
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -titleText.paintedHeight / 2
                asynchronous: true
                visible: popupMenu.pHeaderImgSrc !== ""
                source: popupMenu.pHeaderImgSrc
                height: visible ? implicitHeight : 0
            }
            Text {
                id: titleText
                anchors.centerIn: parent
                anchors.verticalCenterOffset: headerImage.visible ? headerImage.height / 2 : 0
                text: popupMenu.pTitleText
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
                opacity: 0.35
            }

            ListView {
                id: rowList
                objectName: "popupMenuRows"
                anchors.top: headerLine.bottom
                anchors.topMargin: Common.gFontPixelSizeXS
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.round(Math.max(0.92 * header.width, spacer.width))
                height: Math.round(Math.min(contentHeight, popupMenu.pUsableHeight - header.height))
                spacing: 1
                clip: true
                interactive: contentHeight > height
                model: menuModel

                delegate: Item {
                    id: rowItem
                    readonly property bool pHiddenByLock: vantorraLogic.mediaAlignmentLocked
                                                          && (delOptionId === "MEDIA_LAYOUT"
                                                              || delOptionId === "LAYOUT_FREEFORM"
                                                              || delOptionId === "LAYOUT_GRID")
                    width: rowList.width
                    height: pHiddenByLock ? 0 : rowButton.implicitHeight + 3
                    visible: !pHiddenByLock

                    Item {
                        id: iconPlace
                        anchors.left: popupMenu.pExpandToLeft ? parent.left : undefined
                        anchors.right: popupMenu.pExpandToLeft ? undefined : parent.right
                        anchors.margins: 3
                        anchors.verticalCenter: parent.verticalCenter
                        height: Math.round(0.35 * rowItem.height)
                        width: height
                        opacity: delOptionEnabled === "1" ? 1.0 : 0.65

                        Image {
                            anchors.fill: parent
                            visible: delSubItems.count > 0
                            rotation: popupMenu.pExpandToLeft ? 0 : 180
                            fillMode: Image.PreserveAspectFit
                            source: "qrc:/images/images/smallTriangleLeft.png"
                        }
                        Image {
                            objectName: "popupMenuCheck"
                            anchors.fill: parent
                            visible: delOptionChecked
                            fillMode: Image.PreserveAspectFit
                            source: "qrc:/images/images/menuCheck.png"
                        }
                    }

                    OverlayMenuButton {
                        id: rowButton
                        objectName: "popupMenuRow_" + delOptionId
                        anchors.left: popupMenu.pExpandToLeft ? iconPlace.right : parent.left
                        anchors.right: popupMenu.pExpandToLeft ? parent.right : iconPlace.left
                        anchors.top: parent.top
                        anchors.margins: 2
                        text: delOptionText
                        iconSource: delOptionIconSrc
                        imagePaddingEnabled: delOptionImagePaddingEnabled
                        enabled: delOptionEnabled === "1"
                        opacity: enabled ? 1.0 : 0.75
                        onClicked: popupMenu.rowClicked(index, menuModel.get(index))
                    }

                    // An expanded row's sub-rows, beside it.
                    Rectangle {
                        anchors.top: parent.top
                        anchors.right: popupMenu.pExpandToLeft ? parent.left : undefined
                        anchors.left: popupMenu.pExpandToLeft ? undefined : parent.right
                        width: rowItem.width
                        height: subColumn.height
                        visible: delExpanded && delSubItems.count > 0
                        color: Common.dialogBg1Color

                        Column {
                            id: subColumn
                            width: parent.width
                            spacing: 8

                            Repeater {
                                model: delSubItems
                                OverlayMenuButton {
                                    width: subColumn.width
                                    height: rowItem.height
                                    text: delOptionText
                                    iconSource: delOptionIconSrc
                                    enabled: delOptionEnabled === "1"
                                    onClicked: popupMenu.optionSelected(delOptionId, !delOptionChecked)
                                }
                            }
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
                    text: "XX" + Common.popupMenuShowAllMediaText + "X"
                    font.pixelSize: Common.gFontPixelSizeL
                }
            }
        }
    }
}
