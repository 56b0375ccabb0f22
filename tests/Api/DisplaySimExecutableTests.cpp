// The simulator's executable, started as a person would start it, answers
// the SDK like the simulator library does.

#include "SdkTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace sdktest {
namespace {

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
