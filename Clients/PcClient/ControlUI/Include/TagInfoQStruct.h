#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// One display tag of the tag lists, owned by the connecting logic. The owner
// that changes tagColorIndex emits tagColorIndexChanged and tagColorChanged.
class TagInfoQStruct : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tagString READ getTagString NOTIFY tagStringChanged)
    Q_PROPERTY(int tagColorIndex READ getTagColorIndex NOTIFY tagColorIndexChanged)
    Q_PROPERTY(int currDisplayCount READ getCurrDisplayCount NOTIFY currDisplayCountChanged)
    Q_PROPERTY(QString tagColor READ getTagColor NOTIFY tagColorChanged)

public:
    explicit TagInfoQStruct(QObject* parent = nullptr);
    // tag: UTF-8, as the discovery and the settings carry it.
    TagInfoQStruct(const std::string& tag, int colorIndex, int displayCount, QObject* parent = nullptr);

    QString getTagString() const { return tagString; }
    int getTagColorIndex() const { return tagColorIndex; }
    int getCurrDisplayCount() const { return currDisplayCount; }
    // The palette colour of tagColorIndex; white for an index off the palette.
    QString getTagColor() const;

    QString tagString;
    int tagColorIndex = 0;
    int currDisplayCount = 0;

signals:
    void tagStringChanged();
    void tagColorIndexChanged();
    void currDisplayCountChanged();
    void tagColorChanged();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
