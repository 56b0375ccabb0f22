#pragma once

// Shared pieces of the SDK tests: a simulator per test, a connected client,
// and a listener that records the connection's events in order.

#include "AcceptAnyDisplay.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "ICuration.h"
#include "ILogStore.h"
#include "IRefCountImpl.h"
#include "IStatistics.h"
#include "Logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::sim::DisplaySimulator;
using tavrelo::sim::SimConfig;

constexpr uint32_t LOOPBACK = 0x7F000001u;

// A display that wants a password, in the given authentication mode.
inline SimConfig PasswordConfig(uint32_t mode, const std::string& password)
{
    SimConfig config;
    config.authenticationMode = mode;
    config.passwordRequired = true;
    config.password = password;
    return config;
}

// The usual hexadecimal SHA-1 digest of a text, from the sha1sum tool.
inline std::string Sha1sum(const std::string& text)
{
    // printf '%s' keeps the text byte for byte; single quotes in it are not used here.
    const std::string command = "printf '%s' '" + text + "' | sha1sum";
    FILE* pipe = popen(command.c_str(), "r");
    char hex[41] = {0};
    if (pipe == nullptr || std::fscanf(pipe, "%40s", hex) != 1) {
        hex[0] = 0;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return hex;
}

inline std::string Hex(const std::string& bytes)
{
    std::ostringstream out;
    for (unsigned char c : bytes) {
        out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
    }
    return out.str();
}

// Each 32-bit word of the usual digest in reverse byte order.
inline std::string WordSwapped(const std::string& hex)
{
    std::string out;
    for (size_t word = 0; word < 5; ++word) {
        for (int byte = 3; byte >= 0; --byte) {
            out += hex.substr(word * 8 + byte * 2, 2);
        }
    }
    return out;
}

// Holds one reference; releases it at scope end.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset()
    {
        if (p != nullptr) {
            T* old = p;
            p = nullptr;
            old->Release();
        }
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
    T* release()
    {
        T* old = p;
        p = nullptr;
        return old;
    }
};

// Records every event as one line of text, in arrival order.
class RecordingListener : public IConnection::INotify {
public:
    void OnConnectionLost() override { Add("lost"); }
    void OnConnectionClosedByUser(const std::string& text) override { Add("closed " + text); }
    void OnSessionKeyChange(bool changed) override { Add(std::string("sessionkey ") + (changed ? "1" : "0")); }
    void OnUserConnect(const IConnection::UserInfoStruct& user) override
    {
        AddUser(user);
        Add("connect " + user.displayName + " " + user.userId.ToString() + " " + std::to_string(user.userType) + " " +
            std::to_string(user.color));
    }
    void OnUserDisconnect(const UUID& userId) override { Add("disconnect " + userId.ToString()); }
    void OnRemoteViewEnabledChange(bool enabled) override { Add(std::string("remoteview ") + (enabled ? "1" : "0")); }
    void OnAuthenticationModeChange(uint32_t mode) override { Add("mode " + std::to_string(mode)); }
    void OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId) override
    {
        Add("type " + userId.ToString() + " " + std::to_string(newType) + " " + secondId.ToString());
    }
    void OnUserDisplayNameChange(const UUID& userId, const std::string& name) override
    {
        Add("name " + userId.ToString() + " " + name);
    }
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) override
    {
        AddUser(user);
        Add("approval " + user.displayName + " " + user.userId.ToString());
    }
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override
    {
        Add("denied " + userId.ToString() + " " + secondId.ToString());
    }
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override { Add("cancelled " + userId.ToString()); }
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override
    {
        Add("audio " + userId.ToString() + " " + (active ? "1" : "0"));
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // Waits until at least count events arrived.
    bool WaitFor(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_events.size() >= count; });
    }
    bool WaitForPrefix(const std::string& prefix, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& e : m_events) {
                if (e.compare(0, prefix.size(), prefix) == 0) {
                    return true;
                }
            }
            return false;
        });
    }
    size_t Count(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        size_t n = 0;
        for (const std::string& e : m_events) {
            n += e.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        }
        return n;
    }

    std::vector<IConnection::UserInfoStruct> Users()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_users;
    }

protected:
    void AddUser(const IConnection::UserInfoStruct& user)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_users.push_back(user);
    }

    // Notifies under the lock, so a test that wakes up and destroys the
    // listener cannot do so while this call still touches it.
    virtual void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<IConnection::UserInfoStruct> m_users;
};

// Captures every log line, to check what is and is not written.
class CapturingLogStore : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t level, const std::string& file, const std::string& function, int64_t time, uint32_t threadId,
               int32_t line, const std::string& message) override
    {
        (void)level;
        (void)file;
        (void)time;
        (void)threadId;
        (void)line;
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(function + ": " + message);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    bool Contains(const std::string& text)
    {
        for (const std::string& line : Lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Collects what the logger writes while it lives (at the given verbosity,
// set back to 0 afterwards).
class LogCapture {
public:
    explicit LogCapture(uint32_t verbosity = 0) : m_verbosity(verbosity)
    {
        m_store.Attach(new CapturingLogStore());
        if (Succeeded(GetLogger(&m_logger))) {
            if (m_verbosity != 0) {
                m_logger->SetVerbosity(m_verbosity);
            }
            m_logger->AddLogStore(m_store.Get());
        }
    }
    ~LogCapture() { Stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops collecting; what was collected stays readable.
    void Stop()
    {
        if (m_logger != nullptr) {
            m_logger->RemoveLogStore(m_store.Get());
            if (m_verbosity != 0) {
                m_logger->SetVerbosity(0);
            }
            m_logger->Release();
            m_logger = nullptr;
        }
    }
    CapturingLogStore* operator->() const { return m_store.Get(); }

private:
    uint32_t m_verbosity;
    RefHolder<CapturingLogStore> m_store;
    ILogger* m_logger = nullptr;
};

// A simulator started on free loopback ports.
class SimulatorTest : public ::testing::Test {
protected:
    // The client's calls are under test, not how costly the display makes
    // guessing: its password hash takes a thousand rounds, which on busy
    // cores under the sanitizers still answers well within a call's 5 s.
    static constexpr int kPasswordHashRounds = 1000;

    void StartSim(SimConfig config = SimConfig())
    {
        config.passwordHashRounds = kPasswordHashRounds;
        sim.reset(new DisplaySimulator(config));
        ASSERT_EQ(sim->Start(), RESULT_OK);
    }
    void TearDown() override
    {
        if (sim) {
            sim->Stop();
        }
    }

    RESULT Connect(Ref<IConnection>& connection, bool connectionTest = false)
    {
        RESULT r = Connection::CreateInstance(LOOPBACK, sim->BasePort(), connection.out(), connectionTest, "", false);
        if (Failed(r)) {
            return r;
        }
        return connection->Initialize(5000);
    }

    RESULT ConnectAndLogOn(Ref<IConnection>& connection, const std::string& name = "Alice",
                           const std::string& secret = "", const std::string& role = "MODERATOR")
    {
        // Which step failed, and on which side, is in the log of both ends;
        // a failed log-on shows it beside the failure.
        LogCapture log;
        RESULT r = Connect(connection);
        if (Succeeded(r)) {
            // The client layer sends the role word first and the display name third.
            r = connection->Authenticate(role, secret, name);
        }
        if (Failed(r)) {
            for (const std::string& line : log->Lines()) {
                std::fprintf(stderr, "log: %s\n", line.c_str());
            }
        }
        return r;
    }

    // Calls the clients made, leaving out the simulator's own pushes.
    std::vector<tavrelo::sim::SimCall> ClientCalls()
    {
        std::vector<tavrelo::sim::SimCall> calls;
        for (const auto& call : sim->Calls()) {
            if (call.port == tavrelo::sim::SimPort::Main) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    std::unique_ptr<DisplaySimulator> sim;
};

}  // namespace sdktest
