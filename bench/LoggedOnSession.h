/*
 * Starts a display simulator and logs a client on to it. Open builds a chain in order: simulator,
 * connection, logon, then the manager and layout obtained from that connection; a failing step
 * ends it with false. The destructor takes the chain down in reverse, so the object has to outlive
 * whatever uses its members.
 */
#pragma once

// A client logged on to the simulator over loopback as a moderator, with
// the session's media manager and media layout, for the client layer's
// benchmarks.

#include "AcceptAnyDisplay.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "RefHolder.h"

#include <memory>

namespace bench {

struct LoggedOnSession {
    std::unique_ptr<tavrelo::sim::DisplaySimulator> display;
    tavrelo::RefHolder<tavrelo::vantorra::client::IConnection> connection;
    tavrelo::RefHolder<tavrelo::vantorra::client::IMediaManager> manager;
    tavrelo::RefHolder<tavrelo::vantorra::client::IMediaLayout> layout;

    bool Open()
    {
        using namespace tavrelo;
        using namespace tavrelo::vantorra::client;
        sdktest::AcceptAnyDisplay::Register();
        MediaManager::RegisterWithConnections();
        display.reset(new sim::DisplaySimulator(sim::SimConfig()));
        if (Failed(display->Start())) {
            return false;
        }
        IConnection* raw = nullptr;
        // 0x7F000001 is 127.0.0.1. The port is read from the display only after Start has
        // succeeded.
        if (Failed(Connection::CreateInstance(0x7F000001u, display->BasePort(), &raw, false, "", false))) {
            return false;
        }
        connection.Attach(raw);
        if (Failed(connection->Initialize(5000)) || Failed(connection->Authenticate("MODERATOR", "", "Bench"))) {
            return false;
        }
        IMediaManager* rawManager = nullptr;
        IMediaLayout* rawLayout = nullptr;
        if (Failed(connection->GetMediaManager(&rawManager)) || Failed(connection->GetMediaLayout(&rawLayout))) {
            return false;
        }
        manager.Attach(rawManager);
        layout.Attach(rawLayout);
        display->WaitForQueuedPushes(10000);
        return true;
    }
    ~LoggedOnSession()
    {
        // The objects obtained from the connection are released before it, and the simulator they
        // talk to stops last.
        layout.Reset();
        manager.Reset();
        connection.Reset();
        // Null when Open was never called.
        if (display) {
            display->Stop();
        }
    }
};

}  // namespace bench
