/*
 * A QObject that holds no set-up work beyond raising its initialized flag.
 */
#include "VantorraStyleLogic.h"

namespace tavrelo {
namespace vantorra {
namespace client {

VantorraStyleLogic::VantorraStyleLogic(QObject* parent) : QObject(parent) {}

VantorraStyleLogic::~VantorraStyleLogic() = default;

// Cannot fail; a repeated call changes nothing more.
RESULT VantorraStyleLogic::Initialize()
{
    m_initialized = true;
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
