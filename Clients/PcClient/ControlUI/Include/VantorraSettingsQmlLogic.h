#pragma once

#include "ClientLayer.h"
#include "IRefCountImpl.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <QObject>
#include <QString>

#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The user's settings for the screens (the context property "settingsLogic")
// and for the main dialog, which keeps an instance of its own. It holds no
// settings: getters ask the client layer, setters hand the value over and
// then emit the change signal, whatever the client layer did with it. Each
// instance signals only its own changes.
//
// Reference counted: the creator owns the first reference and passes no
// QObject parent. Called on the GUI thread.
class VantorraSettingsQmlLogic : public QObject, public ClientLayer::INotify, public virtual IRefCountImpl {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ getDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString manualVdsAddress READ getManualVdsAddress NOTIFY manualVdsChanged)
    Q_PROPERTY(uint notificationLevel READ getNotificationLevel NOTIFY notificationLevelChanged)
    Q_PROPERTY(bool autoShareAudio READ getAutoShareAudioWithDesktop WRITE setAutoShareAudioWithDesktop NOTIFY
                   autoShareAudioChanged)
    Q_PROPERTY(bool checkForUpdates READ getCheckForUpdates WRITE setCheckForUpdates NOTIFY checkForUpdatesChanged)
    Q_PROPERTY(
        bool allowClientUpdates READ getAllowClientUpdates WRITE setAllowClientUpdates NOTIFY allowClientUpdatesChanged)
    Q_PROPERTY(QString version READ getVersion CONSTANT)
    Q_PROPERTY(QString releaseDate READ getReleaseDate CONSTANT)
    Q_PROPERTY(bool appCacheHasItems READ getScrapingWhitelistHasItems NOTIFY scrapingWhiteListChanged)

public:
    explicit VantorraSettingsQmlLogic(QObject* parent = nullptr);

    // Registers the object for the session's start (the main dialog's
    // instance only); always 0.
    RESULT Initialize();

    QString getDisplayName();
    QString getManualVdsAddress();
    QString getVersion();
    QString getReleaseDate();

    Q_INVOKABLE bool getDocked();
    Q_INVOKABLE bool getIsFirstRun();
    // 0, 1 or 2.
    Q_INVOKABLE uint getNotificationLevel();
    Q_INVOKABLE bool getAutoShareAudioWithDesktop();
    Q_INVOKABLE bool getCheckForUpdates();
    Q_INVOKABLE bool getAllowClientUpdates();
    Q_INVOKABLE void setDisplayName(QString newName);
    Q_INVOKABLE void setManualVdsAddress(QString newAddress);
    Q_INVOKABLE void setDocked(bool docked);
    Q_INVOKABLE void setIsFirstRun(bool isFirstRun);
    // Stores 0, 1 or 2 and ignores any other level; signals in every case, so
    // bound screens read the level back.
    Q_INVOKABLE void setNotificationLevel(uint level);
    Q_INVOKABLE void setAutoShareAudioWithDesktop(bool shareAudio);
    Q_INVOKABLE void setCheckForUpdates(bool checkForUpdates);
    Q_INVOKABLE void setAllowClientUpdates(bool allowClientUpdates);
    Q_INVOKABLE void requestMruListClear();
    Q_INVOKABLE void clearScrapingWhiteList();
    Q_INVOKABLE bool getScrapingWhitelistHasItems();

    // ClientLayer::INotify. A session that comes up may have given the client
    // layer the display's directory-service address.
    void OnConnectedToDisplay(std::string displayName) override;
    void OnConnectionRequestDenied(const UUID& id) override;
    void OnDisconnectedByUser(std::string name) override;
    void OnDisconnectedFromDisplay() override;

signals:
    void dockedChanged(bool docked);
    void displayNameChanged();
    void manualVdsChanged();
    void notificationLevelChanged();
    void autoShareAudioChanged();
    void scrapingWhiteListChanged();
    void checkForUpdatesChanged();
    void allowClientUpdatesChanged();

protected:
    // Reached through the last Release only.
    ~VantorraSettingsQmlLogic() override;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
