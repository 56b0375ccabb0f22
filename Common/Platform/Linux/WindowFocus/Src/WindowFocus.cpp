#include "WindowFocus.h"

#include <QWindow>
#include <QX11Info>

namespace tavrelo {
namespace platform {

void GiveKeyboardTo(QWindow* window)
{
    if (QX11Info::isPlatformX11()) {
        QX11Info::setAppTime(QX11Info::getTimestamp());
    }
    window->requestActivate();
}

}  // namespace platform
}  // namespace tavrelo
