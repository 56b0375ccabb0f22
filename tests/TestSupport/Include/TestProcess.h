#pragma once

namespace tavrelo {
namespace test {

// This process's resident memory in KiB and its thread count, from /proc
// (0 when they cannot be read): what tests and benches check against caps.
long ResidentKb();
long ThreadCount();

}  // namespace test
}  // namespace tavrelo
