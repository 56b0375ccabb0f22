#pragma once

#include "DisplayInformation.h"
#include "Mutex.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Downloads the connected display's client installer from its web server
// and starts it, once, on a thread of its own. The installer must be signed:
// it runs only when the detached signature beside it on the server (the
// same URL and ".sig") verifies against the configured public key for the
// version the display offers. The file goes to a folder of its own that only
// this user can enter; unless the installer is started, the file and the
// folder are removed again.
//
// The connecting logic starts it, polls GetProgress and stops and deletes
// it; the thread stays alive after the download until it is stopped.
class UpgradeClientThread : public Thread {
public:
    // The display's web server.
    static constexpr uint16_t kWebPort = 80;
    // Anything smaller is an error page, not an installer.
    static constexpr long kMinimumInstallerSize = 1048576;
    // Anything larger is not an installer either; the bound keeps an endless
    // answer from filling the disk.
    static constexpr uint64_t kMaximumInstallerSize = 512ull * 1048576;
    static constexpr long kConnectTimeoutSeconds = 30;
    static constexpr long kTransferTimeoutSeconds = 300;
    static constexpr uint64_t kStallLimitMs = 10000;
    // A signature is a few hundred bytes; a larger answer is not one.
    static constexpr size_t kMaximumSignatureSize = 16384;

    // Uses the display's IPv4 address, port and software version only.
    // publicKeyPem: the PEM public key that installers are signed with; empty
    // when none is configured, and then nothing is run. webPort: where the
    // display's web server listens (tests serve from elsewhere). maximumSize:
    // the largest installer accepted, announced or counted.
    UpgradeClientThread(DisplayInformation display, std::string publicKeyPem, uint16_t webPort = kWebPort,
                        uint64_t maximumSize = kMaximumInstallerSize);
    ~UpgradeClientThread() override;

    // Ends a transfer in progress at its next callback, then stops the
    // thread as the base does.
    void Stop() override;
    // The download, once; then the thread waits until it is stopped.
    bool ThreadFunc() override;
    // False once the download has ended (the installer started, or an
    // error), although the thread itself waits for Stop.
    bool IsRunning() override;

    // percent: the transfer's completed share, 0 before the first report.
    // The error text stays until the object goes.
    void GetProgress(bool* running, int* percent, std::string* error);

    // True when the text holds a public key that installers can be checked
    // with; without one no upgrade can ever run.
    static bool IsUsablePublicKey(const std::string& publicKeyPem);

    const std::string& GetUrl() const { return m_url; }
    // The installer's file name, without a folder.
    const std::string& GetFileName() const { return m_fileName; }
    // Where the installer was written; empty until the download starts.
    std::string GetDestinationPath();

    // libcurl's write callback: the received bytes into the open file. Refuses
    // the body of any answer but 200, and any bytes once a stop was asked.
    static size_t WriteData(char* data, size_t size, size_t count, void* transfer);
    // libcurl's transfer-information callback: progress, the stall limit and
    // the stop request. Non-zero ends the transfer.
    static int OnTransferProgress(void* transfer, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);

private:
    struct Transfer;

    // The answer's Content-Length is over the transfer's limit.
    static bool AnnouncedTooLarge(const Transfer* t);

    // How one GET ended.
    struct FetchOutcome {
        bool curlFailed = false;  // libcurl's result was not CURLE_OK
        bool tooLarge = false;    // the body was, or was announced as, over the limit
        long status = 0;          // the HTTP status, 0 when none came
        bool Succeeded() const { return !curlFailed && status == 200; }
    };

    // One GET of url on the handle into `file` or into `memory`, of at most
    // `limit` bytes.
    FetchOutcome Fetch(void* handle, const std::string& url, std::FILE* file, std::string* memory, uint64_t limit,
                       bool reportProgress);
    // The download, the signature check and the start.
    void RunDownload();
    // Keeps the first failure's translated text and logs the line at Severe.
    void Fail(const char* userText, const std::string& logLine);
    bool AbortRequested() const { return m_abort.load(); }

    std::string m_url;
    std::string m_fileName;
    // The offered version as the signature covers it.
    std::string m_version;
    uint64_t m_maximumSize;
    std::string m_publicKeyPem;
    std::string m_tempFolder;

    Mutex m_statusMutex;
    // Under m_statusMutex:
    bool m_running = false;
    bool m_done = false;
    std::string m_error;
    std::string m_destinationPath;

    // The transfer's completed share; -1 before the first report.
    std::atomic<double> m_progress{0.0};
    std::atomic<bool> m_abort{false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
