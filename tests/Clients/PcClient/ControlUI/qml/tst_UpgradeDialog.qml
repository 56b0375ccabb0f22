import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The upgrade dialog's stages and buttons: the offer's texts, what each
// button asks of the connecting logic, the download's progress and error,
// and the don't-check-again setting.
Item {
    width: 900
    height: 600

    UpgradeDialog {
        id: dialog
        anchors.fill: parent
        property int cancels: 0
        onCancelClicked: cancels += 1
    }

    TestCase {
        name: "UpgradeDialog"
        when: windowShown

        function click(name) {
            var item = findChild(dialog, name)
            verify(item !== null, name)
            verify(item.visible, name + " is visible")
            // A dialog just opened may not be laid out yet; click where it is drawn.
            waitForRendering(dialog, 2000)
            mouseClick(item)
        }

        function init() {
            connectingLogic.clearCalls()
            settingsLogic.clearCalls()
            settingsLogic.presetCheckForUpdates(true)
            dialog.cancels = 0
            dialog.pUpgradeRequired = false
            dialog.pDisplayName = ""
            dialog.close()
        }

        function test_offerText_data() {
            return [
                {tag: "optional", required: false,
                 text: "A new version of Vantorra is available.  Would you like to update?"},
                {tag: "required", required: true,
                 text: "Update your app!\n\nLobby requires a new version of Vantorra.  Click below to update and connect, or cancel to do nothing."}
            ]
        }

        function test_offerText(data) {
            dialog.pUpgradeRequired = data.required
            dialog.pDisplayName = "Lobby"
            dialog.open()
            verify(dialog.visible)
            compare(dialog.pStage, 1)
            compare(findChild(dialog, "upgradeOfferText").text, data.text)
            compare(findChild(dialog, "upgradeDontCheckBox").visible, !data.required)
        }

        function test_requiredThenOptionalShowsTheOptionalText() {
            dialog.pUpgradeRequired = true
            dialog.pDisplayName = "Lobby"
            dialog.open()
            dialog.close()
            dialog.pUpgradeRequired = false
            dialog.open()
            compare(findChild(dialog, "upgradeOfferText").text,
                    "A new version of Vantorra is available.  Would you like to update?")
        }

        function test_displayNameIsShownAsPlainText() {
            dialog.pUpgradeRequired = true
            dialog.pDisplayName = "<b>\"x\"</b>"
            dialog.open()
            var text = findChild(dialog, "upgradeOfferText")
            compare(text.textFormat, Text.PlainText)
            verify(text.text.indexOf("<b>\"x\"</b> requires") >= 0)
        }

        function test_cancel_data() {
            return [
                {tag: "optional: the connection goes on", required: false, calls: ["AuthInfoReturned()"]},
                {tag: "required: it stays disconnected", required: true, calls: []}
            ]
        }

        function test_cancel(data) {
            dialog.pUpgradeRequired = data.required
            dialog.open()
            click("upgradeCancelButton")
            compare(connectingLogic.calls, data.calls)
            compare(dialog.cancels, 1)
        }

        function test_okStartsTheDownloadAndShowsItsProgress() {
            dialog.open()
            click("upgradeOkButton")
            compare(connectingLogic.calls, ["performUpgrade()"])
            compare(dialog.pStage, 2)
            compare(findChild(dialog, "upgradeOfferText").visible, false)
            compare(findChild(dialog, "upgradeProgressText").text,
                    "Update in progress.  When complete, Vantorra will automatically restart.")
            dialog.pInstallProgress = 42
            compare(findChild(dialog, "upgradeProgressLine").text, "Downloading package...42%")
            dialog.pErrorString = "Error occurred during upgrade: Could not download new client bits"
            compare(findChild(dialog, "upgradeProgressText").text,
                    "Error occurred during upgrade: Could not download new client bits")
            click("upgradeCancelInProgressButton")
            compare(connectingLogic.calls, ["performUpgrade()", "cancelUpgrade()"])
            // Opened again, it starts over at the offer.
            dialog.open()
            compare(dialog.pStage, 1)
            compare(dialog.pErrorString, "")
            compare(dialog.pInstallProgress, 0)
        }

        function test_checkBoxWritesTheSettingOnlyWhenItDiffers() {
            settingsLogic.presetCheckForUpdates(false)
            dialog.open()
            compare(findChild(dialog, "upgradeDontCheckBox").checked, true)
            compare(settingsLogic.calls, [])
            click("upgradeDontCheckBox")
            compare(settingsLogic.calls, ["setCheckForUpdates(true)"])
            click("upgradeDontCheckBox")
            compare(settingsLogic.calls, ["setCheckForUpdates(true)", "setCheckForUpdates(false)"])
        }
    }
}
