#include "TextModel.h"

#include "FunctionGuard.h"
#include "LogRecord.h"
#include "MOReader.h"

#include <cstdio>
#include <string>

namespace tavrelo {

namespace {

const char* const kProductName = "Zephrane";

// A formatted text holds at most this many bytes less its terminating zero.
constexpr size_t kFormatBufferSize = 2048;

std::string Translate(const std::string& context, const std::string& english)
{
    return MOReaderSingleton::GetInstance()->pgettext(context, english);
}

// A getter's key, made once: the lookup itself allocates nothing more.
struct Key {
    const std::string msgctxt;
    const std::string msgid;
};

// The conversions a format takes, one letter each: 's' or 'd' for a plain
// "%s" or "%d", '?' for anything else (flags, widths, positions, other
// types). Our formats use only the plain two, so '?' never matches.
std::string ConversionsOf(const std::string& format)
{
    std::string conversions;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        ++i;
        const char next = i < format.size() ? format[i] : '\0';
        if (next == 's' || next == 'd') {
            conversions += next;
        } else if (next != '%') {
            conversions += '?';
        }
    }
    return conversions;
}

char ConversionOf(const std::string& /*value*/)
{
    return 's';
}
char ConversionOf(int32_t /*value*/)
{
    return 'd';
}

const char* FormatValue(const std::string& value)
{
    return value.c_str();
}
int FormatValue(int32_t value)
{
    return value;
}

// The format for values whose conversions are `conversions`: the catalogue's
// translation when it takes exactly those, in that order, else the English
// format. A catalogue is outside input: a translation that would make the
// formatter read values it was not given is never used.
bool ChooseFormat(const Key& key, const std::string& conversions, std::string& format)
{
    format = Translate(key.msgctxt, key.msgid);
    if (ConversionsOf(format) == conversions) {
        return true;
    }
    if (format != key.msgid) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Translation of \"%s\" ignored: its conversions differ from the English text's",
                  key.msgid.c_str());
        format = key.msgid;
    }
    if (ConversionsOf(format) == conversions) {
        return true;
    }
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Format \"%s\" does not fit its getter's values", key.msgid.c_str());
    return false;
}

// The length of text[0, length) without a multi-byte UTF-8 character that
// the end cuts in two. Invalid sequences are left as they are.
size_t Utf8Boundary(const char* text, size_t length)
{
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    size_t lead = length;
    while (lead > 0 && length - lead < 3 && continuation(text[lead - 1])) {
        --lead;
    }
    if (lead == 0) {
        return length;
    }
    --lead;
    const auto c = static_cast<unsigned char>(text[lead]);
    const size_t size = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return length - lead < size ? lead : length;
}

// Keeps what snprintf wrote of a text that needed `needed` bytes.
void AssignFormatted(const char* buffer, int needed, std::string& out)
{
    if (needed < 0) {
        out.clear();
        return;
    }
    size_t length = static_cast<size_t>(needed);
    if (length >= kFormatBufferSize) {
        length = Utf8Boundary(buffer, kFormatBufferSize - 1);
    }
    out.assign(buffer, length);
}

template <class... Values>
void FormatText(const Key& key, std::string& out, const Values&... values)
{
    const std::string conversions{ConversionOf(values)...};
    std::string format;
    if (!ChooseFormat(key, conversions, format)) {
        out.clear();
        return;
    }
    char buffer[kFormatBufferSize];
    const int needed = std::snprintf(buffer, sizeof buffer, format.c_str(), FormatValue(values)...);
    AssignFormatted(buffer, needed, out);
}

}  // namespace

RESULT TextModel::Initialize()
{
    FUNCTION_GUARD_BEGIN
    m_initialized = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT TextModel::GetProductName(std::string& out)
{
    FUNCTION_GUARD_BEGIN
    out = kProductName;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

#define TAVRELO_TEXT(getter, context, english)      \
    RESULT TextModel::getter(std::string& out)      \
    {                                               \
        FUNCTION_GUARD_BEGIN                        \
        static const Key key{(context), (english)}; \
        out = Translate(key.msgctxt, key.msgid);    \
        return RESULT_OK;                           \
        FUNCTION_GUARD_END                          \
    }
#define TAVRELO_FORMAT_TEXT(getter, context, format, params, values)        \
    RESULT TextModel::getter(TAVRELO_TEXT_UNPAREN params, std::string& out) \
    {                                                                       \
        FUNCTION_GUARD_BEGIN                                                \
        static const Key key{(context), (format)};                          \
        FormatText(key, out, TAVRELO_TEXT_UNPAREN values);                  \
        return RESULT_OK;                                                   \
        FUNCTION_GUARD_END                                                  \
    }
#define TAVRELO_PRODUCT_FORMAT_TEXT(getter, context, format) \
    RESULT TextModel::getter(std::string& out)               \
    {                                                        \
        FUNCTION_GUARD_BEGIN                                 \
        std::string product;                                 \
        GetProductName(product);                             \
        static const Key key{(context), (format)};           \
        FormatText(key, out, product);                       \
        return RESULT_OK;                                    \
        FUNCTION_GUARD_END                                   \
    }
#include "TextModelTexts.def"

}  // namespace tavrelo
