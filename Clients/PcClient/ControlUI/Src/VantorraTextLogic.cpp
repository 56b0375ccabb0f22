#include "VantorraTextLogic.h"

#include "FunctionGuard.h"
#include "LogRecord.h"
#include "MOReader.h"

#include <QByteArray>
#include <QUrl>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The maker's web application; other languages than US English get a page
// of their own under it.
const char kHomeBaseUrl[] = "http://webapp.example.com";
const char kDefaultLanguage[] = "en_US";

// The path of the display's remote-viewing page; a fixed name, never
// translated.
const char kLookinPage[] = "Look-in";

// Texts are UTF-8 byte strings below this class; a NUL ends them.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void LogSevere(const char* function, int line, const char* message)
{
    LogRecord record(LOG_LEVEL_SEVERE, 0, __FILE__, line, function);
    record.Log("%s", message);
}

}  // namespace

VantorraTextLogic::VantorraTextLogic(QObject* parent) : QObject(parent) {}

VantorraTextLogic::~VantorraTextLogic() = default;

RESULT VantorraTextLogic::Initialize()
{
    FUNCTION_GUARD_BEGIN
    m_textModel.Attach(new TextModel());
    const RESULT result = m_textModel->Initialize();
    if (Failed(result)) {
        return LOG_RETURN(result, "Failed to initialize text model.");
    }
    m_initialized = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool VantorraTextLogic::CheckInitialized(const char* function) const
{
    if (!m_initialized) {
        LogSevere(function, __LINE__, "VantorraTextLogic has not been successfully initialized.");
    }
    return m_initialized;
}

QString VantorraTextLogic::ReadText(TextGetter getter, const char* function) const
{
    if (!CheckInitialized(function)) {
        return QString();
    }
    std::string text;
    if (Failed((m_textModel.Get()->*getter)(text))) {
        LogSevere(function, __LINE__, "Failed to get text from text model.");
        return QString();
    }
    return FromUtf8(text);
}

#define TAVRELO_TEXT_LOGIC_READ_TEXT(property, accessor, getter)  \
    QString VantorraTextLogic::accessor() const                   \
    {                                                             \
        FUNCTION_GUARD_BEGIN                                      \
        return ReadText(&TextModel::getter, __PRETTY_FUNCTION__); \
        FUNCTION_GUARD_END                                        \
    }
TAVRELO_TEXT_LOGIC_PROPERTIES(TAVRELO_TEXT_LOGIC_READ_TEXT, TAVRELO_TEXT_LOGIC_READ_TEXT, TAVRELO_TEXT_LOGIC_NO_ROW,
                              TAVRELO_TEXT_LOGIC_NO_ROW, TAVRELO_TEXT_LOGIC_READ_TEXT)

QString VantorraTextLogic::getHomeUrl() const
{
    FUNCTION_GUARD_BEGIN
    if (!CheckInitialized(__PRETTY_FUNCTION__)) {
        return QString();
    }
    std::string language;
    MOReaderSingleton::GetInstance()->GetLanguage(language);
    QString url = QString::fromUtf8(kHomeBaseUrl);
    if (language != kDefaultLanguage) {
        // The catalogue takes only plain folder names as languages; the name
        // is encoded all the same, as anything that goes into a URL.
        url += QStringLiteral("/index_") +
               QString::fromUtf8(QUrl::toPercentEncoding(FromUtf8(language), QByteArrayLiteral("@"))) +
               QStringLiteral(".php");
    }
    return url;
    FUNCTION_GUARD_END
}

QString VantorraTextLogic::getLookinURLText() const
{
    FUNCTION_GUARD_BEGIN
    if (!CheckInitialized(__PRETTY_FUNCTION__)) {
        return QString();
    }
    return QString::fromUtf8(kLookinPage);
    FUNCTION_GUARD_END
}

QString VantorraTextLogic::pgettext(QString context, QString message)
{
    return FromUtf8(MOReaderSingleton::GetInstance()->pgettext(ToUtf8(context), ToUtf8(message)));
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
