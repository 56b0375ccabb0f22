#pragma once

#include "IMediaCanvasScene.h"
#include "IMediaCanvasSession.h"
#include "ThreadChecker.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>

namespace tavrelo {
namespace vantorra {
namespace client {

// The connected screen's canvas: measures the on-screen area and the drop
// zone, answers the items' placement queries from the session's layout,
// turns a dragged item into the display's drag protocol (or into stack
// membership changes while a stack is edited), follows the display's area
// changes, and runs the stack editor and the stack commands.
//
// The session logic owns it and forwards its slots and signals; every call
// reaching the session goes through IMediaCanvasSession under the
// connection lock the logic holds. GUI thread only.
class MediaCanvas : public QObject {
    Q_OBJECT

public:
    // Without a session (null) the canvas acts as outside a session.
    MediaCanvas(IMediaCanvasSession* session, IMediaCanvasScene* scene, QObject* parent = nullptr);

    void setSession(IMediaCanvasSession* session) { m_session = session; }

    void onResize();
    void setIgnoreResize(bool aIgnore, float aScaleFactor);
    QRectF onScreenRect() const { return m_onScreenRect; }
    QRectF dropZoneRect() const { return m_dropZoneRect; }

    QRectF getMediaDestPos(const QString& mediaId, bool getBucket);
    QVariantList getDestArea(const QString& mediaId);
    QRectF getBucketDestPos(const QString& mediaId);
    void showDropProposal(const QString& forThisMediaId);
    bool isUserCurrentlyDragging() const { return !m_draggedId.isEmpty(); }

    void mediaDragBegin(const QString& mediaId, int mediaArea, float hotSpotX, float hotSpotY);
    void mediaDrag(const QString& mediaId, float xPos, float yPos);
    void mediaDragEnd(const QString& mediaId, float xPos, float yPos);
    // The display moved the item to another area (already a media area).
    void containerChange(const QString& mediaId, int mediaArea);

    bool isStackEditing() const { return m_stackEditing; }
    QString editedStackId() const { return m_editedStackId; }
    void startStackEditing(const QString& stackId);
    void endStackEditing(const QString& stackId);
    // The display removed a stack: the editor closes when it was the one.
    void stackRemoved(const QString& stackId);

    void createStack(const QString& withThisMediaId);
    void createStackOfUserMedia(const QString& userId);
    void removeAllMediaFromStack(const QString& stackId);
    bool reorderSingleStackItem(const QString& stackId, const QString& mediaIdMoved, const QString& mediaIdPreceding);
    void setStackFocusElement(const QString& stackId, const QString& focusMediaId);

signals:
    void allPositionsChanged();
    void dropProposal(int mediaArea, float dropx, float dropy, float dropw, float droph);
    void dropProposalClear(int mediaArea);
    void mediaWillChangeContainer(QString aMediaId, int aNewMediaArea);
    void draggingOverStack(QString aStackId, QString aMediaId, float aX, float aY);
    void showStackPlaceholder(QString stackId);
    void hideStackPlaceholder();

private:
    static UUID ToUuid(const QString& text);
    bool Connected() const;
    // The layout of a known element in a session; false otherwise.
    bool ReadLayout(const QString& mediaId, bool bucket, MediaGeometry::Layout* layout);
    // Stack-editor drags: membership and the move between the areas.
    void DragInStackEditor(const QString& mediaId, const UUID& element, QPointF point);

    // The scene's thread: the first that uses the canvas.
    ThreadChecker m_guiThread;
    IMediaCanvasSession* m_session;
    IMediaCanvasScene* m_scene;
    QRectF m_onScreenRect;
    QRectF m_dropZoneRect;
    bool m_ignoreResize = false;
    float m_resizeScaleFactor = 1.0f;
    QString m_draggedId;
    // The display is asked once per drag to take the item into the stack.
    bool m_addedToStackThisDrag = false;
    bool m_stackEditing = false;
    QString m_editedStackId;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
