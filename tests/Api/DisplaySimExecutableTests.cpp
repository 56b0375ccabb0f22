// The simulator's executable, started as a person would start it, answers
// the SDK like the simulator library does.

#include "SdkTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>

namespace sdktest {
namespace {

// Runs the executable with one argument; its standard output and exit status.
int RunSimulator(const std::string& argument, std::string* output)
{
    const std::string command = std::string(DISPLAY_SIM_PATH) + " " + argument + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output->append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DisplaySimExecutable, HelpDescribesEveryOptionAndExitsZero)
{
    for (const char* argument : {"--help", "-h"}) {
        SCOPED_TRACE(argument);
        std::string help;
        ASSERT_EQ(RunSimulator(argument, &help), 0);
        const std::string usage = help.substr(0, help.find("\n\n"));
        std::set<std::string> options;
        const std::regex option("--[a-z-]+");
        for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) {
            options.insert(it->str());
        }
        EXPECT_GE(options.size(), 9u);
        for (const std::string& name : options) {
            // Each option opens a line of its own with a description beside it.
            const std::regex described("\n  " + name + "[^\n]*  +[a-z]");
            EXPECT_TRUE(std::regex_search(help, described)) << name;
        }
    }
    std::string ignored;
    EXPECT_EQ(RunSimulator("--no-such-option", &ignored), 2);
}

TEST(DisplaySimExecutable, ServesASessionAndStopsOnSigterm)
{
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(random));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            setenv("DISPLAY_SIM_PASSWORD", "from-env", 1);
            const std::string portText = std::to_string(port);
            execl(DISPLAY_SIM_PATH, DISPLAY_SIM_PATH, "--port", portText.c_str(), "--mode", "2", "--password-required",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* output = fdopen(out[0], "r");
        char line[256] = {0};
        const bool listening = std::fgets(line, sizeof(line), output) != nullptr &&
                               std::string(line).find("listening on ports") != std::string::npos;
        if (!listening) {
            fclose(output);
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            continue;  // the port was taken; try another
        }
        {
            Ref<IConnection> connection;
            ASSERT_EQ(Connection::CreateInstance(LOOPBACK, port, connection.out(), false, "", false), RESULT_OK);
            ASSERT_EQ(connection->Initialize(5000), RESULT_OK);
            EXPECT_EQ(connection->Authenticate("MODERATOR", "wrong", "Alice"), RESULT_INCORRECT_PASSWORD);
            EXPECT_EQ(connection->Authenticate("MODERATOR", "from-env", "Alice"), RESULT_OK);
        }
        // One line per received call.
        bool sawAuthenticate = false;
        while (std::fgets(line, sizeof(line), output) != nullptr) {
            if (std::string(line).find("(authenticate)") != std::string::npos) {
                sawAuthenticate = true;
            }
            if (std::string(line).find("(unregister callbacks)") != std::string::npos) {
                break;
            }
        }
        EXPECT_TRUE(sawAuthenticate);
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        fclose(output);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    FAIL() << "display-sim did not start on any port";
}

}  // namespace
}  // namespace sdktest
