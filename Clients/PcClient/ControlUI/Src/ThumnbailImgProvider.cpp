#include "ThumnbailImgProvider.h"

#include "MediaController.h"
#include "SessionGuard.h"
#include "UUID.h"

#include <cstdlib>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr int kPlaceholderSide = 10;

void FreePixels(void* pixels)
{
    std::free(pixels);
}

}  // namespace

ThumnbailImgProvider::ThumnbailImgProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage ThumnbailImgProvider::Placeholder()
{
    QImage image(kPlaceholderSide, kPlaceholderSide, QImage::Format_ARGB32);
    image.fill(Qt::lightGray);
    return image;
}

QImage ThumnbailImgProvider::WrapPixels(int32_t width, int32_t height, int32_t byteCount, uint8_t* pixels)
{
    const bool fits = pixels != nullptr && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
                      static_cast<int64_t>(byteCount) == int64_t{4} * width * height;
    if (!fits) {
        std::free(pixels);
        return Placeholder();
    }
    return QImage(pixels, width, height, width * 4, QImage::Format_RGBA8888, &FreePixels, pixels);
}

QImage ThumnbailImgProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    (void)requestedSize;  // the QML scales the thumbnail itself
    QImage image;
    if (id.size() > 1) {
        // The last character only makes the QML ask again.
        const UUID elementId(id.left(id.size() - 1).toStdString());
        int32_t width = 0;
        int32_t height = 0;
        int32_t byteCount = 0;
        uint8_t* pixels = nullptr;
        RESULT r = RESULT_FAIL;
        {
            SessionGuard session;
            if (session.Media() != nullptr) {
                r = session.Media()->GetThumbnail(elementId, &width, &height, &byteCount, &pixels);
            }
        }
        image = Succeeded(r) ? WrapPixels(width, height, byteCount, pixels) : WrapPixels(0, 0, 0, pixels);
    } else {
        image = Placeholder();
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
