/*
 * Reads and writes whole files as raw bytes, with no newline translation; a file that can't be
 * opened reads as an empty string.
 */
#include "TestFiles.h"

#include <fstream>
#include <sstream>

namespace tavrelo {
namespace test {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
}  // namespace tavrelo
