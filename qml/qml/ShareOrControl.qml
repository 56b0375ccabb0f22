import QtQuick 2.2

// Stands in for the share screen until it is built: it carries what the
// root scene binds to and shows nothing.
Item {
    property string pConnectedDisplayName
    property int pPreviewVertOffset: 30
    property bool pIsPublicFileEnabled: false

    signal goToControlSelected
}
