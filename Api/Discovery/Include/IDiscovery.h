#pragma once

#include "INetworkCuration.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

struct DiscoveredDisplay;

// The displays present now, from the discovery datagrams and the directory
// service.
class IDiscovery : public virtual IRefCount {
public:
    // A display tag with the number of present displays that carry it. Tags
    // order and compare by name without regard to ASCII letter case; the
    // colour index and the count play no part.
    class Tag : public INetworkCuration::Tag {
    public:
        Tag() = default;
        Tag(const std::string& tagName, uint8_t tagColorIndex) : INetworkCuration::Tag(tagName, tagColorIndex) {}
        Tag(const Tag&) = default;
        Tag& operator=(const Tag&) = default;
        ~Tag() override = default;

        RESULT Deserialize(IDataStream* stream) override;
        RESULT Serialize(IDataStream* stream) const override;

        bool operator<(const Tag& other) const;
        bool operator==(const Tag& other) const;
        bool operator!=(const Tag& other) const { return !(*this == other); }

        uint32_t count = 0;
    };

    // Observers are called with the discovery lock held, on the thread that
    // delivered the record or on the expiry sweep.
    class INotify {
    public:
        virtual void OnSystemFound(const UUID& displayId) = 0;
        virtual void OnSystemLost(const UUID& displayId) = 0;
        virtual void OnSystemChanged(const UUID& displayId) { (void)displayId; }
        virtual void OnTagsChanged(std::vector<Tag> added, std::vector<Tag> removed)
        {
            (void)added;
            (void)removed;
        }

    protected:
        virtual ~INotify() = default;
    };

    virtual RESULT Initialize(std::string vdsHostName, uint16_t requiredFlags) = 0;
    virtual RESULT SetVdsHostName(std::string host) = 0;
    virtual RESULT AddNotify(INotify* notify) = 0;
    virtual RESULT RemoveNotify(INotify* notify) = 0;
    virtual RESULT StartDiscovery() = 0;
    virtual RESULT StopDiscovery() = 0;
    virtual RESULT GetDiscoveredCount(int* count) = 0;
    virtual RESULT GetDiscovered(std::vector<DiscoveredDisplay>* out, int applyTagFilter) = 0;
    virtual RESULT GetDiscoveredByName(std::string name, DiscoveredDisplay* out) = 0;
    virtual RESULT GetDiscoveredById(UUID id, DiscoveredDisplay* out) = 0;
    virtual RESULT GetDiscoveredTags(std::vector<Tag>* out, int applyTagFilter, int countMatchingOnly) = 0;
    virtual RESULT SetFilterTags(const std::vector<std::string>& tagNames) = 0;
    virtual RESULT ClearFilterTags() = 0;
};

// One present display as callers receive it.
struct DiscoveredDisplay {
    UUID id;  // nil for a display that announced none
    std::string name;
    uint32_t ipv4 = 0;  // first octet in the most significant byte
    uint16_t port = 0;
    uint8_t flagBits0To7 = 0;
    bool available = false;
    bool flagBit9 = false;
    int32_t flagBits12To13 = 0;
    bool locked = false;
    uint8_t userCount = 0;
    bool flagBit14 = false;
    // Whether the display passed the tag filter when its entry was last
    // updated; not recomputed when the filter changes.
    bool matchesFilterTags = false;
    std::set<IDiscovery::Tag> tags;
};

// What a user sees of a display: the id, the name (exactly), the address,
// the port, flag bits 11 to 14, the user count, the filter match and the tag
// names (without regard to case). The low flag byte and bits 8 and 9 are
// left out.
bool operator==(const DiscoveredDisplay& a, const DiscoveredDisplay& b);
bool operator!=(const DiscoveredDisplay& a, const DiscoveredDisplay& b);

namespace Discovery {
// Count one for the caller; the object does nothing until Initialize.
RESULT CreateInstance(IDiscovery** out);
}  // namespace Discovery

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
