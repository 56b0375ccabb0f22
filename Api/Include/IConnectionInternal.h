#pragma once

#include "IConnection.h"
#include "IRpc.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <chrono>
#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the SDK's own objects (media stream, media manager, administration
// and statistics objects) need of a connection beyond IConnection: its four
// channels, its up flag and the DSCP marking of its streams. Not for the
// SDK's callers. No accessor adds a reference or tests a flag; before
// IConnection::Initialize they give null pointers and nil ids.
class IConnectionInternal : public IConnection {
public:
    virtual IRpc* GetRpc() const = 0;
    virtual const UUID& GetConnectionId() const = 0;
    virtual IRpc* GetCallbacksRpc() const = 0;
    virtual const UUID& GetCallbacksConnectionId() const = 0;
    virtual IRpc* GetStreamRpc() const = 0;
    virtual const UUID& GetStreamConnectionId() const = 0;
    virtual IRpc* GetAudioStreamRpc() const = 0;
    virtual const UUID& GetAudioStreamConnectionId() const = 0;
    // Set when Initialize succeeds, cleared when any channel closes; read
    // without a lock from any thread.
    virtual bool IsConnected() const = 0;

    virtual RESULT SetStreamSocketDscpOption(int32_t dscp) = 0;
    virtual RESULT SetAudioStreamSocketDscpOption(int32_t dscp) = 0;

    // The cached curator tells how many references it and its kept network
    // object hold on this connection (1 or 2), so that the connection can let
    // the cache go when only they are left.
    virtual void SetCuratorSideReferences(const ICuration* curator, int32_t count) = 0;
    // Closes the stream channel for good, for a session that is ending: a
    // write or a wait for an answer there fails at once. Not a loss of the
    // connection: the other channels stay up.
    virtual void EndStreams() = 0;
    // Ends the connection as a loss does, for a display that cannot be kept
    // up with: the channels close and the listeners hear OnConnectionLost,
    // on a transport's notification thread. Returns at once.
    virtual void CloseAsLost() = 0;
    // Bounds this connection's own calls from now on (its unregistration
    // when it goes, among them) by one point in time, for a session that is
    // ending: a call past it fails at once with RESULT_TIMEOUT.
    virtual void SetCallDeadline(std::chrono::steady_clock::time_point deadline) = 0;

    // The internal side of a connection made by Connection::CreateInstance;
    // null for null or for any other IConnection.
    static IConnectionInternal* From(IConnection* connection) { return dynamic_cast<IConnectionInternal*>(connection); }
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
