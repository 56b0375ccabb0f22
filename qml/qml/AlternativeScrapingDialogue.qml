import QtQuick 2.2

// Stands in for the alternative capture question until it is built.
Item {
    property string appWindowMediaId

    function open() {
    }

    function close() {
        visible = false
    }

    visible: false
}
