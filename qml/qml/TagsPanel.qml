import QtQuick 2.2

// Stands in for the tags panel until it is built: it carries what the
// connecting screen binds to and shows nothing.
Item {
    property bool pIsExpanded: false
    property int pAppliedCount: 0
    property int pTopMargin: 0

    signal cancelSelected

    visible: false
    enabled: false
}
