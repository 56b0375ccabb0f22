#pragma once

#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// The translation catalogue. Lookups return the message id itself when the
// catalogue has no translation for it.
class ILocalization {
public:
    // Loads <folder>/<language>/LC_MESSAGES/<domain>.mo. RESULT_FAIL leaves
    // the catalogue empty and the language name unchanged.
    virtual RESULT SetLanguage(const std::string& folder, const std::string& language, const std::string& domain) = 0;
    // The language last loaded with success ("en_US" before any load).
    virtual RESULT GetLanguage(std::string& out) = 0;
    virtual std::string gettext(const std::string& msgid) = 0;
    virtual std::string pgettext(const std::string& context, const std::string& msgid) = 0;
    // Returns msgid unchanged; plural forms are not looked up.
    virtual std::string npgettext(const std::string& context, const std::string& msgid, const std::string& msgidPlural,
                                  uint32_t count) = 0;

protected:
    ~ILocalization() = default;
};

}  // namespace tavrelo
