/*
 * Checks the local-socket channel over which one copy of the program asks a running copy to show
 * its window. A message is a four-byte length followed by UTF-16 text, one to a connection, and
 * the tests build its bytes by hand to check both ends separately: the client against a plain
 * QLocalServer, the server against plain sockets. Server, peers and checks share one thread, so
 * nothing arrives unless the event loop turns, and a server that blocked on one peer would stop
 * the test as well. Each test has a socket path of its own in a temporary folder.
 */
#include "IpcClient.h"
#include "IpcMessage.h"
#include "IpcServer.h"
#include "PcClientTestSupport.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>
#include <memory>
#include <string>

using tavrelo::RefHolder;
using tavrelo::vantorra::client::IpcServer;

namespace {

// Registered while the program's statics are set up, before any test runs; GoogleTest owns the
// environment and deletes it.
const auto* const g_appEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QCoreApplication>);

using pcclient_test::WaitFor;

// The show-window message as Qt's data stream of version 4.0 writes it.
QByteArray ShowWindowBytes()
{
    // The length counts bytes, not characters: 0x3c is 60, for 30 characters of two bytes each.
    // The explicit 4 is needed because the literal starts with zero bytes, where a plain C string
    // would end.
    QByteArray bytes("\x00\x00\x00\x3c", 4);
    for (char c : std::string(kShowWindowMessage)) {
        // The high byte comes first, so 'A' becomes 00 41; this holds for the message because its
        // characters are all ASCII.
        bytes.append('\0');
        bytes.append(c);
    }
    return bytes;
}

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override { m_path = QString::fromStdString(m_folder.Path("ZEPHRANE_PC_CLIENT_IPC_SERVER")); }

    // A server that records what it receives.
    void StartServer()
    {
        m_server.Attach(new IpcServer(m_path));
        ASSERT_TRUE(m_server->IsListening());
        QObject::connect(m_server.Get(), &IpcServer::messageReceived,
                         [this](const QString& message) { m_received.push_back(message); });
    }

    // A raw peer that writes `bytes` and stays connected.
    std::unique_ptr<QLocalSocket> Peer(const QByteArray& bytes)
    {
        // The connection lasts as long as the returned pointer, so a test must keep it even where
        // it never uses it. The check for the connect is an EXPECT because an ASSERT cannot be
        // used in a function that returns a value.
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(m_path);
        EXPECT_TRUE(socket->waitForConnected(5000));
        if (!bytes.isEmpty()) {
            socket->write(bytes);
            socket->flush();
        }
        return socket;
    }

    // Declared before the server and so destroyed after it: the folder is still there when the
    // server closes its socket.
    tavrelo::test::TempFolder m_folder;
    QString m_path;
    RefHolder<IpcServer> m_server;
    std::vector<QString> m_received;
};

TEST_F(IpcTest, ClientWritesTheMessageBytesAndReportsDelivery)
{
    QLocalServer raw;
    ASSERT_TRUE(raw.listen(m_path));
    IpcClient client(m_path);
    client.send_MessageToServer(QString::fromLatin1(kShowWindowMessage));
    // True here means the bytes were handed over, not that they were read: the test takes the
    // connection and reads it only afterwards.
    EXPECT_TRUE(client.waitForMessageCompleted());
    ASSERT_TRUE(WaitFor([&] { return raw.hasPendingConnections(); }));
    QLocalSocket* connection = raw.nextPendingConnection();
    // The whole message is 64 bytes, 4 of length and 60 of text.
    ASSERT_TRUE(WaitFor([&] { return connection->bytesAvailable() >= 64; }));
    EXPECT_EQ(connection->readAll(), ShowWindowBytes());
    // Ties the encoder to the bytes built by hand, so the other tests may use it to make their
    // input.
    EXPECT_EQ(EncodeIpcMessage(QString::fromLatin1(kShowWindowMessage)), ShowWindowBytes());
}

TEST_F(IpcTest, ClientWithoutARunningCopyGivesUpAtOnce)
{
    QElapsedTimer elapsed;
    elapsed.start();
    IpcClient client(m_path);
    client.send_MessageToServer(QString::fromLatin1(kShowWindowMessage));
    EXPECT_FALSE(client.waitForMessageCompleted());
    // A stale socket file of a copy that is gone.
    {
        QLocalServer stale;
        ASSERT_TRUE(stale.listen(m_path));
    }
    IpcClient again(m_path);
    again.send_MessageToServer(QString::fromLatin1(kShowWindowMessage));
    EXPECT_FALSE(again.waitForMessageCompleted());
    // One bound for both attempts together.
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST_F(IpcTest, ServerReplacesAStaleSocketAndOnlyTheUserMayConnect)
{
    // An ordinary file at the path would make a plain listen fail, so the server has to clear it
    // away first.
    tavrelo::test::WriteFile(m_path.toStdString(), "left over");
    StartServer();
    struct stat info {};
    ASSERT_EQ(stat(m_path.toUtf8().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask keeps the permissions of the group and of others: mode 0700 gives 0 and passes,
    // 0755 gives 055 and fails.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// A copy started with -allowmultiple leaves the running copy's channel to it,
// and serves the channel once that copy has gone.
TEST_F(IpcTest, SecondServerLeavesALiveChannelAloneAndTakesItOverLater)
{
    StartServer();
    RefHolder<IpcServer> second;
    second.Attach(new IpcServer(m_path, nullptr, 20));
    std::vector<QString> secondReceived;
    QObject::connect(second.Get(), &IpcServer::messageReceived,
                     [&](const QString& message) { secondReceived.push_back(message); });
    EXPECT_FALSE(second->IsListening());
    {
        auto peer = Peer(ShowWindowBytes());
        ASSERT_TRUE(WaitFor([&] { return !m_received.empty(); }));
        EXPECT_EQ(m_received.front(), QString::fromLatin1(kShowWindowMessage));
    }
    // Asked again after a peer has come and gone, since the end of one connection must not look
    // like the end of the first server.
    EXPECT_FALSE(second->IsListening());

    // Nothing tells the second server that the path is free; it has to find out by itself while
    // the loop turns.
    m_server.Reset();
    ASSERT_TRUE(WaitFor([&] { return second->IsListening(); }));
    auto peer = Peer(ShowWindowBytes());
    ASSERT_TRUE(WaitFor([&] { return !secondReceived.empty(); }));
    EXPECT_EQ(secondReceived.front(), QString::fromLatin1(kShowWindowMessage));
}

TEST_F(IpcTest, ServerReadsOneTextPerConnection)
{
    StartServer();
    // Malformed input still gives one message, an empty one. The length ff ff ff ff is how Qt's
    // data stream marks a null string, which compares equal to an empty one.
    const struct {
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {ShowWindowBytes(), QString::fromLatin1(kShowWindowMessage)},
        // Two texts: the second is never read.
        {ShowWindowBytes() + EncodeIpcMessage(QStringLiteral("second")), QString::fromLatin1(kShowWindowMessage)},
        {EncodeIpcMessage(QStringLiteral("Grüße")), QStringLiteral("Grüße")},
        // An odd byte count reads as an empty text.
        {QByteArray("\x00\x00\x00\x03xyz", 7), QString()},
        {QByteArray("\x00\x00\x00\x00", 4), QString()},
        {QByteArray("\xff\xff\xff\xff", 4), QString()},
    };
    for (const auto& c : cases) {
        m_received.clear();
        auto peer = Peer(c.bytes);
        ASSERT_TRUE(WaitFor([&] { return !m_received.empty(); })) << c.expected.toStdString();
        EXPECT_EQ(m_received.front(), c.expected);
        // The server closes the connection after the text.
        EXPECT_TRUE(WaitFor([&] {
            // Waiting on the peer's own socket lets it notice that the server has closed the
            // connection.
            peer->waitForReadyRead(10);
            return peer->state() == QLocalSocket::UnconnectedState;
        }));
        // Counted only after the close, when a second text could no longer arrive.
        EXPECT_EQ(m_received.size(), 1u);
    }
}

// A text split over several writes arrives whole.
TEST_F(IpcTest, ServerWaitsForTheRestOfATextWithoutBlocking)
{
    StartServer();
    const QByteArray bytes = ShowWindowBytes();
    // Three bytes do not even complete the length. The other 61 follow as 20, 20, 20 and 1, and
    // each turn first checks that nothing was reported too early.
    auto peer = Peer(bytes.left(3));
    for (int i = 3; i < bytes.size(); i += 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(m_received.empty());
        peer->write(bytes.mid(i, 20));
        peer->flush();
    }
    ASSERT_TRUE(WaitFor([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received.front(), QString::fromLatin1(kShowWindowMessage));
}

// Peers that send nothing, half a text or announce far too much hold
// nothing up: the next peer's message is handled at once.
TEST_F(IpcTest, SilentSlowAndOversizedPeersDoNotHoldTheServer)
{
    StartServer();
    auto silent = Peer(QByteArray());
    // The length and 13 of the 30 characters.
    auto half = Peer(ShowWindowBytes().left(30));
    // Announces 2147483646 bytes, an even count, so it is the size and not an odd length that gets
    // this peer dropped.
    auto huge = Peer(QByteArray("\x7f\xff\xff\xfe", 4) + QByteArray(4096, 'x'));
    ASSERT_TRUE(WaitFor([&] {
        huge->waitForReadyRead(10);
        return huge->state() == QLocalSocket::UnconnectedState;
    }));
    auto good = Peer(ShowWindowBytes());
    ASSERT_TRUE(WaitFor([&] { return !m_received.empty(); }, 5000));
    // Exactly one message: neither the half text nor the oversized one was passed on, not even as
    // an empty text.
    EXPECT_EQ(m_received, std::vector<QString>{QString::fromLatin1(kShowWindowMessage)});
    EXPECT_EQ(silent->state(), QLocalSocket::ConnectedState);
}

// A peer that never finishes is dropped after the connection's time-out.
TEST_F(IpcTest, ServerDropsAConnectionThatNeverFinishes)
{
    StartServer();
    auto half = Peer(ShowWindowBytes().left(30));
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(WaitFor(
        [&] {
            half->waitForReadyRead(10);
            return half->state() == QLocalSocket::UnconnectedState;
        },
        IpcServer::kConnectionTimeoutMs + 20000));
    // The clock starts after the peer has connected and written, so it may read a little less than
    // the full time-out; the second taken off allows for that.
    EXPECT_GE(elapsed.elapsed(), IpcServer::kConnectionTimeoutMs - 1000);
    EXPECT_TRUE(m_received.empty());
}

}  // namespace
