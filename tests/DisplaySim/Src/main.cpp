// display-sim: a simulated display server to point the client at.
//   display-sim --help   says what every option does
// The password and the screen key can also come from the environment
// (DISPLAY_SIM_PASSWORD, DISPLAY_SIM_SCREEN_KEY) so they stay out of the
// process list.

#include "DisplaySimulator.h"
#include "RefHolder.h"
#include "SimAudioReceiver.h"
#include "SimDiscoverySender.h"
#include "SimMediaFolder.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "SimPlaybackControl.h"
#include "SimStreamCounter.h"
#include "SimThumbnailMaker.h"
#include "SimVideoKeeper.h"

#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Turns the command line and two environment variables into a configuration, builds the simulator
// and the objects that keep and report what clients send, and runs them until a signal comes.
// Options are checked first, then the test pictures and the media folder are made, and the
// observers and sinks are set before Start. Stream events go to the video keeper and, when it
// declines one, to the media folder; both pass the path of a kept file on to the thumbnail maker.
// These callbacks hold references to locals of main, so Stop has to come before main returns. The
// flag below is all that the signal handler shares with the main loop.
std::atomic<bool> g_stop{false};

// The most media elements a client's model holds (its elements and stacks):
// a display this full is the busiest room a client meets. The simulator
// stands below the client layer, so the figure is repeated here.
constexpr unsigned long kMostPosts = 4096;

// Only sets the flag, because printing, locking or stopping the simulator is not allowed inside a
// signal handler. The loop at the end of main sees the flag after its current sleep and does the
// real shutdown on the main thread.
void OnSignal(int)
{
    g_stop.store(true);
}

bool ParseAddress(const char* text, uint32_t* address)
{
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255) {
        return false;
    }
    *address = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

// A tag as NAME or NAME:COLOUR (the colour index 0 to 255 after the last
// colon).
bool ParseTag(const std::string& text, tavrelo::sim::SimTag* tag)
{
    // The last colon separates the colour, so a name may itself hold colons as long as a colour
    // follows: "a:b:3" is the name "a:b" with colour 3, while "a:b" is refused because "b" is no
    // number.
    const size_t colon = text.rfind(':');
    tag->name = text;
    tag->color = 0;
    if (colon != std::string::npos) {
        char* end = nullptr;
        const unsigned long colour = std::strtoul(text.c_str() + colon + 1, &end, 10);
        // The first test refuses a colon with no number after it ("Lobby:"), the second refuses
        // text after the number ("Lobby:1x"), and the third keeps the value within the uint8_t it
        // is cast to below ("Lobby:300").
        if (end == text.c_str() + colon + 1 || *end != '\0' || colour > 255) {
            return false;
        }
        tag->name = text.substr(0, colon);
        tag->color = static_cast<uint8_t>(colour);
    }
    // Refuses an empty argument and one such as ":5", which has a colour but no name. The tag has
    // been written to by then, so a caller may use it only when the result is true.
    return !tag->name.empty();
}

// A count from 0 to `most`, digits only.
bool ParseCount(const std::string& text, unsigned long most, unsigned long* count)
{
    char* end = nullptr;
    *count = std::strtoul(text.c_str(), &end, 10);
    // The first character must be a digit because strtoul also takes leading spaces and a sign,
    // and would turn "-1" into a huge value. A number too large for the type comes back as
    // ULONG_MAX, which the limit then refuses. The count is written even when the result is false.
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0' && *count <= most;
}

// A picture size as WxH, each side from 2 to 4096.
bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height)
{
    // Splits at the first x, so "320x240" gives "320" and "240". In "320x240x2" the second part is
    // "240x2", which ParseCount refuses because its digits do not run to the end.
    const size_t x = text.find('x');
    unsigned long w = 0;
    unsigned long h = 0;
    // ParseCount sets the upper limit but lets 0 and 1 through, so the lower limit of 2 is tested
    // here. The caller's width and height change only once both sides have passed, so its defaults
    // survive a refusal.
    if (x == std::string::npos || !ParseCount(text.substr(0, x), 4096, &w) ||
        !ParseCount(text.substr(x + 1), 4096, &h) || w < 2 || h < 2) {
        return false;
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

// A user with a new id, in the colour of the index-th user.
tavrelo::sim::SimUser NewUser(const std::string& name, size_t index)
{
    // The index only picks the colour. Callers pass the user's position among all users named so
    // far, so that two users do not share an index.
    tavrelo::sim::SimUser user;
    user.displayName = name;
    user.userId.Generate();
    user.color = tavrelo::sim::SimUserColor(index);
    return user;
}

// Goes to stderr with exit status 2 after a bad command line, and to stdout with status 0 as the
// head of the help text. A new option needs an entry here, in HELP and in the loop of main.
const char USAGE[] =
    "usage: display-sim [--port N] [--bind A.B.C.D] [--mode 0|1|2|3] [--password P]\n"
    "                   [--password-required] [--screen-key K] [--name NAME] [--tls]\n"
    "                   [--media-folder DIR] [--id UUID] [--tag NAME[:COLOUR]]...\n"
    "                   [--announce] [--layout] [--aspect-after MS|never]\n"
    "                   [--user NAME]... [--join-request NAME]... [--posts N]\n"
    "                   [--post-size WxH] [--thumbnail-calls wait|ahead|one-way]\n"
    "                   [--help]\n";

// The defaults and limits in this text (53100, 320x240, 4096 and so on) are typed out, not taken
// from the code. Changing kMostPosts or a default in main means changing the words here too.
const char HELP[] =
    "A simulated display server to point the client at. It prints one line per\n"
    "call it receives, per kept file and now and then per live share and per\n"
    "user's audio, and runs until interrupted (Ctrl+C or SIGTERM).\n"
    "\n"
    "  --port N             main port (default 53100); the stream connection uses\n"
    "                       N+1 and the callbacks connection N+2\n"
    "  --bind A.B.C.D       address to listen on (default 127.0.0.1)\n"
    "  --mode 0|1|2|3       authentication the display asks for: 0 none (default),\n"
    "                       1 screen key, 2 password, 3 moderated (moderators give\n"
    "                       the password, other users wait for approval)\n"
    "  --password P         the display's password (or DISPLAY_SIM_PASSWORD, which\n"
    "                       keeps it out of the process list)\n"
    "  --password-required  in mode 2, refuse a user whose password is wrong;\n"
    "                       without it any password is accepted\n"
    "  --screen-key K       the screen key of mode 1 (or DISPLAY_SIM_SCREEN_KEY)\n"
    "  --name NAME          the display name reported to the client\n"
    "                       (default \"Simulated Display\")\n"
    "  --id UUID            the display's id (default: a new random one at each\n"
    "                       start, so that two simulators are two displays)\n"
    "  --tag NAME[:COLOUR]  a tag of the display with its colour index 0-255\n"
    "                       (default 0); may be given again for more tags\n"
    "                       (default tags: Lobby:1 and \"Floor 2:2\")\n"
    "  --announce           send a discovery datagram every second (id, name,\n"
    "                       tags, address and port, user count) to UDP port\n"
    "                       55001, so that clients list the display; needs a\n"
    "                       --bind address other than 0.0.0.0\n"
    "  --layout             place posted items as a display does: on screen in\n"
    "                       a grid (or where they are dragged and scaled once a\n"
    "                       client turns the grid off), off screen in a list;\n"
    "                       every layout and quick view is reported to the\n"
    "                       clients and printed; a stack goes when its last\n"
    "                       member leaves it or is deleted; posted videos play\n"
    "                       as on a display once kept whole: play, pause,\n"
    "                       seek, loop, mute and volume are printed and their\n"
    "                       playback state reported to the clients every second\n"
    "  --aspect-after MS|never  with --layout, report the screen's aspect\n"
    "                       ratio MS milliseconds after a client asks for\n"
    "                       layout reports, or never (default: at once), to\n"
    "                       see the client before a display's aspect is known\n"
    "  --user NAME          a user already at the display, in a colour of its own;\n"
    "                       may be given again for more users\n"
    "  --join-request NAME  with --mode 3, a user of that name waits for a\n"
    "                       moderator's approval: each moderator who connects is\n"
    "                       asked and may admit or refuse; may be given again\n"
    "  --posts N            so many images (0 to 4096, the most a client holds)\n"
    "                       already on the display, posted by the --user users\n"
    "                       in turn (else by a user at the display who is not\n"
    "                       listed), each with a test picture as its thumbnail;\n"
    "                       with --layout they are on screen\n"
    "  --post-size WxH      the size of those pictures, 2 to 4096 a side\n"
    "                       (default 320x240)\n"
    "  --thumbnail-calls wait|ahead|one-way  how the thumbnails go to a client:\n"
    "                       each call once the client has answered the one\n"
    "                       before (wait, the default), as fast as the\n"
    "                       connection takes them without waiting for the\n"
    "                       answers (ahead), or as one-way calls that get no\n"
    "                       answer (one-way)\n"
    "  --tls                the greeting asks for TLS 1.2 on every connection\n"
    "  --media-folder DIR   where posted media are kept: images as the files sent\n"
    "                       (<element id>.jpg or .png), videos as the file the\n"
    "                       client serves (<element id> and its extension), live\n"
    "                       shares as IVF video (<element id>.ivf); made when\n"
    "                       missing (default: a new\n"
    "                       folder display-sim-media-XXXXXX in the temporary\n"
    "                       folder, removed at exit when nothing was kept);\n"
    "                       a thumbnail of each kept image and of the first\n"
    "                       frame of each kept video, made with ffmpeg, goes\n"
    "                       to the clients as a display sends them\n"
    "  --help, -h           print this text and exit\n";

// Returns the exit status instead of exiting, so that main can print the usage and leave in one
// return statement.
int Usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

int Help()
{
    std::fputs(USAGE, stdout);
    std::fputs("\n", stdout);
    std::fputs(HELP, stdout);
    return 0;
}

// The folder received media goes to: the one asked for (made when missing),
// else a new one of this run's own. Empty on failure, which is reported.
std::string MediaFolder(const std::string& asked, bool* made)
{
    // The caller learns through `made` whether the folder is this run's own. It is false for a
    // folder that was asked for, even one created here, so main leaves that folder in place at
    // exit and removes only a temporary one.
    std::error_code error;
    if (!asked.empty()) {
        // A folder that already exists is no error here. The is_directory test after it reuses the
        // same error code, and the message falls back to "not a folder" when the system gave no
        // reason of its own.
        std::filesystem::create_directories(asked, error);
        if (error || !std::filesystem::is_directory(asked, error)) {
            std::fprintf(stderr, "display-sim: cannot use media folder %s: %s\n", asked.c_str(),
                         error ? error.message().c_str() : "not a folder");
            return std::string();
        }
        *made = false;
        return asked;
    }
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // buffer: afterwards the string holds the real name. If the temporary folder cannot be found,
    // the error test comes first and mkdtemp is not called.
    std::string folder = (std::filesystem::temp_directory_path(error) / "display-sim-media-XXXXXX").string();
    if (error || ::mkdtemp(&folder[0]) == nullptr) {
        std::fprintf(stderr, "display-sim: cannot make a media folder in the temporary folder\n");
        return std::string();
    }
    *made = true;
    return folder;
}

// These numbers belong to the connection interface only; the call observer in main passes an empty
// name for other interfaces, where the same number is a different method. A number without a case,
// such as 4 or 6, also prints as empty brackets.
const char* MethodName(uint16_t method)
{
    switch (method) {
    case 0:
        return "register callbacks";
    case 1:
        return "unregister callbacks";
    case 2:
        return "authentication requirements";
    case 3:
        return "authenticate";
    case 5:
        return "version";
    case 7:
        return "connected users";
    case 8:
        return "disconnect user";
    case 9:
        return "set user type";
    case 10:
        return "approval response";
    case 11:
        return "update display name";
    default:
        return "";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace tavrelo;
    using namespace tavrelo::sim;

    SimConfig config;
    config.basePort = 53100;
    // A random id is set before the options are read, so --id simply replaces it.
    config.display.id.Generate();
    std::string mediaFolderOption;
    std::vector<SimTag> tags;
    bool announce = false;
    bool layout = false;
    std::vector<std::string> userNames;
    std::vector<std::string> joinNames;
    unsigned long posts = 0;
    uint32_t postWidth = 320;
    uint32_t postHeight = 240;
    // The environment is read before the options, so --password and --screen-key win when both are
    // given.
    if (const char* password = std::getenv("DISPLAY_SIM_PASSWORD")) {
        config.password = password;
    }
    if (const char* key = std::getenv("DISPLAY_SIM_SCREEN_KEY")) {
        config.screenKey = key;
    }
    // Options with a value step the index forward themselves. When such an option is the last
    // argument, hasValue is false, no branch matches, and the final else prints the usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            // Leaves at once, before any folder is made or port opened. A wrong option earlier on
            // the line is still reported first, as the arguments are read in order.
            return Help();
        } else if (arg == "--port" && hasValue) {
            config.basePort = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--bind" && hasValue) {
            if (!ParseAddress(argv[++i], &config.bindAddress)) {
                return Usage();
            }
        } else if (arg == "--mode" && hasValue) {
            config.authenticationMode = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--password" && hasValue) {
            config.password = argv[++i];
        } else if (arg == "--password-required") {
            config.passwordRequired = true;
        } else if (arg == "--screen-key" && hasValue) {
            config.screenKey = argv[++i];
        } else if (arg == "--name" && hasValue) {
            config.display.name = argv[++i];
        } else if (arg == "--tls") {
            config.tls = true;
        } else if (arg == "--media-folder" && hasValue) {
            mediaFolderOption = argv[++i];
        } else if (arg == "--id" && hasValue) {
            // Only a whole id in its text form.
            const char* text = argv[++i];
            config.display.id = UUID(text);
            // The parsed id is written back as text and compared with the argument, ignoring case.
            // Text that was understood only in part, or is spelled in another form, does not match
            // and is refused, as is the nil id.
            if (config.display.id.IsNil() || strcasecmp(config.display.id.ToString().c_str(), text) != 0) {
                return Usage();
            }
        } else if (arg == "--tag" && hasValue) {
            SimTag tag;
            if (!ParseTag(argv[++i], &tag)) {
                return Usage();
            }
            tags.push_back(tag);
        } else if (arg == "--announce") {
            announce = true;
        } else if (arg == "--layout") {
            layout = true;
        } else if (arg == "--user" && hasValue) {
            userNames.push_back(argv[++i]);
        } else if (arg == "--join-request" && hasValue) {
            joinNames.push_back(argv[++i]);
        } else if (arg == "--posts" && hasValue) {
            if (!ParseCount(argv[++i], kMostPosts, &posts)) {
                std::fprintf(stderr, "display-sim: --posts takes a count from 0 to %lu\n", kMostPosts);
                return Usage();
            }
        } else if (arg == "--post-size" && hasValue) {
            if (!ParseSize(argv[++i], &postWidth, &postHeight)) {
                return Usage();
            }
        } else if (arg == "--thumbnail-calls" && hasValue) {
            const std::string calls = argv[++i];
            if (calls == "wait") {
                config.thumbnailCalls = SimThumbnailCalls::AwaitAnswer;
            } else if (calls == "ahead") {
                config.thumbnailCalls = SimThumbnailCalls::Ahead;
            } else if (calls == "one-way") {
                config.thumbnailCalls = SimThumbnailCalls::OneWay;
            } else {
                return Usage();
            }
        } else if (arg == "--aspect-after" && hasValue) {
            const std::string after = argv[++i];
            char* end = nullptr;
            const unsigned long ms = std::strtoul(after.c_str(), &end, 10);
            // "never" is stored as -1, a value no number can give, since the other branch takes
            // only text that starts with a digit. There "1500" is stored as 1500, and more than
            // 3600000 ms, one hour, is refused.
            if (after == "never") {
                config.aspectRatioDelayMs = -1;
            } else if (!after.empty() && std::isdigit(static_cast<unsigned char>(after[0])) && *end == '\0' &&
                       ms <= 3600000ul) {
                config.aspectRatioDelayMs = static_cast<int64_t>(ms);
            } else {
                return Usage();
            }
        } else {
            return Usage();
        }
    }

    if (announce && config.bindAddress == 0) {
        std::fprintf(stderr, "display-sim: --announce needs the address clients reach (--bind)\n");
        return 2;
    }
    // Also waits until all options are read, so --join-request may stand before --mode 3.
    if (!joinNames.empty() && config.authenticationMode != 3) {
        std::fprintf(stderr, "display-sim: --join-request needs the moderated mode (--mode 3)\n");
        return 2;
    }
    for (const std::string& name : userNames) {
        config.initialUsers.push_back(NewUser(name, config.initialUsers.size()));
    }
    for (const std::string& name : joinNames) {
        // Colours go on from the users already at the display: with two --user names and two
        // --join-request names, the first pair gets indexes 0 and 1 and the waiting pair 2 and 3.
        config.waitingUsers.push_back(NewUser(name, config.initialUsers.size() + config.waitingUsers.size()));
    }
    // Made before anything starts, so that a size ffmpeg cannot make stops
    // the start. A few hues, so that neighbouring posts differ.
    std::vector<std::shared_ptr<const std::string>> pictures;
    {
        std::vector<std::string> made;
        // At most six pictures are made however many posts there are; three posts need three, and
        // no posts ask for none.
        if (!SimThumbnailMaker::MakeTestPictures(postWidth, postHeight, std::min(posts, 6ul), &made)) {
            std::fprintf(stderr, "display-sim: ffmpeg made no %ux%u test pictures\n", postWidth, postHeight);
            return 1;
        }
        // Shared by the posts that show them: 4,096 posts of 4096 x 4096
        // would hold 2 GB in copies.
        for (std::string& jpeg : made) {
            pictures.push_back(std::make_shared<const std::string>(std::move(jpeg)));
        }
    }
    // Tags given on the command line replace the default ones as a whole. The list with colours
    // and the list of bare names are filled from the same source and have to name the same tags.
    if (!tags.empty()) {
        config.displayTags = tags;
        config.display.tags.clear();
        for (const SimTag& tag : tags) {
            config.display.tags.push_back(tag.name);
        }
    }

    bool madeFolder = false;
    // Made only after the options and the test pictures have passed, so a run that fails on either
    // leaves no temporary folder behind.
    const std::string mediaFolder = MediaFolder(mediaFolderOption, &madeFolder);
    if (mediaFolder.empty()) {
        return 1;
    }
    // Outlives the simulator: the receiver hands it events until Stop.
    SimMediaFolder media(mediaFolder, [](const std::string& line) {
        std::printf("display-sim: %s\n", line.c_str());
        std::fflush(stdout);
    });
    DisplaySimulator simulator(config);
    // Flushes after each line, because stdout is buffered in blocks when it goes to a file or a
    // pipe, and a reader there would otherwise see the lines late.
    const auto say = [](const std::string& line) {
        std::printf("display-sim: %s\n", line.c_str());
        std::fflush(stdout);
    };
    // Before the keepers that feed it, so that it goes after them.
    SimThumbnailMaker thumbnails(simulator.MediaManager(), say);
    SimVideoKeeper videos(simulator, mediaFolder, say);
    // Holds the thumbnail maker by reference and is given to both keepers. The media folder is
    // declared before the maker and so outlives it, which means no event may reach the folder once
    // main starts to unwind; Stop sees to that.
    const auto makeThumbnail = [&thumbnails](const UUID& element, const std::string& path) {
        thumbnails.Make(element, path);
    };
    media.SetKeptObserver(makeThumbnail);
    videos.SetKeptObserver(makeThumbnail);
    if (layout) {
        simulator.MediaLayout().SetAutoLayout(true, say);
        simulator.PlaybackControl().SetOwnPlayback(true, say);
        simulator.MediaManager().SetDropEmptyStacks(true);
    }
    // Posted by the users in turn, as a display holds them when the first
    // client comes; laid out once, as they stand when it comes.
    UUID atTheDisplay;
    // An id that is in no user list. It owns the posts when no --user was given, so that they
    // still have an owner.
    atTheDisplay.Generate();
    std::vector<UUID> owners;
    // Owners go round the users: with two users and three posts, the first and third post belong
    // to the first user and the second post to the other.
    for (unsigned long i = 0; i < posts; ++i) {
        owners.push_back(config.initialUsers.empty() ? atTheDisplay
                                                     : config.initialUsers[i % config.initialUsers.size()].userId);
    }
    // Adds all posts in one call instead of one at a time, and skips the call when there are none.
    const std::vector<UUID> posted =
        owners.empty() ? std::vector<UUID>() : simulator.MediaManager().AddElements(owners, SIM_MEDIA_TYPE_IMAGE_FILE);
    // The pictures repeat in turn: with eight posts and six pictures, the seventh and eighth post
    // show the first and second picture again. Without posts the loop body does not run, so there
    // is no division by the size of an empty list.
    for (size_t i = 0; i < posted.size(); ++i) {
        simulator.MediaManager().SetThumbnail(posted[i], postWidth, postHeight, pictures[i % pictures.size()]);
    }
    SimStreamCounter audio;
    simulator.AudioReceiver().SetKeepSamples(false);
    // Runs for each packet, but the counter returns an empty line when there is nothing to report,
    // and only other lines are printed. The counter is held by reference and goes before the
    // simulator does, so it too depends on Stop having run.
    simulator.AudioReceiver().SetObserver([&audio, say](const SimAudioPacket& packet) {
        const std::string line = audio.Count("audio of user " + packet.userId.ToString(), "packet");
        if (!line.empty()) {
            say(line);
        }
    });
    RefHolder<SimMediaStreamReceiver> receiver;
    receiver.Attach(new SimMediaStreamReceiver());
    receiver->SetDefaultSink([&media, &videos](const SimMediaEvent& event) {
        // The video keeper is asked first. An event for which it returns true stops here, so the
        // same data is not also kept by the media folder.
        if (!videos.OnStreamEvent(event)) {
            media.OnStreamEvent(event);
        }
    });

    // Set before Start, so that the very first call of a client is printed too.
    simulator.SetCallObserver([](const SimCall& call) {
        std::printf("call %s method %u (%s) %zu bytes -> 0x%08x\n", call.interfaceId.ToString().c_str(),
                    static_cast<unsigned>(call.method),
                    call.interfaceId == SIM_IID_CONNECTION ? MethodName(call.method) : "", call.request.size(),
                    static_cast<unsigned>(call.status));
        std::fflush(stdout);
    });
    std::error_code ignored;
    RESULT r = simulator.Start();
    // The receiver is registered only on a simulator that has started. The result goes into the
    // same variable, so a failure of either step ends in the one branch below.
    if (Succeeded(r)) {
        r = simulator.RegisterStub(SimPort::Stream, SIM_IID_MEDIA_STREAM, receiver.Get());
    }
    if (Failed(r)) {
        std::fprintf(stderr, "display-sim: cannot start (0x%08x)\n", static_cast<unsigned>(r));
        // Stop is called here as well, since Start may have succeeded and only the registration
        // failed; the simulator would then still be running while the locals its callbacks use go
        // away.
        simulator.Stop();
        if (madeFolder) {
            std::filesystem::remove(mediaFolder, ignored);
        }
        return 1;
    }
    std::printf("display-sim: listening on ports %u, %u and %u%s\n", simulator.BasePort(), simulator.BasePort() + 1u,
                simulator.BasePort() + 2u, config.tls ? " with TLS" : "");
    std::printf("display-sim: display %s \"%s\"\n", config.display.id.ToString().c_str(), config.display.name.c_str());
    std::printf("display-sim: keeping received media in %s\n", mediaFolder.c_str());
    for (const SimUser& user : config.initialUsers) {
        std::printf("display-sim: user %s \"%s\" colour 0x%08x\n", user.userId.ToString().c_str(),
                    user.displayName.c_str(), static_cast<unsigned>(user.color));
    }
    for (const SimUser& user : config.waitingUsers) {
        std::printf("display-sim: user %s \"%s\" waits for a moderator\n", user.userId.ToString().c_str(),
                    user.displayName.c_str());
    }
    if (posts > 0) {
        std::printf("display-sim: posts on the display: %lu, with %ux%u pictures\n", posts, postWidth, postHeight);
    }
    if (config.thumbnailCalls == SimThumbnailCalls::Ahead) {
        std::printf("display-sim: thumbnails go out ahead of the answers\n");
    } else if (config.thumbnailCalls == SimThumbnailCalls::OneWay) {
        std::printf("display-sim: thumbnails go out as one-way calls\n");
    }
    std::fflush(stdout);

    // Loopback listeners hear the loopback network's broadcast, the others
    // the local network's.
    const bool loopback = (config.bindAddress >> 24) == 127;
    SimDiscoverySender sender(loopback ? SimDiscoverySender::kLoopbackBroadcast : 0xFFFFFFFFu);
    // Everything but the flags is filled in once, since it stays the same for the whole run. The
    // flags carry the user count and are worked out anew before each datagram.
    SimAnnouncement announcement;
    announcement.id = config.display.id;
    announcement.ipv4 = config.bindAddress;
    announcement.port = simulator.BasePort();
    announcement.name = config.display.name;
    announcement.attributes = SimDiscoverySender::TagAttributes(config.displayTags);
    if (announce) {
        std::printf("display-sim: announcing itself every second on UDP port 55001\n");
        std::fflush(stdout);
    }

    // Until here Ctrl+C has its default effect and ends the process at once. From here on it only
    // sets the flag, and the loop leads to an orderly Stop.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // One tick is a sleep of 100 ms, so work done on every tenth tick happens about once a second,
    // starting at tick 0 without a wait. The short sleep also bounds how long a signal goes
    // unnoticed.
    for (unsigned tick = 0; !g_stop.load(); ++tick) {
        if (announce && tick % 10 == 0) {
            // Available, bit 10 (which clients require), locked, user count.
            const uint32_t users = static_cast<uint32_t>(std::min<size_t>(simulator.Users().size(), 255));
            // The user count is capped at 255 so that it stays within bits 16 to 23. Three users
            // on an unlocked display give 0x100 + 0x400 + 0x30000 = 0x30500; on a locked one,
            // 0x30D00.
            announcement.flags = 0x100u | 0x400u | (config.locked ? 0x800u : 0u) | (users << 16);
            // A failed send is reported but does not end the run; the next try comes a second
            // later.
            if (!sender.Send(announcement)) {
                std::fprintf(stderr, "display-sim: cannot send the discovery datagram\n");
            }
        }
        // Playback moves forward on this thread, in step with the once-a-second reports to the
        // clients, and only when --layout has turned the simulator's own playback on.
        if (layout && tick % 10 == 0) {
            simulator.PlaybackControl().Tick();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Has to come before the folder is removed and before main returns, because the sinks and
    // observers still point at the media folder, the keepers, the thumbnail maker and the audio
    // counter.
    simulator.Stop();
    if (madeFolder) {
        // remove does not delete a folder that has something in it. That failure is expected when
        // media were kept, so the error code is taken and not looked at.
        std::filesystem::remove(mediaFolder, ignored);  // only when empty
    }
    return 0;
}
