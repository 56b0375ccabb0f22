// The client layer's road to a session against the display simulator: the
// fetch and its reuse, the role and mode rules as the display receives
// them, the session coming up on our own user, the tear-down, Cancel and
// Disconnect, the display-side settings and the connection error texts
// (the end of a session has a file of its own).

#include "ClientLayerSessionTest.h"
#include "CriticalSectionLock.h"
#include "CurationTestSupport.h"
#include "DataStore.h"
#include "DescriptorPressure.h"
#include "Event.h"
#include "ITransport.h"
#include "MOReader.h"
#include "MuteListener.h"
#include "NoOpMediaObserver.h"
#include "OpenFileHeadroom.h"
#include "PresenceManager.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using sdktest::Hex;
using sdktest::Sha1sum;
using sdktest::Str;
using sdktest::Wire;
using sdktest::WordSwapped;
using tavrelo::sim::DisplaySimulator;
using tavrelo::sim::SIM_IID_AUTHENTICATION_CURATION;
using tavrelo::sim::SIM_IID_CONNECTION;
using tavrelo::sim::SIM_IID_NETWORK_CURATION;
using tavrelo::sim::SimCall;
using tavrelo::sim::SimConfig;
using tavrelo::sim::SimUser;

const char kIdentityChanged[] =
    "Could not connect to the Vantorra display: its identity has changed since your last connection. It may have "
    "been reset, or another device may be posing as it. Ask whoever runs the display; if the change is expected, "
    "clear the display from Recently Used to trust its new identity.";

constexpr uint16_t REQUIREMENTS = 2;
constexpr uint16_t AUTHENTICATE = 3;
constexpr uint16_t GET_VDS_HOST_NAME = 23;
constexpr uint16_t GET_REMOTE_VIEW_MODE = 45;

// The request of an authentication as the display must receive it, in
// hexadecimal: the role word, the five SHA-1 words of the secret (from the
// sha1sum tool, each word little-endian; zeros for none), the display name
// and a byte 1.
std::string AuthenticationRequestHex(const std::string& role, const std::string& secret, const std::string& name)
{
    const std::string digest = secret.empty() ? std::string(40, '0') : WordSwapped(Sha1sum(secret));
    return Hex(Str(role)) + digest + Hex(Str(name)) + "01";
}

SimConfig SecretsConfig()
{
    SimConfig config;
    config.password = "Pass-1";
    config.passwordRequired = true;
    config.screenKey = "KEY9A";
    return config;
}

AuthArguments_t Arguments(const std::string& role, const std::string& password = "Pass-1")
{
    AuthArguments_t args;
    args.userName = "Alice";
    args.role = role;
    args.password = password;
    args.screenKey = "key9a";
    return args;
}

// ---------------------------------------------------------------------------
// Fetch and connect

TEST_F(ClientLayerSessionTest, RoleAndModeDecideWhatTheDisplayReceives)
{
    StartSim(SecretsConfig());
    struct Case {
        const char* label;
        uint32_t mode;
        const char* role;
        bool byAddress;
        RESULT expected;
        const char* sentRole;  // null: nothing sent
        const char* sentSecret;
    };
    const Case cases[] = {
        {"open, password field ignored", 0, "", false, RESULT_OK, "MODERATOR", ""},
        {"screen key upper-cased", 1, "", false, RESULT_OK, "MODERATOR", "KEY9A"},
        {"screen key by address, as typed", 1, "", true, RESULT_INVALID_SESSION_KEY, "MODERATOR", "key9a"},
        {"password", 2, "MODERATOR", false, RESULT_OK, "MODERATOR", "Pass-1"},
        {"password by address", 2, "MODERATOR", true, RESULT_OK, "MODERATOR", "Pass-1"},
        {"moderated, moderator", 3, "MODERATOR", false, RESULT_OK, "MODERATOR", "Pass-1"},
        {"moderated, guest", 3, "GUEST", false, RESULT_OK, "GUEST", "Pass-1"},
        {"open as guest", 0, "GUEST", false, RESULT_FAIL, nullptr, nullptr},
        {"open as moderator", 0, "MODERATOR", true, RESULT_FAIL, nullptr, nullptr},
        {"screen key as moderator", 1, "MODERATOR", false, RESULT_FAIL, nullptr, nullptr},
        {"password without role", 2, "", false, RESULT_FAIL, nullptr, nullptr},
        {"password as guest", 2, "GUEST", true, RESULT_FAIL, nullptr, nullptr},
        {"moderated in lower case", 3, "moderator", false, RESULT_FAIL, nullptr, nullptr},
        {"moderated without role", 3, "", false, RESULT_FAIL, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim->Configure([&](SimConfig& config) { config.authenticationMode = c.mode; });
        sim->ClearCalls();
        RESULT r;
        if (c.byAddress) {
            r = layer->ConnectToDisplay(LOOPBACK, sim->BasePort(), Arguments(c.role));
        } else {
            ASSERT_EQ(layer->FetchAuthenticationInfo(SimDisplay(), &layer->FetchedAuthenticationInfo), RESULT_OK);
            EXPECT_EQ(layer->FetchedAuthenticationInfo.authenticationMode, c.mode);
            r = layer->ConnectToDisplay(SimDisplay(), Arguments(c.role));
        }
        EXPECT_EQ(r, c.expected);
        const std::vector<SimCall> sent = sim->CallsTo(SIM_IID_CONNECTION, AUTHENTICATE);
        if (c.sentRole == nullptr) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(Hex(sent[0].request), AuthenticationRequestHex(c.sentRole, c.sentSecret, "Alice"));
        }
        EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    }
}

TEST_F(ClientLayerSessionTest, AFetchIsReusedOnlyForTheSameDisplay)
{
    SimConfig anyAddress;
    anyAddress.bindAddress = 0;  // reachable as 127.0.0.1 and 127.0.0.2
    StartSim(anyAddress);
    DisplaySimulator other;
    ASSERT_EQ(other.Start(), RESULT_OK);
    const auto connections = [&] { return OwnConnections(*sim) + OwnConnections(other); };

    const CommonDisplayInfo_t fetched = SimDisplay();
    struct Case {
        const char* label;
        CommonDisplayInfo_t display;
        size_t newConnections;
        RESULT result;
    };
    // A record with another id is not the display that answers there: it is
    // refused on the new connection.
    std::vector<Case> cases{{"same display", fetched, 0, RESULT_OK}};
    cases.push_back({"other id", fetched, 1, RESULT_FAIL});
    cases.back().display.id = UUID("aaaaaaaa-0000-4000-8000-000000000001");
    cases.push_back({"other name", fetched, 1, RESULT_OK});
    cases.back().display.name = "Lobby";
    cases.push_back({"other address", fetched, 1, RESULT_OK});
    cases.back().display.ipv4Address = 0x7F000002u;
    cases.push_back({"other port", fetched, 1, RESULT_OK});
    cases.back().display.port = other.BasePort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(layer->FetchAuthenticationInfo(fetched, &layer->FetchedAuthenticationInfo), RESULT_OK);
        const size_t before = connections();
        EXPECT_EQ(layer->ConnectToDisplay(c.display, Arguments("")), c.result);
        EXPECT_EQ(connections() - before, c.newConnections);
        layer->Disconnect();
    }

    // By address, every connect fetches anew.
    const size_t before = OwnConnections(*sim);
    EXPECT_EQ(layer->ConnectToDisplay(LOOPBACK, sim->BasePort(), Arguments("")), RESULT_OK);
    EXPECT_EQ(layer->ConnectToDisplay(LOOPBACK, sim->BasePort(), Arguments("")), RESULT_OK);
    EXPECT_EQ(OwnConnections(*sim) - before, 2u);
    other.Stop();
}

TEST_F(ClientLayerSessionTest, AWrongThenARightPasswordOnOneConnection)
{
    SimConfig config = SecretsConfig();
    config.authenticationMode = 2;
    StartSim(config);
    ASSERT_EQ(layer->FetchAuthenticationInfo(SimDisplay(), &layer->FetchedAuthenticationInfo), RESULT_OK);
    EXPECT_EQ(layer->ConnectToDisplay(SimDisplay(), Arguments("MODERATOR", "wrong")), static_cast<RESULT>(0x80010066u));
    EXPECT_EQ(layer->ConnectToDisplay(SimDisplay(), Arguments("MODERATOR")), RESULT_OK);

    const std::vector<SimCall> sent = sim->CallsTo(SIM_IID_CONNECTION, AUTHENTICATE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].connectionId, sent[1].connectionId);
    EXPECT_EQ(OwnConnections(*sim), 1u);
    ASSERT_TRUE(events.WaitFor("connected"));
}

TEST_F(ClientLayerSessionTest, AFetchByAddressRecordsTheDisplay)
{
    StartSim();
    ASSERT_EQ(layer->FetchAuthenticationInfo(LOOPBACK, sim->BasePort(), &layer->FetchedAuthenticationInfo), RESULT_OK);
    DisplayInformation info;
    ASSERT_EQ(layer->GetConnectedDisplayInfo(&info), RESULT_OK);
    EXPECT_EQ(info.name, "Simulated Display");
    EXPECT_EQ(info.ipv4, LOOPBACK);
    // The address-only record is what a connect by record must repeat.
    CommonDisplayInfo_t same;
    same.name = "127.0.0.1";
    same.ipv4Address = LOOPBACK;
    same.port = sim->BasePort();
    EXPECT_EQ(layer->ConnectToDisplay(same, Arguments("")), RESULT_OK);
    EXPECT_EQ(OwnConnections(*sim), 1u);

    // A display without an address is reached by its name as host name.
    CommonDisplayInfo_t byName;
    byName.name = "localhost";
    byName.port = sim->BasePort();
    EXPECT_EQ(layer->FetchAuthenticationInfo(byName, &layer->FetchedAuthenticationInfo), RESULT_OK);
    EXPECT_EQ(OwnConnections(*sim), 2u);
}

// The connection that read a display's requirements is let go before the
// connect by address makes its own: a display that answers hears its
// goodbye, answered well within the deadline that bounds it (nothing is
// cut).
TEST_F(ClientLayerSessionTest, TheConnectionThatReadTheRequirementsSaysGoodbye)
{
    StartSim();
    ASSERT_EQ(layer->FetchAuthenticationInfo(LOOPBACK, sim->BasePort(), &layer->FetchedAuthenticationInfo), RESULT_OK);
    UUID first;
    for (const SimCall& call : sim->CallsTo(SIM_IID_CONNECTION, 5)) {
        if (call.request == std::string(1, '\0')) {
            first = call.connectionId;
        }
    }
    ASSERT_FALSE(first.IsNil());
    EXPECT_EQ(layer->ConnectToDisplay(LOOPBACK, sim->BasePort(), Arguments("")), RESULT_OK);
    std::vector<RESULT> goodbyes;
    for (const SimCall& call : sim->CallsTo(SIM_IID_CONNECTION, 1)) {
        if (call.connectionId == first) {
            goodbyes.push_back(call.status);
        }
    }
    EXPECT_EQ(goodbyes, std::vector<RESULT>{RESULT_OK});
    EXPECT_EQ(tavrelo::test::ReadFile(LogFilePath()).find("did not answer the end of the session"), std::string::npos);
}

TEST_F(ClientLayerSessionTest, AnUnreachableDisplayKeepsNothing)
{
    StartSim();
    CommonDisplayInfo_t nowhere = SimDisplay();
    nowhere.port = tavrelo::test::PickFreePort();
    EXPECT_LT(layer->FetchAuthenticationInfo(nowhere, &layer->FetchedAuthenticationInfo), 0);
    EXPECT_LT(layer->ConnectToDisplay(nowhere, Arguments("")), 0);
    // The connection object stays held until it is dropped.
    EXPECT_EQ(layer->CancelConnection(), RESULT_OK);
    EXPECT_EQ(layer->CancelConnection(), RESULT_FAIL);
}

// Datagrams can move a listed display to any address. Whatever answers there
// must report the listed id and show the certificate pinned to it before it
// hears anything of the log-on.
TEST_F(ClientLayerSessionTest, AListedDisplayMovedToAnImpostorHearsNoLogOn)
{
    SimConfig real = SecretsConfig();
    real.authenticationMode = 2;
    real.tls = true;
    StartSim(real);
    const CommonDisplayInfo_t listed = SimDisplay();
    {
        // One session, remembered as the client layer's are: the display's
        // certificate is pinned to its id.
        IConnection* raw = nullptr;
        ASSERT_EQ(Connection::CreateInstance(LOOPBACK, listed.port, &raw, false, std::string(), true), RESULT_OK);
        RefHolder<IConnection> first;
        first.Attach(raw);
        ASSERT_EQ(first->Initialize(5000), RESULT_OK);
        ASSERT_EQ(first->Authenticate("MODERATOR", "Pass-1", "Alice"), RESULT_OK);
    }

    // A plain display that was listed too, with no pin: only its id can tell.
    const UUID another("aaaaaaaa-0000-4000-8000-000000000002");
    CommonDisplayInfo_t plainListed = listed;
    plainListed.id = UUID("aaaaaaaa-0000-4000-8000-000000000003");
    struct Case {
        const char* label;
        CommonDisplayInfo_t record;
        bool tls;
        UUID reports;
        bool hearsVersion;
        RESULT refusal;
    };
    // A pinned display that shows another certificate, or none, has changed
    // its identity; an unpinned one that reports another id is refused
    // without more to say.
    const Case cases[] = {
        {"pinned id, own certificate, nil id", listed, true, UUID(), false, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"pinned id, own certificate, another id", listed, true, another, false, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"pinned id, no TLS, nil id", listed, false, UUID(), false, RESULT_DISPLAY_IDENTITY_CHANGED},
        {"unpinned id, nil id", plainListed, false, UUID(), true, RESULT_FAIL},
        {"unpinned id, another id", plainListed, false, another, true, RESULT_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SimConfig config = real;
        config.tls = c.tls;
        config.tlsOwnCertificate = c.tls;
        config.display.id = c.reports;
        DisplaySimulator impostor(config);
        ASSERT_EQ(impostor.Start(), RESULT_OK);
        CommonDisplayInfo_t moved = c.record;
        moved.port = impostor.BasePort();

        sdktest::LogCapture log;
        const RESULT r = layer->ConnectToDisplay(moved, Arguments("MODERATOR"));
        EXPECT_EQ(r, c.refusal);
        EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(r),
                  c.refusal == RESULT_FAIL ? "Could not connect to the Vantorra display. Please check network "
                                             "connectivity and try again."
                                           : kIdentityChanged);
        EXPECT_TRUE(log->Contains("Display certificate does not match."));
        const std::vector<SimCall> heard = impostor.Calls();
        EXPECT_TRUE(impostor.CallsTo(SIM_IID_CONNECTION, AUTHENTICATE).empty());
        EXPECT_TRUE(impostor.CallsTo(SIM_IID_CONNECTION, REQUIREMENTS).empty());
        EXPECT_EQ(heard.size(), c.hearsVersion ? 1u : 0u);
        layer->CancelConnection();
        impostor.Stop();
    }
    EXPECT_TRUE(events.Lines().empty());
}

// ---------------------------------------------------------------------------
// The session

TEST_F(ClientLayerSessionTest, TheSessionComesUpOnceOnOurOwnUser)
{
    StartSim();
    ConnectAndWaitForSession();
    EXPECT_EQ(events.Lines(), std::vector<std::string>{"connected Simulated Display up"});
    EXPECT_TRUE(layer->IsConnected());
    std::string address;
    layer->GetDisplayIpAddress(&address);
    EXPECT_EQ(address, "127.0.0.1");
    DisplayInformation info;
    layer->GetConnectedDisplayInfo(&info);
    EXPECT_EQ(info.id, SimConfig().display.id);

    // Another user, and our own user reported again, change nothing.
    SimUser other;
    other.displayName = "Bob";
    other.userId = UUID("bbbbbbbb-0000-4000-8000-000000000002");
    sim->PushUserConnected(other);
    sim->PushUserConnected(OwnUser());
    EXPECT_EQ(events.Count("connected"), 1u);
    EXPECT_TRUE(layer->IsConnected());
}

// A first start cut off while it made its stores leaves both files empty:
// the next start makes them at once, keeps what the user sets and connects.
TEST_F(ClientLayerSessionTest, StoresLeftEmptyByACutOffStartAreMadeAtTheNext)
{
    layer->RemoveNotify(&events);
    ClientLayer::Finalize();
    Connection::FinalizeMostRecentlyUsedList();
    tavrelo::test::WriteFile(SettingsPath(), "");
    tavrelo::test::WriteFile(ClientFolder() + "/Data/zephraneMRU_V2.dat", "");

    const auto start = std::chrono::steady_clock::now();
    layer = ClientLayer::GetInstance();
    // Each store used to wait its whole busy time-out before it gave up.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              5000);
    events.SetLayer(layer);
    layer->AddNotify(&events);
    EXPECT_EQ(layer->SetDisplayName("Ann"), RESULT_OK);
    EXPECT_EQ(Values("PROFILE"), "NAME|String|Ann");
    StartSim();
    ConnectAndWaitForSession();
}

// A recent-displays file that cannot be read as the store used to refuse
// every connection for good ("Display certificate does not match."). It is
// kept under another name, and the user connects with first-use trust as
// after a fresh install.
TEST_F(ClientLayerSessionTest, AnUnreadableRecentDisplaysFileIsKeptAsideAndTheClientConnects)
{
    SimConfig config;
    config.tls = true;
    config.tlsOwnCertificate = true;
    StartSim(config);
    const std::string store = ClientFolder() + "/Data/zephraneMRU_V2.dat";
    const std::string aside = store + ".unreadable";
    std::string noise(8192, '\0');
    std::mt19937 random(7);
    for (char& byte : noise) {
        byte = static_cast<char>(random());
    }
    enum class Damage { RootWithoutVersion, Bytes, Text, Folder };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"a root without its version", Damage::RootWithoutVersion},
        {"random bytes", Damage::Bytes},
        {"text", Damage::Text},
        {"a folder", Damage::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer->Disconnect();
        layer->RemoveNotify(&events);
        ClientLayer::Finalize();
        Connection::FinalizeMostRecentlyUsedList();
        ASSERT_TRUE(tavrelo::test::Shell("rm -rf '" + store + "' '" + aside + "'"));
        std::string written;
        switch (c.damage) {
        case Damage::RootWithoutVersion: {
            // What a first start killed between its two writes left.
            IDataStore* raw = nullptr;
            ASSERT_EQ(DataStore::CreateInstance(store, &raw), RESULT_OK);
            RefHolder<IDataStore> made;
            made.Attach(raw);
            ASSERT_EQ(made->Initialize(), RESULT_OK);
            ASSERT_EQ(made->AddKey("", "ROOT"), RESULT_OK);
            break;
        }
        case Damage::Bytes:
            written = noise;
            tavrelo::test::WriteFile(store, written);
            break;
        case Damage::Text:
            written = "ROOT VERSION 1\nnot a store, but long enough for SQLite to read its header\n";
            tavrelo::test::WriteFile(store, written);
            break;
        case Damage::Folder:
            ASSERT_TRUE(MakeDirectories(store));
            written = "inside the folder";
            tavrelo::test::WriteFile(store + "/kept.txt", written);
            break;
        }

        sdktest::LogCapture log;
        layer = ClientLayer::GetInstance();
        events.SetLayer(layer);
        layer->AddNotify(&events);
        ConnectAndWaitForSession();
        EXPECT_FALSE(log->Contains("Display certificate does not match."));
        if (c.damage == Damage::RootWithoutVersion) {
            EXPECT_FALSE(FileExists(aside));
        } else if (c.damage == Damage::Folder) {
            EXPECT_EQ(tavrelo::test::ReadFile(aside + "/kept.txt"), written);
        } else {
            const std::string kept = tavrelo::test::ReadFile(aside);
            EXPECT_TRUE(kept == written) << kept.size() << " bytes kept of " << written.size();
        }
        // The new store pins the display's certificate on first use.
        std::string pins;
        for (int i = 0; i < 100 && pins != "1"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pins.clear();
            ASSERT_TRUE(tavrelo::test::RunSqliteShell(
                store, "SELECT count(*) FROM value WHERE value_name = 'CERT_SHA256';", m_root.Path("mru.sql"), &pins));
        }
        EXPECT_EQ(pins, "1");
        std::string version;
        ASSERT_TRUE(tavrelo::test::RunSqliteShell(store, tavrelo::test::DataStoreValuesSql("ROOT"),
                                                  m_root.Path("mru.sql"), &version));
        EXPECT_EQ(version, "VERSION|Uint32|1");
    }
}

// Where no store can be made at all every connection is still refused, as
// no certificate can be checked; the user and the log are told why rather
// than of a certificate that does not match.
TEST_F(ClientLayerSessionTest, NoPlaceForTheRecentDisplaysIsTheConnectError)
{
    SimConfig config;
    config.tls = true;
    config.tlsOwnCertificate = true;
    StartSim(config);
    const std::string folder = ClientFolder() + "/Data";
    const struct {
        const char* name;
        bool readOnly;  // else the folder's name is taken by a file
    } cases[] = {
        {"a file where the folder belongs", false},
        {"a read-only folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly && geteuid() == 0) {
            continue;  // the superuser writes there anyway
        }
        layer->RemoveNotify(&events);
        ClientLayer::Finalize();
        Connection::FinalizeMostRecentlyUsedList();
        ASSERT_TRUE(tavrelo::test::Shell("rm -rf '" + folder + "'"));
        if (c.readOnly) {
            ASSERT_TRUE(MakeDirectories(folder));
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        } else {
            tavrelo::test::WriteFile(folder, "a file");
        }

        sdktest::LogCapture log;
        layer = ClientLayer::GetInstance();
        events.SetLayer(layer);
        layer->AddNotify(&events);
        AuthArguments_t args;
        args.userName = "Alice";
        const RESULT r = layer->ConnectToDisplay(SimDisplay(), args);
        EXPECT_TRUE(Failed(r));
        EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(r),
                  "Could not connect to the Vantorra display: recent displays cannot be stored in " + folder + ".");
        EXPECT_TRUE(log->Contains("recent displays cannot be stored in " + folder));
        EXPECT_FALSE(log->Contains("Display certificate does not match."));
        EXPECT_TRUE(sim->CallsTo(SIM_IID_CONNECTION, AUTHENTICATE).empty());
        layer->CancelConnection();
        if (c.readOnly) {
            chmod(folder.c_str(), 0755);
        }
    }
    EXPECT_TRUE(events.Lines().empty());
}

// A connect is admitted with as many descriptors left as a session takes
// with its reserve, and refused, before its first socket, with one fewer.
// The display is a process of its own: its side of the connections takes
// nothing from this process's limit.
TEST_F(ClientLayerSessionTest, AConnectNeedsTheDescriptorsOfASessionLeft)
{
    SimProcess display;
    ASSERT_TRUE(display.Start());
    const struct {
        rlim_t left;
        RESULT expected;
    } cases[] = {
        {OpenFileHeadroom::kToConnect - 1, RESULT_TOO_FEW_OPEN_FILES},
        {OpenFileHeadroom::kToConnect, RESULT_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        tavrelo::test::LowOpenFileLimit low(c.left);
        ASSERT_TRUE(low.Applied());
        EXPECT_EQ(layer->ConnectToDisplay(LOOPBACK, display.Port(), Arguments("")), c.expected);
        if (Succeeded(c.expected)) {
            EXPECT_TRUE(events.WaitFor("connected"));
        }
    }
    EXPECT_EQ(events.Lines(), std::vector<std::string>{"connected Simulated Display up"});
}

TEST_F(ClientLayerSessionTest, TheFirstSessionAdoptsTheDisplaysDirectoryService)
{
    SimConfig config;
    config.settings["VdsHostName"] = Wire().Str("127.0.0.1").Bytes();
    StartSim(config);
    ConnectAndWaitForSession();
    std::string vds;
    EXPECT_EQ(layer->GetManualVdsAddress(&vds), RESULT_OK);
    EXPECT_EQ(vds, "127.0.0.1");
    EXPECT_NE(Values("PROFILE").find("MANUALVDSADDRESS|String|127.0.0.1"), std::string::npos) << Values("PROFILE");

    // One that is stored stays, and the display is not asked.
    layer->Disconnect();
    ASSERT_EQ(layer->SetManualVdsAddress("127.0.0.2"), RESULT_OK);
    sim->ClearCalls();
    ConnectAndWaitForSession();
    EXPECT_EQ(layer->GetManualVdsAddress(&vds), RESULT_OK);
    EXPECT_EQ(vds, "127.0.0.2");
    EXPECT_TRUE(sim->CallsTo(SIM_IID_NETWORK_CURATION, GET_VDS_HOST_NAME).empty());
}

// The display is a process of its own that dies: the kernel closes its
// four connections at once.
TEST_F(ClientLayerSessionTest, TheDisplayGoingAwayEndsTheSessionOnce)
{
    SimProcess display;
    ASSERT_TRUE(display.Start());
    ASSERT_EQ(layer->ConnectToDisplay(LOOPBACK, display.Port(), Arguments("")), RESULT_OK);
    ASSERT_TRUE(events.WaitFor("connected"));

    display.Kill();
    ASSERT_TRUE(events.WaitFor("disconnected"));
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(layer->GetMediaController(), nullptr);
    EXPECT_EQ(layer->GetPresenceManager(), nullptr);
    EXPECT_EQ(layer->GetPublisher(), nullptr);
    DisplayInformation info;
    layer->GetConnectedDisplayInfo(&info);
    EXPECT_EQ(info, DisplayInformation());
    // Dropping the connection (held unless the loss cut the session's
    // set-up short) waits for its threads, so a second report would have
    // come by now.
    layer->CancelConnection();
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{"connected Simulated Display up", "disconnected"}));
}

TEST_F(ClientLayerSessionTest, DisconnectEndsWhateverThereIs)
{
    StartSim();
    // Nothing held: the observers hear it all the same.
    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    EXPECT_EQ(events.Lines(), std::vector<std::string>{"disconnected"});

    ConnectAndWaitForSession();
    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    EXPECT_EQ(events.Count("disconnected"), 2u);
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));
    EXPECT_EQ(layer->CancelConnection(), RESULT_FAIL);
    // The display's version is a 64-bit number, its edition count 25.
    EXPECT_NE(tavrelo::test::ReadFile(LogFilePath())
                  .find("User selected to disconnect from display Simulated Display, v:281487861743616 hw:25"),
              std::string::npos);
}

// A display that answers our subscription with progressive thumbnails made
// to cost seconds and hundreds of megabytes each (their script is beside
// them): the user who joins behind five of them is heard at once, and the
// user's disconnect while they keep coming ends the session at once.
TEST_F(ClientLayerSessionTest, HostileThumbnailsHoldUpNeitherTheSessionNorItsEnd)
{
    using Clock = std::chrono::steady_clock;
    const std::string fixtures = std::string(TAVRELO_TEST_FIXTURES) + "/jpeg/";
    const std::string huge = tavrelo::test::ReadFile(fixtures + "progressive-8192.jpg");
    const std::string scans = tavrelo::test::ReadFile(fixtures + "scans-1000.jpg");
    ASSERT_FALSE(huge.empty());
    ASSERT_FALSE(scans.empty());
    StartSim();
    ConnectAndWaitForSession();
    SimUser bob;
    bob.displayName = "Bob";
    bob.userId = UUID("bbbbbbbb-0000-4000-8000-000000000002");
    const UUID element("e1000000-0000-4000-8000-0000000000e1");
    const UUID imageType("7C03EE16-7053-4654-8323-497DE046F2AF");
    // The session asks for media news once it is up.
    ASSERT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 0, 10000));
    sim->MediaManager().Push(1, Wire().Id(element).Bool(true).Id(bob.userId).U64(0).Id(imageType).Bytes());
    ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return sim->MediaManager().ThumbnailSubscriptions().count(element); }));
    // Registered until the session ends, below.
    JoinWatcher watcher;
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_NE(layer->GetPresenceManager(), nullptr);
        ASSERT_EQ(layer->GetPresenceManager()->AddNotify(&watcher), RESULT_OK);
    }

    std::atomic<bool> stop{false};
    const Clock::time_point start = Clock::now();
    std::thread display([&] {
        for (int i = 0; i < 5; ++i) {
            sim->MediaManager().PushThumbnail(element, 8192, 8192, huge);
        }
        sim->MediaManager().PushThumbnail(element, 1920, 1080, scans);
        sim->PushUserConnected(bob);
        while (!stop.load()) {
            sim->MediaManager().PushThumbnail(element, 8192, 8192, huge);
        }
    });
    // Unbounded, each of the five took seconds of the callbacks thread.
    EXPECT_TRUE(watcher.joins.WaitFor("Bob", 1, 5000))
        << "after " << std::chrono::duration<double>(Clock::now() - start).count() << " s";

    // A decode under way held the tear-down for the rest of its seconds.
    const Clock::time_point disconnecting = Clock::now();
    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    const double disconnectSeconds = std::chrono::duration<double>(Clock::now() - disconnecting).count();
    stop.store(true);
    display.join();
    EXPECT_LT(disconnectSeconds, 3.0);
    EXPECT_FALSE(layer->IsConnected());
}

// The display sends 300 thumbnails of 128 bytes ahead, each declaring
// 8192 x 8192 (a fifth of a second to decode), then 300 that a thumbnail
// may declare (2048 x 2048), then posts an element: the session's model
// hears of the post at once, and the element shown gets the latest
// thumbnail only.
TEST_F(ClientLayerSessionTest, ThumbnailsSentAheadHoldUpNoPostBehindThem)
{
    class Observer : public tavrelo::test::NoOpMediaObserver {
    public:
        void OnMediaAdded(const UUID& element, const UUID&, const UUID&) override
        {
            events.Add("added " + element.ToString());
        }
        void OnThumbnail(const UUID& element) override { events.Add("thumbnail " + element.ToString()); }
        tavrelo::test::EventLines events;
    } observer;
    const std::string fixtures = std::string(TAVRELO_TEST_FIXTURES) + "/jpeg/";
    const std::string huge = tavrelo::test::ReadFile(fixtures + "arithmetic-8192.jpg");
    const std::string large = tavrelo::test::ReadFile(fixtures + "arithmetic-2048.jpg");
    ASSERT_FALSE(huge.empty());
    ASSERT_FALSE(large.empty());
    StartSim();
    ConnectAndWaitForSession();
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_TRUE(layer->IsConnected());
        ASSERT_EQ(layer->GetMediaController()->AddNotify(&observer), RESULT_OK);
    }
    ASSERT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 0, 10000));
    const UUID shown("e1000000-0000-4000-8000-0000000000e1");
    const UUID posted("e2000000-0000-4000-8000-0000000000e2");
    const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    const UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
    sim->MediaManager().Push(1, Wire().Id(shown).Bool(true).Id(owner).U64(0).Id(image).Bytes());
    ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return sim->MediaManager().ThumbnailSubscriptions().count(shown); }));
    ASSERT_TRUE(observer.events.WaitFor("added", 1, 5000));

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sim->MediaManager().SendThumbnails(shown, 8192, 8192, huge, 300), 300u);
    ASSERT_EQ(sim->MediaManager().SendThumbnails(shown, 2048, 2048, large, 300), 300u);
    sim->MediaManager().Push(1, Wire().Id(posted).Bool(true).Id(owner).U64(0).Id(image).Bytes());
    ASSERT_TRUE(observer.events.WaitFor("added " + posted.ToString(), 1, 60000));
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "the post behind 600 thumbnails arrived after " << tookMs << " ms" << std::endl;
    EXPECT_LT(tookMs, 1000);

    ASSERT_TRUE(observer.events.WaitFor("thumbnail " + shown.ToString(), 1, 10000));
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes = 0;
    uint8_t* pixels = nullptr;
    CriticalSectionLock lock(layer->ConnectionLock);
    ASSERT_TRUE(layer->IsConnected());
    EXPECT_EQ(layer->GetMediaController()->GetThumbnail(shown, &width, &height, &bytes, &pixels), RESULT_OK);
    std::free(pixels);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 1024);
    // Most were replaced while one was decoded.
    EXPECT_LT(observer.events.Lines({"thumbnail"}).size(), 100u);
    layer->GetMediaController()->RemoveNotify(&observer);
}

// A media observer that takes its time with each new post, as a busy user
// interface may.
class SlowMediaObserver : public tavrelo::test::NoOpMediaObserver {
public:
    void OnMediaAdded(const UUID&, const UUID&, const UUID&) override
    {
        added.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic<int> added{0};
};

// The display posted thousands of items that wait for a slow observer; the
// user disconnects (quitting does the same): the session ends at once
// instead of after every one of them.
TEST_F(ClientLayerSessionTest, DisconnectDoesNotWaitForQueuedNotifications)
{
    StartSim();
    ConnectAndWaitForSession();
    SlowMediaObserver slow;
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_TRUE(layer->IsConnected());
        ASSERT_EQ(layer->GetMediaController()->AddNotify(&slow), RESULT_OK);
    }
    constexpr int kPosts = 3000;
    constexpr int kPushers = 4;  // the display's calls overlap, as a busy display's do
    const UUID owner = OwnUser().userId;
    const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    std::atomic<int> pushed{0};
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p) {
        pushers.emplace_back([&] {
            for (int i = 0; i < kPosts / kPushers; ++i) {
                UUID element;
                element.Generate();
                const std::vector<RESULT> statuses =
                    sim->MediaManager().Push(1, Wire().Id(element).Bool(true).Id(owner).Id(image).Bytes());
                pushed.fetch_add(statuses == std::vector<RESULT>{RESULT_OK} ? 1 : 0);
            }
        });
    }
    for (std::thread& pusher : pushers) {
        pusher.join();
    }
    ASSERT_EQ(pushed.load(), kPosts);
    ASSERT_GT(slow.added.load(), 0);
    ASSERT_LT(slow.added.load(), kPosts / 2);

    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    // Most were never handed over: a disconnect that waited for them would
    // have handed over all (10 ms each, 30 s in all).
    EXPECT_LT(slow.added.load(), kPosts / 2);
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{"connected Simulated Display up", "disconnected"}));
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));
}

TEST_F(ClientLayerSessionTest, CancelDropsAFetchOrAConnectUnderWay)
{
    StartSim();
    // A fetch waiting for the display's requirements.
    sim->DelayReplies(SIM_IID_CONNECTION, REQUIREMENTS, 30000);
    RESULT fetched = RESULT_OK;
    std::thread fetch(
        [&] { fetched = layer->FetchAuthenticationInfo(SimDisplay(), &layer->FetchedAuthenticationInfo); });
    ASSERT_TRUE(sim->WaitForHeldReply(SIM_IID_CONNECTION, REQUIREMENTS, 10000));
    EXPECT_EQ(layer->CancelConnection(), RESULT_OK);
    sim->DelayReplies(SIM_IID_CONNECTION, REQUIREMENTS, 0);
    fetch.join();
    EXPECT_EQ(fetched, RESULT_NOT_CONNECTED);
    EXPECT_EQ(layer->CancelConnection(), RESULT_FAIL);

    // A connect waiting for the display's answer.
    ASSERT_EQ(layer->FetchAuthenticationInfo(SimDisplay(), &layer->FetchedAuthenticationInfo), RESULT_OK);
    sim->DelayReplies(SIM_IID_CONNECTION, AUTHENTICATE, 30000);
    RESULT connected = RESULT_OK;
    std::thread connect([&] { connected = layer->ConnectToDisplay(SimDisplay(), Arguments("")); });
    ASSERT_TRUE(sim->WaitForHeldReply(SIM_IID_CONNECTION, AUTHENTICATE, 10000));
    EXPECT_EQ(layer->CancelConnection(), RESULT_OK);
    sim->DelayReplies(SIM_IID_CONNECTION, AUTHENTICATE, 0);
    connect.join();
    EXPECT_EQ(connected, RESULT_NOT_CONNECTED);
    // The display accepted us on a connection we let go: it is closed, and
    // no session came up.
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 10000));
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(events.Count("connected"), 0u);
}

// A display that takes the connection and never greets: Cancel ends the
// open under way instead of letting it run out its 5 s.
TEST_F(ClientLayerSessionTest, CancelEndsAnOpenThatWaitsForAGreeting)
{
    StartSim();
    tavrelo::test::MuteListener mute;
    ASSERT_NE(mute.Port(), 0);
    for (bool byAddress : {true, false}) {
        SCOPED_TRACE(byAddress ? "by address" : "listed");
        RESULT result = RESULT_OK;
        std::thread attempt([&] {
            CommonDisplayInfo_t display = SimDisplay();
            display.port = mute.Port();
            result = byAddress ? layer->ConnectToDisplay(LOOPBACK, mute.Port(), Arguments(""))
                               : layer->FetchAuthenticationInfo(display, &layer->FetchedAuthenticationInfo);
        });
        ASSERT_TRUE(mute.WaitForConnection(10000));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(layer->CancelConnection(), RESULT_OK);
        attempt.join();
        // Nothing but its own 5 s time-out (counted from before `start`)
        // ends the open otherwise, and it ends with the same result: the
        // elapsed time is the only sign, so the bound stays as wide as it can.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_EQ(result, RESULT_NOT_CONNECTED);
        EXPECT_FALSE(layer->IsConnected());
        EXPECT_EQ(layer->CancelConnection(), RESULT_FAIL);
    }
    // Nothing of the cancelled attempts is left in the way of the next one.
    ConnectAndWaitForSession();
    EXPECT_EQ(events.Lines(), std::vector<std::string>{"connected Simulated Display up"});
}

// A Cancel that lands after the attempt made its main channel but before
// the open on it began: the open must still end at once, not wait out its
// time-out for a greeting that never comes.
TEST_F(ClientLayerSessionTest, CancelJustBeforeTheOpenBeginsStillEndsIt)
{
    tavrelo::test::MuteListener mute;
    ASSERT_NE(mute.Port(), 0);
    Event opening(true, false);
    Event cancelled(true, false);
    std::atomic<bool> held{false};
    NetworkTransport::SetOpenHookForTesting([&](uint32_t, uint16_t port) {
        if (port == mute.Port() && !held.exchange(true)) {
            opening.Set();
            cancelled.Wait(10000);
        }
    });
    struct Unhook {
        ~Unhook() { NetworkTransport::SetOpenHookForTesting(nullptr); }
    } unhook;

    RESULT result = RESULT_OK;
    std::thread attempt([&] { result = layer->ConnectToDisplay(LOOPBACK, mute.Port(), Arguments("")); });
    EXPECT_TRUE(opening.Wait(10000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(layer->CancelConnection(), RESULT_OK);
    cancelled.Set();
    attempt.join();
    // An open that went ahead would end only at its 5 s time-out, counted
    // from after `start`.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(result, RESULT_NOT_CONNECTED);
    EXPECT_FALSE(layer->IsConnected());
}

TEST_F(ClientLayerSessionTest, DenialsAndLateEventsReachOnlyTheirOwnConnection)
{
    SimConfig config = SecretsConfig();
    config.authenticationMode = 3;
    StartSim(config);
    ASSERT_EQ(layer->ConnectToDisplay(SimDisplay(), Arguments("GUEST")), RESULT_OK);
    ASSERT_EQ(sim->PendingUsers().size(), 1u);
    const UUID own = sim->PendingUsers()[0].userId;
    const UUID moderator("dddddddd-0000-4000-8000-000000000004");
    sim->PushApprovalDenied(UUID("bbbbbbbb-0000-4000-8000-000000000002"), moderator);
    sim->PushApprovalDenied(own, moderator);
    EXPECT_EQ(events.Lines(), std::vector<std::string>{"denied " + moderator.ToString()});

    // After Disconnect nothing is held: our own user's events are ignored.
    layer->Disconnect();
    IConnection::UserInfoStruct user;
    user.userId = own;
    layer->OnUserConnect(user);
    layer->OnUserConnectApprovalRequestDenied(own, moderator);
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{"denied " + moderator.ToString(), "disconnected"}));
    EXPECT_FALSE(layer->IsConnected());
}

TEST_F(ClientLayerSessionTest, ClosedByAModeratorIsToldBeforeTheLoss)
{
    StartSim();
    ConnectAndWaitForSession();
    sim->PushConnectionClosed("Bob");
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{"connected Simulated Display up", "closed Bob"}));
    EXPECT_TRUE(layer->IsConnected());
}

// Two clients on one display: the first, Ana, logged on and posted before
// the second joined. The second's session hears of Ana and of her post from
// the display, and shows the post's thumbnail.
TEST_F(ClientLayerSessionTest, ANewcomerHearsWhoAndWhatIsAlreadyThere)
{
    StartSim();
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
              RESULT_OK);
    sdktest::Ref<IConnection> ana;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, sim->BasePort(), ana.out(), false, "", false), RESULT_OK);
    ASSERT_EQ(ana->Initialize(5000), RESULT_OK);
    ASSERT_EQ(ana->Authenticate("MODERATOR", "", "Ana"), RESULT_OK);
    sdktest::Ref<IMediaManager> anaMedia;
    ASSERT_EQ(ana->GetMediaManager(anaMedia.out()), RESULT_OK);
    const std::string image = std::string(TAVRELO_TEST_FIXTURES) + "/media/thumb-640x480.jpg";
    std::ifstream file(image, std::ios::binary);
    UUID post;
    ASSERT_EQ(anaMedia->CreateMediaElementFromImageFile(&file, &post, nullptr), RESULT_OK);
    ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return sim->MediaManager().HasElement(post); }));
    // The display's thumbnail of it; the file itself stands in.
    sim->MediaManager().SetThumbnail(post, 640, 480, tavrelo::test::ReadFile(image));
    const UUID anaId = *ana->GetUserId();

    ConnectAndWaitForSession();
    std::string seen;
    const bool shown = tavrelo::test::WaitUntil([&] {
        CriticalSectionLock lock(layer->ConnectionLock);
        if (!layer->IsConnected()) {
            return false;
        }
        std::vector<IConnection::UserInfoStruct> users;
        layer->GetPresenceManager()->GetConnectedUsers(&users, false, UUID());
        std::vector<UUID> anasPosts;
        layer->GetPresenceManager()->GetUserMedia({anaId}, &anasPosts);
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        layer->GetMediaController()->GetThumbnail(post, &width, &height, &bytes, &pixels);
        std::free(pixels);
        seen.clear();
        for (const IConnection::UserInfoStruct& user : users) {
            seen += user.displayName + " ";
        }
        seen += "posts " + std::to_string(anasPosts.size()) + (anasPosts == std::vector<UUID>{post} ? " hers" : "") +
                " thumbnail " + std::to_string(width) + "x" + std::to_string(height);
        return seen == "Alice Ana posts 1 hers thumbnail 640x480";
    });
    EXPECT_TRUE(shown) << seen;
}

// The host removes another user: that user hears the host's name, as a
// display sends it, and the session ends there, as the display closes that
// user's connections; the others hear that the user left.
TEST_F(ClientLayerSessionTest, AUserRemovedByTheHostHearsTheHostsNameAndIsDisconnected)
{
    StartSim();
    sdktest::RecordingListener hostHears;
    sdktest::Ref<IConnection> host;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, sim->BasePort(), host.out(), false, "", false), RESULT_OK);
    ASSERT_EQ(host->Initialize(5000), RESULT_OK);
    ASSERT_EQ(host->AddNotify(&hostHears), RESULT_OK);
    ASSERT_EQ(host->Authenticate("MODERATOR", "", "Ana"), RESULT_OK);
    ConnectAndWaitForSession();
    const UUID removed = OwnUser().userId;

    ASSERT_EQ(host->DisconnectUser(removed), RESULT_OK);
    EXPECT_TRUE(events.WaitFor("disconnected", 1, 10000));
    EXPECT_EQ(events.Lines(),
              (std::vector<std::string>{"connected Simulated Display up", "closed Ana", "disconnected"}));
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 1, 10000));
    EXPECT_EQ(sim->Users().size(), 1u);
    EXPECT_TRUE(tavrelo::test::WaitUntil([&] {
        const std::vector<std::string> heard = hostHears.Events();
        return std::count(heard.begin(), heard.end(), "disconnect " + removed.ToString()) == 1;
    }));
    host->RemoveNotify(&hostHears);
}

// A display that refuses the session's media notifications still serves the
// session; a set-up without a connection fails.
TEST_F(ClientLayerSessionTest, ARefusedRegistrationLeavesTheSessionUp)
{
    StartSim();
    sim->ForceStatus(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 0, RESULT_FAIL);
    ConnectAndWaitForSession();
    EXPECT_TRUE(layer->IsConnected());
    EXPECT_NE(layer->GetPublisher(), nullptr);
    EXPECT_NE(tavrelo::test::ReadFile(LogFilePath()).find("Unable to register for the session's notifications."),
              std::string::npos);
    EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{"connected Simulated Display up", "disconnected"}));

    EXPECT_EQ(layer->ConnectToDisplaySucceeded("Alice"), RESULT_FAIL);
    EXPECT_FALSE(layer->IsConnected());
}

// Connects, cancels and disconnects race each other; sessions never
// overlap, nothing hangs, and the display is left with no connection.
TEST_F(ClientLayerSessionTest, ConnectCancelAndDisconnectFromThreeThreads)
{
    StartSim();
    std::atomic<bool> connecting{true};
    std::thread connect([&] {
        for (int i = 0; i < 30; ++i) {
            const size_t sessions = events.Count("connected");
            const RESULT r = i % 2 == 0 ? layer->ConnectToDisplay(SimDisplay(), Arguments(""))
                                        : layer->ConnectToDisplay(LOOPBACK, sim->BasePort(), Arguments(""));
            if (r == RESULT_OK) {
                // Give the session a moment to come up before the next connect.
                events.WaitFor("connected", sessions + 1, 300);
            }
        }
        connecting = false;
    });
    // Pauses long enough that some sessions come up before they are ended.
    const auto pause = [](std::mt19937& random) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
    };
    std::thread cancel([&] {
        std::mt19937 random(1);
        while (connecting) {
            pause(random);
            layer->CancelConnection();
        }
    });
    std::thread disconnect([&] {
        std::mt19937 random(2);
        while (connecting) {
            pause(random);
            layer->Disconnect();
        }
    });
    connect.join();
    cancel.join();
    disconnect.join();
    layer->Disconnect();
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));

    bool up = false;
    for (const std::string& line : events.Lines()) {
        if (line.compare(0, 9, "connected") == 0) {
            EXPECT_FALSE(up) << "two sessions at once";
            EXPECT_EQ(line, "connected Simulated Display up");
            up = true;
        } else if (line == "disconnected") {
            up = false;
        }
    }
    EXPECT_FALSE(up);
    // And the layer still works.
    ConnectAndWaitForSession();
}

// ---------------------------------------------------------------------------
// Display-side settings

TEST_F(ClientLayerSessionTest, DisplaySideSettingsGoToTheSessionsDisplay)
{
    SimConfig config;
    config.runtimeAuthenticationMode = 2;
    config.settings["RuntimeRemoteViewEnabled"] = Wire().Bool(true).Bytes();
    config.settings["RemoteViewMode"] = Wire().U16(3).Bytes();
    config.settings["MediaAlignmentOnExitMode"] = Wire().U16(1).Bytes();
    StartSim(config);

    // Without a session: not connected, and the outputs as documented.
    uint32_t mode = 77;
    bool flag = true;
    EXPECT_EQ(layer->GetDisplayAuthenticationMode(&mode), RESULT_NOT_CONNECTED);
    EXPECT_EQ(layer->GetDisplayRuntimeAuthenticationMode(&mode), RESULT_NOT_CONNECTED);
    EXPECT_EQ(mode, 77u);
    EXPECT_EQ(layer->SetDisplayRuntimeAuthenticationMode(1), RESULT_NOT_CONNECTED);
    EXPECT_EQ(layer->GetRuntimeRemoteViewEnabled(&flag), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->SetRuntimeRemoteViewEnabled(false), RESULT_NOT_CONNECTED);
    EXPECT_EQ(layer->GetDisplayDesktopAudioEnabled(&flag), RESULT_NOT_CONNECTED);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(layer->GetDisplaySendsLayoutNotifications(&flag), RESULT_NOT_CONNECTED);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetRemoteViewMode(&mode), RESULT_NOT_CONNECTED);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(layer->GetMediaAlignmentOnExitMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 2u);
    EXPECT_TRUE(sim->Calls().empty());

    ConnectAndWaitForSession();
    EXPECT_EQ(layer->GetDisplayAuthenticationMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(layer->GetDisplayRuntimeAuthenticationMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(layer->SetDisplayRuntimeAuthenticationMode(3), RESULT_OK);
    EXPECT_EQ(sim->Config().runtimeAuthenticationMode, 3u);
    EXPECT_EQ(layer->GetRuntimeRemoteViewEnabled(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->SetRuntimeRemoteViewEnabled(false), RESULT_OK);
    EXPECT_EQ(sim->Config().settings["RuntimeRemoteViewEnabled"], Wire().Bool(false).Bytes());
    EXPECT_EQ(layer->GetDisplayDesktopAudioEnabled(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetDisplaySendsLayoutNotifications(&flag), RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(layer->GetRemoteViewMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(layer->GetMediaAlignmentOnExitMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(sim->CallsTo(SIM_IID_AUTHENTICATION_CURATION, 2).size(), 1u);

    // A display without desktop audio, remote view or layout notifications.
    layer->Disconnect();
    sim->Configure([](SimConfig& c) { c.display.capabilities = 0x1; });
    sim->ClearCalls();
    ConnectAndWaitForSession();
    EXPECT_EQ(layer->GetDisplayDesktopAudioEnabled(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(layer->GetDisplaySendsLayoutNotifications(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    mode = 9;
    EXPECT_EQ(layer->GetRemoteViewMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_TRUE(sim->CallsTo(SIM_IID_NETWORK_CURATION, GET_REMOTE_VIEW_MODE).empty());
}

// ---------------------------------------------------------------------------
// Texts

TEST_F(ClientLayerSessionTest, ConnectionErrorTexts)
{
    const struct {
        uint32_t result;
        const char* text;
    } cases[] = {
        {0x8001006Bu, "Could not connect to the Vantorra display. This version of the app is incompatible."},
        {0x8001006Cu, "Could not connect to the Vantorra display. The maximum number of users has been reached."},
        {0x8001006Au, "Could not connect to the Vantorra display. Incorrect screen key."},
        {0x80010066u, "Could not connect to the Vantorra display. Incorrect password."},
        {0x8001006Fu, "New connections will not be accepted until the display is unlocked by the display moderator."},
        {0x80000000u, "Could not connect to the Vantorra display. Please check network connectivity and try again."},
        {0x80010069u, "Could not connect to the Vantorra display. Please check network connectivity and try again."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(static_cast<RESULT>(c.result)), c.text);
    }
    // The recent displays, which vouch for the certificates, cannot be used.
    const std::string folder = ClientFolder() + "/Data";
    const std::string noConnection = "Could not connect to the Vantorra display: ";
    const std::pair<RESULT, std::string> storeCases[] = {
        {RESULT_DATASTORE_BUSY,
         "the recent displays in " + folder + " are in use by another program. Please try again."},
        {RESULT_DATASTORE_OPEN_FAILED, "the recent displays in " + folder + " cannot be opened. Please try again."},
        {RESULT_DATASTORE_NEWER_VERSION,
         "the recent displays in " + folder + " were saved by a newer version of this app, which this one cannot use."},
        {RESULT_DATASTORE_CREATE_FAILED, "recent displays cannot be stored in " + folder + "."},
    };
    for (const auto& c : storeCases) {
        EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(c.first), noConnection + c.second);
    }
    EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(RESULT_DISPLAY_IDENTITY_CHANGED), kIdentityChanged);
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(RESULT_TOO_FEW_OPEN_FILES),
              noConnection + "this app may open only " + std::to_string(files.rlim_cur) +
                  " files at once, too few for a session. Raise the limit (ulimit -n) and start the app again.");

    // A text of its own for the display's refusals above and for the
    // results with a message of their own, and for no other of our results;
    // the connection names exactly those as having one: a case added here
    // belongs on that list.
    const std::string network = ClientLayer::GetConnectionErrorMsgFromResult(RESULT_FAIL);
    const std::vector<RESULT> own = ResultsWithTheirOwnMessage();
    std::vector<RESULT> ownText = own;
    ownText.insert(ownText.end(),
                   {RESULT_INCOMPATIBLE_SERVER, RESULT_MAX_CONNECTIONS_EXCEEDED, RESULT_INVALID_SESSION_KEY,
                    RESULT_INCORRECT_PASSWORD, RESULT_CONNECTIONS_AUTO_REJECTED});
    for (const uint32_t first : {0x80000000u, 0x80010000u}) {
        for (uint32_t number = 0; number < 4096; ++number) {
            const RESULT r = static_cast<RESULT>(first + number);
            const bool expected = std::find(ownText.begin(), ownText.end(), r) != ownText.end();
            EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(r) != network, expected) << std::hex << r;
            EXPECT_EQ(Connection::HasItsOwnMessage(r), std::find(own.begin(), own.end(), r) != own.end())
                << std::hex << r;
        }
    }

    // A catalogue made by msgfmt that prefixes every translation with "X:".
    const std::string lang = TAVRELO_TEST_FIXTURES "/textmodel/lang";
    ASSERT_EQ(MOReaderSingleton::GetInstance()->SetLanguage(lang, "x_all", "translations"), RESULT_OK);
    EXPECT_EQ(ClientLayer::GetConnectionErrorMsgFromResult(static_cast<RESULT>(0x80010066u)),
              "X:Could not connect to the Vantorra display. Incorrect password.");
    MOReaderSingleton::GetInstance()->SetLanguage(lang, "none", "translations");
}

}  // namespace
