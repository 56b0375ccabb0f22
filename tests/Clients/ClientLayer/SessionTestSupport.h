#pragma once

// A session's SDK side against the display-server simulator, for the
// session's components: a logged-on connection with its media manager and
// media layout, and the SDK listener on it. Events go in through the
// listener as the SDK would deliver them, or come from the simulator.

#include "CurationTestSupport.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "SDKListener.h"
#include "ServiceTestSupport.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sessiontest {

using namespace sdktest;

// The first eight hex digits of an id, "nil" for the nil id.
inline std::string Short(const UUID& id)
{
    return id.IsNil() ? "nil" : id.ToString().substr(0, 8);
}

inline std::string Shorts(const std::vector<UUID>& ids)
{
    std::string text = "[";
    for (const UUID& id : ids) {
        text += (text.size() > 1 ? "," : "") + Short(id);
    }
    return text + "]";
}

// Lines in arrival order, from any thread.
class Trace {
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }
    // Waits (bounded) until some line equals `line`.
    bool WaitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class SessionTest : public ServiceTest {
protected:
    void SetUp() override
    {
        MediaManager::RegisterWithConnections();
        ASSERT_NO_FATAL_FAILURE(StartService(tavrelo::sim::SIM_IID_MEDIA_MANAGER));
        ASSERT_EQ(connection->GetMediaManager(manager.out()), RESULT_OK);
        ASSERT_EQ(connection->GetMediaLayout(layout.out()), RESULT_OK);
        // The display's news of the own user comes before the listener.
        ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
        SDKListener* raw = nullptr;
        ASSERT_EQ(SDKListener::CreateInstance(&raw, connection.get()), RESULT_OK);
        listener.Attach(raw);
    }
    // Components that hold the listener go first.
    void TearDown() override
    {
        listener.Reset();
        layout.reset();
        manager.reset();
        ServiceTest::TearDown();
    }

    RESULT Listen() { return listener->StartListening(manager.get(), layout.get()); }
    // Returns once everything the listener has been given so far has run:
    // removing an observer that is not there waits for its turn.
    void Drain() { ASSERT_EQ(listener->RemoveNotify(static_cast<IConnection::INotify*>(&m_nobody)), RESULT_OK); }
    // The requests of one method that reached the display's main port.
    std::vector<std::string> RequestsTo(const UUID& interfaceId, uint16_t method)
    {
        std::vector<std::string> bytes;
        for (const auto& call : sim->CallsTo(interfaceId, method)) {
            if (call.port == tavrelo::sim::SimPort::Main) {
                bytes.push_back(call.request);
            }
        }
        return bytes;
    }

    Ref<IMediaManager> manager;
    Ref<IMediaLayout> layout;
    RefHolder<SDKListener> listener;

private:
    RecordingListener m_nobody;
};

}  // namespace sessiontest
