// The capture-source proxy against the simulator's capture-source service:
// every request byte for byte, the lists and states it reads back, the
// listener registration and the display's reports.

#include "CurationTestSupport.h"
#include "ICaptureSource.h"
#include "ServiceTestSupport.h"
#include "SimCaptureSources.h"

#include <chrono>
#include <functional>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_CAPTURE_SOURCE;
using tavrelo::sim::SIM_NOT_AUTHENTICATED;
using tavrelo::sim::SimCaptureSource;
using tavrelo::sim::SimPort;

// Fixed ids make the expected requests and event lines predictable. SetUp installs both in the
// simulator, the camera switched on and the HDMI input switched off.
const UUID kCamera("0a0a0a0a-1111-4222-8333-444444444444");
const UUID kHdmi("0b0b0b0b-5555-4666-8777-888888888888");

// Turns each callback into one line of text, so a test can compare the kind, the id and the value
// of a report in a single string, such as "enabled <id> 1".
class RecordingSourceListener : public ICaptureSource::INotify {
public:
    void OnCaptureSourceAdded(const ICaptureSource::CaptureSourceStruct& source) override
    {
        Add("added " + source.id.ToString() + " " + source.name);
    }
    void OnCaptureSourceRemoved(const UUID& id) override { Add("removed " + id.ToString()); }
    void OnCaptureSourceEnabledChanged(const UUID& id, bool enabled) override
    {
        Add("enabled " + id.ToString() + (enabled ? " 1" : " 0"));
    }
    std::vector<std::string> Events() { return m_lines.Events(); }

private:
    void Add(const std::string& event) { m_lines.Add(event); }
    EventLines m_lines;
};

class CaptureSourceTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The service has to be running first: SetSources changes the simulator's configuration,
        // and the proxy is fetched from the connection that this call sets up.
        ASSERT_NO_FATAL_FAILURE(StartService(SIM_IID_CAPTURE_SOURCE));
        SetSources({{kCamera, {"Kamera vorne", true}}, {kHdmi, {"HDMI 2", false}}});
        ASSERT_EQ(connection->GetCaptureSources(sources.out()), RESULT_OK);
        store.Attach(new CapturingLogStore());
        ILogger* logger = nullptr;
        ASSERT_EQ(GetLogger(&logger), RESULT_OK);
        // The detailed log is captured because several tests look for the text of a read failure
        // as well as its result.
        logger->SetVerbosity(10);
        logger->AddLogStore(store.Get());
        // Gives back the reference obtained from GetLogger. TearDown fetches the logger again to
        // detach the store.
        logger->Release();
    }
    void TearDown() override
    {
        ILogger* logger = nullptr;
        // A plain condition and not an assertion, so that a failure here does not skip the release
        // of the proxy and the base class's own teardown.
        if (Succeeded(GetLogger(&logger))) {
            logger->RemoveLogStore(store.Get());
            logger->Release();
        }
        // The proxy is dropped before the base class takes down what it was obtained from.
        sources.reset();
        ServiceTest::TearDown();
    }
    // Replaces the simulator's whole list and keeps the given order, which later index checks rely
    // on. An empty argument leaves the display without sources.
    void SetSources(const std::vector<std::pair<UUID, std::pair<std::string, bool>>>& list)
    {
        sim->Configure([&](SimConfig& config) {
            config.captureSources.clear();
            for (const auto& entry : list) {
                SimCaptureSource source;
                source.id = entry.first;
                source.name = entry.second.first;
                source.enabled = entry.second.second;
                config.captureSources.push_back(source);
            }
        });
    }

    RefHolder<CapturingLogStore> store;
    Ref<ICaptureSource> sources;
};

// Flattens the entries to "id name" lines, so that content, order and length are compared in one
// expectation.
std::vector<std::string> Names(const std::vector<ICaptureSource::CaptureSourceStruct>& list)
{
    std::vector<std::string> names;
    for (const auto& s : list) {
        names.push_back(s.id.ToString() + " " + s.name);
    }
    return names;
}

TEST_F(CaptureSourceTest, RequestsReachTheDisplayByteForByte)
{
    RecordingSourceListener listener;
    std::vector<ICaptureSource::CaptureSourceStruct> list;
    bool enabled = false;
    // Adding and removing a listener send the same two ids, the user's and then the callback
    // object's; only the method number differs.
    const std::string registration = Wire().Id(userId).Id(callbacksId).Bytes();
    struct Case {
        const char* name;
        std::function<RESULT()> call;
        uint16_t method;
        std::string request;
    } cases[] = {
        {"AddNotify", [&] { return sources->AddNotify(&listener); }, 0, registration},
        {"RemoveNotify", [&] { return sources->RemoveNotify(&listener); }, 1, registration},
        {"GetCaptureSources", [&] { return sources->GetCaptureSources(&list); }, 2, Wire().Id(userId).Bytes()},
        {"SetCaptureSourceEnabled", [&] { return sources->SetCaptureSourceEnabled(kHdmi, true); }, 3,
         Wire().Id(userId).Id(kHdmi).Bool(true).Bytes()},
        {"GetCaptureSourceEnabled", [&] { return sources->GetCaptureSourceEnabled(kHdmi, &enabled); }, 4,
         Wire().Id(userId).Id(kHdmi).Bytes()},
    };
    // The order of the rows matters. RemoveNotify needs the listener added by the row before it,
    // and the HDMI input starts switched off, so the last row reads true only because the row
    // before it switched it on.
    for (const Case& c : cases) {
        sim->ClearCalls();
        EXPECT_EQ(c.call(), RESULT_OK) << c.name;
        // Comparing with a one-element vector checks the bytes and also that the call sent exactly
        // one such request.
        EXPECT_EQ(Requests(c.method), std::vector<std::string>{c.request}) << c.name;
    }
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{kCamera.ToString() + " Kamera vorne", kHdmi.ToString() + " HDMI 2"}));
    EXPECT_TRUE(enabled);

    // Not a remote operation at all.
    sim->ClearCalls();
    // The value 7 is a marker: the call must leave the output alone and must send nothing to the
    // display.
    uint64_t capabilities = 7;
    EXPECT_EQ(sources->GetCaptureSourceVideoCapabilities(kCamera, &capabilities), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(capabilities, 7u);
    EXPECT_TRUE(ClientCalls().empty());
}

TEST_F(CaptureSourceTest, ListsAppendAndShortRepliesKeepWhatWasRead)
{
    std::vector<ICaptureSource::CaptureSourceStruct> list;
    ASSERT_EQ(sources->GetCaptureSources(&list), RESULT_OK);
    ASSERT_EQ(sources->GetCaptureSources(&list), RESULT_OK);
    // Two sources per reply give four entries, with the second reply starting at index 2.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].id, kCamera);

    // A count of zero is a valid reply. It succeeds and adds nothing, unlike the missing count in
    // the first case below.
    SetSources({});
    list.clear();
    EXPECT_EQ(sources->GetCaptureSources(&list), RESULT_OK);
    EXPECT_TRUE(list.empty());

    // The third member is the number of entries that were complete before the reply broke off. In
    // "name cut short" the second name announces 10 bytes and brings 3, so the first entry alone
    // is kept.
    struct Case {
        const char* name;
        std::string reply;
        size_t kept;
        const char* trace;
    } cases[] = {
        {"no count", "", 0, "Unable to read capture source count from stream"},
        {"id cut short", Wire().U32(2).Id(kCamera).Str("A").Raw("\x01\x02").Bytes(), 1,
         "Unable to read capture source id from stream"},
        {"name cut short", Wire().U32(2).Id(kCamera).Str("A").Id(kHdmi).U32(10).Raw("abc").Bytes(), 1,
         "Unable to read capture source name from stream"},
        // A count far beyond the reply ends at the first short read.
        {"count beyond the reply", Wire().U32(0xFFFFFFFFu).Id(kCamera).Str("A").Bytes(), 1,
         "Unable to read capture source id from stream"},
    };
    for (const Case& c : cases) {
        // Method 2 is GetCaptureSources. The raw bytes replace the reply the simulator would build
        // from its list.
        sim->CaptureSources().SetRawReply(2, c.reply);
        list.clear();
        EXPECT_EQ(sources->GetCaptureSources(&list), RESULT_FAIL) << c.name;
        // An entry is added only once both its id and its name have been read; a half-read one
        // must not appear.
        EXPECT_EQ(list.size(), c.kept) << c.name;
        EXPECT_TRUE(store->Contains(c.trace)) << c.name;
    }

    // Starts as true so that the check after the empty reply can tell an untouched output from one
    // reset to false.
    bool enabled = true;
    sim->CaptureSources().SetRawReply(4, "");
    EXPECT_EQ(sources->GetCaptureSourceEnabled(kCamera, &enabled), RESULT_FAIL);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(store->Contains("Unable to read capture source enabled state from stream"));
    // The display's refusal comes back unchanged, without a trace of its own.
    sim->ForceStatus(SIM_IID_CAPTURE_SOURCE, 4, SIM_NOT_AUTHENTICATED);
    // This status differs from the RESULT_FAIL of a short reply, which shows that it is the
    // display's own answer.
    EXPECT_EQ(sources->GetCaptureSourceEnabled(kCamera, &enabled), SIM_NOT_AUTHENTICATED);
}

TEST_F(CaptureSourceTest, SwitchingASourceWaitsHalfASecondAfterTheDisplaysAnswer)
{
    // The clock starts before the request, so the measured time includes the round trip. The test
    // sets a lower bound and no upper one.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sources->SetCaptureSourceEnabled(kCamera, false), RESULT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // Index 0 is the camera, which SetUp switched on, so false proves that the request took
    // effect.
    EXPECT_FALSE(sim->Config().captureSources[0].enabled);
    EXPECT_EQ(sources->SetCaptureSourceEnabled(UUID(), true), RESULT_INVALID_ARG);
}

TEST_F(CaptureSourceTest, TheDisplaysReportsReachTheListeners)
{
    RecordingSourceListener listener;
    // Decoded also without listeners: a malformed report still fails.
    EXPECT_EQ(Push(0, Wire().Id(kCamera).Bytes()), RESULT_FAIL);
    // From here on, well-formed reports must also arrive at the listener as events.
    ASSERT_EQ(sources->AddNotify(&listener), RESULT_OK);
    // An empty event means the listener must hear nothing. That holds for the malformed payloads,
    // which fail, and for the unknown callback 7, which is accepted and ignored.
    struct Case {
        const char* name;
        uint16_t callback;
        std::string payload;
        RESULT status;
        std::string event;
    } cases[] = {
        {"added", 0, Wire().Id(kHdmi).Str("HDMI 2").Bytes(), RESULT_OK, "added " + kHdmi.ToString() + " HDMI 2"},
        {"removed", 1, Wire().Id(kCamera).Bytes(), RESULT_OK, "removed " + kCamera.ToString()},
        {"enabled", 2, Wire().Id(kHdmi).Bool(true).Bytes(), RESULT_OK, "enabled " + kHdmi.ToString() + " 1"},
        {"unknown", 7, Wire().Id(kHdmi).Bytes(), RESULT_OK, ""},
        {"name cut short", 0, Wire().Id(kHdmi).U32(6).Raw("HD").Bytes(), RESULT_FAIL, ""},
        {"id cut short", 1, "\x01\x02\x03", RESULT_FAIL, ""},
        {"state missing", 2, Wire().Id(kHdmi).Bytes(), RESULT_FAIL, ""},
    };
    for (const Case& c : cases) {
        // The listener keeps its lines over all cases, so the number before the push is needed to
        // see what this report added.
        const size_t before = listener.Events().size();
        EXPECT_EQ(Push(c.callback, c.payload), c.status) << c.name;
        const auto events = listener.Events();
        if (c.event.empty()) {
            EXPECT_EQ(events.size(), before) << c.name;
        } else {
            // Asserted and not just expected, because back() on an empty list is undefined.
            ASSERT_EQ(events.size(), before + 1) << c.name;
            EXPECT_EQ(events.back(), c.event) << c.name;
        }
    }
    EXPECT_TRUE(store->Contains("Unable to read capture source name from stream"));
    EXPECT_EQ(sources->RemoveNotify(&listener), RESULT_OK);
}

TEST_F(CaptureSourceTest, ListenerRefusalsAndALostConnection)
{
    RecordingSourceListener first;
    RecordingSourceListener second;
    EXPECT_EQ(sources->AddNotify(nullptr), RESULT_INVALID_ARG);
    // Removing a listener that was never added is an error and not a silent success.
    EXPECT_EQ(sources->RemoveNotify(&first), RESULT_FAIL);
    ASSERT_EQ(sources->AddNotify(&first), RESULT_OK);
    ASSERT_EQ(sources->AddNotify(&second), RESULT_OK);
    // Two listeners share one registration with the display. The second is added locally and
    // causes no further request.
    EXPECT_EQ(Requests(0).size(), 1u);

    // One live object per connection.
    Ref<ICaptureSource> twin;
    // The fixture still holds the first proxy, so asking the connection for another one has to
    // fail.
    EXPECT_EQ(connection->GetCaptureSources(twin.out()), RESULT_FAIL);

    RecordingListener lost;
    ASSERT_EQ(connection->AddNotify(&lost), RESULT_OK);
    sim->DropAllConnections();
    // The drop is noticed by the client some time later. Without this wait, AddNotify below could
    // still find the connection up.
    ASSERT_TRUE(lost.WaitForPrefix("lost"));
    RecordingSourceListener third;
    EXPECT_EQ(sources->AddNotify(&third), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(store->Contains("Not connected"));
    // Removal makes no connected test: the listener goes, the call fails.
    EXPECT_EQ(sources->RemoveNotify(&first), RESULT_OK);
    // Removing the last listener has to tell the display, which fails now. The listener is gone
    // all the same, so the repeated removal below reports it as unknown.
    EXPECT_LT(sources->RemoveNotify(&second), 0);
    EXPECT_EQ(sources->RemoveNotify(&second), RESULT_FAIL);
    // The listener is a local object and is taken off the connection before it goes out of scope.
    connection->RemoveNotify(&lost);
}

}  // namespace
}  // namespace sdktest
