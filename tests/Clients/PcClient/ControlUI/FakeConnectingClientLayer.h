/*
 * Answers the connecting logic from public fields and logs its actions as text, so a test can
 * compare what was asked and in what order. Actions such as connecting, fetching and setting tags
 * go through Record, while plain getters copy a field and leave no entry. Both
 * FetchAuthenticationInfo overloads end in Fetch, which may block its thread until OpenGate or
 * AbortConnecting is called from another one. One mutex and one condition variable serve the log,
 * the gate and both waits, and the mutex is not recursive, so Record must be called before an
 * override takes the lock.
 */
#pragma once

// A recording stand-in for the client layer the connecting logic talks to:
// lists and answers set by the test, every call written down in the order it
// happened, and a gate that holds the fetch until the test opens it.

#include "IConnectingClientLayer.h"

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The same n gives the same id each time, so a test can name a display without keeping the object:
// DisplayId(2) begins with 0xD15A0002.
inline UUID DisplayId(uint32_t n)
{
    return UUID(0xD15A0000u + n, 1, 2, 3);
}

// Id, address and port depend on n alone and match those of Recent(n), so one display can stand in
// both lists. Discovered(3, ...) gets ipv4 0x0A000003, which the call log shows as
// "0a000003:53100".
inline DiscoveredDisplay Discovered(uint32_t n, const std::string& name, bool locked = false, uint8_t users = 0)
{
    DiscoveredDisplay display;
    display.id = DisplayId(n);
    display.name = name;
    display.locked = locked;
    display.userCount = users;
    display.ipv4 = 0x0A000000u + n;
    display.port = 53100;
    return display;
}

inline DisplayInformation Recent(uint32_t n, const std::string& name)
{
    DisplayInformation display;
    display.id = DisplayId(n);
    display.name = name;
    display.ipv4 = 0x0A000000u + n;
    display.port = 53100;
    return display;
}

class FakeConnectingClientLayer : public IConnectingClientLayer {
public:
    // A download the test drives.
    class FakeDownload : public IUpgradeDownload {
    public:
        // The owner is borrowed, so the layer must outlive the downloads it creates.
        explicit FakeDownload(FakeConnectingClientLayer* owner) : m_owner(owner) {}
        RESULT Start() override
        {
            m_owner->Record("upgrade start");
            return RESULT_OK;
        }
        // Polling leaves no entry in the log. The download reports itself as running even when
        // upgradeError is set or after Stop, so a test ends it through the percentage or the error
        // text.
        void GetProgress(bool* running, int* percent, std::string* error) override
        {
            std::lock_guard<std::mutex> lock(m_owner->m_lock);
            *running = true;
            *percent = m_owner->upgradePercent;
            *error = m_owner->upgradeError;
        }
        bool IsRunning() override { return true; }
        void Stop() override { m_owner->Record("upgrade stop"); }

    private:
        FakeConnectingClientLayer* m_owner;
    };

    // Set by the test before the calls that read them.
    std::vector<DiscoveredDisplay> discovered;
    std::vector<DisplayInformation> recent;
    // Independent of the size of `discovered`; a test that needs the two to agree sets both.
    int32_t discoveredCount = 0;
    // Returned once a fetch passes the gate. authInfo is handed over even when this is a failure;
    // a fetch that does not get through returns RESULT_NOT_CONNECTED instead.
    RESULT fetchResult = RESULT_OK;
    IConnection::AuthenticationInfoStruct authInfo;
    DisplayInformation connectedDisplay;
    RESULT connectResult = RESULT_OK;
    bool allowClientUpdates = false;
    bool checkForUpdates = true;
    bool upgradeKey = true;
    std::string displayName = "Tester";
    int upgradePercent = 0;
    std::string upgradeError;
    std::vector<IDiscovery::Tag> discoveredTags;
    // Runs in each tag fetch, before it answers.
    std::function<void()> onFetchTags;
    // What the settings hold under the applied tags.
    std::vector<AppliedTag_t> storedTags;

    // Fetches wait for the gate while it is closed.
    void CloseGate()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gateOpen = false;
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gateOpen = true;
        // Fetch and WaitForFetchAtGate sleep on the same condition variable, so waking just one
        // thread could pick the wrong one.
        m_changed.notify_all();
    }
    // Waits (bounded) until a fetch waits at the closed gate.
    bool WaitForFetchAtGate()
    {
        // False means that no fetch arrived within 20 seconds. With the gate open, a fetch raises
        // and lowers the count under a single hold of the lock, so it goes unseen here.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waitingAtGate > 0; });
    }

    std::vector<std::string> Calls()
    {
        // The copy lets a test walk the log while other threads go on recording.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    // The calls from index `from` on that begin with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix, size_t from = 0)
    {
        std::vector<std::string> matching;
        const std::vector<std::string> all = Calls();
        // `from` counts in the whole log, not among the matches. A test can take Calls().size()
        // before a step and pass it here to see only what came after; an index past the end gives
        // an empty list.
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].compare(0, prefix.size(), prefix) == 0) {
                matching.push_back(all[i]);
            }
        }
        return matching;
    }
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(call);
        m_changed.notify_all();
    }

    // The pointer is not kept here or in AddDiscoveryNotification, so the fake sends no
    // notifications of its own.
    RESULT AddNotify(ClientLayer::INotify*) override
    {
        Record("add notify");
        return RESULT_OK;
    }
    RESULT RemoveNotify(ClientLayer::INotify*) override
    {
        Record("remove notify");
        return RESULT_OK;
    }
    RESULT AddDiscoveryNotification(IDiscovery::INotify*) override
    {
        Record("add discovery notification");
        return RESULT_OK;
    }
    RESULT RemoveDiscoveryNotification(IDiscovery::INotify*) override
    {
        Record("remove discovery notification");
        return RESULT_OK;
    }
    RESULT StartDiscoveryListening() override
    {
        Record("start discovery");
        return RESULT_OK;
    }
    void StopDiscoveryListening() override { Record("stop discovery"); }
    bool GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *list = discovered;
        return true;
    }
    bool GetMRUDisplays(std::vector<DisplayInformation>* list) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *list = recent;
        return true;
    }
    int32_t GetDiscoveredCount() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return discoveredCount;
    }
    // A display in both lists is answered from `recent`. For an unknown id, `info` is left as it
    // was.
    bool GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const DisplayInformation& display : recent) {
            if (display.id == displayId) {
                *info = CommonDisplayInfo_t{display.id, display.name, display.ipv4, display.port};
                return true;
            }
        }
        for (const DiscoveredDisplay& display : discovered) {
            if (display.id == displayId) {
                *info = CommonDisplayInfo_t{display.id, display.name, display.ipv4, display.port};
                return true;
            }
        }
        return false;
    }

    RESULT GetAppliedTags(std::vector<AppliedTag_t>* tags) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *tags = storedTags;
        return RESULT_OK;
    }
    RESULT ClearAppliedTags() override
    {
        Record("clear applied tags");
        std::lock_guard<std::mutex> lock(m_lock);
        storedTags.clear();
        return RESULT_OK;
    }
    RESULT SetAppliedTags(const std::vector<AppliedTag_t>& tags) override
    {
        // Tags "a" with colour 2 and "b" with colour 0 are logged as "set applied tags a:2 b:0";
        // an empty list leaves the bare words.
        std::string call = "set applied tags";
        for (const AppliedTag_t& tag : tags) {
            call += " " + tag.tagName + ":" + std::to_string(tag.colorIndex);
        }
        Record(call);
        std::lock_guard<std::mutex> lock(m_lock);
        storedTags = tags;
        return RESULT_OK;
    }
    bool GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags) override
    {
        // Called before the lock is taken, so the hook may use Record or the gate, and a change it
        // makes to discoveredTags is in this answer.
        if (onFetchTags) {
            onFetchTags();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        *tags = discoveredTags;
        return true;
    }
    RESULT SetFilterTags(const std::vector<std::string>& tagNames) override
    {
        std::string call = "filter";
        for (const std::string& name : tagNames) {
            call += " " + name;
        }
        Record(call);
        return RESULT_OK;
    }
    RESULT GetDisplayName(std::string* name) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *name = displayName;
        return RESULT_OK;
    }
    RESULT GetAllowClientUpdates(bool* allow) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *allow = allowClientUpdates;
        return RESULT_OK;
    }
    RESULT GetCheckForUpdates(bool* check) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *check = checkForUpdates;
        return RESULT_OK;
    }

    bool HasUpgradeKey() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return upgradeKey;
    }

    RESULT FetchAuthenticationInfo(const CommonDisplayInfo_t& display,
                                   IConnection::AuthenticationInfoStruct* info) override
    {
        return Fetch("fetch display " + display.name, info);
    }
    RESULT FetchAuthenticationInfo(uint32_t ipv4Address, uint16_t port,
                                   IConnection::AuthenticationInfoStruct* info) override
    {
        return Fetch("fetch " + Address(ipv4Address, port), info);
    }
    RESULT GetConnectedDisplayInfo(DisplayInformation* info) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *info = connectedDisplay;
        return RESULT_OK;
    }
    RESULT ConnectToDisplay(const CommonDisplayInfo_t& display, const AuthArguments_t& args) override
    {
        // Connecting does not wait at the gate; connectResult comes back at once.
        Record("connect display " + display.name + Arguments(args));
        std::lock_guard<std::mutex> lock(m_lock);
        return connectResult;
    }
    RESULT ConnectToDisplay(uint32_t ipv4Address, uint16_t port, const AuthArguments_t& args) override
    {
        Record("connect " + Address(ipv4Address, port) + Arguments(args));
        std::lock_guard<std::mutex> lock(m_lock);
        return connectResult;
    }
    RESULT CancelConnection() override
    {
        Record("cancel");
        return RESULT_OK;
    }
    // As the client layer's: a fetch at the closed gate gives up at once.
    void AbortConnecting() override
    {
        Record("abort");
        std::lock_guard<std::mutex> lock(m_lock);
        // A count rather than a flag: it ends the fetches already waiting, while one that starts
        // later takes the new count as its base and waits again.
        ++m_aborts;
        m_changed.notify_all();
    }
    void DisconnectFromDisplay() override { Record("disconnect"); }
    std::string GetConnectionErrorMsgFromResult(RESULT result) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "text of 0x%08x", static_cast<unsigned>(result));
        return text;
    }
    std::unique_ptr<IUpgradeDownload> CreateUpgradeDownload(const DisplayInformation& display) override
    {
        Record("upgrade create " + display.name);
        return std::make_unique<FakeDownload>(this);
    }

private:
    static std::string Address(uint32_t ipv4Address, uint16_t port)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%08x:%u", ipv4Address, port);
        return text;
    }
    static std::string Arguments(const AuthArguments_t& args)
    {
        // The four fields appear in this order even when empty, so an expected entry must spell
        // out each, as in " user= role= password= key=".
        return " user=" + args.userName + " role=" + args.role + " password=" + args.password +
               " key=" + args.screenKey;
    }
    RESULT Fetch(const std::string& call, IConnection::AuthenticationInfoStruct* info)
    {
        // Logged before the wait, so a test sees the call while the fetch is still held.
        Record(call);
        std::unique_lock<std::mutex> lock(m_lock);
        const int aborts = m_aborts;
        ++m_waitingAtGate;
        m_changed.notify_all();
        // Waiting releases the lock, which lets other threads open the gate or abort. The limit is
        // longer than the 20 seconds of WaitForFetchAtGate and keeps a forgotten gate from hanging
        // the run for good.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_gateOpen || m_aborts != aborts; });
        --m_waitingAtGate;
        // Covers an abort and a timeout alike. Because the gate itself is tested, a fetch that was
        // aborted but finds the gate open by now still gets its answer.
        if (!m_gateOpen) {
            return RESULT_NOT_CONNECTED;
        }
        *info = authInfo;
        return fetchResult;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    bool m_gateOpen = true;
    int m_waitingAtGate = 0;
    int m_aborts = 0;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
