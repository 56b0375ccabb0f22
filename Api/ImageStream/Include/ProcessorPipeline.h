#pragma once

#include "CriticalSection.h"
#include "Event.h"
#include "IRefCountImpl.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "Thread.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tavrelo {

// A chain of stage threads that hand one frame at a time to each other,
// without queues: a busy stage holds up the one before it.
class ProcessorPipeline {
public:
    using BufferList = std::vector<RefHolder<RefCountedBuffer>>;

    class ProcessorStage : public Thread, public IRefCountImpl {
    public:
        ProcessorStage();
        ~ProcessorStage() override;

        // Blocks until the stage is idle, then hands it the frame.
        virtual void PushBuffer(const BufferList& buffers);
        // Never blocks: an idle stage takes the frame at once, a busy one
        // keeps it for its next pass, replacing a frame still kept. Either
        // way the work on it starts only once the next stage is idle, and a
        // newer frame offered until then takes its place.
        void OfferBuffer(const BufferList& buffers);
        // The stage's work; true hands the outputs on.
        virtual bool ProcessBufferImpl(BufferList& inputs, BufferList& outputs) = 0;

        bool ThreadFunc() override;

        void SetNextStage(ProcessorStage* next) { m_next = next; }
        // Waits until the stage holds no frame (and leaves it idle).
        void WaitForIdle();
        // From now on frames that reach the stage are dropped unprocessed,
        // so a stream going away does not wait on work nobody will see.
        void Discard() { m_discard.store(true); }

    protected:
        Event m_idle{false, true};
        RefHolder<ProcessorStage> m_next;
        BufferList m_inputs;
        std::atomic<bool> m_discard{false};

    private:
        void Run();
        // Waits until the next stage can take an offered frame at once, then
        // swaps in the newest frame offered meanwhile.
        void AwaitNextStage();

        // Guards m_waiting, and the end of a pass against an offer, so an
        // offer made as a pass ends is either taken by that pass or finds
        // the stage idle.
        std::mutex m_waitingLock;
        BufferList m_waiting;
        // Whether m_inputs came from an offer (a pushed frame is never
        // replaced); written with m_inputs.
        bool m_inputsOffered = false;
    };

    ProcessorPipeline() = default;
    ~ProcessorPipeline();
    ProcessorPipeline(const ProcessorPipeline&) = delete;
    ProcessorPipeline& operator=(const ProcessorPipeline&) = delete;

    RESULT AddStage(ProcessorStage* stage);
    // Hands a frame to the first stage once it is idle; nothing happens
    // without stages.
    void Submit(const BufferList& buffers);
    // Never waits: while the first stage or the one after it is busy one
    // frame waits and a newer one takes its place, so a slow stage makes a
    // live source skip frames rather than hold it up (and age every frame
    // after).
    void Offer(const BufferList& buffers);
    void WaitUntilIdle();
    void Clear();

private:
    CriticalSection m_lock;
    std::vector<RefHolder<ProcessorStage>> m_stages;
};

}  // namespace tavrelo
