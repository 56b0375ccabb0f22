/*
 * Fetches three 64-bit counters in one remote call made through its CurationObject base.
 */
#pragma once

#include "CurationCallFrame.h"
#include "IStatistics.h"

namespace tavrelo {
namespace vantorra {
namespace client {

extern const UUID IID_STATISTICS;

class StatisticsImpl : public CurationObject<IStatistics> {
public:
    StatisticsImpl() = default;

    RESULT GetStatistics(StatisticsStruct* statistics) override;

protected:
    // Protected, so outside code cannot delete the object directly.
    ~StatisticsImpl() override = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
