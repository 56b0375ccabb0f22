/*
 * Carries one tag's text, colour index and display count for QML, and turns the index into a
 * colour.
 */
#include "TagInfoQStruct.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

const char* const kTagPalette[] = {"#6b9ff2", "#f2836b", "#63bda0", "#d981b7"};
const char kOffPaletteColor[] = "#ffffff";

}  // namespace

TagInfoQStruct::TagInfoQStruct(QObject* parent) : QObject(parent) {}

TagInfoQStruct::TagInfoQStruct(const std::string& tag, int colorIndex, int displayCount, QObject* parent)
    : QObject(parent), tagString(QString::fromStdString(tag)), tagColorIndex(colorIndex), currDisplayCount(displayCount)
{
}

QString TagInfoQStruct::getTagColor() const
{
    const int paletteSize = static_cast<int>(sizeof(kTagPalette) / sizeof(kTagPalette[0]));
    // With four palette entries, index 3 gives the last one, while -1 and 4 both give the
    // off-palette colour instead of reading outside the array.
    if (tagColorIndex < 0 || tagColorIndex >= paletteSize) {
        return QString::fromLatin1(kOffPaletteColor);
    }
    return QString::fromLatin1(kTagPalette[tagColorIndex]);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
