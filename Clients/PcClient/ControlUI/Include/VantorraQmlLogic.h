#pragma once

#include "IRefCountImpl.h"
#include "ResultCodes.h"

#include <QObject>
#include <QString>

class QQuickView;

namespace tavrelo {
namespace vantorra {
namespace client {

// The session logic behind the connected screens (the context property
// "vantorraLogic"). This is its outline as the root scene and the host page
// use it: the publishing flags as they stand outside a session, the menu and
// geometry calls, and the session start and end. The session model, the
// commands and the media items arrive with the connected screens.
//
// Reference counted: the host page owns the first reference and passes no
// QObject parent. Lives on the GUI thread.
class VantorraQmlLogic : public QObject, public virtual IRefCountImpl {
    Q_OBJECT
    Q_PROPERTY(bool isPublishingDesktop READ getIsPublishingDesktop NOTIFY isPublishingDesktopChanged)
    Q_PROPERTY(bool isRemoteViewEnabled READ getIsRemoteViewEnabled NOTIFY isRemoteViewEnabledChanged)
    Q_PROPERTY(int myPostCount READ getMyPostCount NOTIFY myPostCountChanged)
    Q_PROPERTY(bool desktopPublishingEnabled READ getDesktopPublishingEnabled NOTIFY desktopPublishingEnabledChanged)
    Q_PROPERTY(bool windowPublishingEnabled READ getWindowPublishingEnabled NOTIFY windowPublishingEnabledChanged)
    Q_PROPERTY(
        bool imageFilePublishingEnabled READ getImageFilePublishingEnabled NOTIFY imageFilePublishingEnabledChanged)
    Q_PROPERTY(
        bool videoFilePublishingEnabled READ getVideoFilePublishingEnabled NOTIFY videoFilePublishingEnabledChanged)

public:
    explicit VantorraQmlLogic(QObject* parent = nullptr);

    // Remembers the view whose scene the logic drives; always 0.
    RESULT Initialize(QQuickView* view);

    bool getIsPublishingDesktop() const { return false; }
    bool getIsRemoteViewEnabled() const { return false; }
    int getMyPostCount() const { return 0; }
    bool getDesktopPublishingEnabled() const { return true; }
    // The screens never offer a single window.
    bool getWindowPublishingEnabled() const { return false; }
    bool getImageFilePublishingEnabled() const { return true; }
    bool getVideoFilePublishingEnabled() const { return true; }

    // Session start and end, as the client layer reports them (any thread).
    Q_INVOKABLE void displayConnected();
    Q_INVOKABLE void displayDisconnected();

public slots:
    bool getIsMobile() const { return false; }
    bool isShareRemoteFileEnabled() const { return false; }
    void triggerCloseAllMenus();
    void setIgnoreResize(bool aIgnore, float aScaleFactor);
    void setIgnoreResize(bool aIgnore);
    void onResize();

signals:
    void isPublishingDesktopChanged();
    void isRemoteViewEnabledChanged();
    void myPostCountChanged();
    void desktopPublishingEnabledChanged();
    void windowPublishingEnabledChanged();
    void imageFilePublishingEnabledChanged();
    void videoFilePublishingEnabledChanged();
    void displayAspectRatioChanged(float newAspect);
    void closeAllMenus();
    void publishingError(QString errorMessage);
    void requestSystemAudioInstall();
    void scrapingWhiteListChanged();
    void builtInAudioChanged(bool isHeadphones);

protected:
    // Reached through the last Release only.
    ~VantorraQmlLogic() override;

private:
    QQuickView* m_view = nullptr;
    bool m_ignoreResize = false;
    float m_resizeScaleFactor = 1.0f;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
