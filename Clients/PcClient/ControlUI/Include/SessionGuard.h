#pragma once

#include "ClientLayer.h"
#include "CriticalSectionLock.h"

#include <cstdint>
#include <optional>

namespace tavrelo {
namespace vantorra {
namespace client {

class MediaController;
class PresenceManager;
class Publisher;

// The guarded call of the logic objects: holds the client layer's
// connection lock for its whole life, so the session cannot be torn down
// while one of its components is called, and hands the components out only
// while a session is up (null otherwise). It never makes a client layer:
// without one (the program ends) nothing is connected and Layer() is null.
// Never hold one across a modal dialog or a call into QML.
class SessionGuard {
public:
    SessionGuard();
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

    bool IsConnected() const { return m_connected; }
    ClientLayer* Layer() const { return m_layer; }
    MediaController* Media() const;
    PresenceManager* Presence() const;
    Publisher* Publishing() const;
    // Lets go of the lock before the end of the scope (the components are
    // then no longer handed out).
    void Release();

    // How many guards the GUI thread has made: each is a call that may wait
    // for a session component.
    static uint64_t GuiThreadGuardCount();

private:
    ClientLayer* m_layer;
    std::optional<CriticalSectionLock> m_lock;
    bool m_connected = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
