#include "MruConnectionTestThread.h"

#include "FunctionGuard.h"
#include "IConnection.h"

namespace tavrelo {
namespace vantorra {
namespace client {

MruConnectionTestThread::MruConnectionTestThread(uint32_t ipv4, uint16_t port, ConnectionMRUModel* model,
                                                 std::shared_ptr<ConnectionMRUModel::ProbeCounter> counter)
    : Thread(true), m_ipv4(ipv4), m_port(port), m_counter(std::move(counter))
{
    m_model = model;
}

MruConnectionTestThread::~MruConnectionTestThread()
{
    Stop();
    // May be the model's last reference: its tear-down then runs here.
    m_model.Reset();
    if (m_counter) {
        m_counter->Finished();
    }
}

bool MruConnectionTestThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    IConnection* raw = nullptr;
    if (Succeeded(Connection::CreateInstance(m_ipv4, m_port, &raw, true, std::string(), true)) && raw != nullptr) {
        RefHolder<IConnection> connection;
        connection.Attach(raw);
        if (Succeeded(connection->Initialize(ConnectionMRUModel::PROBE_TIMEOUT_MS))) {
            DisplayInformation info;
            if (Succeeded(connection->GetDisplayInformation(&info)) && info.available) {
                // Listed with the port that answered, as it was remembered.
                info.port = m_port;
                m_model->AddAvailableDisplay(info);
            }
        }
    }
    StopFromThread();
    return false;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
