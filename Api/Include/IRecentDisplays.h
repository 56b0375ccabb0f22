#pragma once

#include "DisplayInformation.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The recently used displays as the connection sees them: the list behind
// the Connection functions and the certificates pinned with it. The
// discovery library's recent-displays model implements it and registers
// itself; the connection never includes that library.
class IRecentDisplays : public virtual IRefCount {
public:
    // Whether a connection may go on. `endpoint` is what the user dialled
    // (RecentDisplays::EndpointText), `displayId` what the display reported
    // (nil before the version exchange), `fingerprint` the SHA-256 of the
    // certificate it presented (empty: it greeted without TLS).
    // RESULT_DISPLAY_IDENTITY_CHANGED, logged, when the endpoint or the id is
    // pinned to another certificate or a display known to speak TLS greets
    // without it; a result for which StoreUnusable holds when the pins
    // cannot be read now or kept at all.
    virtual RESULT CheckCertificatePin(const std::string& endpoint, const UUID& displayId,
                                       const std::vector<uint8_t>& fingerprint) = 0;
    // Records one authenticated connection; a TLS display's certificate is
    // pinned to its id and to the endpoint on first use.
    virtual RESULT CacheConnection(const DisplayInformation& display, const std::string& endpoint,
                                   const std::vector<uint8_t>& fingerprint) = 0;
    virtual RESULT ClearMRUList() = 0;
    virtual RESULT GetMRUList(std::vector<DisplayInformation>* list) = 0;
    virtual RESULT SetMruFilterTags(const std::vector<std::string>& tags) = 0;
    // No longer the process's recent displays: what they run on threads of
    // their own ends here, on the thread that lets them go, before that
    // thread's reference is given back. Otherwise a connection's passing
    // reference could be the last one, and the tear-down would run in a
    // thread it ends.
    virtual void Retire() {}
};

namespace RecentDisplays {

// Makes `displays` the process-wide recent displays (a reference is taken;
// null leaves none) and hands back the ones it replaces with their
// reference, or null.
IRecentDisplays* Exchange(IRecentDisplays* displays);
// Retires what Exchange handed back and gives back its reference (null:
// nothing).
void LetGo(IRecentDisplays* replaced);
// The current recent displays with a reference for the caller, or null.
IRecentDisplays* Current();

// True when a pin check failed because the recent displays cannot be used
// here (in use by another program, cannot be opened, of a newer version,
// cannot be stored), not because of the display.
bool StoreUnusable(RESULT r);

// The text of an endpoint a connection dials: the host name in lower case,
// or the dotted address, then ":" and the port.
std::string EndpointText(const std::string& hostName, uint32_t ipv4, uint16_t port);

}  // namespace RecentDisplays

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
