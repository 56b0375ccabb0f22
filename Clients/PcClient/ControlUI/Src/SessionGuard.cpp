/*
 * Takes the existing client layer's connection lock and hands out the session's controllers only
 * if the layer was connected at that moment. Without a layer or a connection the getters return
 * null, so callers must test them.
 */
#include "SessionGuard.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

std::atomic<uint64_t> g_guiThreadGuards{0};

bool OnGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace

SessionGuard::SessionGuard() : m_layer(ClientLayer::ExistingInstance())
{
    // Counted before the lock is asked for, and also when there is no layer.
    if (OnGuiThread()) {
        g_guiThreadGuards.fetch_add(1, std::memory_order_relaxed);
    }
    if (m_layer != nullptr) {
        m_lock.emplace(m_layer->ConnectionLock);
        m_connected = m_layer->IsConnected();
    }
}

MediaController* SessionGuard::Media() const
{
    return m_connected ? m_layer->GetMediaController() : nullptr;
}

PresenceManager* SessionGuard::Presence() const
{
    return m_connected ? m_layer->GetPresenceManager() : nullptr;
}

Publisher* SessionGuard::Publishing() const
{
    return m_connected ? m_layer->GetPublisher() : nullptr;
}

void SessionGuard::Release()
{
    // From here on the getters return null, as the lock no longer covers what they would return.
    m_connected = false;
    if (m_lock && m_lock->IsOwned()) {
        m_lock->Unlock();
    }
}

uint64_t SessionGuard::GuiThreadGuardCount()
{
    return g_guiThreadGuards.load(std::memory_order_relaxed);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
