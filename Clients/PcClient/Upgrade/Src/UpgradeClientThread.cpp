/*
 * Downloads a client installer over plain HTTP from a display, checks it against a detached
 * signature and starts it, at most once per object. The constructor only derives the version text,
 * URL and file name; ThreadFunc later enters RunDownload, which calls Fetch first for the
 * installer, into a file, and then for its ".sig", into memory. During each Fetch libcurl calls
 * WriteData and OnTransferProgress, which share one Transfer. Pollers read m_progress without a
 * lock, and the running flag, path and first error under m_statusMutex. A stop is checked in both
 * callbacks and between the steps.
 */
#include "UpgradeClientThread.h"

#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "InstallerSignature.h"
#include "LogRecord.h"
#include "MOReader.h"
#include "MutexLock.h"
#include "PlatformProcess.h"
#include "PrivateFiles.h"
#include "StringUtils.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <type_traits>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Fail passes these texts to pgettext as message ids, so a changed word no longer finds its
// translation. The execute text also covers a missing key and a failed signature check.
constexpr char kStartError[] = "Could not start transfer of new client bits";
constexpr char kDownloadError[] = "Could not download new client bits";
constexpr char kExecuteError[] = "Could not execute install of new client bits";

// The URL ends in the bare name, while the local file adds a suffix and ".exe" to the same name.
constexpr char kInstallerPath[] = "/web/clients/bin/";
constexpr char kInstallerName[] = "zephraneClientWXP";

using Clock = std::chrono::steady_clock;

// The callbacks are declared with the fixed-width type in the header.
static_assert(std::is_same<curl_off_t, int64_t>::value, "curl_off_t is a 64-bit signed integer");

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

std::string DottedIpv4(uint32_t address)
{
    return FormatString("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                        address & 0xFFu);
}

// libcurl's global set-up is not safe to race with the first easy handle.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One GET in progress; the callbacks' client data.
struct UpgradeClientThread::Transfer {
    UpgradeClientThread* owner = nullptr;
    CURL* handle = nullptr;
    // Fetch's callers set either file or memory. WriteData tries file first and ends the transfer
    // when both are null.
    std::FILE* file = nullptr;
    std::string* memory = nullptr;
    uint64_t limit = 0;
    // Never exceeds limit, because WriteData refuses a chunk before adding it; limit - received
    // therefore cannot wrap.
    uint64_t received = 0;
    bool tooLarge = false;
    bool reportProgress = false;
    bool reported = false;  // the first progress callback has come
    // Together with lastData this is the stall clock: the byte count last seen and when it last
    // changed.
    int64_t lastAmount = 0;
    Clock::time_point lastData;
};

bool UpgradeClientThread::AnnouncedTooLarge(const Transfer* t)
{
    // libcurl gives -1 when the answer names no length. That counts as not too large here, and
    // WriteData's running count then enforces the limit. The test for a positive value comes
    // before the cast, so -1 cannot turn into a huge unsigned size.
    curl_off_t announced = -1;
    return curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
           announced > 0 && static_cast<uint64_t>(announced) > t->limit;
}

UpgradeClientThread::UpgradeClientThread(DisplayInformation display, std::string publicKeyPem, uint16_t webPort,
                                         uint64_t maximumSize)
    : m_maximumSize(maximumSize), m_publicKeyPem(std::move(publicKeyPem)), m_tempFolder(platform::GetTempFolder())
{
    FUNCTION_GUARD_BEGIN
    InitCurlOnce();
    const uint64_t version = display.softwareVersion;
    m_version = FormatString("%u.%u.%u.%u", static_cast<unsigned>((version >> 48) & 0xFFFFu),
                             static_cast<unsigned>((version >> 32) & 0xFFFFu),
                             static_cast<unsigned>((version >> 16) & 0xFFFFu), static_cast<unsigned>(version & 0xFFFFu));
    m_url = "http://" + DottedIpv4(display.ipv4);
    if (webPort != kWebPort) {
        m_url += ":" + std::to_string(webPort);
    }
    m_url += std::string(kInstallerPath) + kInstallerName;
    std::string suffix;
    BuildVersionSuffix(1, display.ipv4, 0, display.port, false, suffix);
    m_fileName = std::string(kInstallerName) + suffix + ".exe";
    FUNCTION_GUARD_END
}

UpgradeClientThread::~UpgradeClientThread()
{
    // The thread has to end here, while the members that RunDownload uses still exist.
    Stop();
}

void UpgradeClientThread::Stop()
{
    // Set before the base class stops the thread, so that a transfer in progress ends at its next
    // callback instead of running on to its time-out.
    m_abort.store(true);
    Thread::Stop();
}

void UpgradeClientThread::GetProgress(bool* running, int* percent, std::string* error)
{
    // Read outside the lock, so the percentage and the running flag are not one snapshot.
    const double progress = m_progress.load();
    MutexLock lock(m_statusMutex);
    if (running != nullptr) {
        *running = m_running;
    }
    // The stored value is a fraction, and -1.0 before the first report shows as 0. The cast
    // truncates: 0.756 gives 75.
    if (percent != nullptr) {
        *percent = progress > 0.0 ? static_cast<int>(progress * 100.0) : 0;
    }
    if (error != nullptr) {
        *error = m_error;
    }
}

bool UpgradeClientThread::IsUsablePublicKey(const std::string& publicKeyPem)
{
    return InstallerSignature::IsUsablePublicKey(publicKeyPem);
}

std::string UpgradeClientThread::GetDestinationPath()
{
    // The path is set once the file has been created and is not cleared on failure, so a path here
    // does not prove that the file still exists.
    MutexLock lock(m_statusMutex);
    return m_destinationPath;
}

bool UpgradeClientThread::IsRunning()
{
    if (!Thread::IsRunning()) {
        return false;
    }
    MutexLock lock(m_statusMutex);
    // Between the thread's start and its first pass both flags are still false. Counting "not
    // done" as running keeps a poller from taking that gap for the end.
    return !m_done || m_running;
}

// Both flags change under one lock, so IsRunning cannot see the work as done before it has begun.
// The lock is released before RunDownload, which takes it again and would otherwise block pollers
// for the whole download. m_done is not reset here, so a failed download is not retried by another
// wake.
bool UpgradeClientThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    {
        MutexLock lock(m_statusMutex);
        if (m_done) {
            return false;  // a wake after the download: it happens once
        }
        m_done = true;
        m_running = true;
    }
    RunDownload();
    // By now RunDownload has cleaned up and stored its error, so a caller that sees running as
    // false reads the final result.
    MutexLock lock(m_statusMutex);
    m_running = false;
    return false;
    FUNCTION_GUARD_END
}

// The log gets the detailed line, the user the translated general text. Only the first error is
// kept.
void UpgradeClientThread::Fail(const char* userText, const std::string& logLine)
{
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "%s", logLine.c_str());
    const std::string text = MOReaderSingleton::GetInstance()->pgettext("", userText);
    MutexLock lock(m_statusMutex);
    if (m_error.empty()) {
        m_error = text;
    }
}

void UpgradeClientThread::RunDownload()
{
    // Without a key nothing could ever run: no download either.
    if (!InstallerSignature::IsUsablePublicKey(m_publicKeyPem)) {
        Fail(kExecuteError, "No public key is configured to verify a client upgrade; nothing is downloaded");
        return;
    }
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle) {
        Fail(kStartError, "Error initializing curl to download new bits for a client upgrade");
        return;
    }
    m_progress.store(-1.0);

    // A folder of our own: nobody else can plant or swap the file in it.
    const std::string folder = platform::CreatePrivateFolder(m_tempFolder, "zephraneClient-");
    // An empty folder name means that creation failed; the empty path then leads to the start
    // error below.
    const std::string path = folder.empty() ? std::string() : folder + "/" + m_fileName;
    // Whatever does not start the installer leaves neither file nor folder.
    struct Leftovers {
        // References to locals declared before this guard, which therefore outlive it.
        const std::string& folder;
        const std::string& path;
        bool keep = false;
        ~Leftovers()
        {
            if (!keep) {
                // The file goes first, since only an empty folder can be removed.
                DeleteFileAtPath(path);
                platform::RemoveEmptyFolder(folder);
            }
        }
    } leftovers{folder, path};
    std::FILE* file = path.empty() ? nullptr : platform::CreateFileExclusive(path);
    if (file == nullptr) {
        Fail(kStartError, "Unable to create the file for a client upgrade in " + m_tempFolder);
        return;
    }
    {
        MutexLock lock(m_statusMutex);
        m_destinationPath = path;
    }
    const FetchOutcome installer = Fetch(handle.get(), m_url, file, nullptr, m_maximumSize, true);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    // Buffered bytes may fail to reach the disk only at the close, so its result counts as part of
    // the download.
    const bool written = std::fclose(file) == 0;

    // Tested before the outcome, because a stop also makes the transfer fail and would be reported
    // as a download error.
    if (AbortRequested()) {
        return;  // stopped: quietly
    }
    // Tested before the general failure, since a refusal for size also ends the transfer with a
    // curl error and its own message would be lost.
    if (installer.tooLarge) {
        Fail(kDownloadError, FormatString("The client upgrade is larger than the limit of %llu bytes; the download "
                                          "was deleted",
                                          static_cast<unsigned long long>(m_maximumSize)));
        return;
    }
    if (!installer.Succeeded()) {
        // The answer to anything but 200 is refused before its body is kept.
        const bool refusedStatus = installer.status != 0 && installer.status != 200;
        Fail(kDownloadError,
             refusedStatus
                 ? FormatString("Error using curl to download new bits for a client upgrade (HTTP status %ld)",
                                installer.status)
                 : std::string("Error using curl to download new bits for a client upgrade (curl error)"));
        return;
    }
    if (!written || size < kMinimumInstallerSize) {
        Fail(kDownloadError,
             "Error using curl to download new bits for a client upgrade (file is too small, likely "
             "not found on server)");
        return;
    }

    std::string signature;
    // Clears the first fetch's options, among them pointers to a Transfer that no longer exists,
    // but keeps the open connection for reuse.
    curl_easy_reset(handle.get());
    const FetchOutcome signatureFetch =
        Fetch(handle.get(), m_url + ".sig", nullptr, &signature, kMaximumSignatureSize, false);
    if (AbortRequested()) {
        return;
    }
    bool verified = false;
    if (signatureFetch.Succeeded()) {
        std::FILE* check = platform::OpenFileNoFollow(path);
        verified = check != nullptr && InstallerSignature::Verify(m_publicKeyPem, check, m_version, signature);
        if (check != nullptr) {
            std::fclose(check);
        }
    }
    if (!verified) {
        Fail(kExecuteError, signatureFetch.Succeeded()
                                ? "The client upgrade does not match its signature for version " + m_version +
                                      "; the download was deleted"
                                : std::string("The signature of the client upgrade could not be downloaded; the "
                                              "download was deleted"));
        return;
    }

    // A stop that came during the check still wins over the start.
    if (AbortRequested()) {
        return;
    }
    uint32_t pid = 0;
    platform::SpawnRequest request;
    request.executable = path;
    // The file becomes executable only after the signature matched. A process id of 0 counts as a
    // failure even when the spawn call returns 0.
    if (!platform::MakeOwnerExecutable(path) || platform::SpawnProcess(request, &pid) != 0 || pid == 0) {
        Fail(kExecuteError, "Error using ProcessControl to execute new bits for a client upgrade");
        return;
    }
    leftovers.keep = true;  // the installer runs from it
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Started the client upgrade installer %s (process %u)", path.c_str(), pid);
}

UpgradeClientThread::FetchOutcome UpgradeClientThread::Fetch(void* handle, const std::string& url, std::FILE* file,
                                                             std::string* memory, uint64_t limit, bool reportProgress)
{
    // Lives on this stack frame; that is enough because curl_easy_perform blocks and runs both
    // callbacks before it returns.
    Transfer transfer;
    transfer.owner = this;
    transfer.handle = handle;
    transfer.file = file;
    transfer.memory = memory;
    transfer.limit = limit;
    transfer.reportProgress = reportProgress;

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Redirects stay off, libcurl's default, so a 302 is refused by its status like any answer
    // other than 200.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &UpgradeClientThread::WriteData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    // libcurl calls the progress function only with this set to 0. The signature fetch needs it
    // too, for stops, the early size check and the stall limit.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &UpgradeClientThread::OnTransferProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // Other threads run: time-outs must not use signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);

    FetchOutcome outcome;
    outcome.curlFailed = curl_easy_perform(handle) != CURLE_OK;
    outcome.tooLarge = transfer.tooLarge;
    // An error answer with an empty body never reaches WriteData, so the status has to travel in
    // the outcome.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
    return outcome;
}

// libcurl fails the transfer when the returned count differs from the bytes it handed over.
size_t UpgradeClientThread::WriteData(char* data, size_t size, size_t count, void* transfer)
{
    auto* t = static_cast<Transfer*>(transfer);
    if (t == nullptr || t->owner->AbortRequested()) {
        return 0;  // ends the transfer
    }
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        return 0;  // an error page is not an installer: not a byte of it is kept
    }
    const size_t bytes = size * count;
    // Checked before a byte is kept: what the answer announces, then what
    // it has sent so far.
    if (AnnouncedTooLarge(t) || bytes > t->limit - t->received) {
        // With a limit of 1000 and 900 received, a chunk of 200 exceeds the remaining 100 and is
        // refused whole.
        t->tooLarge = true;
        return 0;
    }
    t->received += bytes;
    if (t->file != nullptr) {
        // A short write, as on a full disk, returns fewer bytes and so ends the transfer.
        return std::fwrite(data, 1, bytes, t->file);
    }
    if (t->memory == nullptr) {
        return 0;
    }
    t->memory->append(data, bytes);
    return bytes;
}

int UpgradeClientThread::OnTransferProgress(void* transfer, int64_t dltotal, int64_t dlnow, int64_t ultotal,
                                            int64_t ulnow)
{
    auto* t = static_cast<Transfer*>(transfer);
    if (t == nullptr) {
        return -1;
    }
    UpgradeClientThread* owner = t->owner;
    const Clock::time_point now = Clock::now();
    if (!t->reported) {
        // A stop asked for before this first report stays asked for.
        t->reported = true;
        // The stall clock starts at the first report; left at its default, lastData could make the
        // transfer look stalled at once.
        t->lastData = now;
        t->lastAmount = dlnow;
        if (t->reportProgress) {
            owner->m_progress.store(0.0);
        }
    }
    if (t->reportProgress) {
        // The total is 0 while the length is unknown; the last value then stays and nothing is
        // divided by zero. 512 of 2048 bytes stores 0.25, shown as 25.
        if (dltotal > 0) {
            owner->m_progress.store(static_cast<double>(dlnow) / static_cast<double>(dltotal));
        } else if (ultotal > 0) {
            owner->m_progress.store(static_cast<double>(ulnow) / static_cast<double>(ultotal));
        }
    }
    if (owner->AbortRequested()) {
        return -1;
    }
    // Refused as soon as the headers are in, even if no body byte follows.
    if (AnnouncedTooLarge(t)) {
        t->tooLarge = true;
        return -1;
    }
    if (dlnow != t->lastAmount) {
        t->lastAmount = dlnow;
        t->lastData = now;
        return 0;
    }
    // Reached only when no new byte has come since the last report. Waiting for the server's
    // answer counts as well, and a nonzero return makes libcurl abort.
    return now - t->lastData > std::chrono::milliseconds(kStallLimitMs) ? -1 : 0;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
