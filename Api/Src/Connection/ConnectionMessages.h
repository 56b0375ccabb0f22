#pragma once

#include "DisplayInformation.h"
#include "IConnection.h"
#include "IDataStream.h"
#include "ResultCodes.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's calls into the client on the callbacks connection.
enum ConnectionCallbackId : uint16_t {
    CALLBACK_CONNECTION_CLOSED_BY_USER = 100,
    CALLBACK_USER_CONNECTED = 101,
    CALLBACK_USER_DISCONNECTED = 102,
    CALLBACK_USER_TYPE_CHANGED = 103,
    CALLBACK_SESSION_KEY_CHANGED = 104,  // not passed on
    CALLBACK_APPROVAL_REQUESTED = 105,
    CALLBACK_APPROVAL_DENIED = 106,
    CALLBACK_APPROVAL_CANCELLED = 107,
    CALLBACK_AUTHENTICATION_MODE_CHANGED = 108,
    CALLBACK_REMOTE_VIEW_ENABLED_CHANGED = 109,
    CALLBACK_USER_DISPLAY_NAME_CHANGED = 110,
    CALLBACK_USER_AUDIO_ACTIVE_CHANGED = 111,
};

// The connection's replies and the display's callbacks, read from their
// bytes alone (no connection, no socket). Counts come from the display and
// never reach past the bytes present.
class ConnectionMessages {
public:
    // Reply of the version call, read field by field into `info`, which
    // keeps its earlier values where the reply says so. The protocol version
    // goes to *version when present. The address the display reports is
    // replaced by `connectionAddress`, the one the client reached it at.
    static void ReadVersionReply(IDataStream* reply, uint32_t connectionAddress, uint32_t* version,
                                 DisplayInformation* info);
    static void ReadAuthenticationRequirements(IDataStream* reply, IConnection::AuthenticationInfoStruct* info);
    // Appends the users of the reply, stopping at the first one not whole.
    static void ReadConnectedUsers(IDataStream* reply, std::vector<IConnection::UserInfoStruct>* users);
    // One user record; negative when a field was missing.
    static RESULT ReadUserInfo(IDataStream* stream, IConnection::UserInfoStruct* user);

    // One callback. On success *deliver, when set, calls the listener
    // operation the callback stands for with its decoded arguments; it is
    // left empty for the callbacks passed on to nobody. A failure is the
    // status for the display, and no listener hears of the call.
    using Delivery = std::function<void(IConnection::INotify*)>;
    static RESULT DecodeCallback(uint16_t callbackId, IDataStream* request, Delivery* deliver);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
