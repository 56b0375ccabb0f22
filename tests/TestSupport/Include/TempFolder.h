#pragma once

#include <string>

namespace tavrelo {
namespace test {

// A fresh folder under the system's temporary folder, named `prefix` and
// six random characters, removed with its contents at the end of the scope
// (read-only contents included). Path() is empty when it could not be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tavrelo-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // A file or folder name inside it.
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace test
}  // namespace tavrelo
