/*
 * Runs a TCP transport: a listener thread accepts peers when a port is set, and OpenConnection
 * dials out. The public calls on a connection are forwarded to a ConnectionManager, and the
 * listener registrations to a NotificationThread. Initialize builds the TLS context, the listening
 * socket and both workers, and Finalize takes them down; in between, a call takes its own
 * references to the workers under m_objectMutex and then works without that lock. The listening
 * socket is guarded by m_listenLock, and connects still under way are tracked under m_openingLock.
 */
#include "NetworkTransportImpl.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "ISocket.h"
#include "LogPerformanceTimer.h"
#include "LogRecord.h"
#include "MutexLock.h"
#include "NetworkTransportConnection.h"
#include "NetworkTransportConnectionManager.h"
#include "NetworkTransportNotificationThread.h"

namespace tavrelo {

namespace {

// The longest wait for a peer while the listener has no wake-up (the system
// had no descriptor to give): only its end sees a change or a stop.
constexpr int kUnwakeableListenMs = 100;
// How long a listener that could neither accept a waiting peer nor refuse it
// waits before it looks again.
constexpr int kStarvedListenMs = 250;
// Used only when a port is changed at run time: 6 attempts with a 500 ms sleep after each failure,
// so a port that stays taken is given up after about 3 seconds.
constexpr int kBindAttempts = 6;
constexpr int kBindRetryMs = 500;

std::mutex g_openHookLock;
std::function<void(uint32_t, uint16_t)> g_openHook;

// The hook is copied under the lock and called after it is released, so a slow hook does not hold
// up other opens and a hook may itself call SetOpenHookForTesting without deadlocking.
void RunOpenHook(uint32_t ipv4, uint16_t port)
{
    std::function<void(uint32_t, uint16_t)> hook;
    {
        std::lock_guard<std::mutex> lock(g_openHookLock);
        hook = g_openHook;
    }
    if (hook)
        hook(ipv4, port);
}

// Accept-to-set-up time of new connections; lives for the whole process.
LogPerformanceTimer& ConnectionTimer(std::mutex** lock)
{
    static std::mutex* timerLock = new std::mutex();
    // Allocated with new and not deleted, so no destructor runs at process exit and a listener
    // thread still busy then does not touch a destroyed timer. The mutex handed out with it has to
    // be held around StartTimer and StopTimer, because every transport in the process shares this
    // one timer.
    static LogPerformanceTimer* timer = new LogPerformanceTimer("Connection TImer", 1000, false, true);
    *lock = timerLock;
    return *timer;
}

// Loads the error texts that LogSslSyscallErrors prints. Several transports may initialize at the
// same time, and call_once makes the later ones wait until the first has finished.
void InitializeOpenSsl()
{
    static std::once_flag once;
    std::call_once(once,
                   [] { OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); });
}

}  // namespace

// Port 0 gives a transport that opens no listening socket and starts no listener thread. The
// object does no work until Initialize is called, and a failed allocation comes back as
// RESULT_FAIL with *out set to null.
RESULT NetworkTransport::CreateInstance(uint32_t ipv4, uint16_t port, ITransport** out)
{
    if (out == nullptr)
        return RESULT_INVALID_POINTER;
    *out = new (std::nothrow) NetworkTransportImpl(ipv4, port, true, true, nullptr);
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

RESULT NetworkTransport::CreateInstance(uint32_t ipv4, uint16_t port, const TlsParameters* tls, ITransport** out)
{
    if (out == nullptr)
        return RESULT_INVALID_POINTER;
    *out = new (std::nothrow) NetworkTransportImpl(ipv4, port, true, true, tls);
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

// Differs from CreateInstance in passing false for both framed and greeting. The two values are
// handed on to the connections that ThreadFunc accepts.
RESULT NetworkTransport::CreateRawInstance(uint32_t ipv4, uint16_t port, const TlsParameters* tls, ITransport** out)
{
    if (out == nullptr)
        return RESULT_INVALID_POINTER;
    *out = new (std::nothrow) NetworkTransportImpl(ipv4, port, false, false, tls);
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

void NetworkTransport::SetOpenHookForTesting(std::function<void(uint32_t, uint16_t)> hook)
{
    std::lock_guard<std::mutex> lock(g_openHookLock);
    g_openHook = std::move(hook);
}

NetworkTransportImpl::NetworkTransportImpl(uint32_t ipv4, uint16_t port, bool framed, bool greeting,
                                           const TlsParameters* tls)
    : m_bindAddress(ipv4), m_port(port), m_framed(framed), m_greeting(greeting)
{
    // The parameters are assigned into m_tls and the pointer is not kept. With a null pointer
    // m_tls keeps its default values.
    if (tls != nullptr)
        m_tls = *tls;
}

NetworkTransportImpl::~NetworkTransportImpl()
{
    // Finalize returns early on a transport that is not initialized and leaves the thread alone
    // when the port is 0, so Stop is called here as well. The listener thread has to be gone
    // before the members it uses are destroyed.
    Finalize();
    Stop();
    CriticalSectionLock lock(m_listenLock);
    SocketApi::Close(m_listenSocket);
    m_listenSocket = SocketApi::INVALID_HANDLE;
}

void NetworkTransportImpl::LogSslSyscallErrors()
{
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_ERROR_SYSCALL detected, errno: %d, GET_ERROR_CODE: %d. Error stack:", errno,
              SocketApi::LastError());
    unsigned long code;
    // ERR_get_error removes the entry it returns, so the loop prints the oldest error first and
    // leaves this thread's OpenSSL queue empty. Entries left behind could be mistaken for the
    // cause of a later failure. Either text may be null when OpenSSL has no string for the code.
    while ((code = ERR_get_error()) != 0) {
        const char* library = ERR_lib_error_string(code);
        const char* reason = ERR_reason_error_string(code);
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "      sub error: %d --- %s --- %s ", static_cast<int>(code),
                  library != nullptr ? library : "", reason != nullptr ? reason : "");
    }
}

// Copies the worker references under m_objectMutex so that the caller can use them after the lock
// is released. Finalize may reset the members meanwhile, yet the caller's references keep the
// objects alive. A null argument skips that worker, and false means the outputs were not touched.
bool NetworkTransportImpl::GetWorkers(RefHolder<ConnectionManager>* manager, RefHolder<NotificationThread>* notify)
{
    MutexLock lock(m_objectMutex);
    if (!m_initialized)
        return false;
    if (manager != nullptr)
        *manager = m_manager;
    if (notify != nullptr)
        *notify = m_notify;
    return true;
}

RESULT NetworkTransportImpl::CreateTlsContext()
{
    InitializeOpenSsl();
    // Port 0 means there is no listener, so the context gets the client method; with any other
    // port it gets the server method, and a certificate is loaded too if TLS is enabled.
    const bool server = m_port.load() != 0;
    SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (context == nullptr)
        return LOG_RETURN(RESULT_FAIL, "Unable to create SSL context");
    // TLS 1.2 only, both ways. Peer certificates are not verified here; each
    // connection exposes the peer's fingerprint for pinning.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);

    if (server && m_tls.enabled) {
        // An empty list keeps OpenSSL's default ciphers. This call governs TLS 1.2 and below,
        // which covers the one version the context allows; it fails when no cipher in the list can
        // be used.
        if (!m_tls.cipherList.empty() && SSL_CTX_set_cipher_list(context, m_tls.cipherList.c_str()) != 1) {
            SSL_CTX_free(context);
            return LOG_RETURN(RESULT_FAIL, "Failed to set cipher list");
        }
        bool loaded = false;
        // The memory BIO reads m_tls.certificate in place without copying it, so the buffer must
        // stay unchanged until the BIO is freed below. The size is passed explicitly, so the data
        // needs no terminating zero.
        BIO* certificateBio = BIO_new_mem_buf(m_tls.certificate.data(), static_cast<int>(m_tls.certificate.size()));
        X509* certificate =
            certificateBio != nullptr ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr) : nullptr;
        if (certificate == nullptr || SSL_CTX_use_certificate(context, certificate) != 1) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to load cert");
        } else {
            BIO* keyBio = BIO_new_mem_buf(m_tls.privateKey.data(), static_cast<int>(m_tls.privateKey.size()));
            EVP_PKEY* key = keyBio != nullptr ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
            // The certificate is installed before the key because OpenSSL then checks that the two
            // belong together. A key for another certificate therefore fails here, at start-up,
            // and not in the first handshake.
            if (key == nullptr || SSL_CTX_use_PrivateKey(context, key) != 1)
                LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to load pk");
            else
                loaded = true;
            EVP_PKEY_free(key);
            BIO_free(keyBio);
        }
        // The context took its own references to the certificate and the key, so the local ones
        // are released on success as well as on failure. The free functions accept null, which
        // covers the paths where parsing failed.
        X509_free(certificate);
        BIO_free(certificateBio);
        // A failed parse leaves entries in this thread's OpenSSL error queue, and a later
        // SSL_get_error on the same thread could misread them as its own failure.
        ERR_clear_error();
        if (!loaded) {
            SSL_CTX_free(context);
            return LOG_RETURN(RESULT_FAIL);
        }
    }
    m_tlsContext = context;
    return RESULT_OK;
}

void NetworkTransportImpl::ReleaseTlsContext()
{
    if (m_tlsContext != nullptr) {
        SSL_CTX_free(m_tlsContext);
        m_tlsContext = nullptr;
    }
}

// Returns a bound, listening, non-blocking socket in *out, or closes what it opened and leaves
// *out alone. Initialize passes retryBind as false and fails at once on a taken port;
// ChangeListenerPort passes true and waits for the port to come free.
RESULT NetworkTransportImpl::OpenListenSocket(uint16_t port, bool retryBind, SocketApi::Handle* out)
{
    SocketApi::ClearLastError();
    SocketApi::Handle socket = SocketApi::CreateTcp();
    if (socket == SocketApi::INVALID_HANDLE) {
        if (!retryBind)
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to create valid socket (%d). Socket error %d", socket,
                      SocketApi::LastError());
        return RESULT_FAIL;
    }
    // Lets a restarted listener take its port back while old connections
    // linger in TIME_WAIT; it never lets two listeners share a port.
    SocketApi::SetReuseAddress(socket);
    bool bound = false;
    for (int attempt = 0; attempt < (retryBind ? kBindAttempts : 1); ++attempt) {
        SocketApi::ClearLastError();
        if (SocketApi::Bind(socket, m_bindAddress, port)) {
            bound = true;
            break;
        }
        if (retryBind)
            std::this_thread::sleep_for(std::chrono::milliseconds(kBindRetryMs));
    }
    if (!bound) {
        // Read before the logging and the Close below, since either may make system calls that
        // replace the last error.
        int error = SocketApi::LastError();
        // The single-attempt message shows the port with its two bytes swapped: 8080 is 0x1F90 and
        // is logged as 0x901F, which is 36895.
        if (retryBind)
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to bind socket. Error %d", error);
        else
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to bind socket. Params: %d, %d, %d. Socket error %d", socket, 2,
                      static_cast<int>(((port & 0xff) << 8) | (port >> 8)), error);
        SocketApi::Close(socket);
        return RESULT_FAIL;
    }
    SocketApi::ClearLastError();
    if (!SocketApi::Listen(socket)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to listen on socket. Socket error %d", SocketApi::LastError());
        SocketApi::Close(socket);
        return RESULT_FAIL;
    }
    // A peer that leaves between the readiness test and accept must not
    // block the listener.
    SocketApi::SetNonBlocking(socket, true);
    *out = socket;
    return RESULT_OK;
}

// Builds everything in locals and sets m_initialized last, with m_objectMutex held throughout, so
// other threads see either no transport or a complete one. A second call returns
// RESULT_ALREADY_INITIALIZED and changes nothing.
RESULT NetworkTransportImpl::Initialize(bool asyncNotify, bool enabled)
{
    FUNCTION_GUARD_BEGIN
    MutexLock lock(m_objectMutex);
    if (m_initialized)
        return RESULT_ALREADY_INITIALIZED;
    m_enabled = enabled;
    m_listenEnabled.store(enabled);
    const uint16_t port = m_port.load();
    // Checked before anything is created, so this failure has nothing to undo. Port 0 is exempt
    // because CreateTlsContext loads the certificate and key only for a listening transport.
    if (port != 0 && m_tls.enabled && (m_tls.certificate.empty() || m_tls.privateKey.empty()))
        return LOG_RETURN(RESULT_FAIL, "We must have valid certificate and private key parameters");
    m_asyncNotify = asyncNotify;

    RESULT result = CreateTlsContext();
    if (result != RESULT_OK)
        return result;
    SocketApi::Startup();

    if (port != 0) {
        SocketApi::Handle socket = SocketApi::INVALID_HANDLE;
        if (OpenListenSocket(port, false, &socket) != RESULT_OK) {
            ReleaseTlsContext();
            return RESULT_FAIL;
        }
        CriticalSectionLock listenLock(m_listenLock);
        m_listenSocket = socket;
    }

    RefHolder<ConnectionManager> manager;
    manager.Attach(new ConnectionManager());
    manager->Initialize();
    RefHolder<NotificationThread> notify;
    notify.Attach(new NotificationThread(asyncNotify));
    // The closure carries its own reference to the manager, so the notification thread can send
    // held frames without going through this object or its lock.
    notify->SetHeldSender([manager](const UUID& connection) { manager->SendHeld(connection); });
    notify->Initialize();
    m_manager = manager;
    m_notify = notify;

    // Started only after m_manager and m_notify are set, because ThreadFunc hands both to the
    // connections it accepts. A peer accepted right away waits for m_objectMutex until this method
    // returns.
    if (port != 0)
        ThreadStart(-1);
    m_initialized = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::SetEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    MutexLock lock(m_objectMutex);
    if (!m_initialized)
        return RESULT_NOT_INITIALIZED;
    // The value is also stored in the atomic m_listenEnabled, which ThreadFunc reads without
    // m_objectMutex. Disabling leaves the socket open and listening, so peers can still queue in
    // the system's backlog until accepting is enabled again.
    m_enabled = enabled;
    m_listenEnabled.store(enabled);
    Wake();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ThreadFunc holds m_listenLock while it polls, possibly without a time limit, so the lock alone
// would not be enough. The count is raised before the wake, so the woken listener sees it and
// returns without polling again. It is a counter and not a flag, so that overlapping changes each
// keep the listener away until the last one ends.
void NetworkTransportImpl::ChangeListenSocket(const std::function<void()>& change)
{
    m_listenChanges.fetch_add(1);
    Wake();
    {
        CriticalSectionLock listenLock(m_listenLock);
        change();
    }
    m_listenChanges.fetch_sub(1);
    // The listener went idle when it saw the count above zero, so it needs a second wake to look
    // at the new socket.
    Wake();
}

// Gives up the port but keeps the thread and the existing connections. m_port keeps its value;
// ThreadFunc finds INVALID_HANDLE and idles until ChangeListenerPort installs another socket.
RESULT NetworkTransportImpl::ReleaseListenerPort()
{
    FUNCTION_GUARD_BEGIN
    MutexLock lock(m_objectMutex);
    if (!m_initialized)
        return RESULT_NOT_INITIALIZED;
    ChangeListenSocket([this] {
        SocketApi::Close(m_listenSocket);
        m_listenSocket = SocketApi::INVALID_HANDLE;
    });
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::ChangeListenerPort(uint16_t port)
{
    FUNCTION_GUARD_BEGIN
    MutexLock lock(m_objectMutex);
    if (!m_initialized)
        return RESULT_NOT_INITIALIZED;
    // Port 0 is accepted and changes nothing: the current listener stays as it is.
    // ReleaseListenerPort is the call that closes it.
    if (port == 0)
        return RESULT_OK;
    SocketApi::Handle socket = SocketApi::INVALID_HANDLE;
    // The new socket is opened before the old one is touched, so when the port cannot be had the
    // transport goes on listening where it was.
    if (OpenListenSocket(port, true, &socket) != RESULT_OK)
        return RESULT_FAIL;
    ChangeListenSocket([this, port, socket] {
        m_port.store(port);
        SocketApi::Close(m_listenSocket);
        m_listenSocket = socket;
    });
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::SetConnectionSocketDscp(UUID connectionId, int32_t dscp)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    return manager->SetConnectionSocketDscp(connectionId, dscp);
    FUNCTION_GUARD_END
}

// Takes the transport down in stages: new calls are refused, the listener stops, the workers are
// detached from this object, and then they are shut down. Only the first of several concurrent
// calls gets past the m_initialized check; the others return RESULT_NOT_INITIALIZED.
RESULT NetworkTransportImpl::Finalize()
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    RefHolder<NotificationThread> notify;
    SSL_CTX* context = nullptr;
    {
        MutexLock lock(m_objectMutex);
        if (!m_initialized) {
            LOG_WRITE(LOG_LEVEL_SPEW, 3, "Transport object is not initialized.");
            return RESULT_NOT_INITIALIZED;
        }
        m_initialized = false;
        m_listenEnabled.store(false);
    }
    // Runs without m_objectMutex because ThreadFunc takes that mutex while it sets up a peer;
    // holding it while stopping the thread could leave the two waiting for each other.
    if (m_port.load() != 0) {
        Stop();
        CriticalSectionLock listenLock(m_listenLock);
        SocketApi::Close(m_listenSocket);
        m_listenSocket = SocketApi::INVALID_HANDLE;
    }
    {
        MutexLock lock(m_objectMutex);
        // Moved out under the lock and shut down after it, so that a call arriving meanwhile can
        // take m_objectMutex, see that the transport is finalized and return.
        manager = m_manager;
        notify = m_notify;
        m_manager.Reset();
        m_notify.Reset();
        context = m_tlsContext;
        m_tlsContext = nullptr;
    }

    if (notify->IsCurrentThread() || manager->IsCurrentThread()) {
        // Called from a listener: the threads cannot stop themselves, so
        // another thread takes them down once this call has returned.
        ConnectionManager* detachedManager = manager.Get();
        // The holders in this method release their references when it returns, so each worker gets
        // an extra one for the detached thread, which gives it back after the shutdown.
        NotificationThread* detachedNotify = notify.Get();
        detachedManager->AddRef();
        detachedNotify->AddRef();
        std::thread([detachedManager, detachedNotify] {
            detachedManager->Shutdown();
            detachedManager->Release();
            detachedNotify->Shutdown();
            detachedNotify->Release();
        }).detach();
    } else {
        // The manager goes first, as in the detached thread above, so that its connections are
        // dropped while the notification thread they were given is still running.
        manager->Shutdown();
        manager.Reset();
        notify->Shutdown();
        notify.Reset();
    }
    // Live TLS objects keep their own reference on the context.
    if (context != nullptr)
        SSL_CTX_free(context);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::SetEncryptionEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    MutexLock lock(m_objectMutex);
    if (!m_initialized)
        return RESULT_NOT_INITIALIZED;
    // Fails when TLS was not configured, because the context then has no certificate to offer.
    if (!m_tls.enabled)
        return RESULT_FAIL;
    // ThreadFunc reads this value once for each peer it accepts, so a change applies to peers
    // accepted later and not to connections that already exist.
    m_encryptionEnabled.store(enabled);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::AddNotify(ITransportNotify* notify)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<NotificationThread> thread;
    if (!GetWorkers(nullptr, &thread))
        return RESULT_NOT_INITIALIZED;
    return thread->AddNotify(notify);
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::AddReaderNotify(ITransportNotify* notify)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<NotificationThread> thread;
    if (!GetWorkers(nullptr, &thread))
        return RESULT_NOT_INITIALIZED;
    return thread->AddNotify(notify, true);
    FUNCTION_GUARD_END
}

// Returns RESULT_OK even when the transport is not initialized, so a listener can be removed after
// Finalize without special handling.
RESULT NetworkTransportImpl::RemoveNotify(ITransportNotify* notify)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<NotificationThread> thread;
    if (GetWorkers(nullptr, &thread))
        thread->RemoveNotify(notify);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::SetKeepAlive(const UUID& connectionId, uint32_t intervalMs, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    RESULT result = manager->SetKeepAlive(connectionId, intervalMs, timeoutMs);
    if (result != RESULT_OK)
        return LOG_RETURN(result, "Unable to set keep alive on conection.");
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::SetIdleConnectionPurgeEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    // Only stores a flag in the manager; this call itself drops no connection.
    manager->SetPurgeEnabled(enabled);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Connects on the caller's thread and hands the connection to the manager once it is up. The
// connection is listed in m_opening meanwhile, so that CloseAllConnections and AbortOpens can end
// the wait. *connectionId is written only on success.
RESULT NetworkTransportImpl::OpenConnection(uint32_t ipv4, uint16_t port, UUID* connectionId, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    RunOpenHook(ipv4, port);
    RefHolder<ConnectionManager> manager;
    RefHolder<NotificationThread> notify;
    SSL_CTX* context = nullptr;
    {
        MutexLock lock(m_objectMutex);
        if (!m_initialized)
            return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
        manager = m_manager;
        notify = m_notify;
        context = m_tlsContext;
        // The connect below runs without m_objectMutex, and Finalize may drop the transport's own
        // reference to the context during that time. This extra reference keeps it valid, and
        // contextHolder gives it back on every return path.
        if (context != nullptr)
            SSL_CTX_up_ref(context);
    }
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> contextHolder(context, SSL_CTX_free);
    if (connectionId == nullptr)
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");

    RefHolder<Connection> connection;
    // Connections opened here are framed and greet the peer whatever m_framed and m_greeting say,
    // so a transport made by CreateRawInstance does so for them too.
    connection.Attach(new Connection(manager.Get(), notify.Get(), true, true));
    uint64_t closes = 0;
    {
        std::lock_guard<std::mutex> lock(m_openingLock);
        if (m_opensAborted)
            return LOG_RETURN(RESULT_FAIL, "Opening connections on this transport was aborted.");
        // Remembered so that a close of all connections during the connect can be noticed
        // afterwards. If the count is 4 here and CloseAllConnections makes it 5, the new
        // connection is discarded even though its connect succeeded.
        closes = m_closeAllCount;
        m_opening.push_back(connection.Get());
    }
    // Called with no lock held, since it may last up to the timeout and AbortOpen can reach this
    // connection only through m_openingLock.
    RESULT result = connection->Initialize(ipv4, port, timeoutMs, context);
    // Added under the lock, so that a close of every connection either ends
    // this open or finds the connection in the manager.
    std::lock_guard<std::mutex> lock(m_openingLock);
    // m_opening holds bare pointers, so the entry has to go before the connection can be released.
    // This call added it above, so the search finds it.
    m_opening.erase(std::find(m_opening.begin(), m_opening.end(), connection.Get()));
    if (result == RESULT_OK && (closes != m_closeAllCount || m_opensAborted))
        result = RESULT_FAIL;
    if (result != RESULT_OK)
        return LOG_RETURN(result, "Unable to initialize new connection. ip: %u port: %d, timeout: %d", ipv4,
                          static_cast<int>(port), static_cast<int>(timeoutMs));
    result = manager->AddConnection(connection.Get());
    if (result != RESULT_OK)
        return LOG_RETURN(result, "Unable to add connection to connection manager.");
    *connectionId = connection->GetId();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::CloseConnection(const UUID& connectionId)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    return manager->DeleteConnection(connectionId);
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::AbortConnection(const UUID& connectionId)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    return manager->AbortConnection(connectionId);
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::CloseAllConnections()
{
    FUNCTION_GUARD_BEGIN
    {
        std::lock_guard<std::mutex> lock(m_openingLock);
        ++m_closeAllCount;
        for (Connection* opening : m_opening)
            opening->AbortOpen();
    }
    // The opens were aborted before this check, so they end even if the transport is no longer
    // initialized. m_openingLock is free again by now: an open that finished earlier is already in
    // the manager, and a later one sees the changed count.
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    return manager->DeleteAllConnections();
    FUNCTION_GUARD_END
}

// Ends the connects under way, and through the flag also fails OpenConnection calls that come
// later. CloseAllConnections, by contrast, leaves later opens alone. Established connections are
// not touched.
RESULT NetworkTransportImpl::AbortOpens()
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_openingLock);
    m_opensAborted = true;
    for (Connection* opening : m_opening)
        opening->AbortOpen();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::GetPeerIpv4(const UUID& connectionId, uint32_t* ipv4)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    if (ipv4 == nullptr)
        return RESULT_INVALID_POINTER;
    return manager->GetPeerIpv4(connectionId, ipv4);
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::GetPeerPort(const UUID& connectionId, uint16_t* port)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    if (port == nullptr)
        return RESULT_INVALID_POINTER;
    // The manager reports address and port together; the address is not needed here and is thrown
    // away.
    uint32_t ipv4 = 0;
    return manager->GetPeerEndPoint(connectionId, &ipv4, port);
    FUNCTION_GUARD_END
}

// Asks for the next write to be held back instead of sent at once. The order is BeginWrite, Write,
// EndWrite; Write picks the request up through TakeHold, and EndWrite sends what was held.
RESULT NetworkTransportImpl::BeginWrite()
{
    FUNCTION_GUARD_BEGIN
    RefHolder<NotificationThread> notify;
    if (!GetWorkers(nullptr, &notify))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    notify->HoldNextWrite();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::EndWrite()
{
    FUNCTION_GUARD_BEGIN
    RefHolder<NotificationThread> notify;
    if (!GetWorkers(nullptr, &notify))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    notify->SendHeld();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::ConnectionReadyForWrite(const UUID& connectionId, bool* ready)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    if (ready == nullptr)
        return RESULT_INVALID_POINTER;
    *ready = manager->ConnectionReadyForWrite(connectionId);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::WaitForSendQueue(const UUID& connectionId, uint32_t maxBytes, uint32_t stallMs)
{
    return WaitOnSendQueue(connectionId, maxBytes, 0, stallMs);
}

// The same wait as WaitForSendQueue with a limit of 0 bytes, and with the additional takenWithinMs
// bound, which WaitForSendQueue passes as 0.
RESULT NetworkTransportImpl::WaitUntilSent(const UUID& connectionId, uint32_t takenWithinMs, uint32_t stallMs)
{
    return WaitOnSendQueue(connectionId, 0, takenWithinMs, stallMs);
}

RESULT NetworkTransportImpl::WaitOnSendQueue(const UUID& connectionId, uint32_t maxBytes, uint32_t takenWithinMs,
                                             uint32_t stallMs)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    return manager->WaitForSendQueue(connectionId, maxBytes, takenWithinMs, stallMs);
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts,
                                   uint32_t count, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    RefHolder<NotificationThread> notify;
    if (!GetWorkers(&manager, &notify))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    if (count > 0 && parts == nullptr)
        return RESULT_INVALID_POINTER;
    const bool hold = notify->TakeHold(connectionId);
    bool held = false;
    // Asking for a hold does not guarantee one: a write that is queued to the manager thread goes
    // out unheld. Only what held reports is noted, so that a later SendHeld visits connections
    // that really have frames waiting.
    const RESULT result = manager->Write(connectionId, messageType, parts, count, timeoutMs, hold, &held);
    if (held)
        notify->NoteHeld(connectionId);
    return result;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    RefHolder<NotificationThread> notify;
    if (!GetWorkers(&manager, &notify))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    notify->SendHeld();  // frames held on this thread were written first
    return manager->WriteText(connectionId, text, timeoutMs);
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::WriteTextSynchronous(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    RefHolder<NotificationThread> notify;
    if (!GetWorkers(&manager, &notify))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    notify->SendHeld();  // frames held on this thread were written first
    return manager->WriteTextSynchronous(connectionId, text, timeoutMs);
    FUNCTION_GUARD_END
}

// Reads an atomic counter, so the call does not wait for the manager's queue. The figure may be
// out of date by the time the caller looks at it.
RESULT NetworkTransportImpl::GetStatistics(int32_t* connectionCount)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    if (connectionCount == nullptr)
        return RESULT_INVALID_POINTER;
    *connectionCount = static_cast<int32_t>(manager->GetConnectionCount());
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Uses a temporary datagram socket just to reach the resolver, so it works without Initialize and
// touches no state of the transport.
RESULT NetworkTransportImpl::ResolveHostName(const std::string& host, uint32_t* ipv4)
{
    FUNCTION_GUARD_BEGIN
    ISocket* socket = nullptr;
    Socket::CreateInstance(&socket, SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP);
    if (socket == nullptr)
        return RESULT_FAIL;
    RESULT result = socket->ResolveHostName(host, ipv4);
    socket->Release();
    return result;
    FUNCTION_GUARD_END
}

// False as well when the transport is not initialized, including after Finalize has begun, even if
// the caller is in fact on that thread.
bool NetworkTransportImpl::IsNotificationThread()
{
    RefHolder<NotificationThread> notify;
    return GetWorkers(nullptr, &notify) && notify && notify->IsCurrentThread();
}

RESULT NetworkTransportImpl::GetPeerCertificateFingerprint(const UUID& connectionId, std::vector<uint8_t>* sha256)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<ConnectionManager> manager;
    if (!GetWorkers(&manager, nullptr))
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Transport object is not initialized.");
    if (sha256 == nullptr)
        return RESULT_INVALID_POINTER;
    return manager->GetPeerCertificateFingerprint(connectionId, sha256);
    FUNCTION_GUARD_END
}

void NetworkTransportImpl::Wake()
{
    // The listener can be waiting in two places: in the base thread's idle wait after ThreadFunc
    // returned false, or in the poll inside ThreadFunc. Both are woken because the caller cannot
    // tell which one applies.
    Thread::Wake();
    m_listenWaker.Wake();
}

// One round of the listener: wait for a peer, accept it and set up its connection. Returning true
// asks for another round at once, while false lets the thread idle until Wake. For that reason
// failures with a single peer return true and do not end the listening.
bool NetworkTransportImpl::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    // Before the state is read: a change whose wake found no descriptor to
    // send through is seen below.
    const bool wakeable = m_listenWaker.Renew();
    m_acceptSpare.Hold();
    // Disabled, without a socket or while one is being changed: nothing to
    // wait for until the next wake.
    if (IsStopRequested() || !m_listenEnabled.load() || m_port.load() == 0 || m_listenChanges.load() != 0)
        return false;
    CriticalSectionLock listenLock(m_listenLock);
    // The count is tested a second time because a change may have started between the first test
    // and taking the lock. Returning here gives the lock up without entering the poll.
    if (m_listenSocket == SocketApi::INVALID_HANDLE || m_listenChanges.load() != 0)
        return false;
    SocketApi::ClearLastError();
    int polled = SocketApi::PollOrWake(m_listenSocket, SocketApi::POLL_READABLE, &m_listenWaker,
                                       wakeable ? -1 : kUnwakeableListenMs);
    if (polled < 0) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failure on listener socket: %d", SocketApi::LastError());
        return true;
    }
    // Woken or timed out with no peer waiting. The next round reads the enabled flag, the stop
    // request and the change count afresh.
    if ((polled & SocketApi::POLL_READABLE) == 0)
        return true;
    SocketApi::Handle socket = SocketApi::Accept(m_listenSocket);
    std::mutex* timerLock = nullptr;
    LogPerformanceTimer& timer = ConnectionTimer(&timerLock);
    int64_t started = 0;
    {
        std::lock_guard<std::mutex> lock(*timerLock);
        timer.StartTimer(started);
    }
    if (socket == SocketApi::INVALID_HANDLE) {
        const int error = SocketApi::LastError();
        // The waiting peer left after the poll reported it. The socket is non-blocking, so accept
        // returns at once with this error, which is not worth a log entry.
        if (SocketApi::IsWouldBlock(error))
            return true;
        if (!SocketApi::IsOutOfDescriptors(error)) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Invalid socket returned on accept call. Error: %d", error);
            return true;
        }
        // The peer would stay on the queue, ready again at once, for as long
        // as the shortage lasts: it is refused instead, and the shortage is
        // told once.
        if (!m_acceptStarved)
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Invalid socket returned on accept call. Error: %d", error);
        m_acceptStarved = true;
        // When the peer could not be refused either, it is still waiting and the next poll would
        // return immediately. The pause of 250 ms, passed as 250000, keeps the thread from
        // spinning, and the waker can cut it short.
        if (!m_acceptSpare.RefuseWaiting(m_listenSocket))
            SocketApi::SleepOrWake(&m_listenWaker, kStarvedListenMs * 1000u);
        return true;
    }
    // A successful accept ends the shortage, so the next one is logged again.
    m_acceptStarved = false;
    // Turns off Nagle's algorithm, so small writes are not delayed while earlier data awaits
    // acknowledgement.
    SocketApi::SetNoDelay(socket, true);

    RefHolder<ConnectionManager> manager;
    RefHolder<NotificationThread> notify;
    SSL_CTX* context = nullptr;
    {
        MutexLock lock(m_objectMutex);
        manager = m_manager;
        notify = m_notify;
        // No extra reference is taken here, unlike in OpenConnection: Finalize calls Stop on this
        // thread before it takes the context away.
        context = m_tlsContext;
    }
    if (!manager || !notify) {
        // No connection owns the accepted socket yet, so it has to be closed here, as also when
        // the allocation below fails.
        SocketApi::Close(socket);
        return true;
    }
    Connection* connection = new (std::nothrow) Connection(manager.Get(), notify.Get(), m_framed, m_greeting);
    if (connection == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Listener thread failed to create connection.");
        SocketApi::Close(socket);
        return true;
    }
    RefHolder<Connection> holder;
    holder.Attach(connection);
    if (connection->Initialize(socket, context, m_encryptionEnabled.load()) != RESULT_OK) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Listener thread failed to initialize connection.");
        return true;
    }
    LOG_WRITE(LOG_LEVEL_SPEW, 1, "Connection Created - Connection ID - %s", connection->GetId().ToString().c_str());
    {
        std::lock_guard<std::mutex> lock(*timerLock);
        // Reached only when the set-up succeeded, so peers that were refused or failed to
        // initialize do not stop the timer.
        timer.StopTimer(started);
    }
    return true;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
