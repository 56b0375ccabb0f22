#include "VantorraQmlLogic.h"

#include <QQuickItem>
#include <QQuickView>

namespace tavrelo {
namespace vantorra {
namespace client {

VantorraQmlLogic::VantorraQmlLogic(QObject* parent) : QObject(parent)
{
    ConnectCanvas();
}

VantorraQmlLogic::~VantorraQmlLogic() = default;

RESULT VantorraQmlLogic::Initialize(QQuickView* view)
{
    m_view = view;
    m_canvasScene.SetRoot(view != nullptr ? view->rootObject() : nullptr);
    return RESULT_OK;
}

void VantorraQmlLogic::displayConnected() {}

void VantorraQmlLogic::displayDisconnected() {}

void VantorraQmlLogic::triggerCloseAllMenus()
{
    emit closeAllMenus();
}

void VantorraQmlLogic::setIgnoreResize(bool aIgnore, float aScaleFactor)
{
    m_canvas.setIgnoreResize(aIgnore, aScaleFactor);
}

void VantorraQmlLogic::setIgnoreResize(bool aIgnore)
{
    setIgnoreResize(aIgnore, 1.0f);
}

void VantorraQmlLogic::onResize()
{
    m_canvas.onResize();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
