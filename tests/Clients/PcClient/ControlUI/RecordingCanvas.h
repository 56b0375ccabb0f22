/*
 * Test doubles for the two interfaces a media canvas works through, with helpers that turn ids, id
 * lists and floats into compact text. A test fills the public fields, runs the canvas against the
 * doubles, then compares the strings in `calls` with what it expects. The doubles keep no model of
 * their own: a recorded change leaves the tables as the test set them. Session and scene each have
 * their own `calls`, so the order of a session call relative to a scene call is not captured.
 */
#pragma once

// A canvas session and scene that answer from tables and write each call in
// a short form (ids by the last digit of their first group), for the
// canvas's tests.

#include "IMediaCanvasScene.h"
#include "IMediaCanvasSession.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

inline MediaGeometry::Layout Placed(int32_t area, float x1, float y1, float x2, float y2, float order)
{
    MediaGeometry::Layout layout;
    layout.area = area;
    layout.x1 = x1;
    layout.y1 = y1;
    layout.x2 = x2;
    layout.y2 = y2;
    layout.order = order;
    return layout;
}

inline std::string Short(const UUID& id)
{
    // Index 7 is the eighth character, so UUID(0x44, 4, 4, 4), whose first group is 00000044,
    // gives "4". Test ids need a decimal digit there, since an 'a' would come out as 49, and ids
    // that differ only elsewhere read the same.
    return id.IsNil() ? "nil" : std::to_string(id.ToString()[7] - '0');
}

inline std::string List(const std::vector<UUID>& ids)
{
    std::string out = "[";
    for (const UUID& id : ids) {
        // The opening bracket alone has size 1, so the comma starts with the second id: ids 1 and
        // 2 give "[1,2]", an empty list "[]".
        out += (out.size() > 1 ? "," : "") + Short(id);
    }
    return out + "]";
}

inline std::string Num(float value)
{
    char text[32];
    // Three significant digits hide float rounding: a third reads "0.333". From 1000 up the text
    // turns to exponent form, 1234 giving "1.23e+03".
    std::snprintf(text, sizeof(text), "%.3g", static_cast<double>(value));
    return text;
}

// The session as the canvas sees it, writing each call in a short form
// (ids by their last digit).
class RecordingSession : public IMediaCanvasSession {
public:
    bool connected = true;
    std::map<UUID, MediaGeometry::Layout> layouts;
    std::map<UUID, std::vector<UUID>> stacks;
    // Returned for whichever user is asked about.
    std::vector<UUID> userMedia;
    // Looked up apart from `stacks`, so a test that needs both answers to agree fills both.
    std::vector<UUID> stacked;
    // Shared by the begin, move and complete steps of a drag; the call is recorded even when this
    // is a failure.
    RESULT dragResult = RESULT_OK;
    RESULT createResult = RESULT_OK;
    RESULT addResult = RESULT_OK;
    // What CreateMediaStack hands out.
    UUID newStack = UUID(0x44, 4, 4, 4);
    std::vector<std::string> calls;
    // Reads of a layout, not written into calls: each placement reads them.
    int layoutReads = 0;

    bool IsConnected() override { return connected; }
    RESULT GetMediaPos(const UUID& id, bool bucket, MediaGeometry::Layout* layout) override
    {
        (void)bucket;
        // Counted before the lookup, so a read that fails counts too and leaves `layout`
        // untouched.
        ++layoutReads;
        const auto found = layouts.find(id);
        if (found == layouts.end()) {
            return RESULT_FAIL;
        }
        *layout = found->second;
        return RESULT_OK;
    }
    RESULT MediaDragBegin(const UUID& id, int32_t area, float x, float y) override
    {
        calls.push_back("DragBegin " + Short(id) + " " + std::to_string(area) + " " + Num(x) + " " + Num(y));
        return dragResult;
    }
    RESULT MediaDrag(const UUID& id, int32_t area, float x, float y) override
    {
        calls.push_back("Drag " + Short(id) + " " + std::to_string(area) + " " + Num(x) + " " + Num(y));
        return dragResult;
    }
    RESULT MediaDragComplete(const UUID& id, int32_t area) override
    {
        calls.push_back("DragComplete " + Short(id) + " " + std::to_string(area));
        return dragResult;
    }
    RESULT MoveMediaOnScreen(const UUID& id) override
    {
        calls.push_back("OnScreen " + Short(id));
        return RESULT_OK;
    }
    RESULT MoveMediaOffScreen(const UUID& id) override
    {
        calls.push_back("OffScreen " + Short(id));
        return RESULT_OK;
    }
    RESULT GetMediaStackElements(const UUID& stackId, std::vector<UUID>* ids) override
    {
        const auto found = stacks.find(stackId);
        // An unknown stack is an error, while a known stack with no elements succeeds with an
        // empty list.
        if (found == stacks.end()) {
            return RESULT_INVALID_ARG;
        }
        *ids = found->second;
        return RESULT_OK;
    }
    RESULT GetMediaIsInStack(const UUID& id, bool* inStack) override
    {
        *inStack = std::find(stacked.begin(), stacked.end(), id) != stacked.end();
        return RESULT_OK;
    }
    RESULT AddToMediaStack(const UUID& stackId, const std::vector<UUID>& ids, const UUID& after) override
    {
        // A nil `after` is written as "nil", for example "Add 4 [1,2] nil".
        calls.push_back("Add " + Short(stackId) + " " + List(ids) + " " + Short(after));
        return addResult;
    }
    RESULT RemoveFromMediaStack(const UUID& stackId, const std::vector<UUID>& ids) override
    {
        calls.push_back("Remove " + Short(stackId) + " " + List(ids));
        return RESULT_OK;
    }
    RESULT ReorderMediaStack(const UUID& stackId, const std::vector<UUID>& ids, const UUID& after) override
    {
        calls.push_back("Reorder " + Short(stackId) + " " + List(ids) + " " + Short(after));
        return RESULT_OK;
    }
    RESULT SetMediaStackFocusElement(const UUID& stackId, const UUID& id) override
    {
        calls.push_back("Focus " + Short(stackId) + " " + Short(id));
        return RESULT_OK;
    }
    RESULT CreateMediaStack(UUID* stackId) override
    {
        // The id is handed out whatever `createResult` says, and repeated calls get the same one.
        calls.push_back("CreateStack");
        *stackId = newStack;
        return createResult;
    }
    RESULT Unpublish(const UUID& id) override
    {
        calls.push_back("Unpublish " + Short(id));
        return RESULT_OK;
    }
    RESULT GetUserMedia(const UUID& userId, std::vector<UUID>* ids) override
    {
        (void)userId;
        *ids = userMedia;
        return RESULT_OK;
    }
};

// An on-screen area of 800 x 450 at (100, 50) and a drop zone of 100 x 600
// at (950, 0); the stack item `stackId` at (300, 100) 200 x 200.
class RecordingScene : public IMediaCanvasScene {
public:
    QRectF onScreen{100, 50, 800, 450};
    QRectF dropZone{950, 0, 100, 600};
    QRectF stackRect{300, 100, 200, 200};
    // The stack that has an item.
    QString stackId;
    std::vector<std::string> calls;

    bool Corners(Container which, QPointF* topLeft, QPointF* bottomRight) override
    {
        // Every container but the on-screen area gets the drop zone. QRectF corners are exact, so
        // the on-screen area ends at (900, 500).
        const QRectF rect = which == ON_SCREEN_AREA ? onScreen : dropZone;
        *topLeft = rect.topLeft();
        *bottomRight = rect.bottomRight();
        return true;
    }
    // A shift without scaling: scene point (300, 100) becomes (200, 50).
    QPointF MapToOnScreenArea(QPointF scenePoint) override { return scenePoint - onScreen.topLeft(); }
    void Reparent(const QString& itemId, Container container) override
    {
        // Indexed by the Container value, so the order here must follow that enum.
        static const char* names[] = {"osa", "bucket", "drag"};
        calls.push_back("Reparent " + Short(UUID(itemId.toStdString())) + " " + names[container]);
    }
    QRectF StackItemRect(const QString& id) override
    {
        // The ids are compared as text, so their spelling must match exactly; otherwise the result
        // is an empty rectangle.
        return !stackId.isEmpty() && id == stackId ? stackRect : QRectF();
    }
    void SetStackEditState(const QString& stackId) override
    {
        // The parameter hides the member of the same name, so the stack that has an item stays as
        // the test set it.
        calls.push_back("EditState " + Short(UUID(stackId.toStdString())));
    }
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
