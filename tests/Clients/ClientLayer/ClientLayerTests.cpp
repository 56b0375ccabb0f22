// The client layer object: one instance until Finalize, the log file with
// the build identity line, a data root that cannot be written, and the
// settings store under a store that did not open.

#include "ClientLayerTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

const char IDENTITY_LINE[] = "\tVantorra Client Version - 1.3.1 Build# 5550 (built 2016-12-02 at 11:10)\t";

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
        ++count;
    }
    return count;
}

TEST_F(ClientLayerTest, OneInstanceLogsItsIdentityIntoTheLogFolder)
{
    ClientLayer::Finalize();  // without an instance: nothing happens
    ClientLayer* layer = ClientLayer::GetInstance();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(ClientLayer::GetInstance(), layer);
    EXPECT_EQ(layer->OnClientPlayedVideoChange(UUID()), static_cast<RESULT>(0x8000000D));
    EXPECT_NE(layer->GetDiscovery(), nullptr);

    const std::string logFile = LogFilePath();
    EXPECT_NE(logFile.find(m_root.Path() + "/Fenwrick/"), std::string::npos);
    std::string log = tavrelo::test::ReadFile(logFile);
    ASSERT_EQ(Count(log, IDENTITY_LINE), 1u) << logFile << ":\n" << log;
    EXPECT_NE(log.find("\t* Information *\t"), std::string::npos);
    EXPECT_TRUE(FileExists(SettingsPath()));

    // A new instance after Finalize logs its identity again, into the same
    // day's file.
    Restart();
    log = tavrelo::test::ReadFile(logFile);
    EXPECT_EQ(Count(log, IDENTITY_LINE), 2u);
}

// The data root lies below a plain file: nothing can be made there, not
// even by root.
TEST_F(ClientLayerTest, AnUnwritableDataRootStillConstructs)
{
    tavrelo::test::WriteFile(m_root.Path("file"), "x");
    setenv("VANTORRA_DATA_ROOT", m_root.Path("file/below").c_str(), 1);

    testing::internal::CaptureStdout();
    ClientLayer* layer = ClientLayer::GetInstance();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unable to configure logger.\n"), std::string::npos) << printed;

    // The store object exists but did not open: the defaults hold, the
    // members answer, the store's operations fail.
    std::string name;
    EXPECT_EQ(layer->GetDisplayName(&name), RESULT_OK);
    EXPECT_EQ(name, "Default");
    bool firstRun = false;
    EXPECT_EQ(layer->GetIsFirstRun(&firstRun), RESULT_NOT_INITIALIZED);
    EXPECT_TRUE(firstRun);
    EXPECT_EQ(layer->SetDocked(true), RESULT_NOT_INITIALIZED);
    bool docked = false;
    EXPECT_EQ(layer->GetDocked(&docked), RESULT_OK);
    EXPECT_TRUE(docked);  // for the run
    EXPECT_EQ(layer->SetAppliedTags({{"Lab", 1}}), RESULT_NOT_INITIALIZED);
    std::vector<AppliedTag_t> tags;
    EXPECT_EQ(layer->GetAppliedTags(&tags), RESULT_OK);
    EXPECT_TRUE(tags.empty());
    bool listed = true;
    EXPECT_EQ(layer->ScrapingWhiteListHasItems(&listed), RESULT_OK);
    EXPECT_FALSE(listed);
    EXPECT_EQ(layer->ClearRobustScrapingWhiteList(), RESULT_NOT_INITIALIZED);
    EXPECT_FALSE(FileExists(m_root.Path("file/below")));
}

}  // namespace
