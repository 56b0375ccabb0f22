import QtQuick 2.2

// A picture coloured over entirely with one colour (its alpha kept), drawn
// on a canvas so it needs no shader.
Canvas {
    id: tinted

    property url source
    property color tintColor: "white"

    onSourceChanged: loadImage(source)
    onTintColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onImageLoaded: requestPaint()

    Component.onCompleted: loadImage(source)

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        if (width <= 0 || height <= 0 || !isImageLoaded(source))
            return
        ctx.drawImage(source, 0, 0, width, height)
        ctx.globalCompositeOperation = "source-in"
        ctx.fillStyle = tintColor
        ctx.fillRect(0, 0, width, height)
    }
}
