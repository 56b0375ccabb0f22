#include "TestShell.h"

#include "TestFiles.h"

#include <cstdio>
#include <cstdlib>

namespace tavrelo {
namespace test {

bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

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

}  // namespace test
}  // namespace tavrelo
