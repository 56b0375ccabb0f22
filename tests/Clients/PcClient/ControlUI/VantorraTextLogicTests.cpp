/*
 * Checks VantorraTextLogic as a set of QString properties that a QML engine reads and gettext
 * catalogues translate. The table kProperties drives most of it: the meta-object test matches its
 * order, flags and signals, and other tests read its rows and compare the texts or the accessor
 * names in the log. The language is held by the MOReader singleton, not by the object under test,
 * so a test picks its catalogue with UseCatalogue before it reads texts. The catalogues are built
 * by shell commands on first use and shared by later tests. The last test follows the reference
 * count down to deletion.
 */
#include "../../../Common/Logger/CaptureStore.h"
#include "MOReader.h"
#include "QtTestApplication.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestShell.h"
#include "VantorraTextLogic.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace tavrelo;
using tavrelo::vantorra::client::VantorraTextLogic;

namespace {

// One row of the expected table. Its position matters as much as its content, because row i is
// compared with the i-th property the class declares.
struct Property {
    // Also the key for everything derived from a row: the QML expression "textLogic.<name>", the
    // signal "<name>Changed()", the accessor name, and the lookups in kConstant, kOddAccessors and
    // kOtherContexts. A rename has to be made in those tables too.
    const char* name;
    // Its text without a translation; nullptr for the two that are no
    // catalogue texts (homeUrl, lookinURLText).
    const char* english;
};

// Every property in declaration order with its English text, written out
// here so that a slip in the bridge's table (a wrong getter, a lost row, a
// changed order) shows.
const std::vector<Property> kProperties = {
    {"productName", "Zephrane"},
    {"navHeaderContentControl", "Content Control"},
    {"navHeaderLookIn", "Remote Viewing"},
    {"navHeaderAlerts", "Moderator Control"},
    {"navHeaderSettings", "Settings"},
    {"navMenuShareText", "Share"},
    {"navMenuControlText", "Control"},
    {"navMenuAlertsText", "Alerts"},
    {"navMenuSettingsText", "Settings"},
    {"navBarNavText", "NAV:"},
    {"navBarMenuOptionsText", "MENU:"},
    {"acceptAllText", "Accept All"},
    {"rejectAllText", "Reject All"},
    {"acceptText", "Accept"},
    {"rejectText", "Reject"},
    {"denyText", "Deny"},
    {"alternativeScrapingHeaderQuestionText", "Application not sharing properly?"},
    {"alternativeScrapingDetailedMessageText",
     "Some applications may not share properly with the default fastest sharing method.  If you can't see your "
     "application click 'Yes' below to try an alternate method.\n\nYour selection will be remembered for this "
     "application.  To restore the default sharing method for all applications click 'Reset to Defaults' in the "
     "Settings Menu accessed with the gear icon.\n\nNOTE: When using the alternate sharing method, the shared "
     "application window must be fully visible on your desktop in order to be fully visible on the display.  "
     "Obstructed areas of the window will be marked with a checker board pattern."},
    {"alternativeScrapingYesUseAlternateText", "Yes, use alternate method"},
    {"alternativeScrapingNoWindowFineText", "No, my window looks fine"},
    {"enterScreenKeyText", "Enter Screen Key"},
    {"enterPasswordText", "Enter Password"},
    {"connectAsText", "Connect As"},
    {"screenKeyText", "Screen Key"},
    {"passwordText", "Password"},
    {"guestText", "Guest"},
    {"authenticationHostText", "Host"},
    {"authDisplayHostText", "Display Host"},
    {"authUnknownText", "Unknown"},
    {"authenticationCancelText", "Cancel"},
    {"authenticationOKText", "Ok"},
    {"builtInAudioHeadphonePlugWarningText",
     "Warning: Headphones plugged in\n\nIf you unplug headphones after Vantorra closes change audio output away from "
     "'Desktop Streaming Device' by pressing\n"},
    {"builtInAudioHeadphoneUnplugWarningText",
     "Warning: Headphones unplugged\n\nIf you plug in headphones after Vantorra closes change audio output away from "
     "'Desktop Streaming Device' by pressing\n"},
    {"odcInstructionsText", "Drag posts here to hide from view"},
    {"waitingHeadlineText", "Waiting for Media"},
    {"waitingMessageText1", "Click "},
    {"waitingMessageText2", "Share "},
    {"waitingMessageText3", "to get started"},
    {"noGuestsConnectedText", "No Guests Connected"},
    {"bootText", "Disconnect"},
    {"connectedHostText", "Make Host"},
    {"remoteViewingEnabledText", "Remote viewing of this session is enabled."},
    {"accessOpenText", "Access (Open)"},
    {"accessScreenKeyText", "Access (Screen Key)"},
    {"accessPasswordText", "Access (Password)"},
    {"accessModeratedText", "Access (Moderated)"},
    {"connectingDialogConnectingText", "Connecting..."},
    {"connectingDialogCancelText", "Cancel"},
    {"connectingDialogOKText", "Ok"},
    {"discoveredDisplaysText", "Discovered Displays"},
    {"discoveredDisplaysAltText", "Discovered"},
    {"recentlyUsedText", "Recently Used"},
    {"displaysAroundYouText", "Displays Around You"},
    {"enterIPText", "Enter IP"},
    {"ipAddressText", "IP Address"},
    {"goText", "Go"},
    {"connectionAttemptCanceledByModerator", "Connection attempt canceled by moderator."},
    {"clearRecentsText", "Clear"},
    {"clearRecentsConfirmText", "Clear recently used list?"},
    {"clearRecentsConfirmOKText", " Ok "},
    {"clearRecentsConfirmCancelText", "Cancel"},
    {"noDisplaysMatchSearchText", "No displays match your search."},
    {"tagsTabText", "Tags"},
    {"tagsFilteredDisplaysText", "Filtered Displays: "},
    {"tagsMsgNoAppliedTags", "Click one or more tags to filter your discovery list"},
    {"tagsMsgNoAvailableTags",
     "Tags can be used to filter the list of displays. \n\nAsk your administrator to assign tags to Vantorra "
     "displays and they'll appear here."},
    {"tagsAvailableText", "Available Tags: "},
    {"tagsNoMatchesText1", "No Vantorra displays match the selected tags. "},
    {"tagsNoMatchesText2", " other displays found. \n\nClick below to clear all tags."},
    {"clearAllTagsBtnText", "CLEAR ALL TAGS"},
    {"clearTagsText", "Clear"},
    {"allOnScreenText", "All ON Screen"},
    {"allOffScreenText", "All OFF Screen"},
    {"gridAlignText", "Grid"},
    {"freeformModeText", "Freeform"},
    {"errorOKText", "Ok"},
    {"sharingErrorText", "Sharing Error"},
    {"shareLineMobileText", "Share your images, videos, and webview to any Vantorra-enabled display."},
    {"shareLineMobileIosText", "Share media or mirror your device to any Vantorra-enabled display."},
    {"shareLineDesktopText", "Share your desktop applications, images, and videos to any Vantorra-enabled display."},
    {"collaborateText", "You're ready to collaborate with Vantorra"},
    {"enterNameText", "Enter your name to get started"},
    {"yourNameText", "Your name..."},
    {"continueText", "Continue"},
    {"learnMoreText", "If your room doesn't have a Vantorra-enabled display, learn more at www.example.com/vantorra"},
    {"settingsMenuSessionText", "Session"},
    {"settingsMenuGeneralText", "General"},
    {"settingsMenuAboutText", "About"},
    {"installAudioText",
     "Sharing system audio requires Vantorra to install an audio driver.  Your system may prompt you for an "
     "administrator password.  Proceed?"},
    {"leaveMessageText", "Are you sure you want to leave?"},
    {"leaveYesText", "Yes"},
    {"leaveNoText", "No"},
    {"mainDisconnectText", "Disconnect"},
    {"mainBackText", "Back"},
    {"connectedToText", "Connected to"},
    {"mainShareText", "Share"},
    {"mediaLibraryText", "Media Library"},
    {"cameraText", "Camera"},
    {"takeVideoText", "Take Video"},
    {"streamWebviewText", "Stream Webview"},
    {"publicMediaFileText", "Public Media File"},
    {"goToDisplayViewText", "Display View"},
    {"pendingAlertText", "Pending Alert"},
    {"pendingAlertsText", "Pending Alerts"},
    {"connectToADisplayText", "Connect to a display"},
    {"shareContentText", "Share content with the display"},
    {"manageDisplayText", "Manage the display in real time"},
    {"contentControlOptionsText", "Content control options"},
    {"lookinAccessIsEnabledText", "Browser Look-in access is currently enabled"},
    {"lookinAccessIsDisabledText", "Browser Look-in access is currently disabled"},
    {"settingsAndConfigOptionsText", "Settings and configuration options"},
    {"desktopText", "Desktop"},
    {"appWindowText", "App Window"},
    {"goBackText", "Go Back"},
    {"mediaItemFullscreenText", "Fullscreen"},
    {"flipText", "About"},
    {"mediaItemMenuFullscreenText", "Fullscreen"},
    {"stackText", "Stack"},
    {"mediaItemMenuDeleteText", "Delete"},
    {"mediaItemMenuHelpText", "Help"},
    {"showPostsText", "Show posts"},
    {"hidePostsText", "Hide posts"},
    {"stackPostsText", "Stack posts"},
    {"deletePostsText", "Delete posts"},
    {"makeHostText", "Make Host"},
    {"meepleMeText", "Me"},
    {"meeplePostText", "post"},
    {"meeplePostsText", "posts"},
    {"notificationPanelMessageText",
     "Your app window has published.  Does the app window appear correct on the display?"},
    {"notificationPanelYesText", "Yes"},
    {"notificationPanelNoText", "No"},
    {"notificationPanelOKText", "Ok"},
    {"shareMediaToTheDisplayText", "Share media to the display"},
    {"overlayMenuCancelText", "Cancel"},
    {"popupMenuSessionSettingsText", "Media Placement"},
    {"popupMenuAccessControlText", "Access Control"},
    {"popupMenuOpenText", "Open"},
    {"popupMenuScreenKeyText", "Screen Key"},
    {"popupMenuPasswordText", "Password"},
    {"popupMenuModeratedText", "Moderated"},
    {"createNFCTagsText", "Create NFC Tags"},
    {"popupMenuRemoteViewText", "Browser Look-in"},
    {"popupMenuRemoteViewShortText", "Look-in"},
    {"popupMenuEnableRemoteViewingText", "Enable Browser Look-in"},
    {"popupMenuShowAllMediaText", "All ON Screen"},
    {"popupMenuHideAllMediaText", "All OFF Screen"},
    {"popupMenuMediaLayoutText", "Align to Grid"},
    {"popupMenuAlignToGridText", "Align to Grid"},
    {"popupMenuFreeformText", "Freeform"},
    {"remoteViewStatusMessageEnabled", "Browser Look-in is Enabled"},
    {"remoteViewStatusMessageDisabled", "Browser Look-in is Disabled"},
    {"sessionAccessText", "Session Access"},
    {"serverDirectoryBackText", "Back"},
    {"serverDirectoryOKText", "Ok"},
    {"serverDirectoryCancelText", "Cancel"},
    {"settingsYourNameText", "Your Name"},
    {"resetText", "Reset Settings"},
    {"advancedSettingsText", "Advanced Settings"},
    {"vantorraDirectoryServiceAddressText", "Vantorra Directory Service Address"},
    {"vdsHelpText",
     "Enter an IP address to connect to a Vantorra Directory Service (VDS) to discover displays.  See your IT "
     "department or Vantorra Display administrator for details."},
    {"notificationSettingsText", "Notification Settings"},
    {"disableNoneText", "NONE"},
    {"someCriticalText", "CRITICAL ONLY"},
    {"allMessagesText", "ALL"},
    {"settingsVersionText", "Version"},
    {"releasedText", "Released"},
    {"copyrightText", "Copyright \xC2\xA9 2013-2016 The Vantorra Project. All rights reserved."},
    {"patentsText", "Patents pending"},
    {"settingsOKText", "Ok"},
    {"resetNoticeText", "This will reset your App Window sharing and notification settings."},
    {"aboutBoxHeaderText", "Vantorra wireless display & collaboration"},
    {"audioAutoShareTitleText", "Automatically Share Audio With Desktop"},
    {"audioAutoShareOnText", "ON"},
    {"audioAutoShareOffText", "OFF"},
    {"settingsCheckForUpdatesText", "Automatically check for updates"},
    {"upgradeHeaderText", "Update your app!"},
    {"upgradeMessage1Text", "A new version of Vantorra is available.  Would you like to update?"},
    {"upgradeMessage2Text", "Update in progress.  When complete, Vantorra will automatically restart."},
    {"upgradeMessage3Text",
     "requires a new version of Vantorra.  Click below to update and connect, or cancel to do nothing."},
    {"upgradeMessage4Text", "requires a new version of Vantorra in order to connect.  Click below to get the update."},
    {"upgradeProgressMessageText", "Downloading package..."},
    {"upgradeBtnOkText", "Update"},
    {"upgradeBtnCancelText", "Cancel"},
    {"upgradeBtnCancelInProgressText", "Cancel Update"},
    {"upgradeDontCheckAgainText", "Don't check for updates again"},
    {"shareOrControlNameText", "Name"},
    {"roleText", "Role"},
    {"sharingText", "Sharing"},
    {"participantText", "Participant"},
    {"shareOrControlItemText", "item"},
    {"shareOrControlItemsText", "items"},
    {"shareSomethingText", "Share something"},
    {"shareSomethingElseText", "Share something else"},
    {"shareOrControlDesktopText", "Desktop"},
    {"stopSharingDesktopText", "Stop Sharing Desktop"},
    {"shareOrControlAppWindowText", "App Window"},
    {"shareOrControlMediaFileText", "Media File"},
    {"shareOrControlCameraText", "Camera"},
    {"shareOrControlTakeVideoText", "Take Video"},
    {"shareOrControlWebviewText", "Webview"},
    {"goToWebviewText", "Go to Webview"},
    {"mirrorScreenText", "Mirror Screen"},
    {"stopMirroringScreenText", "Stop Mirroring Screen"},
    {"shareOrControlPublicFileText", "Public File"},
    {"stopSharingWebviewText", "Stop Sharing Webview"},
    {"stopSharingAllText", "Stop Sharing All"},
    {"toEnableMirroringText", "To enable mirroring"},
    {"mirroringInstructionsTextStep1", "1. Swipe up from the bottom of the screen to open the Control Center"},
    {"mirroringInstructionsTextStep2", "2. Tap the AirPlay button"},
    {"mirroringInstructionsTextStep3a", "3. Select '"},
    {"mirroringInstructionsTextStep3b", "' from the list of AirPlay receivers"},
    {"mirroringInstructionsTextStep4", "4. Turn Mirroring ON"},
    {"shareOrControlOKText", "Got it"},
    {"shareAudioToggleOn", "ON"},
    {"shareAudioToggleOff", "OFF"},
    {"shareAudioTextOn", "Desktop Audio ON "},
    {"shareAudioTextOff", "Desktop Audio OFF "},
    {"shareOrControlPreHeaderText", "Share Content with Display"},
    {"desktopAudioText", "Desktop Audio"},
    {"desktopAudioShortText", "Audio"},
    {"editStackItemsText", "Edit Stack Items"},
    {"stackMenuDoneText", "Done"},
    {"stackFlipMenuDoneText", "Done"},
    {"stackGoBackText", "Go Back"},
    {"stackFullscreenText", "Fullscreen"},
    {"editStackText", "Edit Stack"},
    {"unstackText", "Unstack"},
    {"homeUrl", nullptr},
    {"alertRejectText", "Reject"},
    {"alertApproveText", "Approve"},
    {"alertsMenuWouldLikeToConnectText", "would like to connect."},
    {"alertsMenuWouldLikeToPostText", "would like to post media."},
    {"okText", " OK "},
    {"disableText", "Disable"},
    {"enableText", "Enable"},
    {"useText", "Use"},
    {"buttonYesConfirmationText", "Yes"},
    {"buttonNoConfirmationText", "No"},
    {"lookinURLText", nullptr},
};

// Properties declared CONSTANT, with no notify signal. The flag does not mean that the text is
// fixed: these nine are translated like the others, but no signal tells a QML binding to read them
// again. Their accessors bear the plain property name, so AccessorOf looks here first.
const std::set<std::string> kConstant = {
    "tagsTabText",       "tagsFilteredDisplaysText", "tagsMsgNoAppliedTags", "tagsMsgNoAvailableTags",
    "tagsAvailableText", "tagsNoMatchesText1",       "tagsNoMatchesText2",   "clearAllTagsBtnText",
    "clearTagsText",
};

// Accessors not named "get" + the property's name with a capital first letter.
const std::map<std::string, std::string> kOddAccessors = {
    {"alternativeScrapingYesUseAlternateText", "getAlterntaiveScrapingYesUseAlternateText"},
    {"ipAddressText", "getIPAddressText"},
    {"vdsHelpText", "getVDSHelpText"},
};

// Gives the accessor name expected in the log for a property. The constant ones keep their name
// (tagsTabText), the listed exceptions come from the map, and the rest follow the rule: goText
// becomes getGoText. The name must not be empty, since substr(1) throws on an empty string.
std::string AccessorOf(const std::string& property)
{
    if (kConstant.count(property) != 0) {
        return property;
    }
    // The exceptions have to be tried before the rule, which would turn ipAddressText into
    // getIpAddressText, while the class logs getIPAddressText. The spellings in the map are
    // compared letter by letter with the log.
    const auto odd = kOddAccessors.find(property);
    if (odd != kOddAccessors.end()) {
        return odd->second;
    }
    // toupper returns an int, hence the cast back to char; without it the string constructor would
    // be given the wrong type of character.
    return "get" + std::string(1, static_cast<char>(std::toupper(property[0]))) + property.substr(1);
}

// The whole home address under the en_US catalogue. For another language the tests expect
// "/index_<language>.php" after it, so it must not end in a slash.
const char kHomeBase[] = "http://webapp.example.com";
// Compared with the whole logged message, so a change of wording in the class has to be repeated
// here.
const char kNotInitialized[] = "VantorraTextLogic has not been successfully initialized.";

// Decodes explicitly, since the expected texts are written as raw UTF-8 bytes in escapes. It takes
// a null-terminated string, so rows whose english is nullptr must not be passed straight in.
QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// Translation contexts other than "Client UI - ".
const std::map<std::string, std::string> kOtherContexts = {
    {"builtInAudioHeadphonePlugWarningText", "Do not translate special charaters or 'Desktop Streaming Device'"},
    {"builtInAudioHeadphoneUnplugWarningText", "Do not translate special charaters or 'Desktop Streaming Device'"},
    {"settingsMenuSessionText", "Client UI settings menu tab - "},
    {"settingsMenuGeneralText", "Client UI settings menu tab - "},
    {"settingsMenuAboutText", "Client UI settings menu tab - "},
    {"leaveYesText", "Client UI - Leave Yes Text"},
    {"leaveNoText", "Client UI - Leave No Text"},
    {"notificationPanelYesText", "Client UI - Notification Panel Yes Text"},
    {"notificationPanelNoText", "Client UI - Notification Panel No Text"},
    {"useText", "Client UI - As in, to use something"},
    {"buttonYesConfirmationText", "button, for positive confirmation"},
    {"buttonNoConfirmationText", "button, for negative confirmation"},
};

// Gives the context under which a property's text is looked up. In gettext the context is part of
// the key, so the trailing space in "Client UI - " counts: without it no entry would match.
std::string ContextOf(const std::string& property)
{
    const auto other = kOtherContexts.find(property);
    return other != kOtherContexts.end() ? other->second : "Client UI - ";
}

// The catalogues, made with msgfmt once per process as
// <folder>/<language>/LC_MESSAGES/translations.mo: "en_US" without
// translations; "fr_FR" and "en_us" from translations.po; "x_tagged" with
// every text of the translators' template translated as its context, "|"
// and its English text, so that a property bound to the wrong getter shows
// even where two getters share an English text.
const std::string& Catalogues()
{
    // Function-local statics are initialized in order on the first call, so the folder exists
    // before the lambda below writes into it. It stays in place until the process ends, which lets
    // later tests load the same catalogues again.
    static test::TempFolder folder("textbridge-lang-");
    static const bool made = [] {
        // The x_tagged pipeline works in three steps. msgen copies each English text into its
        // translation, msgfilter runs the small shell script on each translation to put the
        // context and a bar in front, and msgfmt compiles the result. The entry for goText thus
        // becomes "Client UI - |Go". The --keep-header option leaves the catalogue's header entry
        // as it is, so that the tag does not end up in the charset and other metadata.
        const std::string fixtures = TAVRELO_TEST_FIXTURES;
        // en_US and en_us are separate folders that differ only in case, so this needs a
        // case-sensitive file system. On another one the later command would write over the first
        // catalogue, and the English checks would meet translations.
        const std::vector<std::pair<std::string, std::string>> catalogues = {
            {"en_US", "msgfmt -o - '" + fixtures + "/textbridge/empty.po'"},
            {"fr_FR", "msgfmt -o - '" + fixtures + "/textbridge/translations.po'"},
            {"en_us", "msgfmt -o - '" + fixtures + "/textbridge/translations.po'"},
            {"x_tagged", "msgen '" + fixtures +
                             "/textmodel/texts.pot' | msgfilter --keep-header sh -c 'printf \"%s|\" "
                             "\"$MSGFILTER_MSGCTXT\"; cat' | msgfmt -o - -"},
        };
        // Once a step fails, ok stays false and the && keeps further commands from running, so the
        // first failure decides the result.
        bool ok = !folder.Path().empty();
        for (const auto& [language, command] : catalogues) {
            // The language name is the folder name, which is how SetLanguage finds the file later,
            // together with the domain "translations".
            const std::string dir = folder.Path(language + "/LC_MESSAGES");
            ok = ok && test::Shell("mkdir -p '" + dir + "' && " + command + " > '" + dir + "/translations.mo'");
        }
        return ok;
    }();
    // Checked on each call, not just the first, so every test that depends on the catalogues
    // reports that they could not be made. It is an EXPECT because gtest's ASSERT macros return
    // without a value and do not compile in a function that returns one.
    EXPECT_TRUE(made);
    return folder.Path();
}

// Switches the language for the whole process, and the choice outlasts the test that made it. A
// test that compares texts therefore has to call this itself and not count on what ran before. The
// ASSERT leaves only this helper: the caller goes on, with the failure recorded.
void UseCatalogue(const std::string& language)
{
    ASSERT_EQ(MOReaderSingleton::GetInstance()->SetLanguage(Catalogues(), language, "translations"), RESULT_OK)
        << language;
}

// One text logic published to a QML engine as "textLogic", the way the
// page hands it to the scene.
class TextLogicTest : public ::testing::Test {
protected:
    // Initialize is deliberately left to the tests, because one of them needs the object in the
    // state before it. The context property does not pass ownership to the engine; m_logic keeps
    // the object alive.
    TextLogicTest()
    {
        m_logic.Attach(new VantorraTextLogic());
        m_engine.rootContext()->setContextProperty("textLogic", m_logic.Get());
    }

    // Evaluates a JavaScript expression in the root context, where "textLogic" is visible. Each
    // call builds a new QQmlExpression, so the property is read afresh and a change of catalogue
    // shows without any notify signal.
    QVariant Evaluate(const QString& expression)
    {
        QQmlExpression qml(m_engine.rootContext(), nullptr, expression);
        const QVariant value = qml.evaluate();
        // hasError speaks of the latest evaluation, so it has to come after evaluate. It reports
        // thrown errors, such as a call to a method that does not exist.
        EXPECT_FALSE(qml.hasError()) << expression.toStdString() << ": " << qml.error().toString().toStdString();
        return value;
    }

    // Reads one property the way a binding would, through the QML engine and not through the C++
    // getter.
    QString Read(const std::string& property)
    {
        const QVariant value = Evaluate("textLogic." + QString::fromStdString(property));
        // In JavaScript a misspelled property is undefined and not an error, so Evaluate lets it
        // pass. The value then arrives as an invalid QVariant, and this type check catches it.
        EXPECT_EQ(value.userType(), QMetaType::QString) << property;
        return value.toString();
    }

    // Declared before the engine on purpose: members are destroyed in reverse order, so the engine
    // and its context go first, while the object they point to is still alive.
    RefHolder<VantorraTextLogic> m_logic;
    QQmlEngine m_engine;
};

// Works on the static meta-object, so it needs neither an engine nor a catalogue. It first walks
// the properties and collects the signals they should have, then puts that list into the declared
// order and compares it with the methods.
TEST(TextLogicMetaObjectTest, DeclaresEveryPropertyAndSignalInOrder)
{
    const QMetaObject& meta = VantorraTextLogic::staticMetaObject;
    EXPECT_STREQ(meta.className(), "tavrelo::vantorra::client::VantorraTextLogic");
    EXPECT_EQ(meta.classInfoCount() - meta.classInfoOffset(), 0);
    EXPECT_EQ(meta.enumeratorCount() - meta.enumeratorOffset(), 0);
    EXPECT_EQ(meta.constructorCount(), 0);

    // Subtracting the offset leaves out what QObject contributes. The check is fatal because the
    // loop below uses table indexes to address the meta-object's rows.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), static_cast<int>(kProperties.size()));
    std::vector<std::string> expectedSignals;
    for (size_t i = 0; i < kProperties.size(); ++i) {
        const QMetaProperty property = meta.property(meta.propertyOffset() + static_cast<int>(i));
        const std::string name = kProperties[i].name;
        // Fatal, so that one lost or swapped row stops the test at the first mismatch and does not
        // make each later row fail as well. Comparing with a std::string makes this a comparison
        // of contents, not of pointers.
        ASSERT_EQ(property.name(), name) << "property " << i;
        EXPECT_EQ(property.userType(), QMetaType::QString) << name;
        // These four flags are what Q_PROPERTY gives a readable property by default, so an
        // attribute such as DESIGNABLE false in the declaration would show here.
        EXPECT_TRUE(property.isReadable() && property.isDesignable() && property.isScriptable() && property.isStored())
            << name;
        EXPECT_FALSE(property.isWritable() || property.isResettable() || property.isFinal()) << name;
        const bool constant = kConstant.count(name) != 0;
        EXPECT_EQ(property.isConstant(), constant) << name;
        // A property has either the CONSTANT flag or a notify signal, not both and not neither.
        // QML warns when a binding depends on a property that has neither.
        EXPECT_EQ(property.hasNotifySignal(), !constant) << name;
        if (!constant) {
            EXPECT_EQ(property.notifySignal().methodSignature().toStdString(), name + "Changed()");
            expectedSignals.push_back(name + "Changed()");
        }
    }
    // The three audio signals come right after advancedSettingsText's, ahead
    // of their properties.
    const std::vector<std::string> audio = {"audioAutoShareTitleTextChanged()", "audioAutoShareOnTextChanged()",
                                            "audioAutoShareOffTextChanged()"};
    // Taken out first and put back further up, which keeps the total the same. All three names
    // must be in the list already, since erase needs an iterator to a real element.
    for (const std::string& signal : audio) {
        expectedSignals.erase(std::find(expectedSignals.begin(), expectedSignals.end(), signal));
    }
    // The position is searched after the erasures, because erasing from a vector invalidates the
    // iterators behind the erased element. The + 1 places the block behind
    // advancedSettingsTextChanged(), and so ahead of vantorraDirectoryServiceAddressTextChanged().
    expectedSignals.insert(
        std::find(expectedSignals.begin(), expectedSignals.end(), "advancedSettingsTextChanged()") + 1, audio.begin(),
        audio.end());
    // One signal for each property that is not constant. With the nine names in kConstant this
    // passes only for a table of 239 rows, so a new notifying property raises this number and the
    // method counts below by one.
    ASSERT_EQ(expectedSignals.size(), 230u);

    // 230 signals and one slot. moc lists signals ahead of slots whatever their order in the
    // class, so the slot has index 230.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 231);
    for (int i = 0; i < 230; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        EXPECT_EQ(method.methodSignature().toStdString(), expectedSignals[i]) << "method " << i;
        EXPECT_EQ(method.methodType(), QMetaMethod::Signal);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
        EXPECT_EQ(method.returnType(), QMetaType::Void);
    }
    const QMetaMethod slot = meta.method(meta.methodOffset() + 230);
    EXPECT_EQ(slot.methodSignature().toStdString(), "pgettext(QString,QString)");
    EXPECT_EQ(slot.methodType(), QMetaMethod::Slot);
    EXPECT_EQ(slot.access(), QMetaMethod::Public);
    EXPECT_EQ(slot.returnType(), QMetaType::QString);

    RefHolder<VantorraTextLogic> logic;
    logic.Attach(new VantorraTextLogic());
    EXPECT_EQ(logic->qt_metacast("tavrelo::vantorra::client::VantorraTextLogic"), static_cast<void*>(logic.Get()));
    // The inner cast matters: with several base classes, IRefCountImpl may lie at another address
    // than the object itself. qt_metacast returns the adjusted pointer, so casting straight to
    // void* could compare two different addresses.
    EXPECT_EQ(logic->qt_metacast("IRefCountImpl"), static_cast<void*>(static_cast<IRefCountImpl*>(logic.Get())));
}

// Every read before Initialize gives an empty text and one Severe line under
// the accessor's name; the slot translates all the same.
TEST_F(TextLogicTest, ReadsBeforeInitializeAreEmptyAndLogged)
{
    UseCatalogue("fr_FR");
    // Set up after the catalogue is chosen, so that the count below covers the reads and nothing
    // logged while the catalogue was built or loaded.
    ScopedCapture capture;
    for (const Property& property : kProperties) {
        EXPECT_TRUE(Read(property.name).isEmpty()) << property.name;
    }
    // Called directly, this one must be a null string, which is stricter than empty. It also adds
    // one more log line after those of the table.
    EXPECT_TRUE(m_logic->getProductName().isNull());
    // The literal is split after \x89 because a hex escape takes in as many hex digits as follow,
    // and the c of "cran" is one. Joined, the compiler would read \x89c.
    EXPECT_EQ(Evaluate(Utf8("textLogic.pgettext('\xC3\x89"
                            "cran', 'Cl\xC3\xA9')"))
                  .toString(),
              Utf8("Schl\xC3\xBCssel"));

    const auto lines = capture.store->Lines();
    // One line for each row and one for the direct call, 239 + 1 = 240. The pgettext call adds
    // none, which shows that the slot does not go through the check for initialization. Fatal, as
    // the loop pairs lines with rows by index.
    ASSERT_EQ(lines.size(), kProperties.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines come in the order of the reads, so line i belongs to row i and the line past the
        // table belongs to getProductName. Since the name is logged by the accessor itself, this
        // also shows which getter a property is bound to.
        const std::string accessor = i < kProperties.size() ? AccessorOf(kProperties[i].name) : "getProductName";
        EXPECT_EQ(lines[i].level, LOG_LEVEL_SEVERE);
        EXPECT_EQ(lines[i].message, kNotInitialized);
        EXPECT_EQ(lines[i].function, "tavrelo::vantorra::client::VantorraTextLogic::" + accessor);
    }

    // The same object now goes through Initialize, so the failed reads must have left nothing
    // behind that keeps later ones empty. Neither Initialize nor the reads may log a line.
    capture.store->Clear();
    ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
    for (const Property& property : kProperties) {
        EXPECT_FALSE(Read(property.name).isEmpty()) << property.name;
    }
    EXPECT_TRUE(capture.store->Lines().empty());
}

// Through the QML engine, as the scene binds them: the English texts with a
// catalogue that translates nothing, then every text translated. The product
// name (the main dialog's window title) and the remote-viewing page never
// change.
TEST_F(TextLogicTest, EveryPropertyResolvesInEnglishAndTranslated)
{
    // Initialize runs once, before any catalogue is chosen here. Texts kept from that moment would
    // fail the second round, so each read has to look its text up in the current catalogue.
    ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
    for (const bool translated : {false, true}) {
        UseCatalogue(translated ? "x_tagged" : "en_US");
        for (const Property& property : kProperties) {
            const std::string name = property.name;
            std::string expected;
            // The two rows without an English text need their own branches ahead of the others,
            // because building a std::string from nullptr is undefined behaviour.
            if (name == "homeUrl") {
                expected = std::string(kHomeBase) + (translated ? "/index_x_tagged.php" : "");
            } else if (name == "lookinURLText") {
                expected = "Look-in";
            } else if (name == "productName" || !translated) {
                expected = property.english;
            } else {
                // For leaveYesText this gives "Client UI - Leave Yes Text|Yes", and for
                // notificationPanelYesText "Client UI - Notification Panel Yes Text|Yes", so a
                // mix-up of the two shows. Rows alike in both context and text, such as
                // errorOKText and settingsOKText, are told apart by the accessor names logged in
                // ReadsBeforeInitializeAreEmptyAndLogged.
                expected = ContextOf(name) + "|" + property.english;
            }
            EXPECT_EQ(Read(name), Utf8(expected.c_str())) << name << (translated ? " translated" : "");
        }
        EXPECT_EQ(m_logic->getProductName(), "Zephrane");
    }
}

// Translations beyond ASCII arrive whole, in both directions of the slot;
// the home address follows the catalogue's language, compared case by case.
TEST_F(TextLogicTest, TextsAreUtf8AndHomeUrlFollowsTheLanguage)
{
    ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
    UseCatalogue("fr_FR");
    // The samples cover UTF-8 sequences of two, three and four bytes. flipText has the same
    // English text as settingsMenuAboutText but another context, and it stays "About" while the
    // other becomes "À propos", which shows that the context takes part in the lookup.
    const std::vector<std::pair<std::string, const char*>> texts = {
        {"settingsMenuAboutText", "\xC3\x80 propos"},
        {"screenKeyText",
         "Cl\xC3\xA9 d\xE2\x80\x99\xC3\xA9"
         "cran"},
        {"goText", "\xE5\xBC\x80\xE5\xA7\x8B"},
        {"meepleMeText", "Moi \xF0\x9F\x98\x80"},
        {"popupMenuRemoteViewShortText", "Aper\xC3\xA7u"},
        {"flipText", "About"},
        {"productName", "Zephrane"},
        {"lookinURLText", "Look-in"},
    };
    for (const auto& [property, text] : texts) {
        EXPECT_EQ(Read(property), Utf8(text)) << property;
    }
    EXPECT_EQ(Read("meepleMeText").size(), 6);  // the emoji is one character, two UTF-16 units

    // The first case has non-ASCII letters in context, text and result. The third has no
    // translation and must come back unharmed. The last differs from the first only in the missing
    // accent of its context, so it finds no entry and returns its own text.
    const std::vector<std::pair<const char*, const char*>> slotCases = {
        {"textLogic.pgettext('\xC3\x89"
         "cran', 'Cl\xC3\xA9')",
         "Schl\xC3\xBC"
         "ssel"},
        {"textLogic.pgettext('Client UI - ', 'Go')", "\xE5\xBC\x80\xE5\xA7\x8B"},
        {"textLogic.pgettext('Client UI - ', '\xC3\x9Cnknown \xE2\x9C\x93')", "\xC3\x9Cnknown \xE2\x9C\x93"},
        {"textLogic.pgettext('Ecran', 'Cl\xC3\xA9')", "Cl\xC3\xA9"},
    };
    for (const auto& [expression, expected] : slotCases) {
        EXPECT_EQ(Evaluate(Utf8(expression)).toString(), Utf8(expected)) << expression;
    }

    // en_us has a page of its own although it differs from en_US only in case; a comparison that
    // ignores case would give it the bare address.
    const std::vector<std::pair<std::string, std::string>> homeUrls = {
        {"fr_FR", std::string(kHomeBase) + "/index_fr_FR.php"},
        {"en_us", std::string(kHomeBase) + "/index_en_us.php"},
        {"en_US", kHomeBase},
    };
    for (const auto& [language, url] : homeUrls) {
        UseCatalogue(language);
        EXPECT_EQ(m_logic->getHomeUrl().toStdString(), url) << language;
    }
}

// The creator's reference keeps the object; the last Release deletes it with
// its text model (a second Initialize's first model included: the leak
// checker would name it).
TEST(TextLogicLifetimeTest, LastReleaseDeletesTheObject)
{
    UseCatalogue("en_US");
    // Held as a raw pointer, not in a RefHolder, so that the test alone moves the count and can
    // check each value returned.
    auto* logic = new VantorraTextLogic();
    bool destroyed = false;
    // The destroyed signal is emitted from QObject's destructor. The flag is a local of the test
    // and outlives the object, so it can still be read after the deletion.
    QObject::connect(logic, &QObject::destroyed, [&destroyed] { destroyed = true; });
    ASSERT_EQ(logic->Initialize(), RESULT_OK);
    EXPECT_EQ(logic->getAcceptAllText(), "Accept All");
    // A second Initialize on a live object must succeed and leave the texts readable.
    ASSERT_EQ(logic->Initialize(), RESULT_OK);
    EXPECT_EQ(logic->getAcceptAllText(), "Accept All");

    // The result 2 shows that a new object starts with a count of 1, the creator's own reference.
    EXPECT_EQ(logic->AddRef(), 2);
    EXPECT_EQ(logic->Release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(logic->Release(), 0);
    // The deletion has to happen inside Release: no event loop runs here, so a deleteLater would
    // leave the flag false. From the last Release on, logic points to a deleted object and must
    // not be used.
    EXPECT_TRUE(destroyed);
}

}  // namespace
