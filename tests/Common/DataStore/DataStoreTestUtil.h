#pragma once

#include "DataStore.h"
#include "TestFiles.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace tavrelo {
namespace test {

struct StoreRelease {
    void operator()(IDataStore* store) const { store->Release(); }
};
using StorePtr = std::unique_ptr<IDataStore, StoreRelease>;

// A fresh folder per test, with the store file path in it and the sqlite3
// command-line shell as an independent reader and writer of the file.
class DataStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/datastore-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/store.db";
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    StorePtr Create(const std::string& path)
    {
        IDataStore* raw = nullptr;
        EXPECT_EQ(DataStore::CreateInstance(path, &raw), RESULT_OK);
        return StorePtr(raw);
    }

    // A store that waits only briefly for a busy (or not yet made) file, for
    // tests that wait out the whole time-out.
    StorePtr CreateImpatient(const std::string& path)
    {
        IDataStore* raw = nullptr;
        EXPECT_EQ(DataStore::CreateInstance(path, std::chrono::milliseconds(300), &raw), RESULT_OK);
        return StorePtr(raw);
    }

    // A store on the test's file, initialised.
    StorePtr Open()
    {
        StorePtr store = Create(m_path);
        EXPECT_EQ(store->Initialize(), RESULT_OK);
        return store;
    }

    // Runs SQL (or shell dot-commands) through the sqlite3 CLI on a file and
    // returns its output without the last line end.
    std::string Cli(const std::string& sql, const std::string& dbPath = std::string())
    {
        std::string output;
        if (!RunSqliteShell(dbPath.empty() ? m_path : dbPath, sql, m_dir + "/cli.sql", &output)) {
            ADD_FAILURE() << "cannot run sqlite3";
        }
        return output;
    }

    std::string m_dir;
    std::string m_path;
};

}  // namespace test
}  // namespace tavrelo
