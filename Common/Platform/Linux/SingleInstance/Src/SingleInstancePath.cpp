#include "SingleInstancePath.h"

#include <QStandardPaths>
#include <QString>

namespace tavrelo {
namespace platform {

std::string GetSingleInstanceSocketPath(const std::string& name)
{
    // Qt checks that the folder belongs to the user and is closed to others
    // (and makes one under the temporary folder when the variable is unset).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        return std::string();
    }
    return (folder + QLatin1Char('/') + QString::fromStdString(name)).toStdString();
}

}  // namespace platform
}  // namespace tavrelo
