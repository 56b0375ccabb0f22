/*
 * Checks that calls posted to an ExecutionQueue run later, in order, when some thread calls
 * ProcessQueue. Execute queues an id, an operation, two streams and an optional event;
 * ProcessQueue finds the stub registered for the id, runs it and sets the event. The earlier tests
 * do both halves on one thread, with a stub that records what reached it. The last two use real
 * threads: in one a worker serves callers that block on their events, in the other the queue is
 * destroyed under a waiting caller. An accepted item's event is set whether the item ran, failed
 * or was dropped.
 */
#include "ExecutionQueue.h"

#include "Event.h"
#include "ILogger.h"
#include "IRefCountImpl.h"
#include "LogLevels.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "TestStreams.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrelo {
namespace {

using test::NewStream;

const UUID kId(0x11111111, 0x2222, 0x3333, 0x4444555566667777ULL);
const UUID kOther(0x99999999, 0, 0, 1);

// Records the operations it runs; echoes the input's Uint32 + operation.
class RecordingStub : public ExecutionQueue::IStub {
public:
    RESULT ExecuteStub(const UUID& id, uint16_t op, IDataStream* in, IDataStream* out) override
    {
        ids.push_back(id);
        ops.push_back(op);
        // The hook runs after recording and inside ProcessQueue, so a test can post items or
        // change stubs from within a running call.
        if (onRun) {
            onRun(op);
        }
        uint32_t value = 0;
        // Null streams are allowed: without an input, a full Uint32 in it or an output, the
        // operation is recorded but nothing is written. With input 100 and operation 3 the output
        // gets 103.
        if (in != nullptr && in->ReadUint32(value) == RESULT_OK && out != nullptr) {
            out->WriteUint32(value + op);
        }
        return op == failOp ? RESULT_FAIL : RESULT_OK;
    }
    std::vector<UUID> ids;
    std::vector<uint16_t> ops;
    std::function<void(uint16_t)> onRun;
    uint16_t failOp = 0xFFFF;
};

TEST(ExecutionQueue, RunsInPostingOrderWithResults)
{
    ExecutionQueue q;
    RecordingStub stub;
    ASSERT_EQ(q.AddStub(kId, &stub), RESULT_OK);
    EXPECT_EQ(q.ProcessQueue(), RESULT_OK);  // empty
    auto out = NewStream();
    for (uint16_t op : {3, 1, 2}) {
        auto in = NewStream();
        in->WriteUint32(100);
        ASSERT_EQ(q.Execute(kId, op, in.Get(), out.Get(), 0, nullptr), RESULT_OK);
    }  // the callers' references are gone; the items keep theirs
    EXPECT_TRUE(stub.ops.empty());
    EXPECT_EQ(q.ProcessQueue(), RESULT_OK);
    EXPECT_EQ(stub.ops, (std::vector<uint16_t>{3, 1, 2}));
    EXPECT_EQ(stub.ids.front(), kId);
    // The three items share one output stream, so the order of its values, 103, 101, 102, shows
    // the running order a second time.
    uint32_t a, b, c;
    ASSERT_EQ(out->ReadUint32(a), RESULT_OK);
    ASSERT_EQ(out->ReadUint32(b), RESULT_OK);
    ASSERT_EQ(out->ReadUint32(c), RESULT_OK);
    EXPECT_EQ(a, 103u);
    EXPECT_EQ(b, 101u);
    EXPECT_EQ(c, 102u);
}

TEST(ExecutionQueue, StubRegistration)
{
    ExecutionQueue q;
    RecordingStub first, second;
    EXPECT_EQ(q.AddStub(kId, nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(q.AddStub(kId, &first), RESULT_OK);
    EXPECT_EQ(q.AddStub(kId, &second), RESULT_FAIL);  // the first one stays
    EXPECT_EQ(q.RemoveStub(kOther), RESULT_FAIL);
    q.Execute(kId, 1, nullptr, nullptr, 0, nullptr);
    q.ProcessQueue();
    EXPECT_EQ(first.ops.size(), 1u);
    EXPECT_TRUE(second.ops.empty());
    EXPECT_EQ(q.RemoveStub(kId), RESULT_OK);
    EXPECT_EQ(q.RemoveStub(kId), RESULT_FAIL);
}

TEST(ExecutionQueue, LimitRefusesWhenFull)
{
    ExecutionQueue q;
    RecordingStub stub;
    q.AddStub(kId, &stub);
    Event never(false, false);
    // The fifth argument is the limit on waiting items: with 2, the third post is refused while
    // the first two stay queued. The other tests pass 0, which refuses nothing there.
    EXPECT_EQ(q.Execute(kId, 1, nullptr, nullptr, 2, nullptr), RESULT_OK);
    EXPECT_EQ(q.Execute(kId, 2, nullptr, nullptr, 2, nullptr), RESULT_OK);
    EXPECT_EQ(q.Execute(kId, 3, nullptr, nullptr, 2, &never), RESULT_FAIL);
    q.ProcessQueue();
    EXPECT_EQ(stub.ops, (std::vector<uint16_t>{1, 2}));
    EXPECT_FALSE(never.Wait(0));  // a refused item never sets its event
    EXPECT_EQ(q.Execute(kId, 4, nullptr, nullptr, 2, nullptr), RESULT_OK);
}

TEST(ExecutionQueue, UnknownIdIsDroppedWithItsEventSet)
{
    ExecutionQueue q;
    RecordingStub stub;
    q.AddStub(kId, &stub);
    Event dropped(false, false), ran(false, false);
    auto out = NewStream();
    q.Execute(kOther, 1, nullptr, out.Get(), 0, &dropped);
    q.Execute(kId, 2, nullptr, nullptr, 0, &ran);
    q.ProcessQueue();
    EXPECT_TRUE(dropped.Wait(0));
    EXPECT_TRUE(ran.Wait(0));
    // Starts at 1 so that the 0 below must come from GetSize.
    uint32_t size = 1;
    out->GetSize(size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(stub.ops, (std::vector<uint16_t>{2}));
}

TEST(ExecutionQueue, StubMayPostToItselfAndChangeStubs)
{
    ExecutionQueue q;
    RecordingStub stub, extra;
    q.AddStub(kId, &stub);
    stub.onRun = [&](uint16_t op) {
        if (op == 1) {
            // The stub lock is held here; the same thread takes it again.
            EXPECT_EQ(q.AddStub(kOther, &extra), RESULT_OK);
            EXPECT_EQ(q.Execute(kId, 9, nullptr, nullptr, 0, nullptr), RESULT_OK);
            EXPECT_EQ(q.Execute(kOther, 5, nullptr, nullptr, 0, nullptr), RESULT_OK);
        }
        // The stub for an item is looked up when the item runs, not when it is posted: operation 5
        // was accepted while kOther had a stub, but operation 9 runs first and removes it.
        if (op == 9) {
            EXPECT_EQ(q.RemoveStub(kOther), RESULT_OK);
        }
    };
    q.Execute(kId, 1, nullptr, nullptr, 0, nullptr);
    q.Execute(kId, 2, nullptr, nullptr, 0, nullptr);
    q.ProcessQueue();
    // The new items run in the same call, after those queued before them;
    // kOther's item finds its stub removed by then.
    EXPECT_EQ(stub.ops, (std::vector<uint16_t>{1, 2, 9}));
    EXPECT_TRUE(extra.ops.empty());
}

// Captures log lines.
class CaptureStore : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t, const std::string&, const std::string& function, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        std::lock_guard<std::mutex> l(lock);
        lines.push_back(function + " | " + message);
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

TEST(ExecutionQueue, StubFailureIsLoggedAndTheEventStillSet)
{
    ILogger* rawLogger = nullptr;
    ASSERT_EQ(GetLogger(&rawLogger), RESULT_OK);
    RefHolder<ILogger> logger;
    logger.Attach(rawLogger);
    uint32_t oldMask = 0, oldVerbosity = 0;
    logger->GetLevelMask(&oldMask);
    logger->GetVerbosity(&oldVerbosity);
    logger->SetLevelMask(LOG_LEVEL_ALL);
    logger->SetVerbosity(1);
    auto* store = new CaptureStore();
    logger->AddLogStore(store);

    ExecutionQueue q;
    RecordingStub stub;
    stub.failOp = 7;
    // The log prints the id with its last 64 bits split after the first 16: 0x9c1a0800200c9a66
    // becomes 9c1a-0800200c9a66.
    const UUID x(0x4bb66990, 0xdaad, 0x11e3, 0x9c1a0800200c9a66ULL);
    q.AddStub(x, &stub);
    Event done(false, false);
    q.Execute(x, 7, nullptr, nullptr, 0, &done);
    q.ProcessQueue();
    EXPECT_TRUE(done.Wait(0));

    // The store leaves the logger before its lines are read, since the loop below takes no lock.
    // The test's Release comes last because the lines belong to the store.
    logger->RemoveLogStore(store);
    logger->SetLevelMask(oldMask);
    logger->SetVerbosity(oldVerbosity);
    bool found = false;
    for (const auto& line : store->lines) {
        found |= line ==
                 "tavrelo::ExecutionQueue::ProcessQueue | Execution failed object: "
                 "4bb66990-daad-11e3-9c1a-0800200c9a66 method: 7";
    }
    EXPECT_TRUE(found) << (store->lines.empty() ? std::string("no lines") : store->lines.back());
    store->Release();
}

// A component with its own thread that serves synchronous calls, as the
// owners of a queue do.
class Worker : public Thread, public ExecutionQueue::IStub {
public:
    Worker()
    {
        id.Generate();
        queue = std::make_unique<ExecutionQueue>();
        queue->AddStub(id, this);
    }
    ~Worker() override
    {
        // The thread is stopped first because ThreadFunc uses the queue, which goes away with this
        // object.
        Stop();
        queue->RemoveStub(id);
    }

    bool ThreadFunc() override
    {
        queue->ProcessQueue();
        return false;
    }

    // Adds 1 to value on the worker's thread.
    RESULT Increment(uint32_t value, uint32_t& result)
    {
        auto in = NewStream();
        auto out = NewStream();
        in->WriteUint32(value);
        // The queued item refers to this event on the caller's stack, so once the item is accepted
        // Increment must not return before the event is set.
        Event done(false, false);
        RESULT r = queue->Execute(id, 1, in.Get(), out.Get(), 0, &done);
        // A refused item never sets its event; waiting for it would block forever.
        if (Failed(r)) {
            return r;
        }
        // Wake follows the post so that the woken thread finds the item.
        Wake();
        if (!done.Wait(-1)) {
            return RESULT_WAIT_FAILED;
        }
        return out->ReadUint32(result);
    }

    RESULT ExecuteStub(const UUID&, uint16_t, IDataStream* in, IDataStream* out) override
    {
        // Shows that the call runs on the worker's thread, whose id OnStart stored, and not on the
        // caller's.
        EXPECT_EQ(std::this_thread::get_id(), threadId.load());
        uint32_t v = 0;
        in->ReadUint32(v);
        return out->WriteUint32(v + 1);
    }
    bool OnStart() override
    {
        threadId = std::this_thread::get_id();
        return true;
    }

    UUID id;
    std::unique_ptr<ExecutionQueue> queue;
    std::atomic<std::thread::id> threadId;
};

TEST(ExecutionQueue, SynchronousCallsFromManyThreads)
{
    Worker worker;
    worker.ThreadStart(-1);
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (uint32_t i = 0; i < 200; ++i) {
                uint32_t r = 0;
                // Each caller uses its own range, such as 3000 to 3199 for t = 3, so an answer
                // meant for another caller does not match.
                if (worker.Increment(t * 1000 + i, r) == RESULT_OK && r == t * 1000 + i + 1) {
                    ++good;
                }
            }
        });
    }
    for (auto& c : callers) {
        c.join();
    }
    EXPECT_EQ(good, 800);
}

TEST(ExecutionQueue, DestroyedQueueWakesWaitingCallers)
{
    auto q = std::make_unique<ExecutionQueue>();
    RecordingStub stub;
    q->AddStub(kId, &stub);
    // The caller uses the queue only before it sets this event, so waiting for it makes sure that
    // the item is queued and that the reset does not race with Execute.
    Event posted(false, false);
    // Starts as RESULT_OK so that the expected failure must come from the read; it is checked only
    // after the join.
    RESULT callerResult = RESULT_OK;
    std::thread caller([&] {
        auto in = NewStream();
        auto out = NewStream();
        in->WriteUint32(1);
        Event done(false, false);
        q->Execute(kId, 1, in.Get(), out.Get(), 0, &done);
        posted.Set();
        done.Wait(-1);
        uint32_t value = 0;
        callerResult = out->ReadUint32(value);
    });
    ASSERT_TRUE(posted.Wait(5000));
    q.reset();  // the owner goes away before its thread ran the item
    caller.join();
    // The caller woke to an empty output: reading its result fails.
    EXPECT_EQ(callerResult, RESULT_FAIL);
    EXPECT_TRUE(stub.ops.empty());
}

}  // namespace
}  // namespace tavrelo
