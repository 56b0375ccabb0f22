// The upgrade download against a display's web server played by the
// project's HTTP server; installers signed and keys made with openssl.
#include "InstallerServer.h"
#include "SilentListener.h"
#include "UpgradeClientThread.h"

#include "../../../Common/Logger/CaptureStore.h"

#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::test;
using tavrelo::vantorra::client::DisplayInformation;
using tavrelo::vantorra::client::UpgradeClientThread;

namespace {

constexpr char kInstallerPath[] = "/web/clients/bin/zephraneClientWXP";
constexpr char kSignaturePath[] = "/web/clients/bin/zephraneClientWXP.sig";
// What the user gets to see. A bad size, a bad status or a stall gives the first text; a missing
// key or a signature that is absent or does not match gives the second.
constexpr char kDownloadError[] = "Could not download new client bits";
constexpr char kExecuteError[] = "Could not execute install of new client bits";
constexpr size_t kMiB = 1048576;
// The version the display offers: 1.3.2.0.
constexpr uint64_t kOfferedVersion = 0x0001000300020000ull;

// How a download ended: the error text it reported, empty if none, and whether the installer
// script left its marker.
struct Outcome {
    std::string error;
    bool ran = false;
};

// Gives each test its own temporary folder and web server, while the keys are shared by the whole
// suite. A test serves an installer script and its signature, runs a thread against the server and
// judges the result by the error text, the marker file and the folders left behind.
class UpgradeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_keys = new TempFolder("upgrade-keys-");
        const std::string dir = s_keys->Path();
        // Makes two P-256 private keys. Only the public half of key.pem is handed to the download;
        // other.pem serves to sign an installer with the wrong key.
        ASSERT_TRUE(Shell("cd '" + dir +
                          "' && openssl ecparam -name prime256v1 -genkey -noout -out key.pem 2>/dev/null && "
                          "openssl ec -in key.pem -pubout -out pub.pem 2>/dev/null && "
                          "openssl ecparam -name prime256v1 -genkey -noout -out other.pem 2>/dev/null"));
        s_publicKey = ReadFile(dir + "/pub.pem");
        ASSERT_NE(std::string::npos, s_publicKey.find("BEGIN PUBLIC KEY"));
    }
    static void TearDownTestSuite()
    {
        delete s_keys;
        s_keys = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(m_tmp.Path().empty());
        // The private download folders land here and go with the test.
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        ASSERT_TRUE(m_server.Started());
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    std::string Marker() const { return m_tmp.Path("ran"); }

    // A shell script of exactly `size` bytes that leaves the marker file.
    std::string Script(size_t size) const
    {
        // The script exits before the padding, so its size and the padding's content make no
        // difference to what it does when run.
        std::string script = "#!/bin/sh\necho ran > '" + Marker() + "'\nexit 0\n";
        while (script.size() < size) {
            // At least 1 here, so line - 1 cannot wrap around; a remainder of 1 adds just the line
            // break.
            const size_t line = std::min<size_t>(size - script.size(), 80);
            script += std::string(line - 1, '#') + "\n";
        }
        // Matters only for a size below the length of the commands, which the loop leaves as they
        // are.
        script.resize(size);
        return script;
    }

    // The signature of an installer for a version: the installer's SHA-256
    // followed by the version text, signed with the display's key (or
    // another one).
    std::string Sign(const std::string& bytes, const char* key = "key.pem", const char* version = "1.3.2.0")
    {
        const std::string file = m_tmp.Path("to-sign");
        WriteFile(file, bytes);
        // The signed data is the 32 raw bytes of the digest and then the version without a line
        // break, hence printf and not echo. The signing command hashes this data once more, as
        // part of the signature scheme.
        EXPECT_TRUE(Shell("{ openssl dgst -sha256 -binary '" + file + "' && printf '%s' '" + version + "'; } > '" +
                          file + ".data' && openssl dgst -sha256 -sign '" + s_keys->Path(key) + "' -out '" + file +
                          ".sig' '" + file + ".data'"));
        return ReadFile(file + ".sig");
    }
    // A signature of the installer's bytes alone.
    std::string SignBytesOnly(const std::string& bytes)
    {
        const std::string file = m_tmp.Path("to-sign");
        WriteFile(file, bytes);
        EXPECT_TRUE(Shell("openssl dgst -sha256 -sign '" + s_keys->Path("key.pem") + "' -out '" + file + ".sig' '" +
                          file + "'"));
        return ReadFile(file + ".sig");
    }

    // Removes a started installer and its folder, which the download keeps.
    static void RemoveKept(const std::string& path)
    {
        EXPECT_EQ(0, unlink(path.c_str()));
        // rmdir takes only an empty folder, so this also checks that the installer was alone in
        // it.
        EXPECT_EQ(0, rmdir(path.substr(0, path.rfind('/')).c_str()));
    }

    // The private download folders still in the temporary folder.
    std::vector<std::string> DownloadFolders() const
    {
        std::vector<std::string> found;
        DIR* dir = opendir(m_tmp.Path().c_str());
        if (dir == nullptr) {
            return found;
        }
        while (dirent* entry = readdir(dir)) {
            // True only for names that begin with this prefix; the other files of the test in the
            // same folder are skipped.
            if (std::string(entry->d_name).rfind("zephraneClient-", 0) == 0) {
                found.push_back(entry->d_name);
            }
        }
        closedir(dir);
        return found;
    }

    // Replaces the installer answer set before. A pauseAt holds the body at that offset until the
    // server is resumed or destroyed.
    void Serve(const std::string& body, int status = 200, size_t pauseAt = InstallerServer::kNoPause)
    {
        InstallerServer::Answer answer;
        answer.status = status;
        answer.body = body;
        answer.pauseAt = pauseAt;
        m_server.Set(kInstallerPath, answer);
    }
    void ServeSignature(const std::string& signature)
    {
        InstallerServer::Answer answer;
        answer.body = signature;
        m_server.Set(kSignaturePath, answer);
    }

    // A webPort of 0 stands for the test server's port. The display's own port, 53100, does not
    // take part in the download address but shows up in the file name.
    std::unique_ptr<UpgradeClientThread> MakeThread(const std::string& key, uint16_t webPort = 0,
                                                    uint64_t maximumSize = UpgradeClientThread::kMaximumInstallerSize)
    {
        DisplayInformation display;
        display.ipv4 = 0x7F000001u;
        display.port = 53100;
        display.softwareVersion = kOfferedVersion;
        return std::make_unique<UpgradeClientThread>(display, key, webPort != 0 ? webPort : m_server.Port(),
                                                     maximumSize);
    }

    bool WaitForMarker(int timeoutMs = 30000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            // Looks for content and not just for the file, since the shell creates the marker
            // empty before echo writes to it.
            if (!ReadFile(Marker()).empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs the download until it failed or its installer ran, then stops it.
    Outcome Run(UpgradeClientThread& thread)
    {
        thread.ThreadStart(-1);
        Outcome outcome;
        for (int waited = 0; waited < 60000; waited += 20) {
            bool running = false;
            int percent = 0;
            thread.GetProgress(&running, &percent, &outcome.error);
            // Either sign ends the wait: a failed download leaves no marker, and a successful one
            // reports no error.
            if (!outcome.error.empty() || !ReadFile(Marker()).empty()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (outcome.error.empty()) {
            WaitForMarker();
        }
        // The download has ended: the thread no longer counts as running,
        // though it waits for Stop, so that the progress poll ends.
        bool ended = false;
        // The assignment inside the condition keeps the last answer, so ended tells a finished
        // thread from a time-out after 10 s.
        for (int waited = 0; waited < 10000 && !(ended = !thread.IsRunning()); waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(ended);
        thread.Stop();
        // Starts out as true, so the check below passes only if GetProgress really writes false.
        bool running = true;
        int percent = 0;
        // Read again after Stop, so the outcome holds the final error text: stopping must neither
        // clear an error nor add one.
        thread.GetProgress(&running, &percent, &outcome.error);
        EXPECT_FALSE(running);
        outcome.ran = !ReadFile(Marker()).empty();
        return outcome;
    }

    static TempFolder* s_keys;
    static std::string s_publicKey;

    // Declared before the server, so the folder is still there while the server shuts down.
    TempFolder m_tmp{"upgrade-test-"};
    InstallerServer m_server;
};

TempFolder* UpgradeTest::s_keys = nullptr;
std::string UpgradeTest::s_publicKey;

off_t FileSize(const std::string& path)
{
    struct stat info {};
    // The -1 doubles as the sign that a file is gone; an empty path gives it too, because stat
    // fails on it.
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(UpgradeNaming, UrlAndFileNameComeFromTheDisplay)
{
    DisplayInformation display;
    display.ipv4 = 0xC0A8010Au;  // 192.168.1.10
    display.port = 53100;
    display.softwareVersion = 0x0002000000000000ull;
    UpgradeClientThread thread(display, "");
    EXPECT_EQ("http://192.168.1.10/web/clients/bin/zephraneClientWXP", thread.GetUrl());
    EXPECT_EQ("zephraneClientWXP_V1AC0A8010APCF6C.exe", thread.GetFileName());
    EXPECT_EQ("", thread.GetDestinationPath());

    display.port = 0;
    UpgradeClientThread noPort(display, "", 8080);
    EXPECT_EQ("http://192.168.1.10:8080/web/clients/bin/zephraneClientWXP", noPort.GetUrl());
    EXPECT_EQ("zephraneClientWXP_V1AC0A8010A.exe", noPort.GetFileName());

    // Set to values a thread that was not started must not report, so each of the three has to be
    // overwritten.
    bool running = true;
    int percent = -1;
    std::string error = "x";
    thread.GetProgress(&running, &percent, &error);
    EXPECT_FALSE(running);
    EXPECT_EQ(0, percent);
    EXPECT_EQ("", error);
}

TEST_F(UpgradeTest, SizeRuleAndStatusDecideWhatIsKept)
{
    struct Case {
        const char* name;
        int status;
        size_t size;
        bool announced;
        const char* error;
        const char* logged;
    };
    // A lowered maximum, passed to the thread, keeps the bodies small. Both limits are inclusive:
    // 1048576 and 2097152 bytes are accepted, one byte less or more is refused.
    const size_t cap = 2 * kMiB;
    const Case cases[] = {
        {"one byte under 1 MiB", 200, kMiB - 1, true, kDownloadError, "file is too small"},
        {"exactly 1 MiB", 200, kMiB, true, "", ""},
        // An error page is refused before a byte of it is written.
        {"404 with a large body", 404, 2 * kMiB, true, kDownloadError, "HTTP status 404"},
        {"exactly the cap, announced", 200, cap, true, "", ""},
        {"exactly the cap, not announced", 200, cap, false, "", ""},
        {"over the cap, announced", 200, cap + 1, true, kDownloadError, "larger than"},
        {"over the cap, not announced", 200, 3 * kMiB, false, kDownloadError, "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one temporary folder. A marker left by the case before would end Run's
        // wait at once and count as a run.
        unlink(Marker().c_str());
        const std::string script = Script(c.size);
        InstallerServer::Answer answer;
        answer.status = c.status;
        answer.body = script;
        answer.announceLength = c.announced;
        // Refused by its announced length: the rest is never waited for.
        answer.pauseAt = c.announced && c.size > cap ? 65536 : InstallerServer::kNoPause;
        m_server.Set(kInstallerPath, answer);
        // Each script is properly signed, so only its size or the status can be the reason for a
        // refusal.
        ServeSignature(Sign(script));
        ScopedCapture log;
        auto thread = MakeThread(s_publicKey, 0, cap);
        const Outcome outcome = Run(*thread);
        m_server.Resume();
        EXPECT_EQ(c.error, outcome.error);
        // In this table an empty error means that the installer is expected to run.
        const bool ran = std::string(c.error).empty();
        EXPECT_EQ(ran, outcome.ran);
        if (ran) {
            EXPECT_EQ(static_cast<off_t>(c.size), FileSize(thread->GetDestinationPath()));
            RemoveKept(thread->GetDestinationPath());
        } else {
            // Neither the file nor its folder stays behind.
            EXPECT_EQ(-1, FileSize(thread->GetDestinationPath()));
            EXPECT_TRUE(DownloadFolders().empty());
            std::string lines;
            for (const CaptureStore::Line& line : log.store->Lines()) {
                lines += line.message + "\n";
            }
            EXPECT_NE(std::string::npos, lines.find(c.logged)) << lines;
        }
    }
}

TEST_F(UpgradeTest, OnlyAnInstallerThatMatchesItsSignatureRuns)
{
    const std::string script = Script(kMiB + 10);
    std::string altered = script;
    // The last byte is a line break, so this changes the one before it. The altered script would
    // still leave its marker if started, so a missing marker shows that it was held back.
    altered[altered.size() - 2] = '!';  // inside the padding: still a working script
    struct Case {
        const char* name;
        std::string served;
        std::string signature;  // empty: the server has none
        std::string key;
        bool ran;
        // Whether the installer is requested at all: without a usable public key the download does
        // not even begin.
        bool fetched;
        const char* logged;
    };
    const std::string signature = Sign(script);
    const char* mismatch = "does not match its signature";
    const Case cases[] = {
        {"signed", script, signature, s_publicKey, true, true, ""},
        {"altered after signing", altered, signature, s_publicKey, false, true, mismatch},
        {"signed by another key", script, Sign(script, "other.pem"), s_publicKey, false, true, mismatch},
        // An older installer with its valid signature is no newer one.
        {"signed for another version", script, Sign(script, "key.pem", "1.3.1.0"), s_publicKey, false, true,
         mismatch},
        {"its bytes signed alone", script, SignBytesOnly(script), s_publicKey, false, true, mismatch},
        {"unsigned", script, "", s_publicKey, false, true, "signature of the client upgrade could not be downloaded"},
        {"no key configured", script, signature, "", false, false, "No public key"},
        {"a key that is no key", script, signature, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         false, false, "No public key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(Marker().c_str());
        Serve(c.served);
        if (c.signature.empty()) {
            // Answers for the signature stay set from case to case, so the unsigned case has to
            // replace the one before it with a 404.
            m_server.Set(kSignaturePath, InstallerServer::Answer{404, "<html>no</html>"});
        } else {
            ServeSignature(c.signature);
        }
        // The server counts over all cases, so each case compares with the count at its start.
        const int requestsBefore = m_server.RequestCount(kInstallerPath);
        ScopedCapture log;
        auto thread = MakeThread(c.key);
        const Outcome outcome = Run(*thread);
        std::string lines;
        for (const CaptureStore::Line& line : log.store->Lines()) {
            lines += line.message + "\n";
        }
        // An empty text is found in any log, so for the case that runs this check demands nothing.
        EXPECT_NE(std::string::npos, lines.find(c.logged)) << lines;
        EXPECT_EQ(c.ran, outcome.ran);
        EXPECT_EQ(c.ran ? "" : kExecuteError, outcome.error);
        EXPECT_EQ(c.fetched ? 1 : 0, m_server.RequestCount(kInstallerPath) - requestsBefore);
        const std::string path = thread->GetDestinationPath();
        if (c.ran) {
            // Kept, alone in a folder only this user can enter.
            EXPECT_EQ(script, ReadFile(path));
            struct stat folder {};
            // Looks at the folder holding the file: the path up to its last slash.
            ASSERT_EQ(0, stat(path.substr(0, path.rfind('/')).c_str(), &folder));
            EXPECT_EQ(0700u, folder.st_mode & 0777u);
            // Found at position 0, so the path begins with the folder that SetUp put into TMPDIR.
            EXPECT_EQ(0u, path.find(m_tmp.Path() + "/"));
            EXPECT_EQ("zephraneClientWXP_V1A7F000001PCF6C.exe", path.substr(path.rfind('/') + 1));
            RemoveKept(path);
        } else {
            EXPECT_EQ(-1, FileSize(path)) << "a download that does not verify is deleted";
            EXPECT_TRUE(DownloadFolders().empty());
        }
    }
}

TEST_F(UpgradeTest, ProgressReadsHalfAtHalfOfA20MiBInstaller)
{
    const std::string script = Script(20 * kMiB);
    // Pauses after 10 of 20 MiB, so the progress settles at 50 and stays there until Resume.
    Serve(script, 200, 10 * kMiB);
    ServeSignature(Sign(script));
    auto thread = MakeThread(s_publicKey);
    thread->ThreadStart(-1);
    ASSERT_TRUE(m_server.WaitUntilPaused(60000));
    bool running = false;
    int percent = 0;
    std::string error;
    // The server reaches its pause when it has sent the first half, which the client may not have
    // read yet; hence the polling instead of a single look.
    for (int waited = 0; waited < 30000 && percent != 50; waited += 20) {
        thread->GetProgress(&running, &percent, &error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(50, percent);
    EXPECT_TRUE(running);
    EXPECT_EQ("", error);
    m_server.Resume();
    EXPECT_TRUE(WaitForMarker());
    thread->GetProgress(&running, &percent, &error);
    EXPECT_EQ(100, percent);
}

TEST_F(UpgradeTest, StallPastTheLimitIsADownloadError)
{
    const std::string script = Script(2 * kMiB);
    // Size and signature are both in order, so only the stall can fail this download. The thread
    // has to give up by itself while Run is still waiting; the server would hold the body for up
    // to four minutes.
    Serve(script, 200, kMiB);  // never resumed
    ServeSignature(Sign(script));
    auto thread = MakeThread(s_publicKey);
    const Outcome outcome = Run(*thread);
    EXPECT_EQ(kDownloadError, outcome.error);
    EXPECT_FALSE(outcome.ran);
    EXPECT_TRUE(DownloadFolders().empty());
}

TEST_F(UpgradeTest, StopEndsTheDownloadQuietlyAndNothingRuns)
{
    const std::string script = Script(4 * kMiB);
    ServeSignature(Sign(script));
    // Used for the connect case only: a connect to this port gets no answer, so Stop has to break
    // it off.
    SilentListener silent;
    ASSERT_NE(0, silent.Port());
    enum When { kBeforeStart, kDuringConnect, kDuringTransfer };
    // The transfer case has to come last. The server's count of pauses does not go back, so
    // WaitUntilPaused would return at once in any case after it.
    for (When when : {kBeforeStart, kDuringConnect, kDuringTransfer}) {
        SCOPED_TRACE(when);
        Serve(script, 200, when == kDuringTransfer ? kMiB : InstallerServer::kNoPause);
        // An unchanged count at the end shows that the thread stopped before it got as far as
        // asking for the signature.
        const int signatureRequests = m_server.RequestCount(kSignaturePath);
        auto thread = MakeThread(s_publicKey, when == kDuringConnect ? silent.Port() : 0);
        if (when == kBeforeStart) {
            // The request must outlast the start that follows: ThreadStart may not clear it.
            thread->Stop();  // asked for before the first progress report
        }
        thread->ThreadStart(-1);
        if (when == kDuringConnect) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else if (when == kDuringTransfer) {
            ASSERT_TRUE(m_server.WaitUntilPaused(60000));
        } else {
            // Time in which a download that ignored the early Stop would get under way and be
            // noticed below.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        thread->Stop();
        bool running = true;
        int percent = 0;
        std::string error = "x";
        thread->GetProgress(&running, &percent, &error);
        EXPECT_FALSE(running);
        // A download that was stopped on request is no failure, so no error text may be left for
        // the user.
        EXPECT_EQ("", error);
        EXPECT_EQ(signatureRequests, m_server.RequestCount(kSignaturePath));
        EXPECT_TRUE(ReadFile(Marker()).empty());
        EXPECT_EQ(-1, FileSize(thread->GetDestinationPath()));
        EXPECT_TRUE(DownloadFolders().empty());
    }
}

}  // namespace
