/*
 * Hands out an image encoder through the IImageEncoding pointer it is given.
 */
#pragma once

#include <cstdint>

#include "IImageEncoding.h"

namespace tavrelo {

class PngEncoding {
public:
    static int32_t CreateInstance(IImageEncoding** out);
};

}  // namespace tavrelo
