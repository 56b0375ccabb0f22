#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {

// The image provider "thumbnails": "image://thumbnails/" + an element's id
// text + one character that the QML changes to ask again. Answers the
// session's last thumbnail of the element (or of the post awaiting
// approval) at its own size, else a 10 x 10 light grey placeholder. Runs on
// the QML image loader's threads.
class ThumnbailImgProvider : public QQuickImageProvider {
public:
    // Larger thumbnails are refused.
    static constexpr int32_t kMaxSide = 8192;

    ThumnbailImgProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The placeholder, for a thumbnail that cannot be shown.
    static QImage Placeholder();
    // Wraps a malloc'd RGBA block without copying; the image frees it. A
    // block whose sizes do not fit (0 < width, height <= kMaxSide, byteCount
    // = 4 x width x height) is freed and the placeholder returned.
    static QImage WrapPixels(int32_t width, int32_t height, int32_t byteCount, uint8_t* pixels);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
