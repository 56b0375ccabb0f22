/*
 * Writes and reads the desktop entries that start a program at logon. Writing passes the program's
 * path through two layers, first the quoting of an Exec value and then the escapes of an entry's
 * string values; reading undoes them in the opposite order, so a path written here comes back as
 * it was. A change to one side needs the matching change to the other. Nothing is kept between
 * calls but the file itself.
 */
#include "AutostartEntry.h"

#include "PlatformFolders.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tavrelo {
namespace platform {

namespace {

// The escapes of a desktop-entry string value.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string UnescapeValue(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it stands.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            out += c;
            break;  // "\\" and unknown escapes
        }
    }
    return out;
}

// The first word of an Exec value (after the string escapes are undone).
std::string FirstExecWord(const std::string& exec)
{
    size_t i = 0;
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) {
        ++i;
    }
    std::string word;
    // Inside quotes a blank belongs to the word and a backslash makes the next character literal;
    // a missing closing quote lets the word run to the end of the value.
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) {
                ++i;
            }
            word += exec[i];
        }
    } else {
        for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
            word += exec[i];
        }
    }
    // "%%" is a literal percent sign; field codes such as %u belong to later words.
    std::string out;
    // Copies one percent sign and skips its twin, so "50%%" gives "50%"; a single one stays.
    for (size_t j = 0; j < word.size(); ++j) {
        out += word[j];
        if (word[j] == '%' && j + 1 < word.size() && word[j + 1] == '%') {
            ++j;
        }
    }
    return out;
}

}  // namespace

std::string GetAutostartFolder()
{
    const std::string config = GetUserConfigFolder();
    return config.empty() ? std::string() : config + "/autostart";
}

// For /opt/a b/5%$x this gives "/opt/a b/5%%\$x", quotes included; EscapeValue then doubles the
// backslash for the file.
std::string QuoteExecProgram(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

bool WriteAutostartEntry(const std::string& file, const std::string& target, const std::string& name)
{
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << EscapeValue(name) << "\n"
          << "Comment=" << EscapeValue(name) << "\n"
          << "Exec=" << EscapeValue(QuoteExecProgram(target)) << "\n"
          << "Terminal=false\n";
    // The process id keeps two processes from writing the same temporary file, and staying in the
    // target's folder lets rename replace the entry in one step.
    const std::string temporary = file + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << entry.str();
        // Flushing first brings a failed write into the stream's state; a failed open shows in the
        // same check.
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadAutostartTarget(const std::string& file, std::string& target)
{
    // Cleared first, so the caller finds it empty whenever this returns false.
    target.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            // Any other group header ends the main group, so an Exec line under a desktop action
            // is not taken for the program's own.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        if (key != "Exec") {
            continue;
        }
        size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ') {
            ++start;
        }
        target = FirstExecWord(UnescapeValue(line.substr(start)));
        // The first Exec line of the main group decides, even when it yields no word.
        return !target.empty();
    }
    return false;
}

}  // namespace platform
}  // namespace tavrelo
