import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The notification panel: answers appear only once pointed at, and the panel
// hides itself while nobody points at it.
Item {
    id: root
    width: 800
    height: 600

    NotificationPanel {
        id: panel
        width: parent.width
        y: 300
        state: "HIDDEN"
        states: [
            State {
                name: "HIDDEN"
            },
            State {
                name: "OPEN"
            }
        ]
    }

    TestCase {
        name: "NotificationPanel"
        when: windowShown

        function init() {
            mouseMove(root, 1, 1)
            panel.state = "HIDDEN"
        }

        function test_answersOnlyAfterPointingAndHideTimerOnlyWithoutHover() {
            var timer = findChild(panel, "notificationHideTimer")
            var yes = findChild(panel, "notificationYesButton")
            var answered = 0
            panel.onYesClicked = function () {
                answered++
                panel.state = "HIDDEN"
            }
            panel.state = "OPEN"
            compare(timer.interval, 8000)
            verify(timer.running)
            verify(!yes.visible)
            verify(!panel.anyButtonVisible)

            mouseMove(panel, 10, 10)
            tryVerify(function () {
                return panel.hovered
            })
            verify(!timer.running)
            verify(yes.visible)
            verify(findChild(panel, "notificationNoButton").visible)
            verify(!findChild(panel, "notificationOkButton").visible)
            // The row places the buttons once they show.
            waitForRendering(panel)
            mouseClick(yes)
            compare(answered, 1)
            compare(panel.state, "HIDDEN")

            // Opening again hides the answers until the next pointing.
            mouseMove(root, 1, 1)
            panel.state = "OPEN"
            verify(!yes.visible)
            verify(timer.running)
        }

        function test_hidesOnItsOwnWithoutHover() {
            panel.state = "OPEN"
            tryCompare(panel, "state", "HIDDEN", 30000)
        }

        function test_disablingHidesIt() {
            panel.state = "OPEN"
            panel.enabled = false
            compare(panel.state, "HIDDEN")
            panel.enabled = true
        }
    }
}
