/*
 * Declares a reference-counted statistics source that is built empty and takes its connection
 * through a separate Initialize call; the protected destructor leaves deletion to the reference
 * count, so outside code cannot delete it directly.
 */
#pragma once

#include "ConnectionImpl.h"
#include "IConnection.h"
#include "IRefCountImpl.h"
#include "IStatistics.h"
#include "RefHolder.h"

namespace tavrelo {
namespace vantorra {
namespace client {

extern const UUID IID_STATISTICS;

class StatisticsImpl : public IStatistics, public IRefCountImpl {
public:
    StatisticsImpl() = default;

    virtual RESULT Initialize(IConnection* connection);
    RESULT GetStatistics(StatisticsStruct* statistics) override;

protected:
    ~StatisticsImpl() override = default;

private:
    bool m_initialized = false;
    RefHolder<ConnectionImpl> m_connection;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
