/*
 * Starts a simulated display with one logged-on client and its media manager, and records what
 * that manager reports. A test calls StartDisplay first and usually Listen after it; from then on
 * a push through Display() travels over the connection to the manager and ends in the
 * RecordingMediaListener. The listener stores playback data and pixels before it adds the text
 * line, so a test that has waited for the line finds the data there. TearDown takes the listener
 * off the manager before either is destroyed.
 */
#pragma once

// Shared pieces of the media tests: a display with a logged-on client and
// its media manager, a listener that records every media callback as one
// line, and wire bytes written out by hand.

#include "CurationTestSupport.h"
#include "EventLines.h"
#include "IMediaManager.h"
#include "MediaManagerImpl.h"
#include "SdkTestSupport.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mediatest {

using namespace sdktest;
using tavrelo::sim::SimPort;

using tavrelo::test::WaitUntil;

// Two ids give "[a,b]" and an empty list gives "[]", so a callback with no ids still leaves a
// visible mark in its line.
inline std::string Ids(const std::vector<UUID>& ids)
{
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        out += (i == 0 ? "" : ",") + ids[i].ToString();
    }
    return out + "]";
}

// Every media callback as one line, in arrival order.
class RecordingMediaListener : public IMediaManager::INotify {
public:
    // Gives back the one reference held for each kept thumbnail. It takes no lock, so the listener
    // must be off the manager by then.
    ~RecordingMediaListener() override
    {
        for (auto& entry : m_thumbnails) {
            if (entry.second.pixels != nullptr) {
                entry.second.pixels->Release();
            }
        }
    }

    // The first word of a line is what Events and WaitFor match on, so changing it in one of these
    // callbacks breaks the tests that wait for it.
    void OnMediaElementCreated(const UUID& element, const UUID& user, const UUID& type, bool placed) override
    {
        Add("created " + element.ToString() + " " + user.ToString() + " " + type.ToString() + " " + B(placed));
    }
    void OnMediaElementDestroyed(const UUID& element, const UUID& user) override
    {
        Add("destroyed " + element.ToString() + " " + user.ToString());
    }
    void OnMediaStackCreated(const UUID& stack, const UUID& user, bool placed) override
    {
        Add("stack " + stack.ToString() + " " + user.ToString() + " " + B(placed));
    }
    void OnMediaStackDestroyed(const UUID& stack, const UUID& user, bool flag) override
    {
        // A word of its own and not a variant of "stack", because the prefix "stack" would
        // otherwise match both kinds of line.
        Add("unstack " + stack.ToString() + " " + user.ToString() + " " + B(flag));
    }
    void OnAddToMediaStack(const UUID& stack, const UUID& user, const std::vector<UUID>& ids,
                           const UUID& after) override
    {
        Add("add " + stack.ToString() + " " + user.ToString() + " " + Ids(ids) + " " + after.ToString());
    }
    void OnReorderMediaStack(const UUID& stack, const UUID& user, const std::vector<UUID>& ids,
                             const UUID& after) override
    {
        Add("reorder " + stack.ToString() + " " + user.ToString() + " " + Ids(ids) + " " + after.ToString());
    }
    void OnRemoveFromMediaStack(const UUID& stack, const UUID& user, const std::vector<UUID>& ids) override
    {
        Add("remove " + stack.ToString() + " " + user.ToString() + " " + Ids(ids));
    }
    void OnSetMediaStackFocusElement(const UUID& stack, const UUID& user, const UUID& element) override
    {
        Add("focus " + stack.ToString() + " " + user.ToString() + " " + element.ToString());
    }
    void OnMediaElementApprovalRequest(const UUID& element, const IMediaManager::ApprovalRequestStruct& r) override
    {
        Add("approval " + element.ToString() + " " + r.displayName + " " + std::to_string(r.first) + " " +
            std::to_string(r.second) + " " + std::to_string(r.third));
    }
    void OnMediaElementApprovalRequestCancelled(const UUID& element) override
    {
        Add("cancelled " + element.ToString());
    }
    void OnMediaElementApprovalRequestResult(const UUID& element, bool approved, const std::string& text) override
    {
        // The free text goes last, as it may hold spaces: a refusal reads "result <id> 0 No videos
        // today".
        Add("result " + element.ToString() + " " + B(approved) + " " + text);
    }
    void OnThumbnail(const UUID& element, uint32_t width, uint32_t height, RefCountedBuffer* pixels) override
    {
        // The reference keeps the pixels alive after the callback returns. It is taken before the
        // older one is released, so the same buffer arriving twice for an element is not freed in
        // between.
        pixels->AddRef();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Creates an entry with null pixels for a new element. For a known one the older
            // buffer is released first, so each element holds one reference at most.
            auto& kept = m_thumbnails[element];
            if (kept.pixels != nullptr) {
                kept.pixels->Release();
            }
            kept = Thumbnail{width, height, pixels};
        }
        // Added once the pixels are stored, so after waiting for "thumbnail" ThumbnailOf finds
        // them.
        Add("thumbnail " + element.ToString() + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void OnPlaybackEvent(const UUID& element, const IMediaManager::PlaybackEventStruct* event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Stored before the line is added: once WaitFor("playback", n) succeeds, Playback()
            // holds at least n events, unless Clear came in between.
            m_playback.push_back(*event);
        }
        std::ostringstream line;
        // Hexadecimal without a prefix, so flags 0x404 appear as "flags=404".
        line << "playback " << element.ToString() << " flags=" << std::hex << event->flags;
        Add(line.str());
    }
    void OnSupportedPostTypesChange(const std::set<int32_t>& codes, const std::string& all, const std::string& images,
                                    const std::string& videos) override
    {
        std::string list;
        // A set runs in ascending order, so the line does not depend on the order sent: codes 3
        // and 1 give "{1,3}".
        for (int32_t c : codes) {
            list += (list.empty() ? "" : ",") + std::to_string(c);
        }
        Add("posttypes {" + list + "} " + all + " | " + images + " | " + videos);
    }
    void OnAudioSharingStateChanged(bool sharing) override { Add("sharing " + B(sharing)); }
    void OnBuiltInAudioChanged(bool builtIn) override { Add("builtin " + B(builtIn)); }

    std::vector<std::string> Events() { return m_events.Lines(); }
    // Events that start with one of the prefixes, in order.
    std::vector<std::string> Events(const std::vector<std::string>& prefixes) { return m_events.Lines(prefixes); }
    // Counts the lines recorded since the last Clear, those already there included, so call Clear
    // first when waiting for something new.
    bool WaitFor(const std::string& prefix, size_t count = 1, int timeoutMs = 10000)
    {
        return m_events.WaitFor(prefix, count, timeoutMs);
    }
    // Empties the lines and the playback events but keeps the thumbnails. The two are cleared one
    // after the other, so call it while no callback is expected.
    void Clear()
    {
        m_events.Clear();
        std::lock_guard<std::mutex> lock(m_lock);
        m_playback.clear();
    }

    struct Thumbnail {
        uint32_t width = 0;
        uint32_t height = 0;
        RefCountedBuffer* pixels = nullptr;
    };
    // No pixels for an element that got no thumbnail; nothing is kept for it.
    Thumbnail ThumbnailOf(const UUID& element)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_thumbnails.find(element);
        // The copy carries no reference of its own. Its pixels stay valid until the element gets
        // another thumbnail or the listener is destroyed; take a reference to keep them longer.
        return it != m_thumbnails.end() ? it->second : Thumbnail();
    }
    std::vector<IMediaManager::PlaybackEventStruct> Playback()
    {
        // Returns a copy made under the lock, so the caller can walk through it while more events
        // arrive.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_playback;
    }

private:
    static std::string B(bool v) { return v ? "1" : "0"; }
    void Add(const std::string& event) { m_events.Add(event); }

    tavrelo::test::EventLines m_events;
    // Guards the thumbnails and the playback events; the lines are added outside it.
    std::mutex m_lock;
    std::map<UUID, Thumbnail> m_thumbnails;
    std::vector<IMediaManager::PlaybackEventStruct> m_playback;
};

// A display with the media-stream receiver on its stream port and one
// logged-on client that holds a media manager.
class MediaTest : public SimulatorTest {
protected:
    // Call it inside ASSERT_NO_FATAL_FAILURE, since a failed ASSERT ends this function and not the
    // test. The steps build on each other: the stream receiver is in place before the client
    // connects, and the user id is read after the log-on.
    void StartDisplay(const SimConfig& config = SimConfig())
    {
        MediaManager::RegisterWithConnections();
        ASSERT_NO_FATAL_FAILURE(StartSim(config));
        streams = new tavrelo::sim::SimMediaStreamReceiver();
        ASSERT_EQ(sim->RegisterStub(SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams), RESULT_OK);
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        userId = *connection->GetUserId();
        ASSERT_EQ(connection->GetMediaManager(manager.out()), RESULT_OK);
    }
    void Listen()
    {
        ASSERT_EQ(manager->AddNotify(&listener), RESULT_OK);
        // Waits until the display has received call 0 of the manager's service, so that events
        // pushed after Listen find a registered client.
        ASSERT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 0, 5000));
    }
    // Valid only while manager holds the object that StartDisplay obtained; the cast itself checks
    // nothing.
    MediaManagerImpl* Impl() { return static_cast<MediaManagerImpl*>(manager.get()); }
    void JoinOfThousandsOfThumbnails(tavrelo::sim::SimThumbnailCalls calls, bool tls = false);
    tavrelo::sim::SimMediaManager& Display() { return sim->MediaManager(); }
    // The requests of one method that reached the display, as bytes, without
    // the display's own callbacks of that number.
    std::vector<std::string> Requests(uint16_t method, const UUID& service = tavrelo::sim::SIM_IID_MEDIA_MANAGER)
    {
        std::vector<std::string> bytes;
        for (const auto& call : sim->CallsTo(service, method)) {
            if (call.port == SimPort::Main) {
                bytes.push_back(call.request);
            }
        }
        return bytes;
    }
    UUID CallbacksId()
    {
        // Takes the first listener the display knows, which is enough with one client, and gives a
        // default id when there is none.
        const auto listeners = Display().Listeners();
        return listeners.empty() ? UUID() : listeners.front();
    }
    void TearDown() override
    {
        // The manager may be gone already, because StartDisplay failed early or the test let go of
        // it.
        if (manager.get() != nullptr) {
            manager->RemoveNotify(&listener);
        }
        manager.reset();
        connection.reset();
        SimulatorTest::TearDown();
        // Null if StartDisplay did not get that far. The fixture's own reference goes after the
        // simulator, where the receiver was registered.
        if (streams != nullptr) {
            streams->Release();
        }
    }

    tavrelo::sim::SimMediaStreamReceiver* streams = nullptr;
    Ref<IConnection> connection;
    Ref<IMediaManager> manager;
    // Declared after manager and so destroyed before it, which is why TearDown has to remove it
    // explicitly.
    RecordingMediaListener listener;
    UUID userId;
};

}  // namespace mediatest
