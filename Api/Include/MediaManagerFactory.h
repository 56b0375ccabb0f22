#pragma once

#include "IConnection.h"
#include "ResultCodes.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The media manager lives in a library that builds on this one, so the
// connection makes its managers through a factory that library installs
// (MediaManager::RegisterWithConnections). The factory creates and
// initialises a manager for the connection and hands out one reference.
using MediaManagerFactory = RESULT (*)(IConnection* connection, IMediaManager** out);

// Without a factory IConnection::GetMediaManager answers RESULT_NOT_IMPLEMENTED.
void SetMediaManagerFactory(MediaManagerFactory factory);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
