#include "VantorraQmlLogic.h"

namespace tavrelo {
namespace vantorra {
namespace client {

VantorraQmlLogic::VantorraQmlLogic(QObject* parent) : QObject(parent) {}

VantorraQmlLogic::~VantorraQmlLogic() = default;

RESULT VantorraQmlLogic::Initialize(QQuickView* view)
{
    m_view = view;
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
    m_ignoreResize = aIgnore;
    m_resizeScaleFactor = aIgnore ? aScaleFactor : 1.0f;
}

void VantorraQmlLogic::setIgnoreResize(bool aIgnore)
{
    setIgnoreResize(aIgnore, 1.0f);
}

void VantorraQmlLogic::onResize() {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
