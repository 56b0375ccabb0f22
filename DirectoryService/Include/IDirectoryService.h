#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The directory service's interface: a list of display servers, asked for
// on one connection and delivered by the service's callback on another.
class IDirectoryService : public virtual IRefCount {
public:
    struct DisplayRecord {
        UUID id;
        std::string extraText;  // carried, not interpreted
        std::string name;
        uint32_t ipv4 = 0;  // first octet in the most significant byte
        uint16_t port = 0;
        uint32_t flags = 0;
        std::string attributes;  // empty in lists of protocol version 0
    };

    class INotify {
    public:
        virtual void OnDisplayEnumeration(std::vector<DisplayRecord> records, bool final) = 0;

    protected:
        virtual ~INotify() = default;
    };

    virtual RESULT Initialize(std::string address) = 0;
    virtual RESULT AddNotify(INotify* notify) = 0;
    virtual RESULT RemoveNotify(INotify* notify) = 0;
    virtual RESULT RequestDisplayEnumeration() = 0;
    virtual RESULT UpdateDisplay(const UUID& id, const std::string& extraText, const std::string& name,
                                 const uint32_t& ipv4, uint16_t port, uint32_t flags, std::string attributes) = 0;
};

// The interface id, also the object id of the client's callback receiver.
extern const UUID IID_DIRECTORY_SERVICE;
// Leads a notification that carries a protocol version.
extern const std::string DIRECTORY_NOTIFICATION_MARKER;

// Method numbers of the service and of the client's callback receiver.
constexpr uint16_t DIRECTORY_METHOD_REGISTER = 0;
constexpr uint16_t DIRECTORY_METHOD_UNREGISTER = 1;
constexpr uint16_t DIRECTORY_METHOD_REQUEST_DISPLAYS = 2;
constexpr uint16_t DIRECTORY_METHOD_UPDATE_DISPLAY = 4;
constexpr uint16_t DIRECTORY_CALLBACK_DISPLAY_LIST = 0;

// Calls go to this port; the service calls back through the next one.
constexpr uint16_t DIRECTORY_SERVICE_PORT = 53200;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
