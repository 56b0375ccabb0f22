/*
 * Runs the media manager against a simulated display and checks how it looks after videos that
 * this client serves itself. ServingManager replaces the step that opens a served video, so an
 * element made through it gets a FakeServedVideo, which notes in the shared VideoLog what the
 * manager asks of it. A test calls StartServing first, makes elements with Serve, then pushes
 * display callbacks or file commands and compares results, log and recorded events. The fakes hold
 * the log by reference and are released on another thread, so TearDown waits for the last of them
 * before the fixture goes.
 */
#include "Event.h"
#include "IPlaybackControl.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <sstream>

using namespace mediatest;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;

namespace {

// What the served videos of a test saw.
struct VideoLog {
    // Raised by the fake's constructor and lowered as the last act of its destructor, so zero
    // means that the streams are gone and not merely let go of. Tests poll it with WaitUntil,
    // because the release does not happen on the calling thread.
    std::atomic<int> alive{0};
    // Summed over the streams of a test: three videos reset together bring it to 3.
    std::atomic<int> stopped{0};
    // A stream's release waits for it, as one whose command under way waits
    // for a display that does not answer.
    tavrelo::Event* releaseGate = nullptr;
    std::atomic<int> pendingReads{0};
    // A copy of pendingReads taken when the reads are cancelled, not a number of cancel calls: two
    // reads followed by one cancel leave 2 here.
    std::atomic<int> cancelledReads{0};
    // Guards commands. The path and the content are written without it while an element is being
    // created, and are read after that call has returned.
    std::mutex lock;
    std::vector<std::string> commands;  // "<command> <argument bytes in hex>"
    std::string path;
    std::string fileContent;
    // What Initialize of the next fakes returns. A failure code set here lets a test see how the
    // manager undoes a half-made element.
    RESULT initializeResult = RESULT_OK;
};

// Counts or records each call and serves no data, so a test sees exactly what the manager passed
// on.
class FakeServedVideo : public IServedVideoFile, public IRefCountImpl {
public:
    explicit FakeServedVideo(VideoLog& log) : m_log(log) { ++m_log.alive; }
    ~FakeServedVideo() override
    {
        // The wait comes before the decrement, so a closed gate keeps alive above zero and holds
        // up whichever thread drops the last reference. A test that sets a gate has to open it
        // again, or TearDown's wait for zero fails.
        if (m_log.releaseGate != nullptr) {
            m_log.releaseGate->Wait(-1);
        }
        --m_log.alive;
    }
    RESULT Initialize() override { return m_log.initializeResult; }
    void StopServing() override { ++m_log.stopped; }
    void AddPendingRead() override { ++m_log.pendingReads; }
    void CancelPendingReads() override { m_log.cancelledReads = m_log.pendingReads.load(); }
    RESULT QueueCommand(const UUID& objectId, uint16_t command, IDataStream* request, IDataStream*) override
    {
        std::string arguments;
        uint32_t length = 0;
        // Takes only what is still unread. The manager has consumed the element id by now, so the
        // log shows the arguments alone.
        request->ReadRemaining(arguments, length);
        std::lock_guard<std::mutex> lock(m_log.lock);
        // Command number, object id and argument bytes, separated by spaces. A command without
        // arguments still gets the second space, as in "6 <id> ", and the expected strings have to
        // end the same way.
        m_log.commands.push_back(std::to_string(command) + " " + objectId.ToString() + " " + Hex(arguments));
        return RESULT_OK;
    }

private:
    VideoLog& m_log;
};

// The manager with a stand-in where the served-video stream plugs in.
class ServingManager : public MediaManagerImpl {
public:
    explicit ServingManager(VideoLog& log) : m_log(log) {}

protected:
    // Stands in for opening the real stream: it reads the source to its end, keeps path and
    // content for the test, and hands back a fake. The fake counts as alive from here on, even if
    // its Initialize fails afterwards.
    RESULT CreateServedVideoFile(const UUID&, const std::string& path, std::unique_ptr<std::istream>* file,
                                 IMediaStream*, RefHolder<IServedVideoFile>* out) override
    {
        m_log.path = path;
        std::ostringstream content;
        // An empty source inserts nothing and sets the fail bit on content, but str() still
        // returns an empty string, so no special case is needed.
        content << (*file)->rdbuf();
        m_log.fileContent = content.str();
        // Takes the file over from the caller by emptying its pointer; Serve checks that the
        // pointer it passed in is null afterwards.
        file->reset();
        out->Attach(new FakeServedVideo(m_log));
        return RESULT_OK;
    }

private:
    VideoLog& m_log;
};

// Sends the struct as it lies in memory, so the bytes follow its layout and padding. A test that
// cuts the result short relies on the order of the fields.
std::string PlaybackEvent(uint32_t flags, int32_t position)
{
    IMediaManager::PlaybackEventStruct event;
    event.flags = flags;
    event.positionSeconds = position;
    event.volume = 0.5f;
    return std::string(reinterpret_cast<const char*>(&event), sizeof event);
}

class ServedVideoTest : public MediaTest {
protected:
    // Swaps the manager that StartDisplay made for a ServingManager on the same connection. Call
    // it inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT leaves only this function, and the test
    // would go on with an empty serving.
    void StartServing()
    {
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        manager.reset();  // its receivers' ids are taken by the serving manager
        serving.Attach(new ServingManager(log));
        ASSERT_EQ(serving->Initialize(connection.get()), RESULT_OK);
        ASSERT_EQ(serving->AddNotify(&listener), RESULT_OK);
        // Read after Initialize, since the old manager's registration is gone and the first entry
        // is now that of the serving manager. Command uses this id to address its pushes; at(0)
        // throws if nothing is registered.
        callbacks = sim->ClientCallbackConnections().at(0);
    }
    // Makes one served element and returns its id. The checks are EXPECTs because ASSERT cannot be
    // used in a function that returns a value, so after a failure the id may be a default one.
    UUID Serve(const std::string& content = "frames")
    {
        auto file = std::unique_ptr<std::istream>(new std::istringstream(content));
        UUID element;
        EXPECT_EQ(serving->CreateMediaElementFromAudioVideoFile("/videos/clip.mp4", &file, &element), RESULT_OK);
        EXPECT_EQ(file, nullptr);
        return element;
    }
    // Builds the bytes as the display sends them, element id first and the arguments right behind
    // it, and returns the client's answer.
    RESULT Command(uint16_t command, const UUID& element, const std::string& arguments = std::string())
    {
        return Display().PushVideoFileCommand(callbacks, command, Wire().Id(element).Raw(arguments).Bytes());
    }
    // Shows whether the manager still knows the element. The control is released at once, because
    // one that lives on would keep its manager alive too.
    bool HasPlaybackControl(const UUID& element)
    {
        IPlaybackControl* control = nullptr;
        const RESULT r = serving->GetMediaPlaybackControl(element, &control);
        if (control != nullptr) {
            control->Release();
        }
        return Succeeded(r);
    }
    // The listener comes off first and the manager goes next, which starts the release of any
    // streams left. The base class follows last, as it closes the connection and the simulator.
    void TearDown() override
    {
        if (serving) {
            serving->RemoveNotify(&listener);
        }
        serving.Reset();
        // The manager lets go of its served videos on a thread of their own,
        // and they write to the log, which ends with the test.
        EXPECT_TRUE(WaitUntil([&] { return log.alive == 0; }, 5000));
        MediaTest::TearDown();
    }

    // Declared before serving and therefore destroyed after it, since the manager and its fakes
    // hold references to this log.
    VideoLog log;
    RefHolder<ServingManager> serving;
    UUID callbacks;
};

TEST_F(ServedVideoTest, CommandsReachTheElementsStreamAfterTheElementId)
{
    ASSERT_NO_FATAL_FAILURE(StartServing());
    const UUID element = Serve("0123456789");
    EXPECT_EQ(log.path, "/videos/clip.mp4");
    EXPECT_EQ(log.fileContent, "0123456789");
    EXPECT_EQ(Display().Elements().at(0).mediaType, GetWellKnownMediaTypes()[MEDIA_TYPE_CLIENT_PLAYED_FILE]);

    const std::string read = Wire().U32(4096).U64(0).Bytes();
    EXPECT_EQ(Command(0, element, read), RESULT_OK);
    EXPECT_EQ(Command(0, element, read), RESULT_OK);
    EXPECT_EQ(Command(6, element), RESULT_OK);
    EXPECT_EQ(Command(8, element), RESULT_OK);
    // Both reads were announced before the cancel, so the copy taken at the cancel is 2 as well.
    EXPECT_EQ(log.pendingReads, 2);
    EXPECT_EQ(log.cancelledReads, 2);
    const std::string object = tavrelo::sim::SIM_IID_VIDEO_FILE_CALLBACK.ToString();
    {
        std::lock_guard<std::mutex> lock(log.lock);
        // The object id in each entry is that of the callback interface and not of the element;
        // the element id only chose the stream.
        EXPECT_EQ(log.commands,
                  (std::vector<std::string>{"0 " + object + " " + Hex(read), "0 " + object + " " + Hex(read),
                                            "6 " + object + " ", "8 " + object + " "}));
    }
    // Not a served video, or no id at all.
    EXPECT_EQ(Command(0, UUID("5f5f5f5f-0000-4000-8000-000000000001"), read), RESULT_FAIL);
    EXPECT_EQ(Display().PushVideoFileCommand(callbacks, 0, std::string("\x01\x02", 2)), RESULT_FAIL);
    EXPECT_TRUE(HasPlaybackControl(element));
}

TEST_F(ServedVideoTest, TheDisplayLettingGoOfTheFileKeepsThePlaybackControl)
{
    ASSERT_NO_FATAL_FAILURE(StartServing());
    const UUID element = Serve();
    ASSERT_EQ(log.alive, 1);
    // Callback 1 with flag bit 0: the file is done with, the video plays on.
    const std::string created = Wire()
                                    .Id(element)
                                    .Bool(true)
                                    .Id(userId)
                                    .U64(1)
                                    .Id(GetWellKnownMediaTypes()[MEDIA_TYPE_CLIENT_PLAYED_FILE])
                                    .Bytes();
    // One result per listening client, hence a list with a single entry.
    EXPECT_EQ(Display().Push(1, created), std::vector<RESULT>{RESULT_OK});
    EXPECT_TRUE(WaitUntil([&] { return log.alive == 0; }, 5000));
    // The element is still known, but without a stream there is nothing to take the command.
    EXPECT_EQ(Command(0, element, Wire().U32(10).U64(0).Bytes()), RESULT_FAIL);
    EXPECT_TRUE(HasPlaybackControl(element));
    // Its errors are no longer this client's business; other events still are.
    EXPECT_EQ(Display().Push(8, Wire().Id(element).Raw(PlaybackEvent(0x1, 0)).Bytes()), std::vector<RESULT>{RESULT_OK});
    EXPECT_EQ(Display().Push(8, Wire().Id(element).Raw(PlaybackEvent(0x4, 3)).Bytes()), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(listener.WaitFor("playback"));
    // Both pushes were answered with RESULT_OK, but the 0x1 event was dropped on the way, so just
    // the 0x4 event is recorded.
    ASSERT_EQ(listener.Playback().size(), 1u);
    EXPECT_EQ(listener.Playback()[0].flags, 0x4u);
}

TEST_F(ServedVideoTest, DestroyedRefusedOrResetVideosAreForgotten)
{
    ASSERT_NO_FATAL_FAILURE(StartServing());
    struct Case {
        const char* what;
        std::function<void(const UUID&)> forget;
    } cases[] = {
        {"destroyed although the display refused",
         [&](const UUID& e) {
             // The destroy request fails at the display and the caller gets that status, yet the
             // manager must drop the element all the same.
             sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 3, RESULT_TIMEOUT);
             EXPECT_EQ(serving->DestroyMediaElement(e), RESULT_TIMEOUT);
             sim->ClearForcedStatuses();
         }},
        {"removed by the display", [&](const UUID& e) { Display().Push(0, Wire().Id(e).Id(userId).Bytes()); }},
        {"refused by the moderator",
         [&](const UUID& e) { Display().Push(7, Wire().Id(e).Bool(false).Str("No videos today").Bytes()); }},
        {"reset locally", [&](const UUID&) { EXPECT_EQ(serving->ResetLocal(), RESULT_OK); }},
    };
    // Each pass ends with no stream alive, so the next Serve starts from zero and a leftover
    // cannot be mistaken for the new one. The pass after a reset also shows that the manager can
    // still serve.
    for (const Case& c : cases) {
        const UUID element = Serve();
        ASSERT_TRUE(HasPlaybackControl(element)) << c.what;
        c.forget(element);
        EXPECT_FALSE(HasPlaybackControl(element)) << c.what;
        EXPECT_EQ(Command(3, element), RESULT_FAIL) << c.what;
        // Let go of on a thread of its own.
        EXPECT_TRUE(WaitUntil([&] { return log.alive == 0; }, 5000)) << c.what;
    }
    // An approval does not forget.
    const UUID element = Serve();
    Display().Push(7, Wire().Id(element).Bool(true).Str("").Bytes());
    EXPECT_TRUE(HasPlaybackControl(element));

    // A stream that cannot announce its file takes the element back with it.
    log.initializeResult = RESULT_TIMEOUT;
    // The cases above sent destroy requests of their own; without clearing them the count of
    // method 3 below would not be 1.
    sim->ClearCalls();
    auto file = std::unique_ptr<std::istream>(new std::istringstream("x"));
    UUID failed;
    EXPECT_EQ(serving->CreateMediaElementFromAudioVideoFile("/videos/b.mp4", &file, &failed), RESULT_TIMEOUT);
    EXPECT_EQ(Requests(3).size(), 1u);
    EXPECT_FALSE(HasPlaybackControl(failed));
    EXPECT_EQ(log.alive, 1);  // the approved one
}

TEST_F(ServedVideoTest, LettingGoOfServedVideosWaitsForNoneAndHoldsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartServing());
    tavrelo::Event gate(true, false);
    // The gate is local to this test, so the streams that wait on it must be gone before the test
    // body ends.
    log.releaseGate = &gate;
    const struct {
        const char* what;
        size_t served;
        std::function<RESULT(const std::vector<UUID>&)> forget;
    } cases[] = {
        {"destroyed", 1, [&](const std::vector<UUID>& e) { return serving->DestroyMediaElement(e.at(0)); }},
        {"reset locally", 3, [&](const std::vector<UUID>&) { return serving->ResetLocal(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Closed again for each case, before any stream of that case can be released.
        gate.Reset();
        log.stopped = 0;
        std::vector<UUID> elements;
        for (size_t i = 0; i < c.served; ++i) {
            elements.push_back(Serve());
        }
        // Runs on a thread of its own, so that a manager that does wait for its streams shows up
        // as a failed check after three seconds and not as a hang.
        auto forgotten = std::async(std::launch::async, [&] { return c.forget(elements); });
        const bool returned = forgotten.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        EXPECT_TRUE(returned);
        // Told to stop at once; the manager answers while they finish.
        EXPECT_EQ(log.stopped, static_cast<int>(c.served));
        EXPECT_FALSE(HasPlaybackControl(elements.at(0)));
        // Must come before get(): if the call is stuck behind a stream, only the open gate lets it
        // return.
        gate.Set();
        EXPECT_EQ(forgotten.get(), RESULT_OK);
        EXPECT_TRUE(WaitUntil([&] { return log.alive == 0; }, 5000));
    }
}

TEST_F(ServedVideoTest, AnElementIdAlreadyInUseIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartServing());
    const UUID element = Serve();
    sim->ClearCalls();
    // Makes the display answer the next creation with the id of the element that is already being
    // served.
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 2, RESULT_OK, Wire().Id(element).Bytes());
    auto file = std::unique_ptr<std::istream>(new std::istringstream("other"));
    UUID again;
    // Any failure will do; the exact code is not part of the rule tested here.
    EXPECT_NE(serving->CreateMediaElementFromAudioVideoFile("/videos/other.mp4", &file, &again), RESULT_OK);
    sim->ClearForcedStatuses();
    // The stream that owns the id serves on; the display was not asked to
    // destroy it.
    EXPECT_EQ(log.alive, 1);
    EXPECT_TRUE(HasPlaybackControl(element));
    EXPECT_TRUE(Requests(3).empty());
    EXPECT_EQ(Command(0, element, Wire().U32(4).U64(0).Bytes()), RESULT_OK);
}

TEST_F(ServedVideoTest, PlaybackEventsPassTheFilter)
{
    ASSERT_NO_FATAL_FAILURE(StartServing());
    const UUID served = Serve();
    UUID played;
    ASSERT_EQ(serving->CreateMediaElementServerAudioVideoFile("Lobby/a.mp4", &played), RESULT_OK);
    const UUID stranger("6a6a6a6a-0000-4000-8000-000000000002");
    // With one client listening, at(0) is that client's answer. It tells whether the event was
    // accepted, not whether it was delivered.
    auto push = [&](const UUID& element, uint32_t flags, int32_t position) {
        return Display().Push(8, Wire().Id(element).Raw(PlaybackEvent(flags, position)).Bytes()).at(0);
    };
    // Errors: only of videos this client plays.
    EXPECT_EQ(push(stranger, 0x1, 0), RESULT_OK);
    EXPECT_EQ(push(served, 0x1, 0), RESULT_OK);
    EXPECT_EQ(push(played, 0x1, 0), RESULT_OK);
    // While a seek is pending, positions from before it are emptied; the one
    // that completes the seek passes and ends the wait.
    serving->SetSeekPending(served, true);
    EXPECT_EQ(push(served, 0x4, 10), RESULT_OK);
    EXPECT_EQ(push(served, 0x4 | 0x400, 42), RESULT_OK);
    EXPECT_EQ(push(served, 0x4, 43), RESULT_OK);
    // A cut event is delivered as far as it came, and fails the call.
    LogCapture log;
    // Twenty bytes keep the flags and the position but not the volume, which is why the last event
    // shows 0x84, 7 and 0.0.
    const std::string cut = PlaybackEvent(0x4 | 0x80, 7).substr(0, 20);
    EXPECT_EQ(Display().Push(8, Wire().Id(served).Raw(cut).Bytes()).at(0), RESULT_FAIL);
    // Here log is the local capture, which hides the fixture's VideoLog until the end of the test.
    log.Stop();
    EXPECT_TRUE(log->Contains("Failed to read playback control event."));
    EXPECT_TRUE(log->Contains("Did not read expected number of bytes."));
    // Five bytes are too few for an element id, so no event comes of it.
    EXPECT_EQ(Display().Push(8, Wire().Raw("short").Bytes()).at(0), RESULT_FAIL);

    ASSERT_TRUE(listener.WaitFor("playback", 6));
    const auto events = listener.Playback();
    // Eight pushes give six events: the stranger's error and the message without an id are
    // missing.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].flags, 0x1u);
    EXPECT_EQ(events[1].flags, 0x1u);
    EXPECT_EQ(events[2].flags, 0u);
    EXPECT_EQ(events[3].flags, 0x404u);
    EXPECT_EQ(events[3].positionSeconds, 42);
    EXPECT_EQ(events[3].volume, 0.5f);
    EXPECT_EQ(events[4].flags, 0x4u);
    EXPECT_EQ(events[4].positionSeconds, 43);
    EXPECT_EQ(events[5].flags, 0x84u);
    EXPECT_EQ(events[5].positionSeconds, 7);
    EXPECT_EQ(events[5].volume, 0.0f);  // beyond the cut
    EXPECT_EQ(listener.Events({"playback " + stranger.ToString()}).size(), 0u);
}

}  // namespace
