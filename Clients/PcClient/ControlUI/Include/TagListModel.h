#pragma once

#include "ThreadChecker.h"

#include <QAbstractListModel>
#include <QHash>

#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class TagInfoQStruct;

// A list of tag objects as rows, each row's modelData its object. A new list
// keeps the rows whose objects stay where they were and inserts or removes
// only the others, so a view keeps those delegates: a tag list refilled in
// place that grows or shrinks by one changes one delegate, where a list
// property handed anew made the view build every one.
//
// GUI thread only: every call checks it. The model does not own the objects.
class TagListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TagRole = Qt::UserRole + 1 };

    explicit TagListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void SetTags(const std::vector<TagInfoQStruct*>& tags);

private:
    mutable ThreadChecker m_guiThread;
    std::vector<TagInfoQStruct*> m_tags;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
