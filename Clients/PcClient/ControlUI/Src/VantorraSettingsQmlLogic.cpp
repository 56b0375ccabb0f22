/*
 * Gives QML access to the client's settings, which live in the ClientLayer singleton. Nothing is
 * cached here: each getter asks the layer again, and most setters write to the layer first and
 * then emit a change signal, so a binding that rereads gets the new value. Initialize signs the
 * object up for the layer's notifications and the destructor signs it off. Of those notifications,
 * only a connection to a display has an effect.
 */
#include "VantorraSettingsQmlLogic.h"

#include "FunctionGuard.h"

#include <QMetaObject>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

ClientLayer* Layer()
{
    return ClientLayer::GetInstance();
}

// Takes the layer's getter as a member pointer, so each text setting needs one line. A getter that
// writes nothing yields an empty string.
QString ReadText(RESULT (ClientLayer::*getter)(std::string*))
{
    std::string text;
    (Layer()->*getter)(&text);
    return QString::fromStdString(text);
}

// Same scheme for flags; false stands if the getter writes nothing.
bool ReadFlag(RESULT (ClientLayer::*getter)(bool*))
{
    bool flag = false;
    (Layer()->*getter)(&flag);
    return flag;
}

}  // namespace

VantorraSettingsQmlLogic::VantorraSettingsQmlLogic(QObject* parent) : QObject(parent) {}

VantorraSettingsQmlLogic::~VantorraSettingsQmlLogic()
{
    // Undoes the AddNotify of Initialize, so that the layer does not go on notifying a destroyed
    // object.
    Layer()->RemoveNotify(this);
}

// Until this has run, the notification callbacks below are not signed up for.
RESULT VantorraSettingsQmlLogic::Initialize()
{
    FUNCTION_GUARD_BEGIN
    Layer()->AddNotify(this);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

QString VantorraSettingsQmlLogic::getDisplayName()
{
    return ReadText(&ClientLayer::GetDisplayName);
}

QString VantorraSettingsQmlLogic::getManualVdsAddress()
{
    return ReadText(&ClientLayer::GetManualVdsAddress);
}

QString VantorraSettingsQmlLogic::getVersion()
{
    return ReadText(&ClientLayer::GetVersion);
}

QString VantorraSettingsQmlLogic::getReleaseDate()
{
    return ReadText(&ClientLayer::GetReleaseDate);
}

bool VantorraSettingsQmlLogic::getDocked()
{
    return ReadFlag(&ClientLayer::GetDocked);
}

bool VantorraSettingsQmlLogic::getIsFirstRun()
{
    return ReadFlag(&ClientLayer::GetIsFirstRun);
}

uint VantorraSettingsQmlLogic::getNotificationLevel()
{
    // The level stays 1 if the layer writes nothing, and a stored level above 2 also reads as 1: 2
    // gives 2, but 5 gives 1.
    uint32_t level = 1;
    Layer()->GetNotificationLevel(&level);
    return level <= 2 ? level : 1;
}

bool VantorraSettingsQmlLogic::getAutoShareAudioWithDesktop()
{
    return ReadFlag(&ClientLayer::GetAutoShareAudioWithDesktop);
}

bool VantorraSettingsQmlLogic::getCheckForUpdates()
{
    return ReadFlag(&ClientLayer::GetCheckForUpdates);
}

bool VantorraSettingsQmlLogic::getAllowClientUpdates()
{
    return ReadFlag(&ClientLayer::GetAllowClientUpdates);
}

void VantorraSettingsQmlLogic::setDisplayName(QString newName)
{
    Layer()->SetDisplayName(newName.toStdString());
    emit displayNameChanged();
}

void VantorraSettingsQmlLogic::setManualVdsAddress(QString newAddress)
{
    Layer()->SetManualVdsAddress(newAddress.toStdString());
    emit manualVdsChanged();
}

void VantorraSettingsQmlLogic::setDocked(bool docked)
{
    Layer()->SetDocked(docked);
    emit dockedChanged(docked);
}

void VantorraSettingsQmlLogic::setIsFirstRun(bool isFirstRun)
{
    // Emits no signal, so bindings are not told to read the value again.
    Layer()->SetIsFirstRun(isFirstRun);
}

void VantorraSettingsQmlLogic::setNotificationLevel(uint level)
{
    // A level above 2 is not stored, but the signal still goes out. After a call with 7, a
    // listener that rereads gets the level that was kept.
    if (level <= 2) {
        Layer()->SetNotificationLevel(level);
    }
    emit notificationLevelChanged();
}

void VantorraSettingsQmlLogic::setAutoShareAudioWithDesktop(bool shareAudio)
{
    Layer()->SetAutoShareAudioWithDesktop(shareAudio);
    emit autoShareAudioChanged();
}

void VantorraSettingsQmlLogic::setCheckForUpdates(bool checkForUpdates)
{
    Layer()->SetCheckForUpdates(checkForUpdates);
    emit checkForUpdatesChanged();
}

void VantorraSettingsQmlLogic::setAllowClientUpdates(bool allowClientUpdates)
{
    Layer()->SetAllowClientUpdates(allowClientUpdates);
    emit allowClientUpdatesChanged();
}

void VantorraSettingsQmlLogic::requestMruListClear()
{
    Layer()->ClearMRUList();
}

void VantorraSettingsQmlLogic::clearScrapingWhiteList()
{
    Layer()->ClearRobustScrapingWhiteList();
    // Prompts listeners to ask getScrapingWhitelistHasItems again.
    emit scrapingWhiteListChanged();
}

bool VantorraSettingsQmlLogic::getScrapingWhitelistHasItems()
{
    return ReadFlag(&ClientLayer::ScrapingWhiteListHasItems);
}

// The argument is not used: listeners fetch the address through getManualVdsAddress.
void VantorraSettingsQmlLogic::OnConnectedToDisplay(std::string)
{
    // Signals reach QML bindings on the emitting thread: emit on the GUI
    // thread.
    QMetaObject::invokeMethod(
        this, [this] { emit manualVdsChanged(); }, Qt::QueuedConnection);
}

// This and the two callbacks below change no setting shown here, so they do nothing.
void VantorraSettingsQmlLogic::OnConnectionRequestDenied(const UUID&) {}

void VantorraSettingsQmlLogic::OnDisconnectedByUser(std::string) {}

void VantorraSettingsQmlLogic::OnDisconnectedFromDisplay() {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
