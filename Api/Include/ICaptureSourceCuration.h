/*
 * Declares the calls for managing a display's capture inputs, along with the records they
 * exchange. GetCaptureSources supplies the ids that the calls for a single source take.
 * VideoCapability is a wire record with a fixed layout, checked at compile time.
 */
#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's capture inputs.
class ICaptureSourceCuration : public virtual IRefCount {
public:
    struct CaptureSource {
        // Declared because the constructor below suppresses the implicit one, and a vector needs
        // it to grow by resize.
        CaptureSource() = default;
        CaptureSource(const UUID& sourceId, const std::string& sourceName, const std::string& sourceNickname)
            : id(sourceId), name(sourceName), nickname(sourceNickname)
        {
        }
        UUID id;
        std::string name;
        std::string nickname;
    };

    // Travels as exactly 32 raw little-endian bytes, copied unchanged.
    struct VideoCapability {
        int32_t first = 1;
        int32_t second = 0;
        int32_t third = 0;
        // Fills bytes 12 to 15, so that the 8-byte double starts at 16, a multiple of its size,
        // without hidden padding.
        uint8_t reserved1[4];
        double fourth = 0.0;
        bool fifth = false;
        // Fills bytes 25 to 31 and brings the record to 32, a multiple of the double's alignment.
        uint8_t reserved2[7];
    };
    static_assert(sizeof(VideoCapability) == 32, "VideoCapability is a 32-byte wire record");
    // The size alone would not catch two swapped fields of equal width, so the offsets are checked
    // as well.
    static_assert(offsetof(VideoCapability, second) == 4 && offsetof(VideoCapability, third) == 8 &&
                      offsetof(VideoCapability, reserved1) == 12 && offsetof(VideoCapability, fourth) == 16 &&
                      offsetof(VideoCapability, fifth) == 24 && offsetof(VideoCapability, reserved2) == 25,
                  "VideoCapability fields sit at their wire offsets");

    // Takes no source id: this switch is for the feature as a whole, while SetCaptureSourceEnabled
    // acts on one source.
    virtual RESULT SetCaptureSourceFeatureEnabled(bool enabled) = 0;
    virtual RESULT GetCaptureSourceFeatureEnabled(bool* enabled) = 0;
    virtual RESULT GetCaptureSources(std::vector<CaptureSource>* sources) = 0;
    virtual RESULT GetCaptureSourceVideoCapabilities(const UUID& sourceId,
                                                     std::vector<VideoCapability>* capabilities) = 0;
    virtual RESULT SetCaptureSourceEnabled(const UUID& sourceId, bool enabled) = 0;
    virtual RESULT GetCaptureSourceEnabled(const UUID& sourceId, bool* enabled) = 0;
    virtual RESULT SetCaptureSourceNickname(const UUID& sourceId, const std::string& nickname) = 0;
    virtual RESULT GetCaptureSourceNickname(const UUID& sourceId, std::string* nickname) = 0;
    // The last value is unsigned here but signed in VideoCapability, so passing a capability's
    // third field on converts it.
    virtual RESULT SetCaptureSourceVideoFormat(const UUID& sourceId, int32_t first, int32_t second, uint32_t third) = 0;
    virtual RESULT GetCaptureSourceVideoFormat(const UUID& sourceId, int32_t* first, int32_t* second,
                                               uint32_t* third) = 0;
    virtual RESULT SetCaptureSourceAudioEnabled(const UUID& sourceId, bool enabled) = 0;
    virtual RESULT GetCaptureSourceAudioEnabled(const UUID& sourceId, bool* enabled) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
