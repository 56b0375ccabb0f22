#pragma once

#include <QObject>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {

// One connection request that awaits a moderator. Filled once by the session
// logic and never changed afterwards, so the change signals stay silent.
class PendingConnectionQStruct : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userId READ getUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString userName READ getUserName NOTIFY userNameChanged)

public:
    explicit PendingConnectionQStruct(QObject* parent = nullptr);

    QString getUserId() const { return userId; }
    QString getUserName() const { return userName; }

    QString userId;
    QString userName;

signals:
    void userIdChanged();
    void userNameChanged();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
