#pragma once

#include <string>

namespace tavrelo {
namespace test {

// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command);

// Runs a shell command and collects what it writes to standard output;
// false (and nothing collected) when it cannot be started.
bool RunCommand(const std::string& command, std::string* output);
// The same, for callers that only want the output.
std::string RunCommand(const std::string& command);

// Reads the lines of a child's output (fd, with the bytes read past the last
// line kept in *pending) until one holds `part`, which goes to *line when
// given; false at the end of the output or after timeoutMs without a line.
bool WaitForOutputLine(int fd, std::string* pending, const std::string& part, std::string* line, int timeoutMs);

// Runs SQL (or shell dot-commands) through the sqlite3 command-line shell on
// a store file, as an independent reader and writer of it. The SQL goes
// through a script written to `scriptPath`; `output` gets what the shell
// printed, errors included, without the last line ends.
bool RunSqliteShell(const std::string& dbPath, const std::string& sql, const std::string& scriptPath,
                    std::string* output);
// SQL that lists the values of one data-store key (its path as stored, in
// upper case) as "NAME|Type|text" lines, by name.
std::string DataStoreValuesSql(const std::string& storedKeyPath);

}  // namespace test
}  // namespace tavrelo
