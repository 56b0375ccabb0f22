#pragma once

#include "IEncoder.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class VP8Encoder {
public:
    // Hands out an unconfigured encoder with the creator's reference.
    static RESULT CreateInstance(IEncoder** out);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
