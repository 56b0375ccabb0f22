#include "ProcessorPipeline.h"

#include "CriticalSectionLock.h"

namespace tavrelo {

ProcessorPipeline::ProcessorStage::ProcessorStage() : Thread(false) {}

ProcessorPipeline::ProcessorStage::~ProcessorStage()
{
    Stop();
    m_inputs.clear();
    m_next.Reset();
}

void ProcessorPipeline::ProcessorStage::PushBuffer(const BufferList& buffers)
{
    m_idle.Wait(-1);
    m_inputs = buffers;
    m_inputsOffered = false;
    Run();
}

void ProcessorPipeline::ProcessorStage::OfferBuffer(const BufferList& buffers)
{
    BufferList replaced;
    {
        std::lock_guard<std::mutex> lock(m_waitingLock);
        if (!m_idle.Wait(0)) {
            replaced.swap(m_waiting);
            m_waiting = buffers;
            return;
        }
        m_inputs = buffers;
        m_inputsOffered = true;
    }
    Run();
}

void ProcessorPipeline::ProcessorStage::Run()
{
    if (IsRunning()) {
        Wake();
    } else {
        ThreadStart(-1);
    }
}

void ProcessorPipeline::ProcessorStage::AwaitNextStage()
{
    // Worked on now, the frame would wait for the next stage's whole pass
    // and reach it stale while newer frames are captured; the idle next
    // stage stays idle, as only this stage hands it frames.
    m_next->WaitForIdle();
    BufferList older;
    std::lock_guard<std::mutex> lock(m_waitingLock);
    if (!m_waiting.empty()) {
        older.swap(m_inputs);
        m_inputs.swap(m_waiting);
    }
}

bool ProcessorPipeline::ProcessorStage::ThreadFunc()
{
    if (m_inputsOffered && m_next && !m_inputs.empty()) {
        AwaitNextStage();
    }
    BufferList outputs;
    if (!m_inputs.empty() && !m_discard.load() && ProcessBufferImpl(m_inputs, outputs) && m_next) {
        m_next->PushBuffer(outputs);
    }
    outputs.clear();
    m_inputs.clear();
    {
        std::lock_guard<std::mutex> lock(m_waitingLock);
        if (!m_waiting.empty()) {
            m_inputs.swap(m_waiting);
            m_inputsOffered = true;
            return true;  // the kept frame, at once
        }
        m_idle.Set();
    }
    return false;
}

void ProcessorPipeline::ProcessorStage::WaitForIdle()
{
    m_idle.Wait(-1);
    m_idle.Set();
}

ProcessorPipeline::~ProcessorPipeline()
{
    Clear();
}

RESULT ProcessorPipeline::AddStage(ProcessorStage* stage)
{
    CriticalSectionLock lock(m_lock);
    if (stage == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    if (!m_stages.empty()) {
        m_stages.back()->SetNextStage(stage);
    }
    RefHolder<ProcessorStage> holder;
    holder = stage;
    m_stages.push_back(holder);
    return RESULT_OK;
}

void ProcessorPipeline::Submit(const BufferList& buffers)
{
    CriticalSectionLock lock(m_lock);
    if (!m_stages.empty()) {
        m_stages.front()->PushBuffer(buffers);
    }
}

void ProcessorPipeline::Offer(const BufferList& buffers)
{
    CriticalSectionLock lock(m_lock);
    if (!m_stages.empty()) {
        m_stages.front()->OfferBuffer(buffers);
    }
}

void ProcessorPipeline::WaitUntilIdle()
{
    CriticalSectionLock lock(m_lock);
    // Front to back: once a stage is idle nothing reaches it again, so a
    // later stage cannot be refilled behind the wait.
    for (auto& stage : m_stages) {
        stage->WaitForIdle();
    }
}

void ProcessorPipeline::Clear()
{
    WaitUntilIdle();
    CriticalSectionLock lock(m_lock);
    m_stages.clear();
}

}  // namespace tavrelo
