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
    if (IsRunning()) {
        Wake();
    } else {
        ThreadStart(-1);
    }
}

bool ProcessorPipeline::ProcessorStage::ThreadFunc()
{
    if (m_inputs.empty()) {
        m_idle.Set();
        return false;
    }
    BufferList outputs;
    if (!m_discard.load() && ProcessBufferImpl(m_inputs, outputs) && m_next) {
        m_next->PushBuffer(outputs);
    }
    m_inputs.clear();
    m_idle.Set();
    outputs.clear();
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
