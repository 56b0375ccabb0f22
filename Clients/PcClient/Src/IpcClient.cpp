/*
 * Sends a text to the copy that serves a local channel. send_MessageToServer connects, the
 * connected signal writes the text, and waitForMessageCompleted, called last, tells whether bytes
 * went out.
 */
#include "IpcClient.h"

#include "Diagnostics.h"
#include "IpcMessage.h"

#include <QDebug>

namespace {

constexpr int kWriteWaitMs = 30000;

}  // namespace

IpcClient::IpcClient(const QString& serverName, QObject* parent)
    : QObject(parent), m_socket(new QLocalSocket(this)), m_serverName(serverName)
{
    connect(m_socket, &QLocalSocket::connected, this, &IpcClient::socket_connected);
    connect(m_socket, &QLocalSocket::disconnected, this, &IpcClient::socket_disconnected);
    connect(m_socket, &QLocalSocket::readyRead, this, &IpcClient::socket_readReady);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &IpcClient::socket_error);
}

IpcClient::~IpcClient()
{
    // Ended while this object is still whole, since abort can emit signals to its slots.
    m_socket->abort();
    delete m_socket;
}

void IpcClient::send_MessageToServer(QString message)
{
    m_socket->abort();
    // Set before connecting: connected can be emitted inside connectToServer, and its slot reads
    // m_message.
    m_message = message;
    if (m_serverName.isEmpty()) {
        return;
    }
    m_socket->connectToServer(m_serverName, QIODevice::ReadWrite);
}

void IpcClient::socket_connected()
{
    const qint64 written = m_socket->write(EncodeIpcMessage(m_message));
    if (written != -1) {
        m_bytesWritten += written;
    }
    m_socket->flush();
}

void IpcClient::socket_disconnected()
{
    qCDebug(lcVantorraDiagnostics) << "socket_disconnected";
}

void IpcClient::socket_readReady()
{
    qCDebug(lcVantorraDiagnostics) << "socket_readReady";
}

void IpcClient::socket_error(QLocalSocket::LocalSocketError)
{
    qCDebug(lcVantorraDiagnostics) << "socket_error";
}

bool IpcClient::waitForMessageCompleted()
{
    if (m_socket->state() != QLocalSocket::ConnectedState) {
        // The server hangs up once it has read the text, so a closed socket can still mean
        // success.
        return m_bytesWritten != 0;
    }
    // waitForBytesWritten is false when flush has already sent everything; the count settles it.
    return m_socket->waitForBytesWritten(kWriteWaitMs) || m_bytesWritten != 0;
}
