// The settings file "settings_V2.dat", read and prepared with the sqlite3
// shell: names, types and defaults, the setters that create the profile and
// those that wait for it, the notification level, applied tags, the
// robust-capture list, the release date, and the directory-service address
// that reaches discovery.

#include "ClientLayerTestSupport.h"
#include "ConnectionMRUModel.h"
#include "DiscoveryImpl.h"
#include "IRecentDisplays.h"
#include "SqliteFileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

// Held, so that a new model cannot take its address.
RefHolder<IRecentDisplays> CurrentModel()
{
    RefHolder<IRecentDisplays> current;
    current.Attach(RecentDisplays::Current());
    return current;
}

TEST_F(ClientLayerTest, FirstStartDefaultsUntilTheProfileExists)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    EXPECT_EQ(Cli("SELECT count(*) FROM keys;"), "0");

    std::string text;
    bool flag = false;
    uint32_t level = 0;
    EXPECT_EQ(layer->GetDisplayName(&text), RESULT_OK);
    EXPECT_EQ(text, "Default");
    EXPECT_EQ(layer->GetManualVdsAddress(&text), RESULT_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(layer->GetDocked(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetCheckForUpdates(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetAllowClientUpdates(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetDisplayIpAddress(&text), RESULT_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(layer->GetVersion(&text), RESULT_OK);
    EXPECT_EQ(text, "1.3.1");
    EXPECT_EQ(layer->GetReleaseDate(&text), RESULT_OK);
    EXPECT_EQ(text, "12/2/2016");
    EXPECT_EQ(layer->GetMediaAlignmentOnExitMode(&level), RESULT_OK);
    EXPECT_EQ(level, 2u);
    // The re-reading getters answer with the defaults and the store's miss.
    EXPECT_EQ(layer->GetIsFirstRun(&flag), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetAutoShareAudioWithDesktop(&flag), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetNotificationLevel(&level), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(layer->GetDisplayName(nullptr), RESULT_INVALID_POINTER);

    // Setters that do not create the profile store nothing before it exists;
    // the value holds for this run only.
    EXPECT_EQ(layer->SetIsFirstRun(false), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(layer->SetAutoShareAudioWithDesktop(false), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(layer->SetNotificationLevel(0), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(layer->GetIsFirstRun(&flag), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetNotificationLevel(&level), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(layer->SetAllowClientUpdates(true), RESULT_OK);
    EXPECT_EQ(Cli("SELECT count(*) FROM keys;"), "0");

    layer = Restart();
    EXPECT_EQ(layer->GetIsFirstRun(&flag), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetAllowClientUpdates(&flag), RESULT_OK);
    EXPECT_FALSE(flag);

    // Once a setter made the profile, the others store too.
    EXPECT_EQ(layer->SetDisplayName("Ann"), RESULT_OK);
    EXPECT_EQ(layer->SetIsFirstRun(false), RESULT_OK);
    EXPECT_EQ(Values("PROFILE"), "ISFIRSTRUN|Bool|F\nNAME|String|Ann");
}

TEST_F(ClientLayerTest, SettersStoreUpperCasedNamesWithTheirTypes)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    ASSERT_EQ(layer->SetDocked(true), RESULT_OK);
    ASSERT_EQ(layer->SetCheckForUpdates(false), RESULT_OK);
    ASSERT_EQ(layer->SetDisplayName("Ann \"Q\" Lee"), RESULT_OK);
    ASSERT_EQ(layer->SetManualVdsAddress("127.0.0.1"), RESULT_OK);
    ASSERT_EQ(layer->SetIsFirstRun(false), RESULT_OK);
    ASSERT_EQ(layer->SetAutoShareAudioWithDesktop(false), RESULT_OK);
    ASSERT_EQ(layer->SetNotificationLevel(7), RESULT_OK);
    // A second write replaces the value.
    ASSERT_EQ(layer->SetDocked(false), RESULT_OK);
    EXPECT_EQ(Cli("SELECT key FROM keys;"), "PROFILE");
    EXPECT_EQ(Values("PROFILE"),
              "AUTOSHAREAUDIOWITHDESKTOP|Bool|F\n"
              "CHECKFORUPDATES|Bool|F\n"
              "DOCKED|Bool|F\n"
              "ISFIRSTRUN|Bool|F\n"
              "MANUALVDSADDRESS|String|127.0.0.1\n"
              "NAME|String|Ann 'Q' Lee\n"
              "NOTIFICATIONLEVEL|Uint32|1");

    // Within the run the name keeps its double quotes; the next start reads
    // what the store kept.
    std::string name;
    ASSERT_EQ(layer->GetDisplayName(&name), RESULT_OK);
    EXPECT_EQ(name, "Ann \"Q\" Lee");
    layer = Restart();
    ASSERT_EQ(layer->GetDisplayName(&name), RESULT_OK);
    EXPECT_EQ(name, "Ann 'Q' Lee");
    bool flag = true;
    EXPECT_EQ(layer->GetCheckForUpdates(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetAutoShareAudioWithDesktop(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
}

// Values written by another tool: the profile is read with the store's
// types, a stored level other than 0 and 2 reads as 1, and a value of the
// wrong type leaves the default.
TEST_F(ClientLayerTest, AProfilePreparedOutsideIsRead)
{
    ClientLayer::GetInstance();
    ClientLayer::Finalize();
    Cli("INSERT INTO keys (parent_id, key) VALUES (NULL, 'PROFILE');"
        "INSERT INTO value (key_id, value_name, type, text_value) VALUES "
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'NAME', 'String', 'Zed'),"
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'DOCKED', 'Bool', 'T'),"
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'ISFIRSTRUN', 'Bool', 'F'),"
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'CHECKFORUPDATES', 'String', 'no'),"
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'NOTIFICATIONLEVEL', 'Uint32', '5');");

    ClientLayer* layer = ClientLayer::GetInstance();
    std::string name;
    bool flag = false;
    uint32_t level = 0;
    EXPECT_EQ(layer->GetDisplayName(&name), RESULT_OK);
    EXPECT_EQ(name, "Zed");
    EXPECT_EQ(layer->GetDocked(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetIsFirstRun(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetCheckForUpdates(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetNotificationLevel(&level), RESULT_OK);
    EXPECT_EQ(level, 1u);
    // The one value the constructor does not read: the default until asked.
    EXPECT_EQ(layer->GetAutoShareAudioWithDesktop(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    Cli("INSERT INTO value (key_id, value_name, type, text_value) VALUES "
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'AUTOSHAREAUDIOWITHDESKTOP', 'Bool', 'F');"
        "UPDATE value SET text_value = '2' WHERE value_name = 'NOTIFICATIONLEVEL';");
    EXPECT_EQ(layer->GetAutoShareAudioWithDesktop(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetNotificationLevel(&level), RESULT_OK);
    EXPECT_EQ(level, 2u);
}

TEST_F(ClientLayerTest, TheUpgradeKeyComesFromTheProfileOnly)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    std::string key = "x";
    EXPECT_EQ(layer->GetUpgradePublicKey(&key), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_EQ(key, "");
    const std::string pem = "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n";
    Cli("INSERT INTO keys (parent_id, key) VALUES (NULL, 'PROFILE');"
        "INSERT INTO value (key_id, value_name, type, text_value) VALUES "
        "((SELECT id FROM keys WHERE key = 'PROFILE'), 'UPGRADEPUBLICKEY', 'String', '" +
        pem + "');");
    EXPECT_EQ(layer->GetUpgradePublicKey(&key), RESULT_OK);
    EXPECT_EQ(key, pem);
}

TEST_F(ClientLayerTest, AppliedTagsOnePerNameAddedNeverChanged)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    EXPECT_EQ(layer->ClearAppliedTags(), RESULT_OK);  // nothing to clear
    ASSERT_EQ(layer->SetAppliedTags({{"Lab", 1}, {"LAB", 2}, {"Floor/2", 3}, {"Floor", -1}}), RESULT_OK);
    EXPECT_EQ(Cli("SELECT key FROM keys ORDER BY key;"), "APPLIED_TAGS\nAPPLIED_TAGS/FLOOR\nAPPLIED_TAGS/LAB");
    EXPECT_EQ(Values("APPLIED_TAGS/LAB"), "COLOR_INDEX|Int16|1\nTAG_NAME|String|Lab");
    EXPECT_EQ(Values("APPLIED_TAGS/FLOOR"), "COLOR_INDEX|Int16|-1\nTAG_NAME|String|Floor");

    // A stored tag keeps its colour; a quote in the last name is refused.
    EXPECT_EQ(layer->SetAppliedTags({{"lab", 5}, {"Room's", 6}}), RESULT_DATASTORE_INVALID_NAME);
    EXPECT_EQ(Values("APPLIED_TAGS/LAB"), "COLOR_INDEX|Int16|1\nTAG_NAME|String|Lab");

    std::vector<AppliedTag_t> tags{{"kept", 9}};
    ASSERT_EQ(layer->GetAppliedTags(&tags), RESULT_OK);
    ASSERT_EQ(tags.size(), 3u);  // appended to what the vector held
    std::map<std::string, int16_t> read;
    for (const AppliedTag_t& tag : tags) {
        read[tag.tagName] = tag.colorIndex;
    }
    EXPECT_EQ(read, (std::map<std::string, int16_t>{{"kept", 9}, {"Lab", 1}, {"Floor", -1}}));

    EXPECT_EQ(layer->ClearAppliedTags(), RESULT_OK);
    EXPECT_EQ(Cli("SELECT count(*) FROM keys;"), "0");
    tags.clear();
    ASSERT_EQ(layer->GetAppliedTags(&tags), RESULT_OK);
    EXPECT_TRUE(tags.empty());
}

TEST_F(ClientLayerTest, RobustCaptureListIsAskedAndCleared)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    bool listed = true;
    EXPECT_EQ(layer->ScrapingWhiteListHasItems(&listed), RESULT_OK);
    EXPECT_FALSE(listed);
    EXPECT_EQ(layer->ClearRobustScrapingWhiteList(), RESULT_DATASTORE_KEY_NOT_FOUND);

    Cli("INSERT INTO keys (parent_id, key) VALUES (NULL, 'WHITELIST');");
    EXPECT_EQ(layer->ScrapingWhiteListHasItems(&listed), RESULT_OK);
    EXPECT_FALSE(listed);  // the node alone lists nothing
    Cli("INSERT INTO value (key_id, value_name, type, text_value) VALUES "
        "((SELECT id FROM keys WHERE key = 'WHITELIST'), '/USR/BIN/OFFICE', 'Bool', 'T');");
    EXPECT_EQ(layer->ScrapingWhiteListHasItems(&listed), RESULT_OK);
    EXPECT_TRUE(listed);
    EXPECT_EQ(layer->ClearRobustScrapingWhiteList(), RESULT_OK);
    EXPECT_EQ(layer->ScrapingWhiteListHasItems(&listed), RESULT_OK);
    EXPECT_FALSE(listed);
    EXPECT_EQ(Cli("SELECT count(*) FROM value;"), "0");
}

// A change of the recent displays, on the discovery manager's thread, is
// made within this even under the sanitizers on a loaded machine.
constexpr std::chrono::milliseconds kChangeMade{20000};

// The directory-service address reaches the recent-displays model: when set,
// and at the next start from the store.
TEST_F(ClientLayerTest, TheDirectoryServiceAddressReachesTheRecentDisplays)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    EXPECT_EQ(RecentDisplaysHost(), "");
    const RefHolder<IRecentDisplays> first = CurrentModel();
    ASSERT_EQ(layer->SetManualVdsAddress("127.0.0.2"), RESULT_OK);
    // Made on the discovery manager's thread.
    ASSERT_TRUE(layer->GetDiscovery()->WaitForRecentDisplays(kChangeMade));
    EXPECT_NE(CurrentModel().Get(), first.Get());
    EXPECT_EQ(RecentDisplaysHost(), "127.0.0.2");

    // The same address leaves discovery alone and is written all the same.
    const RefHolder<IRecentDisplays> second = CurrentModel();
    Cli("DELETE FROM value WHERE value_name = 'MANUALVDSADDRESS';");
    ASSERT_EQ(layer->SetManualVdsAddress("127.0.0.2"), RESULT_OK);
    EXPECT_EQ(CurrentModel().Get(), second.Get());
    EXPECT_EQ(Values("PROFILE"), "MANUALVDSADDRESS|String|127.0.0.2");

    layer = Restart();
    std::string address;
    ASSERT_EQ(layer->GetManualVdsAddress(&address), RESULT_OK);
    EXPECT_EQ(address, "127.0.0.2");
    EXPECT_EQ(RecentDisplaysHost(), "127.0.0.2");

    // Back to none: stored as an empty text, and the model has no host.
    ASSERT_EQ(layer->SetManualVdsAddress(""), RESULT_OK);
    ASSERT_TRUE(layer->GetDiscovery()->WaitForRecentDisplays(kChangeMade));
    EXPECT_EQ(RecentDisplaysHost(), "");
    layer = Restart();
    ASSERT_EQ(layer->GetManualVdsAddress(&address), RESULT_OK);
    EXPECT_EQ(address, "");
}

// Directory-service addresses set while another program holds the recent
// displays' store take effect and are kept, the last one last, although the
// old recent displays wait to close the store; the store opens later.
TEST_F(ClientLayerTest, TheDirectoryServiceAddressIsKeptWhileTheRecentDisplaysStoreIsInUse)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    tavrelo::test::SqliteFileLock elsewhere(ConnectionMRUModel::StorePath(), m_root.Path("lock.out"));
    ASSERT_TRUE(elsewhere.Locked());
    EXPECT_EQ(layer->SetManualVdsAddress("127.0.0.3"), RESULT_OK);
    EXPECT_EQ(layer->SetManualVdsAddress("127.0.0.4"), RESULT_OK);
    std::string address;
    ASSERT_EQ(layer->GetManualVdsAddress(&address), RESULT_OK);
    EXPECT_EQ(address, "127.0.0.4");
    EXPECT_EQ(Values("PROFILE"), "MANUALVDSADDRESS|String|127.0.0.4");
    elsewhere.Release();
    ASSERT_TRUE(layer->GetDiscovery()->WaitForRecentDisplays(kChangeMade));
    EXPECT_EQ(RecentDisplaysHost(), "127.0.0.4");
    layer = Restart();
    ASSERT_EQ(layer->GetManualVdsAddress(&address), RESULT_OK);
    EXPECT_EQ(address, "127.0.0.4");
}

// The GUI thread and the session's set-up use the profile at once.
TEST_F(ClientLayerTest, ProfileUsedFromTwoThreads)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    ASSERT_EQ(layer->SetDisplayName("start"), RESULT_OK);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::string name;
        bool docked = false;
        while (!done.load()) {
            layer->GetDisplayName(&name);
            layer->GetDocked(&docked);
            layer->GetManualVdsAddress(&name);
        }
    });
    for (int i = 0; i < 50; ++i) {
        layer->SetDisplayName("name " + std::to_string(i));
        layer->SetDocked((i & 1) != 0);
    }
    done.store(true);
    reader.join();
    std::string name;
    ASSERT_EQ(layer->GetDisplayName(&name), RESULT_OK);
    EXPECT_EQ(name, "name 49");
}

}  // namespace
