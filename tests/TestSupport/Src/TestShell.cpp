/*
 * Runs shell commands and the sqlite3 command-line tool, collecting their output, and waits for a
 * given line on a file descriptor. Output is appended to the caller's string, so earlier contents
 * stay in front of it.
 */
#include "TestShell.h"

#include "TestFiles.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tavrelo {
namespace test {

bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// True means the pipe opened and was read to its end; the command's exit status has no part in the
// result.
bool RunCommand(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output->append(buffer, n);
    }
    ::pclose(pipe);
    return true;
}

std::string RunCommand(const std::string& command)
{
    std::string output;
    RunCommand(command, &output);
    return output;
}

// The SQL travels through a script file, so quotes in it need no shell escaping. Both paths sit in
// single quotes and must not contain one.
bool RunSqliteShell(const std::string& dbPath, const std::string& sql, const std::string& scriptPath,
                    std::string* output)
{
    WriteFile(scriptPath, sql + "\n");
    if (!RunCommand("sqlite3 -batch '" + dbPath + "' < '" + scriptPath + "' 2>&1", output)) {
        return false;
    }
    while (!output->empty() && output->back() == '\n') {
        output->pop_back();
    }
    return true;
}

std::string DataStoreValuesSql(const std::string& storedKeyPath)
{
    return "SELECT v.value_name, v.type, v.text_value FROM value v JOIN keys k ON v.key_id = k.id WHERE k.key = '" +
           storedKeyPath + "' ORDER BY v.value_name;";
}

// Lines up to and including the match are consumed, and the rest stays in *pending for the next
// call: "a\nready 1\nxy" with part "ready" gives "ready 1" and leaves "xy". The timeout applies to
// each wait for data, not to the whole call.
bool WaitForOutputLine(int fd, std::string* pending, const std::string& part, std::string* line, int timeoutMs)
{
    for (;;) {
        size_t end;
        while ((end = pending->find('\n')) == std::string::npos) {
            pollfd ready{fd, POLLIN, 0};
            char chunk[512];
            const ssize_t n = poll(&ready, 1, timeoutMs) == 1 ? read(fd, chunk, sizeof(chunk)) : 0;
            if (n <= 0) {
                return false;
            }
            pending->append(chunk, static_cast<size_t>(n));
        }
        const std::string next = pending->substr(0, end);
        pending->erase(0, end + 1);
        if (next.find(part) != std::string::npos) {
            if (line != nullptr) {
                *line = next;
            }
            return true;
        }
    }
}

}  // namespace test
}  // namespace tavrelo
