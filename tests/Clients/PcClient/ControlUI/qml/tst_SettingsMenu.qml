import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml/vantorra"

// The settings menu against recording settings and session logic: which tab
// opens, what each edit writes, and who may change the access mode.
Item {
    id: topLevelRec
    width: 800
    height: 900

    property string currentEffectiveState: "NotConnected"
    property string pNavMenuState: "Settings"

    SettingsMenu {
        id: menu
        anchors.fill: parent
        visible: false
    }

    TestCase {
        name: "SettingsMenu"
        when: windowShown

        function find(name) {
            return findChild(menu, name)
        }

        function reopen(state) {
            menu.visible = false
            topLevelRec.currentEffectiveState = state
            menu.visible = true
        }

        function init() {
            settingsLogic.displayName = "Default"
            settingsLogic.manualVdsAddress = ""
            settingsLogic.notificationLevel = 1
            settingsLogic.autoShareAudio = true
            settingsLogic.checkForUpdates = true
            settingsLogic.allowClientUpdates = true
            settingsLogic.appCacheHasItems = false
            vantorraLogic.displayAuthenticationMode = "Open"
            vantorraLogic.configuredAuthenticationMode = "Open"
            vantorraLogic.authenticationMode = "Open"
            vantorraLogic.myUserType = "Host"
            topLevelRec.forceActiveFocus()
            reopen("NotConnected")
            wait(0)
            settingsLogic.clearCalls()
            vantorraLogic.clearCalls()
        }

        function test_tabFollowsTheConnection() {
            menu.pTabState = "Session"
            reopen("NotConnected")
            compare(menu.pTabState, "General")
            verify(!find("settingsSessionTab").visible)
            reopen("ConnectedShare")
            compare(menu.pTabState, "Session")
            verify(find("settingsSessionTab").visible)
            verify(find("settingsSessionPage").visible)
            mouseClick(find("settingsAboutTab"))
            verify(find("settingsAboutPage").visible)
            verify(!find("settingsSessionPage").visible)
            compare(find("settingsVersionLine").text.indexOf(" 1.3.1 - ") > 0, true)
        }

        function test_generalPageShowsTheStoredValues() {
            settingsLogic.notificationLevel = 2
            settingsLogic.displayName = "Ana"
            reopen("NotConnected")
            compare(find("settingsNameField").text, "Ana")
            verify(findChild(find("settingsLevelRow"), "choice 2").checked)
            verify(!findChild(find("settingsLevelRow"), "choice 1").checked)
            verify(findChild(find("settingsAudioRow"), "choice true").checked)
            compare(settingsLogic.calls, [])
        }

        // Typed names are stored when the editing ends, once, and never
        // empty: a cleared field ending its editing stores nothing.
        function test_nameIsStoredWhenEditingEnds() {
            var field = find("settingsNameField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_O)
            compare(settingsLogic.calls, [])
            keyClick(Qt.Key_Return)
            compare(settingsLogic.calls, ["setDisplayName(bo)"])
            field.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            field.focus = false
            compare(settingsLogic.calls, ["setDisplayName(bo)"])
        }

        function test_choicesWriteOnlyWhatChanged() {
            var level = find("settingsLevelRow")
            mouseClick(findChild(level, "choice 1"))
            compare(settingsLogic.calls, [])
            mouseClick(findChild(level, "choice 0"))
            mouseClick(findChild(find("settingsAudioRow"), "choice false"))
            compare(settingsLogic.calls, ["setNotificationLevel(0)", "autoShareAudio=false"])
            verify(findChild(level, "choice 0").checked)
            verify(!findChild(level, "choice 1").checked)
        }

        function test_addressStoredWhenEditingFinishesEvenUnchanged() {
            settingsLogic.manualVdsAddress = "10.0.0.9"
            reopen("NotConnected")
            var field = find("settingsAddressField")
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(settingsLogic.calls, ["setManualVdsAddress(10.0.0.9)"])
        }

        function test_optionalRows() {
            settingsLogic.allowClientUpdates = false
            verify(!find("settingsUpdatesBlock").visible)
            verify(!find("settingsResetButton").visible)
            settingsLogic.appCacheHasItems = true
            verify(find("settingsResetButton").visible)
            mouseClick(find("settingsResetButton"))
            compare(settingsLogic.calls, ["clearScrapingWhiteList()"])
        }

        function test_accessMode_data() {
            return [
                        {tag: "host of an open display", display: "Open", mode: "Open", user: "Host", canChange: true},
                        {tag: "guest of a moderated display", display: "Moderated", mode: "Moderated", user: "Guest", canChange: false},
                        {tag: "host of a moderated display", display: "Moderated", mode: "Moderated", user: "Host", canChange: true},
                        {tag: "no runtime changes", display: "NoRuntimeChanges", configured: "Visual Key", mode: "Open", user: "Host", canChange: false}
                    ]
        }

        function test_accessMode(data) {
            vantorraLogic.displayAuthenticationMode = data.display
            vantorraLogic.configuredAuthenticationMode = data.configured || "Open"
            vantorraLogic.authenticationMode = data.mode
            vantorraLogic.myUserType = data.user
            reopen("ConnectedControl")
            var page = find("settingsSessionPage")
            var shown = data.display === "NoRuntimeChanges" ? data.configured : data.display
            verify(findChild(page, "accessMode " + shown).checked)
            compare(findChild(page, "accessMode Open").enabled, data.canChange)
            var other = shown === "Moderated" ? "Open" : "Moderated"
            mouseClick(findChild(page, "accessMode " + other))
            compare(vantorraLogic.calls, data.canChange ? ["setDisplayRuntimeAuthenticationMode(" + other + ")"] : [])
            // The shown mode is the display's, re-read after the change.
            verify(findChild(page, "accessMode " + shown).checked)
            verify(!page.pAccessChanged)
        }
    }
}
