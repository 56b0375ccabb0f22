import QtQuick 2.2
import QtQuick.Controls 1.2

// The navigation menu's panel that switches the display's browser viewing on
// or off and shows the address to view it at.
Item {
    id: remoteViewMenuRoot

    property int pDesiredWidth: Math.round(addressText.implicitWidth + 3.5 * Common.gFontPixelSizeL)
    property string pDisplayIpRVM: ""
    readonly property string pLookInUrl: "http://" + pDisplayIpRVM + "/" + textLogic.lookinURLText

    onVisibleChanged: {
        if (visible)
            pDisplayIpRVM = vantorraLogic.getDisplayIpAddress()
    }

    Item {
        id: body
        objectName: "remoteViewBody"

        property bool pCanModifyAccess: false
        property bool pRemoteStatusChanged: false
        property bool pRemoteSettingProxy: vantorraLogic.isRemoteViewEnabled
        // Set while the defaults are loaded, so loading selects no new value.
        property bool pLoading: false

        function updateRemoteDefaults() {
            pLoading = true
            pCanModifyAccess = vantorraLogic.getRemoteViewRuntimeChangesAllowed()
                    && !(vantorraLogic.authenticationMode === "Moderated" && vantorraLogic.myUserType !== "Host")
            if (vantorraLogic.isRemoteViewEnabled)
                enableButton.checked = true
            else
                disableButton.checked = true
            pRemoteStatusChanged = false
            pLoading = false
        }

        anchors.fill: parent
        anchors.margins: Common.gFontPixelSizeM
        clip: true

        onVisibleChanged: {
            if (visible)
                updateRemoteDefaults()
        }
        onPRemoteSettingProxyChanged: {
            if (visible)
                updateRemoteDefaults()
        }
        Component.onCompleted: {
            if (visible)
                updateRemoteDefaults()
        }

        ExclusiveGroup {
            id: remoteGroup
        }

        Column {
            anchors.top: parent.top
            anchors.topMargin: Common.gFontPixelSizeL
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: Common.gFontPixelSizeL

            Rectangle {
                width: buttonRow.width + 2
                height: buttonRow.height + 2
                visible: body.pCanModifyAccess
                enabled: visible
                color: "transparent"
                border.width: 1
                border.color: vantorraLogic.isRemoteViewEnabled ? Common.b_textColor1 : Common.b_textColor1Inactive

                Row {
                    id: buttonRow
                    x: 1
                    y: 1

                    RadioButton {
                        id: enableButton
                        objectName: "remoteViewEnableButton"
                        text: Common.enableText
                        exclusiveGroup: remoteGroup
                        style: Common.styles.horzRadioButtonA
                        onCheckedChanged: {
                            if (body.pLoading || checked === vantorraLogic.isRemoteViewEnabled)
                                return
                            body.pRemoteStatusChanged = true
                            vantorraLogic.setRemoteViewEnabled(checked)
                        }
                    }

                    RadioButton {
                        id: disableButton
                        objectName: "remoteViewDisableButton"
                        text: Common.disableText
                        exclusiveGroup: remoteGroup
                        style: Common.styles.horzRadioButtonA
                    }
                }
            }

            Text {
                objectName: "remoteViewStatusLine"
                width: parent.width
                visible: !body.pCanModifyAccess
                wrapMode: Text.WordWrap
                font.pixelSize: Common.gFontPixelSizeL
                color: Common.b_textColor1
                text: vantorraLogic.isRemoteViewEnabled ? Common.remoteViewStatusMessageEnabled
                                                        : Common.remoteViewStatusMessageDisabled
            }

            Item {
                width: 1
                height: Common.gFontPixelSizeL
            }

            Text {
                id: addressText
                objectName: "remoteViewAddress"
                width: parent.width
                visible: vantorraLogic.isRemoteViewEnabled
                wrapMode: Text.WrapAnywhere
                textFormat: Text.RichText
                font.pixelSize: Common.gFontPixelSizeL
                color: Common.b_textColor1
                linkColor: Common.b_textColor1
                opacity: enableButton.checked ? 1.0 : 0.4
                // The address reaches rich text: its markup characters stay literal.
                text: {
                    var url = Common.escapeHtml(remoteViewMenuRoot.pLookInUrl)
                    return Common.escapeHtml(Common.useText) + "&nbsp;&nbsp;<a href=\"" + url + "\">"
                            + url + "</a>"
                }
                onLinkActivated: {
                    if (vantorraLogic.isRemoteViewEnabled)
                        Qt.openUrlExternally(link)
                }
            }
        }
    }
}
