#pragma once

// Every text property of VantorraTextLogic, one row each, in declaration
// order (a property's index in the meta-object is its row). The English texts
// live in the text model's table (TextModelTexts.def); a row only names the
// model getter behind the property. QML and the main dialog depend on the
// property and accessor names letter for letter, misspellings included.
//
// TAVRELO_TEXT_LOGIC_PROPERTIES(TEXT, CONSTANT, OWN, SIGNAL, SIGNALLED_ABOVE)
// calls one of its arguments per row; the class expands it once for each of
// its parts (the Q_PROPERTY lines, the accessors, the change signals, the
// accessor definitions). The rows:
//
//   TEXT(property, accessor, model getter)
//       READ accessor, NOTIFY propertyChanged; the text of the model getter.
//   CONSTANT(property, accessor, model getter)
//       READ accessor, CONSTANT; the text of the model getter.
//   OWN(property, accessor)
//       READ accessor, NOTIFY propertyChanged; a text the class makes itself.
//   SIGNAL(property) and SIGNALLED_ABOVE(property, accessor, model getter)
//       A TEXT row whose change signal is declared ahead of the property, at
//       its SIGNAL row: the order of the signals is part of the meta-object
//       that QML sees.
//
// A macro list rather than an included table because moc does not see signal
// declarations that come from an included file.

// The argument for the rows that a part skips.
#define TAVRELO_TEXT_LOGIC_NO_ROW(...)

// clang-format off
#define TAVRELO_TEXT_LOGIC_PROPERTIES(TEXT, CONSTANT, OWN, SIGNAL, SIGNALLED_ABOVE) \
    /* Product name and navigation */ \
    TEXT(productName, getProductName, GetProductName) \
    TEXT(navHeaderContentControl, getNavHeaderContentControl, GetNavHeaderContentControl) \
    TEXT(navHeaderLookIn, getNavHeaderLookIn, GetNavHeaderLookIn) \
    TEXT(navHeaderAlerts, getNavHeaderAlerts, GetNavHeaderAlerts) \
    TEXT(navHeaderSettings, getNavHeaderSettings, GetNavHeaderSettings) \
    TEXT(navMenuShareText, getNavMenuShareText, GetNavMenuShareText) \
    TEXT(navMenuControlText, getNavMenuControlText, GetNavMenuControlText) \
    TEXT(navMenuAlertsText, getNavMenuAlertsText, GetNavMenuAlertsText) \
    TEXT(navMenuSettingsText, getNavMenuSettingsText, GetNavMenuSettingsText) \
    TEXT(navBarNavText, getNavBarNavText, GetNavBarNavText) \
    TEXT(navBarMenuOptionsText, getNavBarMenuOptionsText, GetNavBarMenuOptionsText) \
    /* Decisions on requests and the alternative capture question */ \
    TEXT(acceptAllText, getAcceptAllText, GetAcceptAllText) \
    TEXT(rejectAllText, getRejectAllText, GetRejectAllText) \
    TEXT(acceptText, getAcceptText, GetAcceptText) \
    TEXT(rejectText, getRejectText, GetRejectText) \
    TEXT(denyText, getDenyText, GetDenyText) \
    TEXT(alternativeScrapingHeaderQuestionText, getAlternativeScrapingHeaderQuestionText, GetAlternativeScrapingHeaderQuestionText) \
    TEXT(alternativeScrapingDetailedMessageText, getAlternativeScrapingDetailedMessageText, GetAlternativeScrapingDetailedMessageText) \
    TEXT(alternativeScrapingYesUseAlternateText, getAlterntaiveScrapingYesUseAlternateText, GetAlternativeScrapingYesUseAlternateText) \
    TEXT(alternativeScrapingNoWindowFineText, getAlternativeScrapingNoWindowFineText, GetAlternativeScrapingNoWindowFineText) \
    /* Authentication */ \
    TEXT(enterScreenKeyText, getEnterScreenKeyText, GetEnterScreenKeyText) \
    TEXT(enterPasswordText, getEnterPasswordText, GetEnterPasswordText) \
    TEXT(connectAsText, getConnectAsText, GetConnectAsText) \
    TEXT(screenKeyText, getScreenKeyText, GetScreenKeyText) \
    TEXT(passwordText, getPasswordText, GetPasswordText) \
    TEXT(guestText, getGuestText, GetGuestText) \
    TEXT(authenticationHostText, getAuthenticationHostText, GetAuthenticationHostText) \
    TEXT(authDisplayHostText, getAuthDisplayHostText, GetAuthDisplayHostText) \
    TEXT(authUnknownText, getAuthUnknownText, GetAuthUnknownText) \
    TEXT(authenticationCancelText, getAuthenticationCancelText, GetAuthenticationCancelText) \
    TEXT(authenticationOKText, getAuthenticationOKText, GetAuthenticationOKText) \
    /* Audio warnings, the waiting screen and the session header */ \
    TEXT(builtInAudioHeadphonePlugWarningText, getBuiltInAudioHeadphonePlugWarningText, GetBuiltInAudioHeadphonePlugWarningText) \
    TEXT(builtInAudioHeadphoneUnplugWarningText, getBuiltInAudioHeadphoneUnplugWarningText, GetBuiltInAudioHeadphoneUnplugWarningText) \
    TEXT(odcInstructionsText, getOdcInstructionsText, GetOdcInstructionsText) \
    TEXT(waitingHeadlineText, getWaitingHeadlineText, GetWaitingHeadlineText) \
    TEXT(waitingMessageText1, getWaitingMessageText1, GetWaitingMessageText1) \
    TEXT(waitingMessageText2, getWaitingMessageText2, GetWaitingMessageText2) \
    TEXT(waitingMessageText3, getWaitingMessageText3, GetWaitingMessageText3) \
    TEXT(noGuestsConnectedText, getNoGuestsConnectedText, GetNoGuestsConnectedText) \
    TEXT(bootText, getBootText, GetBootText) \
    TEXT(connectedHostText, getConnectedHostText, GetConnectedHostText) \
    TEXT(remoteViewingEnabledText, getRemoteViewingEnabledText, GetRemoteViewingEnabledText) \
    /* Access modes, connecting and the display lists */ \
    TEXT(accessOpenText, getAccessOpenText, GetAccessOpenText) \
    TEXT(accessScreenKeyText, getAccessScreenKeyText, GetAccessScreenKeyText) \
    TEXT(accessPasswordText, getAccessPasswordText, GetAccessPasswordText) \
    TEXT(accessModeratedText, getAccessModeratedText, GetAccessModeratedText) \
    TEXT(connectingDialogConnectingText, getConnectingDialogConnectingText, GetConnectingText) \
    TEXT(connectingDialogCancelText, getConnectingDialogCancelText, GetConnectingCancelText) \
    TEXT(connectingDialogOKText, getConnectingDialogOKText, GetConnectingOKText) \
    TEXT(discoveredDisplaysText, getDiscoveredDisplaysText, GetDiscoveredDisplaysText) \
    TEXT(discoveredDisplaysAltText, getDiscoveredDisplaysAltText, GetDiscoveredDisplaysAltText) \
    TEXT(recentlyUsedText, getRecentlyUsedText, GetRecentlyUsedText) \
    TEXT(displaysAroundYouText, getDisplaysAroundYouText, GetDisplaysAroundYouText) \
    TEXT(enterIPText, getEnterIPText, GetEnterIPText) \
    TEXT(ipAddressText, getIPAddressText, GetIPAddressText) \
    TEXT(goText, getGoText, GetGoText) \
    TEXT(connectionAttemptCanceledByModerator, getConnectionAttemptCanceledByModerator, GetConnectionAttemptCanceledByModeratorText) \
    TEXT(clearRecentsText, getClearRecentsText, GetClearRecentsText) \
    TEXT(clearRecentsConfirmText, getClearRecentsConfirmText, GetClearRecentsConfirmText) \
    TEXT(clearRecentsConfirmOKText, getClearRecentsConfirmOKText, GetClearRecentsConfirmOKText) \
    TEXT(clearRecentsConfirmCancelText, getClearRecentsConfirmCancelText, GetClearRecentsConfirmCancelText) \
    TEXT(noDisplaysMatchSearchText, getNoDisplaysMatchSearchText, GetNoDisplaysMatchSearchText) \
    /* Display tags */ \
    CONSTANT(tagsTabText, tagsTabText, GetTagsTabText) \
    CONSTANT(tagsFilteredDisplaysText, tagsFilteredDisplaysText, GetTagsFilteredDisplaysText) \
    CONSTANT(tagsMsgNoAppliedTags, tagsMsgNoAppliedTags, GetTagsMsgNoAppliedTags) \
    CONSTANT(tagsMsgNoAvailableTags, tagsMsgNoAvailableTags, GetTagsMsgNoAvailableTags) \
    CONSTANT(tagsAvailableText, tagsAvailableText, GetTagsAvailableText) \
    CONSTANT(tagsNoMatchesText1, tagsNoMatchesText1, GetTagsNoMatchesText1) \
    CONSTANT(tagsNoMatchesText2, tagsNoMatchesText2, GetTagsNoMatchesText2) \
    CONSTANT(clearAllTagsBtnText, clearAllTagsBtnText, GetClearAllTagsBtnText) \
    CONSTANT(clearTagsText, clearTagsText, GetClearTagsText) \
    /* Layout modes, error acknowledgement and the first-run screen */ \
    TEXT(allOnScreenText, getAllOnScreenText, GetAllOnScreenText) \
    TEXT(allOffScreenText, getAllOffScreenText, GetAllOffScreenText) \
    TEXT(gridAlignText, getGridAlignText, GetGridAlignText) \
    TEXT(freeformModeText, getFreeformModeText, GetFreeformModeText) \
    TEXT(errorOKText, getErrorOKText, GetErrorOKText) \
    TEXT(sharingErrorText, getSharingErrorText, GetSharingErrorText) \
    TEXT(shareLineMobileText, getShareLineMobileText, GetShareLineMobileText) \
    TEXT(shareLineMobileIosText, getShareLineMobileIosText, GetShareLineMobileIosText) \
    TEXT(shareLineDesktopText, getShareLineDesktopText, GetShareLineDesktopText) \
    TEXT(collaborateText, getCollaborateText, GetCollaborateText) \
    TEXT(enterNameText, getEnterNameText, GetEnterNameText) \
    TEXT(yourNameText, getYourNameText, GetYourNameText) \
    TEXT(continueText, getContinueText, GetContinueText) \
    TEXT(learnMoreText, getLearnMoreText, GetLearnMoreText) \
    /* Settings menu, leaving the session, the main screen and its menus */ \
    TEXT(settingsMenuSessionText, getSettingsMenuSessionText, GetSettingsMenuSessionText) \
    TEXT(settingsMenuGeneralText, getSettingsMenuGeneralText, GetSettingsMenuGeneralText) \
    TEXT(settingsMenuAboutText, getSettingsMenuAboutText, GetSettingsMenuAboutText) \
    TEXT(installAudioText, getInstallAudioText, GetInstallAudioText) \
    TEXT(leaveMessageText, getLeaveMessageText, GetLeaveMessageText) \
    TEXT(leaveYesText, getLeaveYesText, GetLeaveYesText) \
    TEXT(leaveNoText, getLeaveNoText, GetLeaveNoText) \
    TEXT(mainDisconnectText, getMainDisconnectText, GetMainDisconnectText) \
    TEXT(mainBackText, getMainBackText, GetMainBackText) \
    TEXT(connectedToText, getConnectedToText, GetConnectedToText) \
    TEXT(mainShareText, getMainShareText, GetMainShareText) \
    TEXT(mediaLibraryText, getMediaLibraryText, GetMediaLibraryText) \
    TEXT(cameraText, getCameraText, GetCameraText) \
    TEXT(takeVideoText, getTakeVideoText, GetTakeVideoText) \
    TEXT(streamWebviewText, getStreamWebviewText, GetStreamWebviewText) \
    TEXT(publicMediaFileText, getPublicMediaFileText, GetPublicMediaFileText) \
    TEXT(goToDisplayViewText, getGoToDisplayViewText, GetGoToDisplayViewText) \
    TEXT(pendingAlertText, getPendingAlertText, GetPendingAlertText) \
    TEXT(pendingAlertsText, getPendingAlertsText, GetPendingAlertsText) \
    TEXT(connectToADisplayText, getConnectToADisplayText, GetConnectToADisplayText) \
    TEXT(shareContentText, getShareContentText, GetShareContentText) \
    TEXT(manageDisplayText, getManageDisplayText, GetManageDisplayText) \
    TEXT(contentControlOptionsText, getContentControlOptionsText, GetContentControlOptionsText) \
    TEXT(lookinAccessIsEnabledText, getLookinAccessIsEnabledText, GetLookinAccessIsEnabledText) \
    TEXT(lookinAccessIsDisabledText, getLookinAccessIsDisabledText, GetLookinAccessIsDisabledText) \
    TEXT(settingsAndConfigOptionsText, getSettingsAndConfigOptionsText, GetSettingsAndConfigOptionsText) \
    /* Media items, posts, users and the notification panel */ \
    TEXT(desktopText, getDesktopText, GetDesktopText) \
    TEXT(appWindowText, getAppWindowText, GetAppWindowText) \
    TEXT(goBackText, getGoBackText, GetGoBackText) \
    TEXT(mediaItemFullscreenText, getMediaItemFullscreenText, GetMediaItemFullscreenText) \
    TEXT(flipText, getFlipText, GetFlipText) \
    TEXT(mediaItemMenuFullscreenText, getMediaItemMenuFullscreenText, GetMediaItemMenuFullscreenText) \
    TEXT(stackText, getStackText, GetStackText) \
    TEXT(mediaItemMenuDeleteText, getMediaItemMenuDeleteText, GetMediaItemMenuDeleteText) \
    TEXT(mediaItemMenuHelpText, getMediaItemMenuHelpText, GetMediaItemMenuHelpText) \
    TEXT(showPostsText, getShowPostsText, GetShowPostsText) \
    TEXT(hidePostsText, getHidePostsText, GetHidePostsText) \
    TEXT(stackPostsText, getStackPostsText, GetStackPostsText) \
    TEXT(deletePostsText, getDeletePostsText, GetDeletePostsText) \
    TEXT(makeHostText, getMakeHostText, GetMakeHostText) \
    TEXT(meepleMeText, getMeepleMeText, GetMeepleMeText) \
    TEXT(meeplePostText, getMeeplePostText, GetMeeplePostText) \
    TEXT(meeplePostsText, getMeeplePostsText, GetMeeplePostsText) \
    TEXT(notificationPanelMessageText, getNotificationPanelMessageText, GetNotificationPanelMessageText) \
    TEXT(notificationPanelYesText, getNotificationPanelYesText, GetNotificationPanelYesText) \
    TEXT(notificationPanelNoText, getNotificationPanelNoText, GetNotificationPanelNoText) \
    TEXT(notificationPanelOKText, getNotificationPanelOKText, GetNotificationPanelOKText) \
    TEXT(shareMediaToTheDisplayText, getShareMediaToTheDisplayText, GetShareMediaToTheDisplayText) \
    TEXT(overlayMenuCancelText, getOverlayMenuCancelText, GetOverlayMenuCancelText) \
    /* Session menu, remote viewing and the server directory */ \
    TEXT(popupMenuSessionSettingsText, getPopupMenuSessionSettingsText, GetPopupMenuSessionSettingsText) \
    TEXT(popupMenuAccessControlText, getPopupMenuAccessControlText, GetPopupMenuAccessControlText) \
    TEXT(popupMenuOpenText, getPopupMenuOpenText, GetPopupMenuOpenText) \
    TEXT(popupMenuScreenKeyText, getPopupMenuScreenKeyText, GetPopupMenuScreenKeyText) \
    TEXT(popupMenuPasswordText, getPopupMenuPasswordText, GetPopupMenuPasswordText) \
    TEXT(popupMenuModeratedText, getPopupMenuModeratedText, GetPopupMenuModeratedText) \
    TEXT(createNFCTagsText, getCreateNFCTagsText, GetCreateNFCTagsText) \
    TEXT(popupMenuRemoteViewText, getPopupMenuRemoteViewText, GetPopupMenuRemoteViewText) \
    TEXT(popupMenuRemoteViewShortText, getPopupMenuRemoteViewShortText, GetPopupMenuRemoteViewShortText) \
    TEXT(popupMenuEnableRemoteViewingText, getPopupMenuEnableRemoteViewingText, GetPopupMenuEnableRemoteViewingText) \
    TEXT(popupMenuShowAllMediaText, getPopupMenuShowAllMediaText, GetPopupMenuShowAllMediaText) \
    TEXT(popupMenuHideAllMediaText, getPopupMenuHideAllMediaText, GetPopupMenuHideAllMediaText) \
    TEXT(popupMenuMediaLayoutText, getPopupMenuMediaLayoutText, GetPopupMenuMediaLayoutText) \
    TEXT(popupMenuAlignToGridText, getPopupMenuAlignToGridText, GetPopupMenuAlignToGridText) \
    TEXT(popupMenuFreeformText, getPopupMenuFreeformText, GetPopupMenuFreeformText) \
    TEXT(remoteViewStatusMessageEnabled, getRemoteViewStatusMessageEnabled, GetRemoteViewStatusMessageEnabled) \
    TEXT(remoteViewStatusMessageDisabled, getRemoteViewStatusMessageDisabled, GetRemoteViewStatusMessageDisabled) \
    TEXT(sessionAccessText, getSessionAccessText, GetSessionAccessText) \
    TEXT(serverDirectoryBackText, getServerDirectoryBackText, GetServerDirectoryBackText) \
    TEXT(serverDirectoryOKText, getServerDirectoryOKText, GetServerDirectoryOKText) \
    TEXT(serverDirectoryCancelText, getServerDirectoryCancelText, GetServerDirectoryCancelText) \
    /* Settings, About and client upgrade */ \
    TEXT(settingsYourNameText, getSettingsYourNameText, GetSettingsYourNameText) \
    TEXT(resetText, getResetText, GetResetText) \
    TEXT(advancedSettingsText, getAdvancedSettingsText, GetAdvancedSettingsText) \
    SIGNAL(audioAutoShareTitleText) \
    SIGNAL(audioAutoShareOnText) \
    SIGNAL(audioAutoShareOffText) \
    TEXT(vantorraDirectoryServiceAddressText, getVantorraDirectoryServiceAddressText, GetVantorraDirectoryServiceAddressText) \
    TEXT(vdsHelpText, getVDSHelpText, GetVDSHelpText) \
    TEXT(notificationSettingsText, getNotificationSettingsText, GetNotificationSettingsText) \
    TEXT(disableNoneText, getDisableNoneText, GetDisableNoneText) \
    TEXT(someCriticalText, getSomeCriticalText, GetSomeCriticalText) \
    TEXT(allMessagesText, getAllMessagesText, GetAllMessagesText) \
    TEXT(settingsVersionText, getSettingsVersionText, GetSettingsVersionText) \
    TEXT(releasedText, getReleasedText, GetReleasedText) \
    TEXT(copyrightText, getCopyrightText, GetCopyrightText) \
    TEXT(patentsText, getPatentsText, GetPatentsText) \
    TEXT(settingsOKText, getSettingsOKText, GetSettingsOKText) \
    TEXT(resetNoticeText, getResetNoticeText, GetResetNoticeText) \
    TEXT(aboutBoxHeaderText, getAboutBoxHeaderText, GetAboutBoxHeaderText) \
    SIGNALLED_ABOVE(audioAutoShareTitleText, getAudioAutoShareTitleText, GetAudioAutoShareTitleText) \
    SIGNALLED_ABOVE(audioAutoShareOnText, getAudioAutoShareOnText, GetAudioAutoShareOnText) \
    SIGNALLED_ABOVE(audioAutoShareOffText, getAudioAutoShareOffText, GetAudioAutoShareOffText) \
    TEXT(settingsCheckForUpdatesText, getSettingsCheckForUpdatesText, GetSettingsCheckForUpdatesText) \
    TEXT(upgradeHeaderText, getUpgradeHeaderText, GetUpgradeHeaderText) \
    TEXT(upgradeMessage1Text, getUpgradeMessage1Text, GetUpgradeMessage1Text) \
    TEXT(upgradeMessage2Text, getUpgradeMessage2Text, GetUpgradeMessage2Text) \
    TEXT(upgradeMessage3Text, getUpgradeMessage3Text, GetUpgradeMessage3Text) \
    TEXT(upgradeMessage4Text, getUpgradeMessage4Text, GetUpgradeMessage4Text) \
    TEXT(upgradeProgressMessageText, getUpgradeProgressMessageText, GetUpgradeProgressMessageText) \
    TEXT(upgradeBtnOkText, getUpgradeBtnOkText, GetUpgradeBtnOkText) \
    TEXT(upgradeBtnCancelText, getUpgradeBtnCancelText, GetUpgradeBtnCancelText) \
    TEXT(upgradeBtnCancelInProgressText, getUpgradeBtnCancelInProgressText, GetUpgradeBtnCancelInProgressText) \
    TEXT(upgradeDontCheckAgainText, getUpgradeDontCheckAgainText, GetUpgradeDontCheckAgainText) \
    /* Sharing and control, mirroring and audio */ \
    TEXT(shareOrControlNameText, getShareOrControlNameText, GetShareOrControlNameText) \
    TEXT(roleText, getRoleText, GetRoleText) \
    TEXT(sharingText, getSharingText, GetSharingText) \
    TEXT(participantText, getParticipantText, GetParticipantText) \
    TEXT(shareOrControlItemText, getShareOrControlItemText, GetShareOrControlItemText) \
    TEXT(shareOrControlItemsText, getShareOrControlItemsText, GetShareOrControlItemsText) \
    TEXT(shareSomethingText, getShareSomethingText, GetShareSomethingText) \
    TEXT(shareSomethingElseText, getShareSomethingElseText, GetShareSomethingElseText) \
    TEXT(shareOrControlDesktopText, getShareOrControlDesktopText, GetShareOrControlDesktopText) \
    TEXT(stopSharingDesktopText, getStopSharingDesktopText, GetStopSharingDesktopText) \
    TEXT(shareOrControlAppWindowText, getShareOrControlAppWindowText, GetShareOrControlAppWindowText) \
    TEXT(shareOrControlMediaFileText, getShareOrControlMediaFileText, GetShareOrControlMediaFileText) \
    TEXT(shareOrControlCameraText, getShareOrControlCameraText, GetShareOrControlCameraText) \
    TEXT(shareOrControlTakeVideoText, getShareOrControlTakeVideoText, GetShareOrControlTakeVideoText) \
    TEXT(shareOrControlWebviewText, getShareOrControlWebviewText, GetShareOrControlWebviewText) \
    TEXT(goToWebviewText, getGoToWebviewText, GetGoToWebviewText) \
    TEXT(mirrorScreenText, getMirrorScreenText, GetMirrorScreenText) \
    TEXT(stopMirroringScreenText, getStopMirroringScreenText, GetStopMirroringScreenText) \
    TEXT(shareOrControlPublicFileText, getShareOrControlPublicFileText, GetShareOrControlPublicFileText) \
    TEXT(stopSharingWebviewText, getStopSharingWebviewText, GetStopSharingWebviewText) \
    TEXT(stopSharingAllText, getStopSharingAllText, GetStopSharingAllText) \
    TEXT(toEnableMirroringText, getToEnableMirroringText, GetToEnableMirroringText) \
    TEXT(mirroringInstructionsTextStep1, getMirroringInstructionsTextStep1, GetMirroringInstructionsTextStep1) \
    TEXT(mirroringInstructionsTextStep2, getMirroringInstructionsTextStep2, GetMirroringInstructionsTextStep2) \
    TEXT(mirroringInstructionsTextStep3a, getMirroringInstructionsTextStep3a, GetMirroringInstructionsTextStep3a) \
    TEXT(mirroringInstructionsTextStep3b, getMirroringInstructionsTextStep3b, GetMirroringInstructionsTextStep3b) \
    TEXT(mirroringInstructionsTextStep4, getMirroringInstructionsTextStep4, GetMirroringInstructionsTextStep4) \
    TEXT(shareOrControlOKText, getShareOrControlOKText, GetShareOrControlOKText) \
    TEXT(shareAudioToggleOn, getShareAudioToggleOn, GetShareAudioToggleOn) \
    TEXT(shareAudioToggleOff, getShareAudioToggleOff, GetShareAudioToggleOff) \
    TEXT(shareAudioTextOn, getShareAudioTextOn, GetShareAudioTextOn) \
    TEXT(shareAudioTextOff, getShareAudioTextOff, GetShareAudioTextOff) \
    TEXT(shareOrControlPreHeaderText, getShareOrControlPreHeaderText, GetShareOrControlPreHeaderText) \
    TEXT(desktopAudioText, getDesktopAudioText, GetDesktopAudioText) \
    TEXT(desktopAudioShortText, getDesktopAudioShortText, GetDesktopAudioShortText) \
    /* Stacks, the home web address, alerts and confirmations */ \
    TEXT(editStackItemsText, getEditStackItemsText, GetEditStackItemsText) \
    TEXT(stackMenuDoneText, getStackMenuDoneText, GetStackMenuDoneText) \
    TEXT(stackFlipMenuDoneText, getStackFlipMenuDoneText, GetStackFlipMenuDoneText) \
    TEXT(stackGoBackText, getStackGoBackText, GetStackGoBackText) \
    TEXT(stackFullscreenText, getStackFullscreenText, GetStackFullscreenText) \
    TEXT(editStackText, getEditStackText, GetEditStackText) \
    TEXT(unstackText, getUnstackText, GetUnstackText) \
    OWN(homeUrl, getHomeUrl) \
    TEXT(alertRejectText, getAlertRejectText, GetAlertRejectText) \
    TEXT(alertApproveText, getAlertApproveText, GetAlertApproveText) \
    TEXT(alertsMenuWouldLikeToConnectText, getAlertsMenuWouldLikeToConnectText, GetAlertsMenuWouldLikeToConnectText) \
    TEXT(alertsMenuWouldLikeToPostText, getAlertsMenuWouldLikeToPostText, GetAlertsMenuWouldLikeToPostText) \
    TEXT(okText, getOkText, GetOkText) \
    TEXT(disableText, getDisableText, GetDisableText) \
    TEXT(enableText, getEnableText, GetEnableText) \
    TEXT(useText, getUseText, GetUseText) \
    TEXT(buttonYesConfirmationText, getButtonYesConfirmationText, GetButtonYesConfirmationText) \
    TEXT(buttonNoConfirmationText, getButtonNoConfirmationText, GetButtonNoConfirmationText) \
    OWN(lookinURLText, getLookinURLText)
// clang-format on
