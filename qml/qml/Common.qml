pragma Singleton
import QtQuick 2.2

// Colours, icons, metrics, product switches, texts and control styles of
// every screen. The palette and the product code come from "styleLogic",
// the texts from "textLogic"; both are set on the root context before the
// scene loads.
QtObject {
    id: common

    // Screen metrics; the root scene sets density, size and the touch flag,
    // then calls updateGlobals().
    property real gPixelDensity: 2.0
    property real gDpiScale: styleLogic.gDpiScale
    property int gScreenW: 1920
    property int gScreenH: 1080
    property int gDpi: 0
    property bool gIsTouchDevice: false
    property bool gIsLandscape: false
    property bool gTreatAsPhone: gIsTouchDevice && Math.max(gScreenW, gScreenH) < 1000
                                 && Math.min(gScreenW, gScreenH) < 768
    property real gDeviceAspect: Math.max(gScreenW, gScreenH) / Math.min(gScreenW, gScreenH)
    property bool gNarrowAspect: gDeviceAspect > 1.4
    property real gDisplayAspect: 1.75
    property real gSizeMult: 1.0
    property real gSizeMultScaled: 1.0
    property int gFontPixelSizeXS: 8
    property int gFontPixelSizeS: 11
    property int gFontPixelSizeM: 13
    property int gFontPixelSizeL: 15
    property int gFontPixelSizeXL: 18
    property int gFontPixelSizeXXL: 21

    // Product switches.
    property int gProductCode: styleLogic.gProductCode
    readonly property int gProductCodeVantorra: 1
    readonly property int gProductCodeKestrin: 2
    readonly property int gProductCodeZephrane: 3
    property bool gIsKestrin: gProductCode === gProductCodeKestrin
    property bool gIsZephrane: gProductCode === gProductCodeZephrane

    // Palette.
    property color gColorDarkGrey1: styleLogic.gColorDarkGrey1
    property color gColorDarkGrey2: styleLogic.gColorDarkGrey2
    property color connectedStateComponentBg: styleLogic.connectedStateComponentBg
    property color connectedStateBorderColor: styleLogic.connectedStateBorderColor
    property color primary1: styleLogic.primary1
    property color primary1Hover: styleLogic.primary1Hover
    property color primary1Trans: styleLogic.primary1Trans
    property color primary2: styleLogic.primary2
    property color primary2Hover: styleLogic.primary2Hover
    property color primary3: styleLogic.primary3
    property color primary3Hover: styleLogic.primary3Hover
    property color primary4: styleLogic.primary4
    property color primary5: styleLogic.primary5
    property color header1: styleLogic.header1
    property color header2: styleLogic.header2
    property color header3: styleLogic.header3
    property color darkText1: styleLogic.darkText1
    property color lightText1: styleLogic.lightText1
    property color dialogBg1Color: styleLogic.dialogBg1Color
    property color dialogBg2Color: styleLogic.dialogBg2Color
    property color dialogBorderColor: styleLogic.dialogBorderColor
    property color dialogTxt1Color: styleLogic.dialogTxt1Color
    property color dialogTxt2Color: styleLogic.dialogTxt2Color
    property color dialogHeaderColor: styleLogic.dialogHeaderColor
    property color transparentOverlayBgColor: styleLogic.transparentOverlayBgColor
    property color mainBgColor: styleLogic.mainBgColor
    property color a_bgColor1: styleLogic.a_bgColor1
    property color a_bgColor1Inactive: styleLogic.a_bgColor1Inactive
    property color a_bgColor2: styleLogic.a_bgColor2
    property color a_bgColor2Hover: styleLogic.a_bgColor2Hover
    property color a_textColor1: styleLogic.a_textColor1
    property color a_textColor1Dim: styleLogic.a_textColor1Dim
    property color a_textColor1Inactive: styleLogic.a_textColor1Inactive
    property color a_textColor1Disabled: styleLogic.a_textColor1Disabled
    property color a_textColor2: styleLogic.a_textColor2
    property color a_textColor3: styleLogic.a_textColor3
    property color a_textColor4: styleLogic.a_textColor4
    property color a_activeColor1: styleLogic.a_activeColor1
    property color a_activeColor1Hover: styleLogic.a_activeColor1Hover
    property color a_btnTextColor1: styleLogic.a_btnTextColor1
    property color a_btnTextColor1Disabled: styleLogic.a_btnTextColor1Disabled
    property color a_btnTextColor1Hover: styleLogic.a_btnTextColor1Hover
    property color a_btnBgColor1: styleLogic.a_btnBgColor1
    property color a_btnBgColor1Hover: styleLogic.a_btnBgColor1Hover
    property color a_btnBgColor1HoverLight: styleLogic.a_btnBgColor1HoverLight
    property color a_btnBgColor1Disabled: styleLogic.a_btnBgColor1Disabled
    property color a_btnBorderColor1: styleLogic.a_btnBorderColor1
    property color a_btnBorderColor1Disabled: styleLogic.a_btnBorderColor1Disabled
    property color a_btnTextColor2: styleLogic.a_btnTextColor2
    property color a_btnTextColor2Disabled: styleLogic.a_btnTextColor2Disabled
    property color a_btnTextColor2Hover: styleLogic.a_btnTextColor2Hover
    property color a_btnBgColor2: styleLogic.a_btnBgColor2
    property color a_btnBgColor2Hover: styleLogic.a_btnBgColor2Hover
    property color a_btnBgColor2Active: styleLogic.a_btnBgColor2Active
    property color a_btnBorderColor2: styleLogic.a_btnBorderColor2
    property color a_btnBorderColor2Disabled: styleLogic.a_btnBorderColor2Disabled
    property color a_btnTextColor3: styleLogic.a_btnTextColor3
    property color a_btnTextColor4: styleLogic.a_btnTextColor4
    property color a_btnTextColor4Disabled: styleLogic.a_btnTextColor4Disabled
    property color a_btnTextColor4Hover: styleLogic.a_btnTextColor4Hover
    property color b_bgColor1: styleLogic.b_bgColor1
    property color b_bgColor1Inactive: styleLogic.b_bgColor1Inactive
    property color b_bgColor2: styleLogic.b_bgColor2
    property color b_bgColor3: styleLogic.b_bgColor3
    property color b_bgColor4: styleLogic.b_bgColor4
    property color b_bgColor5: styleLogic.b_bgColor5
    property color b_bgColor6: styleLogic.b_bgColor6
    property color b_bgColor7: styleLogic.b_bgColor7
    property color b_textColor1: styleLogic.b_textColor1
    property color b_textColor1Inactive: styleLogic.b_textColor1Inactive
    property color b_textColor1Disabled: styleLogic.b_textColor1Disabled
    property color b_textColor2: styleLogic.b_textColor2
    property color b_textColor3: styleLogic.b_textColor3
    property color b_textColor4: styleLogic.b_textColor4
    property color b_textColor5: styleLogic.b_textColor5
    property color b_btnTextColor1: styleLogic.b_btnTextColor1
    property color b_btnTextColor1Disabled: styleLogic.b_btnTextColor1Disabled
    property color b_btnTextColor1Hover: styleLogic.b_btnTextColor1Hover
    property color b_btnBgColor1: styleLogic.b_btnBgColor1
    property color b_btnBgColor1Hover: styleLogic.b_btnBgColor1Hover
    property color b_btnBgColor1Disabled: styleLogic.b_btnBgColor1Disabled
    property color b_btnBorderColor1: styleLogic.b_btnBorderColor1
    property color b_btnBorderColor1Disabled: styleLogic.b_btnBorderColor1Disabled
    property color videoControlMenuColor: styleLogic.b_bgColor1
    property color videoControlTimeTextColor: styleLogic.b_textColor3
    property color generalBorderColor: "#ff00ff"
    property color a_textFieldFillColor: "#222222"
    property color b_textColor1Dim: "#888888"
    // The display folder browser, in the colours its list draws: the rows'
    // green and grey texts, headers and selection as the dialogs have them.
    property color serverDirectoryDialogHeaderGradientStartColor: a_btnBgColor1Hover
    property color serverDirectoryDialogHeaderGradientStopColor: header1
    property color serverDirectoryDialogBackButtonColor: a_btnBgColor1
    property color serverDirectoryDialogCurrentFolderTextColor: dialogTxt1Color
    property color serverDirectoryDialogRowSelectedColor: a_activeColor1
    property color serverDirectoryDialogColumnHeaderColor: header1
    property color serverDirectoryDialogColumnHeaderBorderColor: dialogBorderColor
    property color serverDirectoryDialogColumnHeaderTextColor: dialogTxt1Color
    property color serverDirectoryDialogFileTextColor: "#8bb976"
    property color serverDirectoryDialogFolderTextColor: "#666666"
    property color serverDirectoryDialogButtonRectangleColor: a_btnBgColor1
    // The stack item: framed in the palette's dark blue-grey, the editor's
    // header dark with white text, its cells light with the focus in the
    // active blue, the menus white as the media item's.
    // A media item's owner colour before its own is known.
    property color stackItemUserColor: "#b6f8fb"
    property color stackItemBorderColor: gColorDarkGrey1
    property color stackItemImageGlowColor: a_activeColor1
    property color stackItemEditAreaColor: dialogBg1Color
    property color stackItemEditDragColor: gColorDarkGrey1
    property color stackItemEditDragTextColor: a_textColor4
    property color stackItemGridItemColor: header1
    property color stackItemGridFocusItemColor: a_activeColor1
    property color stackItemGridItemNumberTextColor: gColorDarkGrey2
    property color stackItemResizeGripperColor: connectedStateBorderColor
    property color stackItemEditMenuColor: dialogBg1Color
    property color stackItemEditMenuBorderColor: gColorDarkGrey2
    property color stackItemSingleMediaBorderColor: gColorDarkGrey1
    property color stackItemFlipThruBackgroundColor: dialogBg1Color
    property color stackItemFlipMenuColor: dialogBg1Color
    property color stackItemFlipMenuBorderColor: gColorDarkGrey2
    property color stackItemQuickviewMenuColor: dialogBg1Color
    property color stackItemQuickviewMenuBorderColor: gColorDarkGrey2

    // Images and fixed numbers.
    property string shareMediaIconPath: styleLogic.shareMediaIconPath
    property string shareFileIconPath: styleLogic.shareFileIconPath
    property string shareAppWindowIconPath: styleLogic.shareAppWindowIconPath
    property string shareDesktopIconPath: styleLogic.shareDesktopIconPath
    property string shareCameraIconPath: styleLogic.shareCameraIconPath
    property string shareVideoIconPath: styleLogic.shareVideoIconPath
    property string generalStaticMediaIconPath: styleLogic.generalStaticMediaIconPath
    property string generalStreamingMediaIconPath: styleLogic.generalStreamingMediaIconPath
    property string unsavedEditIconPath: "qrc:/images/images/IconEditPencil.png"
    property string okCheckIconPath: "qrc:/images/images/IconOkCheck.png"
    property string connectedStateBgImage: "qrc:/images/images/qml_bg_dots.png"
    property real connectedStateBgOpacity: 0.8
    property string waitingImagePathPrefix: "qrc:/images/images/waiting-"
    property string crowdMeepleImagePath: "qrc:/images/images/crowd.png"
    property string remoteViewIndicatorImagePath: "qrc:/images/images/remote-view-icon.png"
    property string sessionSettingsButtonImagePath: "qrc:/images/images/sessionSettingsIcon.png"
    property string lockImagePath: "qrc:/images/images/client-lock.png"
    property string userCountImagePath: "qrc:/images/images/client-connections.png"
    property string recentDisplayImagePath: "qrc:/images/images/recent-displays.png"
    property string displaysAroundYouImagePath: "qrc:/images/images/displays-around-you.png"
    property real connectingListSectionOpacity: 0.7
    property string firstRunBackgroundImagePath: "qrc:/images/images/mobileSplashLandscape.png"
    property string mainBackgroundImagePath: "qrc:/images/images/mobileSplashLandscape.png"
    property string firstRunLogoImagePath: "qrc:/images/images/vantorraLogoName2.png"
    property string mainHeaderLogoImagePath: "qrc:/images/images/vantorraLogoName2.png"
    property real mainBackgroundImageOpacity: 0.95
    property string mainPublishButtonImagePath: "qrc:/images/images/IconNavSharingDark_dpi" + gDpi + ".png"
    property string mainMediaShareImagePath: "qrc:/images/images/mediaIcon.png"
    property string mainCameraShareImagePath: "qrc:/images/images/cameraIcon.png"
    property string mainVideoShareImagePath: "qrc:/images/images/cameraIcon.png"
    property string mainWebviewShareImagePath: "qrc:/images/images/stackIcon.png"
    property string mainPublicMediaShareImagePath: "qrc:/images/images/share-icon.png"
    property string mainSettingsButtonImagePath: "qrc:/images/images/gearIcon_m.png"
    property real mainHeaderHorizontalSeparatorOpacity: 0.7
    property string mainBackButtonImagePath: "qrc:/images/images/backIcon.png"
    property string mainDisconnectButtonImagePath: "qrc:/images/images/disconnectIcon.png"
    property string mainDisconnectButtonHoverImagePath: "qrc:/images/images/disconnectIconHover.png"
    property string mainSearchIconPath: "qrc:/images/images/searchIcon_dpi" + gDpi + ".png"
    property string mediaItemMenuHoverString: ""
    property string mediaItemCancelButtonImagePath: "qrc:/images/images/closeIcon.png"
    property string mediaItemCancelButtonHoverImagePath: "qrc:/images/images/closeIcon.png"
    property string stackItemQuickviewMenuGoBackImagePath: "qrc:/images/images/closeIcon.png"
    property string mediaItemPresentButtonImagePath: "qrc:/images/images/presentIcon.png"
    property string mediaItemPresentButtonHoverImagePath: "qrc:/images/images/presentIcon.png"
    property string mediaItemMenuFullscreenButtonImagePath: "qrc:/images/images/presentIcon.png"
    property string mediaItemMenuFullscreenButtonHoverImagePath: "qrc:/images/images/presentIcon.png"
    property string mediaItemVideoButtonImagePath: "qrc:/images/images/Video/videoBadge.png"
    property string stackItemVideoControlImagePath: "qrc:/images/images/Video/videoBadge.png"
    property string mediaItemMenuInfoButtonImagePath: "qrc:/images/images/flipIcon.png"
    property string mediaItemMenuInfoButtonHoverImagePath: "qrc:/images/images/flipIcon.png"
    property string mediaItemMenuStackButtonImagePath: "qrc:/images/images/stackIcon.png"
    property string mediaItemMenuStackButtonHoverImagePath: "qrc:/images/images/stackIcon.png"
    property string mediaItemMenuDeleteButtonImagePath: "qrc:/images/images/deleteIcon.png"
    property string mediaItemMenuDeleteButtonHoverImagePath: "qrc:/images/images/deleteIcon.png"
    property string mediaItemMenuHelpImagePath: "qrc:/images/images/help-icon.svg"
    property string mediaItemMenuHelpHoverImagePath: "qrc:/images/images/help-icon.svg"
    property string meepleImagePath: "qrc:/images/images/meeple.png"
    property string meepleSelfImagePath: "qrc:/images/images/meeple.png"
    property string meepleModeratorImagePath: "qrc:/images/images/meeple-moderator.png"
    property string meepleModeratorSelfImagePath: "qrc:/images/images/meeple-moderator.png"
    property string meepleHatImage: "qrc:/images/images/meeple-me-indicator.png"
    property string serverDirectoryDialogFileImagePath: "qrc:/images/images/file.png"
    property string serverDirectoryDialogFolderImagePath: "qrc:/images/images/folder.png"
    property string settingsHelpIconImagePath: "qrc:/images/images/help-icon.png"
    property string shareOrControlMeepleImageCircleImagePath: "qrc:/images/images/meeple_large.png"
    property string shareOrControlMirroringInstructionsImgPathStep1: "qrc:/images/images/hand.png"
    property string shareOrControlMirroringInstructionsImgPathStep2: "qrc:/images/images/AirplayButton.png"
    property string shareOrControlMirroringInstructionsImgPathStep3: "qrc:/images/images/AirplayDisplaySelect.png"
    property string shareOrControlMirroringInstructionsImgPathStep4: "qrc:/images/images/AirplayMirroringToggle.png"
    property string stackItemStackIconImagePath: "qrc:/images/images/stack-indicator.png"
    property string stackItemHoverStackIconImagePath: "qrc:/images/images/stack-indicator-on.png"
    property string stackItemQuickviewMenuFullscreenImagePath: "qrc:/images/images/okIcon.png"
    property string stackItemEditStackImagePath: "qrc:/images/images/stackIconEdit.png"
    property string stackItemEditStackHoverImagePath: "qrc:/images/images/stackIconEdit.png"
    property string stackItemUnstackImagePath: "qrc:/images/images/explodeIcon.png"
    property string stackItemUnstackHoverImagePath: "qrc:/images/images/explodeIcon.png"
    property string videoControlPlayImagePath: "qrc:/images/images/Video/play.png"
    property string videoControlPauseImagePath: "qrc:/images/images/Video/pause.png"
    property string videoControlVolumeImagePath: "qrc:/images/images/Video/volume_on.png"
    property string videoControlMuteImagePath: "qrc:/images/images/Video/volume_mute.png"
    property string videoControlLoopOnImagePath: "qrc:/images/images/Video/loop-on.png"
    property string videoControlLoopOffImagePath: "qrc:/images/images/Video/loop-off.png"

    // Texts, re-read whenever the text bridge signals a change.
    property string navHeaderContentControl: textLogic.navHeaderContentControl
    property string navHeaderLookIn: textLogic.navHeaderLookIn
    property string navHeaderAlerts: textLogic.navHeaderAlerts
    property string navHeaderSettings: textLogic.navHeaderSettings
    property string navMenuShareText: textLogic.navMenuShareText
    property string navMenuControlText: textLogic.navMenuControlText
    property string navMenuAlertsText: textLogic.navMenuAlertsText
    property string navMenuSettingsText: textLogic.navMenuSettingsText
    property string navBarNavText: textLogic.navBarNavText
    property string navBarMenuOptionsText: textLogic.navBarMenuOptionsText
    property string alternativeScrapingHeaderQuestion: textLogic.alternativeScrapingHeaderQuestionText
    property string alternativeScrapingDetailedMessageText: textLogic.alternativeScrapingDetailedMessageText
    property string alternativeScrapingYesUseAlternateText: textLogic.alternativeScrapingYesUseAlternateText
    property string alternativeScrapingNoWindowFineText: textLogic.alternativeScrapingNoWindowFineText
    property string authEnterScreenKey: textLogic.enterScreenKeyText + ":"
    property string authEnterPassword: textLogic.enterPasswordText + ":"
    property string authConnectAs: textLogic.connectAsText + ":"
    property string authScreenKey: textLogic.screenKeyText
    property string authPassword: textLogic.passwordText
    property string authGuest: textLogic.guestText
    property string authHost: textLogic.authenticationHostText
    property string authDisplayHost: textLogic.authDisplayHostText
    property string authUnknown: textLogic.authUnknownText
    property string authCancel: " " + textLogic.authenticationCancelText + " "
    property string authOK: "   " + textLogic.authenticationOKText + "   "
    property string builtInAudioHeadphonePlugWarning: textLogic.builtInAudioHeadphonePlugWarningText
    property string builtInAudioHeadphoneUnplugWarning: textLogic.builtInAudioHeadphoneUnplugWarningText
    property string odcInstructionsText: textLogic.odcInstructionsText
    property string waitingText: textLogic.waitingHeadlineText
    property string waitingInstructionsText1: textLogic.waitingMessageText1
    property string waitingInstructionsText2: textLogic.waitingMessageText2
    property string waitingInstructionsText3: textLogic.waitingMessageText3
    property string noGuestsConnectedText: textLogic.noGuestsConnectedText
    property string crowdMeepleMenuBootText: textLogic.bootText
    property string crowdMeepleMenuMakeHostText: textLogic.connectedHostText
    property string remoteViewingOfThisSessionText: textLogic.remoteViewingEnabledText
    property string accessOpenText: textLogic.accessOpenText
    property string accessScreenKeyText: textLogic.accessScreenKeyText
    property string accessPasswordText: textLogic.accessPasswordText
    property string accessModeratedText: textLogic.accessModeratedText
    property string connectingDialogConnecting: textLogic.connectingDialogConnectingText
    property string connectingDialogCancel: textLogic.connectingDialogCancelText
    property string connectingDialogOK: textLogic.connectingDialogOKText
    property string connectingCanceledByModerator: textLogic.connectionAttemptCanceledByModerator
    property string discoveredDisplays: textLogic.discoveredDisplaysText
    property string enterIp: textLogic.enterIPText
    property string ipAddress: textLogic.ipAddressText
    property string ipEntryButtonText: textLogic.goText
    property string recentlyUsedText: textLogic.recentlyUsedText
    property string displaysAroundYouText: textLogic.displaysAroundYouText
    property string clearRecentsText: textLogic.clearRecentsText
    property string clearRecentsConfirmText: textLogic.clearRecentsConfirmText
    property string clearRecentsConfirmOKText: textLogic.clearRecentsConfirmOKText
    property string clearRecentsConfirmCancelText: textLogic.clearRecentsConfirmCancelText
    property string noDisplaysMatchSearchText: textLogic.noDisplaysMatchSearchText
    property string tagsNoMatchesText1: textLogic.tagsNoMatchesText1
    property string tagsNoMatchesText2: textLogic.tagsNoMatchesText2
    property string clearAllTagsBtnText: textLogic.clearAllTagsBtnText
    property string clearTagsText: textLogic.clearTagsText
    property string tagsTabText: textLogic.tagsTabText
    property string tagsFilteredDisplaysText: textLogic.tagsFilteredDisplaysText
    property string tagsMsgNoAppliedTags: textLogic.tagsMsgNoAppliedTags
    property string tagsMsgNoAvailableTags: textLogic.tagsMsgNoAvailableTags
    property string tagsAvailableText: textLogic.tagsAvailableText
    property string allOnScreenText: textLogic.allOnScreenText
    property string allOffScreenText: textLogic.allOffScreenText
    property string gridAlignText: textLogic.gridAlignText
    property string freeformModeText: textLogic.freeformModeText
    property string errorDialogOKButtonText: textLogic.errorOKText
    property string sharingErrorTitleText: textLogic.sharingErrorText
    property string shareLineMobile: textLogic.shareLineMobileText
    property string shareLineMobileIos: textLogic.shareLineMobileIosText
    property string shareLineDesktop: textLogic.shareLineDesktopText
    property string firstRunCollaborateText: textLogic.collaborateText
    property string firstRunEnterNameText: textLogic.enterNameText
    property string firstRunEnterNamePlaceholderText: textLogic.yourNameText + "..."
    property string firstRunOKButtonText: " " + textLogic.continueText + " "
    property string firstRunLearnMoreText: textLogic.learnMoreText
    property string settingsMenuSessionText: textLogic.settingsMenuSessionText
    property string settingsMenuGeneralText: textLogic.settingsMenuGeneralText
    property string settingsMenuAboutText: textLogic.settingsMenuAboutText
    property string installAudioText: textLogic.installAudioText
    property string leaveMessage: textLogic.leaveMessageText
    property string leaveDialogYesButtonText: textLogic.leaveYesText
    property string leaveDialogNoButtonText: textLogic.leaveNoText
    property string mainDisconnectButtonText: textLogic.mainDisconnectText
    property string mainBackButtonText: textLogic.mainBackText
    property string mainConnectedToText: textLogic.connectedToText + ": "
    property string mainPublishButtonText: textLogic.mainShareText
    property string mainMediaShareText: textLogic.mediaLibraryText
    property string mainCameraShareText: textLogic.cameraText
    property string mainVideoShareText: textLogic.takeVideoText
    property string mainWebviewShareText: textLogic.streamWebviewText
    property string mainPublicMediaShareText: textLogic.publicMediaFileText
    property string mainGoToDisplayText: textLogic.goToDisplayViewText
    property string mainPendingAlertText: textLogic.pendingAlertText
    property string mainPendingAlertsText: textLogic.pendingAlertsText
    property string mainConnectToADisplay: textLogic.connectToADisplayText
    property string mainShareContentText: textLogic.shareContentText
    property string mainManageDisplayText: textLogic.manageDisplayText
    property string mainContentControlOptionsText: textLogic.contentControlOptionsText
    property string mainLookinAccessIsEnabledText: textLogic.lookinAccessIsEnabledText
    property string mainLookinAccessIsDisabledText: textLogic.lookinAccessIsDisabledText
    property string mainSettingsAndConfigOptionsText: textLogic.settingsAndConfigOptionsText
    property string mainDesktopText: textLogic.desktopText
    property string mainAppWindowText: textLogic.appWindowText
    property string mediaItemCancelButtonText: textLogic.goBackText
    property string mediaItemPresentButtonText: textLogic.mediaItemFullscreenText
    property string mediaItemMenuInfoButtonText: textLogic.flipText
    property string mediaItemMenuFullscreenButtonText: textLogic.mediaItemMenuFullscreenText
    property string mediaItemMenuStackButtonText: textLogic.stackText
    property string mediaItemMenuDeleteButtonText: textLogic.mediaItemMenuDeleteText
    property string mediaItemMenuHelpButtonText: textLogic.mediaItemMenuHelpText
    property string meepleShowPostsButtonText: textLogic.showPostsText
    property string meepleHidePostsButtonText: textLogic.hidePostsText
    property string meepleStackPostsButtonText: textLogic.stackPostsText
    property string meepleDeletePostsButtonText: textLogic.deletePostsText
    property string meepleMakeHostButtonText: textLogic.makeHostText
    property string meepleMeText: textLogic.meepleMeText
    property string meeplePostText: textLogic.meeplePostText
    property string meeplePostsText: textLogic.meeplePostsText
    property string notificationPanelMessageText: textLogic.notificationPanelMessageText
    property string notificationPanelYesText: textLogic.notificationPanelYesText
    property string notificationPanelNoText: textLogic.notificationPanelNoText
    property string notificationPanelOKText: textLogic.notificationPanelOKText
    property string overlayMenuDefaultTitleText: textLogic.shareMediaToTheDisplayText
    property string overlayMenuCancelButtonText: textLogic.overlayMenuCancelText
    property string popupMenuSessionSettingsText: textLogic.popupMenuSessionSettingsText
    property string popupMenuAccessControlText: textLogic.popupMenuAccessControlText
    property string popupMenuOpenText: textLogic.popupMenuOpenText
    property string popupMenuScreenKeyText: textLogic.popupMenuScreenKeyText
    property string popupMenuPasswordText: textLogic.popupMenuPasswordText
    property string popupMenuModeratedText: textLogic.popupMenuModeratedText
    property string createNFCTagsText: textLogic.createNFCTagsText
    property string popupMenuRemoteViewText: textLogic.popupMenuRemoteViewText
    property string popupMenuEnableRemoteViewingText: textLogic.popupMenuEnableRemoteViewingText
    property string popupMenuShowAllMediaText: textLogic.popupMenuShowAllMediaText
    property string popupMenuHideAllMediaText: textLogic.popupMenuHideAllMediaText
    property string popupMenuMediaLayoutText: textLogic.popupMenuMediaLayoutText
    property string popupMenuAlignToGridText: textLogic.popupMenuAlignToGridText
    property string popupMenuFreeformText: textLogic.popupMenuFreeformText
    property string remoteViewStatusMessageEnabled: textLogic.remoteViewStatusMessageEnabled
    property string remoteViewStatusMessageDisabled: textLogic.remoteViewStatusMessageDisabled
    property string sessionAccessText: textLogic.sessionAccessText
    property string serverDirectoryDialogBackButtonText: textLogic.serverDirectoryBackText
    property string serverDirectoryDialogOKButtonText: textLogic.serverDirectoryOKText
    property string serverDirectoryDialogCancelButtonText: textLogic.serverDirectoryCancelText
    property string settingsYourNameText: textLogic.settingsYourNameText
    property string settingsResetText: textLogic.resetText
    property string settingsAdvancedSettingsText: textLogic.advancedSettingsText
    property string settingsAudioAutoShareTitle: textLogic.audioAutoShareTitleText
    property string settingsAudioAutoShareOnText: textLogic.audioAutoShareOnText
    property string settingsAudioAutoShareOffText: textLogic.audioAutoShareOffText
    property string settingsVantorraDirectoryServiceAddress: textLogic.vantorraDirectoryServiceAddressText
    property string settingsVDSHelpText: textLogic.vdsHelpText
    property string settingsNotificationSettingsText: textLogic.notificationSettingsText
    property string settingsDisableRadioButtonText: textLogic.disableNoneText
    property string settingsSomeRadioButtonText: textLogic.someCriticalText
    property string settingsAllRadioButtonText: textLogic.allMessagesText
    property string settingsVersionText: textLogic.settingsVersionText
    property string settingsReleasedText: textLogic.releasedText
    property string settingsCopyrightText: textLogic.copyrightText
    property string settingsPatentsText: textLogic.patentsText
    property string settingsOKButtonText: textLogic.settingsOKText
    property string settingsResetNoticeText: textLogic.resetNoticeText
    property string settingsAboutBoxHeaderText: textLogic.aboutBoxHeaderText
    property string settingsCheckForUpdatesText: textLogic.settingsCheckForUpdatesText
    property string upgradeHeaderText: textLogic.upgradeHeaderText
    property string upgradeMessage1Text: textLogic.upgradeMessage1Text
    property string upgradeMessage2Text: textLogic.upgradeMessage2Text
    property string upgradeMessage3Text: textLogic.upgradeMessage3Text
    property string upgradeMessage4Text: textLogic.upgradeMessage4Text
    property string upgradeProgressMessageText: textLogic.upgradeProgressMessageText
    property string upgradeBtnOkText: textLogic.upgradeBtnOkText
    property string upgradeBtnCancelText: textLogic.upgradeBtnCancelText
    property string upgradeBtnCancelInProgressText: textLogic.upgradeBtnCancelInProgressText
    property string upgradeDontCheckAgainText: textLogic.upgradeDontCheckAgainText
    property string shareOrControlNameText: textLogic.shareOrControlNameText
    property string shareOrControlRoleText: textLogic.roleText
    property string shareOrControlSharingText: textLogic.sharingText
    property string shareOrControlParticipantText: textLogic.participantText
    property string shareOrControlItemText: textLogic.shareOrControlItemText
    property string shareOrControlItemsText: textLogic.shareOrControlItemsText
    property string shareOrControlShareSomethingText: textLogic.shareSomethingText
    property string shareOrControlShareSomethingElseText: textLogic.shareSomethingElseText
    property string shareOrControlDesktopText: textLogic.shareOrControlDesktopText
    property string shareOrControlStopSharingDesktopText: textLogic.stopSharingDesktopText
    property string shareOrControlAppWindowText: textLogic.shareOrControlAppWindowText
    property string shareOrControlMediaFileText: textLogic.shareOrControlMediaFileText
    property string shareOrControlCameraText: textLogic.shareOrControlCameraText
    property string shareOrControlTakeVideoText: textLogic.shareOrControlTakeVideoText
    property string shareOrControlWebviewText: textLogic.shareOrControlWebviewText
    property string shareOrControlGoToWebviewText: textLogic.goToWebviewText
    property string shareOrControlMirrorScreenText: textLogic.mirrorScreenText
    property string shareOrControlStopMirrorScreenText: textLogic.stopMirroringScreenText
    property string shareOrControlPublicFileText: textLogic.shareOrControlPublicFileText
    property string shareOrControlStopSharingWebviewText: textLogic.stopSharingWebviewText
    property string shareOrControlStopSharingAllText: textLogic.stopSharingAllText
    property string shareOrControlEnableMirroringText: textLogic.toEnableMirroringText
    property string shareOrControlMirroringInstructionsTextStep1: textLogic.mirroringInstructionsTextStep1
    property string shareOrControlMirroringInstructionsTextStep2: textLogic.mirroringInstructionsTextStep2
    property string shareOrControlMirroringInstructionsTextStep3a: textLogic.mirroringInstructionsTextStep3a
    property string shareOrControlMirroringInstructionsTextStep3b: textLogic.mirroringInstructionsTextStep3b
    property string shareOrControlMirroringInstructionsTextStep4: textLogic.mirroringInstructionsTextStep4
    property string shareOrControlCloseButtonText: textLogic.shareOrControlOKText
    property string shareOrControlShareAudioToggleOn: textLogic.shareAudioToggleOn
    property string shareOrControlShareAudioToggleOff: textLogic.shareAudioToggleOff
    property string shareOrControlShareAudioTextOn: textLogic.shareAudioTextOn
    property string shareOrControlShareAudioTextOff: textLogic.shareAudioTextOff
    property string shareOrControlPreHeaderText: textLogic.shareOrControlPreHeaderText
    property string desktopAudioText: textLogic.desktopAudioText
    property string desktopAudioShortText: textLogic.desktopAudioShortText
    property string stackItemEditDragText: textLogic.editStackItemsText
    property string stackItemEditMenuDoneText: textLogic.stackMenuDoneText
    property string stackItemFlipMenuDoneText: textLogic.stackFlipMenuDoneText
    property string stackItemQuickviewMenuGoBackText: textLogic.stackGoBackText
    property string stackItemQuickviewMenuFullscreenText: textLogic.stackFullscreenText
    property string stackItemEditStackText: textLogic.editStackText
    property string stackItemUnstackText: textLogic.unstackText
    property string webviewControlHomeUrl: textLogic.homeUrl
    property string alertRejectText: textLogic.alertRejectText
    property string alertApproveText: textLogic.alertApproveText
    property string alertsMenuWouldLikeToConnectText: textLogic.alertsMenuWouldLikeToConnectText
    property string alertsMenuWouldLikeToPostText: textLogic.alertsMenuWouldLikeToPostText
    property string okText: textLogic.okText
    property string disableText: textLogic.disableText
    property string enableText: textLogic.enableText
    property string useText: textLogic.useText
    property string buttonYesConfirmationText: textLogic.buttonYesConfirmationText
    property string buttonNoConfirmationText: textLogic.buttonNoConfirmationText

    // The control styles, made with Common, so no screen ever reads them
    // unset.
    readonly property QtObject styles: loadStyles()

    function loadStyles() {
        console.log(" LOADED STYLES >>>>>>>>>>>>>>>>> ")
        return Qt.createComponent("qrc:/qml/qml/vantorra/ProductStyles.qml").createObject(common)
    }

    // A dialog's message: long ones get smaller type so they fit its box.
    function dialogMessageFontSize(message) {
        if (message.length < 25)
            return gFontPixelSizeXL
        if (message.length < 55)
            return gFontPixelSizeL
        return gFontPixelSizeM
    }

    // Markup characters as entities, for a plain text put into rich text.
    function escapeHtml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    // Recomputes the density-dependent metrics of a desktop screen.
    function updateGlobals() {
        var density = gPixelDensity
        console.log("pixel density: " + density)
        if (density < 3.25)
            density = 3.25
        else if (density > 3.25)
            density = 3.25 + 0.25 * (density - 3.25)
        gFontPixelSizeXS = Math.round(2.45 * density * gDpiScale)
        gFontPixelSizeS = Math.round(3.3 * density * gDpiScale)
        gFontPixelSizeM = Math.round(4.0 * density * gDpiScale)
        gFontPixelSizeL = Math.round(4.6 * density * gDpiScale)
        gFontPixelSizeXL = Math.round(5.5 * density * gDpiScale)
        gFontPixelSizeXXL = Math.round(6.5 * density * gDpiScale)
        if (density > 4.5) {
            gSizeMult = density / 4.5
            gSizeMultScaled = (4.5 + 0.65 * (density - 4.5)) / 4.5
            console.log("size mult: " + gSizeMult)
            console.log("size multScaled: " + gSizeMultScaled)
        }
        if (density >= 5.0)
            gDpi = 4
        console.log("phone: " + gTreatAsPhone + ", landscape: " + gIsLandscape + ", narrow: " + gNarrowAspect
                    + ", aspect: " + gDeviceAspect)
        console.log("modified density, dpi: " + density + ", " + gDpi)
    }

    Component.onCompleted: console.log("Instance of Common singleton created.")
}
