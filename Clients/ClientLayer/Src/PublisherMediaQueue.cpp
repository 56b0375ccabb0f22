/*
 * Callers queue closures here and a worker thread posts them to the display through the media
 * manager, oldest first. The closure being posted sits in m_current, so a withdrawal can still
 * reach it after it has left m_items. m_lock guards both members and is held only briefly, never
 * during a transfer or a remote call.
 */
#include "PublisherMediaQueue.h"

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "PublisherMediaClosure.h"
#include "ThreadPriority.h"

namespace tavrelo {
namespace vantorra {
namespace client {

Publisher::MediaQueue::MediaQueue() : Thread(false)
{
    ThreadStart(-1);
    // Only a running thread takes a priority.
    SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
}

Publisher::MediaQueue::~MediaQueue()
{
    // Emptied before the stop, so the worker finds no further file after the one in progress.
    Clear();
    Stop();
}

void Publisher::MediaQueue::PostFiles(IMediaManager* mediaManager, IFilePublishNotify* notify,
                                      const std::vector<std::string>& paths, const UUID& stackId)
{
    FUNCTION_GUARD_BEGIN
    {
        CriticalSectionLock lock(m_lock);
        for (const std::string& path : paths) {
            UUID elementId;
            elementId.Generate();
            RefHolder<MediaClosure> closure;
            closure.Attach(new MediaClosure(mediaManager, path, elementId, stackId, notify, this));
            // Paths a, b, c leave the deque as c, b, a, and the worker takes a from the back
            // first.
            m_items.push_front(std::move(closure));
        }
    }
    Wake();
    FUNCTION_GUARD_END
}

void Publisher::MediaQueue::PostImage(IMediaManager* mediaManager, IFilePublishNotify* notify, const std::string& path,
                                      const UUID& requestedId, std::shared_ptr<PublishedShares> shares)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<MediaClosure> closure;
    closure.Attach(new MediaClosure(mediaManager, path, requestedId, std::move(shares), notify, this));
    {
        CriticalSectionLock lock(m_lock);
        m_items.push_front(std::move(closure));
    }
    Wake();
    FUNCTION_GUARD_END
}

void Publisher::MediaQueue::Clear()
{
    std::deque<RefHolder<MediaClosure>> dropped;
    {
        CriticalSectionLock lock(m_lock);
        // Swapped out so that Dropped, which reports to the shares, runs without m_lock.
        dropped.swap(m_items);
    }
    for (const RefHolder<MediaClosure>& closure : dropped) {
        closure->Dropped();
    }
}

void Publisher::MediaQueue::Withdraw()
{
    std::deque<RefHolder<MediaClosure>> dropped;
    {
        CriticalSectionLock lock(m_lock);
        dropped.swap(m_items);
        // Under the same lock as the swap: the worker moves a file from m_items to m_current in
        // one locked step, so none slips between the two.
        if (m_current) {
            m_current->Withdraw();
        }
    }
    for (const RefHolder<MediaClosure>& closure : dropped) {
        closure->Dropped();
    }
}

void Publisher::MediaQueue::Withdraw(const UUID& elementId)
{
    CriticalSectionLock lock(m_lock);
    if (m_current) {
        m_current->WithdrawUpload(elementId);
    }
}

void Publisher::MediaQueue::RemoveWithdrawnUpload()
{
    RefHolder<MediaClosure> current;
    {
        CriticalSectionLock lock(m_lock);
        // This reference keeps the closure alive if the worker resets m_current meanwhile.
        current = m_current;
    }
    // Outside the lock: a remote call.
    if (current) {
        current->RemoveWithdrawnUpload();
    }
}

bool Publisher::MediaQueue::ThreadFunc()
{
    RefHolder<MediaClosure> closure;
    {
        CriticalSectionLock lock(m_lock);
        if (m_items.empty()) {
            return false;
        }
        closure = std::move(m_items.back());
        m_items.pop_back();
        m_current = closure;
    }
    // Without the lock, since a failing Write calls Clear, which takes it.
    closure->Write();
    {
        CriticalSectionLock lock(m_lock);
        m_current.Reset();
    }
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
