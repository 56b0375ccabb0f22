#pragma once

#include "RefCountedBuffer.h"
#include "RefHolder.h"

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
    // Shows an opaque BGRA block (the model's) that nobody writes any more
    // without copying it: the image holds a reference to it until its last
    // copy goes. A block whose sizes do not fit (0 < width, height <=
    // kMaxSide, at least 4 x width x height bytes) gives the placeholder.
    static QImage WrapPixels(uint32_t width, uint32_t height, const RefHolder<RefCountedBuffer>& pixels);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
