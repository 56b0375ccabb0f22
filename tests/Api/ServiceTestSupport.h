#pragma once

// Shared pieces of the tests of the SDK's thin service proxies: a display
// and a logged-on client, the requests that reached
// the service and the calls back to the client.

#include "SdkTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace sdktest {

// Events as lines, in arrival order, from any thread.
class EventLines {
public:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// A display and a logged-on client, for one of the display's services.
class ServiceTest : public SimulatorTest {
protected:
    void StartService(const UUID& interfaceId)
    {
        m_interfaceId = interfaceId;
        ASSERT_NO_FATAL_FAILURE(StartSim());
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        userId = *connection->GetUserId();
        callbacksId = sim->ClientCallbackConnections().at(0);
    }
    void TearDown() override
    {
        connection.reset();
        SimulatorTest::TearDown();
    }
    // The requests of one method that reached the service, as received.
    std::vector<std::string> Requests(uint16_t method)
    {
        std::vector<std::string> bytes;
        for (const auto& call : sim->CallsTo(m_interfaceId, method)) {
            if (call.port == tavrelo::sim::SimPort::Main) {
                bytes.push_back(call.request);
            }
        }
        return bytes;
    }
    // One call back to the client; its status.
    RESULT Push(uint16_t callback, const std::string& payload)
    {
        return sim->PushObject(callbacksId, m_interfaceId, callback, payload);
    }

    Ref<IConnection> connection;
    UUID userId;
    UUID callbacksId;

private:
    UUID m_interfaceId;
};

}  // namespace sdktest
