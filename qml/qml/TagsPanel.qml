import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import "vantorra"
import "KeysBack.js" as KeysBack

// The box that slides in over the connecting screen to apply and remove
// display tags: applied tags above, the tags of the displays found below.
// The lists, counts and filtering are the connecting logic's.
Rectangle {
    id: tagsRoot
    objectName: "tagsPanel"

    property bool pIsExpanded: false
    property bool pIsVisible: false
    property int pWidth: Math.round(0.72 * width)
    property int pTopMargin: 0
    property int pAppliedCount: connectingLogic.appliedTags.length
    property int pAvailableCount: connectingLogic.filteredTagsCount
    property int pTotalTagsCount: connectingLogic.discoveredTags.length

    signal cancelSelected
    signal closeActiveSelected
    // It closed while it had the keys.
    signal keysReleased

    // A colour with each channel scaled, opaque.
    function scaled(aColor, aFactor) {
        return Qt.rgba(Math.min(1, aColor.r * aFactor), Math.min(1, aColor.g * aFactor),
                       Math.min(1, aColor.b * aFactor), 1)
    }

    // Channel by channel, a part of one colour with the rest of another.
    function mixed(aColor, aOther, aPart) {
        return Qt.rgba(aColor.r * aPart + aOther.r * (1 - aPart), aColor.g * aPart + aOther.g * (1 - aPart),
                       aColor.b * aPart + aOther.b * (1 - aPart), 1)
    }

    visible: pIsVisible
    enabled: pIsVisible
    color: pIsExpanded ? Common.transparentOverlayBgColor : "transparent"
    onVisibleChanged: closeActiveSelected()
    // The slide may already be running (the box follows the panel's size),
    // and then it does not start again.
    onPIsExpandedChanged: {
        if (pIsExpanded)
            pIsVisible = true
        else if (KeysBack.heldBy(tagsRoot, Window.activeFocusItem))
            keysReleased()
    }
    // Open, it has the keys: Escape closes it as a click beside the box does.
    onEnabledChanged: {
        if (enabled)
            forceActiveFocus()
    }
    Keys.onEscapePressed: cancelSelected()
    // Not a Tab stop itself, it would leave Tab to the window, which starts
    // over at the scene's first control; Tab goes on from here instead.
    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus()
    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus()

    Behavior on color {
        ColorAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: tagsRoot.cancelSelected()
    }

    Rectangle {
        id: tagsBox
        objectName: "tagsBox"
        y: tagsRoot.pTopMargin
        width: tagsRoot.pWidth
        height: tagsRoot.height - tagsRoot.pTopMargin
        x: tagsRoot.pIsExpanded ? tagsRoot.width - width : width - 5
        color: Common.b_bgColor1

        Behavior on x {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutQuad
                onRunningChanged: {
                    if (running && tagsRoot.pIsExpanded)
                        tagsRoot.pIsVisible = true
                    else if (!running && !tagsRoot.pIsExpanded)
                        tagsRoot.pIsVisible = false
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: tagsRoot.closeActiveSelected()
            onWheel: wheel.accepted = true
        }

        // Applied tags.
        Item {
            id: appliedArea
            objectName: "appliedArea"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Common.gFontPixelSizeL
            anchors.rightMargin: Common.gFontPixelSizeL
            height: appliedHeader.height + appliedTagsArea.height

            Column {
                id: appliedHeader
                width: parent.width
                visible: tagsRoot.pAppliedCount > 0
                height: visible ? implicitHeight : 0
                spacing: Math.round(Common.gFontPixelSizeS / 2)

                Row {
                    Text {
                        font.pixelSize: Common.gFontPixelSizeM
                        color: Common.b_textColor1
                        text: Common.tagsFilteredDisplaysText
                    }
                    Text {
                        objectName: "filteredDisplaysCount"
                        font.pixelSize: Common.gFontPixelSizeM
                        font.bold: true
                        color: Common.b_textColor1
                        text: connectingLogic.filteredDisplaysCount
                    }
                    Text {
                        font.pixelSize: Common.gFontPixelSizeM
                        color: Common.b_textColor1
                        text: " / " + connectingLogic.allDisplaysCount
                    }
                }

                Rectangle {
                    width: parent.width
                    height: 2
                    color: "#b2b4b9"
                }
            }

            Item {
                id: appliedTagsArea
                anchors.top: appliedHeader.bottom
                width: parent.width
                height: Math.max(tagsRoot.pTotalTagsCount + tagsRoot.pAppliedCount === 0 ? tagsBox.height / 2
                                                                                          : tagsBox.height / 4,
                                 Math.min(tagsBox.height / 3, appliedFlow.height + 2 * Common.gFontPixelSizeXS))

                Text {
                    objectName: "noAppliedTagsText"
                    anchors.fill: parent
                    visible: tagsRoot.pAppliedCount === 0
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    color: Common.b_textColor3
                    readonly property bool pAnyTag: tagsRoot.pTotalTagsCount > 0
                    font.pixelSize: pAnyTag ? Math.max(parent.height / 5, Common.gFontPixelSizeXL)
                                            : Common.gFontPixelSizeL
                    text: pAnyTag ? Common.tagsMsgNoAppliedTags : Common.tagsMsgNoAvailableTags
                }

                Flickable {
                    id: appliedFlick
                    objectName: "appliedFlick"

                    property bool pScrollPending: false

                    function scrollToEnd() {
                        contentY = Math.max(0, contentHeight - height)
                    }
                    // Scrolls a chip that has taken the keys into sight.
                    function show(chip) {
                        if (chip.y < contentY)
                            contentY = chip.y
                        else if (chip.y + chip.height > contentY + height)
                            contentY = Math.min(chip.y + chip.height - height, Math.max(0, contentHeight - height))
                    }

                    anchors.fill: parent
                    anchors.topMargin: Common.gFontPixelSizeXS
                    anchors.bottomMargin: Common.gFontPixelSizeXS
                    clip: true
                    contentWidth: width
                    contentHeight: appliedFlow.height
                    onContentHeightChanged: {
                        if (pScrollPending) {
                            pScrollPending = false
                            scrollToEnd()
                        }
                    }

                    Flow {
                        id: appliedFlow
                        width: appliedFlick.width
                        spacing: Common.gFontPixelSizeXS

                        add: Transition {
                            NumberAnimation {
                                property: "x"
                                duration: 150
                            }
                            NumberAnimation {
                                property: "y"
                                duration: 80
                            }
                        }

                        Repeater {
                            id: appliedRepeater
                            model: connectingLogic.appliedTags
                            onItemAdded: {
                                appliedFlick.scrollToEnd()
                                appliedFlick.pScrollPending = true
                            }

                            Item {
                                id: appliedChip
                                objectName: "appliedChip " + modelData.tagString

                                property bool pSelected: false
                                property color pColor: modelData.tagColor
                                readonly property bool pLit: chipMouse.containsMouse || chipMouse.pressed

                                function choose() {
                                    pSelected = !pSelected
                                    deleteArea.forceActiveFocus()
                                }
                                // The keys go to the panel first: the chip goes
                                // with its tag, and Escape and Tab still work.
                                function remove() {
                                    var tag = modelData.tagString
                                    tagsRoot.forceActiveFocus()
                                    connectingLogic.unApplyTag(tag)
                                }

                                height: 2 * Common.gFontPixelSizeM
                                width: appliedText.implicitWidth + 2 * Common.gFontPixelSizeS + deleteIcon.width
                                // A Tab stop, framed while it has the keys; Space,
                                // Return and Enter choose it as a click does, and
                                // its cross then has the keys.
                                activeFocusOnTab: true
                                Keys.onSpacePressed: choose()
                                Keys.onReturnPressed: choose()
                                Keys.onEnterPressed: choose()
                                onActiveFocusChanged: {
                                    if (activeFocus)
                                        appliedFlick.show(appliedChip)
                                }

                                Connections {
                                    target: tagsRoot
                                    function onCloseActiveSelected() {
                                        appliedChip.pSelected = false
                                    }
                                }

                                Triangle {
                                    id: appliedPoint
                                    height: parent.height
                                    width: Math.round(parent.height / 3)
                                    fillStyle: appliedChip.pLit ? tagsRoot.scaled(appliedChip.pColor, 1.15)
                                                                : appliedChip.pColor
                                }

                                Rectangle {
                                    anchors.left: appliedPoint.right
                                    anchors.right: parent.right
                                    height: parent.height
                                    color: appliedPoint.fillStyle
                                }

                                Text {
                                    id: appliedText
                                    anchors.left: parent.left
                                    anchors.leftMargin: Common.gFontPixelSizeS
                                                        + (appliedChip.pSelected ? 0 : Math.round(deleteIcon.width / 2))
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    font.pixelSize: Common.gFontPixelSizeM
                                    color: appliedChip.pSelected ? tagsRoot.scaled(appliedChip.pColor, 0.6) : "#FFFFFF"
                                    text: modelData.tagString
                                }

                                KeyFocusFrame {
                                    watched: appliedChip
                                    border.color: "#FFFFFF"
                                }

                                MouseArea {
                                    id: chipMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: appliedChip.choose()
                                }

                                Image {
                                    id: deleteIcon
                                    anchors.left: appliedText.right
                                    anchors.leftMargin: Math.round(Common.gFontPixelSizeS / 2)
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Common.gFontPixelSizeL
                                    height: Common.gFontPixelSizeL
                                    visible: appliedChip.pSelected
                                    source: Common.mainDisconnectButtonImagePath
                                }

                                MouseArea {
                                    id: deleteArea
                                    objectName: "deleteArea"
                                    anchors.fill: deleteIcon
                                    anchors.leftMargin: -deleteIcon.width / 6
                                    anchors.rightMargin: -deleteIcon.width / 2
                                    anchors.topMargin: -deleteIcon.width / 2
                                    anchors.bottomMargin: -deleteIcon.width / 2
                                    enabled: appliedChip.pSelected
                                    // A MouseArea's enabled is its own, for the mouse:
                                    // the item stays a Tab stop unless told.
                                    activeFocusOnTab: appliedChip.pSelected
                                    // The keys moving to another item of the scene
                                    // end the choice. The scene's window losing them
                                    // does not: to another program, to the window
                                    // manager taking a click, or to the dialog that
                                    // holds the scene, which still counts the scene
                                    // active and hands the keys back. A window that
                                    // lost the keys has no item with them.
                                    onActiveFocusChanged: {
                                        if (!activeFocus && Window.activeFocusItem !== null)
                                            appliedChip.pSelected = false
                                    }
                                    // With the keys, it removes its tag by the keys
                                    // that press a button, and by Delete and Backspace.
                                    Keys.onPressed: {
                                        switch (event.key) {
                                        case Qt.Key_Space:
                                        case Qt.Key_Return:
                                        case Qt.Key_Enter:
                                        case Qt.Key_Delete:
                                        case Qt.Key_Backspace:
                                            event.accepted = true
                                            appliedChip.remove()
                                        }
                                    }
                                    onClicked: appliedChip.remove()
                                }
                            }
                        }

                        Item {
                            width: Common.gFontPixelSizeXS
                            height: clearButton.height
                            visible: clearButton.visible
                        }

                        Button {
                            id: clearButton
                            objectName: "clearTagsButton"
                            height: 2 * Common.gFontPixelSizeM
                            visible: tagsRoot.pAppliedCount > 1
                            enabled: visible
                            text: Common.clearTagsText
                            style: Common.styles.plainButtonB
                            onClicked: connectingLogic.unApplyAllTags()
                        }
                    }
                }

                MyScrollBar {
                    flickable: appliedFlick
                    width: Math.round(Common.gFontPixelSizeXS / 2)
                    pHandleColor: "#55ffffff"
                    pTrackColor: "transparent"
                    anchors.rightMargin: -width
                    visible: appliedFlow.height > appliedFlick.height
                }
            }
        }

        // Available tags.
        Column {
            id: availableHeader
            anchors.top: appliedArea.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Common.gFontPixelSizeL
            anchors.rightMargin: Common.gFontPixelSizeL

            Rectangle {
                width: parent.width
                height: 2
                color: "#b2b4b9"
            }

            Row {
                Text {
                    font.pixelSize: Common.gFontPixelSizeM
                    color: Common.b_textColor1
                    text: Common.tagsAvailableText
                }
                Text {
                    objectName: "availableCount"
                    font.pixelSize: Common.gFontPixelSizeM
                    font.bold: true
                    color: Common.b_textColor1
                    text: tagsRoot.pAvailableCount
                }
                Text {
                    objectName: "totalTagsCount"
                    visible: tagsRoot.pAvailableCount !== tagsRoot.pTotalTagsCount
                    font.pixelSize: Common.gFontPixelSizeM
                    color: Common.b_textColor1
                    text: " / " + tagsRoot.pTotalTagsCount
                }
            }
        }

        Flickable {
            id: availableFlick
            objectName: "availableFlick"
            anchors.top: availableHeader.bottom
            anchors.topMargin: Common.gFontPixelSizeXS
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Common.gFontPixelSizeL
            anchors.rightMargin: Common.gFontPixelSizeL
            clip: true
            contentWidth: width
            contentHeight: availableFlow.height

            Flow {
                id: availableFlow
                width: availableFlick.width
                spacing: Common.gFontPixelSizeXS

                Repeater {
                    model: connectingLogic.discoveredTagsModel

                    Item {
                        id: availableChip
                        objectName: "availableChip " + modelData.tagString

                        readonly property bool pEnabled: modelData.currDisplayCount > 0
                        property color pColor: pEnabled ? modelData.tagColor : Common.a_bgColor1
                        property color pBackground: Common.b_bgColor1
                        readonly property color pFill: availableMouse.containsMouse || availableMouse.pressed
                                                       ? tagsRoot.mixed(pColor, pBackground, 0.2) : pBackground

                        height: 2 * Common.gFontPixelSizeM
                        width: availableText.implicitWidth + 2 * Common.gFontPixelSizeS
                        enabled: pEnabled

                        Triangle {
                            id: availablePoint
                            height: parent.height
                            width: Math.round(parent.height / 3)
                            antialiasing: false
                            fillStyle: availableChip.pFill
                            strokeStyle: availableChip.pColor
                            stroke: true
                        }

                        Rectangle {
                            anchors.left: availablePoint.right
                            anchors.right: parent.right
                            height: parent.height
                            color: availableChip.pFill
                            border.width: 1
                            border.color: availableChip.pColor

                            // Covers the seam to the point.
                            Rectangle {
                                x: 0
                                y: 1
                                width: 1
                                height: parent.height - 2
                                color: availableChip.pFill
                            }
                        }

                        Text {
                            id: availableText
                            anchors.left: parent.left
                            anchors.leftMargin: Common.gFontPixelSizeS
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: Common.gFontPixelSizeM
                            color: availableChip.pColor
                            text: modelData.tagString + " [" + modelData.currDisplayCount + "]"
                        }

                        MouseArea {
                            id: availableMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: connectingLogic.applyTag(modelData.tagString, modelData.tagColorIndex,
                                                                modelData.currDisplayCount)
                        }
                    }
                }
            }
        }

        MyScrollBar {
            flickable: availableFlick
            width: Math.round(Common.gFontPixelSizeXS / 2)
            pHandleColor: "#55ffffff"
            pTrackColor: "transparent"
            anchors.rightMargin: -width
            visible: availableFlow.height > availableFlick.height
        }
    }
}
