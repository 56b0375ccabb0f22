#pragma once

#include <cstdint>
#include <istream>

#include "IImageEncoding.h"

namespace tavrelo {

// Whether a decoder may allocate for a picture of this size.
bool WithinLimits(uint64_t width, uint64_t height, const ImageDecodeLimits& limits);

// The request checks both encoders run before touching the pixels: a format
// they encode from (RGB to BGRA) and a source that holds the rectangle.
// Measures the input (seek to the end) and leaves it at offset 0.
int32_t CheckEncodeSource(std::istream& input, int32_t format, uint32_t stride, uint32_t top, uint32_t left,
                          uint32_t width, uint32_t height);

// Reads up to `size` bytes from the input's position and puts the position
// back, so a format probe leaves the stream as it found it. Returns how many
// bytes arrived.
std::streamsize PeekBytes(std::istream& input, void* bytes, std::streamsize size);

// The rows of the rectangle (top, left, width) in a source of `stride`-byte
// rows, one after the other: seeks to the first row on construction and
// skips the bytes left and right of the rectangle on every row.
class SourceRows {
public:
    SourceRows(std::istream& input, uint32_t pixelSize, uint32_t stride, uint32_t top, uint32_t left, uint32_t width);

    std::streamsize RowBytes() const { return m_rowBytes; }
    // Reads the next row (RowBytes() bytes); false when the source ended first.
    bool Next(uint8_t* row);

private:
    std::istream& m_input;
    std::streamsize m_rowBytes;
    std::streamoff m_lead;
    std::streamoff m_tail;
};

}  // namespace tavrelo
