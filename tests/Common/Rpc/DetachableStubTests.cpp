// The detachable callback receiver: a detach waits for a call under way on
// another thread, later calls reach nobody, and a detach from inside a call
// does not deadlock.

#include "DetachableStub.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <thread>

using namespace tavrelo;

namespace {

const UUID kStubObjectId("6c0f9d2a-3b4e-4f5a-8b6c-7d8e9fa0b1c2");

class Owner {
public:
    using Stub = DetachableStub<Owner>;

    Owner() { m_stub.Attach(new Stub(this, &Owner::Handle, kStubObjectId)); }
    ~Owner() { m_stub->Detach(); }

    Stub* GetStub() const { return m_stub.Get(); }

    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::shared_future<void> release;
    bool detachInside = false;
    bool outOfMemory = false;

private:
    RESULT Handle(const UUID&, uint16_t methodId, IDataStream*, IDataStream* response)
    {
        ++calls;
        if (outOfMemory) {
            throw std::bad_alloc();
        }
        if (release.valid()) {
            entered.set_value();
            release.wait();
        }
        if (detachInside) {
            m_stub->Detach();
        }
        response->WriteUint16(methodId);
        return static_cast<RESULT>(methodId);
    }

    RefHolder<Stub> m_stub;
};

struct Streams {
    RefHolder<IDataStream> request;
    RefHolder<IDataStream> response;
    Streams()
    {
        IDataStream* raw = nullptr;
        CreateNetworkDataStream(&raw);
        request.Attach(raw);
        CreateNetworkDataStream(&raw);
        response.Attach(raw);
    }
};

RESULT Call(Owner::Stub* stub, uint16_t method)
{
    Streams s;
    return stub->ExecuteStub(nullptr, UUID(), &kStubObjectId, method, s.request.Get(), s.response.Get());
}

// A peer's call whose handling runs out of memory fails; the process and
// the receiver go on.
TEST(DetachableStub, ACallThatRunsOutOfMemoryFailsAlone)
{
    Owner owner;
    owner.outOfMemory = true;
    EXPECT_EQ(Call(owner.GetStub(), 7), RESULT_OUT_OF_MEMORY);
    owner.outOfMemory = false;
    EXPECT_EQ(Call(owner.GetStub(), 7), 7);
    EXPECT_EQ(owner.calls.load(), 2);
}

TEST(DetachableStub, CallsReachTheOwnerUntilDetached)
{
    auto owner = std::make_unique<Owner>();
    RefHolder<Owner::Stub> stub;
    stub = owner->GetStub();
    EXPECT_EQ(Call(stub.Get(), 7), 7);
    EXPECT_EQ(owner->calls.load(), 1);

    UUID id;
    EXPECT_EQ(stub->GetObjectId(&id), RESULT_OK);
    EXPECT_EQ(id, kStubObjectId);
    EXPECT_EQ(stub->GetObjectId(nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(stub->ExecuteStub(nullptr, UUID(), &kStubObjectId, 1, nullptr, nullptr), RESULT_INVALID_POINTER);

    owner.reset();
    // The owner is gone: the call is answered and reaches nobody.
    EXPECT_EQ(Call(stub.Get(), 7), RESULT_OK);
}

TEST(DetachableStub, DetachWaitsForACallUnderWayOnAnotherThread)
{
    auto owner = std::make_unique<Owner>();
    RefHolder<Owner::Stub> stub;
    stub = owner->GetStub();
    std::promise<void> release;
    owner->release = release.get_future().share();
    std::future<void> entered = owner->entered.get_future();

    std::thread caller([&] { Call(stub.Get(), 3); });
    entered.wait();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        owner.reset();
        destroyed = true;
    });
    // The destructor cannot finish while the call still runs in the owner.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed.load());
    release.set_value();
    caller.join();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST(DetachableStub, DetachFromInsideACallReturns)
{
    Owner owner;
    owner.detachInside = true;
    EXPECT_EQ(Call(owner.GetStub(), 5), 5);
    EXPECT_EQ(Call(owner.GetStub(), 5), RESULT_OK);
    EXPECT_EQ(owner.calls.load(), 1);
}

}  // namespace
