#pragma once

#include "DisplayInformation.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The connection's hooks into the process-wide recent-displays model, which
// lives with the discovery classes; without that model they do nothing.

// Records a display that the user authenticated with; the fingerprint is the
// SHA-256 of its TLS certificate, empty for a plain connection.
void RememberMostRecentlyUsedConnection(const DisplayInformation& display,
                                        const std::vector<uint8_t>& certificateFingerprint);

// RESULT_OK when no pin is kept for the display or it matches; a failure
// when the display presents another certificate than the one remembered.
RESULT CheckMostRecentlyUsedPin(const UUID& displayId, const std::vector<uint8_t>& certificateFingerprint);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
