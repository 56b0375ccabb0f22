import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml"

// The control screen's drop zones: which of them light up for a proposal.
Item {
    id: root
    width: 1280
    height: 800

    Item {
        id: onScreen
        width: 400
        height: 300
        DropZone {
            id: onScreenZone
            dropMediaArea: 1
        }
    }

    Item {
        id: offDisplay
        width: 100
        height: 300
        DropZone {
            id: offDisplayZone
            dropMediaArea: 2
        }
    }

    TestCase {
        name: "ControlScreenDropZones"
        when: windowShown

        function proposalOf(zone) {
            for (var i = 0; i < zone.children.length; ++i) {
                if (zone.children[i].objectName === "dropProposal")
                    return zone.children[i]
            }
            return null
        }

        function test_dropProposals() {
            var onProposal = proposalOf(onScreenZone)
            var offProposal = proposalOf(offDisplayZone)
            var cases = [
                {area: 3, on: "DropProposal", off: "DropProposal"},
                {area: 1, on: "DropProposal", off: ""},
                {area: 2, on: "", off: "DropProposal"},
                {area: 4, on: "", off: ""}
            ]
            for (var i = 0; i < cases.length; ++i) {
                vantorraLogic.dropProposalClear(3)
                vantorraLogic.dropProposal(cases[i].area, 10.4, 20.6, 30.2, 40.7)
                compare(onProposal.state, cases[i].on, "area " + cases[i].area + " on screen")
                compare(offProposal.state, cases[i].off, "area " + cases[i].area + " off display")
            }
            vantorraLogic.dropProposalClear(3)
            vantorraLogic.dropProposal(1, 10.4, 20.6, 30.2, 40.7)
            compare(onProposal.width, 30)
            compare(onProposal.height, 41)
            vantorraLogic.dropProposalClear(2)
            compare(onProposal.state, "DropProposal")
            vantorraLogic.dropProposalClear(1)
            compare(onProposal.state, "")
        }
    }
}
