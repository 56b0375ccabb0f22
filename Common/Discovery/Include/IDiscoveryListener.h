#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// One display announcement as the discovery listener hands it on. Lives on
// the listener thread's stack for the notification; observers copy it.
struct DiscoveryAnnouncement {
    UUID id;            // nil when the datagram has no display id line
    uint32_t ipv4 = 0;  // first octet in the most significant byte
    uint16_t port = 0;
    std::string name;
    uint32_t flags = 0;
    std::string attributes;  // "%0A" already turned into newlines
};

// Receives the displays' discovery datagrams on UDP port 55001.
class IDiscoveryListener : public virtual IRefCount {
public:
    class IDiscoveryListenerNotify : public virtual IRefCount {
    public:
        // Called on the listener thread; the result is not looked at.
        virtual RESULT OnDiscovery(const DiscoveryAnnouncement* record) = 0;
    };

    virtual RESULT Start(int32_t startWaitMs) = 0;
    virtual RESULT Stop() = 0;
    virtual RESULT AddNotify(IDiscoveryListenerNotify* observer) = 0;
    virtual RESULT RemoveNotify(IDiscoveryListenerNotify* observer) = 0;
};

// UDP port on which displays announce themselves.
constexpr uint16_t DISCOVERY_PORT = 55001;

namespace NetworkDiscoveryListener {
// `port` is kept for compatibility and not used: the listener always binds
// DISCOVERY_PORT. Datagrams must carry `serviceId` to be accepted.
RESULT CreateNetworkDiscoveryListener(uint16_t port, UUID serviceId, IDiscoveryListener** out);
}  // namespace NetworkDiscoveryListener

}  // namespace tavrelo
