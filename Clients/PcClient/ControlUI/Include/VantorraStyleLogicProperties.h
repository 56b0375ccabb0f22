#pragma once

// Every property of VantorraStyleLogic, one row each, in declaration order
// (a property's index in the meta-object is its row). The QML's Common
// singleton binds to these names letter for letter.
//
// TAVRELO_STYLE_LOGIC_PROPERTIES(SCALE, CODE, COLOR, PATH) calls one of its
// arguments per row:
//   SCALE(property, value)  double
//   CODE(property, value)   int
//   COLOR(property, value)  QColor from a Qt colour string
//   PATH(property, value)   QString
// All are constant: none ever changes, and QML warns about bindings to a
// property that has neither a change signal nor the constant mark.
// A macro list, as moc reads the Q_PROPERTY lines it expands to.

// clang-format off
#define TAVRELO_STYLE_LOGIC_PROPERTIES(SCALE, CODE, COLOR, PATH) \
    SCALE(gDpiScale, 1.0) \
    CODE(gProductCode, 3) \
    COLOR(gColorDarkGrey1, "#3b5d6d") \
    COLOR(gColorDarkGrey2, "#0a3549") \
    COLOR(connectedStateComponentBg, "#ffffff") \
    COLOR(connectedStateBorderColor, "#999999") \
    COLOR(primary1, "#555555") \
    COLOR(primary1Hover, "#883b5d6d") \
    COLOR(primary1Trans, "#FF3b5d6d") \
    COLOR(primary2, "#ff00ff") \
    COLOR(primary2Hover, "#ff00ff") \
    COLOR(primary3, "#3b5d6d") \
    COLOR(primary3Hover, "#ff00ff") \
    COLOR(primary4, "#ff00ff") \
    COLOR(primary5, "#ffffff") \
    COLOR(header1, "#dfecef") \
    COLOR(header2, "#dfecef") \
    COLOR(header3, "#dfecef") \
    COLOR(darkText1, "#ff00ff") \
    COLOR(lightText1, "#333333") \
    COLOR(dialogBg1Color, "#ffffff") \
    COLOR(dialogBg2Color, "#ffffff") \
    COLOR(dialogBorderColor, "#bac5cc") \
    COLOR(dialogTxt1Color, "#333333") \
    COLOR(dialogTxt2Color, "#006699") \
    COLOR(dialogHeaderColor, "#006699") \
    COLOR(transparentOverlayBgColor, "#BDe5eff2") \
    COLOR(mainBgColor, "#dddddd") \
    COLOR(a_bgColor1, "#FFffffff") \
    COLOR(a_bgColor1Inactive, "#FFffffff") \
    COLOR(a_bgColor2, "#FF0a3549") \
    COLOR(a_bgColor2Hover, "#FF6c8591") \
    COLOR(a_textColor1, "#333333") \
    COLOR(a_textColor1Dim, "#333333") \
    COLOR(a_textColor1Inactive, "#006699") \
    COLOR(a_textColor1Disabled, "#40000000") \
    COLOR(a_textColor2, "#006699") \
    COLOR(a_textColor3, "#609fbf") \
    COLOR(a_textColor4, "#ffffff") \
    COLOR(a_activeColor1, "#92bec9") \
    COLOR(a_activeColor1Hover, "#f2f2f2") \
    COLOR(a_btnTextColor1, "#006699") \
    COLOR(a_btnTextColor1Disabled, "#40000000") \
    COLOR(a_btnTextColor1Hover, "#e46c0a") \
    COLOR(a_btnBgColor1, "#FFdfecef") \
    COLOR(a_btnBgColor1Hover, "#FFf2f2f2") \
    COLOR(a_btnBgColor1HoverLight, "#FFe5eff2") \
    COLOR(a_btnBgColor1Disabled, "transparent") \
    COLOR(a_btnBorderColor1, "#999999") \
    COLOR(a_btnBorderColor1Disabled, "#777777") \
    COLOR(a_btnTextColor2, "#006699") \
    COLOR(a_btnTextColor2Disabled, "#40000000") \
    COLOR(a_btnTextColor2Hover, "#e46c0a") \
    COLOR(a_btnBgColor2, "#ffdfecef") \
    COLOR(a_btnBgColor2Hover, "#fff2f2f2") \
    COLOR(a_btnBgColor2Active, "#92bec9") \
    COLOR(a_btnBorderColor2, "#B2999999") \
    COLOR(a_btnBorderColor2Disabled, "#B2999999") \
    COLOR(a_btnTextColor3, "#ffffff") \
    COLOR(a_btnTextColor4, "#FF333333") \
    COLOR(a_btnTextColor4Disabled, "#40333333") \
    COLOR(a_btnTextColor4Hover, "#FF333333") \
    COLOR(b_bgColor1, "#ffffff") \
    COLOR(b_bgColor1Inactive, "#dddddd") \
    COLOR(b_bgColor2, "#3b5d6d") \
    COLOR(b_bgColor3, "#ffffff") \
    COLOR(b_bgColor4, "#bbbbbb") \
    COLOR(b_bgColor5, "#bbbbbb") \
    COLOR(b_bgColor6, "#000000") \
    COLOR(b_bgColor7, "#40ffffff") \
    COLOR(b_textColor1, "#333333") \
    COLOR(b_textColor1Inactive, "#dddddd") \
    COLOR(b_textColor1Disabled, "#dddddd") \
    COLOR(b_textColor2, "#ffffff") \
    COLOR(b_textColor3, "#333333") \
    COLOR(b_textColor4, "#ffffff") \
    COLOR(b_textColor5, "#006699") \
    COLOR(b_btnTextColor1, "#ffffffff") \
    COLOR(b_btnTextColor1Disabled, "#60ffffff") \
    COLOR(b_btnTextColor1Hover, "#B2ffffff") \
    COLOR(b_btnBgColor1, "#CC0a3549") \
    COLOR(b_btnBgColor1Hover, "#800a3549") \
    COLOR(b_btnBgColor1Disabled, "transparent") \
    COLOR(b_btnBorderColor1, "#999999") \
    COLOR(b_btnBorderColor1Disabled, "#60999999") \
    PATH(shareMediaIconPath, "qrc:/images/images/Iconsharefile.png") \
    PATH(shareFileIconPath, "qrc:/images/images/Iconsharefile.png") \
    PATH(shareAppWindowIconPath, "qrc:/images/images/IconShareWindow.png") \
    PATH(shareDesktopIconPath, "qrc:/images/images/IconShareDesktop.png") \
    PATH(shareCameraIconPath, "qrc:/images/images/IconShareCamera.png") \
    PATH(shareVideoIconPath, "qrc:/images/images/IconShareVideo.png") \
    PATH(generalStaticMediaIconPath, "qrc:/images/images/IconAddMedia.png") \
    PATH(generalStreamingMediaIconPath, "qrc:/images/images/IconStreamMedia.png")
// clang-format on
