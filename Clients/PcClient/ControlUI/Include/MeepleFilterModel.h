#pragma once

#include "ThreadChecker.h"

#include <QSortFilterProxyModel>

namespace tavrelo {
namespace vantorra {
namespace client {

class MeepleInfoQStruct;
class MeepleListModel;

// One of the two views of the session's users: the crowd (guests without
// posts waiting in a moderated session) or everybody else, in join order.
// A user whose change moves it between the views leaves one and is
// inserted in the other; other changes reach the row's role only.
//
// GUI thread only, like the list it views.
class MeepleFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    MeepleFilterModel(MeepleListModel* users, bool crowd, QObject* parent = nullptr);

    int count() const { return rowCount(); }
    MeepleInfoQStruct* At(int row) const;
    void SetModerated(bool moderated);

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    MeepleListModel* m_users;
    const bool m_crowd;
    bool m_moderated = false;
    ThreadChecker m_guiThread;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
