/*
 * Declares the capture source object that CurationImpl hands out. Connection binding, the
 * reference count and the remote call path come from CurationObject; this class adds the
 * operations and a lock around binding.
 */
#pragma once

#include "CurationCallFrame.h"
#include "ICaptureSourceCuration.h"

#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

// Create it with new and call Initialize before any other operation, as MakeObject does.
class CaptureSourceCurationImpl : public CurationObject<ICaptureSourceCuration> {
public:
    CaptureSourceCurationImpl() = default;

    // Binds once even when called from two threads at a time.
    RESULT Initialize(IConnection* connection) override;

    RESULT SetCaptureSourceFeatureEnabled(bool enabled) override;
    RESULT GetCaptureSourceFeatureEnabled(bool* enabled) override;
    RESULT GetCaptureSources(std::vector<CaptureSource>* sources) override;
    RESULT GetCaptureSourceVideoCapabilities(const UUID& sourceId, std::vector<VideoCapability>* capabilities) override;
    RESULT SetCaptureSourceEnabled(const UUID& sourceId, bool enabled) override;
    RESULT GetCaptureSourceEnabled(const UUID& sourceId, bool* enabled) override;
    RESULT SetCaptureSourceNickname(const UUID& sourceId, const std::string& nickname) override;
    RESULT GetCaptureSourceNickname(const UUID& sourceId, std::string* nickname) override;
    RESULT SetCaptureSourceVideoFormat(const UUID& sourceId, int32_t first, int32_t second, uint32_t third) override;
    RESULT GetCaptureSourceVideoFormat(const UUID& sourceId, int32_t* first, int32_t* second, uint32_t* third) override;
    RESULT SetCaptureSourceAudioEnabled(const UUID& sourceId, bool enabled) override;
    RESULT GetCaptureSourceAudioEnabled(const UUID& sourceId, bool* enabled) override;

protected:
    // Protected, so outside code can neither delete the object nor place one on the stack; its
    // life ends through the reference count.
    ~CaptureSourceCurationImpl() override = default;

private:
    // Guards Initialize only. The other operations do not take it, so binding must be finished
    // before they are used from another thread.
    std::mutex m_initializeLock;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
