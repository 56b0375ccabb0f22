/*
 * Asks the display for directory or file listings and hands the batches it sends back to the
 * registered listeners. Initialize must succeed first: it registers a callback stub on the
 * callbacks connection, and List refuses to run without it. The request goes out through
 * MediaCall, while the entries come in separately through HandleCallback, which decodes each batch
 * and calls the listeners. Both sides share an atomic entry count that caps how much of one
 * listing is delivered, and a flag that limits the warning about dropped entries.
 */
#include "FileEnumeratorImpl.h"

#include "DataStreamPair.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "MediaCall.h"

#include <algorithm>
#include <new>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_FILE_ENUMERATOR("2A65CAE6-B2FF-4e40-B4FC-24846E997852");

namespace {
constexpr uint16_t METHOD_LIST_FILES = 0;
constexpr uint16_t METHOD_LIST_DIRECTORIES = 1;

enum EnumeratorCallback : uint16_t {
    CALLBACK_FILES = 0,
    CALLBACK_DIRECTORIES = 1,
    CALLBACK_DONE = 2,
};

// The directory and at most `limit` entries of one batch (*cut tells
// whether more were announced). Every entry read takes at least eight
// bytes, so a wild count ends with the bytes that arrived.
template <class Entry, class ReadEntry>
std::vector<Entry> ReadBatch(IDataStream* request, uint32_t limit, std::string* directory, bool* cut,
                             ReadEntry readEntry)
{
    uint32_t count = 0;
    request->ReadString(*directory);
    request->ReadUint32(count);
    *cut = count > limit;
    // With 500 entries announced and a limit of 200, cut is set and the loop stops at 200; the
    // other 300 stay unread in the request.
    count = std::min(count, limit);
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        // An entry that fails part way is discarded, so the result holds only complete ones.
        if (!readEntry(entry)) {
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
}  // namespace

RESULT FileEnumerator::CreateInstance(IFileEnumerator** out, IConnection* connection)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = nullptr;
    // The enumerator works on the internal connection interface; a connection that yields none is
    // reported like a null pointer, and the caller's out pointer is already null by then.
    IConnectionInternal* impl = IConnectionInternal::From(connection);
    if (impl == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    auto* enumerator = new (std::nothrow) FileEnumeratorImpl(impl);
    if (enumerator == nullptr) {
        return RESULT_FAIL;
    }
    *out = enumerator;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

FileEnumeratorImpl::FileEnumeratorImpl(IConnectionInternal* connection)
{
    m_connection = connection;
}

FileEnumeratorImpl::~FileEnumeratorImpl()
{
    // Only a successful Initialize left a stub to unregister. This has to come before the
    // connection is released below, because the callbacks RPC is reached through it.
    if (m_initialized.load()) {
        m_connection->GetCallbacksRpc()->UnregisterStub(IID_FILE_ENUMERATOR);
    }
    // A listing under way on another thread finishes before this returns.
    if (m_callbackStub) {
        m_callbackStub->Detach();
    }
    m_callbackStub.Reset();
    m_connection.Reset();
}

RESULT FileEnumeratorImpl::Initialize()
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_initializeLock);
    // Checked under the lock, so of two threads initializing at once, one registers the stub and
    // the other gets RESULT_ALREADY_INITIALIZED.
    if (m_initialized.load()) {
        return LOG_RETURN(RESULT_ALREADY_INITIALIZED, "Already initialized.");
    }
    IRpc* callbacks = m_connection->GetCallbacksRpc();
    if (callbacks == nullptr) {
        return RESULT_FAIL;
    }
    // The stub stays in a local holder until registration succeeds. A failed attempt therefore
    // leaves the member and the flag untouched, and Initialize can be called again.
    RefHolder<CallbackStub> stub;
    stub.Attach(new CallbackStub(this, &FileEnumeratorImpl::HandleCallback, IID_FILE_ENUMERATOR));
    if (Failed(callbacks->RegisterStub(IID_FILE_ENUMERATOR, stub.Get()))) {
        // The stub was built with a pointer to this object, so it is cut loose before the local
        // reference is dropped.
        stub->Detach();
        return RESULT_FAIL;
    }
    m_callbackStub = stub;
    // Set last, since List reads the flag without taking the lock and the destructor relies on it
    // to decide whether to unregister.
    m_initialized.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT FileEnumeratorImpl::AddNotify(INotify* listener)
{
    if (listener == nullptr) {
        return RESULT_INVALID_ARG;
    }
    m_listeners.Add(listener);
    return RESULT_OK;
}

RESULT FileEnumeratorImpl::RemoveNotify(INotify* listener)
{
    return m_listeners.Remove(listener) ? RESULT_OK : RESULT_INVALID_ARG;
}

RESULT FileEnumeratorImpl::ListDirectories(const std::string& startDirectory)
{
    FUNCTION_GUARD_BEGIN
    return List(METHOD_LIST_DIRECTORIES, startDirectory);
    FUNCTION_GUARD_END
}

RESULT FileEnumeratorImpl::ListFiles(const std::string& startDirectory)
{
    FUNCTION_GUARD_BEGIN
    return List(METHOD_LIST_FILES, startDirectory);
    FUNCTION_GUARD_END
}

RESULT FileEnumeratorImpl::List(uint16_t method, const std::string& startDirectory)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // Reset before the request leaves, because batches can arrive on the callbacks thread while
    // the call is still running; a later reset could wipe out entries already counted.
    m_listingEntries.store(0);
    m_listingCutLogged.store(false);
    // The up flag is not looked at: on a lost connection the call fails.
    RESULT written = RESULT_OK;
    // The request carries the user id first and then the start directory; if the id cannot be
    // written, the directory is not attempted.
    const RESULT r = MediaCall::Run(*m_connection, IID_FILE_ENUMERATOR, method, [&](IDataStream* request) {
        written = m_connection->GetUserId()->Serialize(request);
        if (Failed(written)) {
            LOG_RETURN(written, "Failed to write user ID to stream.");
            return;
        }
        written = request->WriteString(startDirectory);
        if (Failed(written)) {
            LOG_RETURN(written, "Failed to write start directory to stream.");
        }
    });
    // The lambda returns nothing, so a write failure comes out through the captured variable and
    // takes precedence over the result of the call itself.
    if (Failed(written)) {
        return written;
    }
    // Any success code of the call is reduced to RESULT_OK; failures pass through unchanged.
    return Failed(r) ? r : RESULT_OK;
}

// ---------------------------------------------------------------------------
// The listing, on the callbacks connection's thread. A batch that ends early
// delivers the entries read whole before the break.

RESULT FileEnumeratorImpl::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                          IDataStream* response)
{
    FUNCTION_GUARD_BEGIN(void)
    connectionId;
    (void)response;
    switch (methodId) {
    case CALLBACK_FILES:
        OnFiles(request);
        break;
    case CALLBACK_DIRECTORIES:
        OnDirectories(request);
        break;
    case CALLBACK_DONE: {
        std::string text;
        request->ReadString(text);
        // The end of a listing gives back the full allowance before the listeners hear of it.
        m_listingEntries.store(0);
        m_listeners.ForEach([&](INotify* listener) { listener->OnDataDone(text); });
        break;
    }
    // Unknown method ids are ignored and still answered with RESULT_OK.
    default:
        break;
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

uint32_t FileEnumeratorImpl::EntriesLeft() const
{
    // Taking the minimum first keeps the unsigned subtraction from wrapping if the count has gone
    // past the cap; the allowance is then 0.
    return kMaxListingEntries - std::min(m_listingEntries.load(), kMaxListingEntries);
}

void FileEnumeratorImpl::EntriesHandedOn(uint32_t count, bool cut)
{
    m_listingEntries.fetch_add(count);
    // The exchange lets only the first cut batch log the warning; the flag stays set until List
    // starts another listing.
    if (cut && !m_listingCutLogged.exchange(true)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "The display's listing holds more than %u entries; the rest are dropped",
                  kMaxListingEntries);
    }
}

void FileEnumeratorImpl::OnFiles(IDataStream* request)
{
    std::string directory;
    bool cut = false;
    // The chained && fixes the wire order, name, path, modified, size, and stops at the first
    // field that cannot be read.
    const auto files = ReadBatch<FileInfoStruct>(request, EntriesLeft(), &directory, &cut, [&](FileInfoStruct& file) {
        return Succeeded(request->ReadString(file.name)) && Succeeded(request->ReadString(file.path)) &&
               Succeeded(request->ReadUint64(file.modified)) && Succeeded(request->ReadUint64(file.size));
    });
    // Counted before the listeners run, and by entries actually read rather than announced. The
    // listeners are called even for an empty batch, for example once the allowance is used up.
    EntriesHandedOn(static_cast<uint32_t>(files.size()), cut);
    m_listeners.ForEach([&](INotify* listener) { listener->OnReceiveFileData(directory, files); });
}

void FileEnumeratorImpl::OnDirectories(IDataStream* request)
{
    std::string directory;
    bool cut = false;
    const auto directories =
        ReadBatch<DirectoryInfoStruct>(request, EntriesLeft(), &directory, &cut, [&](DirectoryInfoStruct& entry) {
            return Succeeded(request->ReadString(entry.name)) && Succeeded(request->ReadString(entry.path));
        });
    // Directories draw on the same count as files, so a batch of either kind reduces what the next
    // one may deliver.
    EntriesHandedOn(static_cast<uint32_t>(directories.size()), cut);
    m_listeners.ForEach([&](INotify* listener) { listener->OnReceiveDirectoryData(directory, directories); });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
