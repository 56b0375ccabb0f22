#pragma once

// Shared pieces of the discovery tests: an observer that records events as
// text, a settable monotonic clock and announcement builders.

#include "DiscoveryImpl.h"
#include "RefHolder.h"
#include "SimDiscoverySender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

inline std::string Short(const UUID& id)
{
    return id.IsNil() ? std::string("nil") : id.ToString().substr(0, 8);
}

class EventRecorder : public IDiscovery::INotify {
public:
    void OnSystemFound(const UUID& id) override { Add("found:" + Short(id)); }
    void OnSystemLost(const UUID& id) override { Add("lost:" + Short(id)); }
    void OnSystemChanged(const UUID& id) override { Add("changed:" + Short(id)); }
    void OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed) override
    {
        std::string text = "tags:";
        for (const auto& tag : added) {
            text += "+" + tag.name;
        }
        for (const auto& tag : removed) {
            text += "-" + tag.name;
        }
        Add(text);
    }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }
    // Waits until an event equal to `event` has been recorded.
    bool WaitFor(const std::string& event, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& e : m_events) {
                if (e == event) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// A monotonic clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<uint64_t>> now = std::make_shared<std::atomic<uint64_t>>(1000000);
    DiscoveryImpl::Clock Function() const
    {
        auto value = now;
        return [value] { return value->load(); };
    }
    void Advance(uint64_t ms) { now->fetch_add(ms); }
};

// A display at 192.168.1.5:53100 as the simulator announces it; a null id
// sends none.
inline sim::SimAnnouncement Datagram(const char* id, const std::string& name, uint32_t flags,
                                     const std::string& attributes = "")
{
    sim::SimAnnouncement a;
    a.id = id == nullptr ? UUID() : UUID(id);
    a.name = name;
    a.ipv4 = 0xC0A80105u;
    a.port = 53100;
    a.flags = flags;
    a.attributes = attributes;
    return a;
}

// The listener binds on its first pass and polls about once a second, so a
// datagram is repeated until the expected event shows.
inline bool SendUntil(sim::SimDiscoverySender& sender, const sim::SimAnnouncement& a, EventRecorder& events,
                      const std::string& event)
{
    for (int i = 0; i < 40; ++i) {
        sender.Send(a);
        if (events.WaitFor(event, 250)) {
            return true;
        }
    }
    return false;
}

inline DiscoveryAnnouncement Announcement(const std::string& id, const std::string& name, uint32_t ipv4, uint16_t port,
                                          uint32_t flags, const std::string& attributes = "")
{
    DiscoveryAnnouncement a;
    a.id = id.empty() ? UUID() : UUID(id);
    a.name = name;
    a.ipv4 = ipv4;
    a.port = port;
    a.flags = flags;
    a.attributes = attributes;
    return a;
}

inline RefHolder<DiscoveryImpl> MakeDiscovery()
{
    IDiscovery* raw = nullptr;
    EXPECT_EQ(Discovery::CreateInstance(&raw), RESULT_OK);
    RefHolder<DiscoveryImpl> impl;
    impl.Attach(dynamic_cast<DiscoveryImpl*>(raw));
    return impl;
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
