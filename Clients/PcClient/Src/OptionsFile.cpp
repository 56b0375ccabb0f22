#include "OptionsFile.h"

#include "StringUtils.h"

#include <fstream>
#include <sstream>

namespace {

// Far more than any real options file; the rest is not read.
constexpr std::streamsize kMaxOptionsBytes = 1 << 20;

}  // namespace

bool ReadAllowClientUpdates(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string content(static_cast<size_t>(kMaxOptionsBytes), '\0');
    file.read(&content[0], kMaxOptionsBytes);
    content.resize(static_cast<size_t>(file.gcount()));

    bool allow = false;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        // A file written on Windows ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        for (const std::string& token : tavrelo::SplitString(line, ' ')) {
            std::string upper;
            tavrelo::StringToUpper(token, upper);
            allow = allow || upper == "ALLOWCLIENTUPDATES";
        }
    }
    return allow;
}
