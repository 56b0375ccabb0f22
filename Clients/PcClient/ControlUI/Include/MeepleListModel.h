#pragma once

#include "ThreadChecker.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QVector>

namespace tavrelo {
namespace vantorra {
namespace client {

class MeepleInfoQStruct;

// The session's users in the order they joined, as rows whose roles carry
// the names of MeepleInfoQStruct's properties. A join inserts a row, a leave
// removes it and a changed value changes that one role of that one row, so
// that a view keeps its other delegates.
//
// GUI thread only: every call checks it. The rows point to the session
// logic's objects; the model does not own them.
class MeepleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        IsMeRole,
        UserTypeRole,
        UserNameRole,
        PostCountRole,
        ActiveAudioRole,
    };

    explicit MeepleListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The user's object, or null.
    MeepleInfoQStruct* Find(const QString& userId) const;
    MeepleInfoQStruct* At(int row) const;
    // A user already listed keeps its row and takes the new object; the
    // old one is returned for the caller to delete, else null.
    MeepleInfoQStruct* Add(MeepleInfoQStruct* meeple);
    // The user's object taken out of the list, or null.
    MeepleInfoQStruct* Take(const QString& userId);
    QVector<MeepleInfoQStruct*> TakeAll();

    // Each sets the value, emits the object's change signal and the row's
    // dataChanged for that role, when the value differs; false for a user
    // not listed.
    bool SetUserType(const QString& userId, const QString& type);
    bool SetUserName(const QString& userId, const QString& name);
    bool SetPostCount(const QString& userId, int count);
    bool SetActiveAudio(const QString& userId, bool active);

    // In a moderated session a guest without posts, not the own user,
    // waits in the crowd instead of the users strip.
    static bool IsCrowdMember(const MeepleInfoQStruct& meeple, bool moderated);

private:
    bool OnGuiThread() const;
    int RowOf(const QString& userId) const;
    template <class T>
    bool Set(const QString& userId, T MeepleInfoQStruct::*field, const T& value, int role,
             void (MeepleInfoQStruct::*changed)());

    mutable ThreadChecker m_guiThread;
    QVector<MeepleInfoQStruct*> m_meeples;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
