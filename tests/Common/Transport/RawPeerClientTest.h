#pragma once

#include <cstdint>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "ITransport.h"
#include "RefHolder.h"
#include "TransportTestSupport.h"

namespace transport_test {

// A client-only transport under test whose peer is a raw socket the test
// drives, playing the display.
class RawPeerClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tavrelo::RESULT_OK, tavrelo::NetworkTransport::CreateInstance(0, 0, &m_transport));
        ASSERT_EQ(tavrelo::RESULT_OK, m_transport->Initialize(true, true));
        m_recorder.Attach(new Recorder());
        ASSERT_EQ(tavrelo::RESULT_OK, m_transport->AddNotify(m_recorder.Get()));
    }

    void TearDown() override
    {
        m_transport->Finalize();
        m_transport->Release();
    }

    // Opens a connection to the raw listener; serve plays the peer's side
    // once the connection is accepted.
    tavrelo::RESULT OpenServed(RawPeer* peer, tavrelo::UUID* id, uint32_t timeoutMs,
                               const std::function<void(RawPeer&)>& serve)
    {
        auto opening = std::async(std::launch::async, [&] {
            return m_transport->OpenConnection(kLoopback, m_listener.Port(), id, timeoutMs);
        });
        if (!m_listener.Accept(peer))
            return tavrelo::RESULT_FAIL;
        serve(*peer);
        return opening.get();
    }

    tavrelo::ITransport* m_transport = nullptr;
    tavrelo::RefHolder<Recorder> m_recorder;
    RawListener m_listener;
};

}  // namespace transport_test
