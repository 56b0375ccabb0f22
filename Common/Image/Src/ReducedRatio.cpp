#include "ReducedRatio.h"

namespace tavrelo {

ReducedRatio::ReducedRatio(uint32_t a, uint32_t b)
{
    uint32_t g = a;
    uint32_t r = b;
    while (r != 0) {
        uint32_t t = g % r;
        g = r;
        r = t;
    }
    // Only (0, 0) leaves g at 0; keep it from dividing by zero.
    if (g == 0) {
        g = 1;
    }
    numerator = a / g;
    denominator = b / g;
    value = static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace tavrelo
