import QtQuick 2.2

// Stands in for the upgrade dialog until it is built: it carries what the
// root scene binds to and shows nothing.
Item {
    property bool pUpgradeRequired: false
    property string pDisplayName
    property int pInstallProgress: 0
    property string pErrorString

    signal okClicked
    signal cancelClicked

    function open() {
    }

    function close() {
        visible = false
        enabled = false
    }
}
