/*
 * Exercises ComponentThread through a small component whose handlers log or act on what its queue
 * brings them. The calling side packs an opcode and arguments into a ComponentCall and either
 * posts it and goes on, or sends it and waits for the reply; HandleCall unpacks it in the same
 * order. The log is touched only by handlers, so tests read it with a snapshot call, which waits
 * its turn in the queue and so also proves that earlier items have run. A gate holds the thread
 * while a test arranges the queue, and reference counts show how long an item keeps its argument.
 */
#include "ComponentThread.h"

#include "Event.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace {

// Polls every 2 ms for at most 30 seconds. The predicate is tried before the deadline, so one that
// already holds returns without sleeping, and the steady clock keeps changes of the system time
// out of the limit.
template <class Pred>
bool WaitUntil(Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A counted argument that tells how many references it has.
class Probe : public IRefCountImpl {
public:
    // Takes a reference and drops it again, since Release returns what is left: with one holder
    // the count goes 1, 2, 1 and the result is 1. Other threads may change it right afterwards.
    int32_t Count()
    {
        AddRef();
        return Release();
    }
};

// Records what its handlers see, in the order they run.
class Recorder : public ComponentThread, public IRefCountImpl {
public:
    enum Op : uint16_t { OP_APPEND, OP_SNAPSHOT, OP_APPEND_THEN_POST, OP_BLOCK, OP_SEND_TO_SELF, OP_TOUCH_OBJECT };

    // The thread starts in the body, after the members are initialized, because a handler may use
    // them as soon as it runs.
    explicit Recorder(std::atomic<int>* touched = nullptr) : m_touched(touched) { StartComponentThread(); }

    void Append(const std::string& text)
    {
        ComponentCall call(*this, OP_APPEND);
        call.Request()->WriteString(text);
        call.Post();
    }
    void Post(uint16_t op, Probe* probe = nullptr)
    {
        ComponentCall call(*this, op);
        if (probe != nullptr) {
            call.WriteObject(probe);
        }
        call.Post();
    }
    // The log as the component's thread has it, or the wait's failure.
    RESULT Snapshot(std::vector<std::string>* log, Probe* probe = nullptr)
    {
        ComponentCall call(*this, OP_SNAPSHOT);
        if (probe != nullptr) {
            call.WriteObject(probe);
        }
        const RESULT r = call.Send();
        if (Failed(r)) {
            return r;
        }
        // The reply carries the number of entries and then the entries, as OP_SNAPSHOT writes
        // them. They are appended to what the caller's vector already holds.
        uint32_t count = 0;
        call.Reply()->ReadUint32(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::string entry;
            call.Reply()->ReadString(entry);
            log->push_back(entry);
        }
        return RESULT_OK;
    }
    // May run before the OP_BLOCK handler reaches its Wait, so the tests count on the event
    // keeping a Set that comes first.
    void Open() { m_gate.Set(); }
    void StopForTest() { StopComponentThread(); }

    std::atomic<RESULT> sendToSelfResult{RESULT_OK};

protected:
    // Stops the thread while the log and the gate still exist; the base destructor would run only
    // after they are gone. StopForTest may have stopped it already, so a second stop must do no
    // harm.
    ~Recorder() override { StopComponentThread(); }

    RESULT HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply) override
    {
        switch (opcode) {
        case OP_APPEND: {
            std::string text;
            request->ReadString(text);
            m_log.push_back(text);
            return RESULT_OK;
        }
        case OP_SNAPSHOT:
            reply->WriteUint32(static_cast<uint32_t>(m_log.size()));
            for (const std::string& entry : m_log) {
                reply->WriteString(entry);
            }
            return RESULT_OK;
        case OP_APPEND_THEN_POST:
            m_log.push_back("A");
            Append("C");
            m_log.push_back("B");
            return RESULT_OK;
        case OP_BLOCK:
            m_gate.Wait(-1);
            return RESULT_OK;
        case OP_SEND_TO_SELF: {
            std::vector<std::string> ignored;
            // Runs on the component's own thread, which cannot serve the snapshot while it is
            // inside this handler. Send has to fail here instead of waiting for itself.
            sendToSelfResult = Snapshot(&ignored);
            return RESULT_OK;
        }
        case OP_TOUCH_OBJECT: {
            Probe* probe = ReadPointer<Probe>(request);
            // Two references are the least to expect while the test keeps its own: that one and
            // the queued item's. The handler releases nothing, as the pointer it reads is only
            // borrowed from the item.
            if (m_touched != nullptr && probe != nullptr && probe->Count() >= 2) {
                ++*m_touched;
            }
            return RESULT_OK;
        }
        default:
            return RESULT_OK;
        }
    }

private:
    std::atomic<int>* m_touched;
    std::vector<std::string> m_log;
    Event m_gate{true, false};
};

std::vector<std::string> LogOf(Recorder& recorder)
{
    std::vector<std::string> log;
    EXPECT_EQ(recorder.Snapshot(&log), RESULT_OK);
    return log;
}

// The two threads may interleave freely, but each one's numbers must count up without a gap. For
// "x17" the tag picks next[0], which must be 17 by then; together with the total of 4000 this
// rules out lost and repeated items.
TEST(ComponentThread, ItemsFromTwoThreadsRunOnceEachInTheirPostingOrder)
{
    RefHolder<Recorder> recorder;
    recorder.Attach(new Recorder());
    constexpr int kPerThread = 2000;
    auto poster = [&](const std::string& tag) {
        for (int i = 0; i < kPerThread; ++i) {
            recorder->Append(tag + std::to_string(i));
        }
    };
    std::thread first(poster, "x");
    std::thread second(poster, "y");
    first.join();
    second.join();

    const std::vector<std::string> log = LogOf(*recorder);
    ASSERT_EQ(log.size(), 2u * kPerThread);
    int next[2] = {0, 0};
    for (const std::string& entry : log) {
        const int which = entry[0] == 'x' ? 0 : 1;
        ASSERT_EQ(entry.substr(1), std::to_string(next[which])) << "out of order: " << entry;
        ++next[which];
    }
}

// At the gate's opening the queue holds the append-then-post item and D. The first logs A, posts C
// behind D and logs B, which gives A, B, D, C; a post that ran its handler at once would put C
// before B.
TEST(ComponentThread, APostFromAHandlerRunsAfterWhatWasQueuedBefore)
{
    RefHolder<Recorder> recorder;
    recorder.Attach(new Recorder());
    // The gate holds the thread until both items below are queued.
    recorder->Post(Recorder::OP_BLOCK);
    recorder->Post(Recorder::OP_APPEND_THEN_POST);
    recorder->Append("D");
    recorder->Open();
    // C is posted while its poster runs, so a snapshot that follows one
    // taken after that sees it.
    LogOf(*recorder);
    EXPECT_EQ(LogOf(*recorder), (std::vector<std::string>{"A", "B", "D", "C"}));
}

TEST(ComponentThread, SynchronousCallsWaitForTheirItemButNeverOnTheOwnThread)
{
    RefHolder<Recorder> recorder;
    recorder.Attach(new Recorder());
    // Held by the gate, the thread cannot answer; the caller waits behind it.
    recorder->Post(Recorder::OP_BLOCK);
    recorder->Append("queued behind the gate");
    std::vector<std::string> seen;
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        EXPECT_EQ(recorder->Snapshot(&seen), RESULT_OK);
        answered = true;
    });
    // Gives the caller time to get into its wait, so that the check below finds it still blocked
    // by the gate.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered.load());
    recorder->Open();
    caller.join();
    EXPECT_EQ(seen, std::vector<std::string>{"queued behind the gate"});

    recorder->Post(Recorder::OP_SEND_TO_SELF);
    LogOf(*recorder);
    EXPECT_EQ(recorder->sendToSelfResult.load(), RESULT_WAIT_FAILED);
}

TEST(ComponentThread, CountedArgumentsLiveUntilTheirHandlerHasRun)
{
    std::atomic<int> touched{0};
    RefHolder<Recorder> recorder;
    recorder.Attach(new Recorder(&touched));
    RefHolder<Probe> probe;
    probe.Attach(new Probe());
    recorder->Post(Recorder::OP_TOUCH_OBJECT, probe.Get());
    recorder->Post(Recorder::OP_TOUCH_OBJECT, probe.Get());
    LogOf(*recorder);
    EXPECT_EQ(touched.load(), 2);
    // Back to the test's own reference: both items let go of theirs once they were handled.
    EXPECT_EQ(probe->Count(), 1);
}

// The probe's count traces the queue: 1 for the test, 3 with two items posted to the stopped
// thread, 4 with the waiting caller's item, and 1 again when destruction has dropped all three.
TEST(ComponentThread, DestructionDiscardsQueuedItemsAndWakesSynchronousCallers)
{
    std::atomic<int> touched{0};
    RefHolder<Probe> probe;
    probe.Attach(new Probe());
    Recorder* recorder = new Recorder(&touched);
    recorder->Append("ran");
    LogOf(*recorder);
    // As a notification that arrives after the thread stopped.
    recorder->StopForTest();
    recorder->Post(Recorder::OP_TOUCH_OBJECT, probe.Get());
    recorder->Post(Recorder::OP_TOUCH_OBJECT, probe.Get());
    ASSERT_EQ(probe->Count(), 3);

    std::atomic<RESULT> callerResult{RESULT_OK};
    std::thread caller([&] {
        std::vector<std::string> log;
        callerResult = recorder->Snapshot(&log, probe.Get());
        EXPECT_TRUE(log.empty());
    });
    // The caller's item holds the probe once it is queued.
    ASSERT_TRUE(WaitUntil([&] { return probe->Count() == 4; }));
    // Gives up the only reference, so the destructor runs here while the caller is still waiting
    // in Send.
    recorder->Release();
    caller.join();
    EXPECT_EQ(callerResult.load(), RESULT_WAIT_FAILED);
    EXPECT_EQ(touched.load(), 0) << "a discarded item ran";
    EXPECT_EQ(probe->Count(), 1);
}

}  // namespace
}  // namespace tavrelo
