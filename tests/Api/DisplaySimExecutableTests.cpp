// The simulator's executable, started as a person would start it, answers
// the SDK like the simulator library does.

#include "IMediaManager.h"
#include "RefCountedBuffer.h"
#include "SdkTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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

// The executable started as a person would, on ports picked at random (a
// taken one is tried again elsewhere); its standard output read line by line.
class SimulatorProcess {
public:
    ~SimulatorProcess() { Stop(); }

    // With the arguments after the port, and environment settings NAME=value
    // ahead of this process's own.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(random));
            if (Launch(arguments, environment) && WaitForLine("listening on ports")) {
                return true;
            }
            Stop();  // the port was taken; try another
        }
        return false;
    }

    // Reads lines until one holds `part`; false at the end of the output or
    // after 30 s without a line.
    bool WaitForLine(const std::string& part, std::string* line = nullptr)
    {
        return tavrelo::test::WaitForOutputLine(m_output, &m_buffer, part, line, 30000);
    }

    // SIGTERM and the exit status (-1 when it did not exit by itself).
    int Stop()
    {
        int status = -1;
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            int raw = 0;
            waitpid(m_child, &raw, 0);
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            m_child = -1;
        }
        if (m_output >= 0) {
            close(m_output);
            m_output = -1;
        }
        m_buffer.clear();
        return status;
    }

    uint16_t port = 0;

private:
    bool Launch(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        std::vector<std::string> words{DISPLAY_SIM_PATH, "--port", std::to_string(port)};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> settings(environment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            settings.push_back(*entry);
        }
        // Built before the fork: the child only execs.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& setting : settings) {
            envp.push_back(&setting[0]);
        }
        envp.push_back(nullptr);
        m_child = fork();
        if (m_child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execve(DISPLAY_SIM_PATH, argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        m_output = out[0];
        return m_child > 0;
    }

    pid_t m_child = -1;
    int m_output = -1;
    std::string m_buffer;
};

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
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--mode", "2", "--password-required"}, {"DISPLAY_SIM_PASSWORD=from-env"}))
        << "display-sim did not start on any port";
    {
        Ref<IConnection> connection;
        ASSERT_EQ(Connection::CreateInstance(LOOPBACK, sim.port, connection.out(), false, "", false), RESULT_OK);
        ASSERT_EQ(connection->Initialize(5000), RESULT_OK);
        EXPECT_EQ(connection->Authenticate("MODERATOR", "wrong", "Alice"), RESULT_INCORRECT_PASSWORD);
        EXPECT_EQ(connection->Authenticate("MODERATOR", "from-env", "Alice"), RESULT_OK);
    }
    // One line per received call.
    EXPECT_TRUE(sim.WaitForLine("(authenticate)"));
    EXPECT_TRUE(sim.WaitForLine("(unregister callbacks)"));
    EXPECT_EQ(sim.Stop(), 0);
}

// Changing BGRA frames, so that every one is encoded and sent.
class ChangingFrames : public IFrameProvider {
public:
    int32_t ProvideFrame(const UUID&, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override
    {
        auto* buffer = new RefCountedBuffer(static_cast<int32_t>(kWidth * kHeight * 4));
        std::memset(buffer->GetBuffer(), (m_index++ * 8) & 0xFF, kWidth * kHeight * 4);
        *width = static_cast<int32_t>(kWidth);
        *height = static_cast<int32_t>(kHeight);
        *stride = static_cast<int32_t>(kWidth * 4);
        *pixels = buffer;
        return 0;
    }
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 48;

private:
    std::atomic<int> m_index{0};
};

// The frame count in an IVF file's header.
uint32_t IvfFrameCount(const std::string& path)
{
    const std::string header = tavrelo::test::ReadFile(path).substr(0, 32);
    uint32_t count = 0;
    for (int i = 3; i >= 0 && header.size() == 32; --i) {
        count = (count << 8) | static_cast<uint8_t>(header[24 + static_cast<size_t>(i)]);
    }
    return count;
}

TEST(DisplaySimExecutable, KeepsPostedImagesAndLiveSharesInItsMediaFolder)
{
    MediaManager::RegisterWithConnections();
    tavrelo::test::TempFolder folder("display-sim-media-");
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--media-folder", folder.Path()})) << "display-sim did not start on any port";
    ASSERT_TRUE(sim.WaitForLine("keeping received media in " + folder.Path()));
    Ref<IConnection> connection;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, sim.port, connection.out(), false, "", false), RESULT_OK);
    ASSERT_EQ(connection->Initialize(5000), RESULT_OK);
    ASSERT_EQ(connection->Authenticate("MODERATOR", "", "Alice"), RESULT_OK);
    Ref<IMediaManager> manager;
    ASSERT_EQ(connection->GetMediaManager(manager.out()), RESULT_OK);

    const std::string image = std::string(TAVRELO_TEST_FIXTURES) + "/media/thumb-640x480.jpg";
    std::ifstream file(image, std::ios::binary);
    UUID element;
    ASSERT_EQ(manager->CreateMediaElementFromImageFile(&file, &element, nullptr), RESULT_OK);
    ASSERT_TRUE(sim.WaitForLine("image " + element.ToString() + " kept in"));
    EXPECT_TRUE(tavrelo::test::Shell("cmp -s " + image + " " + folder.Path(element.ToString() + ".jpg")));

    // A video the display pulls from the client is kept whole, under its
    // element id with the extension of the path the client announced.
    const std::string clip = folder.Path("clip.mp4");
    ASSERT_TRUE(tavrelo::test::Shell("head -c 2500K /dev/urandom > " + clip));
    std::unique_ptr<std::istream> clipFile(new std::ifstream(clip, std::ios::binary));
    UUID video;
    ASSERT_EQ(manager->CreateMediaElementFromAudioVideoFile(clip, &clipFile, &video), RESULT_OK);
    ASSERT_TRUE(sim.WaitForLine("video " + video.ToString() + " kept in"));
    EXPECT_TRUE(tavrelo::test::Shell("cmp -s " + clip + " " + folder.Path(video.ToString() + ".mp4")));

    ChangingFrames frames;
    UUID live;
    ASSERT_EQ(manager->CreateMediaElementLiveFrame(&frames, 3, &live), RESULT_OK);
    ASSERT_TRUE(sim.WaitForLine("live stream " + live.ToString() + " into"));
    const std::string ivf = folder.Path(live.ToString() + ".ivf");
    for (int i = 0; i < 3000 && IvfFrameCount(ivf) < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(manager->DestroyMediaElement(live), RESULT_OK);
    const uint32_t count = IvfFrameCount(ivf);
    ASSERT_GE(count, 10u);
    const std::string yuv = folder.Path("live.yuv");
    ASSERT_TRUE(tavrelo::test::Shell("vpxdec --rawvideo --i420 -o " + yuv + " " + ivf + " >/dev/null 2>&1"));
    EXPECT_EQ(tavrelo::test::ReadFile(yuv).size(),
              static_cast<size_t>(count) * ChangingFrames::kWidth * ChangingFrames::kHeight * 3 / 2);

    manager.reset();
    connection.reset();
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace sdktest
