/*
 * Holds one user's values as plain public fields that QML reads through the getters; writing a
 * field announces nothing by itself, so the writer must also emit the matching signal, as
 * MeepleListModel's setters do.
 */
#pragma once

#include <QObject>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {

// One user connected to the session, owned by the session logic.
class MeepleInfoQStruct : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString meepleUserId READ getMeepleUserId CONSTANT)
    Q_PROPERTY(bool meepleIsMe READ getMeepleIsMe CONSTANT)
    Q_PROPERTY(QString meepleUserType READ getMeepleUserType NOTIFY meepleUserTypeChanged)
    Q_PROPERTY(QString meepleUserName READ getMeepleUserName NOTIFY meepleUserDisplayNameChanged)
    Q_PROPERTY(int meeplePostCount READ getMeeplePostCount NOTIFY meeplePostCountChanged)
    Q_PROPERTY(bool meepleActiveAudio READ getMeepleActiveAudio NOTIFY meepleActiveAudioChanged)

public:
    explicit MeepleInfoQStruct(QObject* parent = nullptr);
    ~MeepleInfoQStruct() override;

    QString getMeepleUserId() const { return meepleUserId; }
    bool getMeepleIsMe() const { return meepleIsMe; }
    QString getMeepleUserType() const { return meepleUserType; }
    QString getMeepleUserName() const { return meepleUserName; }
    int getMeeplePostCount() const { return meeplePostCount; }
    bool getMeepleActiveAudio() const { return meepleActiveAudio; }

    // CONSTANT to QML, whose bindings do not follow a later change: set it before QML first reads
    // it. The same holds for meepleIsMe.
    QString meepleUserId;
    QString meepleUserName;
    bool meepleIsMe = false;
    QString meepleUserType;
    // In a moderated session a guest, not the own user, moves from crowd to strip when this goes
    // from 0 to 1.
    int meeplePostCount = 0;
    bool meepleActiveAudio = false;

public slots:
    void deleteMe();

signals:
    // The signals carry no value and bindings read the getter again, so store the new value before
    // emitting.
    void meepleUserTypeChanged();
    void meepleUserDisplayNameChanged();
    void meeplePostCountChanged();
    void meepleActiveAudioChanged();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
