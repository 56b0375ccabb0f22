#pragma once

#include <cstdint>

#include "IImageEncoding.h"

namespace tavrelo {

class JpegEncoding {
public:
    // quality: 0-100 for encoding. decodeScaleIndex: 0 full size, 1 half,
    // 2 quarter, 3 eighth.
    static int32_t CreateInstance(int32_t quality, int32_t decodeScaleIndex, IImageEncoding** out);
};

}  // namespace tavrelo
