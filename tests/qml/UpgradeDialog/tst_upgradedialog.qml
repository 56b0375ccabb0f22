import QtQuick 2.2
import QtTest 1.0

// The upgrade dialog's stages and buttons, with recording stand-ins for the
// logic objects that the scene hands it as context properties.
Item {
    id: scene
    width: 900
    height: 600

    // The connecting logic's slot names begin with a capital, which a QML
    // function name cannot: a plain object stands in for it.
    property var connectingLogic: ({
        calls: [],
        AuthInfoReturned: function() { connectingLogic.calls.push("AuthInfoReturned") },
        performUpgrade: function() { connectingLogic.calls.push("performUpgrade") },
        cancelUpgrade: function() { connectingLogic.calls.push("cancelUpgrade") }
    })
    QtObject {
        id: settingsLogic
        property bool checkForUpdates: true
        property var writes: []
        function setCheckForUpdates(value) {
            writes.push(value)
            checkForUpdates = value
        }
    }
    QtObject {
        id: vantorraLogic
        property bool mobile: false
        function getIsMobile() { return mobile }
    }
    QtObject {
        id: vantorraMediaShare
        property int storeVisits: 0
        function goToAppStore() { storeVisits += 1 }
    }

    UpgradeDialog {
        id: dialog
        width: scene.width
        height: scene.height
        property int cancels: 0
        onCancelClicked: cancels += 1
    }

    TestCase {
        name: "UpgradeDialog"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = find(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function click(name) {
            var item = find(dialog, name)
            verify(item !== null, name)
            verify(item.visible, name + " is visible")
            mouseClick(item)
        }

        function init() {
            connectingLogic.calls = []
            settingsLogic.writes = []
            settingsLogic.checkForUpdates = true
            vantorraLogic.mobile = false
            vantorraMediaShare.storeVisits = 0
            dialog.cancels = 0
            dialog.pUpgradeRequired = false
            dialog.pDisplayName = ""
            dialog.close()
        }

        function test_offerText_data() {
            return [
                { tag: "optional", required: false, mobile: false,
                  text: "A new version of Vantorra is available.  Would you like to update?" },
                { tag: "required", required: true, mobile: false,
                  text: "Update your app!\n\nLobby requires a new version of Vantorra.  Click below to update and connect, or cancel to do nothing." },
                { tag: "required on a mobile device", required: true, mobile: true,
                  text: "Update your app!\n\nLobby requires a new version of Vantorra in order to connect.  Click below to get the update." },
            ]
        }

        function test_offerText(data) {
            dialog.pUpgradeRequired = data.required
            dialog.pDisplayName = "Lobby"
            vantorraLogic.mobile = data.mobile
            dialog.open()
            compare(dialog.visible, true)
            compare(dialog.pStage, 1)
            compare(find(dialog, "upgradeOfferText").text, data.text)
            compare(find(dialog, "upgradeDontCheckBox").visible, !data.required)
        }

        function test_requiredThenOptionalShowsTheOptionalText() {
            dialog.pUpgradeRequired = true
            dialog.pDisplayName = "Lobby"
            dialog.open()
            dialog.close()
            dialog.pUpgradeRequired = false
            dialog.open()
            compare(find(dialog, "upgradeOfferText").text, "A new version of Vantorra is available.  Would you like to update?")
        }

        function test_displayNameIsShownAsPlainText() {
            dialog.pUpgradeRequired = true
            dialog.pDisplayName = "<b>\"x\"</b>"
            dialog.open()
            var text = find(dialog, "upgradeOfferText")
            compare(text.textFormat, Text.PlainText)
            verify(text.text.indexOf("<b>\"x\"</b> requires") >= 0)
        }

        function test_cancel_data() {
            return [
                { tag: "optional: the connection goes on", required: false, calls: ["AuthInfoReturned"] },
                { tag: "required: it stays disconnected", required: true, calls: [] },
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
            compare(connectingLogic.calls, ["performUpgrade"])
            compare(dialog.pStage, 2)
            compare(find(dialog, "upgradeOfferText").visible, false)
            compare(find(dialog, "upgradeProgressText").text,
                    "Update in progress.  When complete, Vantorra will automatically restart.")
            dialog.pInstallProgress = 42
            compare(find(dialog, "upgradeProgressLine").text, "Downloading package...42%")
            dialog.pErrorString = "Error: Could not download new client bits"
            compare(find(dialog, "upgradeProgressText").text, "Error: Could not download new client bits")
            click("upgradeCancelInProgressButton")
            compare(connectingLogic.calls, ["performUpgrade", "cancelUpgrade"])
            // Opened again, it starts over at the offer.
            dialog.open()
            compare(dialog.pStage, 1)
            compare(dialog.pErrorString, "")
            compare(dialog.pInstallProgress, 0)
        }

        function test_okOnAMobileDeviceGoesToTheStore() {
            vantorraLogic.mobile = true
            dialog.open()
            click("upgradeOkButton")
            compare(vantorraMediaShare.storeVisits, 1)
            compare(dialog.cancels, 1)
            compare(connectingLogic.calls, [])
        }

        function test_checkBoxWritesTheSettingOnlyWhenItDiffers() {
            settingsLogic.checkForUpdates = false
            dialog.open()
            var box = find(dialog, "upgradeDontCheckBox")
            compare(box.checked, true)
            compare(settingsLogic.writes, [])
            click("upgradeDontCheckBox")
            compare(settingsLogic.writes, [true])
            click("upgradeDontCheckBox")
            compare(settingsLogic.writes, [true, false])
        }
    }
}
