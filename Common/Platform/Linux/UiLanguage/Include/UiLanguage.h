#pragma once

#include <string>

namespace tavrelo {
namespace platform {

// The user's interface language as "language_TERRITORY" ("de_DE"), from the
// first of LC_ALL, LC_MESSAGES and LANG that is set; "C" for the C and POSIX
// locales and when none is set.
std::string GetUserDefaultUILanguage();

}  // namespace platform
}  // namespace tavrelo
