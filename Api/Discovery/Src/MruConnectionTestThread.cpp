#include "MruConnectionTestThread.h"

#include "ConnectionMRUModel.h"
#include "FunctionGuard.h"
#include "IConnectionInternal.h"
#include "RefHolder.h"

#include <chrono>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// What a probe's connection may wait for its last call, its unregistration.
constexpr std::chrono::milliseconds kLastCallWait{500};

}  // namespace

MruConnectionTestThread::MruConnectionTestThread(uint32_t ipv4, uint16_t port, ConnectionMRUModel* model)
    : Thread(false), m_ipv4(ipv4), m_port(port), m_model(model)
{
}

MruConnectionTestThread::~MruConnectionTestThread()
{
    Stop();
}

bool MruConnectionTestThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    StopFromThread();
    IConnection* raw = nullptr;
    if (Succeeded(Connection::CreateInstance(m_ipv4, m_port, &raw, true, std::string(), true)) && raw != nullptr) {
        RefHolder<IConnection> connection;
        connection.Attach(raw);
        bool attempt = false;
        {
            std::lock_guard<std::mutex> lock(m_connectionLock);
            attempt = !m_aborted.load();
            if (attempt) {
                m_connection = connection.Get();
            }
        }
        if (attempt && Succeeded(connection->Initialize(ConnectionMRUModel::PROBE_TIMEOUT_MS))) {
            DisplayInformation info;
            if (Succeeded(connection->GetDisplayInformation(&info)) && info.available) {
                // Listed with the port that answered, as it was remembered.
                info.port = m_port;
                m_model->AddAvailableDisplay(info);
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_connectionLock);
            m_connection = nullptr;
        }
        // Out of Abort's reach from here: the unregistration as the
        // connection goes waits a moment at most, none once aborted. The
        // display drops what it kept for the probe when the connection
        // closes anyway.
        if (IConnectionInternal* internal = IConnectionInternal::From(connection.Get())) {
            internal->SetCallDeadline(std::chrono::steady_clock::now() +
                                      (m_aborted.load() ? std::chrono::milliseconds::zero() : kLastCallWait));
        }
    }
    m_model->ProbeFinished();
    return false;
    FUNCTION_GUARD_END
}

void MruConnectionTestThread::Abort()
{
    FUNCTION_GUARD_BEGIN
    RefHolder<IConnection> connection;
    {
        std::lock_guard<std::mutex> lock(m_connectionLock);
        m_aborted.store(true);
        connection = m_connection;
    }
    if (!connection) {
        return;
    }
    // Its last calls (the unregistration as it goes) fail at once.
    if (IConnectionInternal* internal = IConnectionInternal::From(connection.Get())) {
        internal->SetCallDeadline(std::chrono::steady_clock::now());
    }
    connection->AbortInitialize();
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
