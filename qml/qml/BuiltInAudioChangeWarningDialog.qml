import QtQuick 2.2

// Stands in for the headphone warning until it is built.
Item {
    function open(isHeadphones) {
    }

    function close() {
        visible = false
        enabled = false
    }
}
