#include "../../Common/Logger/CaptureStore.h"
#include "MOReader.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestShell.h"
#include "TextModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;

namespace {

const std::string kLang = TAVRELO_TEST_FIXTURES "/textmodel/lang";

// Every getter without values and its exact English text, written out here
// so that a slip in the model's table shows.
const std::map<std::string, std::string> kEnglish = {
    {"GetAboutBoxHeaderText", "Vantorra wireless display & collaboration"},
    {"GetAcceptAllText", "Accept All"},
    {"GetAcceptText", "Accept"},
    {"GetAccessModeratedText", "Access (Moderated)"},
    {"GetAccessOpenText", "Access (Open)"},
    {"GetAccessPasswordText", "Access (Password)"},
    {"GetAccessScreenKeyText", "Access (Screen Key)"},
    {"GetAdvancedSettingsText", "Advanced Settings"},
    {"GetAlertApproveText", "Approve"},
    {"GetAlertRejectText", "Reject"},
    {"GetAlertsMenuWouldLikeToConnectText", "would like to connect."},
    {"GetAlertsMenuWouldLikeToPostText", "would like to post media."},
    {"GetAllMessagesText", "ALL"},
    {"GetAllOffScreenText", "All OFF Screen"},
    {"GetAllOnScreenText", "All ON Screen"},
    {"GetAlternativeScrapingDetailedMessageText",
     "Some applications may not share properly with the default fastest sharing method.  If you can't see your "
     "application click 'Yes' below to try an alternate method.\n\nYour selection will be remembered for this "
     "application.  To restore the default sharing method for all applications click 'Reset to Defaults' in the "
     "Settings Menu accessed with the gear icon.\n\nNOTE: When using the alternate sharing method, the shared "
     "application window must be fully visible on your desktop in order to be fully visible on the display.  "
     "Obstructed areas of the window will be marked with a checker board pattern."},
    {"GetAlternativeScrapingHeaderQuestionText", "Application not sharing properly?"},
    {"GetAlternativeScrapingNoWindowFineText", "No, my window looks fine"},
    {"GetAlternativeScrapingYesUseAlternateText", "Yes, use alternate method"},
    {"GetAppWindowText", "App Window"},
    {"GetAudioAutoShareOffText", "OFF"},
    {"GetAudioAutoShareOnText", "ON"},
    {"GetAudioAutoShareTitleText", "Automatically Share Audio With Desktop"},
    {"GetAudioDeviceLostText", "Audio device lost during playback.  Please restart video."},
    {"GetAuthDisplayHostText", "Display Host"},
    {"GetAuthUnknownText", "Unknown"},
    {"GetAuthenticatingText", "Authenticating..."},
    {"GetAuthenticationCancelText", "Cancel"},
    {"GetAuthenticationHostText", "Host"},
    {"GetAuthenticationOKText", "Ok"},
    {"GetAutoConnectLeaveFirstTimeMainText",
     "<html><head/><body><p>The Vantorra app is now on your desktop.</p><p>You can use it the next time you want to "
     "connect to a Vantorra display.</p></body></html>"},
    {"GetAutoConnectLeaveFirstTimeTopText", "Thanks for using Vantorra"},
    {"GetBootText", "Disconnect"},
    {"GetBuiltInAudioHeadphonePlugWarningText",
     "Warning: Headphones plugged in\n\nIf you unplug headphones after Vantorra closes change audio output away from "
     "'Desktop Streaming Device' by pressing\n"},
    {"GetBuiltInAudioHeadphoneUnplugWarningText",
     "Warning: Headphones unplugged\n\nIf you plug in headphones after Vantorra closes change audio output away from "
     "'Desktop Streaming Device' by pressing\n"},
    {"GetButtonNoConfirmationText", "No"},
    {"GetButtonYesConfirmationText", "Yes"},
    {"GetCameraText", "Camera"},
    {"GetClearAllTagsBtnText", "CLEAR ALL TAGS"},
    {"GetClearRecentsConfirmCancelText", "Cancel"},
    {"GetClearRecentsConfirmOKText", " Ok "},
    {"GetClearRecentsConfirmText", "Clear recently used list?"},
    {"GetClearRecentsText", "Clear"},
    {"GetClearTagsText", "Clear"},
    {"GetCollaborateText", "You're ready to collaborate with Vantorra"},
    {"GetConcurrentVideosLimitText", "Zephrane has reached its video file playback capacity.  Try again later."},
    {"GetConnectAsText", "Connect As"},
    {"GetConnectToADisplayText", "Connect to a display"},
    {"GetConnectedHostText", "Make Host"},
    {"GetConnectedToText", "Connected to"},
    {"GetConnectingCancelText", "Cancel"},
    {"GetConnectingEllipsisText", "Connecting..."},
    {"GetConnectingOKText", "Ok"},
    {"GetConnectingText", "Connecting..."},
    {"GetConnectionAttemptCanceledByModeratorText", "Connection attempt canceled by moderator."},
    {"GetConnectionsAutoRejectedText",
     "New connections will not be accepted until the display is unlocked by the display moderator."},
    {"GetContentControlOptionsText", "Content control options"},
    {"GetContinueText", "Continue"},
    {"GetCopyrightText", "Copyright © 2013-2016 The Vantorra Project. All rights reserved."},
    {"GetCouldNotConnectToDisplayText",
     "Could not connect to the Vantorra display. Please check network connectivity and try again."},
    {"GetCreateNFCTagsText", "Create NFC Tags"},
    {"GetDeletePostsText", "Delete posts"},
    {"GetDenyText", "Deny"},
    {"GetDesktopAudioShortText", "Audio"},
    {"GetDesktopAudioText", "Desktop Audio"},
    {"GetDesktopText", "Desktop"},
    {"GetDisableNoneText", "NONE"},
    {"GetDisableText", "Disable"},
    {"GetDisconnectedText", "Disconnected"},
    {"GetDiscoveredDisplaysAltText", "Discovered"},
    {"GetDiscoveredDisplaysText", "Discovered Displays"},
    {"GetDisplayIdentityChangedText",
     "Could not connect to the Vantorra display: its identity has changed since your last connection. It may have "
     "been reset, or another device may be posing as it. Ask whoever runs the display; if the change is expected, "
     "clear the display from Recently Used to trust its new identity."},
    {"GetDisplayLockedText", "Display Locked"},
    {"GetDisplaysAroundYouText", "Displays Around You"},
    {"GetDockToSystemTrayText", "Dock to system tray"},
    {"GetEditStackItemsText", "Edit Stack Items"},
    {"GetEditStackText", "Edit Stack"},
    {"GetEnableText", "Enable"},
    {"GetEnterIPText", "Enter IP"},
    {"GetEnterNameText", "Enter your name to get started"},
    {"GetEnterPasswordText", "Enter Password"},
    {"GetEnterScreenKeyText", "Enter Screen Key"},
    {"GetErrorOKText", "Ok"},
    {"GetErrorOccurredDuringPlaybackText", "Error occurred during playback of video."},
    {"GetFlipText", "About"},
    {"GetFreeformModeText", "Freeform"},
    {"GetGoBackText", "Go Back"},
    {"GetGoText", "Go"},
    {"GetGoToDisplayViewText", "Display View"},
    {"GetGoToWebviewText", "Go to Webview"},
    {"GetGridAlignText", "Grid"},
    {"GetGuestText", "Guest"},
    {"GetHidePostsText", "Hide posts"},
    {"GetIPAddressText", "IP Address"},
    {"GetIncompatibleAppText", "Could not connect to the Vantorra display. This version of the app is incompatible."},
    {"GetIncorrectPasswordText", "Could not connect to the Vantorra display. Incorrect password."},
    {"GetInstallAudioText",
     "Sharing system audio requires Vantorra to install an audio driver.  Your system may prompt you for an "
     "administrator password.  Proceed?"},
    {"GetInvalidSessionKeyText", "Could not connect to the Vantorra display. Incorrect screen key."},
    {"GetLaunchOnStartupText", "Launch on startup"},
    {"GetLearnMoreText",
     "If your room doesn't have a Vantorra-enabled display, learn more at www.example.com/vantorra"},
    {"GetLeaveMessageText", "Are you sure you want to leave?"},
    {"GetLeaveNoText", "No"},
    {"GetLeaveYesText", "Yes"},
    {"GetLookinAccessIsDisabledText", "Browser Look-in access is currently disabled"},
    {"GetLookinAccessIsEnabledText", "Browser Look-in access is currently enabled"},
    {"GetMainBackText", "Back"},
    {"GetMainDisconnectText", "Disconnect"},
    {"GetMainShareText", "Share"},
    {"GetMakeHostText", "Make Host"},
    {"GetManageDisplayText", "Manage the display in real time"},
    {"GetMaxConnectionsExceededText",
     "Could not connect to the Vantorra display. The maximum number of users has been reached."},
    {"GetMaxNumberOfPostsReachedText", "Maximum number of posts reached."},
    {"GetMediaItemFullscreenText", "Fullscreen"},
    {"GetMediaItemMenuDeleteText", "Delete"},
    {"GetMediaItemMenuFullscreenText", "Fullscreen"},
    {"GetMediaItemMenuHelpText", "Help"},
    {"GetMediaLibraryText", "Media Library"},
    {"GetMeepleMeText", "Me"},
    {"GetMeeplePostText", "post"},
    {"GetMeeplePostsText", "posts"},
    {"GetMirrorScreenText", "Mirror Screen"},
    {"GetMirroringInstructionsTextStep1", "1. Swipe up from the bottom of the screen to open the Control Center"},
    {"GetMirroringInstructionsTextStep2", "2. Tap the AirPlay button"},
    {"GetMirroringInstructionsTextStep3a", "3. Select '"},
    {"GetMirroringInstructionsTextStep3b", "' from the list of AirPlay receivers"},
    {"GetMirroringInstructionsTextStep4", "4. Turn Mirroring ON"},
    {"GetNavBarMenuOptionsText", "MENU:"},
    {"GetNavBarNavText", "NAV:"},
    {"GetNavHeaderAlerts", "Moderator Control"},
    {"GetNavHeaderContentControl", "Content Control"},
    {"GetNavHeaderLookIn", "Remote Viewing"},
    {"GetNavHeaderSettings", "Settings"},
    {"GetNavMenuAlertsText", "Alerts"},
    {"GetNavMenuControlText", "Control"},
    {"GetNavMenuSettingsText", "Settings"},
    {"GetNavMenuShareText", "Share"},
    {"GetNoDisplaysMatchSearchText", "No displays match your search."},
    {"GetNoGuestsConnectedText", "No Guests Connected"},
    {"GetNoModeratorConnectedToDisplayText", "No moderator is connected to the display."},
    {"GetNotificationPanelMessageText",
     "Your app window has published.  Does the app window appear correct on the display?"},
    {"GetNotificationPanelNoText", "No"},
    {"GetNotificationPanelOKText", "Ok"},
    {"GetNotificationPanelYesText", "Yes"},
    {"GetNotificationSettingsText", "Notification Settings"},
    {"GetOdcInstructionsText", "Drag posts here to hide from view"},
    {"GetOkText", " OK "},
    {"GetOverlayMenuCancelText", "Cancel"},
    {"GetParticipantText", "Participant"},
    {"GetPasswordText", "Password"},
    {"GetPatentsText", "Patents pending"},
    {"GetPendingAlertText", "Pending Alert"},
    {"GetPendingAlertsText", "Pending Alerts"},
    {"GetPopupMenuAccessControlText", "Access Control"},
    {"GetPopupMenuAlignToGridText", "Align to Grid"},
    {"GetPopupMenuEnableRemoteViewingText", "Enable Browser Look-in"},
    {"GetPopupMenuFreeformText", "Freeform"},
    {"GetPopupMenuHideAllMediaText", "All OFF Screen"},
    {"GetPopupMenuMediaLayoutText", "Align to Grid"},
    {"GetPopupMenuModeratedText", "Moderated"},
    {"GetPopupMenuOpenText", "Open"},
    {"GetPopupMenuPasswordText", "Password"},
    {"GetPopupMenuRemoteViewShortText", "Look-in"},
    {"GetPopupMenuRemoteViewText", "Browser Look-in"},
    {"GetPopupMenuScreenKeyText", "Screen Key"},
    {"GetPopupMenuSessionSettingsText", "Media Placement"},
    {"GetPopupMenuShowAllMediaText", "All ON Screen"},
    {"GetPortOutOfRangeText", "Could not connect: the port after the colon must be a number from 1 to 65535."},
    {"GetProductName", "Zephrane"},
    {"GetPublicMediaFileText", "Public Media File"},
    {"GetQuitText", "Quit"},
    {"GetRecentlyUsedText", "Recently Used"},
    {"GetRejectAllText", "Reject All"},
    {"GetRejectText", "Reject"},
    {"GetReleasedText", "Released"},
    {"GetRemoteViewStatusMessageDisabled", "Browser Look-in is Disabled"},
    {"GetRemoteViewStatusMessageEnabled", "Browser Look-in is Enabled"},
    {"GetRemoteViewingEnabledText", "Remote viewing of this session is enabled."},
    {"GetResetNoticeText", "This will reset your App Window sharing and notification settings."},
    {"GetResetText", "Reset Settings"},
    {"GetRoleText", "Role"},
    {"GetVDSHelpText",
     "Enter an IP address to connect to a Vantorra Directory Service (VDS) to discover displays.  See your IT "
     "department or Vantorra Display administrator for details."},
    {"GetScreenKeyText", "Screen Key"},
    {"GetServerDirectoryBackText", "Back"},
    {"GetServerDirectoryCancelText", "Cancel"},
    {"GetServerDirectoryOKText", "Ok"},
    {"GetSessionAccessText", "Session Access"},
    {"GetSettingsAndConfigOptionsText", "Settings and configuration options"},
    {"GetSettingsCheckForUpdatesText", "Automatically check for updates"},
    {"GetSettingsMenuAboutText", "About"},
    {"GetSettingsMenuGeneralText", "General"},
    {"GetSettingsMenuSessionText", "Session"},
    {"GetSettingsOKText", "Ok"},
    {"GetSettingsVersionText", "Version"},
    {"GetSettingsYourNameText", "Your Name"},
    {"GetShareAudioTextOff", "Desktop Audio OFF "},
    {"GetShareAudioTextOn", "Desktop Audio ON "},
    {"GetShareAudioToggleOff", "OFF"},
    {"GetShareAudioToggleOn", "ON"},
    {"GetShareContentText", "Share content with the display"},
    {"GetShareLineDesktopText", "Share your desktop applications, images, and videos to any Vantorra-enabled display."},
    {"GetShareLineMobileIosText", "Share media or mirror your device to any Vantorra-enabled display."},
    {"GetShareLineMobileText", "Share your images, videos, and webview to any Vantorra-enabled display."},
    {"GetShareMediaToTheDisplayText", "Share media to the display"},
    {"GetShareOrControlAppWindowText", "App Window"},
    {"GetShareOrControlCameraText", "Camera"},
    {"GetShareOrControlDesktopText", "Desktop"},
    {"GetShareOrControlItemText", "item"},
    {"GetShareOrControlItemsText", "items"},
    {"GetShareOrControlMediaFileText", "Media File"},
    {"GetShareOrControlNameText", "Name"},
    {"GetShareOrControlOKText", "Got it"},
    {"GetShareOrControlPreHeaderText", "Share Content with Display"},
    {"GetShareOrControlPublicFileText", "Public File"},
    {"GetShareOrControlTakeVideoText", "Take Video"},
    {"GetShareOrControlWebviewText", "Webview"},
    {"GetShareSomethingElseText", "Share something else"},
    {"GetShareSomethingText", "Share something"},
    {"GetSharingErrorText", "Sharing Error"},
    {"GetSharingReminderText", "Sharing Reminder"},
    {"GetSharingText", "Sharing"},
    {"GetShowPostsText", "Show posts"},
    {"GetShowText", "Show"},
    {"GetVantorraDirectoryServiceAddressText", "Vantorra Directory Service Address"},
    {"GetSomeCriticalText", "CRITICAL ONLY"},
    {"GetStackFlipMenuDoneText", "Done"},
    {"GetStackFullscreenText", "Fullscreen"},
    {"GetStackGoBackText", "Go Back"},
    {"GetStackMenuDoneText", "Done"},
    {"GetStackPostsText", "Stack posts"},
    {"GetStackText", "Stack"},
    {"GetStopMirroringScreenText", "Stop Mirroring Screen"},
    {"GetStopSharingAllText", "Stop Sharing All"},
    {"GetStopSharingDesktopText", "Stop Sharing Desktop"},
    {"GetStopSharingWebviewText", "Stop Sharing Webview"},
    {"GetStreamWebviewText", "Stream Webview"},
    {"GetTagsAvailableText", "Available Tags: "},
    {"GetTagsFilteredDisplaysText", "Filtered Displays: "},
    {"GetTagsMsgNoAppliedTags", "Click one or more tags to filter your discovery list"},
    {"GetTagsMsgNoAvailableTags",
     "Tags can be used to filter the list of displays. \n\nAsk your administrator to assign tags to Vantorra displays "
     "and they'll appear here."},
    {"GetTagsNoMatchesText1", "No Vantorra displays match the selected tags. "},
    {"GetTagsNoMatchesText2", " other displays found. \n\nClick below to clear all tags."},
    {"GetTagsTabText", "Tags"},
    {"GetTakeVideoText", "Take Video"},
    {"GetToEnableMirroringText", "To enable mirroring"},
    {"GetUnableToStartText", "Unable to start playback of this video."},
    {"GetUnrecognizedVideoErrorText", "Unrecognized video error occurred."},
    {"GetUnstackText", "Unstack"},
    {"GetUnsupportedCodecText", "Unable to play this video, unsupported video format."},
    {"GetUpgradeBtnCancelInProgressText", "Cancel Update"},
    {"GetUpgradeBtnCancelText", "Cancel"},
    {"GetUpgradeBtnOkText", "Update"},
    {"GetUpgradeDontCheckAgainText", "Don't check for updates again"},
    {"GetUpgradeHeaderText", "Update your app!"},
    {"GetUpgradeMessage1Text", "A new version of Vantorra is available.  Would you like to update?"},
    {"GetUpgradeMessage2Text", "Update in progress.  When complete, Vantorra will automatically restart."},
    {"GetUpgradeMessage3Text",
     "requires a new version of Vantorra.  Click below to update and connect, or cancel to do nothing."},
    {"GetUpgradeMessage4Text",
     "requires a new version of Vantorra in order to connect.  Click below to get the update."},
    {"GetUpgradeProgressMessageText", "Downloading package..."},
    {"GetUseText", "Use"},
    {"GetUserConnectedText", "User Connected"},
    {"GetUserDisconnectedText", "User Disconnected"},
    {"GetUserPostText", "User Post"},
    {"GetVideoNetworkTimeoutText", "Unable to play this video, network request timed out."},
    {"GetVideoRenderTimeoutText",
     "Video playback stopped.  Display PC unable to handle current video load.  Try playing fewer videos "
     "simultaneously."},
    {"GetWaitingForConnectionToBeApprovedText", "Waiting for connection to be approved..."},
    {"GetWaitingHeadlineText", "Waiting for Media"},
    {"GetWaitingMessageText1", "Click "},
    {"GetWaitingMessageText2", "Share "},
    {"GetWaitingMessageText3", "to get started"},
    {"GetWindowObstructedText", "Window Obstructed"},
    {"GetWindowWithoutNameObstructedText", "Please move flashing window to the front to continue sharing"},
    {"GetYourNameText", "Your name..."},
};

using PlainGetter = RESULT (TextModel::*)(std::string&);

// The model's own list of getters without values (names and operations),
// and the names of those with values.
const std::vector<std::pair<std::string, PlainGetter>> kPlainGetters = {
    {"GetProductName", &TextModel::GetProductName},
#define TAVRELO_TEXT(getter, context, english) {#getter, &TextModel::getter},
#define TAVRELO_FORMAT_TEXT(getter, context, format, params, values)
#define TAVRELO_PRODUCT_FORMAT_TEXT(getter, context, format) {#getter, &TextModel::getter},
#include "TextModelTexts.def"
};

const std::set<std::string> kFormatGetterNames = {
#define TAVRELO_TEXT(getter, context, english)
#define TAVRELO_FORMAT_TEXT(getter, context, format, params, values) #getter,
#define TAVRELO_PRODUCT_FORMAT_TEXT(getter, context, format)
#include "TextModelTexts.def"
};

struct FormatCase {
    const char* name;
    std::function<RESULT(TextModel&, std::string&)> call;
    // The result with the English format, and with the hostile catalogue
    // (nullptr: its translation is refused and the English result stands).
    std::string english;
    const char* hostile;
};

#define CALL(getter, ...) #getter, [](TextModel & m, std::string & out) { return m.getter(__VA_ARGS__, out); }

// Values that hold conversions stand literally; empty values leave their
// places empty.
const std::vector<FormatCase> kFormatCases = {
    {CALL(GetDisplayDisconnectedUserText, "Room 1"),
     "Display Room 1 has closed the connection.  No longer connected to a display.", nullptr},
    {CALL(GetErrorPublishingFileText, "/home/ann/Q3 100%s.png"), "Error publishing /home/ann/Q3 100%s.png", nullptr},
    {CALL(GetModeratorDisconnectedUserText, "Bob", "Room 1"),
     "Bob has closed your connection to Room 1.  No longer connected to a display.", nullptr},
    {CALL(GetMultipleUsersDisconnectedMessageText, 12, "Room 1"), "12 users left display Room 1", nullptr},
    {CALL(GetRecentDisplaysCannotBeStoredText, "/home/ann/.local/share/Data"),
     "Could not connect to the Vantorra display: recent displays cannot be stored in /home/ann/.local/share/Data.",
     nullptr},
    {CALL(GetRecentDisplaysInUseText, "/home/ann/Data"),
     "Could not connect to the Vantorra display: the recent displays in /home/ann/Data are in use by another program. "
     "Please try again.",
     nullptr},
    {CALL(GetRecentDisplaysCannotBeOpenedText, "/home/ann/Data"),
     "Could not connect to the Vantorra display: the recent displays in /home/ann/Data cannot be opened. Please try "
     "again.",
     nullptr},
    {CALL(GetRecentDisplaysNewerVersionText, "/home/ann/Data"),
     "Could not connect to the Vantorra display: the recent displays in /home/ann/Data were saved by a newer version "
     "of "
     "this app, which this one cannot use.",
     nullptr},
    {CALL(GetTooFewOpenFilesToConnectText, "32"),
     "Could not connect to the Vantorra display: this app may open only 32 files at once, too few for a session. "
     "Raise the limit (ulimit -n) and start the app again.",
     nullptr},
    {CALL(GetTooFewOpenFilesToShareText, "40"),
     "Could not share: this app may open only 40 files at once, and the session uses nearly all of them. Stop "
     "another share, or raise the limit (ulimit -n) and start the app again.",
     nullptr},
    {CALL(GetTooFewOpenFilesForAnyShareText, "40"),
     "Could not share: this app may open only 40 files at once, and the session uses nearly all of them. Raise the "
     "limit (ulimit -n) and start the app again.",
     nullptr},
    {CALL(GetTooFewOpenFilesToStartText, "24", "32"),
     "Could not start: this app may open only 24 files at once, too few to run. Raise the limit to 32 (ulimit -n) "
     "and start the app again.",
     nullptr},
    {CALL(GetMultipleUsersJoinedDisplayText, 3, "Room 1"), "3 users joined display Room 1", nullptr},
    {CALL(GetNotAnIpAddressText, "10.0.0.256"),
     "Could not connect: 10.0.0.256 is not an IP address. An IP address is four numbers from 0 to 255 separated by "
     "full stops, such as 192.168.1.20.",
     nullptr},
    {CALL(GetSharingReminderMessageText, "Room 1"), "You are still sharing posts to display Room 1", nullptr},
    {CALL(GetSingleUserDiconnectedMessageText, "Ann", "Room 1"), "Ann left display Room 1", nullptr},
    {CALL(GetSingleUserJoinedDisplayText, "", ""), " joined display ", " ist der Anzeige  beigetreten (100%)"},
    {CALL(GetTwoUsersDisconnectedMessageText, "Ann", "Bob", "Room 1"), "Ann and Bob left display Room 1", nullptr},
    {CALL(GetTwoUsersJoinedDisplayText, "Ann", "Bob", "Room 1"), "Ann and Bob joined display Room 1",
     "Ann und Bob sind Room 1 beigetreten"},
    {CALL(GetUserPostedItemText, "Ann %s%n%d"), "Ann %s%n%d posted an item.", nullptr},
    {CALL(GetUserPostedMultipleItemsText, "Ann", INT32_MIN), "Ann posted -2147483648 items.", nullptr},
    {CALL(GetWindowWithNameObstructedText, "Quarterly report.xlsx"),
     "Please move window Quarterly report.xlsx to the front to continue sharing", nullptr},
};

#undef CALL

class TextModelTest : public ::testing::Test {
protected:
    void SetUp() override { m_model.Attach(new TextModel()); }

    // Loads lang/<language> into the process-wide catalogue; a language
    // without a catalogue leaves it empty.
    static void UseCatalogue(const std::string& language)
    {
        const RESULT result = MOReaderSingleton::GetInstance()->SetLanguage(kLang, language, "translations");
        if (language != "none") {
            ASSERT_EQ(result, RESULT_OK) << language;
            ASSERT_GT(MOReaderSingleton::GetInstance()->GetEntryCount(), 0u);
        }
    }

    std::string Get(PlainGetter getter)
    {
        std::string out = "old text";
        EXPECT_EQ((m_model.Get()->*getter)(out), RESULT_OK);
        return out;
    }

    RefHolder<TextModel> m_model;
};

TEST_F(TextModelTest, WithoutCatalogueEveryGetterYieldsItsEnglishText)
{
    ASSERT_NO_FATAL_FAILURE(UseCatalogue("none"));
    std::set<std::string> names;
    for (const auto& [name, getter] : kPlainGetters) {
        names.insert(name);
        const auto expected = kEnglish.find(name);
        ASSERT_NE(expected, kEnglish.end()) << name << " has no English text in this test";
        // Not initialised yet: the getters do not depend on it.
        EXPECT_EQ(Get(getter), expected->second) << name;
    }
    std::set<std::string> expectedNames;
    for (const auto& entry : kEnglish) {
        expectedNames.insert(entry.first);
    }
    EXPECT_EQ(names, expectedNames);

    ASSERT_EQ(m_model->Initialize(), RESULT_OK);
    std::set<std::string> formatNames;
    for (const FormatCase& c : kFormatCases) {
        formatNames.insert(c.name);
        std::string out = "old text";
        EXPECT_EQ(c.call(*m_model, out), RESULT_OK);
        EXPECT_EQ(out, c.english) << c.name;
    }
    EXPECT_EQ(formatNames, kFormatGetterNames);
}

// The catalogue holds "X:" + the English text under each text's context,
// made from the golden template: every getter finds both halves of its key,
// and getters that share a key share the one entry.
TEST_F(TextModelTest, CatalogueTranslatesEveryGetterUnderItsContext)
{
    ASSERT_NO_FATAL_FAILURE(UseCatalogue("x_all"));
    for (const auto& [name, getter] : kPlainGetters) {
        const std::string english = kEnglish.at(name);
        EXPECT_EQ(Get(getter), name == "GetProductName" ? english : "X:" + english) << name;
    }
    for (const FormatCase& c : kFormatCases) {
        std::string out;
        c.call(*m_model, out);
        EXPECT_EQ(out, "X:" + c.english) << c.name;
    }
}

TEST_F(TextModelTest, EntryTranslatesOnlyGettersOfItsContext)
{
    ASSERT_NO_FATAL_FAILURE(UseCatalogue("x_contexts"));
    const std::vector<std::pair<PlainGetter, std::string>> cases = {
        {&TextModel::GetAcceptAllText, "Accept All"},
        {&TextModel::GetAuthenticationCancelText, "Abbrechen"},
        {&TextModel::GetClearRecentsConfirmCancelText, "Abbrechen"},
        {&TextModel::GetConnectingCancelText, "Abbrechen"},
        {&TextModel::GetOverlayMenuCancelText, "Abbrechen"},
        {&TextModel::GetServerDirectoryCancelText, "Abbrechen"},
        {&TextModel::GetUpgradeBtnCancelText, "Abbrechen"},
        {&TextModel::GetFlipText, "Info"},
        {&TextModel::GetSettingsMenuAboutText, "About"},
        {&TextModel::GetSettingsMenuGeneralText, "Allgemein"},
        {&TextModel::GetLeaveYesText, "Ja, verlassen"},
        {&TextModel::GetNotificationPanelYesText, "Yes"},
        {&TextModel::GetButtonYesConfirmationText, "Yes"},
        {&TextModel::GetStackFlipMenuDoneText, "Fertig"},
        {&TextModel::GetStackMenuDoneText, "Fertig"},
        {&TextModel::GetShareOrControlTakeVideoText, "Video aufnehmen"},
        {&TextModel::GetTakeVideoText, "Video aufnehmen"},
        {&TextModel::GetPopupMenuAlignToGridText, "Am Raster ausrichten"},
        {&TextModel::GetPopupMenuMediaLayoutText, "Am Raster ausrichten"},
        {&TextModel::GetPopupMenuScreenKeyText, "Bildschirmschl\xC3\xBCssel"},
        {&TextModel::GetScreenKeyText, "Bildschirmschl\xC3\xBCssel"},
        {&TextModel::GetProductName, "Zephrane"},
        // Its own context is "Do not translate format characters"; the
        // product name in it stays untranslated.
        {&TextModel::GetConcurrentVideosLimitText, "Zephrane ist ausgelastet."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Get(cases[i].first), cases[i].second) << "case " << i;
    }

    std::string out;
    m_model->GetErrorPublishingFileText("a.png", out);
    EXPECT_EQ(out, "Error publishing a.png");
    m_model->GetMultipleUsersJoinedDisplayText(3, "Room 1", out);
    EXPECT_EQ(out, "3 Benutzer sind Room 1 beigetreten");
}

// Translated formats whose conversions differ from the English format's are
// refused, with a warning; those that keep them (with "%%") are used.
TEST_F(TextModelTest, HostileTranslatedFormatsFallBackToEnglish)
{
    ASSERT_NO_FATAL_FAILURE(UseCatalogue("x_hostile"));
    ScopedCapture capture;
    for (const FormatCase& c : kFormatCases) {
        std::string out;
        EXPECT_EQ(c.call(*m_model, out), RESULT_OK);
        EXPECT_EQ(out, c.hostile != nullptr ? std::string(c.hostile) : c.english) << c.name;
    }
    EXPECT_EQ(Get(&TextModel::GetConcurrentVideosLimitText),
              "Zephrane has reached its video file playback capacity.  Try again later.");

    bool warned = false;
    for (const auto& line : capture.store->Lines()) {
        warned |=
            line.level == LOG_LEVEL_WARNING && line.message.find("\"%d users joined display %s\"") != std::string::npos;
    }
    EXPECT_TRUE(warned);
}

// "Error publishing " is 17 bytes; the result holds at most 2047 and never
// ends in part of a character.
TEST_F(TextModelTest, FormattedTextIsCutOnACharacterBoundary)
{
    ASSERT_NO_FATAL_FAILURE(UseCatalogue("none"));
    struct Case {
        std::string lead;
        std::string filler;
        size_t fillerCount;
        size_t expectedSize;
    };
    const std::vector<Case> cases = {
        {"", "a", 2030, 2047},                 // exactly 2047 bytes: whole
        {"", "a", 2031, 2047},                 // one byte too many
        {"", "a", 5000, 2047},                 //
        {"", "\xC3\xA9", 1500, 2047},          // é ends on byte 2047
        {"a", "\xC3\xA9", 1500, 2046},         // é would be cut
        {"", "\xE2\x82\xAC", 1000, 2045},      // €
        {"", "\xF0\x9F\x98\x80", 1000, 2045},  // a 4-byte character
        {"ab", "\xF0\x9F\x98\x80", 1000, 2047},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string name = cases[i].lead;
        for (size_t n = 0; n < cases[i].fillerCount; ++n) {
            name += cases[i].filler;
        }
        const std::string whole = "Error publishing " + name;
        std::string out;
        m_model->GetErrorPublishingFileText(name, out);
        EXPECT_EQ(out, whole.substr(0, cases[i].expectedSize)) << "case " << i;
    }
}

TEST_F(TextModelTest, GettersRunOnManyThreadsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(UseCatalogue("x_all"));
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            RefHolder<TextModel> own;
            own.Attach(new TextModel());
            for (int round = 0; round < 20; ++round) {
                for (const auto& [name, getter] : kPlainGetters) {
                    std::string out;
                    TextModel* model = (t % 2 == 0) ? m_model.Get() : own.Get();
                    (model->*getter)(out);
                    mismatches[t] += out != (name == "GetProductName" ? "" : "X:") + kEnglish.at(name);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The translators' template, as xgettext extracts it from the model's table,
// holds exactly the golden template's entries (context and text).
TEST(TextModelTemplateTest, ExtractedTemplateEqualsGoldenTemplate)
{
    test::TempFolder folder("textmodel-pot-");
    ASSERT_FALSE(folder.Path().empty());
    const std::string extracted = folder.Path("texts.pot");
    const std::string golden = TAVRELO_TEST_FIXTURES "/textmodel/texts.pot";
    ASSERT_TRUE(test::Shell("'" TAVRELO_SOURCE_DIR "/scripts/extract-texts.sh' '" + extracted + "' 2>/dev/null"));
    // msgcmp fails on every entry of its second file that the first lacks.
    EXPECT_TRUE(test::Shell("msgcmp --use-untranslated -N '" + golden + "' '" + extracted + "'"));
    EXPECT_TRUE(test::Shell("msgcmp --use-untranslated -N '" + extracted + "' '" + golden + "'"));
}

}  // namespace
