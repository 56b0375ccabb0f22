import QtQuick 2.2
import QtQuick.Controls 1.2
import ".."

// A framed row of side-by-side choices; the one whose value equals pSelected
// is selected, and a click reports its value.
Rectangle {
    id: choiceRow

    // [{ "text": ..., "value": ... }, ...]
    property var pChoices: []
    property var pSelected

    signal choiceClicked(var aValue)

    width: buttons.width + 2
    height: buttons.height + 2
    color: "transparent"
    border.width: 1
    border.color: Common.b_bgColor2
    radius: 2 * Common.gSizeMult

    Row {
        id: buttons
        x: 1
        y: 1

        Repeater {
            model: choiceRow.pChoices

            Row {
                Rectangle {
                    visible: index > 0
                    width: 1
                    height: choiceButton.height
                    color: Common.b_bgColor2
                }

                RadioButton {
                    id: choiceButton
                    objectName: "choice " + modelData.value
                    text: modelData.text
                    style: Common.styles.horzRadioButtonB
                    checked: choiceRow.pSelected === modelData.value
                    onClicked: {
                        // A click sets checked itself; the selection stays
                        // with pSelected.
                        checked = Qt.binding(function () {
                            return choiceRow.pSelected === modelData.value
                        })
                        choiceRow.choiceClicked(modelData.value)
                    }
                }
            }
        }
    }
}
