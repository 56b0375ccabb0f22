#include "ClientLayer.h"

#include "BuildIdentity.h"
#include "ConnectionReceiver.h"
#include "FileHelpers.h"
#include "FileStore.h"
#include "FunctionGuard.h"
#include "HeapReleaser.h"
#include "IMediaManager.h"
#include "Logger.h"
#include "TearDownDeadline.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr uint64_t LOG_FILE_SIZE_LIMIT = 0xA00000;

std::mutex g_instanceLock;
std::unique_ptr<ClientLayer> g_instance;

}  // namespace

ClientLayer* ClientLayer::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instance) {
        g_instance.reset(new ClientLayer());
    }
    return g_instance.get();
}

std::chrono::milliseconds ClientLayer::DisconnectDeadline()
{
    return TearDownDeadline::kBudget;
}

ClientLayer* ClientLayer::ExistingInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    return g_instance.get();
}

void ClientLayer::Finalize()
{
    std::unique_ptr<ClientLayer> instance;
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        instance = std::move(g_instance);
    }
    // Destroyed outside the lock.
}

ClientLayer::ClientLayer()
{
    FUNCTION_GUARD_BEGIN
    // Before any session fills the heap: it sets how the heap keeps what is
    // freed, so that a session's end can hand it back.
    platform::HeapReleaser::ForProcess();
    if (Failed(ConfigureLogger(0))) {
        std::fputs("Unable to configure logger.\n", stdout);
        std::fflush(stdout);
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Vantorra Client Version - %s Build# %s (built %s at %s)", CLIENT_VERSION,
              CLIENT_BUILD_NUMBER, CLIENT_BUILD_DATE, CLIENT_BUILD_TIME);
    // Sessions get their media manager through the connection.
    MediaManager::RegisterWithConnections();
    OpenSettingsStore();
    ReadProfile();
    std::string vdsAddress;
    GetManualVdsAddress(&vdsAddress);
    DiscoveryManager::CreateInstance(&m_discoveryManager);
    m_discoveryManager->Initialize(vdsAddress);
    FUNCTION_GUARD_END
}

ClientLayer::~ClientLayer()
{
    m_discoveryManager.Reset();
    DestroyLogger();
    // No tear-down here: the application disconnects before it finalises.
    // The connection goes last and leaves our receiver first, so that a
    // connection someone else still holds never calls into this object.
    // Releasing an authenticated connection logs the user out of the display.
    TakeSessionObjects().Release();
    HeldConnection held = TakeHeldConnection();
    ReleaseHeldConnection(held);
}

RESULT ClientLayer::ConfigureLogger(int32_t verbosity)
{
    FUNCTION_GUARD_BEGIN
    const std::string folder = BuildDataFolderPath("Fenwrick", "Zephrane", "Client/Logs", true, true);
    // The store opens its files lazily: a folder that cannot be made would
    // only lose every line.
    if (!DirectoryExists(folder)) {
        return RESULT_FAIL;
    }
    ILogStore* store = nullptr;
    if (Failed(CreateFileStore("zephraneClient", folder, LOG_FILE_SIZE_LIMIT, &store))) {
        return RESULT_FAIL;
    }
    m_logStore.Attach(store);
    ILogger* logger = nullptr;
    if (Failed(GetLogger(&logger))) {
        return RESULT_FAIL;
    }
    m_logger.Attach(logger);
    m_logger->AddLogStore(m_logStore.Get());
    m_logger->SetVerbosity(static_cast<uint32_t>(verbosity));
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void ClientLayer::DestroyLogger()
{
    if (!m_logger) {
        return;
    }
    m_logger->RemoveLogStore(m_logStore.Get());
    m_logger.Reset();
    m_logStore.Reset();
    ReleaseLogger();
}

RESULT ClientLayer::AddNotify(INotify* notify)
{
    m_observers.Add(notify);
    return RESULT_OK;
}

RESULT ClientLayer::RemoveNotify(INotify* notify)
{
    m_observers.Remove(notify);
    return RESULT_OK;
}

RESULT ClientLayer::OnClientPlayedVideoChange(const UUID& mediaId)
{
    (void)mediaId;
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
