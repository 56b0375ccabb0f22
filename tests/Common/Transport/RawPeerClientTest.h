#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>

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

    // A reader that waits with nothing to read ends at once whichever way
    // its connection closes: by this side, by the peer or with the
    // transport. open makes a connection with keep-alive running, so that
    // a reader left waiting would wait for seconds.
    void ExpectIdleReaderEndsAtOnceOnEveryClose(const std::function<tavrelo::RESULT(RawPeer*, tavrelo::UUID*)>& open)
    {
        using Clock = std::chrono::steady_clock;
        constexpr int kPromptMs = 3000;
        LogCapture log;
        enum Close { BY_THIS_SIDE, BY_PEER, WITH_THE_TRANSPORT };
        for (Close close : {BY_THIS_SIDE, BY_PEER, WITH_THE_TRANSPORT}) {
            SCOPED_TRACE(close);
            RawPeer peer;
            tavrelo::UUID id;
            ASSERT_EQ(tavrelo::RESULT_OK, open(&peer, &id));
            const size_t closed = m_recorder->CountEvents(tavrelo::TRANSPORT_EVENT_CLOSED);
            // Long enough for the reader to settle into its wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const Clock::time_point start = Clock::now();
            if (close == BY_THIS_SIDE) {
                ASSERT_EQ(tavrelo::RESULT_OK, m_transport->CloseConnection(id));
            } else if (close == BY_PEER) {
                peer.Close();
            } else {
                ASSERT_EQ(tavrelo::RESULT_OK, m_transport->Finalize());
            }
            if (close != WITH_THE_TRANSPORT) {
                EXPECT_TRUE(WaitUntil(
                    [&] { return m_recorder->CountEvents(tavrelo::TRANSPORT_EVENT_CLOSED) == closed + 1; }, kPromptMs));
            }
            if (close != BY_PEER) {
                EXPECT_TRUE(peer.WaitClosed(kPromptMs));
            }
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kPromptMs));
        }
        EXPECT_FALSE(log.Contains("Thread did not stop"));
    }

    tavrelo::ITransport* m_transport = nullptr;
    tavrelo::RefHolder<Recorder> m_recorder;
    RawListener m_listener;
};

}  // namespace transport_test
