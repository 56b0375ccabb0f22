#pragma once

#include "ILocalization.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrelo {

// ILocalization over a little-endian GNU .mo catalogue held in memory.
// Keys are the message ids up to their first NUL (so a plural entry is
// known by its singular id); an entry with a context is keyed
// "<context>\x04<msgid>"; values keep the first form only.
// Not locked: load once, early, then only read (from any thread).
class MOReader : public ILocalization {
public:
    MOReader() = default;
    virtual ~MOReader() = default;
    // The table points into the object's own copy of the file.
    MOReader(const MOReader&) = delete;
    MOReader& operator=(const MOReader&) = delete;

    // Refuses, with RESULT_FAIL and an empty catalogue: a language that is
    // not a plain folder name ([A-Za-z0-9_@.-], not "." or ".."), a missing
    // file, a big-endian or foreign file, and any table or string that lies
    // outside the file.
    RESULT SetLanguage(const std::string& folder, const std::string& language, const std::string& domain) override;
    RESULT GetLanguage(std::string& out) override;
    std::string gettext(const std::string& msgid) override;
    std::string pgettext(const std::string& context, const std::string& msgid) override;
    std::string npgettext(const std::string& context, const std::string& msgid, const std::string& msgidPlural,
                          uint32_t count) override;

    size_t GetEntryCount() const { return m_catalogue.size(); }

private:
    RESULT Load(const std::string& path);

    void Clear();

    std::string m_language = "en_US";
    // The file's bytes; the table's keys and values point into them, so
    // entries that share their text (overlapping strings in a hostile file)
    // cost no copy, and the table never holds more than the file plus one
    // node per entry of the file's own tables.
    std::vector<char> m_data;
    // Keys are matched bytewise; a hash table keeps lookups well below the
    // cost of the C library's own.
    std::unordered_map<std::string_view, std::string_view> m_catalogue;
};

// The process-wide catalogue.
class MOReaderSingleton : public MOReader {
public:
    static MOReaderSingleton* GetInstance();
};

}  // namespace tavrelo
