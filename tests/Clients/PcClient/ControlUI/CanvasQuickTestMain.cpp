// The QML test runner for the connected screen's media, stack and video
// items (tests in ./canvas-qml): the QML resources, the real style and text
// logic, and a recording stand-in for "vantorraLogic" that answers the
// placement queries from a table the tests fill and writes every command
// into `calls`.
#include "QmlResources.h"
#include "RefHolder.h"
#include "VantorraQmlTypes.h"
#include "VantorraStyleLogic.h"
#include "VantorraTextLogic.h"

#include <QHash>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRectF>
#include <QVariant>
#include <QtQuickTest>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

// One instance serves the whole run, so calls, placements, the user type and the drag flag carry
// over from one test to the next unless a test resets them.
class RecordingSessionLogic : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList calls READ calls)
    Q_PROPERTY(QString myUserType MEMBER m_userType NOTIFY myUserTypeChanged)

public:
    // Returns a snapshot. The property has no NOTIFY signal, so a QML binding on it does not
    // follow new entries; read it again after each action.
    QVariantList calls() const { return m_calls; }
    // Empties the log only: placements, the user type and a drag in progress stay as they were.
    Q_INVOKABLE void clearCalls() { m_calls.clear(); }
    Q_INVOKABLE void clearPlacements() { m_places.clear(); }

    // What getMediaDestPos and getDestArea answer for one id.
    Q_INVOKABLE void setPlacement(QString id, int area, qreal x, qreal y, qreal w, qreal h, qreal stacking)
    {
        // A second call for the same id replaces the first. No signal goes out, so items that are
        // already placed learn of the change only once something emits allPositionsChanged.
        m_places.insert(id, Place{area, QRectF(x, y, w, h), stacking});
    }

    Q_INVOKABLE QRectF getMediaDestPos(QString id, bool bucket = false)
    {
        Q_UNUSED(bucket);
        // An id without a placement yields an empty rectangle at 0,0 and no error.
        return m_places.value(id, Place{}).rect;
    }
    Q_INVOKABLE QVariantList getDestArea(QString id)
    {
        const Place place = m_places.value(id, Place{});
        // The order is fixed: area at index 0, stacking at index 1. An unknown id gives [3, 0.2],
        // the defaults of Place.
        return {place.area, place.stacking};
    }
    Q_INVOKABLE bool isUserCurrentlyDragging() { return m_dragging; }

    Q_INVOKABLE void mediaDragBegin(QString id, int area, float hotX, float hotY)
    {
        // One flag covers all ids. It stays true until mediaDragEnd, whichever id that names, so a
        // test that begins a drag must also end it.
        m_dragging = true;
        Record("mediaDragBegin", {id, area, hotX, hotY});
    }
    Q_INVOKABLE void mediaDrag(QString id, float x, float y) { Record("mediaDrag", {id, x, y}); }
    Q_INVOKABLE void mediaDragEnd(QString id, float x, float y)
    {
        m_dragging = false;
        Record("mediaDragEnd", {id, x, y});
    }
    Q_INVOKABLE void showDropProposal(QString id) { Record("showDropProposal", {id}); }
    Q_INVOKABLE void triggerCloseAllMenus()
    {
        // Recorded before the signal, because directly connected handlers run inside the emit;
        // commands they issue then follow this one in the log.
        Record("triggerCloseAllMenus", {});
        emit closeAllMenus();
    }
    Q_INVOKABLE void userOpenedMediaMenu(QString id)
    {
        Record("userOpenedMediaMenu", {id});
        emit mediaMenuOpen(id);
    }
    Q_INVOKABLE void emitRequestPaintStack2dCanvas() { Record("emitRequestPaintStack2dCanvas", {}); }
    Q_INVOKABLE void showQuickview(QString id) { Record("showQuickview", {id}); }
    Q_INVOKABLE void hideQuickview() { Record("hideQuickview", {}); }
    Q_INVOKABLE void presentMediaItem(QString id) { Record("presentMediaItem", {id}); }
    Q_INVOKABLE int scaleMediaRelative(QString id, float factor)
    {
        // The factor is a float, so QML reads back the nearest float: 1.1 comes back as about
        // 1.10000002. Compare such arguments with a tolerance. The stored placement is not scaled.
        Record("scaleMediaRelative", {id, factor});
        return 0;
    }
    Q_INVOKABLE void deleteMedia(QString id) { Record("deleteMedia", {id}); }
    Q_INVOKABLE int flipInfo(QString id)
    {
        Record("flipInfo", {id});
        return 0;
    }
    Q_INVOKABLE void createStack(QString id) { Record("createStack", {id}); }
    Q_INVOKABLE void startStackEditing(QString id) { Record("startStackEditing", {id}); }
    Q_INVOKABLE void endStackEditing(QString id) { Record("endStackEditing", {id}); }
    Q_INVOKABLE void removeAllMediaFromStack(QString id) { Record("removeAllMediaFromStack", {id}); }
    Q_INVOKABLE bool reorderSingleStackItem(QString id, QString moved, QString preceding)
    {
        Record("reorderSingleStackItem", {id, moved, preceding});
        // Reports success without reordering anything.
        return true;
    }
    Q_INVOKABLE void setStackFocusElement(QString id, QString focus) { Record("setStackFocusElement", {id, focus}); }
    // The video commands only log. No state signal answers them, so a test that needs the item to
    // react must emit videoPlaying, videoPaused and the like itself.
    Q_INVOKABLE void playVideo(QString id) { Record("playVideo", {id}); }
    Q_INVOKABLE void pauseVideo(QString id) { Record("pauseVideo", {id}); }
    Q_INVOKABLE void seekVideo(QString id, int position) { Record("seekVideo", {id, position}); }
    Q_INVOKABLE void setVideoLoop(QString id, bool enabled) { Record("setVideoLoop", {id, enabled}); }
    Q_INVOKABLE void setVideoMute(QString id, bool muted) { Record("setVideoMute", {id, muted}); }
    Q_INVOKABLE void setVideoVolume(QString id, float volume) { Record("setVideoVolume", {id, volume}); }

signals:
    // Emitted by the generated property setter when QML assigns a different myUserType.
    void myUserTypeChanged();
    void allPositionsChanged();
    void closeAllMenus();
    void mediaMenuOpen(QString aMediaId);
    void mediaWillChangeContainer(QString aMediaId, int aNewMediaArea);
    void enterFullScreenPreview(QString mediaId);
    void disableFullScreenPreview();
    void dropProposalClear(int mediaArea);
    void draggingOverStack(QString aStackId, QString aMediaId, float aX, float aY);
    void stackFocusChanged(QString aStackId, QString aMediaId);
    void sigThumbnail(QString mediaId);
    void requestAlternateScrapingWindow(QString mediaId);
    void videoTotalTime(QString videoMediaId, int totalSeconds);
    void videoPlaying(QString videoMediaId);
    void videoPaused(QString videoMediaId);
    void videoPosition(QString videoMediaId, int positionSeconds);
    void videoLoopState(QString videoMediaId, bool isEnabled);
    void videoMuteState(QString videoMediaId, bool isEnabled);
    void videoVolumeChanged(QString videoMediaId, float volume);
    void videoError(QString videoMediaId, QString errorMessage);

private:
    // The initial values double as the answer for unknown ids.
    struct Place {
        int area = 3;
        QRectF rect;
        qreal stacking = 0.2;
    };

    // Appends one entry in call order. seekVideo("v1", 12) becomes {name: "seekVideo", args:
    // ["v1", 12]}; a command without arguments gets an empty args list, so args.length is still
    // valid.
    void Record(const char* name, const QVariantList& args)
    {
        m_calls.append(
            QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("args"), args}});
    }

    QVariantList m_calls;
    QHash<QString, Place> m_places;
    QString m_userType = QStringLiteral("Participant");
    bool m_dragging = false;
};

// The connecting logic as the media item reads it for the screen metrics.
class IdleConnectingLogic : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE bool getIsMobile() const { return false; }
};

// Qt Quick Test builds this object before the application object and the first engine, and it
// outlives them, so the constructor must not depend on a running application.
class Setup : public QObject {
    Q_OBJECT

public:
    Setup()
    {
        // Resources and value types have to be registered before any QML that uses them loads.
        RegisterQmlResources();
        RegisterVantorraQmlValueTypes();
        m_styleLogic.Attach(new VantorraStyleLogic());
        m_styleLogic->Initialize();
        m_textLogic.Attach(new VantorraTextLogic());
        m_textLogic->Initialize();
    }

public slots:
    // Qt Quick Test finds this slot by its name and calls it for each engine before the test file
    // loads; renaming it would leave the context properties unset.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QQmlContext* context = engine->rootContext();
        // The context does not take ownership; every engine gets pointers to the same objects,
        // held by this class.
        context->setContextProperty(QStringLiteral("connectingLogic"), &m_connectingLogic);
        context->setContextProperty(QStringLiteral("vantorraLogic"), &m_sessionLogic);
        context->setContextProperty(QStringLiteral("styleLogic"), m_styleLogic.Get());
        context->setContextProperty(QStringLiteral("textLogic"), m_textLogic.Get());
    }

private:
    IdleConnectingLogic m_connectingLogic;
    RecordingSessionLogic m_sessionLogic;
    RefHolder<VantorraStyleLogic> m_styleLogic;
    RefHolder<VantorraTextLogic> m_textLogic;
};

// Expands to main(), which creates Setup and runs the tests under the name CanvasItems.
QUICK_TEST_MAIN_WITH_SETUP(CanvasItems, Setup)

#include "CanvasQuickTestMain.moc"
