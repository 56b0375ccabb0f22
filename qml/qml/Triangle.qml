import QtQuick 2.2

// A left-pointing triangle: the pointed end of a tag label.
Canvas {
    id: triangle

    property int triangleWidth: width
    property int triangleHeight: height
    property color strokeStyle: "#ffffff"
    property color fillStyle: "#ffffff"
    property int lineWidth: 1
    property bool fill: true
    property bool stroke: false
    property real alpha: 1.0

    signal clicked

    // A pressed triangle is filled whatever its fill says.
    readonly property bool paintsFill: fill || clickArea.pressed

    antialiasing: true

    onPaintsFillChanged: requestPaint()
    onLineWidthChanged: requestPaint()
    onStrokeChanged: requestPaint()
    onFillStyleChanged: requestPaint()
    onStrokeStyleChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.save()
        ctx.clearRect(0, 0, width, height)
        ctx.globalAlpha = alpha
        ctx.strokeStyle = strokeStyle
        ctx.fillStyle = fillStyle
        ctx.lineWidth = lineWidth
        ctx.lineJoin = "round"
        var left = (width - triangleWidth) / 2
        var top = (height - triangleHeight) / 2
        ctx.beginPath()
        ctx.moveTo(left, top + triangleHeight / 2)
        ctx.lineTo(left + triangleWidth, top)
        ctx.lineTo(left + triangleWidth, top + triangleHeight)
        ctx.closePath()
        if (paintsFill)
            ctx.fill()
        if (stroke)
            ctx.stroke()
        ctx.restore()
    }

    MouseArea {
        id: clickArea
        anchors.fill: parent
        onClicked: triangle.clicked()
    }
}
