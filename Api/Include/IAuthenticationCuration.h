#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// How the display admits users. The values are the display's; the client
// passes them through.
class IAuthenticationCuration : public virtual IRefCount {
public:
    virtual RESULT SetAuthenticationMode(uint32_t mode) = 0;
    virtual RESULT GetAuthenticationMode(uint32_t* mode) = 0;
    virtual RESULT SetRuntimeAuthenticationMode(uint32_t mode) = 0;
    virtual RESULT GetRuntimeAuthenticationMode(uint32_t* mode) = 0;
    virtual RESULT SetLocked(bool locked) = 0;
    virtual RESULT GetLocked(bool* locked) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
