#pragma once

#include <string>

namespace tavrelo {
namespace test {

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file with `bytes`.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace test
}  // namespace tavrelo
