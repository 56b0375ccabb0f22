#pragma once

namespace tavrelo {
namespace vantorra {
namespace client {

class ConnectionMRUModel;

// Connection::InitializeMostRecentlyUsedList (declared in IConnection.h) is
// defined with the model: it makes a new model the process-wide recent
// displays (IRecentDisplays.h).

// The current recent-displays model with a reference added for the caller,
// or null.
ConnectionMRUModel* GetMostRecentlyUsedModel();

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
