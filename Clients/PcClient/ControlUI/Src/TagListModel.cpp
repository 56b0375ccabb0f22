/*
 * Serves tag objects to QML views, one row for each pointer, and replaces only the rows after the
 * part that old and new lists share. Calls that fail the thread check get empty answers or change
 * nothing. The model does not delete the objects, so they must outlive their rows.
 */
#include "TagListModel.h"

#include "TagInfoQStruct.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

TagListModel::TagListModel(QObject* parent) : QAbstractListModel(parent)
{
    m_guiThread.Bind();
}

int TagListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !THREAD_CHECK(m_guiThread) ? 0 : static_cast<int>(m_tags.size());
}

QVariant TagListModel::data(const QModelIndex& index, int role) const
{
    if (role != TagRole || !THREAD_CHECK(m_guiThread) || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return QVariant();
    }
    return QVariant::fromValue<QObject*>(m_tags[static_cast<size_t>(index.row())]);
}

QHash<int, QByteArray> TagListModel::roleNames() const
{
    return {{TagRole, "modelData"}};
}

void TagListModel::SetTags(const std::vector<TagInfoQStruct*>& tags)
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    // The rows from the first object that moved or changed on are replaced.
    const auto kept = std::mismatch(m_tags.begin(), m_tags.end(), tags.begin(), tags.end()).first - m_tags.begin();
    // Pointers are compared, not contents. Going from [a, b, c] to [a, c] keeps one row, removes
    // rows 1 to 2 and inserts row 1.
    const int first = static_cast<int>(kept);
    if (m_tags.size() > static_cast<size_t>(kept)) {
        beginRemoveRows(QModelIndex(), first, static_cast<int>(m_tags.size()) - 1);
        // The vector may change only between the begin and end calls, or views would see a wrong
        // row count.
        m_tags.resize(static_cast<size_t>(kept));
        endRemoveRows();
    }
    if (tags.size() > static_cast<size_t>(kept)) {
        beginInsertRows(QModelIndex(), first, static_cast<int>(tags.size()) - 1);
        m_tags.insert(m_tags.end(), tags.begin() + kept, tags.end());
        endInsertRows();
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
