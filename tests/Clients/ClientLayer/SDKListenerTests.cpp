// The SDK listener against a logged-on client of the simulator (a real
// connection, media manager and media layout): which notifications reach
// which observers, attached or not, when injected from several threads; the
// replay of known users; the registrations' result; thumbnail buffers; a
// lost connection against StopListening; and the display's own callbacks
// end to end.

#include "CurationTestSupport.h"
#include "Event.h"
#include "IConnectionInternal.h"
#include "IMediaManager.h"
#include "RefCountedBuffer.h"
#include "SDKListener.h"
#include "ServiceTestSupport.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace sdktest;
using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::sim::SimUser;

// The ids differ in their first eight digits because Id() keeps only those; two ids with the same
// start would look alike in the recorded lines. S1 stands for a stack in the stack notifications
// and for the type in the created one.
const UUID U1("11111111-0000-4000-8000-000000000001");
const UUID U2("22222222-0000-4000-8000-000000000002");
const UUID U3("33333333-0000-4000-8000-000000000003");
const UUID E1("eeeeeee1-0000-4000-8000-000000000001");
const UUID E2("eeeeeee2-0000-4000-8000-000000000002");
const UUID S1("5555aaaa-0000-4000-8000-000000000001");

// Shortens an id to its first eight characters, so E1 reads "eeeeeee1". The nil id becomes "nil",
// which lets an expected line show that no element was named.
std::string Id(const UUID& id)
{
    return id.IsNil() ? "nil" : id.ToString().substr(0, 8);
}

std::string Ids(const std::vector<UUID>& ids)
{
    std::string text = "[";
    for (const UUID& id : ids) {
        // The opening bracket already counts as one character, so a size above 1 means an id has
        // been written and a comma is due. {E1, E2} gives "[eeeeeee1,eeeeeee2]" and an empty list
        // gives "[]".
        text += (text.size() > 1 ? "," : "") + Id(id);
    }
    return text + "]";
}

// The holder takes over the reference the buffer is created with, so a fresh buffer has exactly
// one reference and OtherReferences() returns 0 for it.
RefHolder<RefCountedBuffer> NewBuffer(int32_t bytes)
{
    RefHolder<RefCountedBuffer> buffer;
    buffer.Attach(new RefCountedBuffer(bytes));
    return buffer;
}

// The references held on the buffer besides the caller's own.
int32_t OtherReferences(RefCountedBuffer* buffer)
{
    // AddRef returns the count with this temporary reference included. Two are taken off, this one
    // and the caller's own: a buffer waiting once in the listener's queue counts 3 here and gives
    // 1. The answer is only a snapshot, so tests drain or hold the listener's thread before they
    // ask.
    const int32_t count = buffer->AddRef();
    buffer->Release();
    return count - 2;
}

// The second name is derived from the first and the type and color are fixed, so User("Ann", U1)
// is recorded as "connect Ann Ann-2 11111111 1 11223344".
IConnection::UserInfoStruct User(const std::string& name, const UUID& id)
{
    IConnection::UserInfoStruct user;
    user.displayName = name;
    user.secondName = name + "-2";
    user.userId = id;
    user.userType = 1;
    user.color = 0x11223344u;
    return user;
}

// Every notification of the three observer interfaces as one line.
class Recorder : public IConnection::INotify, public IMediaLayout::INotify, public IMediaManager::INotify {
public:
    void OnConnectionLost() override { Add("lost"); }
    void OnConnectionClosedByUser(const std::string& text) override { Add("closed " + text); }
    void OnSessionKeyChange(bool changed) override
    {
        // The line is recorded before the thread may block, so "sessionkey 1" is on record for as
        // long as the listener's thread is held here.
        Add(std::string("sessionkey ") + (changed ? "1" : "0"));
        // Holds the listener's thread inside the callback. entered tells the test that the thread
        // has arrived, and the test lets it go by setting gate; a test that drains or joins before
        // that would wait for a thread that cannot move.
        if (blockOnSessionKey) {
            entered.Set();
            gate.Wait(-1);
        }
    }
    void OnUserConnect(const IConnection::UserInfoStruct& u) override
    {
        std::ostringstream line;
        // The switch to hex comes after the user type, so only the color is written in hex:
        // 0x11223344 reads "11223344".
        line << "connect " << u.displayName << " " << u.secondName << " " << Id(u.userId) << " " << u.userType << " "
             << std::hex << u.color;
        Add(line.str());
    }
    void OnUserDisconnect(const UUID& userId) override { Add("disconnect " + Id(userId)); }
    void OnRemoteViewEnabledChange(bool enabled) override { Add(std::string("remoteview ") + (enabled ? "1" : "0")); }
    void OnAuthenticationModeChange(uint32_t mode) override { Add("mode " + std::to_string(mode)); }
    void OnUserTypeChange(const UUID& userId, const uint32_t& type, const UUID& secondId) override
    {
        Add("type " + Id(userId) + " " + std::to_string(type) + " " + Id(secondId));
    }
    void OnUserDisplayNameChange(const UUID& userId, const std::string& name) override
    {
        Add("name " + Id(userId) + " " + name);
    }
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& u) override
    {
        Add("approval " + u.displayName + " " + Id(u.userId));
    }
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override
    {
        Add("denied " + Id(userId) + " " + Id(secondId));
    }
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override { Add("cancelled " + Id(userId)); }
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override
    {
        Add("audio " + Id(userId) + (active ? " 1" : " 0"));
    }

    void OnMediaLayoutChange(int32_t mode, const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout) override
    {
        // The stream writes floats without trailing zeros. The routes use fractions that binary
        // floats hold exactly, such as 0.125 and 0.625, so the text can be compared as it is. Each
        // record adds one bracketed group, and an empty layout leaves only the mode.
        std::ostringstream line;
        line << "layout " << mode;
        for (const auto& r : layout) {
            line << " [" << Id(r.elementId) << " " << r.area << " " << r.offScreen.left << "," << r.offScreen.top << ","
                 << r.offScreen.right << "," << r.offScreen.bottom << " " << r.onScreen.left << "," << r.onScreen.top
                 << "," << r.onScreen.right << "," << r.onScreen.bottom << " " << r.listIndex << "]";
        }
        Add(line.str());
    }
    void OnDisplayAspectRatioChange(float ratio) override
    {
        // A stream gives "1.5" where std::to_string would give "1.500000"; the expected lines rely
        // on the short form.
        std::ostringstream line;
        line << "ratio " << ratio;
        Add(line.str());
    }
    void OnEnableFullScreenPreview(const UUID& id) override { Add("preview " + Id(id)); }
    void OnDisableFullScreenPreview() override { Add("preview off"); }

    void OnMediaElementCreated(const UUID& e, const UUID& u, const UUID& type, bool placed) override
    {
        Add("created " + Id(e) + " " + Id(u) + " " + Id(type) + (placed ? " 1" : " 0"));
    }
    void OnMediaElementDestroyed(const UUID& e, const UUID& u) override { Add("destroyed " + Id(e) + " " + Id(u)); }
    void OnMediaStackCreated(const UUID& s, const UUID& u, bool placed) override
    {
        Add("stack " + Id(s) + " " + Id(u) + (placed ? " 1" : " 0"));
    }
    void OnMediaStackDestroyed(const UUID& s, const UUID& u, bool flag) override
    {
        Add("unstack " + Id(s) + " " + Id(u) + (flag ? " 1" : " 0"));
    }
    void OnAddToMediaStack(const UUID& s, const UUID& u, const std::vector<UUID>& ids, const UUID& after) override
    {
        Add("add " + Id(s) + " " + Id(u) + " " + Ids(ids) + " " + Id(after));
    }
    void OnReorderMediaStack(const UUID& s, const UUID& u, const std::vector<UUID>& ids, const UUID& after) override
    {
        Add("reorder " + Id(s) + " " + Id(u) + " " + Ids(ids) + " " + Id(after));
    }
    void OnRemoveFromMediaStack(const UUID& s, const UUID& u, const std::vector<UUID>& ids) override
    {
        Add("remove " + Id(s) + " " + Id(u) + " " + Ids(ids));
    }
    void OnSetMediaStackFocusElement(const UUID& s, const UUID& u, const UUID& e) override
    {
        Add("focus " + Id(s) + " " + Id(u) + " " + Id(e));
    }
    void OnMediaElementApprovalRequest(const UUID& e, const IMediaManager::ApprovalRequestStruct& r) override
    {
        Add("mediaapproval " + Id(e) + " " + r.displayName + " " + std::to_string(r.first) + " " +
            std::to_string(r.second) + " " + std::to_string(r.third));
    }
    void OnMediaElementApprovalRequestCancelled(const UUID& e) override { Add("mediacancelled " + Id(e)); }
    void OnMediaElementApprovalRequestResult(const UUID& e, bool approved, const std::string& text) override
    {
        Add("result " + Id(e) + (approved ? " 1 " : " 0 ") + text);
    }
    void OnMediaElementMoved(const UUID& a, const UUID& b) override { Add("moved " + Id(a) + " " + Id(b)); }
    void OnThumbnail(const UUID& e, uint32_t width, uint32_t height, RefCountedBuffer* pixels) override
    {
        // The word "pixels" is added only when there is a buffer with room for four bytes a pixel:
        // 2x1 needs 8 bytes and 640x480 needs 1228800. A null or too small buffer still leaves a
        // line, but one that does not match the expected text.
        Add("thumbnail " + Id(e) + " " + std::to_string(width) + "x" + std::to_string(height) +
            (pixels != nullptr && pixels->GetCapacity() >= static_cast<int32_t>(width * height * 4) ? " pixels" : ""));
    }
    void OnPlaybackEvent(const UUID& e, const IMediaManager::PlaybackEventStruct* event) override
    {
        // Flags are written in hex, then the stream goes back to decimal for the position, so
        // 0x404 with position 7 reads "flags=404 position=7". The event is read without a null
        // check, so an injected one must point to a struct.
        std::ostringstream line;
        line << "playback " << Id(e) << " flags=" << std::hex << event->flags << std::dec
             << " position=" << event->positionSeconds << " volume=" << event->volume;
        Add(line.str());
    }
    void OnSupportedPostTypesChange(const std::set<int32_t>& codes, const std::string& all, const std::string& images,
                                    const std::string& videos) override
    {
        // The codes come in a std::set and are therefore listed in ascending order, whatever the
        // order they were injected in.
        std::string list;
        for (int32_t c : codes) {
            list += (list.empty() ? "" : ",") + std::to_string(c);
        }
        Add("posttypes {" + list + "} " + all + " | " + images + " | " + videos);
    }
    void OnMediaObstructed(const UUID& e) override { Add("obstructed " + Id(e)); }
    void OnAudioSharingStateChanged(bool sharing) override { Add(std::string("sharing ") + (sharing ? "1" : "0")); }
    void OnBuiltInAudioChanged(bool builtIn) override { Add(std::string("builtin ") + (builtIn ? "1" : "0")); }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    // Hands over the lines and empties the record in one step under the lock, so no line is lost
    // or returned twice. Tests use it to part one phase from the next, whereas Lines() leaves the
    // record as it is.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }
    // Waits until a line begins with `prefix`.
    bool WaitFor(const std::string& prefix)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate is checked before the first wait and looks through all lines still on
        // record, so a notification that came before the call counts as well. After ten seconds
        // without a match the result is false. A line removed by Take() can no longer be found.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(m_lines.begin(), m_lines.end(),
                               [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
        });
    }

    // Atomic because the test's thread changes it while the listener's thread reads it in
    // OnSessionKeyChange.
    std::atomic<bool> blockOnSessionKey{false};
    tavrelo::Event entered{true, false};
    tavrelo::Event gate{true, false};

private:
    // The listener's thread adds lines while the test's thread reads or waits for them, so the
    // record is touched only under the lock.
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// A logged-on client with its media manager and media layout, and a
// listener on its connection.
class SDKListenerTest : public ServiceTest {
protected:
    void SetUp() override
    {
        MediaManager::RegisterWithConnections();
        ASSERT_NO_FATAL_FAILURE(StartService(SIM_IID_MEDIA_LAYOUT));
        ASSERT_EQ(connection->GetMediaManager(manager.out()), RESULT_OK);
        ASSERT_EQ(connection->GetMediaLayout(layout.out()), RESULT_OK);
        // The display's news of the own user goes before the listener comes.
        ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
        // The listener keeps every user it is told of and replays them at each start. One made
        // earlier could take in the own user too, and the tests that compare the whole replay
        // would find a line too many.
        NewListener();
    }
    void TearDown() override
    {
        // The listener goes first: its release takes it out of the media manager's and the
        // layout's sets, which needs both of them and the connection still there. The base class
        // ends the connection last.
        listener.Reset();
        layout.reset();
        manager.reset();
        ServiceTest::TearDown();
    }
    void NewListener()
    {
        SDKListener* raw = nullptr;
        ASSERT_EQ(SDKListener::CreateInstance(&raw, connection.get()), RESULT_OK);
        listener.Attach(raw);
    }
    // The recorder implements all three observer interfaces, so each cast picks the overload to
    // register it under; without the casts the call would be ambiguous. Observers are added before
    // Start(), because while listening the connection's overload answers
    // RESULT_ALREADY_INITIALIZED.
    void Observe(Recorder& recorder)
    {
        ASSERT_EQ(listener->AddNotify(static_cast<IConnection::INotify*>(&recorder)), RESULT_OK);
        ASSERT_EQ(listener->AddNotify(static_cast<IMediaLayout::INotify*>(&recorder)), RESULT_OK);
        ASSERT_EQ(listener->AddNotify(static_cast<IMediaManager::INotify*>(&recorder)), RESULT_OK);
    }
    // Returns once everything posted before has run: removing an observer
    // that is not there waits for its turn.
    void Drain() { ASSERT_EQ(listener->RemoveNotify(static_cast<IConnection::INotify*>(&m_nobody)), RESULT_OK); }
    RESULT Start() { return listener->StartListening(manager.get(), layout.get()); }
    // Keeps the listener's thread in the recorder's session-key call until
    // its gate opens: what is posted meanwhile waits in the queue.
    void HoldTheThread(Recorder& recorder)
    {
        // The flag is set before the notification is posted, or the thread could pass through
        // without stopping. Session-key changes are delivered even when not attached, so this
        // works before Start() too. Once entered is set, the held call has left the queue and what
        // the test posts next starts from an empty one. The gate must be opened before Drain().
        recorder.blockOnSessionKey = true;
        listener->OnSessionKeyChange(true);
        ASSERT_TRUE(recorder.entered.Wait(10000));
    }
    size_t CallsTo(const UUID& service, uint16_t method) { return sim->CallsTo(service, method).size(); }
    tavrelo::sim::SimMediaManager& Display() { return sim->MediaManager(); }

    Ref<IMediaManager> manager;
    Ref<IMediaLayout> layout;
    RefHolder<SDKListener> listener;

private:
    // Never registered; Drain() only needs an observer whose removal changes nothing.
    Recorder m_nobody;
};

// One row serves both sides of a test: inject makes the call and line is what Recorder must write
// for it. An empty line marks a notification that reaches no observer. Lines must differ from row
// to row, because ExpectDelivered() finds the sending thread by the text alone.
struct Route {
    std::string line;  // what the observer records
    bool always;       // delivered also while not attached
    std::function<void(SDKListener&)> inject;
};

// Builds the table of 36 rows. The structs are captured by value since these locals are gone when
// the rows run, and the playback row passes a pointer into its own copy. The pixels are captured
// as a plain pointer, so the caller must hold the buffer for as long as it uses the table.
std::vector<Route> Routes(RefCountedBuffer* pixels)
{
    IMediaLayout::MediaElementLayoutStruct record;
    record.elementId = E1;
    record.area = 3;
    // All eight coordinates differ, so two swapped fields would show in the recorded line.
    record.offScreen = {0.125f, 0.25f, 0.375f, 0.5f};
    record.onScreen = {0.5f, 0.625f, 0.75f, 0.875f};
    record.listIndex = 2;
    IMediaManager::PlaybackEventStruct playback;
    playback.flags = 0x404;
    playback.positionSeconds = 7;
    playback.volume = 0.5f;
    IMediaManager::ApprovalRequestStruct approval;
    approval.displayName = "Dan";
    approval.first = 1;
    approval.second = 2;
    approval.third = 3;
    // The row that injects no codes and three empty filters expects these instead: the listener
    // puts its default filter in place of an empty one.
    const std::string defaults = std::string(SDKListener::DEFAULT_ALL_FILES_FILTER) + " | " +
                                 SDKListener::DEFAULT_IMAGE_FILTER + " | " + SDKListener::DEFAULT_VIDEO_FILTER;
    return {
        // The connection's notifications.
        {"lost", false, [](SDKListener& l) { l.OnConnectionLost(); }},
        {"closed by Eve", false, [](SDKListener& l) { l.OnConnectionClosedByUser("by Eve"); }},
        {"sessionkey 1", true, [](SDKListener& l) { l.OnSessionKeyChange(true); }},
        {"connect Ann Ann-2 11111111 1 11223344", true, [](SDKListener& l) { l.OnUserConnect(User("Ann", U1)); }},
        {"disconnect 33333333", false, [](SDKListener& l) { l.OnUserDisconnect(U3); }},
        {"remoteview 1", false, [](SDKListener& l) { l.OnRemoteViewEnabledChange(true); }},
        {"mode 3", false, [](SDKListener& l) { l.OnAuthenticationModeChange(3); }},
        {"type 11111111 7 22222222", false, [](SDKListener& l) { l.OnUserTypeChange(U1, 7, U2); }},
        {"name 11111111 Bea", false, [](SDKListener& l) { l.OnUserDisplayNameChange(U1, "Bea"); }},
        {"approval Cid 33333333", false, [](SDKListener& l) { l.OnUserConnectApprovalRequest(User("Cid", U3)); }},
        {"denied 33333333 22222222", false, [](SDKListener& l) { l.OnUserConnectApprovalRequestDenied(U3, U2); }},
        {"cancelled 33333333", false, [](SDKListener& l) { l.OnUserConnectApprovalRequestCancelled(U3); }},
        {"audio 11111111 1", false, [](SDKListener& l) { l.OnUserAudioActiveChanged(U1, true); }},
        // The layout's.
        {"layout 1 [eeeeeee1 3 0.125,0.25,0.375,0.5 0.5,0.625,0.75,0.875 2]", true,
         [record](SDKListener& l) { l.OnMediaLayoutChange(1, {record}); }},
        {"ratio 1.5", true, [](SDKListener& l) { l.OnDisplayAspectRatioChange(1.5f); }},
        {"preview eeeeeee1", true, [](SDKListener& l) { l.OnEnableFullScreenPreview(E1); }},
        {"preview off", true, [](SDKListener& l) { l.OnDisableFullScreenPreview(); }},
        // The media manager's.
        {"created eeeeeee1 11111111 5555aaaa 1", false,
         [](SDKListener& l) { l.OnMediaElementCreated(E1, U1, S1, true); }},
        {"destroyed eeeeeee1 11111111", false, [](SDKListener& l) { l.OnMediaElementDestroyed(E1, U1); }},
        {"stack 5555aaaa 11111111 1", false, [](SDKListener& l) { l.OnMediaStackCreated(S1, U1, true); }},
        {"unstack 5555aaaa 22222222 0", false, [](SDKListener& l) { l.OnMediaStackDestroyed(S1, U2, false); }},
        {"add 5555aaaa 11111111 [eeeeeee1,eeeeeee2] nil", false,
         [](SDKListener& l) {
             // The nil id in the last place is recorded as "nil"; the reorder row below names E1
             // there, so both forms are covered.
             l.OnAddToMediaStack(S1, U1, {E1, E2}, UUID());
         }},
        {"reorder 5555aaaa 11111111 [eeeeeee2] eeeeeee1", false,
         [](SDKListener& l) { l.OnReorderMediaStack(S1, U1, {E2}, E1); }},
        {"remove 5555aaaa 11111111 [eeeeeee1]", false, [](SDKListener& l) { l.OnRemoveFromMediaStack(S1, U1, {E1}); }},
        {"focus 5555aaaa 11111111 eeeeeee2", false, [](SDKListener& l) { l.OnSetMediaStackFocusElement(S1, U1, E2); }},
        {"mediaapproval eeeeeee1 Dan 1 2 3", false,
         [approval](SDKListener& l) { l.OnMediaElementApprovalRequest(E1, approval); }},
        {"mediacancelled eeeeeee1", false, [](SDKListener& l) { l.OnMediaElementApprovalRequestCancelled(E1); }},
        {"result eeeeeee1 0 refused", false,
         [](SDKListener& l) { l.OnMediaElementApprovalRequestResult(E1, false, "refused"); }},
        {"moved eeeeeee1 eeeeeee2", false, [](SDKListener& l) { l.OnMediaElementMoved(E1, E2); }},
        {"thumbnail eeeeeee1 2x1 pixels", false, [pixels](SDKListener& l) { l.OnThumbnail(E1, 2, 1, pixels); }},
        {"playback eeeeeee1 flags=404 position=7 volume=0.5", false,
         [playback](SDKListener& l) { l.OnPlaybackEvent(E1, &playback); }},
        {"posttypes {1,5} all | img | vid", false,
         [](SDKListener& l) {
             // Injected as 5, 1 but expected as "{1,5}", since the set sorts them.
             l.OnSupportedPostTypesChange({5, 1}, "all", "img", "vid");
         }},
        {"posttypes {} " + defaults, false, [](SDKListener& l) { l.OnSupportedPostTypesChange({}, "", "", ""); }},
        {"sharing 1", true, [](SDKListener& l) { l.OnAudioSharingStateChanged(true); }},
        {"builtin 0", true, [](SDKListener& l) { l.OnBuiltInAudioChanged(false); }},
        // Never forwarded.
        {"", false, [](SDKListener& l) { l.OnMediaObstructed(E1); }},
    };
}

// Injects every route from four threads at once; each thread's
// notifications must arrive in the order it sent them.
std::vector<std::string> InjectFromThreads(SDKListener& listener, const std::vector<Route>& routes,
                                           std::vector<std::vector<std::string>>* perThread)
{
    constexpr size_t THREADS = 4;
    // Starts over on every call, because a test passes the same vector for both of its phases.
    perThread->assign(THREADS, {});
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t) {
        // The thread number is captured by value as the loop goes on changing it; the rest is
        // captured by reference and lives until the joins below.
        threads.emplace_back([&, t] {
            // Deals the rows out in turn: with four threads, thread 1 injects rows 1, 5, 9 and so
            // on. The 36 rows give nine to each thread, and neighbouring rows come from different
            // threads.
            for (size_t i = t; i < routes.size(); i += THREADS) {
                routes[i].inject(listener);
            }
        });
    }
    for (std::thread& thread : threads) {
        // After the joins every notification has been posted but not necessarily delivered, so
        // callers drain the listener before they look at the recorder.
        thread.join();
    }
    // The expected lines are put together after the joins, in the same order of rows as each
    // thread used, so no lock is needed. The row that is never forwarded adds an empty line, which
    // callers that expect everything must take out.
    std::vector<std::string> all;
    for (size_t t = 0; t < THREADS; ++t) {
        for (size_t i = t; i < routes.size(); i += THREADS) {
            (*perThread)[t].push_back(routes[i].line);
            all.push_back(routes[i].line);
        }
    }
    return all;
}

// `got` holds exactly the expected lines, and each thread's in its order.
void ExpectDelivered(const std::vector<std::string>& got, std::vector<std::string> expected,
                     const std::vector<std::vector<std::string>>& perThread)
{
    // Comparing sorted copies ignores how the threads interleaved but still catches a missing,
    // extra or doubled line.
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    // Then the order within each thread is checked. seen is what arrived, cut down to this
    // thread's lines; order is what the thread sent, cut down to what arrived. The second cut is
    // needed when not attached: thread 2 sends nine rows, of which "sessionkey 1", "ratio 1.5" and
    // "builtin 0" arrive, in that order.
    for (const auto& sent : perThread) {
        std::vector<std::string> seen;
        for (const std::string& line : got) {
            if (std::find(sent.begin(), sent.end(), line) != sent.end()) {
                seen.push_back(line);
            }
        }
        std::vector<std::string> order;
        for (const std::string& line : sent) {
            if (std::find(got.begin(), got.end(), line) != got.end()) {
                order.push_back(line);
            }
        }
        EXPECT_EQ(seen, order);
    }
}

// Runs the same table through one listener twice, first not attached and then attached. The drain
// before each comparison matters, because the injecting threads only queue their notifications.
TEST_F(SDKListenerTest, EachNotificationReachesItsObserversAttachedOrAlways)
{
    // Eight bytes are just enough for the 2x1 picture of the thumbnail row at four bytes a pixel.
    const RefHolder<RefCountedBuffer> pixels = NewBuffer(8);
    const std::vector<Route> routes = Routes(pixels.Get());
    Recorder recorder;
    Observe(recorder);
    EXPECT_EQ(listener->AddNotify(static_cast<IConnection::INotify*>(nullptr)), RESULT_INVALID_ARG);

    // Not attached: only what is delivered always.
    std::vector<std::vector<std::string>> perThread;
    std::vector<std::string> sent = InjectFromThreads(*listener, routes, &perThread);
    Drain();
    std::vector<std::string> always;
    for (const Route& route : routes) {
        if (route.always) {
            always.push_back(route.line);
        }
    }
    ExpectDelivered(recorder.Take(), always, perThread);
    EXPECT_EQ(OtherReferences(pixels.Get()), 0);  // the thumbnail's reference is back

    // Attached: everything but the never-forwarded one.
    ASSERT_EQ(Start(), RESULT_OK);
    // Ann was connected by the first round and is still known: the row that disconnects a user
    // names U3, so the order of the threads cannot remove her.
    recorder.Take();  // the replay of the known user
    sent = InjectFromThreads(*listener, routes, &perThread);
    Drain();
    // The empty line may stay in perThread, since the order check drops lines that never arrived;
    // the sorted comparison would miss it.
    sent.erase(std::remove(sent.begin(), sent.end(), std::string()), sent.end());
    ExpectDelivered(recorder.Take(), sent, perThread);
    EXPECT_EQ(OtherReferences(pixels.Get()), 0);

    // A removed observer hears nothing more.
    ASSERT_EQ(listener->RemoveNotify(static_cast<IMediaManager::INotify*>(&recorder)), RESULT_OK);
    // Only the media manager's interface was removed. The audio change goes to that one and leaves
    // no line, while the session-key change still arrives through the connection's interface.
    listener->OnBuiltInAudioChanged(true);
    listener->OnSessionKeyChange(false);
    Drain();
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"sessionkey 0"});
}

// The listener keeps its list of users whether it is attached or has observers or not. Ann and Bob
// come before any observer, so nobody hears of them at that time, while Cid's connect is delivered
// at once.
TEST_F(SDKListenerTest, KnownUsersAreReplayedOnceEachStart)
{
    listener->OnUserConnect(User("Ann", U1));
    listener->OnUserConnect(User("Bob", U2));
    listener->OnUserDisconnect(U2);  // not attached: leaves the list, reaches no one
    Recorder recorder;
    Observe(recorder);
    listener->OnUserConnect(User("Cid", U3));
    Drain();
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"connect Cid Cid-2 33333333 1 11223344"});

    // Users who came before the observer, and after it (a second time).
    ASSERT_EQ(Start(), RESULT_OK);
    const std::vector<std::string> replay{"connect Ann Ann-2 11111111 1 11223344",
                                          "connect Cid Cid-2 33333333 1 11223344"};
    // There is no drain after Start(): the replay has been delivered by the time StartListening
    // returns. It follows the order in which the users came, and Bob is missing because he left.
    EXPECT_EQ(recorder.Take(), replay);
    // The next start replays the same users once each, not their replays.
    ASSERT_EQ(listener->StopListening(), RESULT_OK);
    Drain();
    ASSERT_EQ(Start(), RESULT_OK);
    EXPECT_EQ(recorder.Take(), replay);
}

// StartListening can return RESULT_OK without listening, so the test asks StopListening, which
// answers RESULT_NOT_INITIALIZED in that case.
TEST_F(SDKListenerTest, ARefusedRegistrationIsLoggedAndNotListening)
{
    EXPECT_EQ(listener->StartListening(nullptr, layout.get()), RESULT_INVALID_ARG);
    EXPECT_EQ(listener->StopListening(), RESULT_NOT_INITIALIZED);

    // The display refuses the layout's notifications: the session is not
    // told (it goes on), the listener does not listen, the log says why.
    sim->ForceStatus(SIM_IID_MEDIA_LAYOUT, 0, RESULT_NOT_AUTHENTICATED);
    {
        LogCapture log;
        EXPECT_EQ(Start(), RESULT_OK);
        EXPECT_TRUE(log->Contains("Unable to register for the session's notifications."));
    }
    EXPECT_EQ(listener->StopListening(), RESULT_NOT_INITIALIZED);
    Recorder recorder;
    // Accepted here because the failed start left the listener idle. The same kind of call is
    // refused further down, once it listens.
    EXPECT_EQ(listener->AddNotify(static_cast<IMediaManager::INotify*>(&recorder)), RESULT_OK);

    sim->ClearForcedStatuses();
    // The same listener starts after the refusal is lifted, so a failed registration leaves
    // nothing behind that blocks a second try. A further start while listening is refused.
    ASSERT_EQ(Start(), RESULT_OK);
    EXPECT_EQ(Start(), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(listener->AddNotify(static_cast<IConnection::INotify*>(&recorder)), RESULT_ALREADY_INITIALIZED);
    listener->OnMediaElementMoved(E1, E2);
    Drain();
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"moved eeeeeee1 eeeeeee2"});
    ASSERT_EQ(listener->RemoveNotify(static_cast<IMediaManager::INotify*>(&recorder)), RESULT_OK);
}

// A lost connection ends listening but leaves the listener with the media
// manager and the layout; released then, it still leaves both their sets.
TEST_F(SDKListenerTest, ALostConnectionRefusesStopListeningAndStillUnregisters)
{
    Recorder recorder;
    Observe(recorder);
    ASSERT_EQ(Start(), RESULT_OK);
    // Counts are taken before the loss and compared as a difference of one, so calls made earlier
    // in the fixture do not matter.
    const size_t managerRemovals = CallsTo(SIM_IID_MEDIA_MANAGER, 1);
    const size_t layoutRemovals = CallsTo(SIM_IID_MEDIA_LAYOUT, 1);

    listener->OnConnectionLost();
    // No drain stands between the loss and the stop, so the refusal must not depend on the loss
    // having been delivered yet.
    EXPECT_EQ(listener->StopListening(), RESULT_NOT_INITIALIZED);
    // This kind reaches observers only while attached. That it arrives after "lost" shows that the
    // loss ended listening but did not detach.
    listener->OnMediaElementDestroyed(E1, U1);
    Drain();
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"lost", "destroyed eeeeeee1 11111111"}));

    // The release alone must make one removal call to each service, as StopListening was refused
    // and made none.
    listener.Reset();
    EXPECT_EQ(CallsTo(SIM_IID_MEDIA_MANAGER, 1), managerRemovals + 1);
    EXPECT_EQ(CallsTo(SIM_IID_MEDIA_LAYOUT, 1), layoutRemovals + 1);
    // Nothing can reach the released listener through them any more.
    EXPECT_TRUE(Display().Listeners().empty());
    EXPECT_TRUE(sim->MediaLayout().Listeners().empty());
}

// StopListening that reaches the queue first detaches; the loss that
// follows is not delivered. Raced, the outcomes stay consistent.
TEST_F(SDKListenerTest, StopListeningRacesALostConnection)
{
    Recorder recorder;
    Observe(recorder);
    ASSERT_EQ(Start(), RESULT_OK);
    ASSERT_EQ(listener->StopListening(), RESULT_OK);
    // A loss is delivered only while attached, so after a completed stop it must leave no line.
    listener->OnConnectionLost();
    Drain();
    EXPECT_TRUE(recorder.Take().empty());

    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(Start(), RESULT_OK);
        recorder.Take();
        std::atomic<RESULT> stopped{RESULT_OK};
        std::thread stopper([&] { stopped = listener->StopListening(); });
        std::thread loser([&] { listener->OnConnectionLost(); });
        stopper.join();
        loser.join();
        // Both calls have returned, but the loss may still be queued; without this drain its line
        // could turn up in the next round.
        Drain();
        const std::vector<std::string> lines = recorder.Take();
        // Refused only because the loss came first, which then reached the
        // observers.
        if (stopped.load() == RESULT_NOT_INITIALIZED) {
            EXPECT_EQ(lines, std::vector<std::string>{"lost"});
        } else {
            // A stop that succeeded does not tell whether the loss was delivered before it, so no
            // line and a single "lost" both pass. Two of them, or any other line, would not.
            EXPECT_EQ(stopped.load(), RESULT_OK);
            EXPECT_TRUE(lines.empty() || lines == std::vector<std::string>{"lost"});
        }
        // Either way the listener can start again: detach what is left.
        if (stopped.load() == RESULT_NOT_INITIALIZED) {
            ASSERT_EQ(Start(), RESULT_OK);
            ASSERT_EQ(listener->StopListening(), RESULT_OK);
            Drain();
        }
    }
}

// A stop comes next, not behind what waits: the ending session's queued
// notifications reach nobody, yet the listener still keeps its users.
TEST_F(SDKListenerTest, StopListeningDropsWhatWaitsAheadOfIt)
{
    const RefHolder<RefCountedBuffer> pixels = NewBuffer(16);
    Recorder recorder;
    Observe(recorder);
    ASSERT_EQ(Start(), RESULT_OK);
    // Taken from the run instead of written out, so that the end of the test can compare the next
    // replay with this one plus Cid.
    const std::vector<std::string> replay = recorder.Take();
    HoldTheThread(recorder);
    // These four wait behind the held call. The layout change and the user's connect are kinds
    // delivered even when not attached, yet the stop must drop them too.
    listener->OnMediaElementCreated(E1, U1, S1, true);
    listener->OnUserConnect(User("Cid", U3));
    listener->OnThumbnail(E1, 2, 2, pixels.Get());
    listener->OnMediaLayoutChange(0, {});

    // Must return while the listener's thread is still inside the recorder's callback; if the stop
    // waited for that thread, the test would hang, as the gate opens only below.
    ASSERT_EQ(listener->StopListening(), RESULT_OK);
    // Cleared before the next session-key change is posted, so that one is recorded without being
    // held.
    recorder.blockOnSessionKey = false;
    listener->OnSessionKeyChange(false);  // after the stop: as for a listener not attached
    recorder.gate.Set();
    Drain();
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"sessionkey 1", "sessionkey 0"}));
    // Dropping the waiting thumbnail must also give back the reference the queue held on its
    // buffer.
    EXPECT_EQ(OtherReferences(pixels.Get()), 0);

    std::vector<std::string> replayed = replay;
    replayed.push_back("connect Cid Cid-2 33333333 1 11223344");
    ASSERT_EQ(Start(), RESULT_OK);
    // Cid's connect reached no observer but still went into the list of users, so he comes last in
    // the new replay.
    EXPECT_EQ(recorder.Take(), replayed);
}

// A display further ahead of the session than the queue takes is dropped as
// a lost connection, and nothing that waited is delivered: the model never
// goes on with notifications missing. The thumbnail that found no room is
// not kept either.
class SDKListenerFarAheadTest : public SDKListenerTest {
protected:
    // `fill` posts as much as the queue takes while the thread is held.
    void ExpectDroppedAsLostAfter(const std::function<void(SDKListener&)>& fill)
    {
        const RefHolder<RefCountedBuffer> pixels = NewBuffer(16);
        Recorder recorder;
        Observe(recorder);
        ASSERT_EQ(Start(), RESULT_OK);
        // The first recorder cannot report the loss, since the thread that serves it is held. This
        // one hears it from the connection directly.
        Recorder client;  // registered with the connection, as the client layer is
        ASSERT_EQ(connection->AddNotify(&client), RESULT_OK);
        recorder.Take();
        HoldTheThread(recorder);

        // The held call is already out of the queue, so fill has the whole queue to itself.
        // Filling it exactly must not end the session; only the one notification after that does.
        fill(*listener);
        EXPECT_TRUE(IConnectionInternal::From(connection.get())->IsConnected());
        listener->OnThumbnail(E1, 2, 2, pixels.Get());  // one too many: not kept
        EXPECT_EQ(OtherReferences(pixels.Get()), 0);
        EXPECT_TRUE(client.WaitFor("lost"));
        // The client's side has to close the connection as well, not just report it lost.
        EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));

        recorder.gate.Set();
        Drain();
        // Neither what filled the queue nor a "lost" reaches the listener's observer; only the
        // line recorded before the thread was held is there.
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{"sessionkey 1"});
        // The recorder is a local and the connection outlives it, so it has to leave the
        // connection's set before this function returns.
        EXPECT_EQ(connection->RemoveNotify(&client), RESULT_OK);
    }
};

TEST_F(SDKListenerFarAheadTest, ByNotifications)
{
    ExpectDroppedAsLostAfter([](SDKListener& l) {
        // Equal notifications of this kind are not merged, so each takes a place of its own and
        // the loop ends with the queue exactly full.
        for (uint32_t i = 0; i < SDKListener::kMaxQueuedNotifications; ++i) {
            l.OnMediaElementMoved(E1, E2);
        }
    });
}

// Thumbnails far ahead of a listener that is held up never end the session:
// of one element only the latest waits, and once the pixels that wait reach
// the bound the thread that brings the next one waits for room. When the
// listener goes on, every element gets its picture.
TEST_F(SDKListenerTest, ThumbnailsFarAheadWaitOnePerElementAndHoldTheirPosterBack)
{
    // The pixels of a one-megapixel preview; one buffer stands for all.
    const int32_t size = 4 << 20;
    const RefHolder<RefCountedBuffer> big = NewBuffer(size);
    Recorder recorder;
    Observe(recorder);
    ASSERT_EQ(Start(), RESULT_OK);
    recorder.Take();
    HoldTheThread(recorder);

    // Posts one element as many times as would fill the bound if each picture were kept, which is
    // 64 times at 4 MiB each. As a newer picture replaces the one waiting, none of these calls has
    // to wait for room.
    for (uint64_t i = 0; i < SDKListener::kMaxQueuedThumbnailBytes / size; ++i) {
        listener->OnThumbnail(E1, 1024, 1024, big.Get());
    }
    EXPECT_EQ(OtherReferences(big.Get()), 1);  // the latest alone waits

    // E1 and 63 others fill the bound; the 64th other waits for room.
    const size_t others = SDKListener::kMaxQueuedThumbnailBytes / size;
    std::atomic<size_t> returned{0};
    // Needs a thread of its own because its last call blocks until the gate opens. Each element
    // gets a fresh id so that none replaces another, and returned counts only the calls that have
    // come back.
    std::thread poster([&] {
        for (size_t i = 0; i < others; ++i) {
            UUID element;
            element.Generate();
            listener->OnThumbnail(element, 1024, 1024, big.Get());
            returned.fetch_add(1);
        }
    });
    // Gives the poster up to ten seconds to reach 63, in steps of 10 ms, and ends early once it
    // has.
    for (int waited = 0; waited < 10000 && returned.load() < others - 1; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(returned.load(), others - 1);
    // The pause gives the last call time to come back if it were not held; checked only once, the
    // count of 63 could just be a moment on the way to 64.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(returned.load(), others - 1);
    EXPECT_TRUE(IConnectionInternal::From(connection.get())->IsConnected());

    // The gate has to open before the join: the poster waits for room, which comes only when the
    // listener's thread goes on.
    recorder.gate.Set();
    poster.join();
    Drain();
    const std::vector<std::string> lines = recorder.Lines();
    // One picture for E1 and one for each of the 64 others, so 65 in all: neither holding the
    // poster back nor the full queue may lose an element.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.compare(0, 10, "thumbnail ") == 0; }),
              static_cast<std::ptrdiff_t>(others + 1));
    EXPECT_TRUE(IConnectionInternal::From(connection.get())->IsConnected());
    EXPECT_EQ(OtherReferences(big.Get()), 0);
}

// The listener is never started here, yet thumbnails are still queued and hold their buffers until
// they are replaced, run or dropped with the listener.
TEST_F(SDKListenerTest, ThumbnailBuffersGoBackToTheirOwner)
{
    const RefHolder<RefCountedBuffer> pixels = NewBuffer(16);
    Recorder recorder;
    Observe(recorder);
    HoldTheThread(recorder);
    // The third picture replaces the first one of E1, so the three calls leave two references and
    // not three.
    for (const UUID& element : {E1, E2, E1}) {
        listener->OnThumbnail(element, 2, 2, pixels.Get());
    }
    EXPECT_EQ(OtherReferences(pixels.Get()), 2);  // the latest of each element waits

    // Released while its thread is busy: nothing keeps the buffers.
    std::thread releaser([&] { listener.Reset(); });
    // The release runs on another thread because it may have to wait for the held one; from here
    // the gate can be opened all the same.
    recorder.gate.Set();
    releaser.join();
    EXPECT_EQ(OtherReferences(pixels.Get()), 0);
    // The waiting thumbnails never reach the recorder, whether they were run or dropped, as the
    // listener was not attached.
    EXPECT_EQ(recorder.Lines(), std::vector<std::string>{"sessionkey 1"});
}

// The display's own calls back, through the real connection, media manager
// and layout.
TEST_F(SDKListenerTest, TheDisplaysCallbacksReachTheObservers)
{
    Recorder recorder;
    Observe(recorder);
    ASSERT_EQ(Start(), RESULT_OK);

    SimUser user;
    user.displayName = "Remote";
    user.userId = U2;
    sim->PushUserConnected(user);
    // These steps wait for the line instead of draining. The push comes over a real connection, so
    // it may not yet be in the listener's queue, and a drain would prove nothing.
    EXPECT_TRUE(recorder.WaitFor("connect Remote"));
    // The body is a single float, chosen so that it is exact in binary and prints as "1.25".
    EXPECT_EQ(Push(101, Wire().F32(1.25f).Bytes()), RESULT_OK);
    EXPECT_TRUE(recorder.WaitFor("ratio 1.25"));
    Display().PushApprovalRequest(E1, "Dan", 1, 2, 3);
    EXPECT_TRUE(recorder.WaitFor("mediaapproval eeeeeee1 Dan 1 2 3"));
    const std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/media/thumb-640x480.jpg");
    // Stops here if the picture cannot be read; otherwise the wait at the end would time out
    // without showing the cause.
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(manager->SubscribeThumbnails({E1}, true), RESULT_OK);
    Display().PushThumbnail(E1, 640, 480, jpeg);
    // The display sends a JPEG, but the line ends in "pixels" only if the buffer has room for 640
    // x 480 x 4 bytes, the size of the decoded picture.
    EXPECT_TRUE(recorder.WaitFor("thumbnail eeeeeee1 640x480 pixels"));
}

}  // namespace
