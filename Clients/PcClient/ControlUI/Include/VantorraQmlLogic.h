#pragma once

#include "ClientLayerCanvasSession.h"
#include "IRefCountImpl.h"
#include "MediaCanvas.h"
#include "QuickCanvasScene.h"
#include "ResultCodes.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>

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

    // The media canvas: geometry, drag and drop, stacks. It asks the client
    // layer's session unless another session is set here (null: outside a
    // session); the scene is the view's item tree. GUI thread.
    void SetCanvasSession(IMediaCanvasSession* session) { m_canvas.setSession(session); }
    MediaCanvas& Canvas() { return m_canvas; }
    Q_INVOKABLE QVariantList getDestArea(QString mediaId);

public slots:
    bool getIsMobile() const { return false; }
    bool isShareRemoteFileEnabled() const { return false; }
    void triggerCloseAllMenus();
    void setIgnoreResize(bool aIgnore, float aScaleFactor);
    void setIgnoreResize(bool aIgnore);
    void onResize();

    // Media geometry, drag and drop.
    QRectF getMediaDestPos(QString mediaId, bool getBucket);
    QRectF getMediaDestPos(QString mediaId);
    QRectF getBucketDestPos(QString mediaId);
    void showDropProposal(QString forThisMediaId);
    bool isUserCurrentlyDragging();
    void mediaDragBegin(QString mediaId, int mediaArea, float hotSpotX, float hotSpotY);
    void mediaDrag(QString mediaId, float xPos, float yPos);
    void mediaDragEnd(QString mediaId, float xPos, float yPos);

    // Stacks.
    void createStack(QString withThisMediaId);
    void createStackOfUserMedia(QString userId);
    void startStackEditing(QString stackId);
    void endStackEditing(QString stackId);
    void removeAllMediaFromStack(QString stackId);
    bool reorderSingleStackItem(QString stackId, QString mediaIdMoved, QString mediaIdPreceding);
    void setStackFocusElement(QString stackId, QString focusMediaId);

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

    // The media canvas's.
    void allPositionsChanged();
    void dropProposal(int mediaArea, float dropx, float dropy, float dropw, float droph);
    void dropProposalClear(int mediaArea);
    void mediaWillChangeContainer(QString aMediaId, int aNewMediaArea);
    void draggingOverStack(QString aStackId, QString aMediaId, float aX, float aY);
    void showStackPlaceholder(QString stackId);
    void hideStackPlaceholder();
    // The display moved an element to another media area (any thread).
    void sigContainerChange(QString mediaId, int mediaArea);
    // The display reordered a stack (any thread): ids only, the stack item
    // is looked up on the GUI thread.
    void sigStackReordered(QString stackId, QStringList memberIds);

private slots:
    void slotContainerChange(QString mediaId, int mediaArea);
    void slotStackReordered(QString stackId, QStringList memberIds);

protected:
    // Reached through the last Release only.
    ~VantorraQmlLogic() override;

private:
    void ConnectCanvas();

    QQuickView* m_view = nullptr;
    ClientLayerCanvasSession m_layerSession;
    QuickCanvasScene m_canvasScene;
    MediaCanvas m_canvas{&m_layerSession, &m_canvasScene};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
