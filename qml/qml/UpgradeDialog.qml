import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.1

// Offers a client upgrade (stage 1) and shows its download (stage 2). The
// root scene fills pUpgradeRequired and pDisplayName before open(), and
// passes the download's progress and error in.
Rectangle {
    id: upgradeDialogRoot

    property string pHeader: Common.upgradeHeaderText
    property string pMessage: Common.upgradeMessage1Text
    property string pMessage2: Common.upgradeMessage2Text
    property string pMessage3: Common.upgradeMessage3Text
    property string pMessage4: Common.upgradeMessage4Text
    property string pBtnOkTxt: Common.upgradeBtnOkText
    property string pBtnCancelTxt: Common.upgradeBtnCancelText
    property string pBtnCancel2Txt: Common.upgradeBtnCancelInProgressText
    property string pProgressTxt: Common.upgradeProgressMessageText
    property string pErrorString: ""
    property int pStage: 1
    property int pInstallProgress: 0
    property bool pUpgradeRequired: false
    property string pDisplayName: ""

    signal okClicked
    signal cancelClicked

    function open() {
        if (pUpgradeRequired)
            pMessage = pHeader + "\n\n" + pDisplayName + " " + (vantorraLogic.getIsMobile() ? pMessage4 : pMessage3)
        else
            pMessage = Common.upgradeMessage1Text
        pStage = 1
        pErrorString = ""
        pInstallProgress = 0
        dontCheckBox.checked = !settingsLogic.checkForUpdates
        opacity = 1
        enabled = true
        visible = true
    }

    function close() {
        pStage = 1
        opacity = 0
        enabled = false
        visible = false
    }

    x: 0
    y: 0
    z: 10
    color: Common.transparentOverlayBgColor
    visible: false

    // Nothing behind the overlay can be used while it is open.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: !Common.gIsTouchDevice
    }

    Rectangle {
        id: contentBox
        anchors.centerIn: parent
        width: Math.max(parent.width * 0.65, buttonRow.width + 2 * buttonRow.spacing)
        height: Math.max(1.65 * column.height, parent.height * 0.4)
        border.width: 1
        border.color: Common.dialogBorderColor
        color: Common.dialogBg1Color

        Column {
            id: column
            anchors.centerIn: parent
            spacing: okButton.height

            // Stage 1: the offer.
            Text {
                id: offerText
                objectName: "upgradeOfferText"
                visible: upgradeDialogRoot.pStage === 1
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.round(contentBox.width * 0.75)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                // The display's name comes from the network.
                textFormat: Text.PlainText
                text: upgradeDialogRoot.pMessage
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeXL
            }

            Row {
                id: buttonRow
                visible: upgradeDialogRoot.pStage === 1
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: okButton.height

                CheckBox {
                    id: dontCheckBox
                    objectName: "upgradeDontCheckBox"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !upgradeDialogRoot.pUpgradeRequired
                    text: Common.upgradeDontCheckAgainText
                    checked: !settingsLogic.checkForUpdates
                    onCheckedChanged: {
                        if (settingsLogic.checkForUpdates === checked) {
                            console.log("Changing check for updates: " + settingsLogic.checkForUpdates + " " + !checked)
                            settingsLogic.setCheckForUpdates(!checked)
                        }
                    }
                    style: CheckBoxStyle {
                        spacing: Common.gFontPixelSizeS / 2
                        indicator: Rectangle {
                            implicitWidth: Common.gFontPixelSizeL
                            implicitHeight: Common.gFontPixelSizeL
                            radius: 3
                            border.width: 1
                            border.color: control.activeFocus ? "darkblue" : "gray"

                            Rectangle {
                                visible: control.checked
                                anchors.fill: parent
                                anchors.margins: 4
                                radius: 1
                                color: "#555"
                                border.color: "#333"
                            }
                        }
                        label: Text {
                            text: control.text
                            textFormat: Text.PlainText
                            color: Common.dialogTxt2Color
                            font.pixelSize: Common.gFontPixelSizeM
                            height: Math.round(1.05 * font.pixelSize)
                            fontSizeMode: Text.Fit
                        }
                    }
                }

                Button {
                    objectName: "upgradeCancelButton"
                    text: upgradeDialogRoot.pBtnCancelTxt
                    style: Common.styles.plainButtonB
                    onClicked: {
                        // Declining an optional upgrade lets the connection go on.
                        if (!upgradeDialogRoot.pUpgradeRequired)
                            connectingLogic.AuthInfoReturned()
                        upgradeDialogRoot.cancelClicked()
                    }
                }

                Button {
                    id: okButton
                    objectName: "upgradeOkButton"
                    text: upgradeDialogRoot.pBtnOkTxt
                    style: Common.styles.plainButtonB
                    onClicked: {
                        if (vantorraLogic.getIsMobile()) {
                            vantorraMediaShare.goToAppStore()
                            upgradeDialogRoot.cancelClicked()
                        } else {
                            connectingLogic.performUpgrade()
                            upgradeDialogRoot.pStage = 2
                        }
                    }
                }
            }

            // Stage 2: the download.
            Text {
                objectName: "upgradeProgressText"
                visible: upgradeDialogRoot.pStage === 2
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.round(contentBox.width * 0.75)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: upgradeDialogRoot.pErrorString !== "" ? upgradeDialogRoot.pErrorString : upgradeDialogRoot.pMessage2
                color: Common.dialogTxt1Color
                font.pixelSize: Common.gFontPixelSizeL
            }

            Column {
                visible: upgradeDialogRoot.pStage === 2
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Common.gFontPixelSizeXS / 2

                Text {
                    objectName: "upgradeProgressLine"
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    text: upgradeDialogRoot.pProgressTxt + progressBar.value + "%"
                    color: Common.dialogTxt2Color
                    font.pixelSize: Common.gFontPixelSizeM
                }

                ProgressBar {
                    id: progressBar
                    objectName: "upgradeProgressBar"
                    minimumValue: 0
                    maximumValue: 100
                    value: upgradeDialogRoot.pInstallProgress
                    width: Math.round(contentBox.width * 0.75)
                    height: Common.gFontPixelSizeS
                    style: ProgressBarStyle {
                        background: Rectangle {
                            radius: 0
                            color: Common.dialogBg2Color
                            border.width: 1
                            border.color: Common.b_btnBorderColor1
                            implicitWidth: 200
                            implicitHeight: Common.gFontPixelSizeS
                        }
                        progress: Rectangle {
                            color: Common.primary1
                            border.width: 0
                        }
                    }
                }
            }

            Button {
                objectName: "upgradeCancelInProgressButton"
                visible: upgradeDialogRoot.pStage === 2
                anchors.horizontalCenter: parent.horizontalCenter
                text: upgradeDialogRoot.pBtnCancel2Txt
                style: Common.styles.plainButtonB
                onClicked: connectingLogic.cancelUpgrade()
            }
        }
    }
}
