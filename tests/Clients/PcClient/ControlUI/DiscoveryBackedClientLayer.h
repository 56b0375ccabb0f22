#pragma once

// The recording client layer with a real discovery object behind it: the
// discovered displays, their count and their tags are the discovery's, and
// the connecting logic's discovery observer is registered with it. Whoever
// feeds the discovery object (through the listener's entry point) plays the
// network.

#include "DiscoveryImpl.h"
#include "FakeConnectingClientLayer.h"

#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

class DiscoveryBackedClientLayer : public FakeConnectingClientLayer {
public:
    // The discovery object must outlive the layer's last use.
    explicit DiscoveryBackedClientLayer(DiscoveryImpl* discovery) : m_discovery(discovery) {}
    RESULT AddDiscoveryNotification(IDiscovery::INotify* notify) override { return m_discovery->AddNotify(notify); }
    RESULT RemoveDiscoveryNotification(IDiscovery::INotify* notify) override
    {
        return m_discovery->RemoveNotify(notify);
    }
    bool GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list) override
    {
        return Succeeded(m_discovery->GetDiscovered(list, 1));
    }
    int32_t GetDiscoveredCount() override
    {
        int count = 0;
        m_discovery->GetDiscoveredCount(&count);
        return count;
    }
    bool GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags) override
    {
        return Succeeded(m_discovery->GetDiscoveredTags(tags, 0, 1));
    }

private:
    DiscoveryImpl* m_discovery;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
