#include "AudioTiming.h"
#include "ClockOffsetEstimator.h"
#include "DataStreamPair.h"
#include "DateTime.h"
#include "IConnectionInternal.h"
#include "MediaTestSupport.h"
#include "SimAudioReceiver.h"
#include "StreamTestSupport.h"
#include "TempFolder.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace mediatest;
using tavrelo::sim::SimAudioPacket;

namespace {

constexpr uint64_t Version(uint64_t major, uint64_t minor, uint64_t patch = 0, uint64_t fourth = 0)
{
    return (major << 48) | (minor << 32) | (patch << 16) | fourth;
}

// 10 ms of 48 kHz stereo: a counting pattern, so a byte out of place shows.
std::string Buffer(uint8_t seed = 0)
{
    std::string samples(1920, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<char>(seed + i);
    }
    return samples;
}

class FrameSource : public IFrameProvider {
public:
    int32_t ProvideFrame(const UUID&, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override
    {
        const std::vector<uint8_t> frame = streamtest::MakeFrame(160, 120, 3, m_index++);
        auto* buffer = new RefCountedBuffer(static_cast<int32_t>(frame.size()));
        std::memcpy(buffer->GetBuffer(), frame.data(), frame.size());
        *width = 160;
        *height = 120;
        *stride = 160 * 4;
        *pixels = buffer;
        return 0;
    }

private:
    std::atomic<int> m_index{0};
};

class AudioTest : public MediaTest {
protected:
    tavrelo::sim::SimAudioReceiver& Receiver() { return sim->AudioReceiver(); }
    void Deliver(int count, uint32_t rate = 48000)
    {
        const std::string samples = Buffer();
        for (int i = 0; i < count; ++i) {
            Impl()->DeliverSamples(static_cast<uint32_t>(samples.size()),
                                   reinterpret_cast<const uint8_t*>(samples.data()), rate);
        }
        m_delivered += count;
    }
    // Waits for every message sent so far; the audio connection keeps order.
    std::vector<SimAudioPacket> Arrived()
    {
        const size_t expected = static_cast<size_t>(m_delivered);
        EXPECT_TRUE(
            Receiver().WaitFor([&](const std::vector<SimAudioPacket>& p) { return p.size() >= expected; }, 20000));
        return Receiver().Packets();
    }
    // Pings that reached the display before a call made now: the main
    // connection keeps order too.
    size_t Pings()
    {
        bool enabled = false;
        EXPECT_EQ(manager->GetLocalVideoEnabled(&enabled), RESULT_OK);
        return Requests(26).size();
    }
    UUID StartLiveShare()
    {
        UUID element;
        EXPECT_EQ(manager->CreateMediaElementLiveFrame(&m_frames, 3, &element), RESULT_OK);
        EXPECT_EQ(manager->SetSystemAudioSyncSource(element), RESULT_OK);
        // Until its first pass the live stream's clock has not started.
        EXPECT_TRUE(WaitUntil([&] {
            const int64_t t = Impl()->GetSystemAudioStreamTime();
            return t >= 0 && t < 3600000;
        }));
        return element;
    }

    int m_delivered = 0;
    FrameSource m_frames;
};

TEST(AudioTiming, StrictDisplaysGetTimingFieldsOnlyAfterTheirFirstSecond)
{
    // These expectations follow the rule literally: the version as four
    // 16-bit parts, major first, compared as one unsigned number.
    struct Case {
        const char* product;
        uint64_t version;
        int64_t streamTime;
        bool follow;
    } cases[] = {
        {"Zephrane", Version(1, 3, 2), 0, true},       {"Zephrane", Version(1, 3, 2), -1, false},
        {"Vantorra", Version(2, 4, 9, 9), 800, false}, {"Vantorra", Version(2, 4, 9, 9), 1000, false},
        {"Vantorra", Version(2, 4, 9, 9), 1001, true}, {"Vantorra", Version(2, 5), 0, true},
        {"Vantorra", Version(2, 4), -2, true},  // a negative time counts as a huge one
        {"tessmark", Version(2, 1), 1000, false},      {"tessmark", Version(2, 1), 1001, true},
        {"tessmark", Version(2, 1, 0, 1), 0, true},    {"vantorra", Version(2, 4), 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioTimingFieldsFollow(c.streamTime, c.product, c.version), c.follow)
            << c.product << " " << std::hex << c.version << " at " << std::dec << c.streamTime;
    }
}

TEST(AudioTiming, DurationAndMeasuredRate)
{
    EXPECT_EQ(AudioDurationMs(480, 48000), 10u);
    EXPECT_EQ(AudioDurationMs(441, 44100), 10u);
    EXPECT_EQ(AudioDurationMs(479, 48000), 9u);
    EXPECT_EQ(AudioDurationMs(480, 0), 0u);  // a rate of 0 divides nothing

    CaptureRateMeter meter;
    int64_t now = 1000000;
    meter.Add(480, now);  // only starts the clock
    for (int i = 0; i < 500; ++i) {
        meter.Add(480, now += 10);
    }
    EXPECT_EQ(meter.Rate(), 0);  // 5000 ms is not yet more than 5000
    meter.Add(480, now += 10);
    EXPECT_EQ(meter.Rate(), 48000);
    for (int i = 0; i < 501; ++i) {
        meter.Add(441, now += 10);
    }
    EXPECT_EQ(meter.Rate(), 44100);
}

// Each answer as the display gives it to a ping just sent.
int64_t Answer(ClockOffsetEstimator& clock, int64_t sent, int64_t displayTime, int64_t now)
{
    clock.PingSent(sent);
    return clock.AddAnswer(sent, displayTime, now);
}

TEST(ClockOffset, TheShortestRoundTripOfTheLastSixtyWins)
{
    ClockOffsetEstimator clock;
    EXPECT_EQ(clock.Offset(), 0);
    EXPECT_EQ(Answer(clock, 960, 5000, 1000), 4020);   // round trip 40
    EXPECT_EQ(Answer(clock, 980, 6000, 1000), 5010);   // 20, received at 1000
    EXPECT_EQ(Answer(clock, 1180, 7000, 1200), 5810);  // 20, received later: newer wins
    // Half a round trip is cut toward zero.
    ClockOffsetEstimator odd;
    EXPECT_EQ(Answer(odd, 1000, 5000, 1041), 5000 + 20 - 1041);

    ClockOffsetEstimator window;
    Answer(window, 0, 100000, 1);  // round trip 1: the best there is
    for (int i = 1; i < 60; ++i) {
        EXPECT_EQ(Answer(window, i * 100, 200000, i * 100 + 50), 100000 + 0 - 1);
    }
    // The 61st answer pushes the best one out.
    EXPECT_EQ(Answer(window, 6000, 300000, 6050), 300000 + 25 - 6050);
}

// Only answers to pings this client sent and still awaits count, each once,
// and never with a round trip below zero.
TEST(ClockOffset, OnlyEchoesOfPingsSentCount)
{
    ClockOffsetEstimator clock;
    clock.PingSent(1000);
    clock.PingSent(2000);
    EXPECT_EQ(clock.AddAnswer(1500, 90000000, 1500), 0) << "never sent";
    EXPECT_EQ(clock.AddAnswer(2000, 90000000, 1960), 0) << "answered before it left";
    EXPECT_EQ(clock.AddAnswer(1000, 5000, 1040), 5000 + 20 - 1040);
    EXPECT_EQ(clock.AddAnswer(1000, 9000, 1041), 5000 + 20 - 1040) << "answered twice";
    EXPECT_EQ(clock.AddAnswer(2000, 7000, 2010), 7000 + 5 - 2010);

    // An answer to a ping long superseded is not taken either.
    for (int64_t sent = 3000; sent < 3000 + 9; ++sent) {
        clock.PingSent(sent);
    }
    EXPECT_EQ(clock.AddAnswer(3000, 1, 3001), 7000 + 5 - 2010);
    EXPECT_EQ(clock.AddAnswer(3008, 4000, 3008), 4000 - 3008);
}

TEST_F(AudioTest, MessagesCarryTheSamplesAndTimingOnlyWithASyncStream)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    Deliver(1);
    std::vector<SimAudioPacket> packets = Arrived();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].userId, userId);
    EXPECT_EQ(packets[0].byteCount, 1920u);
    EXPECT_FALSE(packets[0].timing);
    EXPECT_EQ(Receiver().Samples(), Buffer());

    const UUID live = StartLiveShare();
    for (const uint32_t rate : {48000u, 0u}) {
        const int64_t before = Impl()->GetSystemAudioStreamTime();
        const uint64_t sentAfter = tavrelo::GetSystemTimeMs();
        Deliver(1, rate);
        const int64_t after = Impl()->GetSystemAudioStreamTime();
        const SimAudioPacket p = Arrived().back();
        ASSERT_TRUE(p.timing) << rate;
        const int64_t duration = rate == 0 ? 0 : 10;
        EXPECT_GE(p.streamTime, before - duration);
        EXPECT_LE(p.streamTime, after - duration);
        EXPECT_EQ(p.syncElement, live);
        EXPECT_EQ(p.sampleRate, rate);
        EXPECT_GE(p.sendTime, static_cast<int64_t>(sentAfter));  // no clock answer yet: offset 0
        EXPECT_LE(p.sendTime, static_cast<int64_t>(p.arrivalMs));
        EXPECT_EQ(p.frameRate, 0u);
    }

    // An element without a live stream turns the sync stream's time off and
    // is not taken: no timing until the live share is named again.
    UUID image;
    ASSERT_EQ(manager->CreateMediaElementServerAudioVideoFile("a.mp4", &image), RESULT_OK);
    ASSERT_EQ(manager->SetSystemAudioSyncSource(image), RESULT_OK);
    EXPECT_EQ(Impl()->GetSystemAudioStreamTime(), -1);
    Deliver(1);
    EXPECT_FALSE(Arrived().back().timing);
    ASSERT_EQ(manager->SetSystemAudioSyncSource(live), RESULT_OK);
    Deliver(1);
    EXPECT_TRUE(Arrived().back().timing);
    EXPECT_EQ(Arrived().back().syncElement, live);
    // A destroyed sync element has no stream time.
    ASSERT_EQ(manager->DestroyMediaElement(live), RESULT_OK);
    EXPECT_EQ(Impl()->GetSystemAudioStreamTime(), -1);
    Deliver(1);
    EXPECT_FALSE(Arrived().back().timing);
    EXPECT_EQ(Receiver().Malformed(), 0u);
}

TEST_F(AudioTest, EveryHundredAndSecondBufferPingsAndTheAnswersSetTheClock)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const int64_t offset = 3600000;
    Display().SetClockOffset(offset);
    StartLiveShare();
    Deliver(101);
    EXPECT_EQ(Pings(), 0u);
    Deliver(1);
    EXPECT_EQ(Pings(), 1u);
    // The answer moves the display clock of the following messages.
    ASSERT_TRUE(WaitUntil([&] {
        Deliver(1);
        const SimAudioPacket p = Arrived().back();
        return std::llabs(p.sendTime - static_cast<int64_t>(p.arrivalMs) - offset) < 60000;
    }));
    // A forged answer, echoing a time never sent and so with a round trip
    // below zero, moves nothing.
    ASSERT_NO_FATAL_FAILURE(Listen());
    const uint64_t now = tavrelo::GetSystemTimeMs();
    EXPECT_EQ(Display().Push(18, Wire().U64(now + 1000).U64(now + 84600000).Bytes()), std::vector<RESULT>{RESULT_OK});
    Deliver(1);
    EXPECT_LT(std::llabs(Arrived().back().sendTime - static_cast<int64_t>(Arrived().back().arrivalMs) - offset), 60000);
    Deliver(204 - m_delivered);
    EXPECT_EQ(Pings(), 2u);
    EXPECT_EQ(Hex(Requests(26).at(0)).substr(0, 32), Hex(Wire().Id(userId).Bytes()));
    EXPECT_EQ(Requests(26).at(0).size(), 24u);
}

TEST_F(AudioTest, ADisplayWithoutTheAudioClockIsNeverPinged)
{
    SimConfig config;
    config.display.capabilities = 0xF;
    ASSERT_NO_FATAL_FAILURE(StartDisplay(config));
    Deliver(300);
    EXPECT_EQ(Pings(), 0u);
    EXPECT_EQ(Arrived().size(), 300u);
}

TEST_F(AudioTest, TheAudioThreadDoesNotWaitForASlowCall)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    StartLiveShare();
    Display().HoldReplies(15, true);
    std::atomic<bool> answered{false};
    std::thread slow([&] {
        bool enabled = false;
        manager->GetLocalVideoEnabled(&enabled);
        answered = true;
    });
    ASSERT_TRUE(Display().WaitForHeldCall(15, 10000));
    // The slow call holds the manager's lock until the display answers.
    Deliver(20);
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(Arrived().back().timing);
    Display().HoldReplies(15, false);
    slow.join();
    EXPECT_TRUE(answered.load());
}

// ---------------------------------------------------------------------------
// The real thing: a private PulseAudio with a null sink and a tone played
// into it, captured while the share is on.

class PulseAudioShare : public AudioTest {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrelo-media-pulse-XXXXXX";
        s_dir = mkdtemp(pattern);
        s_started = tavrelo::test::Shell(Script() + " start " + s_dir);
        setenv("PULSE_SERVER", ("unix:" + s_dir + "/native").c_str(), 1);
        tavrelo::test::Shell("sox -n -r 48000 -c 2 -b 16 " + s_dir + "/tone.wav synth 20 sine 440 vol 0.5");
    }
    static void TearDownTestSuite()
    {
        tavrelo::test::Shell(Script() + " stop " + s_dir);
        tavrelo::test::Shell("rm -rf " + s_dir);
    }
    static std::string Script()
    {
        return std::string(TAVRELO_SOURCE_DIR) + "/tests/Common/Platform/Linux/Audio/private-pulse.sh";
    }
    void PlayTone()
    {
        tavrelo::test::Shell("paplay --device=tavrelo_test_sink " + s_dir + "/tone.wav & echo $! > " + s_dir +
                             "/paplay.pid");
    }
    void StopTone() { tavrelo::test::Shell("kill $(cat " + s_dir + "/paplay.pid) 2>/dev/null"); }

    // A message of our own behind everything the share has sent so far;
    // returns how many share messages came before it.
    size_t Marker()
    {
        static const UUID kMarker("ffffffff-ffff-4fff-bfff-ffffffffffff");
        IConnectionInternal* impl = IConnectionInternal::From(connection.get());
        tavrelo::DataStreamPair marker;
        kMarker.Serialize(marker.GetRequest());
        marker.GetRequest()->WriteUint32(0);
        const size_t before = Receiver().PacketCount();
        impl->GetAudioStreamRpc()->Execute(impl->GetAudioStreamConnectionId(), tavrelo::sim::SIM_IID_AUDIO_SAMPLE, 1,
                                           marker.GetRequest(), marker.GetResponse(), 0);
        EXPECT_TRUE(Receiver().WaitFor(
            [&](const std::vector<SimAudioPacket>& p) {
                return std::any_of(p.begin() + static_cast<std::ptrdiff_t>(std::min(before, p.size())), p.end(),
                                   [](const SimAudioPacket& packet) { return packet.userId == kMarker; });
            },
            20000));
        size_t shared = 0;
        for (const SimAudioPacket& p : Receiver().Packets()) {
            shared += p.userId == kMarker ? 0 : 1;
        }
        return shared;
    }

    static std::string s_dir;
    static bool s_started;
};
std::string PulseAudioShare::s_dir;
bool PulseAudioShare::s_started = false;

TEST_F(PulseAudioShare, ATonePlayedOnTheComputerReachesTheDisplayWhileShared)
{
    ASSERT_TRUE(s_started) << "private PulseAudio did not start";
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const UUID live = StartLiveShare();
    ASSERT_EQ(manager->SetSystemAudioSharing(true), RESULT_OK);
    ASSERT_EQ(manager->SetSystemAudioSharing(true), RESULT_OK);  // replaces, never adds
    PlayTone();
    // Two seconds of sound.
    ASSERT_TRUE(Receiver().WaitFor(
        [](const std::vector<SimAudioPacket>& p) {
            uint64_t bytes = 0;
            for (const SimAudioPacket& packet : p) {
                bytes += packet.byteCount;
            }
            return bytes >= 48000u * 4 * 3;
        },
        30000));
    ASSERT_EQ(manager->SetSystemAudioSharing(false), RESULT_OK);
    const size_t sent = Marker();
    // Nothing follows once the share is off.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Marker(), sent);
    StopTone();

    const std::vector<SimAudioPacket> packets = Receiver().Packets();
    size_t timed = 0;
    for (const SimAudioPacket& p : packets) {
        if (p.userId != userId) {
            continue;
        }
        EXPECT_EQ(p.byteCount % 4, 0u);
        if (p.timing) {
            ++timed;
            EXPECT_EQ(p.syncElement, live);
            EXPECT_EQ(p.sampleRate, 48000u);
        }
    }
    EXPECT_EQ(timed, sent);
    EXPECT_EQ(Pings(), sent / 102);

    // The display got the tone: sox hears 440 Hz in the left channel once
    // the silence before it is cut off.
    tavrelo::test::TempFolder folder("media-tone-");
    ASSERT_TRUE(Receiver().WriteWav(folder.Path("received.wav"), 48000));
    const std::string stat =
        tavrelo::test::RunCommand("sox " + folder.Path("received.wav") + " -n remix 1 silence 1 0.05 2% stat 2>&1");
    const size_t at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    const int frequency = std::atoi(stat.c_str() + at + std::strlen("Rough   frequency:"));
    EXPECT_NEAR(frequency, 440, 25) << stat;

    // Sharing again and then installing leaves no capture running.
    ASSERT_EQ(manager->SetSystemAudioSharing(true), RESULT_OK);
    ASSERT_TRUE(Receiver().WaitFor([&](const std::vector<SimAudioPacket>& p) { return p.size() > sent + 20; }, 30000));
    EXPECT_EQ(manager->InstallSystemAudio(), RESULT_OK);
    const size_t again = Marker();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Marker(), again);
}

}  // namespace
