/*
 * Checks SystemAudioCapture at three depths: its static conversion and format checks on plain
 * values, its capture loop against a scripted audio device, and the whole path against a private
 * PulseAudio server. The scripted classes hold no state themselves; they read and write one
 * ScriptedDevice through g_device, so a test can change the device while the capture runs.
 * Delivery is asynchronous, so tests start a capture, poll a CollectingSink or SevereLines until
 * the expected effect shows, and release the capture before they read the sink's plain counters.
 * The PulseAudio tests also share one server, found through PULSE_SERVER, and its sink's mute
 * state, which they must put back.
 */
#include "SystemAudioCapture.h"

#include "AudioEndpoint.h"
#include "DescriptorPressure.h"
#include "ILogStore.h"
#include "ILogger.h"
#include "IRefCountImpl.h"
#include "LogLevels.h"
#include "RefHolder.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::platform;

namespace {

const char* const kSink = "tavrelo_test_sink";

std::string Script()
{
    return std::string(TAVRELO_SOURCE_DIR) + "/tests/Common/Platform/Linux/Audio/private-pulse.sh";
}

// Gives back the raw std::system status; callers that care compare it with 0, which means the
// command ran and succeeded.
int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// Gathers what the capture delivers. The lock covers delivery, Snapshot and LoudFrames, which may
// run at the same time; calls, oddCounts and rate are read without it, so tests read them only
// after releasing the capture. The sink lives on the test's stack and therefore has to outlast the
// capture.
class CollectingSink : public SystemAudioCapture::AudioSampleCallback {
public:
    void DeliverSamples(uint32_t byteCount, const uint8_t* samples, uint32_t sampleRate) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++calls;
        // A stereo int16 frame takes 4 bytes, so any other remainder means a packet was cut inside
        // a frame. It is counted here and asserted later on the test's own thread.
        if (byteCount % 4 != 0) {
            ++oddCounts;
        }
        rate = sampleRate;
        const auto* s = reinterpret_cast<const int16_t*>(samples);
        // byteCount / 2 turns bytes into int16 samples: 1920 bytes append 960 samples, which are
        // 480 frames.
        data.insert(data.end(), s, s + byteCount / 2);
    }
    // Returns a copy, so the caller can walk the samples while further packets are still being
    // appended.
    std::vector<int16_t> Snapshot()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return data;
    }
    // Stereo frames whose left sample is loud.
    size_t LoudFrames()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        size_t n = 0;
        // Steps by whole frames; the i + 1 bound leaves out a last left sample that has no right
        // partner.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            n += std::abs(data[i]) > 1000 ? 1 : 0;
        }
        return n;
    }

    std::mutex m_lock;
    std::vector<int16_t> data;
    uint32_t calls = 0;
    uint32_t oddCounts = 0;
    uint32_t rate = 0;
};

// Counts only the severe line about failed capture initialization, so other messages sent to the
// same logger do not disturb the count. The counter is atomic because a test polls it while the
// capture may be logging.
class SevereLines : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t level, const std::string&, const std::string&, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        if (level == LOG_LEVEL_SEVERE && message.find("Failed to initialize audio capture") != std::string::npos) {
            ++count;
        }
    }
    std::atomic<int> count{0};
};

// Polls pred every 10 ms until it holds or timeoutMs has passed. The predicate may run many times,
// so it must not have side effects that matter.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline catches a condition that came true during the final sleep,
    // and makes a timeout of 0 still test once.
    return pred();
}

}  // namespace

TEST(SystemAudioConversion, FloatSamplesBecomeClampedStereoInt16)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> packet;
        uint32_t channels;
        bool silent;
        std::vector<int16_t> expected;
    } cases[] = {
        {{1.0f, -1.0f, 0.5f, -0.5f}, 2, false, {32767, -32767, 16383, -16383}},
        // Out of range is clamped, never wrapped around.
        {{1.5f, -1.5f, 100.0f, nan}, 2, false, {32767, -32768, 32767, 0}},
        // Left is channel 0 and right channel 1; the rest is dropped.
        {{0.5f, -0.5f, 1.0f, 1.0f, 1.0f, 1.0f}, 6, false, {16383, -16383}},
        // A one-channel mix is heard on both sides.
        {{0.5f, -0.25f}, 1, false, {16383, 16383, -8191, -8191}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 2, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The packet length counts samples over all channels: 6 samples in 6 channels are one
        // frame, and 2 samples in 1 channel are two frames. The output holds two samples a frame
        // in either case.
        const uint32_t frames = static_cast<uint32_t>(c.packet.size() / c.channels);
        // The filler 1234 appears in no expected result, so a slot that ConvertPacket leaves
        // unwritten makes the comparison fail.
        std::vector<int16_t> out(frames * 2, 1234);
        SystemAudioCapture::ConvertPacket(c.packet.data(), frames, c.channels, c.silent, out.data());
        EXPECT_EQ(out, c.expected) << "channels " << c.channels;
    }
    // A silent packet may come without data at all.
    std::vector<int16_t> out(960, 7);
    // With the silent flag set the null data pointer must not be read, yet all 960 output samples
    // still have to be overwritten with zeros.
    SystemAudioCapture::ConvertPacket(nullptr, 480, 2, true, out.data());
    EXPECT_EQ(out, std::vector<int16_t>(960, 0));
}

// Starts from one accepted format and derives refused ones from it, so a refusal can be traced to
// the changed fields. The plain float case shows that 32-bit float data is not enough without the
// extensible tag.
TEST(SystemAudioConversion, OnlyExtensibleFloatMixesWithARateAreAccepted)
{
    AudioMixFormat good;
    good.formatTag = AUDIO_FORMAT_EXTENSIBLE;
    good.subFormat = AudioSubFormat::IeeeFloat;
    good.channels = 2;
    good.samplesPerSecond = 48000;
    good.bitsPerSample = 32;
    EXPECT_TRUE(SystemAudioCapture::IsSupportedMixFormat(good));

    AudioMixFormat pcm = good;
    pcm.subFormat = AudioSubFormat::Pcm;
    pcm.bitsPerSample = 16;
    AudioMixFormat plainFloat = good;
    plainFloat.formatTag = AUDIO_FORMAT_IEEE_FLOAT;
    AudioMixFormat noRate = good;
    noRate.samplesPerSecond = 0;
    AudioMixFormat noChannels = good;
    noChannels.channels = 0;
    for (const AudioMixFormat& bad : {pcm, plainFloat, noRate, noChannels}) {
        EXPECT_FALSE(SystemAudioCapture::IsSupportedMixFormat(bad));
    }
}

// ---------------------------------------------------------------------------
// A scripted endpoint whose mute does not reach the loopback, as on platforms
// that capture before the endpoint volume.

struct ScriptedDevice {
    // Atomic because the test sets and polls these members while the capture uses the device. The
    // format and packet are not atomic, so they must be settled before Start.
    std::atomic<bool> muted{false};
    std::atomic<int> muteWrites{0};
    // One-shot: GetBuffer clears it as it reads it, so a single set gives exactly one failed call.
    std::atomic<bool> failNextBuffer{false};
    std::atomic<int> initializations{0};
    AudioMixFormat format;
    std::vector<float> packet;  // one packet, delivered on every pass
};
// The scripted objects reach the device through this pointer, so it must stay set for as long as a
// capture may call them. State kept here outlives the objects, which are created anew when the
// endpoint is reopened.
ScriptedDevice* g_device = nullptr;

class ScriptedCapture : public IAudioCaptureClient, public IRefCountImpl {
public:
    // Reports the same packet each time and never runs dry: 2880 samples in 6 channels are 480
    // frames.
    RESULT GetNextPacketSize(uint32_t* frames) override
    {
        *frames = static_cast<uint32_t>(g_device->packet.size() / g_device->format.channels);
        return RESULT_OK;
    }
    // Hands out a pointer into the device's own packet rather than a copy, so the vector must not
    // be changed while a capture runs. That is also why ReleaseBuffer has nothing to do.
    RESULT GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        if (g_device->failNextBuffer.exchange(false)) {
            return RESULT_FAIL;
        }
        *data = reinterpret_cast<const uint8_t*>(g_device->packet.data());
        *frames = static_cast<uint32_t>(g_device->packet.size() / g_device->format.channels);
        *flags = 0;
        return RESULT_OK;
    }
    RESULT ReleaseBuffer(uint32_t) override { return RESULT_OK; }
};

class ScriptedClient : public IAudioClient, public IRefCountImpl {
public:
    RESULT GetMixFormat(AudioMixFormat* format) override
    {
        *format = g_device->format;
        return RESULT_OK;
    }
    RESULT Initialize(uint32_t, int64_t, const AudioMixFormat&) override
    {
        // The count lets a test tell that the stream was opened again after an error: it goes from
        // 1 to 2.
        ++g_device->initializations;
        return RESULT_OK;
    }
    // The new object's first reference goes to the caller, which has to release it; the other
    // scripted factories work the same way.
    RESULT GetCaptureClient(IAudioCaptureClient** out) override
    {
        *out = new ScriptedCapture();
        return RESULT_OK;
    }
    RESULT Start() override { return RESULT_OK; }
    RESULT Stop() override { return RESULT_OK; }
};

class ScriptedVolume : public IAudioEndpointVolume, public IRefCountImpl {
public:
    RESULT GetMute(bool* muted) override
    {
        *muted = g_device->muted;
        return RESULT_OK;
    }
    RESULT SetMute(bool muted) override
    {
        // The state is set before the write is counted, so whoever sees the new count also sees
        // the new state.
        g_device->muted = muted;
        ++g_device->muteWrites;
        return RESULT_OK;
    }
    // Answering false tells the capture that muting the endpoint leaves the recorded signal
    // intact, which is the case in which the tests expect it to mute.
    bool MuteSilencesLoopback() override { return false; }
};

class ScriptedEndpoint : public IAudioEndpoint, public IRefCountImpl {
public:
    RESULT ActivateVolume(IAudioEndpointVolume** out) override
    {
        *out = new ScriptedVolume();
        return RESULT_OK;
    }
    RESULT ActivateClient(IAudioClient** out) override
    {
        *out = new ScriptedClient();
        return RESULT_OK;
    }
};

class ScriptedEnumerator : public IAudioDeviceEnumerator, public IRefCountImpl {
public:
    RESULT GetDefaultRenderEndpoint(IAudioEndpoint** out) override
    {
        *out = new ScriptedEndpoint();
        return RESULT_OK;
    }
};

// Passed to the SystemAudioCapture constructor as its source of enumerators, which puts the
// scripted device in place of the real sound server.
RESULT CreateScriptedEnumerator(IAudioDeviceEnumerator** out)
{
    *out = new ScriptedEnumerator();
    return RESULT_OK;
}

// Owns the device of one test and publishes it through g_device. A test must release its capture
// before it ends, since TearDown clears the pointer and the device goes away with the fixture.
class ScriptedAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device.format.formatTag = AUDIO_FORMAT_EXTENSIBLE;
        m_device.format.subFormat = AudioSubFormat::IeeeFloat;
        // Six channels at 44100 Hz differ from the stereo 48000 Hz of the PulseAudio tests, so a
        // hard-coded channel count or rate would show.
        m_device.format.channels = 6;
        m_device.format.samplesPerSecond = 44100;
        m_device.format.bitsPerSample = 32;
        m_device.packet.assign(480 * 6, 0.25f);
        g_device = &m_device;
    }
    void TearDown() override { g_device = nullptr; }

    ScriptedDevice m_device;
};

TEST_F(ScriptedAudio, MutesWhileCapturingAndPutsTheUsersStateBack)
{
    for (const bool mutedBefore : {false, true}) {
        m_device.muted = mutedBefore;
        CollectingSink sink;
        auto* capture = new SystemAudioCapture(&CreateScriptedEnumerator);
        EXPECT_EQ(capture->Start(&sink), RESULT_OK);
        // Each packet of 480 frames becomes 960 stereo samples, so this waits for three packets
        // before the mute is checked.
        ASSERT_TRUE(WaitFor([&] { return sink.Snapshot().size() >= 960u * 3; }, 5000));
        EXPECT_TRUE(m_device.muted);
        // A device error lets go of the endpoint (mute put back) and opens
        // it again in the next pass.
        m_device.failNextBuffer = true;
        ASSERT_TRUE(WaitFor([&] { return m_device.initializations >= 2; }, 5000));
        // Waited for separately, because the count of initializations alone does not show that the
        // mute was applied again.
        ASSERT_TRUE(WaitFor([&] { return m_device.muted.load(); }, 5000));
        capture->Release();
        // Must hold after the reopening too: had the second opening taken the capture's own mute
        // for the user's, an unmuted endpoint would end up muted.
        EXPECT_EQ(m_device.muted, mutedBefore);
        EXPECT_EQ(sink.rate, 44100u);
        EXPECT_EQ(sink.oddCounts, 0u);
        const std::vector<int16_t> data = sink.Snapshot();
        ASSERT_GE(data.size(), 2u);
        // 0.25 times 32767 is 8191.75, cut to 8191, on both sides.
        EXPECT_EQ(data[0], 8191);
        EXPECT_EQ(data[1], 8191);
        // Reset for the second round, whose wait for two initializations would otherwise be met by
        // the first round's count.
        m_device.initializations = 0;
    }
}

TEST_F(ScriptedAudio, RefusedMixFormatLeavesTheMuteAloneAndDeliversNothing)
{
    m_device.format.formatTag = AUDIO_FORMAT_IEEE_FLOAT;  // not extensible
    SevereLines* lines = new SevereLines();
    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->AddLogStore(lines);
    CollectingSink sink;
    auto* capture = new SystemAudioCapture(&CreateScriptedEnumerator);
    EXPECT_EQ(capture->Start(&sink), RESULT_OK);
    EXPECT_TRUE(WaitFor([&] { return lines->count.load() == 1; }, 5000));
    // Leaves time for a repeated log line or a stray packet to turn up before the checks for
    // exactly one line and no calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    capture->Release();
    logger->RemoveLogStore(lines);
    logger->Release();
    EXPECT_EQ(lines->count.load(), 1);
    // The test's own reference keeps the store alive after it leaves the logger, so the count can
    // be read up to this point.
    lines->Release();
    EXPECT_EQ(sink.calls, 0u);
    EXPECT_EQ(m_device.muteWrites, 0);
}

// ---------------------------------------------------------------------------
// The real thing: a private PulseAudio with a null sink, a sine played into it.

class PulseAudioCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tavrelo-pulse-XXXXXX";
        s_dir = mkdtemp(pattern);
        // Only recorded here; SetUp asserts it, so that each test reports a server that did not
        // start.
        s_started = Shell(Script() + " start " + s_dir) == 0;
        const std::string server = "unix:" + s_dir + "/native";
        // Set in this process's environment, so both the client library used by the capture and
        // the pactl and paplay children reach the private server.
        setenv("PULSE_SERVER", server.c_str(), 1);
        // A tone that lasts longer than any test needs; paplay is stopped by
        // the test that starts it.
        Shell("sox -n -r 48000 -c 2 -b 16 " + s_dir + "/sine.wav synth 20 sine 440 vol 0.5");
    }
    static void TearDownTestSuite()
    {
        Shell(Script() + " stop " + s_dir);
        Shell("rm -rf " + s_dir);
    }
    void SetUp() override { ASSERT_TRUE(s_started) << "private PulseAudio did not start"; }

    static bool SinkMuted()
    {
        return test::RunCommand(std::string("pactl get-sink-mute ") + kSink).find("yes") != std::string::npos;
    }

    // Plays the tone into the sink in the background; returns its pid file.
    static void PlayTone()
    {
        // The ampersand lets the shell return while paplay goes on playing, and $! is the process
        // id that StopTone later reads from the file.
        Shell("paplay --device=" + std::string(kSink) + " " + s_dir + "/sine.wav & echo $! > " + s_dir + "/paplay.pid");
    }
    static void StopTone()
    {
        Shell("kill $(cat " + s_dir + "/paplay.pid) 2>/dev/null; rm -f " + s_dir + "/paplay.pid");
    }

    static std::string s_dir;
    static bool s_started;
};
std::string PulseAudioCapture::s_dir;
bool PulseAudioCapture::s_started = false;

TEST_F(PulseAudioCapture, DeliversThePlayedToneAsStereoInt16)
{
    for (const bool mutedBefore : {false, true}) {
        Shell(std::string("pactl set-sink-mute ") + kSink + (mutedBefore ? " 1" : " 0"));
        CollectingSink sink;
        auto* capture = new SystemAudioCapture();
        EXPECT_EQ(capture->Start(&sink), RESULT_OK);
        PlayTone();
        // A muted sink's monitor carries silence, so a tone can only be
        // expected when the user has not muted it.
        if (!mutedBefore) {
            EXPECT_TRUE(WaitFor([&] { return sink.LoudFrames() >= 48000 / 4; }, 10000));
            // The capture leaves the sink audible: muting it would silence
            // the monitor it records.
            EXPECT_FALSE(SinkMuted());
        } else {
            // 24000 samples are 12000 frames, a quarter of a second at 48000 Hz, the same length
            // as the loud frames asked for above. Silence still has to be delivered, not skipped.
            EXPECT_TRUE(WaitFor([&] { return sink.Snapshot().size() >= 48000u / 2; }, 10000));
        }
        capture->Release();
        StopTone();
        EXPECT_EQ(SinkMuted(), mutedBefore);
        EXPECT_EQ(sink.rate, 48000u);
        EXPECT_EQ(sink.oddCounts, 0u);
        if (mutedBefore) {
            continue;
        }
        // 0.5 full scale on both sides, 440 Hz.
        const std::vector<int16_t> data = sink.Snapshot();
        int peak = 0;
        size_t first = 0;
        size_t last = 0;
        size_t crossings = 0;
        size_t unequal = 0;
        // Starts at the second frame because each step compares the left sample with the one a
        // frame earlier, at i - 2.
        for (size_t i = 2; i + 1 < data.size(); i += 2) {
            unequal += std::abs(data[i] - data[i + 1]) > 2 ? 1 : 0;
            peak = std::max(peak, std::abs(static_cast<int>(data[i])));
            // Counts only rises through zero, one for each period. The frame numbers of the first
            // and last are kept so that silence before the tone does not enter the frequency.
            if (data[i - 2] < 0 && data[i] >= 0) {
                if (crossings == 0) {
                    first = i / 2;
                }
                last = i / 2;
                ++crossings;
            }
        }
        EXPECT_EQ(unequal, 0u);
        EXPECT_NEAR(peak, 16384, 600);
        ASSERT_GT(crossings, 100u);
        // n crossings enclose n - 1 periods: 111 crossings spread over 12000 frames give 48000 *
        // 110 / 12000 = 440 Hz.
        const double hz = 48000.0 * static_cast<double>(crossings - 1) / static_cast<double>(last - first);
        EXPECT_NEAR(hz, 440.0, 5.0);
    }
    // The last round leaves the sink muted, so it is unmuted for the tests that share the server.
    Shell(std::string("pactl set-sink-mute ") + kSink + " 0");
}

TEST_F(PulseAudioCapture, EndpointMuteSwitchReachesTheSink)
{
    IAudioDeviceEnumerator* enumerator = nullptr;
    ASSERT_EQ(AudioDeviceEnumerator::CreateInstance(&enumerator), RESULT_OK);
    RefHolder<IAudioDeviceEnumerator> holdEnumerator;
    holdEnumerator.Attach(enumerator);
    IAudioEndpoint* endpoint = nullptr;
    ASSERT_EQ(enumerator->GetDefaultRenderEndpoint(&endpoint), RESULT_OK);
    RefHolder<IAudioEndpoint> holdEndpoint;
    holdEndpoint.Attach(endpoint);
    IAudioEndpointVolume* volume = nullptr;
    ASSERT_EQ(endpoint->ActivateVolume(&volume), RESULT_OK);
    RefHolder<IAudioEndpointVolume> holdVolume;
    holdVolume.Attach(volume);
    // Ending with false leaves the shared sink unmuted.
    for (const bool mute : {true, false}) {
        ASSERT_EQ(volume->SetMute(mute), RESULT_OK);
        // Preset to the wrong answer, so a GetMute that reports success without writing the result
        // is caught.
        bool muted = !mute;
        ASSERT_EQ(volume->GetMute(&muted), RESULT_OK);
        EXPECT_EQ(muted, mute);
        EXPECT_EQ(SinkMuted(), mute);
    }
    IAudioClient* client = nullptr;
    ASSERT_EQ(endpoint->ActivateClient(&client), RESULT_OK);
    RefHolder<IAudioClient> holdClient;
    holdClient.Attach(client);
    AudioMixFormat format;
    ASSERT_EQ(client->GetMixFormat(&format), RESULT_OK);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSecond, 48000u);
    EXPECT_TRUE(SystemAudioCapture::IsSupportedMixFormat(format));
}

TEST_F(PulseAudioCapture, NoSoundServerLogsOnceAndDeliversNothing)
{
    // SetUpTestSuite has set the variable, so getenv does not return null here. The value is put
    // back below for the tests that follow.
    const std::string saved = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", ("unix:" + s_dir + "/no-such-socket").c_str(), 1);
    SevereLines* lines = new SevereLines();
    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->AddLogStore(lines);
    CollectingSink sink;
    auto* capture = new SystemAudioCapture();
    EXPECT_EQ(capture->Start(&sink), RESULT_OK);
    EXPECT_TRUE(WaitFor([&] { return lines->count.load() == 1; }, 5000));
    capture->Release();
    logger->RemoveLogStore(lines);
    logger->Release();
    lines->Release();
    setenv("PULSE_SERVER", saved.c_str(), 1);
    EXPECT_EQ(sink.calls, 0u);
}

namespace {

// Connects and opens a started loopback stream, as the capture does; stops at
// the first step that fails and gives back that step's result.
RESULT OpenLoopback()
{
    IAudioDeviceEnumerator* enumerator = nullptr;
    RESULT r = AudioDeviceEnumerator::CreateInstance(&enumerator);
    if (Failed(r)) {
        // A failed call must leave the out pointer null, since the early return releases nothing.
        EXPECT_EQ(enumerator, nullptr);
        return r;
    }
    RefHolder<IAudioDeviceEnumerator> holdEnumerator;
    // Each object goes to a holder as soon as its call succeeds, so a later early return releases
    // what was acquired, in reverse order.
    holdEnumerator.Attach(enumerator);
    IAudioEndpoint* endpoint = nullptr;
    if (Failed(r = enumerator->GetDefaultRenderEndpoint(&endpoint))) {
        EXPECT_EQ(endpoint, nullptr);
        return r;
    }
    RefHolder<IAudioEndpoint> holdEndpoint;
    holdEndpoint.Attach(endpoint);
    IAudioClient* client = nullptr;
    if (Failed(r = endpoint->ActivateClient(&client))) {
        return r;
    }
    RefHolder<IAudioClient> holdClient;
    holdClient.Attach(client);
    AudioMixFormat format;
    // The order matters: Initialize takes the format that GetMixFormat fills in, and is skipped if
    // that call fails.
    if (Failed(r = client->GetMixFormat(&format)) || Failed(r = client->Initialize(AUDIO_STREAM_LOOPBACK, 2000000, format))) {
        return r;
    }
    IAudioCaptureClient* capture = nullptr;
    if (Failed(r = client->GetCaptureClient(&capture))) {
        return r;
    }
    RefHolder<IAudioCaptureClient> holdCapture;
    holdCapture.Attach(capture);
    if (Failed(r = client->Start())) {
        return r;
    }
    return client->Stop();
}

}  // namespace

// Short of descriptors, the sound server cannot be reached at some step of
// the connection or the stream's set-up; each step then fails with a result
// and leaves nothing behind (the sanitizer build finds what it left).
TEST_F(PulseAudioCapture, ShortOfDescriptorsEveryStepFailsCleanly)
{
    // Unhurried first, through success and failure, with the logger made:
    // the sanitizer's type checks probe memory through a pipe of their own,
    // which they cannot open while no descriptor is left, and then report
    // live objects as broken; a first pass lets them learn the types.
    ILogger* logger = nullptr;
    GetLogger(&logger);
    RefHolder<ILogger> holdLogger;
    holdLogger.Attach(logger);
    const std::string server = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", ("unix:" + s_dir + "/no-such-socket").c_str(), 1);
    ASSERT_EQ(OpenLoopback(), RESULT_SYSTEM_AUDIO_UNAVAILABLE);
    setenv("PULSE_SERVER", server.c_str(), 1);
    ASSERT_EQ(OpenLoopback(), RESULT_OK);
    int failures = 0;
    // Each count of spare descriptors from 0 to 12 can make a different step the first to fail. No
    // particular step is asserted, only that some attempts fail and that each returns.
    for (int spare = 0; spare <= 12; ++spare) {
        SCOPED_TRACE("spare descriptors " + std::to_string(spare));
        test::DescriptorPressure pressure(spare);
        ASSERT_TRUE(pressure.Applied());
        failures += Failed(OpenLoopback()) ? 1 : 0;
    }
    // The lowest counts cannot even open the connection's socket.
    EXPECT_GT(failures, 0);
    // The pressure object of the last round has gone out of scope, so the same sequence has to
    // work again in this process.
    ASSERT_EQ(OpenLoopback(), RESULT_OK);
}
