#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <cstdint>

// The sending side of the single-instance hand-over, used by a second start
// before the application object exists: connecting to a running copy's
// server succeeds or fails at once, inside send_MessageToServer.
class IpcClient : public QObject {
    Q_OBJECT

public:
    // The channel's path (IpcChannelPath).
    explicit IpcClient(const QString& serverName, QObject* parent = nullptr);
    ~IpcClient() override;

public slots:
    void send_MessageToServer(QString message);
    void socket_connected();
    void socket_disconnected();
    void socket_readReady();
    void socket_error(QLocalSocket::LocalSocketError error);
    // True when the message went to a running copy (waits at most 30 s for
    // the bytes to be written).
    bool waitForMessageCompleted();

private:
    QLocalSocket* m_socket = nullptr;
    QString m_message;
    QString m_serverName;
    int64_t m_bytesWritten = 0;
};
