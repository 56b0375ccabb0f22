#include "ThumnbailImgProvider.h"

#include "MediaController.h"
#include "SessionGuard.h"
#include "UUID.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr int kPlaceholderSide = 10;

// The image's reference to its block, given up with its last copy.
void ReleasePixels(void* pixels)
{
    static_cast<RefCountedBuffer*>(pixels)->Release();
}

}  // namespace

ThumnbailImgProvider::ThumnbailImgProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage ThumnbailImgProvider::Placeholder()
{
    QImage image(kPlaceholderSide, kPlaceholderSide, QImage::Format_ARGB32);
    image.fill(Qt::lightGray);
    return image;
}

QImage ThumnbailImgProvider::WrapPixels(uint32_t width, uint32_t height, const RefHolder<RefCountedBuffer>& pixels)
{
    const bool fits = pixels && pixels->GetBuffer() != nullptr && width > 0 && height > 0 &&
                      width <= uint32_t{kMaxSide} && height <= uint32_t{kMaxSide} &&
                      int64_t{pixels->GetCapacity()} >= int64_t{4} * width * height;
    if (!fits) {
        return Placeholder();
    }
    // The model keeps opaque BGRA, which is Qt's RGB32 here: the scene
    // makes its texture of this image as it is. Of RGBA it made a converted
    // copy of every picture, held as long as the picture is shown.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA is RGB32 only on a little-endian machine");
    pixels->AddRef();
    return QImage(reinterpret_cast<const uchar*>(pixels->GetBuffer()), static_cast<int>(width),
                  static_cast<int>(height), static_cast<int>(width * 4), QImage::Format_RGB32, &ReleasePixels,
                  pixels.Get());
}

QImage ThumnbailImgProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    (void)requestedSize;  // the QML scales the thumbnail itself
    QImage image;
    if (id.size() > 1) {
        // The last character only makes the QML ask again.
        const UUID elementId(id.left(id.size() - 1).toStdString());
        uint32_t width = 0;
        uint32_t height = 0;
        RefHolder<RefCountedBuffer> pixels;
        {
            SessionGuard session;
            if (session.Media() != nullptr) {
                session.Media()->ShareThumbnail(elementId, &width, &height, &pixels);
            }
        }
        image = WrapPixels(width, height, pixels);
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
