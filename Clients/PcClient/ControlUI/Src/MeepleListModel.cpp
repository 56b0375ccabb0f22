/*
 * Keeps a flat list of meeple pointers, one row per user id, and tells views about each change.
 * Objects enter through Add and are handed back by Add, Take and TakeAll, whose callers then
 * decide their fate; nothing here deletes them. The setters look a user up by id, change one field
 * and signal it. Access is checked against the thread that constructed the model; on another
 * thread the list looks empty and changes are refused.
 */
#include "MeepleListModel.h"

#include "MeepleInfoQStruct.h"

namespace tavrelo {
namespace vantorra {
namespace client {

MeepleListModel::MeepleListModel(QObject* parent) : QAbstractListModel(parent)
{
    m_guiThread.Bind();
}

bool MeepleListModel::OnGuiThread() const
{
    return THREAD_CHECK(m_guiThread);
}

// A valid parent has no children because the list is flat.
int MeepleListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !OnGuiThread() ? 0 : m_meeples.size();
}

QVariant MeepleListModel::data(const QModelIndex& index, int role) const
{
    // checkIndex rejects indexes of another model or outside the current rows.
    const MeepleInfoQStruct* meeple = checkIndex(index, CheckIndexOption::IndexIsValid) ? At(index.row()) : nullptr;
    if (meeple == nullptr) {
        return QVariant();
    }
    switch (role) {
    case UserIdRole:
        return meeple->meepleUserId;
    case IsMeRole:
        return meeple->meepleIsMe;
    case UserTypeRole:
        return meeple->meepleUserType;
    case UserNameRole:
        return meeple->meepleUserName;
    case PostCountRole:
        return meeple->meeplePostCount;
    case ActiveAudioRole:
        return meeple->meepleActiveAudio;
    default:
        return QVariant();
    }
}

// Views look fields up by these names, so a new role needs an entry here and a case in data().
QHash<int, QByteArray> MeepleListModel::roleNames() const
{
    return {{UserIdRole, "meepleUserId"},       {IsMeRole, "meepleIsMe"},
            {UserTypeRole, "meepleUserType"},   {UserNameRole, "meepleUserName"},
            {PostCountRole, "meeplePostCount"}, {ActiveAudioRole, "meepleActiveAudio"}};
}

// Searches linearly and does not check the thread; callers do that first.
int MeepleListModel::RowOf(const QString& userId) const
{
    for (int row = 0; row < m_meeples.size(); ++row) {
        if (m_meeples[row]->meepleUserId == userId) {
            return row;
        }
    }
    return -1;
}

MeepleInfoQStruct* MeepleListModel::Find(const QString& userId) const
{
    const int row = OnGuiThread() ? RowOf(userId) : -1;
    return row >= 0 ? m_meeples[row] : nullptr;
}

MeepleInfoQStruct* MeepleListModel::At(int row) const
{
    return OnGuiThread() && row >= 0 && row < m_meeples.size() ? m_meeples[row] : nullptr;
}

// Returns the object displaced by one with the same user id, or null if a row was appended. Null
// also means that nothing was added, for a null argument or the wrong thread. Adding the stored
// object again returns that same pointer, which the list still holds.
MeepleInfoQStruct* MeepleListModel::Add(MeepleInfoQStruct* meeple)
{
    if (meeple == nullptr || !OnGuiThread()) {
        return nullptr;
    }
    const int row = RowOf(meeple->meepleUserId);
    if (row >= 0) {
        MeepleInfoQStruct* old = m_meeples[row];
        m_meeples[row] = meeple;
        emit dataChanged(index(row), index(row));
        return old;
    }
    beginInsertRows(QModelIndex(), m_meeples.size(), m_meeples.size());
    m_meeples.append(meeple);
    endInsertRows();
    return nullptr;
}

MeepleInfoQStruct* MeepleListModel::Take(const QString& userId)
{
    const int row = OnGuiThread() ? RowOf(userId) : -1;
    if (row < 0) {
        return nullptr;
    }
    // The list may change only between the begin and end calls, or views and proxy models lose
    // track of the rows.
    beginRemoveRows(QModelIndex(), row, row);
    MeepleInfoQStruct* meeple = m_meeples.takeAt(row);
    endRemoveRows();
    return meeple;
}

QVector<MeepleInfoQStruct*> MeepleListModel::TakeAll()
{
    QVector<MeepleInfoQStruct*> meeples;
    // An empty list must leave here, since the last row would be -1 and beginRemoveRows needs a
    // valid range.
    if (!OnGuiThread() || m_meeples.isEmpty()) {
        return meeples;
    }
    beginRemoveRows(QModelIndex(), 0, m_meeples.size() - 1);
    meeples.swap(m_meeples);
    endRemoveRows();
    return meeples;
}

// Shared by the four setters. The result says whether the user is in the list, not whether the
// value changed: setting a post count of 3 to 3 returns true and emits nothing.
template <class T>
bool MeepleListModel::Set(const QString& userId, T MeepleInfoQStruct::*field, const T& value, int role,
                          void (MeepleInfoQStruct::*changed)())
{
    const int row = OnGuiThread() ? RowOf(userId) : -1;
    if (row < 0) {
        return false;
    }
    MeepleInfoQStruct* meeple = m_meeples[row];
    if (meeple->*field != value) {
        meeple->*field = value;
        // Two listeners are served: the object's own signal reaches those bound to the meeple,
        // dataChanged reaches views and filters on the model.
        emit(meeple->*changed)();
        emit dataChanged(index(row), index(row), {role});
    }
    return true;
}

bool MeepleListModel::SetUserType(const QString& userId, const QString& type)
{
    return Set(userId, &MeepleInfoQStruct::meepleUserType, type, UserTypeRole,
               &MeepleInfoQStruct::meepleUserTypeChanged);
}

bool MeepleListModel::SetUserName(const QString& userId, const QString& name)
{
    return Set(userId, &MeepleInfoQStruct::meepleUserName, name, UserNameRole,
               &MeepleInfoQStruct::meepleUserDisplayNameChanged);
}

bool MeepleListModel::SetPostCount(const QString& userId, int count)
{
    return Set(userId, &MeepleInfoQStruct::meeplePostCount, count, PostCountRole,
               &MeepleInfoQStruct::meeplePostCountChanged);
}

bool MeepleListModel::SetActiveAudio(const QString& userId, bool active)
{
    return Set(userId, &MeepleInfoQStruct::meepleActiveAudio, active, ActiveAudioRole,
               &MeepleInfoQStruct::meepleActiveAudioChanged);
}

// A guest without posts belongs to the crowd only while moderated is true, and the local user
// never does. One post is enough to leave it. MeepleFilterModel uses this one rule for both Strip
// and Crowd, which keeps them disjoint.
bool MeepleListModel::IsCrowdMember(const MeepleInfoQStruct& meeple, bool moderated)
{
    return moderated && meeple.meepleUserType == QLatin1String("Guest") && meeple.meeplePostCount == 0 &&
           !meeple.meepleIsMe;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
