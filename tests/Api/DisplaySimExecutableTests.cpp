// The simulator's executable, started as a person would start it, answers
// the SDK like the simulator library does.

#include "EventLines.h"
#include "IMediaManager.h"
#include "RefCountedBuffer.h"
#include "SdkTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "TestShell.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>

namespace sdktest {
namespace {

// Runs the executable with one argument; its standard output (with its
// errors when asked) and exit status.
int RunSimulator(const std::string& argument, std::string* output, bool withErrors = false)
{
    const std::string command =
        std::string(DISPLAY_SIM_PATH) + " " + argument + (withErrors ? " 2>&1" : " 2>/dev/null");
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
    // ahead of this process's own; the lines it printed before it listened
    // go to *started when given.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
               std::vector<std::string>* started = nullptr)
    {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(random));
            if (started != nullptr) {
                started->clear();
            }
            if (Launch(arguments, environment) && WaitForLine("listening on ports", nullptr, started)) {
                return true;
            }
            Stop();  // the port was taken; try another
        }
        return false;
    }

    // Reads lines until one holds `part`, keeping those before it in *passed
    // when given; false at the end of the output or after 30 s without a
    // line.
    bool WaitForLine(const std::string& part, std::string* line = nullptr, std::vector<std::string>* passed = nullptr)
    {
        if (passed == nullptr) {
            return tavrelo::test::WaitForOutputLine(m_output, &m_buffer, part, line, 30000);
        }
        std::string next;
        while (tavrelo::test::WaitForOutputLine(m_output, &m_buffer, std::string(), &next, 30000)) {
            if (next.find(part) != std::string::npos) {
                if (line != nullptr) {
                    *line = next;
                }
                return true;
            }
            passed->push_back(next);
        }
        return false;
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
        std::vector<std::string> settings = tavrelo::test::EnvironmentWith(environment);
        std::vector<char*> argv = tavrelo::test::ExecVector(words);
        std::vector<char*> envp = tavrelo::test::ExecVector(settings);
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

// The display's media as the SDK hears it, one line per event.
class MediaLines : public IMediaManager::INotify {
public:
    void OnMediaElementCreated(const UUID& element, const UUID& user, const UUID&, bool) override
    {
        lines.Add("created " + element.ToString() + " by " + user.ToString());
    }
    void OnMediaElementDestroyed(const UUID& element, const UUID&) override
    {
        lines.Add("destroyed " + element.ToString());
    }
    void OnMediaStackCreated(const UUID& stack, const UUID&, bool) override { lines.Add("stack " + stack.ToString()); }
    void OnMediaStackDestroyed(const UUID& stack, const UUID&, bool) override
    {
        lines.Add("unstack " + stack.ToString());
    }
    void OnAddToMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnReorderMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnRemoveFromMediaStack(const UUID&, const UUID&, const std::vector<UUID>&) override {}
    void OnSetMediaStackFocusElement(const UUID&, const UUID&, const UUID&) override {}
    void OnThumbnail(const UUID& element, uint32_t width, uint32_t height, RefCountedBuffer*) override
    {
        lines.Add("thumbnail " + element.ToString() + " " + std::to_string(width) + "x" + std::to_string(height));
    }

    // The ids the lines that begin with `prefix` name next.
    std::vector<UUID> Ids(const std::string& prefix)
    {
        std::vector<UUID> ids;
        for (const std::string& line : lines.Lines({prefix})) {
            ids.push_back(UUID(line.substr(prefix.size(), 36).c_str()));
        }
        return ids;
    }

    tavrelo::test::EventLines lines;
};

// A client of the executable as a person starts it, logged on, with the
// session's media heard.
struct SimClient {
    RESULT LogOn(uint16_t port, const std::string& name, const std::string& role = "MODERATOR",
                 const std::string& secret = "")
    {
        RESULT r = Connection::CreateInstance(LOOPBACK, port, connection.out(), false, "", false);
        r = Succeeded(r) ? connection->Initialize(5000) : r;
        r = Succeeded(r) ? connection->AddNotify(&people) : r;
        r = Succeeded(r) ? connection->Authenticate(role, secret, name) : r;
        r = Succeeded(r) ? connection->GetMediaManager(manager.out()) : r;
        return Succeeded(r) ? manager->AddNotify(&media) : r;
    }
    ~SimClient()
    {
        if (manager.get() != nullptr) {
            manager->RemoveNotify(&media);
        }
        if (connection.get() != nullptr) {
            connection->RemoveNotify(&people);
        }
    }

    RecordingListener people;
    MediaLines media;
    Ref<IConnection> connection;
    Ref<IMediaManager> manager;
};

// Started with users, a join request and posts, a moderated display shows a
// moderator all of them: the users each in a colour of their own, the posts
// by those users in turn with pictures of the size asked for, and the
// waiting user, who joins once admitted.
TEST(DisplaySimExecutable, StartsWithUsersPostsAndAJoinRequest)
{
    MediaManager::RegisterWithConnections();
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--mode", "3", "--password", "pw", "--user", "Bert", "--user", "Cleo", "--join-request",
                           "Dora", "--posts", "3", "--post-size", "200x150"}))
        << "display-sim did not start on any port";
    ASSERT_TRUE(sim.WaitForLine("posts on the display: 3, with 200x150 pictures"));
    SimClient anna;
    ASSERT_EQ(anna.LogOn(sim.port, "Anna", "MODERATOR", "pw"), RESULT_OK);

    ASSERT_TRUE(anna.people.WaitForPrefix("approval Dora "));
    ASSERT_TRUE(anna.media.lines.WaitFor("created ", 3, 10000));
    ASSERT_TRUE(anna.people.WaitFor(4));  // three users and the request
    std::map<std::string, IConnection::UserInfoStruct> users;
    for (const IConnection::UserInfoStruct& user : anna.people.Users()) {
        users[user.displayName] = user;
    }
    ASSERT_EQ(users.size(), 4u);
    std::set<uint32_t> colours;
    for (const char* name : {"Anna", "Bert", "Cleo", "Dora"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(users[name].color, 0xFFFFFFFFu);
        EXPECT_EQ(users[name].color & 0xFFu, 0xFFu);  // opaque
        colours.insert(users[name].color);
    }
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_EQ(users["Bert"].userType, 0);
    EXPECT_EQ(anna.people.Count("connect "), 3u);

    const std::vector<UUID> posts = anna.media.Ids("created ");
    ASSERT_EQ(posts.size(), 3u);
    const std::string bert = users["Bert"].userId.ToString();
    const std::string cleo = users["Cleo"].userId.ToString();
    EXPECT_EQ(anna.media.lines.Lines({"created "}),
              (std::vector<std::string>{"created " + posts[0].ToString() + " by " + bert,
                                        "created " + posts[1].ToString() + " by " + cleo,
                                        "created " + posts[2].ToString() + " by " + bert}));
    ASSERT_EQ(anna.manager->SubscribeThumbnails(posts, false), RESULT_OK);
    ASSERT_TRUE(anna.media.lines.WaitFor("thumbnail ", 3, 10000));
    for (const UUID& post : posts) {
        EXPECT_EQ(anna.media.lines.Count("thumbnail " + post.ToString() + " 200x150"), 1u) << post.ToString();
    }

    ASSERT_EQ(anna.connection->SetUserConnectionApprovalResponse(users["Dora"].userId, true), RESULT_OK);
    EXPECT_TRUE(anna.people.WaitForPrefix("connect Dora " + users["Dora"].userId.ToString()));
    EXPECT_TRUE(sim.WaitForLine("(approval response)"));
}

// Asked to, the display sends its thumbnails without waiting for the
// answers, or as one-way calls: it says so, and a client that subscribes
// gets each post's picture.
TEST(DisplaySimExecutable, SendsThumbnailsAheadOfTheAnswersOrOneWayWhenAsked)
{
    MediaManager::RegisterWithConnections();
    for (const std::string calls : {"ahead", "one-way"}) {
        SCOPED_TRACE(calls);
        SimulatorProcess sim;
        ASSERT_TRUE(sim.Start({"--posts", "3", "--thumbnail-calls", calls})) << "display-sim did not start on any port";
        ASSERT_TRUE(sim.WaitForLine(calls == "ahead" ? "thumbnails go out ahead of the answers"
                                                     : "thumbnails go out as one-way calls"));
        SimClient anna;
        ASSERT_EQ(anna.LogOn(sim.port, "Anna"), RESULT_OK);
        ASSERT_TRUE(anna.media.lines.WaitFor("created ", 3, 10000));
        const std::vector<UUID> posts = anna.media.Ids("created ");
        ASSERT_EQ(anna.manager->SubscribeThumbnails(posts, false), RESULT_OK);
        ASSERT_TRUE(anna.media.lines.WaitFor("thumbnail ", 3, 10000));
        for (const UUID& post : posts) {
            EXPECT_EQ(anna.media.lines.Count("thumbnail " + post.ToString() + " 320x240"), 1u) << post.ToString();
        }
    }
}

// What is out of range is refused before anything starts, and the largest
// loads start: as many posts as a client's model holds reach a client, and
// pictures of 1920 x 1080 are made.
TEST(DisplaySimExecutable, TakesTheLargestPostsAndRefusesMore)
{
    for (const char* arguments :
         {"--posts 4097", "--posts -1", "--posts 5x", "--post-size 4097x100", "--post-size 100x1", "--post-size 640",
          "--join-request Dora", "--mode 2 --join-request Dora", "--thumbnail-calls sideways"}) {
        std::string said;
        EXPECT_EQ(RunSimulator(arguments, &said, true), 2) << arguments;
        if (std::strncmp(arguments, "--posts", 7) == 0) {
            EXPECT_NE(said.find("display-sim: --posts takes a count from 0 to 4096\n"), std::string::npos) << said;
        }
    }

    MediaManager::RegisterWithConnections();
    SimulatorProcess many;
    ASSERT_TRUE(many.Start({"--posts", "4096", "--post-size", "1920x1080"})) << "display-sim did not start on any port";
    ASSERT_TRUE(many.WaitForLine("posts on the display: 4096, with 1920x1080 pictures"));
    SimClient anna;
    ASSERT_EQ(anna.LogOn(many.port, "Anna"), RESULT_OK);
    EXPECT_TRUE(anna.media.lines.WaitFor("created ", 4096, 30000)) << anna.media.lines.Count("created ");
    const std::vector<UUID> posts = anna.media.Ids("created ");
    ASSERT_FALSE(posts.empty());
    ASSERT_EQ(anna.manager->SubscribeThumbnails({posts.back()}, false), RESULT_OK);
    EXPECT_TRUE(anna.media.lines.WaitFor("thumbnail " + posts.back().ToString() + " 1920x1080", 1, 10000));
}

// The most posts a client holds, with the display's own layout: placed once
// before it listens, each printed once, in its cell of a 64 x 64 grid in the
// order they were posted, as adding them one by one would leave them.
TEST(DisplaySimExecutable, LaysOutTheLargestPostsOnceBeforeItListens)
{
    MediaManager::RegisterWithConnections();
    SimulatorProcess sim;
    std::vector<std::string> started;
    ASSERT_TRUE(sim.Start({"--layout", "--posts", "4096", "--post-size", "640x480"}, {}, &started))
        << "display-sim did not start on any port";
    const std::string prefix = "display-sim: layout ";
    std::map<std::string, std::vector<std::string>> places;  // by id, as printed
    for (const std::string& line : started) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            places[line.substr(prefix.size(), 36)].push_back(line.substr(prefix.size() + 38));
        }
    }
    SimClient anna;
    ASSERT_EQ(anna.LogOn(sim.port, "Anna"), RESULT_OK);
    ASSERT_TRUE(anna.media.lines.WaitFor("created ", 4096, 30000)) << anna.media.lines.Count("created ");
    const std::vector<UUID> posts = anna.media.Ids("created ");
    ASSERT_EQ(posts.size(), 4096u);
    EXPECT_EQ(places.size(), posts.size());
    constexpr double kCell = 1.0 / 64;
    constexpr double kMargin = 0.04 * kCell;
    for (size_t i = 0; i < posts.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& printed = places[posts[i].ToString()];
        ASSERT_EQ(printed.size(), 1u);
        double at[4] = {};
        ASSERT_EQ(std::sscanf(printed[0].c_str(), "on screen at %lf %lf %lf %lf", &at[0], &at[1], &at[2], &at[3]), 4)
            << printed[0];
        // Left, top, right, bottom with y upwards, row by row from the top.
        const double left = static_cast<double>(i % 64) * kCell;
        const double top = 1.0 - static_cast<double>(i / 64) * kCell;
        const double expected[4] = {left + kMargin, top - kMargin, left + kCell - kMargin, top - kCell + kMargin};
        for (int k = 0; k < 4; ++k) {
            // Printed to three places.
            EXPECT_NEAR(at[k], expected[k], 0.0006) << printed[0];
        }
    }
}

// A stack whose last member is deleted goes: its clients hear it go, and a
// client that joins later hears of the stacks that still hold something
// only.
TEST(DisplaySimExecutable, AStackGoesWithItsLastMemberDeleted)
{
    MediaManager::RegisterWithConnections();
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--layout", "--posts", "2"})) << "display-sim did not start on any port";
    SimClient anna;
    ASSERT_EQ(anna.LogOn(sim.port, "Anna"), RESULT_OK);
    ASSERT_TRUE(anna.media.lines.WaitFor("created ", 2, 10000));
    const std::vector<UUID> posts = anna.media.Ids("created ");
    ASSERT_EQ(posts.size(), 2u);
    UUID emptied;
    UUID kept;
    ASSERT_EQ(anna.manager->CreateMediaStack(true, &emptied), RESULT_OK);
    ASSERT_EQ(anna.manager->AddToMediaStack(emptied, {posts[0]}, UUID()), RESULT_OK);
    ASSERT_EQ(anna.manager->CreateMediaStack(true, &kept), RESULT_OK);
    ASSERT_EQ(anna.manager->AddToMediaStack(kept, {posts[1]}, UUID()), RESULT_OK);

    ASSERT_EQ(anna.manager->DestroyMediaElement(posts[0]), RESULT_OK);
    EXPECT_TRUE(anna.media.lines.WaitFor("unstack " + emptied.ToString(), 1, 10000))
        << "the stack of the deleted post stayed";
    EXPECT_EQ(anna.media.lines.Count("unstack " + kept.ToString()), 0u);

    // Stacks are told in the order they were made, so the kept one comes
    // after any other.
    SimClient bert;
    ASSERT_EQ(bert.LogOn(sim.port, "Bert"), RESULT_OK);
    ASSERT_TRUE(bert.media.lines.WaitFor("stack " + kept.ToString(), 1, 10000));
    EXPECT_EQ(bert.media.lines.Lines({"stack "}), std::vector<std::string>{"stack " + kept.ToString()});
}

}  // namespace
}  // namespace sdktest
