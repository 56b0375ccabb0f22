import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The alternative capture question: its answers and that it swallows clicks.
Item {
    id: root
    width: 800
    height: 600

    AlternativeScrapingDialogue {
        id: dialog
    }

    TestCase {
        name: "AlternativeScrapingDialogue"
        when: windowShown

        function init() {
            vantorraLogic.clearCalls()
            dialog.appWindowMediaId = "w1"
            dialog.open()
        }

        function test_answers_data() {
            return [{tag: "yes", button: "alternativeScrapingYesButton", calls: ["addMediaToScrapingWhiteList(w1)"]},
                    {tag: "no", button: "alternativeScrapingNoButton", calls: []}]
        }

        function test_answers(data) {
            mouseClick(dialog, 3, 3)
            verify(dialog.visible)
            mouseClick(findChild(dialog, data.button))
            compare(vantorraLogic.calls, data.calls)
            verify(!dialog.visible)
            compare(dialog.opacity, 1.0)
        }
    }
}
