/*
 * Declares the object behind the authentication curation interface, which adds no state of its own
 * and relies on its CurationObject base for making calls.
 */
#pragma once

#include "CurationCallFrame.h"
#include "IAuthenticationCuration.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class AuthenticationCurationImpl : public CurationObject<IAuthenticationCuration> {
public:
    AuthenticationCurationImpl() = default;

    RESULT SetAuthenticationMode(uint32_t mode) override;
    RESULT GetAuthenticationMode(uint32_t* mode) override;
    RESULT SetRuntimeAuthenticationMode(uint32_t mode) override;
    RESULT GetRuntimeAuthenticationMode(uint32_t* mode) override;
    RESULT SetLocked(bool locked) override;
    RESULT GetLocked(bool* locked) override;

protected:
    // Protected, so outside code can neither delete the object directly nor create it on the
    // stack.
    ~AuthenticationCurationImpl() override = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
