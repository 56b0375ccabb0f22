import QtQuick 2.2

// An image drawn unscaled while the item is close to the picture's native
// size, so small icons stay sharp; scaled to fit otherwise.
Image {
    id: myImage

    property real pSizeToleranceUpper: 1.0
    property real pSizeToleranceLower: 0.55
    property bool pUseHeight: true
    property bool pTryToUseNative: true
    property real pNativeSizeFactor: pUseHeight && height > 0 ? sourceSize.height / height
                                                              : (width > 0 ? sourceSize.width / width : 1.1)
    property bool pNativeRes: pTryToUseNative && pSizeToleranceLower <= pNativeSizeFactor
                              && pNativeSizeFactor <= pSizeToleranceUpper

    horizontalAlignment: Image.AlignHCenter
    verticalAlignment: Image.AlignVCenter
    fillMode: pNativeRes ? Image.Pad : Image.PreserveAspectFit

    onFillModeChanged: console.log("MyImage native height: " + sourceSize.height + ", height: " + height + ", factor: "
                                   + pNativeSizeFactor + ", native: " + pNativeRes + ", fill mode: " + fillMode
                                   + ", source: " + source)
}
