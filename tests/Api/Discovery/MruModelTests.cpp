// The recent-displays store, its ranking and its list, read back with the
// sqlite3 shell: time-stamp limits, the 504-hour cut, the 16 kept and 4
// listed displays, the score order, the tag filter, clearing, other store
// versions, and the certificate pins of TLS displays.

#include "DataStore.h"
#include "DiscoveryImpl.h"
#include "DiscoveryTestSupport.h"
#include "FileHelpers.h"
#include "ILogStore.h"
#include "ILogger.h"
#include "IRefCountImpl.h"
#include "LogLevels.h"
#include "MruTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

std::vector<std::string> Names(ConnectionMRUModel* model)
{
    std::vector<DisplayInformation> list;
    EXPECT_EQ(model->GetMRUList(&list), RESULT_OK);
    std::vector<std::string> names;
    for (const auto& d : list) {
        names.push_back(d.name);
    }
    return names;
}

// Polls the list: a connection is ranked by the ranking thread, a moment
// after CacheConnection returns.
bool WaitForNames(ConnectionMRUModel* model, const std::vector<std::string>& expected)
{
    for (int i = 0; i < 100; ++i) {
        if (Names(model) == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class MruModelTest : public MruStoreTest {
protected:
    void Open()
    {
        m_model = NewModel();
        ASSERT_EQ(m_model->Initialize("127.0.0.1", "ignored"), RESULT_OK);
    }
    // One connection at the given time, dialled at `endpoint`.
    void Connect(const DisplayInformation& display, uint64_t at, const std::vector<uint8_t>& fingerprint = {},
                 const std::string& endpoint = "127.0.0.1:53100")
    {
        m_now->store(at);
        ASSERT_EQ(m_model->CacheConnection(display, endpoint, fingerprint), RESULT_OK);
    }
    void Rank() { m_model->ThreadFunc(); }
    uint64_t Now() const { return m_now->load(); }
};

TEST_F(MruModelTest, FreshStoreHoldsRootWithVersionOnly)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Cli("SELECT key FROM keys;"), "ROOT");
    EXPECT_EQ(Values("ROOT"), "VERSION|Uint32|1");
    EXPECT_TRUE(Names(m_model.Get()).empty());
    EXPECT_EQ(m_model->Initialize("127.0.0.1", ""), RESULT_ALREADY_INITIALIZED);
    EXPECT_NE(ConnectionMRUModel::StorePath().find(m_dir), std::string::npos);
    EXPECT_NE(ConnectionMRUModel::StorePath().find("/Client/Data/zephraneMRU_V2.dat"), std::string::npos);
}

TEST_F(MruModelTest, ConnectionsKeepTheirValuesAndThirtyTimeStamps)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string id = IdOf(1);
    const std::string key = "ROOT/" + id;
    const uint64_t first = Now();
    ASSERT_NO_FATAL_FAILURE(Connect(Display(id, "Room One", 53100), first));
    EXPECT_EQ(Values(key),
              "DISPLAY_NAME|String|Room One\nHOST_NAME|String|Room One-host\nIPV4|Uint32|2130706433\n"
              "LAST_CONNECTION_TIMESTAMP|Uint64|" +
                  std::to_string(first) + "\nPORT|Uint16|53100");
    EXPECT_EQ(Values(key + "/TIMESTAMPS"), std::to_string(first) + "|Uint64|" + std::to_string(first));
    // The display is not discovered: it is listed at once with the values
    // of the connection.
    EXPECT_TRUE(WaitForNames(m_model.Get(), {"Room One"}));

    // The second connection overwrites the five values.
    ASSERT_NO_FATAL_FAILURE(Connect(Display(id, "Renamed", 53111), first + 1000));
    EXPECT_EQ(Text(key, "DISPLAY_NAME"), "Renamed");
    EXPECT_EQ(Text(key, "PORT"), "53111");
    EXPECT_EQ(CountOf(key + "/TIMESTAMPS"), "2");

    for (int i = 2; i < 31; ++i) {
        ASSERT_NO_FATAL_FAILURE(Connect(Display(id, "Renamed", 53111), first + 1000u * static_cast<uint64_t>(i)));
    }
    EXPECT_EQ(CountOf(key + "/TIMESTAMPS"), "30");
    EXPECT_EQ(Cli("SELECT min(value_name) FROM value v JOIN keys k ON v.key_id = k.id WHERE k.key = '" + Upper(key) +
                  "/TIMESTAMPS';"),
              std::to_string(first + 1000));
}

TEST_F(MruModelTest, RankingCutsAt504HoursAndOrdersByScore)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint64_t now = Now() + 1000 * HOUR;
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(2), "Too Old"), now - 505 * HOUR));
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Old"), now - 504 * HOUR));
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(4), "One And Two"), now - 2 * HOUR));
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(4), "One And Two"), now - HOUR));
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(5), "One Hour"), now - HOUR + 1));
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(3), "Half Hour"), now - HOUR / 2));
    m_now->store(now);
    Rank();

    // 505 hours: deleted and adds nothing; exactly 504.0 hours: stays.
    EXPECT_EQ(CountOf("ROOT/" + IdOf(2) + "/TIMESTAMPS"), "0");
    EXPECT_EQ(CountOf("ROOT/" + IdOf(1) + "/TIMESTAMPS"), "1");
    std::map<std::string, double> scores;
    for (const auto& entry : m_model->GetRankedList()) {
        scores[entry.display.name] = entry.score;
    }
    EXPECT_DOUBLE_EQ(scores["Old"], 1.0 / 504.0);
    EXPECT_DOUBLE_EQ(scores["Too Old"], 0.0);
    EXPECT_DOUBLE_EQ(scores["Half Hour"], 2.0);
    EXPECT_DOUBLE_EQ(scores["One And Two"], 1.5);
    EXPECT_NEAR(scores["One Hour"], 1.0, 1e-6);
    // All five were filed as available by their connections; four listed.
    EXPECT_EQ(Names(m_model.Get()), (std::vector<std::string>{"Half Hour", "One And Two", "One Hour", "Old"}));
}

// The wall clock steps back two seconds after a connection: its time stamp
// lies in the future of the next ranking pass. It counts as age 0 and is
// kept; the display stays on top.
TEST_F(MruModelTest, AStampFromTheFutureIsKeptAsTheLatest)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint64_t now = Now() + 10 * HOUR;
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Earlier"), now - HOUR));
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(2), "Latest"), now + 2000));
    m_now->store(now);
    Rank();
    EXPECT_EQ(CountOf("ROOT/" + IdOf(2) + "/TIMESTAMPS"), "1");
    EXPECT_EQ(Names(m_model.Get()), (std::vector<std::string>{"Latest", "Earlier"}));
}

TEST_F(MruModelTest, SixteenDisplaysAreKeptAndFourListed)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint64_t base = Now();
    // Display n connected n hours before the ranking: display 17 scores least.
    for (int n = 17; n >= 1; --n) {
        ASSERT_NO_FATAL_FAILURE(
            Connect(Display(IdOf(n), "D" + std::to_string(n)), base - static_cast<uint64_t>(n) * HOUR));
    }
    m_now->store(base);
    Rank();
    EXPECT_EQ(Cli("SELECT count(*) FROM keys WHERE parent_id = (SELECT id FROM keys WHERE key = 'ROOT');"), "16");
    EXPECT_EQ(Cli("SELECT count(*) FROM keys WHERE key LIKE 'ROOT/" + IdOf(17) + "%';"), "0");
    EXPECT_EQ(Names(m_model.Get()), (std::vector<std::string>{"D1", "D2", "D3", "D4"}));
    Rank();
    EXPECT_EQ(m_model->GetRankedList().size(), 16u);
}

TEST_F(MruModelTest, FilterTagsRemoveWithoutRefilling)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint64_t base = Now();
    for (int n = 5; n >= 1; --n) {
        std::vector<INetworkCuration::Tag> tags{{"Floor", 1}};
        if (n != 2) {
            tags.emplace_back("Lab", 2);
        }
        ASSERT_NO_FATAL_FAILURE(
            Connect(Display(IdOf(n), "D" + std::to_string(n), 53100, tags), base - static_cast<uint64_t>(n) * HOUR));
    }
    m_now->store(base);
    Rank();
    EXPECT_EQ(Names(m_model.Get()), (std::vector<std::string>{"D1", "D2", "D3", "D4"}));
    ASSERT_EQ(m_model->SetMruFilterTags({"lab"}), RESULT_OK);
    // D2 is filtered out and D5 does not take its place.
    EXPECT_EQ(Names(m_model.Get()), (std::vector<std::string>{"D1", "D3", "D4"}));
    ASSERT_EQ(m_model->SetMruFilterTags({"LAB", "floor"}), RESULT_OK);
    EXPECT_EQ(Names(m_model.Get()).size(), 3u);
    ASSERT_EQ(m_model->SetMruFilterTags({}), RESULT_OK);
    EXPECT_EQ(Names(m_model.Get()).size(), 4u);
    EXPECT_TRUE(MatchesFilterTags({}, {}));
    EXPECT_FALSE(MatchesFilterTags({}, {"Lab"}));
}

TEST_F(MruModelTest, ClearEmptiesTheStoreAndTheList)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Room"), Now()));
    ASSERT_TRUE(WaitForNames(m_model.Get(), {"Room"}));
    ASSERT_EQ(m_model->ClearMRUList(), RESULT_OK);
    EXPECT_EQ(Cli("SELECT key FROM keys;"), "ROOT");
    EXPECT_EQ(Values("ROOT"), "VERSION|Uint32|1");
    EXPECT_TRUE(Names(m_model.Get()).empty());
    // A later connection starts a new history.
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Room"), Now() + 5000));
    EXPECT_TRUE(WaitForNames(m_model.Get(), {"Room"}));
    EXPECT_EQ(CountOf("ROOT/" + IdOf(1) + "/TIMESTAMPS"), "1");
}

TEST_F(MruModelTest, OtherStoreVersionsAndBrokenStores)
{
    // A store of version 7 is used as it is.
    {
        IDataStore* raw = nullptr;
        ASSERT_EQ(DataStore::CreateInstance(ConnectionMRUModel::StorePath(), &raw), RESULT_OK);
        RefHolder<IDataStore> store;
        store.Attach(raw);
        ASSERT_EQ(store->Initialize(), RESULT_OK);
        ASSERT_EQ(store->AddKey("", "ROOT"), RESULT_OK);
        ASSERT_EQ(store->AddValueUint32("ROOT", "VERSION", 7), RESULT_OK);
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Values("ROOT"), "VERSION|Uint32|7");
    m_model.Reset();

    // A root without VERSION, as a first start cut off between its two
    // writes left it, is read as a new store at every start; what it holds
    // stays.
    m_model = NewModel();
    ASSERT_EQ(m_model->Initialize("127.0.0.1", ""), RESULT_OK);
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Room"), Now()));
    m_model.Reset();
    Cli("DELETE FROM value WHERE value_name = 'VERSION';");
    for (int start = 0; start < 2; ++start) {
        m_model = NewModel();
        EXPECT_EQ(m_model->Initialize("127.0.0.1", ""), RESULT_OK);
        EXPECT_EQ(Values("ROOT"), "VERSION|Uint32|1");
        EXPECT_EQ(Text("ROOT/" + IdOf(1), "DISPLAY_NAME"), "Room");
        m_model.Reset();
    }
}

// A store written by a later version of the program (the user went back to
// this one) is no damage: it is left as it is, byte for byte, and not used;
// a pin check says why.
TEST_F(MruModelTest, AStoreOfANewerSchemaIsLeftAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Room"), Now(), std::vector<uint8_t>(32, 0xAB)));
    m_model.Reset();
    Cli("UPDATE schema_version SET version = 101;");
    const std::string path = ConnectionMRUModel::StorePath();
    const std::string before = tavrelo::test::ReadFile(path);

    m_model = NewModel();
    EXPECT_EQ(m_model->Initialize("127.0.0.1", ""), RESULT_DATASTORE_NEWER_VERSION);
    EXPECT_EQ(m_model->CheckCertificatePin("127.0.0.1:53100", UUID(IdOf(1)), std::vector<uint8_t>(32, 0xAB)),
              RESULT_DATASTORE_NEWER_VERSION);
    m_model.Reset();
    EXPECT_TRUE(tavrelo::test::ReadFile(path) == before) << "the store changed";
    EXPECT_EQ(access((path + ".unreadable").c_str(), F_OK), -1);
}

// What cannot be read as a store is moved aside with its journal, never
// over an earlier one, and a new store made in its place.
TEST_F(MruModelTest, UnreadableStoresAreMovedAsideWithTheirJournal)
{
    const std::string path = ConnectionMRUModel::StorePath();
    // A folder: SQLite never reads it, so the journal beside it would be
    // rolled back into the new store.
    ASSERT_TRUE(MakeDirectories(path));
    tavrelo::test::WriteFile(path + "/inside", "kept");
    const std::string journal = "a journal that belongs to what was there";
    tavrelo::test::WriteFile(path + "-journal", journal);
    m_model = NewModel();
    ASSERT_EQ(m_model->Initialize("127.0.0.1", ""), RESULT_OK);
    EXPECT_EQ(Values("ROOT"), "VERSION|Uint32|1");
    EXPECT_EQ(Cli("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(tavrelo::test::ReadFile(path + ".unreadable/inside"), "kept");
    EXPECT_EQ(tavrelo::test::ReadFile(path + ".unreadable-journal"), journal);
    m_model.Reset();

    const std::string text = "not a database, just text that is long enough to be looked at by SQLite";
    tavrelo::test::WriteFile(path, text);
    m_model = NewModel();
    ASSERT_EQ(m_model->Initialize("127.0.0.1", ""), RESULT_OK);
    EXPECT_EQ(tavrelo::test::ReadFile(path + ".unreadable/inside"), "kept");
    EXPECT_EQ(tavrelo::test::ReadFile(path + ".unreadable-2"), text);
}

class CapturedLog : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t level, const std::string&, const std::string&, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (level == LOG_LEVEL_SEVERE) {
            m_severe.push_back(message);
        }
    }
    std::vector<std::string> Severe()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_severe;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_severe;
};

TEST_F(MruModelTest, CertificatesArePinnedOnFirstUseByIdAndByEndpoint)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<uint8_t> first(32, 0xAB);
    std::vector<uint8_t> other(32, 0xAB);
    other[31] = 0xCD;
    const UUID id(IdOf(1));
    const std::string endpoint = "display-one.example:53100";

    // Nothing kept yet: any certificate passes.
    EXPECT_EQ(m_model->CheckCertificatePin(endpoint, id, other), RESULT_OK);
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Secure"), Now(), first, endpoint));
    std::string pinned;
    for (int i = 0; i < 32; ++i) {
        pinned += "ab";
    }
    EXPECT_EQ(Text("ROOT/" + IdOf(1), "CERT_SHA256"), pinned);
    // The endpoint is kept under its text in hexadecimal, with the display's id.
    EXPECT_EQ(Cli("SELECT v.value_name || '=' || v.text_value FROM value v JOIN keys k ON v.key_id = k.id "
                  "WHERE k.key = 'PINS';"),
              "646973706C61792D6F6E652E6578616D706C653A3533313030=" + IdOf(1));

    struct Case {
        const char* what;
        std::string endpoint;
        UUID id;
        std::vector<uint8_t> fingerprint;
        RESULT expected;
    };
    const Case cases[] = {
        {"the same certificate by id and endpoint", endpoint, id, first, RESULT_OK},
        {"the endpoint before the id is known", endpoint, UUID(), first, RESULT_OK},
        {"another certificate for the id", "elsewhere:1", id, other, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"another certificate at the endpoint, another id", endpoint, UUID(IdOf(2)), other, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"another certificate at the endpoint, nil id", endpoint, UUID(), other, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"no TLS from the pinned id", "elsewhere:1", id, {}, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"no TLS at the pinned endpoint", endpoint, UUID(), {}, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"the host name in other letter case",
         RecentDisplays::EndpointText("DISPLAY-ONE.example", 0, 53100),
         UUID(),
         {},
         RESULT_DISPLAY_IDENTITY_CHANGED},
        {"an address", RecentDisplays::EndpointText("", 0xC0A80114u, 53100), UUID(IdOf(2)), {}, RESULT_OK},
        {"another port of the same host", "display-one.example:53101", UUID(IdOf(2)), other, RESULT_OK},
        {"a display never seen with TLS", "elsewhere:1", UUID(IdOf(2)), {}, RESULT_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_model->CheckCertificatePin(c.endpoint, c.id, c.fingerprint), c.expected) << c.what;
    }

    ILogger* logger = nullptr;
    ASSERT_EQ(GetLogger(&logger), RESULT_OK);
    RefHolder<CapturedLog> log;
    log.Attach(new CapturedLog());
    logger->AddLogStore(log.Get());
    EXPECT_EQ(m_model->CheckCertificatePin("elsewhere:1", id, other), RESULT_DISPLAY_IDENTITY_CHANGED);
    logger->RemoveLogStore(log.Get());
    logger->Release();
    const auto severe = log->Severe();
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_NE(severe[0].find(ConnectionMRUModel::FingerprintText(first)), std::string::npos);
    EXPECT_NE(severe[0].find(ConnectionMRUModel::FingerprintText(other)), std::string::npos);

    // A later connection keeps the first pin.
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Secure"), Now() + 1000, other, endpoint));
    EXPECT_EQ(m_model->CheckCertificatePin(endpoint, id, first), RESULT_OK);
    // An address endpoint is the dotted form.
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(4), "By Address"), Now() + 1500, other,
                                    RecentDisplays::EndpointText("", 0xC0A80114u, 53100)));
    EXPECT_EQ(m_model->CheckCertificatePin("192.168.1.20:53100", UUID(), first), RESULT_DISPLAY_IDENTITY_CHANGED);
    // A plain display records no endpoint pin.
    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(3), "Plain"), Now() + 2000, {}, "plain:1"));
    EXPECT_EQ(m_model->CheckCertificatePin("plain:1", UUID(), other), RESULT_OK);
    // Clearing the recent displays clears the pins.
    ASSERT_EQ(m_model->ClearMRUList(), RESULT_OK);
    EXPECT_EQ(m_model->CheckCertificatePin(endpoint, id, other), RESULT_OK);
    EXPECT_EQ(Cli("SELECT count(*) FROM keys WHERE key = 'PINS';"), "0");
}

TEST_F(MruModelTest, AvailableUntilTheModelsDiscoveryLosesIt)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* discovery = dynamic_cast<DiscoveryImpl*>(m_model->GetDiscovery());
    ASSERT_NE(discovery, nullptr);
    ManualClock clock;
    discovery->SetClock(clock.Function());

    ASSERT_NO_FATAL_FAILURE(Connect(Display(IdOf(1), "Gone Later"), Now()));
    ASSERT_TRUE(WaitForNames(m_model.Get(), {"Gone Later"}));
    // The model's discovery finds it (its announced name wins) ...
    DiscoveryAnnouncement a = Announcement(IdOf(1), "Announced", 0x7F000001u, 53100, 0x500u, "TG=Lab:1;");
    discovery->OnDiscoveryInternal(&a, 0);
    std::vector<DisplayInformation> list;
    ASSERT_EQ(m_model->GetMRUList(&list), RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Announced");
    ASSERT_EQ(list[0].tags.size(), 1u);
    EXPECT_EQ(list[0].tags[0].name, "Lab");
    // ... and loses it: no longer listed.
    clock.Advance(10001);
    discovery->ExpireEntries();
    EXPECT_TRUE(Names(m_model.Get()).empty());
}

}  // namespace
