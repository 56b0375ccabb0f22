#pragma once

// The client layer against the display simulator: a simulator per test (in
// this process, or as a process of its own), the client layer's
// notifications as lines, and the connections the client opened.

#include "ClientLayerTestSupport.h"
#include "DisplaySimulator.h"
#include "EventLines.h"
#include "PresenceManager.h"
#include "TestPorts.h"
#include "TestProcess.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

constexpr uint32_t LOOPBACK = 0x7F000001u;

// The client layer's notifications, one line each, in arrival order.
class SessionEvents : public ClientLayer::INotify {
public:
    void SetLayer(ClientLayer* layer) { m_layer = layer; }

    void OnConnectedToDisplay(std::string displayName) override
    {
        // Runs under ConnectionLock: the session must be complete by now.
        const bool complete = m_layer->IsConnected() && m_layer->GetMediaController() != nullptr &&
                              m_layer->GetPresenceManager() != nullptr && m_layer->GetPublisher() != nullptr;
        Add("connected " + displayName + (complete ? " up" : " down"));
    }
    void OnConnectionRequestDenied(const UUID& id) override { Add("denied " + id.ToString()); }
    void OnDisconnectedByUser(std::string name) override { Add("closed " + name); }
    void OnDisconnectedFromDisplay() override { Add("disconnected"); }

    std::vector<std::string> Lines() { return m_lines.Lines(); }
    size_t Count(const std::string& prefix) { return m_lines.Count(prefix); }
    // Waits until `count` lines begin with the prefix.
    bool WaitFor(const std::string& prefix, size_t count = 1, int timeoutMs = 15000)
    {
        return m_lines.WaitFor(prefix, count, timeoutMs);
    }

private:
    void Add(const std::string& line) { m_lines.Add(line); }

    ClientLayer* m_layer = nullptr;
    tavrelo::test::EventLines m_lines;
};

// Who joins the session, as the user interface hears it.
class JoinWatcher : public PresenceManager::INotify {
public:
    void OnUserConnect(const IConnection::UserInfoStruct& user) override { joins.Add(user.displayName); }
    void OnUserDisconnect(const UUID&) override {}
    void OnUserHasPosts(const UUID&) override {}
    void OnUserHasNoPosts(const UUID&) override {}
    void OnUserTypeChange(const UUID&, int32_t, const UUID&) override {}
    void OnUserDisplayNameChange(const UUID&, std::string) override {}
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct&) override {}
    void OnUserConnectApprovalRequestDenied(const UUID&, const UUID&) override {}
    void OnUserConnectApprovalRequestCancelled(const UUID&) override {}
    void OnAuthenticationModeChange(int32_t) override {}
    void OnRemoteViewEnabledChange(bool) override {}
    void OnUserAudioActiveChanged(const UUID&, bool) override {}

    tavrelo::test::EventLines joins;
};

// The simulator's executable on three consecutive free ports with the
// options given, its output read line by line; killed (SIGKILL) on demand
// or at the end.
class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Kill(); }

    bool Start(const std::vector<std::string>& options = {})
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const uint16_t port = tavrelo::test::PickFreePort();
            int out[2];
            if (pipe(out) != 0) {
                return false;
            }
            // Its own folder for what it receives, and for its temporary
            // folder too (TMPDIR, first so that it wins): a killed process
            // cannot clean up after itself. Built before the fork: the child
            // only execs.
            std::vector<std::string> words{DISPLAY_SIM_PATH, "--port", std::to_string(port), "--media-folder",
                                           m_folder.Path("media")};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv = tavrelo::test::ExecVector(words);
            std::vector<std::string> settings = tavrelo::test::EnvironmentWith({"TMPDIR=" + m_folder.Path()});
            std::vector<char*> envp = tavrelo::test::ExecVector(settings);
            const pid_t child = fork();
            if (child < 0) {
                return false;
            }
            if (child == 0) {
                dup2(out[1], STDOUT_FILENO);
                close(out[0]);
                close(out[1]);
                execve(DISPLAY_SIM_PATH, argv.data(), envp.data());
                _exit(127);
            }
            close(out[1]);
            m_pid = child;
            m_output = out[0];
            if (WaitForLine("listening on ports", nullptr, 30000)) {
                m_port = port;
                return true;
            }
            Kill();  // a port was taken; try others
        }
        return false;
    }
    uint16_t Port() const { return m_port; }
    // Reads lines until one holds `part`; false at the end of the output or
    // when no line came for timeoutMs.
    bool WaitForLine(const std::string& part, std::string* line = nullptr, int timeoutMs = 20000)
    {
        return tavrelo::test::WaitForOutputLine(m_output, &m_buffer, part, line, timeoutMs);
    }
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_output >= 0) {
            close(m_output);
            m_output = -1;
        }
        m_buffer.clear();
    }

private:
    tavrelo::test::TempFolder m_folder{"display-sim-"};
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
    uint16_t m_port = 0;
};

class ClientLayerSessionTest : public ClientLayerTest {
protected:
    void SetUp() override
    {
        ClientLayerTest::SetUp();
        layer = ClientLayer::GetInstance();
        events.SetLayer(layer);
        layer->AddNotify(&events);
    }
    void TearDown() override
    {
        layer->Disconnect();
        layer->RemoveNotify(&events);
        ClientLayerTest::TearDown();
        if (sim) {
            sim->Stop();
        }
    }

    void StartSim(const tavrelo::sim::SimConfig& config = tavrelo::sim::SimConfig())
    {
        sim.reset(new tavrelo::sim::DisplaySimulator(config));
        ASSERT_EQ(sim->Start(), RESULT_OK);
    }
    // The simulator as the connecting screen hands it over.
    CommonDisplayInfo_t SimDisplay()
    {
        const tavrelo::sim::SimConfig config = sim->Config();
        CommonDisplayInfo_t display;
        display.id = config.display.id;
        display.name = config.display.name;
        display.ipv4Address = LOOPBACK;
        display.port = connectPort != 0 ? connectPort : sim->BasePort();
        return display;
    }
    // Connections the client opened for itself (each asks for the version
    // once); the recent displays' probes are left out.
    static size_t OwnConnections(tavrelo::sim::DisplaySimulator& display)
    {
        size_t count = 0;
        for (const auto& call : display.CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 5)) {
            count += call.request == std::string(1, '\0') ? 1 : 0;
        }
        return count;
    }
    // Connects as "Alice" to an open display and waits for the session.
    void ConnectAndWaitForSession()
    {
        AuthArguments_t args;
        args.userName = "Alice";
        const size_t sessions = events.Count("connected");
        ASSERT_EQ(layer->ConnectToDisplay(SimDisplay(), args), RESULT_OK);
        ASSERT_TRUE(events.WaitFor("connected", sessions + 1));
    }
    // What each call of one method asked, after the requester's user id.
    std::vector<std::string> RequestsAfterUser(const UUID& interfaceId, uint16_t method)
    {
        std::vector<std::string> requests;
        for (const auto& call : sim->CallsTo(interfaceId, method)) {
            requests.push_back(call.request.substr(16));
        }
        return requests;
    }
    tavrelo::sim::SimUser OwnUser()
    {
        for (const tavrelo::sim::SimUser& user : sim->Users()) {
            if (user.displayName == "Alice") {
                return user;
            }
        }
        ADD_FAILURE() << "Alice is not connected";
        return tavrelo::sim::SimUser();
    }

    ClientLayer* layer = nullptr;
    SessionEvents events;
    std::unique_ptr<tavrelo::sim::DisplaySimulator> sim;
    // Where the client connects when not to the simulator itself (a relay).
    uint16_t connectPort = 0;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
