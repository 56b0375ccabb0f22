/*
 * Forwards the connecting logic's requests to the ClientLayer singleton and its discovery manager,
 * both fetched anew for each call. Most methods pass arguments and results through unchanged and
 * take no lock here. Disconnecting is the exception: it unpublishes under ConnectionLock, then
 * ends the session outside it. Upgrades go through a small adapter that owns the download thread
 * object and is handed to the caller, who starts, polls and stops it.
 */
#include "ClientLayerConnecting.h"

#include "CriticalSectionLock.h"
#include "UpgradeClientThread.h"

#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

ClientLayer* Layer()
{
    return ClientLayer::GetInstance();
}

// The methods below use the result without a null check, so the discovery manager must exist
// before any of them is called.
DiscoveryManager* Manager()
{
    return ClientLayer::GetInstance()->GetDiscovery();
}

// The upgrade thread as the connecting logic drives it.
class UpgradeDownload : public IUpgradeDownload {
public:
    UpgradeDownload(const DisplayInformation& display, const std::string& publicKey) : m_thread(display, publicKey) {}

    RESULT Start() override
    {
        m_thread.ThreadStart(-1);
        // Whether the thread exists: a download that failed at once has
        // ended already, and its error is for the poll to show.
        return m_thread.Thread::IsRunning() ? RESULT_OK : RESULT_FAIL;
    }
    // A download that fails right after a successful Start shows up here, through error, so
    // callers must poll even when Start returned RESULT_OK.
    void GetProgress(bool* running, int* percent, std::string* error) override
    {
        m_thread.GetProgress(running, percent, error);
    }
    // Asks UpgradeClientThread, whereas Start names the Thread base class explicitly. The two are
    // not interchangeable: Start needs to know that the thread exists, even if its download has
    // already failed.
    bool IsRunning() override { return m_thread.IsRunning(); }
    void Stop() override { m_thread.Stop(); }

private:
    // Held by value, so the thread object lives exactly as long as this adapter. The adapter has
    // no destructor of its own that calls Stop.
    UpgradeClientThread m_thread;
};

}  // namespace

RESULT ClientLayerConnecting::AddNotify(ClientLayer::INotify* notify)
{
    return Layer()->AddNotify(notify);
}

RESULT ClientLayerConnecting::RemoveNotify(ClientLayer::INotify* notify)
{
    return Layer()->RemoveNotify(notify);
}

RESULT ClientLayerConnecting::AddDiscoveryNotification(IDiscovery::INotify* notify)
{
    return Manager()->AddDiscoveryNotification(notify);
}

RESULT ClientLayerConnecting::RemoveDiscoveryNotification(IDiscovery::INotify* notify)
{
    return Manager()->RemoveDiscoveryNotification(notify);
}

RESULT ClientLayerConnecting::StartDiscoveryListening()
{
    return Manager()->StartDiscoveryListening();
}

void ClientLayerConnecting::StopDiscoveryListening()
{
    Manager()->StopDiscoveryListening();
}

// Answers with a bool, as do several other discovery lookups here, while most calls return a
// RESULT to be tested with Succeeded.
bool ClientLayerConnecting::GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list)
{
    return Manager()->GetDiscoveredDisplays(list);
}

bool ClientLayerConnecting::GetMRUDisplays(std::vector<DisplayInformation>* list)
{
    return Manager()->GetMRUDisplays(list);
}

int32_t ClientLayerConnecting::GetDiscoveredCount()
{
    return Manager()->GetDiscoveredCount();
}

bool ClientLayerConnecting::GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info)
{
    return Manager()->GetDisplayInfo(displayId, info);
}

RESULT ClientLayerConnecting::GetAppliedTags(std::vector<AppliedTag_t>* tags)
{
    return Layer()->GetAppliedTags(tags);
}

RESULT ClientLayerConnecting::ClearAppliedTags()
{
    return Layer()->ClearAppliedTags();
}

RESULT ClientLayerConnecting::SetAppliedTags(const std::vector<AppliedTag_t>& tags)
{
    return Layer()->SetAppliedTags(tags);
}

bool ClientLayerConnecting::GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags)
{
    return Manager()->GetDiscoveredTags(tags);
}

RESULT ClientLayerConnecting::SetFilterTags(const std::vector<std::string>& tagNames)
{
    return Manager()->SetFilterTags(tagNames);
}

RESULT ClientLayerConnecting::GetDisplayName(std::string* name)
{
    return Layer()->GetDisplayName(name);
}

RESULT ClientLayerConnecting::GetAllowClientUpdates(bool* allow)
{
    return Layer()->GetAllowClientUpdates(allow);
}

RESULT ClientLayerConnecting::GetCheckForUpdates(bool* check)
{
    return Layer()->GetCheckForUpdates(check);
}

bool ClientLayerConnecting::HasUpgradeKey()
{
    std::string publicKey;
    // The order matters: a failed fetch ends the test before the key is looked at. A key that was
    // fetched but is not usable gives false as well.
    return Succeeded(Layer()->GetUpgradePublicKey(&publicKey)) && UpgradeClientThread::IsUsablePublicKey(publicKey);
}

RESULT ClientLayerConnecting::FetchAuthenticationInfo(const CommonDisplayInfo_t& display,
                                                      IConnection::AuthenticationInfoStruct* info)
{
    return Layer()->FetchAuthenticationInfo(display, info);
}

RESULT ClientLayerConnecting::FetchAuthenticationInfo(uint32_t ipv4Address, uint16_t port,
                                                      IConnection::AuthenticationInfoStruct* info)
{
    return Layer()->FetchAuthenticationInfo(ipv4Address, port, info);
}

RESULT ClientLayerConnecting::GetConnectedDisplayInfo(DisplayInformation* info)
{
    return Layer()->GetConnectedDisplayInfo(info);
}

RESULT ClientLayerConnecting::ConnectToDisplay(const CommonDisplayInfo_t& display, const AuthArguments_t& args)
{
    return Layer()->ConnectToDisplay(display, args);
}

RESULT ClientLayerConnecting::ConnectToDisplay(uint32_t ipv4Address, uint16_t port, const AuthArguments_t& args)
{
    return Layer()->ConnectToDisplay(ipv4Address, port, args);
}

RESULT ClientLayerConnecting::CancelConnection()
{
    return Layer()->CancelConnection();
}

void ClientLayerConnecting::AbortConnecting()
{
    Layer()->AbortConnecting();
}

// Unpublishes everything while the session still exists, then ends it. When not connected it
// returns early, and Disconnect is not called.
void ClientLayerConnecting::DisconnectFromDisplay()
{
    // Fetched once, as it is needed both inside the locked block and after it. The lock is free
    // between the two, so another thread may end the session before Disconnect is reached.
    ClientLayer* layer = Layer();
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        if (!layer->IsConnected()) {
            return;
        }
        layer->GetPublisher()->UnpublishAll();
    }
    // Not under the session lock: the end of the session waits for the
    // display outside it, and the window takes that lock to ask whether it
    // is connected.
    layer->Disconnect();
}

// A static call on ClientLayer, so turning a result into text does not need the singleton
// instance.
std::string ClientLayerConnecting::GetConnectionErrorMsgFromResult(RESULT result)
{
    return ClientLayer::GetConnectionErrorMsgFromResult(result);
}

std::unique_ptr<IUpgradeDownload> ClientLayerConnecting::CreateUpgradeDownload(const DisplayInformation& display)
{
    // Without a key the thread runs nothing and says so (no upgrade is
    // offered then).
    std::string publicKey;
    // The result is not checked, as a failed fetch takes the same path as a missing key: the
    // caller still gets an object, never null.
    Layer()->GetUpgradePublicKey(&publicKey);
    // The download is not running yet; the caller owns the object and must call Start.
    return std::make_unique<UpgradeDownload>(display, publicKey);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
