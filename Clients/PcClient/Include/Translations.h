#pragma once

#include <string>

// The folder and the domain of the translation catalogues:
// ./Resources/lang/<language>/LC_MESSAGES/translations.mo.
constexpr const char* kTranslationsFolder = "./Resources/lang";
constexpr const char* kTranslationsDomain = "translations";

// The catalogue name of the user's interface language: one of the ten
// languages the program is translated into when the user's language is
// exactly one of them, else "en_US".
std::string GetDefaultLanguage();
// Loads the catalogue of that language into the process-wide catalogue;
// false (and the built-in English texts) when there is none.
bool LoadTranslations(const std::string& language);
bool LoadDefaultTranslations();
