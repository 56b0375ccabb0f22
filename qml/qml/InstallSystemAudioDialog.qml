import QtQuick 2.2

// Stands in for the audio driver offer until it is built.
Item {
    function open() {
    }

    function close() {
        visible = false
        enabled = false
    }
}
