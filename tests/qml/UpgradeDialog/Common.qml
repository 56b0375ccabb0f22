pragma Singleton
import QtQuick 2.2
import QtQuick.Controls.Styles 1.1

// Stands in for the scene's Common singleton: the colours, sizes, texts and
// button style that the upgrade dialog reads.
QtObject {
    property string upgradeHeaderText: "Update your app!"
    property string upgradeMessage1Text: "A new version of Vantorra is available.  Would you like to update?"
    property string upgradeMessage2Text: "Update in progress.  When complete, Vantorra will automatically restart."
    property string upgradeMessage3Text: "requires a new version of Vantorra.  Click below to update and connect, or cancel to do nothing."
    property string upgradeMessage4Text: "requires a new version of Vantorra in order to connect.  Click below to get the update."
    property string upgradeProgressMessageText: "Downloading package..."
    property string upgradeBtnOkText: "Update"
    property string upgradeBtnCancelText: "Cancel"
    property string upgradeBtnCancelInProgressText: "Cancel Update"
    property string upgradeDontCheckAgainText: "Don't check for updates again"

    property color transparentOverlayBgColor: "#80000000"
    property color dialogBorderColor: "#888888"
    property color dialogBg1Color: "#ffffff"
    property color dialogBg2Color: "#eeeeee"
    property color dialogTxt1Color: "#000000"
    property color dialogTxt2Color: "#333333"
    property color b_btnBorderColor1: "#999999"
    property color primary1: "#0077cc"
    property bool gIsTouchDevice: false
    property int gFontPixelSizeXL: 22
    property int gFontPixelSizeL: 18
    property int gFontPixelSizeM: 14
    property int gFontPixelSizeS: 12
    property int gFontPixelSizeXS: 10

    property QtObject styles: QtObject {
        property Component plainButtonB: ButtonStyle {}
    }
}
