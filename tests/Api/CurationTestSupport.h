#pragma once

// Shared pieces of the administration tests: wire bytes written out by hand
// (which the other SDK tests use too), a logged-on client with its curator,
// and one table runner that puts every operation of an interface through the
// cases of the call frame.

#include "ICuration.h"
#include "SdkTestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sdktest {

inline std::string U32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

inline std::string U16(uint16_t value)
{
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string U64(uint64_t value)
{
    return U32(static_cast<uint32_t>(value)) + U32(static_cast<uint32_t>(value >> 32));
}

inline std::string I32(int32_t value)
{
    return U32(static_cast<uint32_t>(value));
}

inline std::string U8(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

// A String: its byte count, then its bytes.
inline std::string Str(const std::string& text)
{
    return U32(static_cast<uint32_t>(text.size())) + text;
}

// The 16 bytes of an id: three little-endian fields, then eight bytes.
inline std::string IdBytes(const UUID& id)
{
    std::string bytes = U32(id.data1);
    bytes += static_cast<char>(id.data2 & 0xFF);
    bytes += static_cast<char>(id.data2 >> 8);
    bytes += static_cast<char>(id.data3 & 0xFF);
    bytes += static_cast<char>(id.data3 >> 8);
    bytes.append(reinterpret_cast<const char*>(id.data4), 8);
    return bytes;
}

// Little-endian bytes as a display puts them on the wire, written out by hand
// (not with the project's byte stream), one field after the other.
class Wire {
public:
    Wire& U8(uint8_t v) { return Add(sdktest::U8(v)); }
    Wire& U16(uint16_t v) { return Add(sdktest::U16(v)); }
    Wire& U32(uint32_t v) { return Add(sdktest::U32(v)); }
    Wire& I32(int32_t v) { return Add(sdktest::I32(v)); }
    Wire& U64(uint64_t v) { return Add(sdktest::U64(v)); }
    Wire& F32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    Wire& Bool(bool v) { return U8(v ? 1 : 0); }
    Wire& Id(const UUID& id) { return Add(IdBytes(id)); }
    Wire& Str(const std::string& s) { return Add(sdktest::Str(s)); }
    Wire& Raw(const std::string& bytes) { return Add(bytes); }
    const std::string& Bytes() const { return m_bytes; }

private:
    Wire& Add(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    std::string m_bytes;
};

class CurationFixture : public SimulatorTest {
public:
    // A display, a moderator logged on to it, and the connection's curator.
    void StartWithCurator(const SimConfig& config = SimConfig())
    {
        ASSERT_NO_FATAL_FAILURE(StartSim(config));
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        ASSERT_EQ(connection->AddNotify(&listener), RESULT_OK);
        ASSERT_EQ(connection->GetCurator(curator.out()), RESULT_OK);
        // The display tells every session of the new user, this one too, on
        // its own thread; that push lands while a test runs unless it is
        // waited for, and a test that checks what was sent would count it.
        ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
    }

protected:
    void TearDown() override
    {
        if (connection.get() != nullptr) {
            connection->RemoveNotify(&listener);
        }
        SimulatorTest::TearDown();
    }

public:
    // A guest logged on to the same display, with its own curator.
    void LogOnGuest(Ref<IConnection>& guest, Ref<ICuration>& guestCurator)
    {
        ASSERT_EQ(ConnectAndLogOn(guest, "Bob", "", "GUEST"), RESULT_OK);
        ASSERT_EQ(guest->GetCurator(guestCurator.out()), RESULT_OK);
    }

    std::string OwnId() { return IdBytes(*connection->GetUserId()); }

    // The request bytes of every call of one method since the calls were
    // last cleared.
    std::vector<std::string> Requests(const UUID& interfaceId, uint16_t method)
    {
        std::vector<std::string> requests;
        for (const auto& call : sim->CallsTo(interfaceId, method)) {
            requests.push_back(call.request);
        }
        return requests;
    }

    RecordingListener listener;
    Ref<IConnection> connection;
    Ref<ICuration> curator;
};

// One operation of an interface: how to call it, the bytes it must send
// after the user id, the display's answer and what the caller must read
// from it.
template <class I>
struct CurationRow {
    std::string name;
    uint16_t method;
    std::function<RESULT(I*)> call;
    std::string request;
    std::string reply;
    std::function<void()> check;
    bool returnsCallResult = false;     // a positive status reaches the caller
    RESULT cutShortResult = RESULT_OK;  // when the answer lacks its last byte
};

// The rows of a bool setting: the setter sends true, the getter is handed
// false first, so the true it reports came from the reply.
template <class I>
void AddBoolRows(std::vector<CurationRow<I>>& rows, const std::string& name, uint16_t setMethod, uint16_t getMethod,
                 RESULT (I::*set)(bool), RESULT (I::*get)(bool*), bool* value)
{
    rows.push_back({"Set" + name, setMethod, [set](I* i) { return (i->*set)(true); }, U8(1), "", nullptr});
    rows.push_back({"Get" + name, getMethod,
                    [get, value](I* i) {
                        *value = false;
                        return (i->*get)(value);
                    },
                    "", U8(1), [value] { EXPECT_TRUE(*value); }});
}

struct CurationTableOptions {
    bool userIdFirst = true;
    bool downIsNotConnected = true;  // else the call itself fails on the closed connection
};

// Every row, in turn: its request and decoded reply, a positive status, a
// reply cut short, the same operation on an object that was never
// initialised; the first row against a display that does not answer in
// time; and last (it drops the connection) every row on a connection that
// went down.
template <class I>
void RunCurationTable(CurationFixture& fixture, DisplaySimulator& sim, const UUID& interfaceId, I* live, I* bare,
                      const std::vector<CurationRow<I>>& rows,
                      const CurationTableOptions& options = CurationTableOptions())
{
    const std::string userId = options.userIdFirst ? IdBytes(*fixture.connection->GetUserId()) : std::string();
    for (const CurationRow<I>& row : rows) {
        SCOPED_TRACE(row.name);
        sim.ClearCalls();
        sim.ForceReply(interfaceId, row.method, RESULT_OK, row.reply);
        EXPECT_EQ(row.call(live), RESULT_OK);
        const auto calls = sim.CallsTo(interfaceId, row.method);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Hex(calls[0].request), Hex(userId + row.request));
        if (row.check) {
            row.check();
        }

        sim.ForceReply(interfaceId, row.method, 1, row.reply);
        EXPECT_EQ(row.call(live), row.returnsCallResult ? 1 : RESULT_OK) << "positive status";

        if (!row.reply.empty()) {
            sim.ForceReply(interfaceId, row.method, RESULT_OK, row.reply.substr(0, row.reply.size() - 1));
            EXPECT_EQ(row.call(live), row.cutShortResult) << "reply cut short";
        }
        sim.ClearForcedStatuses();

        sim.ClearCalls();
        EXPECT_EQ(row.call(bare), RESULT_NOT_INITIALIZED);
        // Every call the display recorded is named, so that a stray one from
        // elsewhere can be told from one the bare object sent.
        const std::vector<tavrelo::sim::SimCall> recorded = sim.Calls();
        EXPECT_TRUE(recorded.empty()) << "nothing is sent before Initialize:" << tavrelo::sim::DescribeCalls(recorded);
    }

    if (!rows.empty()) {
        sim.DelayReplies(interfaceId, rows[0].method, 6000);
        EXPECT_EQ(rows[0].call(live), RESULT_TIMEOUT) << rows[0].name;
        sim.DelayReplies(interfaceId, rows[0].method, 0);
        // The held call is recorded once released; let that happen before the
        // checks below look for calls that must not be sent.
        EXPECT_TRUE(sim.WaitForCall(interfaceId, rows[0].method, 10000));
    }

    sim.DropAllConnections();
    ASSERT_TRUE(fixture.listener.WaitForPrefix("lost", 10000));
    for (const CurationRow<I>& row : rows) {
        SCOPED_TRACE(row.name);
        sim.ClearCalls();
        const RESULT r = row.call(live);
        EXPECT_TRUE(sim.Calls().empty());
        if (options.downIsNotConnected) {
            EXPECT_EQ(r, RESULT_NOT_CONNECTED);
        } else {
            EXPECT_TRUE(Failed(r));
        }
    }
}

}  // namespace sdktest
