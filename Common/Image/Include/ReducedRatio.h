#pragma once

#include <cstdint>

namespace tavrelo {

// A width-to-height ratio in lowest terms.
struct ReducedRatio {
    ReducedRatio(uint32_t a, uint32_t b);

    uint32_t numerator;
    uint32_t denominator;
    double value;
};

}  // namespace tavrelo
