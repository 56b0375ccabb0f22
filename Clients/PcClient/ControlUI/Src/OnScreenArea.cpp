#include "OnScreenArea.h"

#include <QQuickWindow>

void OnScreenArea::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || m_nodeMade) {
        return;
    }
    disconnect(m_waiting);
    if (m_hiddenForTheNode) {
        m_hiddenForTheNode = false;
        setVisible(true);
    }
    QQuickWindow* window = value.window;
    if (window == nullptr) {
        return;
    }
    if (window->isSceneGraphInitialized()) {
        HideForAFrame();
        return;
    }
    // A window that never draws makes no nodes: nothing to hide for.
    m_waiting = connect(window, &QQuickWindow::sceneGraphInitialized, this, &OnScreenArea::HideForAFrame,
                        Qt::QueuedConnection);
}

void OnScreenArea::HideForAFrame()
{
    disconnect(m_waiting);
    QQuickWindow* shown = window();
    if (shown == nullptr) {
        return;
    }
    m_hiddenForTheNode = true;
    setVisible(false);
    // Synchronised on the render thread with the GUI thread waiting: the
    // frame that follows took this item's state, its node included.
    m_waiting = connect(shown, &QQuickWindow::afterSynchronizing, this, &OnScreenArea::ShowAfterTheFrame,
                        Qt::QueuedConnection);
    shown->update();
}

void OnScreenArea::ShowAfterTheFrame()
{
    disconnect(m_waiting);
    m_nodeMade = true;
    if (m_hiddenForTheNode) {
        m_hiddenForTheNode = false;
        setVisible(true);
    }
}
