#pragma once

#include <cstdint>
#include <istream>

namespace tavrelo {

// Largest width or height a decoder accepts. Images arrive from displays and
// files, so a forged header must not make us allocate gigabytes.
constexpr uint32_t kMaxImageDimension = 16384;

// The source checks both encoders run before touching the pixels. Measures
// the input (seek to the end) and leaves it at offset 0.
int32_t CheckEncodeSource(std::istream& input, uint32_t pixelSize, uint32_t stride, uint32_t top,
                          uint32_t left, uint32_t width, uint32_t height);

}  // namespace tavrelo
