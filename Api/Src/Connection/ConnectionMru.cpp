#include "ConnectionMru.h"

// The recent-displays model and the Connection functions that reach it live
// with the discovery classes (Api/Discovery).
#include "MostRecentlyUsedList.h"

namespace tavrelo {
namespace vantorra {
namespace client {

void RememberMostRecentlyUsedConnection(const DisplayInformation& display,
                                        const std::vector<uint8_t>& certificateFingerprint)
{
    CacheMostRecentlyUsedConnection(display, certificateFingerprint);
}

RESULT CheckMostRecentlyUsedPin(const UUID& displayId, const std::vector<uint8_t>& certificateFingerprint)
{
    return CheckDisplayCertificatePin(displayId, certificateFingerprint);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
