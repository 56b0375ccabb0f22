#include "UiLanguage.h"

#include <QLocale>
#include <QString>

#include <cstdlib>

namespace tavrelo {
namespace platform {

std::string GetUserDefaultUILanguage()
{
    // The order in which the C library picks the locale of messages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            // QLocale drops the codeset and modifier ("de_DE.UTF-8@euro").
            return QLocale(QString::fromLocal8Bit(value)).name().toStdString();
        }
    }
    return "C";
}

}  // namespace platform
}  // namespace tavrelo
