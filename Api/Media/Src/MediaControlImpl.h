#pragma once

#include "IConnectionInternal.h"
#include "IMediaControl.h"
#include "IRefCountImpl.h"
#include "MediaCall.h"
#include "RefHolder.h"

#include <atomic>
#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's media-control service for one element: one remote call on
// the main connection per operation. Nothing changes after Initialize, so
// the calls need no lock of their own.
class MediaControlImpl : public IMediaControl, public IRefCountImpl {
public:
    MediaControlImpl() = default;

    RESULT SetMetadataVisible(bool visible) override;
    RESULT GetMetadataVisible(bool* out) override;
    RESULT SetScale(float scale) override;
    RESULT GetScale(float* first, float* second, float* third) override;
    RESULT SetMousePosition(float x, float y) override;

    virtual RESULT Initialize(IConnection* connection, UUID elementId);

protected:
    ~MediaControlImpl() override = default;

private:
    // Not initialised, not connected, else the call with the element id and
    // the user id ahead of write's arguments.
    RESULT Call(uint16_t method, const MediaCall::Writer& write, const MediaCall::Reader& read = MediaCall::Reader());

    std::atomic<bool> m_initialized{false};
    RefHolder<IConnectionInternal> m_connection;
    UUID m_elementId;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
