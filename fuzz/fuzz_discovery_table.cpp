// Announcements with arbitrary attribute strings and tag lists, from either
// source, into the discovery table on an injected clock, with filters set
// and entries expired between them. The table stays within its caps, each
// tag is reported added once before it is reported removed, and once every
// entry has expired nothing and no tag is left.
#include "DiscoveryAttributes.h"
#include "DiscoveryImpl.h"
#include "RefHolder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

std::atomic<uint64_t> g_nowMs{1};

// The tags the table holds, as its reports tell them.
class TagLedger : public IDiscovery::INotify {
public:
    void OnSystemFound(const UUID&) override {}
    void OnSystemLost(const UUID&) override {}
    void OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed) override
    {
        for (const IDiscovery::Tag& tag : added) {
            if (!present.insert(tag).second) {
                __builtin_trap();
            }
        }
        for (const IDiscovery::Tag& tag : removed) {
            if (present.erase(tag) != 1) {
                __builtin_trap();
            }
        }
    }
    std::set<IDiscovery::Tag> present;
};

struct Fixture {
    Fixture()
    {
        discovery.Attach(new DiscoveryImpl());
        discovery->SetClock([] { return g_nowMs.load(); });
        discovery->Initialize(std::string(), 0);
        discovery->AddNotify(&ledger);
    }
    RefHolder<DiscoveryImpl> discovery;
    TagLedger ledger;
};

UUID IdOf(uint8_t index)
{
    if (index == 0) {
        return UUID();
    }
    char text[] = "00000000-0000-4000-8000-000000000000";
    text[35] = "0123456789abcdef"[index & 0xF];
    return UUID(std::string(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* const fixture = new Fixture();
    DiscoveryImpl* discovery = fixture->discovery.Get();
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            g_nowMs += input.ConsumeIntegralInRange<uint64_t>(0, 2 * DiscoveryImpl::DIRECTORY_TIME_TO_LIVE_MS);
            discovery->ExpireEntries();
            break;
        case 1: {
            std::vector<std::string> names;
            for (uint8_t n = input.ConsumeIntegralInRange<uint8_t>(0, 3); n > 0; --n) {
                names.push_back(input.ConsumeRandomLengthString(16));
            }
            if (names.empty()) {
                discovery->ClearFilterTags();
            } else {
                discovery->SetFilterTags(names);
            }
            break;
        }
        default: {
            // A few ids, names and networks, so that entries are met again.
            DiscoveryAnnouncement record;
            record.id = IdOf(input.ConsumeIntegralInRange<uint8_t>(0, 15));
            record.name = input.ConsumeRandomLengthString(32);
            record.ipv4 = input.ConsumeBool() ? 0x0A000001u : 0xC0A80001u + input.ConsumeIntegral<uint8_t>();
            record.port = 4000;
            record.flags = input.ConsumeIntegral<uint32_t>();
            record.attributes = input.ConsumeRandomLengthString(2048);
            discovery->OnDiscoveryInternal(&record, input.ConsumeBool() ? 1 : 0);
            g_nowMs += input.ConsumeIntegralInRange<uint64_t>(0, 1000);
            break;
        }
        }
        std::vector<DiscoveredDisplay> displays;
        discovery->GetDiscovered(&displays, 0);
        if (displays.size() > DiscoveryImpl::MAX_DISPLAYS) {
            __builtin_trap();
        }
        for (const DiscoveredDisplay& display : displays) {
            if (display.tags.size() > DiscoveryAttributes::MAX_TAGS ||
                display.name.size() > DiscoveryImpl::MAX_NAME_BYTES) {
                __builtin_trap();
            }
        }
    }
    // Past every time to live: the table and its tags are empty again.
    g_nowMs += DiscoveryImpl::DIRECTORY_TIME_TO_LIVE_MS + 1;
    discovery->ExpireEntries();
    int count = -1;
    std::vector<IDiscovery::Tag> tags;
    discovery->GetDiscoveredCount(&count);
    discovery->GetDiscoveredTags(&tags, 0, 0);
    if (count != 0 || !tags.empty() || !fixture->ledger.present.empty()) {
        __builtin_trap();
    }
    return 0;
}
