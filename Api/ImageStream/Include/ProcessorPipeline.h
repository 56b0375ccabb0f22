#pragma once

#include "CriticalSection.h"
#include "Event.h"
#include "IRefCountImpl.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "Thread.h"

#include <atomic>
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
    };

    ProcessorPipeline() = default;
    ~ProcessorPipeline();
    ProcessorPipeline(const ProcessorPipeline&) = delete;
    ProcessorPipeline& operator=(const ProcessorPipeline&) = delete;

    RESULT AddStage(ProcessorStage* stage);
    // Hands a frame to the first stage; nothing happens without stages.
    void Submit(const BufferList& buffers);
    void WaitUntilIdle();
    void Clear();

private:
    CriticalSection m_lock;
    std::vector<RefHolder<ProcessorStage>> m_stages;
};

}  // namespace tavrelo
