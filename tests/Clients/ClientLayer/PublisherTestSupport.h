#pragma once

// A logged-on client of the simulator with the session objects a publisher
// is made with (media manager, media layout, file enumerator, SDK listener,
// a settings store in a private folder), the publisher itself, and an
// observer that records its notifications as lines.

#include "DataStore.h"
#include "EventLines.h"
#include "IFileEnumerator.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "Publisher.h"
#include "SDKListener.h"
#include "SdkTestSupport.h"
#include "SharedWindows.h"
#include "SimFileEnumerator.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "TempFolder.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace pubtest {

using namespace sdktest;
using tavrelo::sim::SimPort;

inline std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Every notification as one line, in order; optionally runs a hook inside
// each one, on the publisher's thread.
class Observer : public Publisher::INotify {
public:
    void OnMediaElementApprovalRequest(const UUID& id, const IMediaManager::ApprovalRequestStruct& r) override
    {
        Add("approval " + id.ToString() + " " + r.displayName + " " + std::to_string(r.first) + " " +
            std::to_string(r.second) + " " + std::to_string(r.third));
    }
    void OnMediaElementApprovalRequestCancelled(const UUID& id) override { Add("cancelled " + id.ToString()); }
    void OnMediaElementApprovalRequestResult(const UUID& id, bool approved, const std::string& text) override
    {
        Add("result " + id.ToString() + " " + B(approved) + " " + text);
    }
    void OnPublishingDesktopChange(bool publishing) override { Add("desktop " + B(publishing)); }
    void OnAppWindowPublished(const UUID& id) override { Add("window " + id.ToString()); }
    void OnSupportedPostTypesChange(const std::set<int32_t>& types, const std::string& all, const std::string& images,
                                    const std::string& videos) override
    {
        std::string codes;
        for (int32_t c : types) {
            codes += (codes.empty() ? "" : ",") + std::to_string(c);
        }
        Add("posttypes {" + codes + "} " + all + " | " + images + " | " + videos);
    }
    void OnPublishFailed(const UUID& id, const std::string& what, int32_t result) override
    {
        Add("failed " + id.ToString() + " " + what + " " + Hex(static_cast<uint32_t>(result)));
    }
    void OnPlaybackError(const UUID& id, int32_t kind) override
    {
        Add("playbackerror " + id.ToString() + " " + std::to_string(kind));
    }
    void OnWindowObstructed(WindowHandle window) override { Add("obstructed " + Hex(window)); }
    void OnWindowUnobstructed(WindowHandle window) override { Add("unobstructed " + Hex(window)); }
    void OnSystemAudioSharingChange(bool sharing) override { Add("audio " + B(sharing)); }
    void OnSystemAudioSharingFailed(bool sharing, int32_t result) override
    {
        Add("audiofailed " + B(sharing) + " " + Hex(static_cast<uint32_t>(result)));
    }
    void OnBuiltInAudioChanged(bool state) override { Add("builtin " + B(state)); }
    void OnDisplaySideVideoEnabledChange(bool enabled) override { Add("sidevideo " + B(enabled)); }

    std::vector<std::string> Lines() { return m_lines.Lines(); }
    // The lines that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) { return m_lines.Lines({prefix}); }
    bool WaitFor(const std::string& prefix, size_t count = 1, int timeoutMs = 20000)
    {
        return m_lines.WaitFor(prefix, count, timeoutMs);
    }
    void Clear() { m_lines.Clear(); }
    // Runs inside every notification, after its line is recorded.
    std::function<void(const std::string&)> hook;

private:
    static std::string B(bool v) { return v ? "1" : "0"; }
    void Add(const std::string& line)
    {
        m_lines.Add(line);
        if (hook) {
            hook(line);
        }
    }

    tavrelo::test::EventLines m_lines;
};

using tavrelo::test::WaitUntil;

class PublisherTest : public SimulatorTest {
protected:
    static constexpr uint64_t kCurrentDisplay = 0x0002000500000000ull;

    void StartDisplay(uint64_t displayVersion = kCurrentDisplay)
    {
        MediaManager::RegisterWithConnections();
        StartSim();
        streams = new tavrelo::sim::SimMediaStreamReceiver();
        ASSERT_EQ(sim->RegisterStub(SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams), RESULT_OK);
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        userId = *connection->GetUserId();
        ASSERT_EQ(connection->GetMediaManager(manager.out()), RESULT_OK);
        ASSERT_EQ(connection->GetMediaLayout(layout.out()), RESULT_OK);
        ASSERT_EQ(FileEnumerator::CreateInstance(enumerator.out(), connection.get()), RESULT_OK);
        ASSERT_EQ(enumerator->Initialize(), RESULT_OK);
        IDataStore* raw = nullptr;
        ASSERT_EQ(DataStore::CreateInstance(StorePath(), &raw), RESULT_OK);
        store.Attach(raw);
        ASSERT_EQ(store->Initialize(), RESULT_OK);
        ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
        ASSERT_NO_FATAL_FAILURE(NewSession(displayVersion));
    }

    // A new SDK listener and publisher on the same connection, as the client
    // layer makes them for a session; the observer is registered.
    void NewSession(uint64_t displayVersion)
    {
        publisher.Reset();
        sdkListener.Reset();
        SDKListener* raw = nullptr;
        ASSERT_EQ(SDKListener::CreateInstance(&raw, connection.get()), RESULT_OK);
        sdkListener.Attach(raw);
        ASSERT_EQ(
            Publisher::CreateInstance(sdkListener.Get(), manager.get(), enumerator.get(), store.Get(), &publisher),
            RESULT_OK);
        ASSERT_EQ(publisher->AddNotify(&observer), RESULT_OK);
        ASSERT_EQ(publisher->Initialize(displayVersion), RESULT_OK);
        ASSERT_EQ(sdkListener->StartListening(manager.get(), layout.get()), RESULT_OK);
    }

    void TearDown() override
    {
        publisher.Reset();
        sdkListener.Reset();
        store.Reset();
        enumerator.reset();
        layout.reset();
        manager.reset();
        connection.reset();
        SimulatorTest::TearDown();
        if (streams != nullptr) {
            streams->Release();
        }
    }

    std::string StorePath() { return folder.Path("settings_V2.dat"); }
    tavrelo::sim::SimMediaManager& Display() { return sim->MediaManager(); }
    // The display's elements of this client, in the order they were made.
    std::vector<UUID> Elements()
    {
        std::vector<UUID> ids;
        for (const auto& e : Display().Elements()) {
            ids.push_back(e.id);
        }
        return ids;
    }
    bool WaitForElements(size_t count, int timeoutMs = 20000)
    {
        return WaitUntil([&] { return Display().Elements().size() == count; }, timeoutMs);
    }
    // Images upload on the file-posting queue's thread: waits until the
    // display has received the end of `count` transfers.
    bool WaitForTransfersEnded(size_t count, int timeoutMs = 20000)
    {
        return streams->WaitFor(
            [&](const std::vector<tavrelo::sim::SimMediaEvent>& events) {
                return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const auto& event) {
                           return event.kind == tavrelo::sim::SimMediaEvent::End;
                       })) >= count;
            },
            static_cast<uint32_t>(timeoutMs));
    }
    // Shares a window of another program as the window picker does and
    // waits until the publisher reports it.
    void ShareWindow(WindowHandle window)
    {
        pixelscrape::AddSharedWindow(window);
        PublishWindow_t record;
        record.window = window;
        UUID asked;
        ASSERT_EQ(publisher->Publish(record, asked), RESULT_OK);
        ASSERT_TRUE(observer.WaitFor("window "));
    }
    size_t WritesOf(const UUID& element) { return streams->Writes(element).size(); }
    bool WaitForWrites(const UUID& element, size_t count, int timeoutMs = 30000)
    {
        return WaitUntil([&] { return WritesOf(element) >= count; }, timeoutMs);
    }
    // Returns once everything queued before has run, on the SDK listener's
    // thread and then on the publisher's: removing an observer that is not
    // there waits for its turn on each.
    void Drain()
    {
        ASSERT_EQ(sdkListener->RemoveNotify(&m_nobodyOfTheLayout), RESULT_OK);
        ASSERT_EQ(publisher->RemoveNotify(&m_nobody), RESULT_OK);
    }
    // "NAME|Type|text" lines of one key of the settings file, read with the
    // sqlite3 shell.
    std::string StoredValues(const std::string& key)
    {
        std::string output;
        EXPECT_TRUE(tavrelo::test::RunSqliteShell(StorePath(),
                                                  "SELECT v.value_name, v.type, v.text_value FROM value v JOIN keys "
                                                  "k ON v.key_id = k.id WHERE k.key = '" +
                                                      key + "' ORDER BY v.value_name;",
                                                  folder.Path("cli.sql"), &output));
        return output;
    }

    tavrelo::test::TempFolder folder{"publisher-"};
    tavrelo::sim::SimMediaStreamReceiver* streams = nullptr;
    Ref<IConnection> connection;
    Ref<IMediaManager> manager;
    Ref<IMediaLayout> layout;
    Ref<IFileEnumerator> enumerator;
    RefHolder<IDataStore> store;
    RefHolder<SDKListener> sdkListener;
    RefHolder<Publisher> publisher;
    Observer observer;
    UUID userId;

private:
    class NoLayoutObserver : public IMediaLayout::INotify {
    public:
        void OnMediaLayoutChange(int32_t, const std::vector<IMediaLayout::MediaElementLayoutStruct>&) override {}
        void OnDisplayAspectRatioChange(float) override {}
        void OnEnableFullScreenPreview(const UUID&) override {}
        void OnDisableFullScreenPreview() override {}
    };

    Observer m_nobody;
    NoLayoutObserver m_nobodyOfTheLayout;
};

}  // namespace pubtest
