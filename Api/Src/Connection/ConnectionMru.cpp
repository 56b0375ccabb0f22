#include "ConnectionMru.h"

// The recent-displays model and the Connection functions that reach it live
// with the discovery classes (Api/Discovery), which link into the SDK when
// they are built.
#if __has_include("MostRecentlyUsedList.h")
#include "MostRecentlyUsedList.h"
#define TAVRELO_HAVE_MRU_MODEL 1
#endif

namespace tavrelo {
namespace vantorra {
namespace client {

void RememberMostRecentlyUsedConnection(const DisplayInformation& display,
                                        const std::vector<uint8_t>& certificateFingerprint)
{
#ifdef TAVRELO_HAVE_MRU_MODEL
    CacheMostRecentlyUsedConnection(display, certificateFingerprint);
#else
    (void)display;
    (void)certificateFingerprint;
#endif
}

RESULT CheckMostRecentlyUsedPin(const UUID& displayId, const std::vector<uint8_t>& certificateFingerprint)
{
#ifdef TAVRELO_HAVE_MRU_MODEL
    return CheckDisplayCertificatePin(displayId, certificateFingerprint);
#else
    (void)displayId;
    (void)certificateFingerprint;
    return RESULT_OK;
#endif
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
