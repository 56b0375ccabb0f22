#pragma once

#include "IRefCountImpl.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace tavrelo {
namespace vantorra {
namespace client {

// The receiving side of the single-instance hand-over: a local server that
// only the user may connect to. Each connection carries one text; it is
// read as it arrives, never by waiting, so a peer that sends nothing, too
// little or too much cannot hold the GUI thread. A connection ends after its
// text, when it announces more than kMaxMessageBytes, or after
// kConnectionTimeoutMs.
class IpcServer : public QObject, public virtual IRefCountImpl {
    Q_OBJECT

public:
    // The text's bytes after its 32-bit length; the show-window message
    // needs 60.
    static constexpr int kMaxMessageBytes = 1024;
    static constexpr int kConnectionTimeoutMs = 30000;
    // How often a copy whose channel another copy serves tries again.
    static constexpr int kRetryMs = 2000;

    // The channel's path (IpcChannelPath). A stale socket there is removed;
    // while another copy serves the channel this one does not listen, and
    // takes the channel over (every retryMs) once that copy has gone.
    explicit IpcServer(const QString& serverName, QObject* parent = nullptr, int retryMs = kRetryMs);

    bool IsListening() const;

signals:
    void messageReceived(QString message);

private slots:
    void socket_new_connection();

protected:
    // Reached through the last Release only.
    ~IpcServer() override;

private:
    // Listens unless another copy serves the channel; false when it does.
    bool TryListen();
    // Emits the connection's text once all of it is there; ends a
    // connection that announces too much.
    void ReadMessage(QLocalSocket* connection);

    QLocalServer* m_server = nullptr;
    QString m_serverName;
    QTimer* m_retryTimer = nullptr;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
