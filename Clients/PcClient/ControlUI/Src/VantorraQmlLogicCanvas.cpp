// The session logic's media canvas: the screens' geometry, drag and stack
// calls, forwarded to the canvas, and its signals passed on to the QML.

#include "VantorraQmlLogic.h"

#include "ItemPlacement.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Runs once per object: Qt does not merge duplicate connections, so a second call would make each
// canvas signal arrive twice. Connecting signal to signal emits this object's own signal with the
// same arguments, so the QML needs to know this object only.
void VantorraQmlLogic::ConnectCanvas()
{
    // A position change is not relayed like the others but goes through SchedulePositions. Passing
    // this as the context ends the connection with the object, so the lambda cannot run on a
    // destroyed one.
    connect(&m_canvas, &MediaCanvas::allPositionsChanged, this, [this] { SchedulePositions(); });
    connect(&m_canvas, &MediaCanvas::dropProposal, this, &VantorraQmlLogic::dropProposal);
    connect(&m_canvas, &MediaCanvas::dropProposalClear, this, &VantorraQmlLogic::dropProposalClear);
    connect(&m_canvas, &MediaCanvas::mediaWillChangeContainer, this, &VantorraQmlLogic::mediaWillChangeContainer);
    connect(&m_canvas, &MediaCanvas::draggingOverStack, this, &VantorraQmlLogic::draggingOverStack);
    connect(&m_canvas, &MediaCanvas::showStackPlaceholder, this, &VantorraQmlLogic::showStackPlaceholder);
    connect(&m_canvas, &MediaCanvas::hideStackPlaceholder, this, &VantorraQmlLogic::hideStackPlaceholder);
    // The sender here is this object, not the canvas: emitting sigStackReordered also runs
    // slotStackReordered, which hands the new order to the canvas scene.
    connect(this, &VantorraQmlLogic::sigStackReordered, this, &VantorraQmlLogic::slotStackReordered);
}

QRectF VantorraQmlLogic::getMediaDestPos(QString mediaId, bool getBucket)
{
    return m_canvas.getMediaDestPos(mediaId, getBucket);
}

QRectF VantorraQmlLogic::getMediaDestPos(QString mediaId)
{
    return m_canvas.getMediaDestPos(mediaId, false);
}

QVariantList VantorraQmlLogic::getDestArea(QString mediaId)
{
    return m_canvas.getDestArea(mediaId);
}

// The item's objectName has to be its media id, since both the box and the area are looked up by
// it. Returns what ItemPlacement::Apply answers, or false for a null item.
bool VantorraQmlLogic::placeItem(QQuickItem* item)
{
    if (item == nullptr) {
        return false;
    }
    const QString id = item->objectName();
    const QRectF box = m_canvas.getMediaDestPos(id, false);
    const QVariantList area = m_canvas.getDestArea(id);
    // The area is read by position: an int first, then a double. QVariantList::value gives an
    // invalid variant past the end, so an empty list yields 0 and 0.0 instead of an out-of-range
    // access.
    return ItemPlacement::Apply(item, box, area.value(0).toInt(), area.value(1).toDouble());
}

QRectF VantorraQmlLogic::getBucketDestPos(QString mediaId)
{
    return m_canvas.getBucketDestPos(mediaId);
}

void VantorraQmlLogic::showDropProposal(QString forThisMediaId)
{
    m_canvas.showDropProposal(forThisMediaId);
}

bool VantorraQmlLogic::isUserCurrentlyDragging()
{
    return m_canvas.isUserCurrentlyDragging();
}

void VantorraQmlLogic::mediaDragBegin(QString mediaId, int mediaArea, float hotSpotX, float hotSpotY)
{
    m_canvas.mediaDragBegin(mediaId, mediaArea, hotSpotX, hotSpotY);
}

void VantorraQmlLogic::mediaDrag(QString mediaId, float xPos, float yPos)
{
    m_canvas.mediaDrag(mediaId, xPos, yPos);
}

void VantorraQmlLogic::mediaDragEnd(QString mediaId, float xPos, float yPos)
{
    m_canvas.mediaDragEnd(mediaId, xPos, yPos);
}

// Goes to m_canvasScene, not to m_canvas as the other stack calls do, and is reached through the
// connection made in ConnectCanvas.
void VantorraQmlLogic::slotStackReordered(QString stackId, QStringList memberIds)
{
    m_canvasScene.UpdateStackOrder(stackId, memberIds);
}

void VantorraQmlLogic::createStack(QString withThisMediaId)
{
    m_canvas.createStack(withThisMediaId);
}

void VantorraQmlLogic::startStackEditing(QString stackId)
{
    m_canvas.startStackEditing(stackId);
}

void VantorraQmlLogic::endStackEditing(QString stackId)
{
    m_canvas.endStackEditing(stackId);
}

void VantorraQmlLogic::removeAllMediaFromStack(QString stackId)
{
    m_canvas.removeAllMediaFromStack(stackId);
}

bool VantorraQmlLogic::reorderSingleStackItem(QString stackId, QString mediaIdMoved, QString mediaIdPreceding)
{
    return m_canvas.reorderSingleStackItem(stackId, mediaIdMoved, mediaIdPreceding);
}

void VantorraQmlLogic::setStackFocusElement(QString stackId, QString focusMediaId)
{
    m_canvas.setStackFocusElement(stackId, focusMediaId);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
