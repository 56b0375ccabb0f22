#include "SingleInstancePath.h"

#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace tavrelo {
namespace platform {

namespace {

// A file-name-safe form of an environment value.
std::string Sanitized(const char* value)
{
    std::string text(value);
    for (char& c : text) {
        const bool safe =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!safe) {
            c = '_';
        }
    }
    return text;
}

// The user's login session: each graphical log-on has its own copy, and the
// runtime folder is shared by all sessions of the user.
std::string SessionSuffix()
{
    const char* session = std::getenv("XDG_SESSION_ID");
    if (session != nullptr && *session != '\0') {
        return ".session-" + Sanitized(session);
    }
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        return ".display-" + Sanitized(display);
    }
    return std::string();
}

}  // namespace

std::string GetSingleInstanceSocketPath(const std::string& name)
{
    // Qt checks that the folder belongs to the user and is closed to others
    // (and makes one under the temporary folder when the variable is unset).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        return std::string();
    }
    return folder.toStdString() + "/" + name + SessionSuffix();
}

}  // namespace platform
}  // namespace tavrelo
