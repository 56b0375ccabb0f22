/*
 * Gives every capture source getter and setter the same fixed answer. None of them looks at its
 * arguments or reaches Call, so the answer does not depend on whether the object is initialized or
 * connected.
 */
#include "CaptureSourceCurationImpl.h"

#include "RefCountedBuffer.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Operations of this interface that the SDK does not carry yet answer
// RESULT_NOT_IMPLEMENTED without any traffic.

RESULT CaptureSourceCurationImpl::SetCaptureSourceFeatureEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceFeatureEnabled(bool*)
{
    // The flag is not written, so a caller must test the result before reading it.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSources(std::vector<CaptureSource>*)
{
    // The caller's list is neither cleared nor extended; old entries in it are not an answer.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceVideoCapabilities(const UUID&, std::vector<VideoCapability>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::SetCaptureSourceEnabled(const UUID&, bool)
{
    // Returns at once, with no settling delay.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceEnabled(const UUID&, bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::SetCaptureSourceNickname(const UUID&, const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceNickname(const UUID&, std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::SetCaptureSourceVideoFormat(const UUID&, int32_t, int32_t, uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceVideoFormat(const UUID&, int32_t*, int32_t*, uint32_t*)
{
    // All three targets keep their values, and null pointers do no harm because nothing is
    // dereferenced.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::SetCaptureSourceAudioEnabled(const UUID&, bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceAudioEnabled(const UUID&, bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
