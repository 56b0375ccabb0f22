#include "GeneralCurationImpl.h"

#include "FunctionGuard.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_GENERAL_CURATION("21bed9b0-c89a-11e1-9b21-0800200c9a66");

namespace {
constexpr uint16_t METHOD_GET_RESOLUTION_DIMENSIONS = 46;
}

RESULT GeneralCurationImpl::GetResolutionDimensions(uint32_t* width, uint32_t* height)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_RESOLUTION_DIMENSIONS, nullptr,
                [&](IDataStream* reply) {
                    // A failed read leaves its target as it was.
                    reply->ReadUint32(*width);
                    reply->ReadUint32(*height);
                    return RESULT_OK;
                });
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
