#include "StatisticsImpl.h"

#include "FunctionGuard.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_STATISTICS("4dd0fc60-1350-11e3-8ffd-0800200c9a66");

namespace {
constexpr uint16_t METHOD_GET_STATISTICS = 0;
}  // namespace

RESULT StatisticsImpl::GetStatistics(StatisticsStruct* statistics)
{
    FUNCTION_GUARD_BEGIN
    // The frame's own refusals come first; a missing target is refused before any traffic.
    if (statistics == nullptr && m_initialized && m_connection->IsConnected()) {
        return RESULT_INVALID_POINTER;
    }
    return Call(CURATION_SITE, IID_STATISTICS, METHOD_GET_STATISTICS, nullptr, [&](IDataStream* reply) {
        reply->ReadUint64(statistics->counter1);
        reply->ReadUint64(statistics->counter2);
        reply->ReadUint64(statistics->counter3);
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
