/*
 * Shows a chosen part of a MeepleListModel: Strip, Crowd or Guests. Changes in the source or in
 * the moderated flag rerun the filter, and the resulting row changes are passed on as
 * countChanged.
 */
#include "MeepleFilterModel.h"

#include "MeepleInfoQStruct.h"
#include "MeepleListModel.h"

#include <QLatin1String>

namespace tavrelo {
namespace vantorra {
namespace client {

MeepleFilterModel::MeepleFilterModel(MeepleListModel* users, Rows rows, QObject* parent)
    : QSortFilterProxyModel(parent), m_users(users), m_rows(rows)
{
    m_guiThread.Bind();
    // Rows are tested again when the source reports changed data, so a first post moves a guest
    // from Crowd to Strip.
    setDynamicSortFilter(true);
    setSourceModel(users);
    connect(this, &QAbstractItemModel::rowsInserted, this, &MeepleFilterModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &MeepleFilterModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &MeepleFilterModel::countChanged);
}

// Takes a row of this filtered model, not of the source; a row out of range gives null.
MeepleInfoQStruct* MeepleFilterModel::At(int row) const
{
    const QModelIndex source = row >= 0 && row < rowCount() ? mapToSource(index(row, 0)) : QModelIndex();
    return source.isValid() ? m_users->At(source.row()) : nullptr;
}

void MeepleFilterModel::SetModerated(bool moderated)
{
    if (THREAD_CHECK(m_guiThread) && moderated != m_moderated) {
        m_moderated = moderated;
        invalidateFilter();
    }
}

bool MeepleFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const MeepleInfoQStruct* meeple = sourceParent.isValid() ? nullptr : m_users->At(sourceRow);
    if (meeple == nullptr) {
        return false;
    }
    // Strip and Crowd are complements for the same moderated flag. Guests also keeps guests who
    // have posts.
    switch (m_rows) {
    case Rows::Strip:
        return !MeepleListModel::IsCrowdMember(*meeple, m_moderated);
    case Rows::Crowd:
        return MeepleListModel::IsCrowdMember(*meeple, m_moderated);
    case Rows::Guests:
        return m_moderated && meeple->meepleUserType == QLatin1String("Guest") && !meeple->meepleIsMe;
    }
    return false;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
