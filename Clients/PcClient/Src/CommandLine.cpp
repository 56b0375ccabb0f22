/*
 * Turns the program's arguments into one options record in a single pass from left to right. Flags
 * set a bool, options with a value consume the argument after them, and anything else is tried as
 * the language option and otherwise dropped without a warning. A missing or unreadable value does
 * not stop the pass: it adds a warning, which ClientMain logs later, and the field keeps what it
 * had. Texts are stored as they came, in the locale's encoding.
 */
#include "CommandLine.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace {

const char kLanguagePrefix[] = "-lang:";

// The whole text is one decimal number (an optional minus sign for signed
// types) that fits T.
template <typename T>
bool ParseNumber(const std::string& text, T* out)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no plus sign, so one is skipped here: "+80" reads as 80, while "+-5" and a
    // lone "+" keep theirs and fail.
    if (end - begin > 1 && begin[0] == '+' && begin[1] != '-') {
        ++begin;
    }
    T value{};
    const std::from_chars_result result = std::from_chars(begin, end, value);
    // The pointer check refuses trailing text such as "80x"; the error code refuses a number out
    // of range, such as 70000 for an unsigned 16-bit type. *out keeps its value then.
    if (begin == end || result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    *out = value;
    return true;
}

template <typename T>
void ReadNumber(const char* option, const std::string& text, T* out, std::vector<std::string>* warnings)
{
    if (!ParseNumber(text, out)) {
        warnings->push_back(std::string("Ignoring ") + option + " '" + text + "': not a number in range");
    }
}

bool IsBlank(char c)
{
    // isspace is undefined for a negative char, which a non-ASCII byte can be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// "-lang:<language>": the language is the text after the prefix up to the
// first white space (white space right after the prefix skipped); without
// one the earlier value stays. Any other argument is no option.
void ReadLanguage(const std::string& argument, CommandLineOptions_t* options)
{
    const size_t prefixLength = sizeof(kLanguagePrefix) - 1;
    if (argument.compare(0, prefixLength, kLanguagePrefix) != 0) {
        return;
    }
    size_t begin = prefixLength;
    while (begin < argument.size() && IsBlank(argument[begin])) {
        ++begin;
    }
    size_t end = begin;
    while (end < argument.size() && !IsBlank(argument[end])) {
        ++end;
    }
    if (end > begin) {
        options->language = argument.substr(begin, end - begin);
    }
    // Set even for a bare "-lang:", so ClientMain then loads options.language as it stands instead
    // of the default.
    options->languageGiven = true;
}

}  // namespace

CommandLineOptions_t ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineOptions_t options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-allowmultiple") {
            options.allowMultiple = true;
            continue;
        }
        if (argument == "-startvisible") {
            options.startVisible = true;
            continue;
        }
        if (argument == "-startdocked") {
            options.startDocked = true;
            continue;
        }
        const bool takesValue = argument == "-ip" || argument == "-port" || argument == "-vdsaddress" ||
                                argument == "-username" || argument == "-allowrcport" || argument == "-x" ||
                                argument == "-y";
        if (takesValue) {
            if (i + 1 == arguments.size()) {
                options.warnings.push_back("Ignoring " + argument + ": no value follows");
                continue;
            }
            // The next argument is the value whatever it looks like: after "-ip", even
            // "-startdocked" is taken as the address.
            const std::string& value = arguments[++i];
            if (argument == "-ip") {
                options.autoConnectAddress = value;
            } else if (argument == "-port") {
                options.autoConnectPort = value;
            } else if (argument == "-vdsaddress") {
                options.vdsAddress = value;
            } else if (argument == "-username") {
                options.userName = value;
            } else if (argument == "-allowrcport") {
                ReadNumber("-allowrcport", value, &options.remoteControlPort, &options.warnings);
            } else if (argument == "-x") {
                ReadNumber("-x", value, &options.windowX, &options.warnings);
            } else {
                ReadNumber("-y", value, &options.windowY, &options.warnings);
            }
            continue;
        }
        ReadLanguage(argument, &options);
    }
    return options;
}
