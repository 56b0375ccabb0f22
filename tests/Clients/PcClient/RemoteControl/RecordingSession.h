/*
 * Stands in for a remote control session, so that a test can read back the calls made and set
 * their answers. Calls that need a connection go through Session, which checks the configured
 * state before Record stores the text; the publishing calls reach it through Post, which also
 * fills in the id. One mutex guards the log, the configuration and the hold flags, as calls and
 * test may run on different threads. To catch a call midway, use HoldNextCall, then
 * WaitForHeldCall, then LetGo.
 */
#pragma once

#include "IRemoteControlSession.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace test {

// A session for the handler's tests: records every call as one line of
// text and answers as set. Without `connected` the session calls answer
// RESULT_NOT_CONNECTED, as the real one does.
class RecordingSession : public vantorra::client::IRemoteControlSession {
public:
    RESULT ConnectToDisplay(uint32_t ipv4, uint16_t port, const vantorra::client::AuthArguments_t& a) override
    {
        // Empty fields keep their separators: address 1, port 5000 and only the user name Ann give
        // "ConnectToDisplay 1 5000 Ann|||". The result is read before Record runs, so a Configure
        // during a hold does not change it.
        return Record("ConnectToDisplay " + std::to_string(ipv4) + " " + std::to_string(port) + " " + a.userName + "|" +
                          a.role + "|" + a.password + "|" + a.screenKey,
                      Current().connectResult);
    }
    RESULT Disconnect() override { return Record("Disconnect", RESULT_OK); }
    bool IsConnected() override
    {
        Record("IsConnected", RESULT_OK);
        // Read after Record, so a held call answers with the configuration in force once it is let
        // go.
        return Current().connected;
    }
    void GetDiscoveredDisplays(std::vector<vantorra::client::DiscoveredDisplay>* out) override
    {
        Record("GetDiscoveredDisplays", RESULT_OK);
        *out = Current().displays;
    }
    RESULT GetPublishedDesktopId(UUID* mediaId, bool* published) override
    {
        const Config config = Current();
        // Without a connection both outputs stay as the caller left them; with one, a nil
        // desktopId reports published as false.
        if (config.connected) {
            *mediaId = config.desktopId;
            *published = !config.desktopId.IsNil();
        }
        return Session("GetPublishedDesktopId");
    }
    RESULT PublishDesktop(UUID* mediaId) override { return Post("PublishDesktop", mediaId); }
    RESULT PublishWindow(WindowHandle window, UUID* mediaId) override
    {
        return Post("PublishWindow " + std::to_string(window), mediaId);
    }
    RESULT PublishImage(const std::string& path, UUID* mediaId) override
    {
        return Post("PublishImage " + path, mediaId);
    }
    RESULT PublishVideo(const std::string& path, UUID* mediaId) override
    {
        return Post("PublishVideo " + path, mediaId);
    }
    RESULT Unpublish(const UUID& mediaId) override { return Session("Unpublish " + mediaId.ToString()); }
    RESULT UnpublishAll() override { return Session("UnpublishAll"); }
    RESULT PlayVideo(const UUID& id) override { return Session("PlayVideo " + id.ToString()); }
    RESULT PauseVideo(const UUID& id) override { return Session("PauseVideo " + id.ToString()); }
    RESULT SeekVideo(const UUID& id, uint32_t s) override
    {
        return Session("SeekVideo " + id.ToString() + " " + std::to_string(s));
    }
    RESULT SetVideoLoop(const UUID& id, bool on) override
    {
        return Session("SetVideoLoop " + id.ToString() + (on ? " true" : " false"));
    }
    RESULT SetVideoVolume(const UUID& id, float volume) override
    {
        // std::to_string writes six decimals, so a volume of 0.5 is recorded as "0.500000".
        return Session("SetVideoVolume " + id.ToString() + " " + std::to_string(volume));
    }
    RESULT SetVideoMute(const UUID& id, bool on) override
    {
        return Session("SetVideoMute " + id.ToString() + (on ? " true" : " false"));
    }

    // The calls since the last look, and none after.
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> calls;
        // Swapping under the lock empties the log in the same step, so no call from another thread
        // is lost in between.
        calls.swap(m_calls);
        return calls;
    }

    // The next call is recorded and then waits to answer until let go;
    // the calls after it answer at once.
    void HoldNextCall()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A call refused for lack of a connection never reaches Record and so does not use up the
        // hold.
        m_holdNext = true;
    }
    bool WaitForHeldCall(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_holding; });
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Has no effect on a hold that is armed but not yet reached, so wait for the held call
        // first.
        m_holding = false;
        m_changed.notify_all();
    }

    // How the session answers; read on the server's reader threads.
    struct Config {
        bool connected = false;
        RESULT connectResult = RESULT_OK;
        RESULT sessionResult = RESULT_OK;
        UUID desktopId;
        UUID postedId{0x11111111u, 0x2222, 0x3333, 0x4444555566667777ull};
        std::vector<vantorra::client::DiscoveredDisplay> displays;
    };
    void Configure(const Config& config)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_config = config;
    }
    // Returns a copy, so callers use it without the lock. Don't call it with m_lock held: the
    // mutex is not recursive.
    Config Current()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_config;
    }

private:
    RESULT Record(const std::string& call, RESULT result)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_calls.push_back(call);
        if (m_holdNext) {
            // Cleared before the wait, which releases the lock, so that later calls pass while
            // this one is held. The wait has no timeout and ends only through LetGo.
            m_holdNext = false;
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_holding; });
        }
        return result;
    }
    RESULT Session(const std::string& call)
    {
        const Config config = Current();
        if (!config.connected) {
            // Returns before Record, so a refused call leaves no line in the log.
            return RESULT_NOT_CONNECTED;
        }
        return Record(call, config.sessionResult);
    }
    RESULT Post(const std::string& call, UUID* mediaId)
    {
        const RESULT result = Session(call);
        // On any other result the caller's id is left untouched.
        if (result == RESULT_OK) {
            *mediaId = Current().postedId;
        }
        return result;
    }

    std::mutex m_lock;
    // Signals both the start and the end of a hold, hence notify_all and a predicate on each wait.
    std::condition_variable m_changed;
    Config m_config;
    std::vector<std::string> m_calls;
    bool m_holdNext = false;
    bool m_holding = false;
};

}  // namespace test
}  // namespace tavrelo
