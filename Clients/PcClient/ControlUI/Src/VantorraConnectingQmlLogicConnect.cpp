// The connect flow of VantorraConnectingQmlLogic: fetch the display's
// authentication requirements, offer or demand an upgrade, ask the user for
// what the display needs, connect; cancel, disconnect and the upgrade.
#include "VantorraConnectingQmlLogic.h"

#include "Diagnostics.h"
#include "FunctionGuard.h"
#include "IConnection.h"
#include "LogLevels.h"
#include "LogRecord.h"
#include "MOReader.h"

#include <QByteArray>
#include <QDebug>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>
#include <QtConcurrent>

#include <algorithm>
#include <mutex>
#include <type_traits>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// This client is 1.3.1.0; versions pack four 16-bit parts, major first.
constexpr uint64_t kClientVersion = 0x0001000300010000ull;
// The product whose displays may upgrade this client.
const char kUpgradableProduct[] = "Zephrane";
const char kUiContext[] = "Client UI - ";
// Longest formatted message, in bytes.
constexpr int kMaxMessageBytes = 2047;
// Most of a typed address that a refusal repeats.
constexpr int kMaxEchoedChars = 64;

QString Translate(const char* context, const char* message)
{
    return QString::fromStdString(MOReaderSingleton::GetInstance()->pgettext(context, message));
}

bool IsNewerThanClient(uint64_t version)
{
    return version > kClientVersion;
}

// 1 to maxDigits decimal digits and nothing else.
bool IsDecimal(const QString& text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Dotted decimal a.b.c.d, each part 0 to 255, not 0.0.0.0; 0 otherwise.
uint32_t ParseIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return 0;
    }
    uint32_t address = 0;
    for (const QString& part : parts) {
        if (!IsDecimal(part, 3) || part.toUInt() > 255) {
            return 0;
        }
        address = (address << 8) | part.toUInt();
    }
    return address;
}

// A decimal port 1 to 65535; 0 for anything else.
uint16_t ParsePort(const QString& text)
{
    if (!IsDecimal(text, 5) || text.toUInt() > 0xFFFF) {
        return 0;
    }
    return static_cast<uint16_t>(text.toUInt());
}

// Most of a typed text that a message repeats: the first kMaxEchoedChars
// characters, then an ellipsis when there was more.
QString Echoed(const QString& typed)
{
    if (typed.size() <= kMaxEchoedChars) {
        return typed;
    }
    // Not between the two halves of a surrogate pair.
    const int kept = typed.at(kMaxEchoedChars - 1).isHighSurrogate() ? kMaxEchoedChars - 1 : kMaxEchoedChars;
    return typed.left(kept) + QChar(0x2026);
}

// The catalogue's format for a message about one display, used only when it
// has the English text's one "%s" and nothing else to format; the result is
// cut on a character boundary.
QString FormatWithDisplayName(const char* english, const QString& displayName)
{
    QString format = Translate("", english);
    if (format.count(QStringLiteral("%s")) != 1 || format.count(QLatin1Char('%')) != 1) {
        format = QString::fromUtf8(english);
    }
    QByteArray bytes = format.replace(QStringLiteral("%s"), displayName).toUtf8();
    if (bytes.size() > kMaxMessageBytes) {
        int end = kMaxMessageBytes;
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
            --end;
        }
        bytes.truncate(end);
    }
    return QString::fromUtf8(bytes);
}

// Qt's pool and futures pass tasks and results between threads under Qt's
// own locks, which ThreadSanitizer cannot see (Qt is not instrumented).
// Passing through this lock on both sides as well shows it the hand-off.
std::mutex& HandOffLock()
{
    static std::mutex lock;
    return lock;
}

void PassHandOff()
{
    std::lock_guard<std::mutex> pass(HandOffLock());
}

// Runs `task` on `pool`: the task sees what this thread did before, and
// whoever passes the hand-off after the task ends sees what it did.
template <class Task>
auto RunInPool(QThreadPool* pool, Task task)
{
    std::lock_guard<std::mutex> handOff(HandOffLock());
    return QtConcurrent::run(pool, [task]() mutable {
        PassHandOff();
        if constexpr (std::is_void_v<decltype(task())>) {
            task();
            PassHandOff();
        } else {
            auto result = task();
            PassHandOff();
            return result;
        }
    });
}

}  // namespace

template <class Call>
void VantorraConnectingQmlLogic::RunAttemptCall(Call call, AttemptHandler handler)
{
    const uint64_t attempt = m_attempt;
    IConnectingClientLayer* clientLayer = m_clientLayer.get();
    auto* watcher = new QFutureWatcher<AttemptResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, handler] {
        PassHandOff();
        const AttemptResult outcome = watcher->result();
        watcher->deleteLater();
        // A cancelled or replaced attempt's result changes nothing.
        if (outcome.attempt == m_attempt) {
            (this->*handler)(outcome);
        }
    });
    watcher->setFuture(RunInPool(&m_pool, [this, clientLayer, attempt, call] {
        AttemptResult outcome;
        outcome.attempt = attempt;
        // A call of an attempt cancelled or replaced while it was queued
        // would only hold up the calls behind it.
        if (BeginCall(attempt)) {
            // Ended on every way out, so no later abort takes it for running.
            struct Ended {
                VantorraConnectingQmlLogic* logic;
                ~Ended() { logic->EndCall(); }
            } ended{this};
            call(clientLayer, outcome);
        }
        return outcome;
    }));
}

bool VantorraConnectingQmlLogic::BeginCall(uint64_t attempt)
{
    std::unique_lock<std::mutex> lock(m_callLock);
    // An abort that has already looked at the call before this one may still
    // be reaching the connection this call would open.
    m_abortDone.wait(lock, [this] { return !m_aborting; });
    if (m_attempt.load() != attempt) {
        return false;
    }
    m_callUnderWay = attempt;
    return true;
}

void VantorraConnectingQmlLogic::EndCall()
{
    std::lock_guard<std::mutex> lock(m_callLock);
    m_callUnderWay = 0;
}

void VantorraConnectingQmlLogic::WaitForCalls()
{
    m_pool.waitForDone();
    m_abortPool->waitForDone();
    PassHandOff();
}

void VantorraConnectingQmlLogic::AbortCallsUpTo(uint64_t attempt)
{
    {
        std::lock_guard<std::mutex> lock(m_callLock);
        if (m_callUnderWay == 0 || m_callUnderWay > attempt) {
            return;
        }
        m_aborting = true;
    }
    m_clientLayer->AbortConnecting();
    {
        std::lock_guard<std::mutex> lock(m_callLock);
        m_aborting = false;
    }
    m_abortDone.notify_all();
}

void VantorraConnectingQmlLogic::connectToDisplay(QString displayId)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    emit connectionInProgress(Text(&TextModel::GetAuthenticatingText));
    ++m_attempt;
    m_fetched.reset();
    m_upgradeOffered = false;
    m_target = AttemptTarget();
    m_target.display.id = UUID(displayId.toStdString());
    CommonDisplayInfo_t display;
    if (!m_clientLayer->GetDisplayInfo(m_target.display.id, &display)) {
        emit errorOccured(Translate(kUiContext, "Connection Error"),
                          Translate(kUiContext, "Unable to connect to display"));
        emit displayFound(false);
        return;
    }
    m_target.display = display;
    RunAttemptCall(
        [display](IConnectingClientLayer* clientLayer, AttemptResult& outcome) {
            outcome.result = clientLayer->FetchAuthenticationInfo(display, &outcome.authInfo);
            clientLayer->GetConnectedDisplayInfo(&outcome.display);
        },
        &VantorraConnectingQmlLogic::OnFetchReturned);
    emit displayFound(true);
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::connectToIpAddress(QString inputIp)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    // A pasted address often brings a space or a line end with it, which the
    // field does not show.
    inputIp = inputIp.trimmed();
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Auto-Connecting to a display");
    // Refused as typed, before anything starts: a slip must not reach
    // another display.
    const QString refusal = AddressRefusal(inputIp);
    if (!refusal.isEmpty()) {
        emit errorOccured(Translate(kUiContext, "Connection Error"), refusal);
        return;
    }
    emit connectionInProgress(Text(&TextModel::GetConnectingEllipsisText));
    ++m_attempt;
    m_fetched.reset();
    m_upgradeOffered = false;
    m_target = AttemptTarget();

    uint32_t address = 0;
    uint16_t port = 0;
    if (!inputIp.contains(QLatin1Char(':'))) {
        address = ParseIpv4(inputIp);
        port = kDefaultDisplayPort;
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "IP = %08x  Port = %d", address, port);
    } else {
        const QStringList parts = inputIp.split(QLatin1Char(':'));
        const QString portText = parts.value(1);
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "IP = %s   Port = %s", parts.value(0).toUtf8().constData(),
                  portText.toUtf8().constData());
        if (parts.size() == 2) {
            address = ParseIpv4(parts.value(0));
            port = portText.isEmpty() ? kDefaultDisplayPort : ParsePort(portText);
        }
    }
    if (address == 0 || port == 0) {
        EmitConnectionError("Error establishing connection to display.");
        return;
    }
    m_target.ipv4Address = address;
    m_target.port = port;
    RunAttemptCall(
        [address, port](IConnectingClientLayer* clientLayer, AttemptResult& outcome) {
            outcome.result = clientLayer->FetchAuthenticationInfo(address, port, &outcome.authInfo);
            clientLayer->GetConnectedDisplayInfo(&outcome.display);
        },
        &VantorraConnectingQmlLogic::OnFetchReturned);
    FUNCTION_GUARD_END
}

QString VantorraConnectingQmlLogic::AddressRefusal(const QString& typed)
{
    // Four numbers 0 to 255 separated by full stops, then maybe a colon and
    // a port; with nothing after the colon (an automatic connection without
    // one), the display's usual port.
    static const QRegularExpression address(QStringLiteral(
        "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$"));
    const int colon = typed.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? typed : typed.left(colon);
    std::string text;
    if (!address.match(host).hasMatch()) {
        // An address with a port has one colon after it; with none before
        // the colon or more than one (IPv6, which is not taken), all that
        // was typed is the address.
        const QString named = host.isEmpty() || typed.count(QLatin1Char(':')) > 1 ? typed : host;
        // Cut, so that a pasted page does not become the message; the mark
        // shows that it was.
        m_textModel->GetNotAnIpAddressText(Echoed(named).toStdString(), text);
    } else if (colon >= 0 && colon + 1 < typed.size() && ParsePort(typed.mid(colon + 1)) == 0) {
        m_textModel->GetPortOutOfRangeText(text);
    }
    return QString::fromStdString(text);
}

void VantorraConnectingQmlLogic::EmitConnectionError(const char* message)
{
    emit errorOccured(Translate(kUiContext, "Connection Error"), Translate(kUiContext, message));
}

void VantorraConnectingQmlLogic::OnFetchReturned(const AttemptResult& outcome)
{
    m_fetched = std::make_unique<AttemptResult>(outcome);
    AuthInfoReturned();
}

void VantorraConnectingQmlLogic::AuthInfoReturned()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    if (!m_fetched || m_fetched->attempt != m_attempt) {
        return;
    }
    const DisplayInformation& display = m_fetched->display;
    const QString displayName = QString::fromStdString(display.name);
    if (m_upgradeOffered) {
        // Declined: connect without asking again.
        m_upgradeOffered = false;
    } else {
        bool allowUpdates = false;
        if (Failed(m_clientLayer->GetAllowClientUpdates(&allowUpdates))) {
            allowUpdates = false;
        }
        // Without a key no installer could be verified: this client cannot
        // receive updates, so none is offered.
        allowUpdates = allowUpdates && m_clientLayer->HasUpgradeKey();
        bool checkForUpdates = true;
        if (Failed(m_clientLayer->GetCheckForUpdates(&checkForUpdates))) {
            checkForUpdates = true;
        }
        const bool upgradableProduct = display.product == kUpgradableProduct;
        if (IsNewerThanClient(display.minimumClientVersion)) {
            if (allowUpdates && upgradableProduct) {
                emit connectionAttemptCanceled(QStringLiteral("Self"));
                emit upgradeRequired(displayName);
            } else if (allowUpdates) {
                emit errorOccured(Translate("", "Error updating the app"),
                                  Translate("",
                                            "Unable to upgrade to a different product.  Please exit and "
                                            "download the new app directly from the display."));
            } else {
                emit errorOccured(Translate("", "Update Required"),
                                  FormatWithDisplayName("%s requires a new version of Vantorra in order to "
                                                        "connect.  Your device is not able to receive automatic "
                                                        "updates, please contact your system administrator.",
                                                        displayName));
            }
            return;
        }
        if (allowUpdates && checkForUpdates && upgradableProduct && IsNewerThanClient(display.softwareVersion)) {
            emit connectionAttemptCanceled(QStringLiteral("Self"));
            emit upgradeAvailable(displayName);
            m_upgradeOffered = true;
            return;
        }
    }

    // The listed display as it stands now; an attempt by address finds none.
    CommonDisplayInfo_t listed;
    m_clientLayer->GetDisplayInfo(m_target.display.id, &listed);
    m_target.display = listed;
    if (Connection::HasItsOwnMessage(m_fetched->result)) {
        // Not the network's fault, or not only: the user is told what stands
        // in the way.
        emit errorOccured(Translate(kUiContext, "Connection Error"),
                          QString::fromStdString(m_clientLayer->GetConnectionErrorMsgFromResult(m_fetched->result)));
        return;
    }
    if (m_fetched->result != RESULT_OK) {
        EmitConnectionError("Error establishing connection to display.");
        return;
    }
    const QString connecting = Text(&TextModel::GetConnectingEllipsisText);
    const IConnection::AuthenticationInfoStruct& auth = m_fetched->authInfo;
    switch (auth.authenticationMode) {
    case 0:
        emit connectionInProgress(connecting);
        StartConnect(QString(), QString(), QString());
        break;
    case 1:
        emit authDataNeeded(true, false, false);
        break;
    case 2:
        if (auth.passwordRequired) {
            emit authDataNeeded(false, false, true);
        } else {
            emit connectionInProgress(connecting);
            StartConnect(QStringLiteral("MODERATOR"), QString(), QString());
        }
        break;
    case 3:
        emit authDataNeeded(false, true, auth.passwordRequired);
        break;
    default:
        break;
    }
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::provideAuthData(QString sessionKey, bool isAnon, bool isParticipant, bool isPresenter,
                                                 QString userPassword, bool didCancel)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    (void)isAnon;
    if (didCancel) {
        return;
    }
    // An answer to a prompt of an attempt that has since ended.
    if (!m_fetched || m_fetched->attempt != m_attempt) {
        return;
    }
    QString role;
    if (isParticipant) {
        emit connectionInProgress(Text(&TextModel::GetWaitingForConnectionToBeApprovedText));
        role = QStringLiteral("GUEST");
    } else {
        emit connectionInProgress(Text(&TextModel::GetConnectingEllipsisText));
        if (isPresenter) {
            role = QStringLiteral("MODERATOR");
        }
    }
    CommonDisplayInfo_t listed;
    m_clientLayer->GetDisplayInfo(m_target.display.id, &listed);
    m_target.display = listed;
    StartConnect(role, userPassword, sessionKey);
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::StartConnect(const QString& role, const QString& password, const QString& screenKey)
{
    AuthArguments_t args;
    m_clientLayer->GetDisplayName(&args.userName);
    args.role = role.toStdString();
    args.password = password.toStdString();
    args.screenKey = screenKey.toStdString();
    const AttemptTarget target = m_target;
    RunAttemptCall(
        [target, args](IConnectingClientLayer* clientLayer, AttemptResult& outcome) {
            outcome.result = target.ipv4Address != 0
                                 ? clientLayer->ConnectToDisplay(target.ipv4Address, target.port, args)
                                 : clientLayer->ConnectToDisplay(target.display, args);
        },
        &VantorraConnectingQmlLogic::OnConnectReturned);
}

void VantorraConnectingQmlLogic::OnConnectReturned(const AttemptResult& outcome)
{
    FUNCTION_GUARD_BEGIN
    // Accepted: the session, or a moderator's refusal, arrives from the client
    // layer.
    if (outcome.result == RESULT_OK) {
        return;
    }
    const QString message = QString::fromStdString(m_clientLayer->GetConnectionErrorMsgFromResult(outcome.result));
    const QString type = outcome.result == RESULT_CONNECTIONS_AUTO_REJECTED ? Text(&TextModel::GetDisplayLockedText)
                                                                            : Translate(kUiContext, "Connection Error");
    emit errorOccured(type, message);
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::cancelInProgressConnection()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    const uint64_t cancelled = m_attempt++;
    m_fetched.reset();
    m_upgradeOffered = false;
    IConnectingClientLayer* clientLayer = m_clientLayer.get();
    // The call under way ends at once instead of holding up the cancel
    // queued behind it.
    RunInPool(m_abortPool, [this, cancelled] { AbortCallsUpTo(cancelled); });
    RunInPool(&m_pool, [clientLayer] { clientLayer->CancelConnection(); });
    emit connectionAttemptCanceled(QStringLiteral("Self"));
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::disconnectFromDisplay()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    // The session's end arrives from the client layer.
    IConnectingClientLayer* clientLayer = m_clientLayer.get();
    RunInPool(&m_pool, [clientLayer] { clientLayer->DisconnectFromDisplay(); });
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::handleUrlRequest(QUrl url)
{
    FUNCTION_GUARD_BEGIN
    qCDebug(lcVantorraDiagnostics) << "Received url open request.";
    const QUrlQuery query(url);
    const QString ip = query.queryItemValue(QStringLiteral("ip"));
    const QString port = query.queryItemValue(QStringLiteral("port"));
    qCDebug(lcVantorraDiagnostics, "received url: %s ip: %s port: %s", query.toString().toUtf8().constData(),
            ip.toUtf8().constData(), port.toUtf8().constData());
    emit autoConnectRequest(ip, port);
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::performUpgrade()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    if (m_upgradeThread) {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "An upgrade download is already running.");
        return;
    }
    bool allowUpdates = false;
    if (Failed(m_clientLayer->GetAllowClientUpdates(&allowUpdates)) || !allowUpdates ||
        !m_clientLayer->HasUpgradeKey()) {
        return;
    }
    DisplayInformation display;
    m_clientLayer->GetConnectedDisplayInfo(&display);
    if (display.product == kUpgradableProduct && IsNewerThanClient(display.softwareVersion)) {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Downloading upgrade installer for version: %llu",
                  static_cast<unsigned long long>(display.softwareVersion));
        m_upgradeThread = m_clientLayer->CreateUpgradeDownload(display);
        if (m_upgradeThread && Succeeded(m_upgradeThread->Start())) {
            m_upgradeProgressTimer = std::make_unique<QTimer>();
            connect(m_upgradeProgressTimer.get(), &QTimer::timeout, this,
                    &VantorraConnectingQmlLogic::getUpgradeProgress);
            m_upgradeProgressTimer->start(200);
            return;
        }
        m_upgradeThread.reset();
    }
    emit upgradeCanceled();
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::getUpgradeProgress()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    if (!m_upgradeThread) {
        return;
    }
    bool running = false;
    int percent = 0;
    std::string error;
    m_upgradeThread->GetProgress(&running, &percent, &error);
    emit upgradeProgress(percent);
    if (!error.empty()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Error installing upgrade: %s", error.c_str());
        emit upgradeError(QString::fromStdString(error));
        m_upgradeProgressTimer->stop();
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Downloading upgrade installer progress: %d, %d, %s", running ? 1 : 0, percent,
              error.c_str());
    if (!m_upgradeThread->IsRunning()) {
        m_upgradeProgressTimer->stop();
    }
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::cancelUpgrade()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    StopUpgrade();
    emit upgradeCanceled();
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::StopUpgrade()
{
    if (m_upgradeThread) {
        m_upgradeThread->Stop();
        m_upgradeThread.reset();
    }
    m_upgradeProgressTimer.reset();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
