/*
 * Shared groundwork for the image encoders: size limits, a check that a raw source holds the
 * requested rectangle, a format peek, and a reader for the rectangle's rows. CheckEncodeSource
 * comes before SourceRows, whose skip lengths assume that the rectangle fits inside the stride.
 */
#include "ImageCodecUtil.h"

#include "PixelFormat.h"
#include "ResultCodes.h"

namespace tavrelo {

bool WithinLimits(uint64_t width, uint64_t height, const ImageDecodeLimits& limits)
{
    return width <= limits.maxSide && height <= limits.maxSide && width * height <= limits.maxPixels;
}

int32_t CheckEncodeSource(std::istream& input, int32_t format, uint32_t stride, uint32_t top, uint32_t left,
                          uint32_t width, uint32_t height)
{
    if (format < RGB || format > BGRA) {
        return RESULT_INVALID_ARG;
    }
    const uint32_t pixelSize = PixelFormatBytesPerPixel(format);

    input.clear();
    input.seekg(0, std::ios::end);
    // tellg gives -1 on a failed stream; that counts as size 0.
    const std::streamoff end = input.tellg();
    const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    input.clear();
    input.seekg(0, std::ios::beg);

    // 64-bit arithmetic: the 32-bit products can wrap and pass the checks.
    const uint64_t rows = static_cast<uint64_t>(top) + height;
    const uint64_t columns = static_cast<uint64_t>(left) + width;
    // The last row needs its padding too: top 1, height 2 and stride 16 ask for 48 bytes.
    if (rows * stride > size) {
        return RESULT_IMAGE_SOURCE_TOO_SMALL;
    }
    if (columns * rows * pixelSize > size) {
        return RESULT_IMAGE_SOURCE_TOO_SMALL;
    }
    // The rectangle must lie within a row; wider would read into the next row.
    if (columns * pixelSize > stride) {
        return RESULT_IMAGE_STRIDE_TOO_SMALL;
    }
    return RESULT_OK;
}

std::streamsize PeekBytes(std::istream& input, void* bytes, std::streamsize size)
{
    const std::streampos start = input.tellg();
    input.read(static_cast<char*>(bytes), size);
    const std::streamsize got = input.gcount();
    // A short read sets failbit, and seekg does nothing until it is cleared.
    input.clear();
    input.seekg(start);
    return got;
}

// m_tail is computed from m_lead and m_rowBytes, so those must stay declared before it. With
// stride 16, left 1, width 2 and 4-byte pixels, lead is 4, row 8 and tail 4.
SourceRows::SourceRows(std::istream& input, uint32_t pixelSize, uint32_t stride, uint32_t top, uint32_t left,
                       uint32_t width)
    : m_input(input), m_rowBytes(static_cast<std::streamsize>(width) * pixelSize),
      m_lead(static_cast<std::streamoff>(left) * pixelSize),
      m_tail(static_cast<std::streamoff>(stride) - m_lead - m_rowBytes)
{
    m_input.seekg(static_cast<std::streamoff>(top) * stride, std::ios::beg);
}

bool SourceRows::Next(uint8_t* row)
{
    if (m_lead > 0) {
        m_input.seekg(m_lead, std::ios::cur);
    }
    m_input.read(reinterpret_cast<char*>(row), m_rowBytes);
    const bool complete = m_input.gcount() == m_rowBytes;
    if (m_tail > 0) {
        m_input.seekg(m_tail, std::ios::cur);
    }
    return complete;
}

}  // namespace tavrelo
