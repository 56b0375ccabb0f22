// The QML test runner for the screens' own logic (tests in ./qml) and for
// the connected screen's media, stack and video items (./canvas-qml); the
// folder comes with -input. The QML resources, the value types, the real
// style and text logic, and recording stand-ins for the connecting, settings
// and session logic as context properties. Each stand-in writes every call
// into `calls`, which the tests read and clear.
#include "ItemPlacement.h"
#include "PendingConnectionQStruct.h"
#include "QmlResources.h"
#include "RefHolder.h"
#include "VantorraQmlTypes.h"
#include "VantorraStyleLogic.h"
#include "VantorraTextLogic.h"

#include <QDesktopServices>
#include <QHash>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRectF>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQuickTest>

#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

// Records the calls the screens make on "connectingLogic" and lets a test
// raise its signals.
class RecordingConnectingLogic : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(QVariantList discoveredList READ empty CONSTANT)
    Q_PROPERTY(QVariantList appliedTags READ empty CONSTANT)
    Q_PROPERTY(QVariantList discoveredTags READ empty CONSTANT)
    Q_PROPERTY(QVariantList discoveredTagsModel READ empty CONSTANT)
    Q_PROPERTY(int filteredTagsCount READ zero CONSTANT)
    Q_PROPERTY(int filteredDisplaysCount READ zero CONSTANT)
    Q_PROPERTY(int allDisplaysCount READ zero CONSTANT)
    Q_PROPERTY(bool tagsEnabled READ no CONSTANT)

public:
    // These three signals can be raised from QML, where a signal is called like a method, and a
    // signal has no body to record in. The connections put them into `calls` in order with the
    // commands around them.
    RecordingConnectingLogic()
    {
        connect(this, &RecordingConnectingLogic::disconnectPushed, [this] { Record("disconnectPushed()"); });
        connect(this, &RecordingConnectingLogic::disconnectDismissed, [this] { Record("disconnectDismissed()"); });
        connect(this, &RecordingConnectingLogic::firstRunDone, [this] { Record("firstRunDone()"); });
    }

    // The property has no change signal, so a binding on it would not update; a test reads it
    // afresh after each step.
    QStringList calls() const { return m_calls; }
    // Stands behind the four list properties. They are CONSTANT, so QML reads empty lists and
    // expects no change.
    QVariantList empty() const { return {}; }
    int zero() const { return 0; }
    bool no() const { return false; }

    Q_INVOKABLE void clearCalls() { m_calls.clear(); }
    Q_INVOKABLE bool getIsMobile() const { return false; }
    Q_INVOKABLE int getPlatformFlag() const { return 1; }
    // With "Lab", 2 and 5 the line reads "applyTag(Lab,2,5)".
    Q_INVOKABLE void applyTag(QString tag, int colorIndex, int count)
    {
        Record(QStringLiteral("applyTag(%1,%2,%3)").arg(tag).arg(colorIndex).arg(count));
    }
    Q_INVOKABLE void unApplyTag(QString tag) { Record("unApplyTag(" + tag + ")"); }
    Q_INVOKABLE void connectToDisplay(QString id) { Record("connectToDisplay(" + id + ")"); }
    Q_INVOKABLE void connectToIpAddress(QString address) { Record("connectToIpAddress(" + address + ")"); }
    Q_INVOKABLE void provideAuthData(QString sessionKey, bool isAnon, bool isParticipant, bool isPresenter,
                                     QString userPassword, bool didCancel)
    {
        // This form of arg puts all the strings in at one go, so a key or password that itself
        // holds "%2" stays as typed. Key 1234 as a participant with password pw gives
        // "provideAuthData(1234,false,true,false,pw,false)".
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
    // From here to autoConnectRequest the signals leave no line in `calls`: a test raises them to
    // play the logic's part, and checks what the screen does in answer.
    void authDataNeeded(bool sessionKey, bool podiumMode, bool globalPassword);
    void connectionInProgress(QString aConnectionMessage);
    void connectionAttemptCanceled(QString cancelSource);
    void connectedToDisplay(QString connectedDisplayName);
    void errorOccured(QString errorType, QString errorMessage);
    void autoConnectRequest(QString ipAddress, QString port);
    void disconnectPushed();
    void disconnectDismissed();
    void firstRunDone();

private:
    // Spelled out because the multi-string arg in provideAuthData takes strings, not bools.
    static QString Flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    void Record(const QString& call) { m_calls.append(call); }

    QStringList m_calls;
};

// Records the calls on "settingsLogic" and keeps what they set; the tests
// set the stored values through the properties.
class RecordingSettingsLogic : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(QString displayName MEMBER m_displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString manualVdsAddress MEMBER m_address NOTIFY manualVdsChanged)
    Q_PROPERTY(uint notificationLevel MEMBER m_level NOTIFY notificationLevelChanged)
    Q_PROPERTY(bool autoShareAudio READ autoShareAudio WRITE setAutoShareAudio NOTIFY autoShareAudioChanged)
    Q_PROPERTY(bool checkForUpdates READ checkForUpdates WRITE setCheckForUpdates NOTIFY checkForUpdatesChanged)
    Q_PROPERTY(bool allowClientUpdates MEMBER m_allowClientUpdates NOTIFY allowClientUpdatesChanged)
    Q_PROPERTY(bool appCacheHasItems MEMBER m_appCacheHasItems NOTIFY scrapingWhiteListChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString releaseDate READ releaseDate CONSTANT)
    Q_PROPERTY(bool isFirstRun MEMBER m_isFirstRun)

public:
    // Lines come from the methods and from writes to autoShareAudio and checkForUpdates. The
    // properties declared with MEMBER are stored by the meta-object without passing through any
    // method, so a test that presets displayName leaves no line.
    QStringList calls() const { return m_calls; }
    bool autoShareAudio() const { return m_autoShareAudio; }
    // Called when QML assigns the property, hence the "autoShareAudio=false" form instead of a
    // call's brackets. There is no silent way in, so a test that presets the value should clear
    // the calls afterwards.
    void setAutoShareAudio(bool value)
    {
        m_calls.append(QStringLiteral("autoShareAudio=") + (value ? "true" : "false"));
        m_autoShareAudio = value;
        // Emitted after the value is stored, since bindings read the property again while the
        // signal is being delivered.
        emit autoShareAudioChanged();
    }
    QString version() const { return QStringLiteral("1.3.1"); }
    QString releaseDate() const { return QStringLiteral("2016-03-04"); }

    Q_INVOKABLE void clearCalls() { m_calls.clear(); }
    Q_INVOKABLE bool getIsFirstRun() const { return m_isFirstRun; }
    // The isFirstRun property has no change signal: bindings on it do not follow this call, and a
    // reader has to ask again.
    Q_INVOKABLE void setIsFirstRun(bool value)
    {
        m_calls.append(QStringLiteral("setIsFirstRun(") + (value ? "true" : "false") + ")");
        m_isFirstRun = value;
    }
    Q_INVOKABLE void requestMruListClear() { m_calls.append(QStringLiteral("requestMruListClear()")); }
    // Keeps the name as well as recording it, so that bindings on displayName show what the screen
    // has just set. Assigning the property instead changes the same field but records nothing.
    Q_INVOKABLE void setDisplayName(QString name)
    {
        m_calls.append("setDisplayName(" + name + ")");
        m_displayName = name;
        emit displayNameChanged();
    }
    Q_INVOKABLE void setManualVdsAddress(QString address)
    {
        m_calls.append("setManualVdsAddress(" + address + ")");
        m_address = address;
        emit manualVdsChanged();
    }
    Q_INVOKABLE void setNotificationLevel(uint level)
    {
        m_calls.append(QStringLiteral("setNotificationLevel(%1)").arg(level));
        m_level = level;
        emit notificationLevelChanged();
    }
    bool checkForUpdates() const { return m_checkForUpdates; }
    // Recorded; a test presets the value with presetCheckForUpdates.
    Q_INVOKABLE void setCheckForUpdates(bool value)
    {
        m_calls.append(QStringLiteral("setCheckForUpdates(") + (value ? "true" : "false") + ")");
        presetCheckForUpdates(value);
    }
    // Assigning the property would go through setCheckForUpdates and leave a line; this stores the
    // value without one, while bindings still hear of it.
    Q_INVOKABLE void presetCheckForUpdates(bool value)
    {
        m_checkForUpdates = value;
        emit checkForUpdatesChanged();
    }
    // Leaves appCacheHasItems as it was. A test that wants the list to look empty afterwards sets
    // that property itself, which raises scrapingWhiteListChanged.
    Q_INVOKABLE void clearScrapingWhiteList() { m_calls.append(QStringLiteral("clearScrapingWhiteList()")); }

signals:
    void displayNameChanged();
    void manualVdsChanged();
    void notificationLevelChanged();
    void autoShareAudioChanged();
    void checkForUpdatesChanged();
    void allowClientUpdatesChanged();
    void scrapingWhiteListChanged();

private:
    // clearCalls empties this list alone; the values below keep what the last test set, so a test
    // that depends on one must set it first.
    QStringList m_calls;
    QString m_displayName = QStringLiteral("Default");
    QString m_address;
    uint m_level = 1;
    bool m_autoShareAudio = true;
    bool m_checkForUpdates = true;
    bool m_allowClientUpdates = true;
    bool m_appCacheHasItems = false;
    bool m_isFirstRun = false;
};

// Records the calls on "vantorraLogic" from the screens and the canvas
// items: each call once, read as text lines ("name(arg,...)", `calls`) or as
// {name, args} records (`callRecords`). The tests set what the queries
// answer: the session's access and remote-view settings, its pending
// connection requests, the window checks and the items' placements.
class RecordingSessionLogic : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(QVariantList callRecords READ callRecords)
    Q_PROPERTY(QString authenticationMode MEMBER m_authenticationMode NOTIFY authenticationModeChanged)
    Q_PROPERTY(QString myUserType MEMBER m_myUserType NOTIFY myUserTypeChanged)
    Q_PROPERTY(bool isRemoteViewEnabled MEMBER m_remoteViewEnabled NOTIFY isRemoteViewEnabledChanged)
    Q_PROPERTY(int pendingConnectionRequests READ pendingConnectionRequests NOTIFY pendingConnectionRequestsChanged)
    // Test settings: what the getters below answer.
    Q_PROPERTY(QString displayAuthenticationMode MEMBER m_displayAuthenticationMode)
    Q_PROPERTY(QString configuredAuthenticationMode MEMBER m_configuredAuthenticationMode)
    Q_PROPERTY(bool remoteViewRuntimeChangesAllowed MEMBER m_remoteViewChangesAllowed)
    Q_PROPERTY(QString displayIpAddress MEMBER m_displayIp)
    Q_PROPERTY(QStringList scrapingWhiteList MEMBER m_whiteList)
    // Without the request objects, as when the list changed under the menu.
    Q_PROPERTY(bool requestObjectsMissing MEMBER m_requestObjectsMissing)
    // What the playback commands answer.
    Q_PROPERTY(int playbackResult MEMBER m_playbackResult)

public:
    // Builds the lines from the records on every read. A call with arguments "v1" and true becomes
    // "setVideoMute(v1,true)", and one without arguments "hideQuickview()". Commas inside an
    // argument are not marked, so a test that must tell arguments apart, or needs their types,
    // reads callRecords.
    QStringList calls() const
    {
        QStringList lines;
        for (const QVariant& call : m_calls) {
            const QVariantMap fields = call.toMap();
            QStringList args;
            for (const QVariant& arg : fields.value(QStringLiteral("args")).toList()) {
                args.append(arg.toString());
            }
            lines.append(fields.value(QStringLiteral("name")).toString() + "(" + args.join(',') + ")");
        }
        return lines;
    }
    QVariantList callRecords() const { return m_calls; }
    // Taken from the list itself, so whatever changes the list must also emit
    // pendingConnectionRequestsChanged, or bindings keep the old count.
    int pendingConnectionRequests() const { return static_cast<int>(m_requests.size()); }

    Q_INVOKABLE bool getIsMobile() const { return false; }
    Q_INVOKABLE void clearCalls() { m_calls.clear(); }

    // The session's connection requests: [{ "name": ..., "id": ... }, ...]
    Q_INVOKABLE void setConnectionRequests(QVariantList requests)
    {
        // The new list replaces the old one entirely. The objects are deleted before the vector is
        // cleared, as it holds plain pointers and would not free them.
        qDeleteAll(m_requests);
        m_requests.clear();
        for (const QVariant& request : requests) {
            const QVariantMap fields = request.toMap();
            // The parent matters beyond freeing what is left at the end: QML takes ownership of a
            // parentless object returned by an invokable method, and could then collect one that
            // m_requests still points to.
            auto* item = new PendingConnectionQStruct(this);
            item->userName = fields.value(QStringLiteral("name")).toString();
            item->userId = fields.value(QStringLiteral("id")).toString();
            m_requests.push_back(item);
        }
        // Once, after the whole list is filled, so a handler sees the final count and can fetch
        // every entry.
        emit pendingConnectionRequestsChanged();
    }
    // With two requests, 0 and 1 give an object, -1 and 2 null. While requestObjectsMissing is set
    // the answer is null for any n, though the count and the two getters below still answer from
    // the list.
    Q_INVOKABLE QObject* getNthConnectionRequest(int n) const
    {
        return m_requestObjectsMissing || n < 0 || n >= pendingConnectionRequests() ? nullptr : m_requests[n];
    }
    Q_INVOKABLE QString getNthConnectionRequestUserName(int n) const
    {
        return n < 0 || n >= pendingConnectionRequests() ? QString() : m_requests[n]->userName;
    }
    Q_INVOKABLE QString getNthConnectionRequestUserId(int n) const
    {
        return n < 0 || n >= pendingConnectionRequests() ? QString() : m_requests[n]->userId;
    }
    // As the display answers: the request goes once the event loop runs.
    Q_INVOKABLE void acceptUserConnection(QString id)
    {
        Record("acceptUserConnection", {id});
        // Queued so that the request outlives the QML handler making this call, which may still be
        // reading it. The lambda takes a copy of the id, as the parameter is gone when it runs. A
        // test has to let the event loop run before it checks the count.
        QMetaObject::invokeMethod(
            this, [this, id] { RemoveRequest(id); }, Qt::QueuedConnection);
    }
    // Unlike an accepted request, a rejected one stays in the list until the test sets a new one.
    Q_INVOKABLE void rejectUserConnection(QString id) { Record("rejectUserConnection", {id}); }
    Q_INVOKABLE void acceptMediaPost(QString id) { Record("acceptMediaPost", {id}); }
    Q_INVOKABLE void rejectMediaPost(QString id) { Record("rejectMediaPost", {id}); }
    Q_INVOKABLE bool getMediaOnScrapingWhiteList(QString id) const { return m_whiteList.contains(id); }
    // Does not touch the list that getMediaOnScrapingWhiteList looks in; the answer changes when
    // the test writes scrapingWhiteList.
    Q_INVOKABLE void addMediaToScrapingWhiteList(QString id) { Record("addMediaToScrapingWhiteList", {id}); }
    Q_INVOKABLE QString getDisplayIpAddress() const { return m_displayIp; }
    Q_INVOKABLE bool getRemoteViewRuntimeChangesAllowed() const { return m_remoteViewChangesAllowed; }
    // isRemoteViewEnabled keeps its value: the test writes that property when the screen is to see
    // the change take effect.
    Q_INVOKABLE void setRemoteViewEnabled(bool value) { Record("setRemoteViewEnabled", {value}); }
    Q_INVOKABLE QString getDisplayAuthenticationMode() const { return m_displayAuthenticationMode; }
    // Answers from configuredAuthenticationMode, not from the authenticationMode property. With
    // displayAuthenticationMode there are three separate values, and setting one leaves the others
    // alone.
    Q_INVOKABLE QString getAuthenticationMode() const { return m_configuredAuthenticationMode; }
    Q_INVOKABLE void setDisplayRuntimeAuthenticationMode(QString mode)
    {
        Record("setDisplayRuntimeAuthenticationMode", {mode});
    }

    // What getMediaDestPos and getDestArea answer for one item id.
    Q_INVOKABLE void clearPlacements() { m_places.clear(); }
    Q_INVOKABLE void setPlacement(QString id, int area, qreal x, qreal y, qreal w, qreal h, qreal stacking)
    {
        // A second placement for the same id replaces the first. No signal goes out, so a test
        // raises allPositionsChanged itself if the items are to be told.
        m_places.insert(id, Place{area, QRectF(x, y, w, h), stacking});
    }
    // An id without a placement gets an empty rectangle at 0,0. The position is the same with or
    // without `bucket`.
    Q_INVOKABLE QRectF getMediaDestPos(QString id, bool bucket = false)
    {
        Q_UNUSED(bucket);
        return m_places.value(id, Place{}).rect;
    }
    // A pair, area first and stacking second, which QML reads by index. An id without a placement
    // gives 3 and 0.2.
    Q_INVOKABLE QVariantList getDestArea(QString id)
    {
        const Place place = m_places.value(id, Place{});
        return {place.area, place.stacking};
    }
    // Finds the placement by the item's objectName, so a test item must carry its id there. The
    // placing itself is done by ItemPlacement, so this path runs more than recording code. The
    // item must not be null.
    Q_INVOKABLE bool placeItem(QQuickItem* item)
    {
        const Place place = m_places.value(item->objectName(), Place{});
        return ItemPlacement::Apply(item, place.rect, place.area, place.stacking);
    }
    Q_INVOKABLE bool isUserCurrentlyDragging() { return m_dragging; }

    Q_INVOKABLE void mediaDragBegin(QString id, int area, float hotX, float hotY)
    {
        // Holds until mediaDragEnd, whatever the id. clearCalls does not reset it, so a test that
        // leaves a drag open passes it on to the next one.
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
        // Recorded before the signal goes out: its handlers run inside the emit, and any calls
        // they make then follow this one in the list.
        Record("triggerCloseAllMenus", {});
        emit closeAllMenus();
    }
    // Raises mediaMenuOpen with the id, so a listener can tell which item's menu was opened.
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
        // The answer is a fixed 0; playbackResult applies to the video commands alone.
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
    // Reports success without keeping any order, so a test checks the recorded ids and not a
    // changed stack.
    Q_INVOKABLE bool reorderSingleStackItem(QString id, QString moved, QString preceding)
    {
        Record("reorderSingleStackItem", {id, moved, preceding});
        return true;
    }
    Q_INVOKABLE void setStackFocusElement(QString id, QString focus) { Record("setStackFocusElement", {id, focus}); }
    // This and the five commands below change no state and raise no signal. A test sends
    // videoPlaying, videoPosition and the like itself, and sets playbackResult to try another
    // answer.
    Q_INVOKABLE int playVideo(QString id) { return Playback("playVideo", {id}); }
    Q_INVOKABLE int pauseVideo(QString id) { return Playback("pauseVideo", {id}); }
    Q_INVOKABLE int seekVideo(QString id, int position) { return Playback("seekVideo", {id, position}); }
    Q_INVOKABLE int setVideoLoop(QString id, bool enabled) { return Playback("setVideoLoop", {id, enabled}); }
    Q_INVOKABLE int setVideoMute(QString id, bool muted) { return Playback("setVideoMute", {id, muted}); }
    Q_INVOKABLE int setVideoVolume(QString id, float volume) { return Playback("setVideoVolume", {id, volume}); }

signals:
    void authenticationModeChanged();
    void myUserTypeChanged();
    void isRemoteViewEnabledChanged();
    void pendingConnectionRequestsChanged();
    // A QML handler can use a signal's parameters by the names declared here, so renaming one
    // breaks such handlers at run time while this file still compiles.
    void myAppWindowPublished(QString qStrMediaId);
    void requestAlternateScrapingWindow(QString qStrMediaId);
    void sigThumbnail(QString mediaId);
    void allPositionsChanged();
    void closeAllMenus();
    void mediaMenuOpen(QString aMediaId);
    void mediaWillChangeContainer(QString aMediaId, int aNewMediaArea);
    void enterFullScreenPreview(QString mediaId);
    void disableFullScreenPreview();
    void dropProposal(int mediaArea, float dropx, float dropy, float dropw, float droph);
    void dropProposalClear(int mediaArea);
    void draggingOverStack(QString aStackId, QString aMediaId, float aX, float aY);
    void stackFocusChanged(QString aStackId, QString aMediaId);
    void videoTotalTime(QString videoMediaId, int totalSeconds);
    void videoPlaying(QString videoMediaId);
    void videoPaused(QString videoMediaId);
    void videoPosition(QString videoMediaId, int positionSeconds);
    void videoLoopState(QString videoMediaId, bool isEnabled);
    void videoMuteState(QString videoMediaId, bool isEnabled);
    void videoVolumeChanged(QString videoMediaId, float volume);
    void videoError(QString videoMediaId, QString errorMessage);

private:
    // The defaults are also the answer for an id that was never placed.
    struct Place {
        int area = 3;
        QRectF rect;
        qreal stacking = 0.2;
    };

    // Keeps the arguments as variants, so in callRecords numbers and bools reach the tests with
    // their types.
    void Record(const char* name, const QVariantList& args)
    {
        m_calls.append(
            QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("args"), args}});
    }
    int Playback(const char* name, const QVariantList& args)
    {
        Record(name, args);
        return m_playbackResult;
    }
    // Takes out the first request with this id. If none is left, as when the list was replaced
    // before the queued call ran, nothing changes and no signal goes out.
    void RemoveRequest(const QString& id)
    {
        for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
            if ((*it)->userId == id) {
                delete *it;
                m_requests.erase(it);
                // After the erase, so that handlers read the shortened list. The return must
                // follow, because the erase has made the iterator invalid.
                emit pendingConnectionRequestsChanged();
                return;
            }
        }
    }

    QVariantList m_calls;
    // The pointers are owned through their QObject parent; deleting one means taking it out of
    // here in the same step.
    std::vector<PendingConnectionQStruct*> m_requests;
    QHash<QString, Place> m_places;
    QString m_authenticationMode = QStringLiteral("Open");
    QString m_myUserType = QStringLiteral("Host");
    bool m_remoteViewEnabled = false;
    QString m_displayAuthenticationMode = QStringLiteral("Open");
    QString m_configuredAuthenticationMode = QStringLiteral("Open");
    bool m_remoteViewChangesAllowed = true;
    QString m_displayIp;
    QStringList m_whiteList;
    bool m_requestObjectsMissing = false;
    bool m_dragging = false;
    int m_playbackResult = 0;
};

// Takes the URLs the screens open in the web browser.
class RecordingUrlHandler : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList urls READ urls)

public:
    QStringList urls() const { return m_urls; }
    Q_INVOKABLE void clear() { m_urls.clear(); }

public slots:
    // QDesktopServices calls this by the name given in Setup, through the meta-object. It must
    // stay a slot taking a QUrl, and a rename here needs one there.
    void open(const QUrl& url) { m_urls.append(url.toString()); }

private:
    QStringList m_urls;
};

// One object serves the whole run. The runner makes an engine for each test file, while the logic
// objects stay the same, so recorded calls and changed settings carry over from file to file
// unless a test clears them.
class Setup : public QObject {
    Q_OBJECT

public:
    Setup()
    {
        // Resources and types have to be registered before an engine loads the first QML that uses
        // them; the constructor runs ahead of any engine.
        RegisterQmlResources();
        RegisterVantorraQmlValueTypes();
        m_styleLogic.Attach(new VantorraStyleLogic());
        m_styleLogic->Initialize();
        m_textLogic.Attach(new VantorraTextLogic());
        m_textLogic->Initialize();
        // Covers http alone: a URL with another scheme does not reach the recorder.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urlHandler, "open");
    }
    // The handler is registered by pointer. This body runs before the members are destroyed, so
    // the pointer is gone before m_urlHandler is.
    ~Setup() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

public slots:
    // The runner looks this slot up by name and calls it before the file's QML is loaded. The
    // property names set here are the ones the QML uses; a misspelt one shows up as a
    // ReferenceError at run time, not when compiling.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("connectingLogic"), &m_connectingLogic);
        context->setContextProperty(QStringLiteral("settingsLogic"), &m_settingsLogic);
        context->setContextProperty(QStringLiteral("vantorraLogic"), &m_sessionLogic);
        context->setContextProperty(QStringLiteral("urlHandler"), &m_urlHandler);
        context->setContextProperty(QStringLiteral("styleLogic"), m_styleLogic.Get());
        context->setContextProperty(QStringLiteral("textLogic"), m_textLogic.Get());
    }

private:
    // The contexts hold plain pointers to these and take no ownership, so they have to live as
    // long as any engine does; as members of Setup they last for the run.
    RecordingConnectingLogic m_connectingLogic;
    RecordingSettingsLogic m_settingsLogic;
    RefHolder<VantorraStyleLogic> m_styleLogic;
    RefHolder<VantorraTextLogic> m_textLogic;
    RecordingSessionLogic m_sessionLogic;
    RecordingUrlHandler m_urlHandler;
};

// Supplies main(). The moc output is included after it because the Q_OBJECT classes are defined in
// this source file, and moc's code needs their full definitions.
QUICK_TEST_MAIN_WITH_SETUP(ControlUiQml, Setup)

#include "QuickTestMain.moc"
