#include "ProcessorPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrelo;

namespace {

// Records the first byte of each frame it is given; holds its first pass
// until opened, like an encoder that falls behind.
class GatedStage : public ProcessorPipeline::ProcessorStage {
public:
    ~GatedStage() override { Stop(); }

    bool ProcessBufferImpl(ProcessorPipeline::BufferList& inputs, ProcessorPipeline::BufferList& outputs) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        seen.push_back(inputs[0]->GetBuffer()[0]);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        outputs = inputs;
        return true;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitForSeen(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
    std::vector<char> Seen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    std::vector<char> seen;
};

ProcessorPipeline::BufferList Frame(char mark)
{
    RefHolder<RefCountedBuffer> buffer;
    buffer.Attach(new RefCountedBuffer(16));
    buffer->GetBuffer()[0] = mark;
    return {buffer};
}

}  // namespace

TEST(ProcessorPipeline, AnOfferedFrameNeverWaitsAndOnlyTheNewestIsKept)
{
    RefHolder<GatedStage> first;
    first.Attach(new GatedStage);
    RefHolder<GatedStage> second;
    second.Attach(new GatedStage);
    second->Open();
    ProcessorPipeline pipeline;
    pipeline.AddStage(first.Get());
    pipeline.AddStage(second.Get());

    pipeline.Offer(Frame('a'));
    ASSERT_TRUE(first->WaitForSeen(1));
    // The first stage is busy with 'a': these return at once, and each
    // replaces the one kept before it.
    std::atomic<bool> submitted{false};
    std::thread submitter([&] {
        for (char mark : {'b', 'c', 'd'}) {
            pipeline.Offer(Frame(mark));
        }
        submitted = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!submitted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(submitted.load());
    first->Open();
    submitter.join();
    ASSERT_TRUE(second->WaitForSeen(2));
    pipeline.WaitUntilIdle();
    EXPECT_EQ(first->Seen(), (std::vector<char>{'a', 'd'}));
    EXPECT_EQ(second->Seen(), (std::vector<char>{'a', 'd'}));

    // Idle again: the next frame goes straight through.
    pipeline.Offer(Frame('e'));
    ASSERT_TRUE(second->WaitForSeen(3));
    EXPECT_EQ(second->Seen().back(), 'e');
    pipeline.Clear();
}

TEST(ProcessorPipeline, AnOfferedFrameIsWorkedOnOnlyOnceTheNextStageCanTakeIt)
{
    RefHolder<GatedStage> first;
    first.Attach(new GatedStage);
    first->Open();
    RefHolder<GatedStage> second;
    second.Attach(new GatedStage);
    ProcessorPipeline pipeline;
    pipeline.AddStage(first.Get());
    pipeline.AddStage(second.Get());

    pipeline.Offer(Frame('a'));
    ASSERT_TRUE(second->WaitForSeen(1));
    first->WaitForIdle();
    // The second stage is busy with 'a' and the first is idle: 'b' is taken
    // at once, but converting it now would hand the second stage a frame
    // that aged through the whole of its pass; 'c' comes later and wins.
    pipeline.Offer(Frame('b'));
    pipeline.Offer(Frame('c'));
    second->Open();
    ASSERT_TRUE(second->WaitForSeen(2));
    pipeline.WaitUntilIdle();
    EXPECT_EQ(first->Seen(), (std::vector<char>{'a', 'c'}));
    EXPECT_EQ(second->Seen(), (std::vector<char>{'a', 'c'}));
    pipeline.Clear();
}
