/*
 * Loads a compiled translation catalogue into memory and answers lookups from it. SetLanguage
 * empties the old catalogue, checks the name, and has Load read the file and index it; the
 * language name changes only after that succeeds. The index holds views into m_data, so the bytes
 * must stay unmoved for as long as the index has entries. Lookups only read the index and fall
 * back to the message id.
 */
#include "MOReader.h"

#include "FunctionGuard.h"
#include "Logger.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace tavrelo {

namespace {

// In a little-endian file the first bytes are DE 12 04 95. A big-endian file holds them reversed,
// reads as 0xDE120495 and is refused.
constexpr uint32_t kMoMagic = 0x950412DEu;
constexpr size_t kHeaderSize = 28;

// Does no bounds check: the caller must make sure that offset + 4 lies within data. Going through
// unsigned char keeps bytes of 0x80 and above from being sign-extended.
uint32_t ReadLe32(const std::vector<char>& data, uint64_t offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The language becomes a folder name: it may not name another folder.
bool IsPlainLanguageName(const std::string& language)
{
    // These need their own test: dots are permitted characters, and all_of is true for an empty
    // string.
    if (language.empty() || language == "." || language == "..") {
        return false;
    }
    return std::all_of(language.begin(), language.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
               c == '.' || c == '-';
    });
}

}  // namespace

RESULT MOReader::SetLanguage(const std::string& folder, const std::string& language, const std::string& domain)
{
    FUNCTION_GUARD_BEGIN
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Request to set language to '%s'", language.c_str());
    // Done before the name is checked, so even a refused name leaves no translations of the
    // previous language behind.
    Clear();
    if (!IsPlainLanguageName(language)) {
        return LOG_RETURN(RESULT_FAIL, "Invalid language name: '%s'", language.c_str());
    }
    const std::string path = folder + "/" + language + "/LC_MESSAGES/" + domain + ".mo";
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Opening language file: %s", path.c_str());
    const RESULT result = Load(path);
    if (result < 0) {
        // Load may fail halfway with entries already indexed; clearing again keeps a partial
        // catalogue from being used.
        Clear();
        return result;
    }
    m_language = language;
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Language successfully set to '%s'", language.c_str());
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void MOReader::Clear()
{
    // The views go first, since they point into the bytes released next.
    m_catalogue.clear();
    m_data.clear();
    m_data.shrink_to_fit();
}

RESULT MOReader::Load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return LOG_RETURN(RESULT_FAIL, "Error opening file: %s", path.c_str());
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (file.bad() || end < 0) {
        return LOG_RETURN(RESULT_FAIL, "Bad header on MO file");
    }
    std::vector<char>& data = m_data;
    // The buffer gets its final size here, before any view is taken; resizing it later could move
    // the bytes and leave the index dangling.
    data.resize(static_cast<size_t>(end));
    if (!data.empty() && !file.read(data.data(), static_cast<std::streamsize>(data.size()))) {
        return LOG_RETURN(RESULT_FAIL, "Error reading stream for mo file");
    }
    const uint64_t size = data.size();

    // Only little-endian catalogues are read.
    if (size < 4 || ReadLe32(data, 0) != kMoMagic) {
        return LOG_RETURN(RESULT_FAIL, "The Magic Number doesn't match the type for an mo file.");
    }
    if (size < kHeaderSize) {
        return LOG_RETURN(RESULT_FAIL, "Bad header on MO file");
    }
    // Held in 64 bits so that the sums below cannot wrap: even the largest 32-bit count times 8
    // plus a 32-bit offset fits.
    const uint64_t count = ReadLe32(data, 8);
    const uint64_t idTable = ReadLe32(data, 12);
    const uint64_t textTable = ReadLe32(data, 16);
    // Every offset and length is checked against the file before it is used;
    // so the count of entries, and with it the table, is bounded by the file.
    if (idTable + count * 8 > size || textTable + count * 8 > size) {
        return LOG_RETURN(RESULT_FAIL, "Error reading stream for mo file");
    }
    // Reads one table entry, a length followed by an offset, and cuts the string at its first NUL.
    // The 10 bytes "file\0files" become the 4-byte view "file". A string of length 8 at offset 100
    // in a 105-byte file ends at 108 and is refused.
    auto text = [&](uint64_t table, uint64_t index, std::string_view& out) {
        const uint64_t length = ReadLe32(data, table + index * 8);
        const uint64_t offset = ReadLe32(data, table + index * 8 + 4);
        if (offset + length > size) {
            return false;
        }
        const char* begin = data.data() + offset;
        const void* nul = length > 0 ? std::memchr(begin, '\0', length) : nullptr;
        out = std::string_view(begin, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
                                                     : static_cast<size_t>(length));
        return true;
    };
    m_catalogue.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        std::string_view msgid;
        std::string_view translation;
        if (!text(idTable, i, msgid) || !text(textTable, i, translation)) {
            return LOG_RETURN(RESULT_FAIL, "Error reading stream for mo file");
        }
        // If an id occurs twice, the later entry wins.
        m_catalogue[msgid] = translation;
    }
    return RESULT_OK;
}

RESULT MOReader::GetLanguage(std::string& out)
{
    FUNCTION_GUARD_BEGIN
    out = m_language;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

std::string MOReader::gettext(const std::string& msgid)
{
    FUNCTION_GUARD_BEGIN
    const auto found = m_catalogue.find(msgid);
    // The result is a copy, so it stays valid after the catalogue is replaced.
    return found != m_catalogue.end() ? std::string(found->second) : msgid;
    FUNCTION_GUARD_END
}

std::string MOReader::pgettext(const std::string& context, const std::string& msgid)
{
    FUNCTION_GUARD_BEGIN
    if (m_catalogue.empty()) {
        return msgid;
    }
    // The key "<context>\x04<msgid>" is built in a buffer kept per thread,
    // so a lookup allocates nothing but its result.
    thread_local std::string key;
    key.assign(context);
    key += '\x04';
    key += msgid;
    const auto found = m_catalogue.find(key);
    // An id that exists only without this context is not used as a substitute; the caller gets
    // msgid back.
    return found != m_catalogue.end() ? std::string(found->second) : msgid;
    FUNCTION_GUARD_END
}

std::string MOReader::npgettext(const std::string& /*context*/, const std::string& msgid,
                                const std::string& /*msgidPlural*/, uint32_t /*count*/)
{
    FUNCTION_GUARD_BEGIN
    return msgid;
    FUNCTION_GUARD_END
}

MOReaderSingleton* MOReaderSingleton::GetInstance()
{
    // Created on the first call; the language guarantees this happens once even when several
    // threads arrive together.
    static MOReaderSingleton instance;
    return &instance;
}

}  // namespace tavrelo
