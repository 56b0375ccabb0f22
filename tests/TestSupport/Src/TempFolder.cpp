/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>

namespace tavrelo {
namespace test {

TempFolder::TempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (char* made = mkdtemp(&pattern[0])) {
        m_path = made;
    }
}

TempFolder::~TempFolder()
{
    if (m_path.empty()) {
        return;
    }
    std::error_code ec;
    // Entries can't be unlinked from a folder without owner write permission; ec keeps failures
    // from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace test
}  // namespace tavrelo
