#pragma once

#include <QMetaObject>
#include <QQuickItem>

class QQuickWindow;

// The display's on-screen area ("osaObject"): an item of a type of its own,
// so the session logic can find it by type and name.
//
// At a session's end the posts' holder is hidden until they are gone. The
// first time an item is hidden, the scene graph puts an opacity node above
// its children and moves all their nodes under it before the hide takes
// them out: with 4,096 posts the software renderer took ~32,800 nodes out,
// walked them all in again and took them out once more, in the frame after
// the leave. The area is therefore hidden for one frame as soon as its
// window draws, while it holds nothing, so that the node is there from the
// start and a later hide only takes the area's nodes out.
class OnScreenArea : public QQuickItem {
    Q_OBJECT

public:
    explicit OnScreenArea(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void HideForAFrame();
    void ShowAfterTheFrame();

    QMetaObject::Connection m_waiting;
    // Hidden here, not by the session's end.
    bool m_hiddenForTheNode = false;
    bool m_nodeMade = false;
};
