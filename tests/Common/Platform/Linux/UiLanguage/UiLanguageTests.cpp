/*
 * A table of values for LC_ALL, LC_MESSAGES and LANG is put into the environment row by row, and
 * the answer of GetUserDefaultUILanguage is compared with the expected language and territory.
 */
#include "UiLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using tavrelo::platform::GetUserDefaultUILanguage;

namespace {

struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

// Null removes the variable, while "" leaves it set but empty; the table needs both, as an empty
// one must be passed over too.
void SetOrUnset(const char* name, const char* value)
{
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

TEST(UiLanguageTest, FirstSetLocaleVariableGivesLanguageAndTerritory)
{
    const LocaleCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
        {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP"},
        {"", "", "pt_BR.UTF-8@latin", "pt_BR"},
        {nullptr, nullptr, "zh_TW.UTF-8", "zh_TW"},
        {nullptr, nullptr, "en_GB.UTF-8", "en_GB"},
        {nullptr, nullptr, "C.UTF-8", "C"},
        {nullptr, nullptr, "POSIX", "C"},
        {nullptr, nullptr, nullptr, "C"},
    };
    // Each row writes all three variables, so nothing carries over from the previous one.
    for (const LocaleCase& c : cases) {
        SetOrUnset("LC_ALL", c.lcAll);
        SetOrUnset("LC_MESSAGES", c.lcMessages);
        SetOrUnset("LANG", c.lang);
        EXPECT_EQ(GetUserDefaultUILanguage(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
