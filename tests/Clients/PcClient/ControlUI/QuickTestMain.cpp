// The QML test runner for the screens' own logic (tests in ./qml): the QML
// resources, the value types, the real style and text logic, and recording
// stand-ins for the connecting, settings and session logic as context
// properties. Each stand-in writes every call into `calls`, which the tests
// read and clear.
#include "QmlResources.h"
#include "RefHolder.h"
#include "VantorraQmlLogic.h"
#include "VantorraQmlTypes.h"
#include "VantorraStyleLogic.h"
#include "VantorraTextLogic.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>
#include <QtQuickTest>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

// Records the calls the screens make on "connectingLogic" and lets a test
// raise its signals.
class RecordingConnectingLogic : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(QVariantList discoveredList READ empty CONSTANT)
    Q_PROPERTY(QVariantList appliedTags READ empty CONSTANT)
    Q_PROPERTY(int filteredDisplaysCount READ zero CONSTANT)
    Q_PROPERTY(int allDisplaysCount READ zero CONSTANT)
    Q_PROPERTY(bool tagsEnabled READ no CONSTANT)

public:
    RecordingConnectingLogic()
    {
        connect(this, &RecordingConnectingLogic::disconnectPushed, [this] { Record("disconnectPushed()"); });
        connect(this, &RecordingConnectingLogic::disconnectDismissed, [this] { Record("disconnectDismissed()"); });
    }

    QStringList calls() const { return m_calls; }
    QVariantList empty() const { return {}; }
    int zero() const { return 0; }
    bool no() const { return false; }

    Q_INVOKABLE void clearCalls() { m_calls.clear(); }
    Q_INVOKABLE bool getIsMobile() const { return false; }
    Q_INVOKABLE void connectToDisplay(QString id) { Record("connectToDisplay(" + id + ")"); }
    Q_INVOKABLE void connectToIpAddress(QString address) { Record("connectToIpAddress(" + address + ")"); }
    Q_INVOKABLE void provideAuthData(QString sessionKey, bool isAnon, bool isParticipant, bool isPresenter,
                                     QString userPassword, bool didCancel)
    {
        Record(
            QStringLiteral("provideAuthData(%1,%2,%3,%4,%5,%6)")
                .arg(sessionKey, Flag(isAnon), Flag(isParticipant), Flag(isPresenter), userPassword, Flag(didCancel)));
    }
    Q_INVOKABLE void cancelInProgressConnection() { Record(QStringLiteral("cancelInProgressConnection()")); }
    Q_INVOKABLE void disconnectFromDisplay() { Record(QStringLiteral("disconnectFromDisplay()")); }
    Q_INVOKABLE void refreshDiscovery() { Record(QStringLiteral("refreshDiscovery()")); }
    Q_INVOKABLE void unApplyAllTags() { Record(QStringLiteral("unApplyAllTags()")); }
    Q_INVOKABLE void setDiscSearchStr(QString text) { Record("setDiscSearchStr(" + text + ")"); }
    Q_INVOKABLE void AuthInfoReturned() { Record(QStringLiteral("AuthInfoReturned()")); }
    Q_INVOKABLE void performUpgrade() { Record(QStringLiteral("performUpgrade()")); }
    Q_INVOKABLE void cancelUpgrade() { Record(QStringLiteral("cancelUpgrade()")); }

signals:
    void authDataNeeded(bool sessionKey, bool podiumMode, bool globalPassword);
    void connectionInProgress(QString aConnectionMessage);
    void connectionAttemptCanceled(QString cancelSource);
    void connectedToDisplay(QString connectedDisplayName);
    void errorOccured(QString errorType, QString errorMessage);
    void autoConnectRequest(QString ipAddress, QString port);
    void disconnectPushed();
    void disconnectDismissed();

private:
    static QString Flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    void Record(const QString& call) { m_calls.append(call); }

    QStringList m_calls;
};

// Records the calls on "settingsLogic".
class RecordingSettingsLogic : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(bool checkForUpdates READ checkForUpdates WRITE setCheckForUpdates NOTIFY checkForUpdatesChanged)

public:
    QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clearCalls() { m_calls.clear(); }
    Q_INVOKABLE bool getIsFirstRun() const { return false; }
    Q_INVOKABLE void requestMruListClear() { m_calls.append(QStringLiteral("requestMruListClear()")); }
    bool checkForUpdates() const { return m_checkForUpdates; }
    // Recorded; a test presets the value with presetCheckForUpdates.
    Q_INVOKABLE void setCheckForUpdates(bool check)
    {
        m_calls.append(QStringLiteral("setCheckForUpdates(%1)").arg(check ? "true" : "false"));
        presetCheckForUpdates(check);
    }
    Q_INVOKABLE void presetCheckForUpdates(bool check)
    {
        m_checkForUpdates = check;
        emit checkForUpdatesChanged();
    }

signals:
    void checkForUpdatesChanged();

private:
    QStringList m_calls;
    bool m_checkForUpdates = true;
};

class Setup : public QObject {
    Q_OBJECT

public:
    Setup()
    {
        RegisterQmlResources();
        RegisterVantorraQmlValueTypes();
        m_styleLogic.Attach(new VantorraStyleLogic());
        m_styleLogic->Initialize();
        m_textLogic.Attach(new VantorraTextLogic());
        m_textLogic->Initialize();
        m_sessionLogic.Attach(new VantorraQmlLogic());
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("connectingLogic"), &m_connectingLogic);
        context->setContextProperty(QStringLiteral("settingsLogic"), &m_settingsLogic);
        context->setContextProperty(QStringLiteral("vantorraLogic"), m_sessionLogic.Get());
        context->setContextProperty(QStringLiteral("styleLogic"), m_styleLogic.Get());
        context->setContextProperty(QStringLiteral("textLogic"), m_textLogic.Get());
    }

private:
    RecordingConnectingLogic m_connectingLogic;
    RecordingSettingsLogic m_settingsLogic;
    RefHolder<VantorraStyleLogic> m_styleLogic;
    RefHolder<VantorraTextLogic> m_textLogic;
    RefHolder<VantorraQmlLogic> m_sessionLogic;
};

QUICK_TEST_MAIN_WITH_SETUP(ScreenLogic, Setup)

#include "QuickTestMain.moc"
