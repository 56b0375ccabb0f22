/*
 * Picks a default language from a fixed list and loads its catalogue through the shared reader;
 * the default loader simply feeds that choice to the general one.
 */
#include "Translations.h"

#include "MOReader.h"
#include "UiLanguage.h"

#include <algorithm>
#include <iterator>

std::string GetDefaultLanguage()
{
    static const char* const kLanguages[] = {"ar_SA", "zh_TW", "de_DE", "en_US", "es_ES",
                                             "fr_FR", "ja_JP", "pt_BR", "hi_IN", "zh_CN"};
    const std::string language = tavrelo::platform::GetUserDefaultUILanguage();
    // The match is exact, so de_DE is kept, while de_AT or plain de becomes en_US.
    const bool known = std::find(std::begin(kLanguages), std::end(kLanguages), language) != std::end(kLanguages);
    return known ? language : "en_US";
}

bool LoadTranslations(const std::string& language)
{
    // The catalogue refuses a language that is not a plain folder name.
    return tavrelo::MOReaderSingleton::GetInstance()->SetLanguage(kTranslationsFolder, language, kTranslationsDomain) ==
           tavrelo::RESULT_OK;
}

bool LoadDefaultTranslations()
{
    return LoadTranslations(GetDefaultLanguage());
}
