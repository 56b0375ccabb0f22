#pragma once

#include "ThreadChecker.h"

#include <QSortFilterProxyModel>

namespace tavrelo {
namespace vantorra {
namespace client {

class MeepleInfoQStruct;
class MeepleListModel;

// One view of the session's users, in join order: the crowd (guests
// without posts waiting in a moderated session), everybody else (the
// strip), or every guest of a moderated session but the own user. A user
// whose change moves it into or out of a view is inserted or removed there;
// other changes reach the row's role only.
//
// GUI thread only, like the list it views.
class MeepleFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum class Rows { Strip, Crowd, Guests };

    MeepleFilterModel(MeepleListModel* users, Rows rows, QObject* parent = nullptr);

    int count() const { return rowCount(); }
    MeepleInfoQStruct* At(int row) const;
    void SetModerated(bool moderated);

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    MeepleListModel* m_users;
    const Rows m_rows;
    bool m_moderated = false;
    ThreadChecker m_guiThread;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
