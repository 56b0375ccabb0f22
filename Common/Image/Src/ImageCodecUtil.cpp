#include "ImageCodecUtil.h"

#include "ResultCodes.h"

namespace tavrelo {

int32_t CheckEncodeSource(std::istream& input, uint32_t pixelSize, uint32_t stride, uint32_t top,
                          uint32_t left, uint32_t width, uint32_t height)
{
    input.clear();
    input.seekg(0, std::ios::end);
    const std::streamoff end = input.tellg();
    const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    input.clear();
    input.seekg(0, std::ios::beg);

    // 64-bit arithmetic: the 32-bit products can wrap and pass the checks.
    const uint64_t rows = static_cast<uint64_t>(top) + height;
    const uint64_t columns = static_cast<uint64_t>(left) + width;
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

}  // namespace tavrelo
