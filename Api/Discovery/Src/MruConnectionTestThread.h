#pragma once

#include "ConnectionMRUModel.h"
#include "RefHolder.h"
#include "Thread.h"

#include <cstdint>
#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

// One probe of a remembered display: a full connection attempt, after which
// the display is filed as available when it says it is. The thread deletes
// itself; it holds a counted reference to its model until then, so a model
// released meanwhile stays alive until its last probe has ended.
class MruConnectionTestThread : public Thread {
public:
    MruConnectionTestThread(uint32_t ipv4, uint16_t port, ConnectionMRUModel* model,
                            std::shared_ptr<ConnectionMRUModel::ProbeCounter> counter);

    bool ThreadFunc() override;

protected:
    ~MruConnectionTestThread() override;

private:
    uint32_t m_ipv4;
    uint16_t m_port;
    RefHolder<ConnectionMRUModel> m_model;
    std::shared_ptr<ConnectionMRUModel::ProbeCounter> m_counter;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
