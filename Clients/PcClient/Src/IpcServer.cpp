#include "IpcServer.h"

#include "Diagnostics.h"

#include <QDataStream>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr qint64 kLengthBytes = 4;
// The data stream's length of a null text.
constexpr quint32 kNullTextLength = 0xFFFFFFFFu;

// Connecting to a local socket succeeds or fails at once.
bool IsServedByAnotherCopy(const QString& serverName)
{
    QLocalSocket probe;
    probe.connectToServer(serverName);
    const bool served = probe.state() == QLocalSocket::ConnectedState || probe.waitForConnected(0);
    probe.abort();
    return served;
}

}  // namespace

IpcServer::IpcServer(const QString& serverName, QObject* parent, int retryMs)
    : QObject(parent), m_server(new QLocalServer(this)), m_serverName(serverName)
{
    connect(m_server, &QLocalServer::newConnection, this, &IpcServer::socket_new_connection);
    if (!TryListen()) {
        // Another copy serves the channel: this one takes over once it has
        // gone, so that a later start still finds a running copy.
        m_retryTimer = new QTimer(this);
        connect(m_retryTimer, &QTimer::timeout, this, [this] {
            if (TryListen()) {
                m_retryTimer->stop();
            }
        });
        m_retryTimer->start(retryMs);
    }
    if (!m_server->isListening()) {
        qCDebug(lcVantorraDiagnostics) << "Not able to start the Server";
    }
}

bool IpcServer::TryListen()
{
    // A copy that listens keeps its channel (listening here would take the
    // name over); a socket file that no copy listens on is left over from one
    // that ended without cleaning up. True once there is nothing to wait for.
    if (m_serverName.isEmpty()) {
        return true;
    }
    if (IsServedByAnotherCopy(m_serverName)) {
        return false;
    }
    QLocalServer::removeServer(m_serverName);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(m_serverName);
    return true;
}

IpcServer::~IpcServer()
{
    if (m_server->isListening()) {
        qCDebug(lcVantorraDiagnostics) << "Cleaning up IPC server.";
        m_server->close();
        QLocalServer::removeServer(m_serverName);
    }
}

bool IpcServer::IsListening() const
{
    return m_server->isListening();
}

void IpcServer::socket_new_connection()
{
    while (QLocalSocket* connection = m_server->nextPendingConnection()) {
        // Qt stops reading from the peer once this much is buffered.
        connection->setReadBufferSize(kLengthBytes + kMaxMessageBytes);
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { ReadMessage(connection); });
        QTimer::singleShot(kConnectionTimeoutMs, connection, [connection] {
            qCDebug(lcVantorraDiagnostics) << "IPC connection timed out";
            connection->abort();
            connection->deleteLater();
        });
        // Bytes may have come with the connection.
        ReadMessage(connection);
    }
}

void IpcServer::ReadMessage(QLocalSocket* connection)
{
    if (connection->bytesAvailable() < kLengthBytes) {
        return;
    }
    const QByteArray lengthBytes = connection->peek(kLengthBytes);
    const quint32 length = qFromBigEndian<quint32>(lengthBytes.constData());
    if (length != kNullTextLength && length > static_cast<quint32>(kMaxMessageBytes)) {
        qCDebug(lcVantorraDiagnostics) << "IPC message too long:" << length << "bytes";
        connection->abort();
        connection->deleteLater();
        return;
    }
    const qint64 total = kLengthBytes + (length == kNullTextLength ? 0 : length);
    if (connection->bytesAvailable() < total) {
        return;
    }
    QDataStream stream(connection->read(total));
    stream.setVersion(QDataStream::Qt_4_0);
    QString message;
    // An odd byte count reads as an empty text.
    stream >> message;

    // One text per connection: the rest is never read.
    connection->disconnect(this);
    connection->disconnectFromServer();
    emit messageReceived(message);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
