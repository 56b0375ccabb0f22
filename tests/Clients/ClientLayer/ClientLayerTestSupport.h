#pragma once

// A private data root per test for the client layer (settings file, logs,
// recent displays) and the sqlite3 shell as an independent reader and
// writer of the settings file.

#include "ClientLayer.h"
#include "ConnectionMRUModel.h"
#include "DiscoveryImpl.h"
#include "FileHelpers.h"
#include "IConnection.h"
#include "IRecentDisplays.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The connect results that have a message of their own: the recent
// displays, which vouch for the certificates, cannot be used (in use, not
// openable, of a newer version, not creatable), the display's identity
// changed, too few open files are left.
inline std::vector<RESULT> ResultsWithTheirOwnMessage()
{
    return {RESULT_DATASTORE_BUSY,          RESULT_DATASTORE_OPEN_FAILED,    RESULT_DATASTORE_NEWER_VERSION,
            RESULT_DATASTORE_CREATE_FAILED, RESULT_DISPLAY_IDENTITY_CHANGED, RESULT_TOO_FEW_OPEN_FILES};
}

class ClientLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_root.Path().empty());
        setenv("VANTORRA_DATA_ROOT", m_root.Path().c_str(), 1);
    }
    void TearDown() override
    {
        ClientLayer::Finalize();
        // The recent-displays model outlives the client layer by design; it
        // goes here, and stops its probes on the way.
        Connection::FinalizeMostRecentlyUsedList();
        unsetenv("VANTORRA_DATA_ROOT");
    }

    // Finalises the instance and makes a new one, as the next start would.
    ClientLayer* Restart()
    {
        ClientLayer::Finalize();
        return ClientLayer::GetInstance();
    }

    static std::string ClientFolder() { return BuildDataFolderPath("Fenwrick", "Zephrane", "Client", false, true); }
    static std::string SettingsPath() { return ClientFolder() + "/settings_V2.dat"; }
    // Today's first log file.
    static std::string LogFilePath()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::snprintf(name, sizeof(name), "zephraneClient_%d_%02d_%02d_00.log", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        return ClientFolder() + "/Logs/" + name;
    }

    std::string Cli(const std::string& sql)
    {
        std::string output;
        if (!tavrelo::test::RunSqliteShell(SettingsPath(), sql, m_root.Path("cli.sql"), &output)) {
            ADD_FAILURE() << "cannot run sqlite3";
        }
        return output;
    }
    // "NAME|Type|text" lines of one key (its path as stored), by name.
    std::string Values(const std::string& key) { return Cli(tavrelo::test::DataStoreValuesSql(key)); }

    // The directory-service host of the current recent-displays model's own
    // discovery, or "<none>".
    static std::string RecentDisplaysHost()
    {
        RefHolder<IRecentDisplays> current;
        current.Attach(RecentDisplays::Current());
        auto* model = dynamic_cast<ConnectionMRUModel*>(current.Get());
        auto* discovery = model != nullptr ? dynamic_cast<DiscoveryImpl*>(model->GetDiscovery()) : nullptr;
        return discovery != nullptr ? discovery->GetVdsHostName() : "<none>";
    }

    tavrelo::test::TempFolder m_root{"client-layer-"};
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
