#pragma once

#include "DisplayInformation.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class ConnectionMRUModel;

// The process-wide recent-displays model behind the Connection functions
// (Connection::InitializeMostRecentlyUsedList and the others, declared in
// IConnection.h).

// Records one authenticated connection in the model; nothing without a
// model. The fingerprint is the SHA-256 of the display's TLS certificate,
// empty for a plain connection.
void CacheMostRecentlyUsedConnection(const DisplayInformation& display,
                                     const std::vector<uint8_t>& certificateFingerprint);

// RESULT_OK when no model exists, no fingerprint is kept for the display or
// it equals the one given; RESULT_FAIL, after a Severe log line naming both,
// when it differs.
RESULT CheckDisplayCertificatePin(const UUID& displayId, const std::vector<uint8_t>& certificateFingerprint);

// The current model with a reference added for the caller, or null.
ConnectionMRUModel* GetMostRecentlyUsedModel();

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
