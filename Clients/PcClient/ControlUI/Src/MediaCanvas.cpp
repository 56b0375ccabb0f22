/*
 * Turns drag, stack and resize gestures on media items into session calls, and answers where an
 * item belongs on the canvas. Outside stack editing a drag has three stages: begin lifts the item
 * to the drag layer, moves are resolved to an area and relative position by MediaGeometry::Locate,
 * and the end puts the item into the area that the session's layout names. While a stack is
 * edited, moves change that stack's membership instead. Hit tests and destination rectangles rest
 * on the two rectangles measured by onResize, so these must be current first.
 */
#include "MediaCanvas.h"

#include "Diagnostics.h"

#include <QDebug>

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The layout area reported for an element the canvas cannot read.
constexpr int32_t kUnplacedLayoutArea = 2;

void Diagnostic(const char* line)
{
    qCDebug(lcVantorraDiagnostics).noquote() << line;
}

}  // namespace

// The scene is used without a null test, so it must be valid and outlive the canvas. The session
// may be null, which Connected() treats as not connected.
MediaCanvas::MediaCanvas(IMediaCanvasSession* session, IMediaCanvasScene* scene, QObject* parent)
    : QObject(parent), m_session(session), m_scene(scene)
{
}

bool MediaCanvas::Connected() const
{
    return m_session != nullptr && m_session->IsConnected();
}

UUID MediaCanvas::ToUuid(const QString& text)
{
    UUID id;
    id.FromString(text.toStdString());
    return id;
}

// An area whose corners the scene cannot give keeps its last measured rectangle. The signal goes
// out either way, so listeners ask for positions again.
void MediaCanvas::onResize()
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    QPointF p1;
    QPointF p2;
    if (m_scene->Corners(IMediaCanvasScene::ON_SCREEN_AREA, &p1, &p2)) {
        m_onScreenRect = MediaGeometry::MeasureRect(p1, p2, true, m_ignoreResize, m_resizeScaleFactor);
    }
    if (m_scene->Corners(IMediaCanvasScene::BUCKET_AREA, &p1, &p2)) {
        m_dropZoneRect = MediaGeometry::MeasureRect(p1, p2, false, m_ignoreResize, m_resizeScaleFactor);
    }
    emit allPositionsChanged();
}

// Only stores the values; the rectangles change at the next onResize. Without aIgnore the factor
// falls back to 1, whatever was passed.
void MediaCanvas::setIgnoreResize(bool aIgnore, float aScaleFactor)
{
    m_ignoreResize = aIgnore;
    m_resizeScaleFactor = aIgnore ? aScaleFactor : 1.0f;
}

// False means not connected or a failed query; the layout must then not be relied on. True also
// tells the caller that m_session is usable, which mediaDragEnd depends on.
bool MediaCanvas::ReadLayout(const QString& mediaId, bool bucket, MediaGeometry::Layout* layout)
{
    if (!Connected()) {
        return false;
    }
    return m_session->GetMediaPos(ToUuid(mediaId), bucket, layout) >= 0;
}

// Two failures give different answers: without a connection a rectangle of 0.25 by 0.25 at the
// origin, after a failed query an empty one.
QRectF MediaCanvas::getMediaDestPos(const QString& mediaId, bool getBucket)
{
    if (!Connected()) {
        Diagnostic("Attempting to get media position when not connected.");
        return QRectF(0, 0, 0.25, 0.25);
    }
    MediaGeometry::Layout layout;
    if (m_session->GetMediaPos(ToUuid(mediaId), getBucket, &layout) < 0) {
        Diagnostic("Get media pos failed.");
        return QRectF(0, 0, 0, 0);
    }
    return MediaGeometry::DestRect(layout, m_onScreenRect.size(), m_dropZoneRect.size());
}

// Returns the media area followed by the stacking value. An element that cannot be read gives
// MEDIA_AREA_OTHER and 0.5 * 0 + 0.2 = 0.2.
QVariantList MediaCanvas::getDestArea(const QString& mediaId)
{
    MediaGeometry::Layout layout;
    layout.area = kUnplacedLayoutArea;
    layout.order = 0.0f;
    if (!ReadLayout(mediaId, false, &layout)) {
        // Set again because a failed query may already have written part of the layout.
        layout.area = kUnplacedLayoutArea;
        layout.order = 0.0f;
    }
    return {MediaGeometry::MediaAreaFromLayout(layout.area), static_cast<double>(MediaGeometry::StackingValue(layout))};
}

// Unlike getMediaDestPos, this asks for the bucket layout and takes the column's left and right
// edges from it.
QRectF MediaCanvas::getBucketDestPos(const QString& mediaId)
{
    MediaGeometry::Layout layout;
    if (!ReadLayout(mediaId, true, &layout)) {
        return QRectF(0, 0, 0, 0);
    }
    return MediaGeometry::BucketDestRect(layout, m_dropZoneRect.size());
}

// Combines both lookups into one signal, so their fallbacks apply here too: without a connection
// it proposes MEDIA_AREA_OTHER with the 0.25 rectangle.
void MediaCanvas::showDropProposal(const QString& forThisMediaId)
{
    const QRectF rect = getMediaDestPos(forThisMediaId, false);
    const int area = getDestArea(forThisMediaId).value(0).toInt();
    emit dropProposal(area, static_cast<float>(rect.x()), static_cast<float>(rect.y()),
                      static_cast<float>(rect.width()), static_cast<float>(rect.height()));
}

void MediaCanvas::mediaDragBegin(const QString& mediaId, int mediaArea, float hotSpotX, float hotSpotY)
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    m_draggedId = mediaId;
    m_addedToStackThisDrag = false;
    // The hit tests of the coming moves need measured rectangles; a drag may start before the
    // first resize has supplied them.
    if (m_onScreenRect.width() <= 0) {
        onResize();
    }
    // In the stack editor the item stays in its container and the session hears of no drag;
    // DragInStackEditor does the work on each move.
    if (m_stackEditing) {
        return;
    }
    // Items from other areas, such as inside a stack, are still announced to the session but never
    // lifted to the drag layer.
    const bool canTravel = mediaArea == MEDIA_AREA_ON_SCREEN || mediaArea == MEDIA_AREA_BUCKET;
    // Outside a session there is nobody to ask: the item is lifted all the
    // same, so the drag looks alike and ends where the user lets go.
    if (Connected()) {
        const RESULT result = m_session->MediaDragBegin(ToUuid(mediaId), MediaGeometry::LayoutAreaFromMedia(mediaArea),
                                                        hotSpotX, hotSpotY);
        // Leaving here keeps the item in its container when the session turns the drag down.
        if (result < 0) {
            Diagnostic("Drag begin call failed");
            return;
        }
    }
    if (canTravel) {
        m_scene->Reparent(mediaId, IMediaCanvasScene::DRAG_LAYER);
    }
}

void MediaCanvas::mediaDrag(const QString& mediaId, float xPos, float yPos)
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    const QPointF point(xPos, yPos);
    const UUID element = ToUuid(mediaId);
    if (m_stackEditing) {
        DragInStackEditor(mediaId, element, point);
        return;
    }
    // The scene point decides which area is hit, while the point mapped into the on-screen area
    // gives the position within it.
    const MediaGeometry::DragTarget target =
        MediaGeometry::Locate(point, m_dropZoneRect, m_onScreenRect, m_scene->MapToOnScreenArea(point));
    if (target.mediaArea == MEDIA_AREA_NONE || !Connected()) {
        return;
    }
    if (m_session->MediaDrag(element, MediaGeometry::LayoutAreaFromMedia(target.mediaArea), target.x, target.y) < 0) {
        Diagnostic("Drag call failed");
    }
}

// Handles one move while a stack is edited. Over the stack, a member only reports its position
// relative to the stack's corner and an outsider is added. Outside it, a member is removed once
// the pointer is over the bucket or the on-screen area; between areas nothing changes.
void MediaCanvas::DragInStackEditor(const QString& mediaId, const UUID& element, QPointF point)
{
    const UUID stack = ToUuid(m_editedStackId);
    const QRectF stackRect = m_scene->StackItemRect(m_editedStackId);
    std::vector<UUID> members;
    bool inStack = false;
    // Membership is asked anew on each move. If the query cannot be made or fails, inStack stays
    // false, so a true value also proves that the session is connected.
    if (Connected() && m_session->GetMediaStackElements(stack, &members) >= 0) {
        inStack = std::find(members.begin(), members.end(), element) != members.end();
    }
    if (!stackRect.isEmpty() && stackRect.contains(point)) {
        if (inStack) {
            emit draggingOverStack(m_editedStackId, mediaId, static_cast<float>(point.x() - stackRect.x()),
                                   static_cast<float>(point.y() - stackRect.y()));
        } else if (Connected() && !m_addedToStackThisDrag) {
            // Behind the last member; first into an empty stack.
            const UUID after = members.empty() ? UUID() : members.back();
            m_session->AddToMediaStack(stack, {element}, after);
            // Further moves may arrive before the session lists the new member; the flag keeps
            // them from adding it again. It is reset when a drag begins or ends.
            m_addedToStackThisDrag = true;
        }
        return;
    }
    if (inStack) {
        Diagnostic("Going to remove this media from stack");
    }
    const MediaGeometry::DragTarget target =
        MediaGeometry::Locate(point, m_dropZoneRect, m_onScreenRect, m_scene->MapToOnScreenArea(point));
    if (target.mediaArea == MEDIA_AREA_NONE) {
        return;
    }
    // Taken out of the stack before it is given its new place. m_session needs no test here
    // because inStack is true only after a successful query.
    if (inStack) {
        m_session->RemoveFromMediaStack(stack, {element});
    }
    const bool onScreen = target.mediaArea == MEDIA_AREA_ON_SCREEN;
    m_scene->Reparent(mediaId, onScreen ? IMediaCanvasScene::ON_SCREEN_AREA : IMediaCanvasScene::BUCKET_AREA);
    if (Connected()) {
        if (onScreen) {
            m_session->MoveMediaOnScreen(element);
        } else {
            m_session->MoveMediaOffScreen(element);
        }
    }
}

// The drop point is not used: the area comes from the layout the session holds after the last
// move.
void MediaCanvas::mediaDragEnd(const QString& mediaId, float xPos, float yPos)
{
    Q_UNUSED(xPos);
    Q_UNUSED(yPos);
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    m_draggedId.clear();
    m_addedToStackThisDrag = false;
    // Moves in the stack editor have already made their changes, so only the positions and the
    // proposal need refreshing.
    if (m_stackEditing) {
        emit allPositionsChanged();
        emit dropProposalClear(MEDIA_AREA_OTHER);
        return;
    }
    MediaGeometry::Layout layout;
    // Without a layout there is no area to name: the item stays where it is
    // until the display moves it.
    if (!ReadLayout(mediaId, false, &layout)) {
        return;
    }
    if (m_session->MediaDragComplete(ToUuid(mediaId), layout.area) < 0) {
        Diagnostic("Drag end call failed");
    }
    const int area = MediaGeometry::MediaAreaFromLayout(layout.area);
    // Only these two areas have a container to return to from the drag layer.
    if (area == MEDIA_AREA_ON_SCREEN || area == MEDIA_AREA_BUCKET) {
        m_scene->Reparent(
            mediaId, area == MEDIA_AREA_ON_SCREEN ? IMediaCanvasScene::ON_SCREEN_AREA : IMediaCanvasScene::BUCKET_AREA);
        emit dropProposalClear(MEDIA_AREA_OTHER);
    }
}

// Moves an item to the container of its new area. Areas other than on-screen and bucket are
// ignored.
void MediaCanvas::containerChange(const QString& mediaId, int mediaArea)
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    IMediaCanvasScene::Container container;
    if (mediaArea == MEDIA_AREA_ON_SCREEN) {
        container = IMediaCanvasScene::ON_SCREEN_AREA;
    } else if (mediaArea == MEDIA_AREA_BUCKET) {
        container = IMediaCanvasScene::BUCKET_AREA;
        // A stack moved off screen leaves the editor.
        if (m_stackEditing && mediaId == m_editedStackId) {
            endStackEditing(mediaId);
        }
    } else {
        return;
    }
    if (mediaId == m_draggedId) {
        // The user still holds it: it only takes the new area's size.
        emit dropProposalClear(MEDIA_AREA_OTHER);
        emit mediaWillChangeContainer(mediaId, mediaArea);
        return;
    }
    m_scene->Reparent(mediaId, container);
}

// State is set before the signals, so that directly connected slots already see the stack as being
// edited.
void MediaCanvas::startStackEditing(const QString& stackId)
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    m_stackEditing = true;
    m_editedStackId = stackId;
    m_scene->SetStackEditState(stackId);
    emit allPositionsChanged();
    emit showStackPlaceholder(stackId);
}

// Ends whichever stack is being edited; the id is not compared. Callers that must not close
// another stack's editor test it first, as stackRemoved and containerChange do.
void MediaCanvas::endStackEditing(const QString& stackId)
{
    Q_UNUSED(stackId);
    m_stackEditing = false;
    m_editedStackId.clear();
    emit allPositionsChanged();
    emit hideStackPlaceholder();
}

void MediaCanvas::stackRemoved(const QString& stackId)
{
    if (m_stackEditing && stackId == m_editedStackId) {
        endStackEditing(stackId);
    }
}

// Creates a stack with this one item and opens it for editing at once, unlike
// createStackOfUserMedia, which leaves the editor alone.
void MediaCanvas::createStack(const QString& withThisMediaId)
{
    if (!Connected()) {
        return;
    }
    Diagnostic("Creating a stack...");
    UUID stack;
    if (m_session->CreateMediaStack(&stack) != RESULT_OK) {
        return;
    }
    m_session->AddToMediaStack(stack, {ToUuid(withThisMediaId)}, UUID());
    startStackEditing(QString::fromStdString(stack.ToString()));
}

// Gathers the user's media that are in no stack yet into a new one. Of five items with two already
// stacked, the other three are added and the two stay where they are.
void MediaCanvas::createStackOfUserMedia(const QString& userId)
{
    if (!Connected()) {
        return;
    }
    std::vector<UUID> media;
    m_session->GetUserMedia(ToUuid(userId), &media);
    std::vector<UUID> loose;
    for (const UUID& id : media) {
        bool inStack = false;
        m_session->GetMediaIsInStack(id, &inStack);
        if (!inStack) {
            loose.push_back(id);
        }
    }
    // Checked before the stack is created, so that a user without loose media does not get an
    // empty one.
    if (loose.empty()) {
        return;
    }
    UUID stack;
    if (m_session->CreateMediaStack(&stack) != RESULT_OK) {
        return;
    }
    // An empty stack left behind would stay on the display.
    if (m_session->AddToMediaStack(stack, loose, UUID()) != RESULT_OK) {
        m_session->Unpublish(stack);
    }
}

// Empties the stack in one call. A failed query or a stack without members sends nothing.
void MediaCanvas::removeAllMediaFromStack(const QString& stackId)
{
    if (!Connected()) {
        return;
    }
    const UUID stack = ToUuid(stackId);
    std::vector<UUID> members;
    if (m_session->GetMediaStackElements(stack, &members) < 0 || members.empty()) {
        return;
    }
    m_session->RemoveFromMediaStack(stack, members);
}

// The result is true even without a connection, so it does not tell whether the order changed.
bool MediaCanvas::reorderSingleStackItem(const QString& stackId, const QString& mediaIdMoved,
                                         const QString& mediaIdPreceding)
{
    if (Connected()) {
        // An empty id means that no item precedes the moved one; it becomes a default UUID rather
        // than being parsed as text.
        const UUID preceding = mediaIdPreceding.isEmpty() ? UUID() : ToUuid(mediaIdPreceding);
        m_session->ReorderMediaStack(ToUuid(stackId), {ToUuid(mediaIdMoved)}, preceding);
    }
    return true;
}

void MediaCanvas::setStackFocusElement(const QString& stackId, const QString& focusMediaId)
{
    if (Connected()) {
        m_session->SetMediaStackFocusElement(ToUuid(stackId), ToUuid(focusMediaId));
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
