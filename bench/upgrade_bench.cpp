// How long stopping the upgrade thread takes: from Stop() to its return,
// while the transfer waits for data from a paused server and while the
// connect waits for a host that does not answer. The reference is the one
// second in which libcurl reports progress at the latest, the callback at
// which a stop takes effect. `upgrade_bench N` runs N rounds of each (5).
#include "InstallerServer.h"
#include "Rounds.h"
#include "SilentListener.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"
#include "UpgradeClientThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::vantorra::client::DisplayInformation;
using tavrelo::vantorra::client::UpgradeClientThread;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kReferenceMs = 1000.0;

std::unique_ptr<UpgradeClientThread> MakeThread(const std::string& key, uint16_t webPort)
{
    DisplayInformation display;
    display.ipv4 = 0x7F000001u;
    display.port = 53100;
    return std::make_unique<UpgradeClientThread>(display, key, webPort);
}

double StopMs(UpgradeClientThread& thread)
{
    const auto start = Clock::now();
    thread.Stop();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Report(const char* name, const std::vector<double>& times)
{
    const bench::Spread spread = bench::SpreadOf(times);
    std::printf("%s stop_ms_p50=%.0f stop_ms_max=%.0f reference_ms=%.0f ratio=%.2f\n", name, spread.median, spread.max,
                kReferenceMs, spread.median / kReferenceMs);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    test::TempFolder folder("upgrade-bench-");
    setenv("TMPDIR", folder.Path().c_str(), 1);
    if (!test::Shell("cd '" + folder.Path() +
                     "' && openssl ecparam -name prime256v1 -genkey -noout -out key.pem 2>/dev/null && "
                     "openssl ec -in key.pem -pubout -out pub.pem 2>/dev/null")) {
        std::fprintf(stderr, "openssl could not make a key\n");
        return 1;
    }
    const std::string key = test::ReadFile(folder.Path("pub.pem"));

    test::InstallerServer server;
    test::InstallerServer::Answer answer;
    answer.body.assign(8 * 1048576, '#');
    answer.pauseAt = 1048576;
    server.Set("/web/clients/bin/zephraneClientWXP", answer);
    test::SilentListener silent;
    if (!server.Started() || silent.Port() == 0) {
        std::fprintf(stderr, "the servers did not start\n");
        return 1;
    }

    std::vector<double> transfer;
    std::vector<double> connect;
    for (int i = 0; i < rounds; ++i) {
        auto during = MakeThread(key, server.Port());
        during->ThreadStart(-1);
        if (!server.WaitUntilPaused(60000)) {
            std::fprintf(stderr, "the transfer did not start\n");
            return 1;
        }
        // A moment into the wait, as a user's click would come.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 137 * i % 700));
        transfer.push_back(StopMs(*during));

        auto connecting = MakeThread(key, silent.Port());
        connecting->ThreadStart(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 137 * i % 700));
        connect.push_back(StopMs(*connecting));
    }
    Report("upgrade_cancel_during_transfer", transfer);
    Report("upgrade_cancel_during_connect", connect);
    return 0;
}
