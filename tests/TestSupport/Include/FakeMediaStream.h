#pragma once

// A media stream that stands in for the display's service: each record
// comes back as the display would read it, the size its sender declared and
// the payload bytes after it; Begin and End succeed unless overridden. The
// element id is nil, the display 1920x1080. Header only, so the support
// library itself needs no SDK; its users link ApiMedia.

#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "NetworkDataStream.h"

#include <cstdint>
#include <string>

namespace tavrelo::test {

class FakeMediaStream : public vantorra::client::IMediaStream, public IRefCountImpl {
public:
    RESULT Begin() override { return RESULT_OK; }
    RESULT End() override { return RESULT_OK; }
    RESULT WaitForSendQueue(uint32_t, uint32_t) override { return RESULT_OK; }
    RESULT WaitUntilEndCanAnswer(uint32_t) override { return RESULT_OK; }
    RESULT CreateStream(IDataStream** out, uint32_t size) override
    {
        CreateNetworkDataStream(out);
        (*out)->WriteUint32(size);
        return RESULT_OK;
    }
    RESULT Write(IDataStream* data, bool wait) final
    {
        uint32_t declared = 0;
        data->ReadUint32(declared);
        std::string bytes;
        uint32_t length = 0;
        data->ReadRemaining(bytes, length);
        return OnRecord(declared, bytes, wait);
    }
    RESULT GetMediaId(UUID* out) override
    {
        *out = UUID();
        return RESULT_OK;
    }
    RESULT GetDisplayResolutionDimensions(uint32_t* out) override
    {
        out[0] = 1920;
        out[1] = 1080;
        return RESULT_OK;
    }

protected:
    // One record: the size given to CreateStream and the bytes written after
    // it; the result is Write's.
    virtual RESULT OnRecord(uint32_t declaredSize, const std::string& bytes, bool wait) = 0;
};

}  // namespace tavrelo::test
