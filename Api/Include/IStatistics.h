#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// Three counters that the display keeps for this client's connection.
class IStatistics : public virtual IRefCount {
public:
    struct StatisticsStruct {
        uint64_t counter1 = 0;
        uint64_t counter2 = 0;
        uint64_t counter3 = 0;
    };

    virtual RESULT GetStatistics(StatisticsStruct* statistics) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
