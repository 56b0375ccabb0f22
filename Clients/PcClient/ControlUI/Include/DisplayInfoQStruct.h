#pragma once

#include <QObject>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {

// One display of the connect list. The connecting logic owns the object,
// writes the members and emits the change signals itself.
class DisplayInfoQStruct : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayId READ getDisplayId NOTIFY idChanged)
    Q_PROPERTY(QString displayName READ getDisplayName NOTIFY nameChanged)
    Q_PROPERTY(QString displayType READ getDisplayType NOTIFY typeChanged)
    Q_PROPERTY(QString tags READ getTags NOTIFY tagsChanged)
    Q_PROPERTY(bool displayLocked READ getDisplayLocked NOTIFY lockedChanged)
    Q_PROPERTY(int displayUserCount READ getDisplayUserCount NOTIFY userCountChanged)
    Q_PROPERTY(bool displayOnline READ getDisplayOnline NOTIFY onlineChanged)

public:
    explicit DisplayInfoQStruct(QObject* parent = nullptr);

    QString getDisplayId() const { return displayId; }
    QString getDisplayName() const { return displayName; }
    QString getDisplayType() const { return displayType; }
    QString getTags() const { return tags; }
    bool getDisplayLocked() const { return displayLocked; }
    int getDisplayUserCount() const { return displayUserCount; }
    bool getDisplayOnline() const { return displayOnline; }

    QString displayId;
    QString displayName;
    // The section it is listed under: recently used, or around you.
    QString displayType;
    QString tags;
    bool displayLocked = false;
    int displayUserCount = 0;
    // Set for a display that announced itself.
    bool displayOnline = false;

signals:
    void idChanged();
    void nameChanged();
    void typeChanged();
    void tagsChanged();
    void lockedChanged();
    void userCountChanged();
    void onlineChanged();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
