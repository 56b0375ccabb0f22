#include "ClientLayer.h"
#include "ConnectionMRUModel.h"
#include "ConnectionReceiver.h"
#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "OpenFileHeadroom.h"
#include "StringUtils.h"
#include "TearDownDeadline.h"
#include "TextModel.h"

#include <cinttypes>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr uint32_t CONNECT_TIMEOUT_MS = 5000;
const char ROLE_MODERATOR[] = "MODERATOR";
const char ROLE_GUEST[] = "GUEST";

RESULT Dropped()
{
    return LOG_RETURN(RESULT_NOT_CONNECTED, "The connection was dropped meanwhile.");
}

}  // namespace

std::string ClientLayer::DottedAddress(uint32_t ipv4Address)
{
    return FormatString("%u.%u.%u.%u", ipv4Address >> 24, (ipv4Address >> 16) & 0xFFu, (ipv4Address >> 8) & 0xFFu,
                        ipv4Address & 0xFFu);
}

CommonDisplayInfo_t ClientLayer::AddressOnlyDisplay(uint32_t ipv4Address, uint16_t port)
{
    CommonDisplayInfo_t display;
    display.name = DottedAddress(ipv4Address);
    display.ipv4Address = ipv4Address;
    display.port = port;
    return display;
}

// ---------------------------------------------------------------------------
// The held connection

uint64_t ClientLayer::CurrentGeneration()
{
    std::lock_guard<std::mutex> lock(m_connectionMembersLock);
    return m_generation;
}

bool ClientLayer::IsCurrent(uint64_t generation)
{
    return CurrentGeneration() == generation;
}

ClientLayer::HeldConnection ClientLayer::TakeHeldConnection(uint64_t* newGeneration)
{
    CriticalSectionLock sessionLock(ConnectionLock);
    std::lock_guard<std::mutex> lock(m_connectionMembersLock);
    HeldConnection held = std::move(m_held);
    m_held = HeldConnection();
    m_lastFetchedDisplay = CommonDisplayInfo_t();
    FetchedAuthenticationInfo = IConnection::AuthenticationInfoStruct();
    ++m_generation;
    if (newGeneration != nullptr) {
        *newGeneration = m_generation;
    }
    m_connectionDropped.notify_all();
    return held;
}

void ClientLayer::ReleaseHeldConnection(HeldConnection& held)
{
    TearDownDeadline deadline(held.connection.Get());
    ReleaseHeldConnection(held, deadline);
}

void ClientLayer::ReleaseHeldConnection(HeldConnection& held, TearDownDeadline& deadline)
{
    if (held.connection) {
        // A fetch still opening it fails at once instead of waiting out its
        // time-out; an initialised connection is left as it is.
        held.connection->AbortInitialize();
    }
    held.sdkListener.Reset();
    if (held.connection && held.receiver) {
        // Waits for an event under way on the connection's threads; it sees
        // the new generation and returns.
        held.connection->RemoveNotify(held.receiver.Get());
    }
    // The connection may go now; its own goodbye stays within the deadline.
    deadline.Disarm();
    held.connection.Reset();
    held.receiver.Reset();
}

uint64_t ClientLayer::DropConnection()
{
    for (;;) {
        WaitForTearDown();
        HeldConnection held;
        uint64_t generation = 0;
        bool taken = false;
        {
            CriticalSectionLock lock(ConnectionLock);
            if (!m_connected) {
                held = TakeHeldConnection(&generation);
                taken = true;
            }
        }
        if (taken) {
            ReleaseHeldConnection(held);
            return generation;
        }
        // Dropping the connection under a live session would leave its
        // components running on a dead connection.
        if (TearDownSession(true, false, &generation)) {
            return generation;
        }
    }
}

// ---------------------------------------------------------------------------
// Fetch and connect

RESULT ClientLayer::FetchAuthenticationInfo(const CommonDisplayInfo_t& display,
                                            IConnection::AuthenticationInfoStruct* info)
{
    FUNCTION_GUARD_BEGIN
    if (info == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    return Fetch(DropConnection(), display, display.ipv4Address != 0, info, nullptr);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::FetchAuthenticationInfo(uint32_t ipv4Address, uint16_t port,
                                            IConnection::AuthenticationInfoStruct* info)
{
    FUNCTION_GUARD_BEGIN
    if (info == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    return Fetch(DropConnection(), AddressOnlyDisplay(ipv4Address, port), true, info, nullptr);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::Fetch(uint64_t generation, const CommonDisplayInfo_t& display, bool byAddress,
                          IConnection::AuthenticationInfoStruct* info, RefHolder<IConnection>* fetched)
{
    // Before the first socket: a session that runs short part-way ends the
    // program in the toolkit.
    RESULT r = OpenFileHeadroom::Check(OpenFileHeadroom::kToConnect, "a session");
    if (Failed(r)) {
        return r;
    }
    IConnection* created = nullptr;
    // The record's id, when it has one, is what the display must prove to be.
    r = byAddress ? Connection::CreateInstance(display.ipv4Address, display.port, &created, false, std::string(),
                                                      true, display.id)
                         : Connection::CreateInstance(display.name, display.port, true, &created, false, std::string(),
                                                      display.id);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to create connection.");
    }
    RefHolder<IConnection> connection;
    connection.Attach(created);
    RefHolder<ConnectionReceiver> receiver;
    receiver.Attach(new ConnectionReceiver(*this, generation));
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        if (m_generation != generation) {
            return Dropped();
        }
        m_held.connection = connection;
        m_held.receiver = receiver;
    }

    r = connection->Initialize(CONNECT_TIMEOUT_MS);
    if (Failed(r)) {
        if (!IsCurrent(generation)) {
            return Dropped();
        }
        return LOG_RETURN(r, "Unable to initialize connection.");
    }
    connection->AddNotify(receiver.Get());
    SDKListener* createdListener = nullptr;
    SDKListener::CreateInstance(&createdListener, connection.Get());
    RefHolder<SDKListener> listener;
    listener.Attach(createdListener);
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        current = m_generation == generation;
        if (current) {
            m_held.sdkListener = listener;
        }
    }
    if (!current) {
        // The drop may have left the connection before we joined it.
        connection->RemoveNotify(receiver.Get());
        return Dropped();
    }

    IConnection::AuthenticationInfoStruct requirements;
    r = connection->GetAuthenticationRequirements(&requirements);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to get authentication requirements.");
    }
    DisplayInformation displayInfo;
    const bool haveDisplayInfo = Succeeded(connection->GetDisplayInformation(&displayInfo));
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        if (m_generation != generation) {
            return Dropped();
        }
        m_lastFetchedDisplay = display;
        FetchedAuthenticationInfo = requirements;
        *info = requirements;
        if (haveDisplayInfo) {
            m_connectedDisplayInfo = displayInfo;
        }
    }
    if (fetched != nullptr) {
        *fetched = connection;
    }
    return r;
}

RESULT ClientLayer::ConnectToDisplay(const CommonDisplayInfo_t& display, const AuthArguments_t& args)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<IConnection> connection;
    uint64_t generation = 0;
    uint32_t mode = 0;
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        if (m_held.connection && display == m_lastFetchedDisplay) {
            connection = m_held.connection;
            generation = m_generation;
            mode = FetchedAuthenticationInfo.authenticationMode;
        }
    }
    if (!connection) {
        generation = DropConnection();
        IConnection::AuthenticationInfoStruct requirements;
        const RESULT r = Fetch(generation, display, display.ipv4Address != 0, &requirements, &connection);
        if (Failed(r)) {
            return r;
        }
        mode = requirements.authenticationMode;
    }
    return Authenticate(connection.Get(), generation, mode, args, true);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::ConnectToDisplay(uint32_t ipv4Address, uint16_t port, const AuthArguments_t& args)
{
    FUNCTION_GUARD_BEGIN
    const uint64_t generation = DropConnection();
    RefHolder<IConnection> connection;
    IConnection::AuthenticationInfoStruct requirements;
    const RESULT r = Fetch(generation, AddressOnlyDisplay(ipv4Address, port), true, &requirements, &connection);
    if (Failed(r)) {
        return r;
    }
    return Authenticate(connection.Get(), generation, requirements.authenticationMode, args, false);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::Authenticate(IConnection* connection, uint64_t generation, uint32_t mode,
                                 const AuthArguments_t& args, bool upperCaseScreenKey)
{
    // The role word goes first, the user's display name last.
    std::string name;
    std::string secret;
    if (args.role.empty() && mode == 0) {
        name = ROLE_MODERATOR;
    } else if (args.role.empty() && mode == 1) {
        name = ROLE_MODERATOR;
        if (upperCaseScreenKey) {
            StringToUpper(args.screenKey, secret);
        } else {
            secret = args.screenKey;
        }
    } else if ((args.role == ROLE_MODERATOR && (mode == 2 || mode == 3)) || (args.role == ROLE_GUEST && mode == 3)) {
        name = args.role;
        secret = args.password;
    } else {
        return LOG_RETURN(RESULT_FAIL, "Role does not fit authentication mode %u.", mode);
    }
    const RESULT r = connection->Authenticate(name, secret, args.userName);
    if (!IsCurrent(generation)) {
        // Our reference is the last one: releasing it logs the user out.
        return Dropped();
    }
    return r;
}

// ---------------------------------------------------------------------------
// Cancel and disconnect

RESULT ClientLayer::CancelConnection()
{
    FUNCTION_GUARD_BEGIN
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "User cancel current connection attempt.");
    HeldConnection held;
    {
        CriticalSectionLock lock(ConnectionLock);
        if (m_connected) {
            return RESULT_FAIL;
        }
        // Taken even when nothing is held yet, so that a fetch under way
        // lets go of what it makes.
        held = TakeHeldConnection();
    }
    const bool hadConnection = static_cast<bool>(held.connection);
    ReleaseHeldConnection(held);
    return hadConnection ? RESULT_OK : RESULT_FAIL;
    FUNCTION_GUARD_END
}

void ClientLayer::AbortConnecting()
{
    RefHolder<IConnection> connection;
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        connection = m_held.connection;
    }
    if (connection) {
        connection->AbortInitialize();
    }
}

RESULT ClientLayer::Disconnect()
{
    FUNCTION_GUARD_BEGIN
    DisplayInformation display;
    GetConnectedDisplayInfo(&display);
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "User selected to disconnect from display %s, v:%" PRIu64 " hw:%u",
              display.name.c_str(), display.softwareVersion, display.editionCount);
    {
        std::lock_guard<std::mutex> members(m_connectionMembersLock);
        if (m_tearingDown && m_tearDownThread == std::this_thread::get_id()) {
            // From an observer of this thread's own tear-down, which cannot
            // be waited for here: it drops the connection before it ends.
            m_dropAfterTearDown = true;
            return RESULT_OK;
        }
    }
    // A tear-down on another thread is waited for, so that the connection
    // is dropped all the same; again when another one began meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool waited = WaitForTearDown();
        if (TearDownSession(true, true)) {
            return RESULT_OK;
        }
        if (!waited) {
            break;
        }
    }
    {
        CriticalSectionLock lock(ConnectionLock);
        std::lock_guard<std::mutex> members(m_connectionMembersLock);
        // The tear-down under way dropped everything: nothing is left to end.
        if (!m_connected && !m_held.connection) {
            return RESULT_OK;
        }
    }
    return LOG_RETURN(RESULT_TIMEOUT, "The session did not end: another end of it is still under way.");
    FUNCTION_GUARD_END
}

void ClientLayer::OnBackgroundTaskBeingTerminated(int32_t value)
{
    FUNCTION_GUARD_BEGIN(void)
    value;
    bool held = false;
    {
        CriticalSectionLock lock(ConnectionLock);
        std::lock_guard<std::mutex> members(m_connectionMembersLock);
        held = static_cast<bool>(m_held.connection);
    }
    // Not under ConnectionLock: the end waits for the display, and the
    // window takes that lock to ask whether it is connected.
    if (held) {
        Disconnect();
    }
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Texts

std::string ClientLayer::GetConnectionErrorMsgFromResult(RESULT result)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<TextModel> model;
    model.Attach(new TextModel());
    model->Initialize();
    std::string text;
    switch (result) {
    case RESULT_INCOMPATIBLE_SERVER:
        model->GetIncompatibleAppText(text);
        break;
    case RESULT_MAX_CONNECTIONS_EXCEEDED:
        model->GetMaxConnectionsExceededText(text);
        break;
    case RESULT_INVALID_SESSION_KEY:
        model->GetInvalidSessionKeyText(text);
        break;
    case RESULT_INCORRECT_PASSWORD:
        model->GetIncorrectPasswordText(text);
        break;
    case RESULT_CONNECTIONS_AUTO_REJECTED:
        model->GetConnectionsAutoRejectedText(text);
        break;
    // The recent displays, which vouch for every display's certificate,
    // cannot be used here.
    case RESULT_DATASTORE_CREATE_FAILED:
        model->GetRecentDisplaysCannotBeStoredText(ConnectionMRUModel::StoreFolder(), text);
        break;
    case RESULT_DATASTORE_BUSY:
        model->GetRecentDisplaysInUseText(ConnectionMRUModel::StoreFolder(), text);
        break;
    case RESULT_DATASTORE_OPEN_FAILED:
        model->GetRecentDisplaysCannotBeOpenedText(ConnectionMRUModel::StoreFolder(), text);
        break;
    case RESULT_DATASTORE_NEWER_VERSION:
        model->GetRecentDisplaysNewerVersionText(ConnectionMRUModel::StoreFolder(), text);
        break;
    case RESULT_DISPLAY_IDENTITY_CHANGED:
        model->GetDisplayIdentityChangedText(text);
        break;
    case RESULT_TOO_FEW_OPEN_FILES:
        model->GetTooFewOpenFilesToConnectText(OpenFileHeadroom::LimitText(), text);
        break;
    default:
        model->GetCouldNotConnectToDisplayText(text);
        break;
    }
    return text;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
