#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's capture sources (its video inputs): listed, switched on and
// off, and watched. Obtained per connection with
// IConnection::GetCaptureSources.
class ICaptureSource : public virtual IRefCount {
public:
    struct CaptureSourceStruct {
        CaptureSourceStruct() = default;
        CaptureSourceStruct(const UUID& sourceId, const std::string& sourceName) : id(sourceId), name(sourceName) {}
        UUID id;
        std::string name;  // UTF-8 as the display sends it
    };

    // Called on the thread that delivers the display's calls, under the
    // object's lock: return quickly and never add or remove a listener of
    // the same object from inside.
    class INotify {
    public:
        virtual void OnCaptureSourceAdded(const CaptureSourceStruct& source) = 0;
        virtual void OnCaptureSourceRemoved(const UUID& sourceId) = 0;
        virtual void OnCaptureSourceEnabledChanged(const UUID& sourceId, bool enabled) = 0;

    protected:
        ~INotify() = default;
    };

    virtual RESULT AddNotify(INotify* listener) = 0;
    virtual RESULT RemoveNotify(INotify* listener) = 0;
    // Appends the display's sources, in its order, to *sources.
    virtual RESULT GetCaptureSources(std::vector<CaptureSourceStruct>* sources) = 0;
    // Always RESULT_NOT_IMPLEMENTED; neither argument is used.
    virtual RESULT GetCaptureSourceVideoCapabilities(const UUID& sourceId, uint64_t* capabilities) = 0;
    virtual RESULT SetCaptureSourceEnabled(const UUID& sourceId, bool enabled) = 0;
    virtual RESULT GetCaptureSourceEnabled(const UUID& sourceId, bool* enabled) = 0;
};

// The display's capture-source interface, also the id of its calls back.
extern const UUID IID_CAPTURE_SOURCE;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
