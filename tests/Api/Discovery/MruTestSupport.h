#pragma once

// A private data folder per test (the recent-displays store lands in it) and
// the sqlite3 shell as an independent reader of the store file.

#include "ConnectionMRUModel.h"
#include "RefHolder.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

class MruStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/mru-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("VANTORRA_DATA_ROOT", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        m_model.Reset();
        const std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // A model whose time stamps come from `m_now`.
    RefHolder<ConnectionMRUModel> NewModel()
    {
        RefHolder<ConnectionMRUModel> model;
        model.Attach(new ConnectionMRUModel());
        auto now = m_now;
        model->SetWallClock([now] { return now->load(); });
        return model;
    }

    // Runs SQL through the sqlite3 shell on the store file.
    std::string Cli(const std::string& sql)
    {
        std::string output;
        if (!tavrelo::test::RunSqliteShell(ConnectionMRUModel::StorePath(), sql, m_dir + "/cli.sql", &output)) {
            ADD_FAILURE() << "cannot run sqlite3";
        }
        return output;
    }
    // Values of one key as "name|type|text" lines, by name. The store keeps
    // key paths upper-cased, so the raw SQL looks for that form.
    std::string Values(const std::string& key) { return Cli(tavrelo::test::DataStoreValuesSql(Upper(key))); }
    std::string CountOf(const std::string& key)
    {
        return Cli("SELECT count(*) FROM value v JOIN keys k ON v.key_id = k.id WHERE k.key = '" + Upper(key) + "';");
    }
    // The text of one value of one key.
    std::string Text(const std::string& key, const std::string& name)
    {
        return Cli("SELECT text_value FROM value v JOIN keys k ON v.key_id = k.id WHERE k.key = '" + Upper(key) +
                   "' AND value_name = '" + Upper(name) + "';");
    }
    static std::string Upper(std::string text)
    {
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return text;
    }

    static constexpr uint64_t HOUR = 3600000;
    std::string m_dir;
    std::shared_ptr<std::atomic<uint64_t>> m_now = std::make_shared<std::atomic<uint64_t>>(1765500000000ull);
    RefHolder<ConnectionMRUModel> m_model;
};

inline DisplayInformation Display(const std::string& id, const std::string& name, uint16_t port = 53100,
                                  std::vector<INetworkCuration::Tag> tags = {})
{
    DisplayInformation info;
    info.id = UUID(id);
    info.name = name;
    info.hostName = name + "-host";
    info.ipv4 = 0x7F000001u;
    info.port = port;
    info.tags = std::move(tags);
    return info;
}

// Display ids with hex letters, as real ones have: the store upper-cases
// key paths, so look-ups by id go through that.
inline std::string IdOf(int n)
{
    // "dec0", up to eight hex digits of n, the 28 fixed characters, the end.
    char text[4 + 8 + 28 + 1];
    std::snprintf(text, sizeof(text), "dec0%04x-abcd-4ef0-8abc-def012345678", static_cast<unsigned>(n));
    return text;
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
