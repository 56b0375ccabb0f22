/*
 * Runs the client's media stream against a simulated display and checks what the display's
 * receiver recorded. The fixture starts the simulator, registers the receiver on the stream port,
 * and then connects and logs on a client. Each test makes a stream on that connection, sends calls
 * through it and compares the recorded events, or the files made from them, with what was sent.
 * The simulator, receiver and connection are shared within a test, so SetUpDisplay has to run
 * before a stream is made. The last test also needs the vpxdec, convert and cmp command-line
 * tools.
 */
#include "CompressedImageStreamImpl.h"
#include "IImageStream.h"
#include "IStreamWriter.h"
#include "MediaStreamImpl.h"
#include "SdkTestSupport.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace sdktest;
using namespace streamtest;
using tavrelo::sim::SimMediaEvent;
using tavrelo::sim::SimMediaStreamReceiver;
using tavrelo::sim::SimPort;

namespace {

const UUID kElement("2b4c6d8e-0f1a-4b3c-9d5e-6f708192a3b4");
const UUID kStreamVp8Type("d98ce903-af15-11e1-afa6-0800200c9a66");

// A display with the media-stream service on its stream port and one client
// logged on.
class MediaStreamTest : public SimulatorTest {
protected:
    // The receiver is registered before the client connects, so it is in place for the first call.
    // A failed ASSERT returns only from this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void SetUpDisplay(uint32_t width = 1280, uint32_t height = 800)
    {
        SimConfig config;
        config.resolutionWidth = width;
        config.resolutionHeight = height;
        ASSERT_NO_FATAL_FAILURE(StartSim(config));
        receiver = new SimMediaStreamReceiver();
        // The proxy alone, for an element the display was never asked for.
        receiver->SetHeldElements(nullptr);
        ASSERT_EQ(sim->RegisterStub(SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, receiver), RESULT_OK);
        ASSERT_EQ(ConnectAndLogOn(connection), RESULT_OK);
        // The next line dereferences the pointer, so a missing user id has to end the setup here.
        ASSERT_NE(connection->GetUserId(), nullptr);
        userId = *connection->GetUserId();
    }
    void TearDown() override
    {
        // The client's connection goes before the simulator it talks to, and the receiver's
        // reference is given up after both. The receiver is still null if the simulator failed to
        // start.
        connection.reset();
        SimulatorTest::TearDown();
        if (receiver != nullptr) {
            receiver->Release();
        }
    }
    RefHolder<MediaStreamImpl> NewStream(bool displaySettings)
    {
        RefHolder<MediaStreamImpl> stream;
        // Attach takes over the reference that new created, so the holder's release is the one
        // that frees the stream.
        stream.Attach(new MediaStreamImpl());
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(stream->Initialize(connection.get(), kElement, displaySettings), RESULT_OK);
        return stream;
    }

    // Holds the fixture's own reference, released in TearDown.
    SimMediaStreamReceiver* receiver = nullptr;
    Ref<IConnection> connection;
    // A copy, so tests can compare ids without going back to the connection.
    UUID userId;
};

TEST_F(MediaStreamTest, CallsReachTheDisplayOnTheStreamConnection)
{
    ASSERT_NO_FATAL_FAILURE(SetUpDisplay());
    RefHolder<MediaStreamImpl> stream;
    stream.Attach(new MediaStreamImpl());
    IDataStream* data = nullptr;
    UUID id;
    // Before Initialize each of these calls must be refused, whatever its arguments.
    EXPECT_EQ(stream->Begin(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(stream->End(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(stream->CreateStream(&data, 4), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(stream->GetMediaId(&id), RESULT_NOT_INITIALIZED);
    ASSERT_EQ(stream->Initialize(connection.get(), kElement, false), RESULT_OK);
    EXPECT_EQ(stream->Initialize(connection.get(), kElement, false), RESULT_ALREADY_INITIALIZED);
    uint32_t size[2] = {0, 0};
    ASSERT_EQ(stream->GetDisplayResolutionDimensions(size), RESULT_OK);
    EXPECT_EQ(size[0], 1920u);  // not asked for the display's settings
    EXPECT_EQ(size[1], 1080u);
    ASSERT_EQ(stream->GetMediaId(&id), RESULT_OK);
    EXPECT_EQ(id, kElement);

    // A stream of size 4: media id, user id (each 32-bit, two 16-bit, eight
    // bytes, little-endian), then 04 00 00 00.
    ASSERT_EQ(stream->CreateStream(&data, 4), RESULT_OK);
    RefHolder<IDataStream> holder;
    holder.Attach(data);
    // The first three fields of kElement are byte-swapped on the wire: 2b4c6d8e becomes 8e 6d 4c
    // 2b and 0f1a becomes 1a 0f, while the last eight bytes keep their order.
    std::string expected("\x8e\x6d\x4c\x2b\x1a\x0f\x3c\x4b\x9d\x5e\x6f\x70\x81\x92\xa3\xb4", 16);
    for (int i = 0; i < 4; ++i) {
        expected.push_back(static_cast<char>((userId.data1 >> (8 * i)) & 0xFF));
    }
    for (uint16_t part : {userId.data2, userId.data3}) {
        expected.push_back(static_cast<char>(part & 0xFF));
        expected.push_back(static_cast<char>(part >> 8));
    }
    expected.append(reinterpret_cast<const char*>(userId.data4), 8);
    // The explicit length is needed because the text holds zero bytes, which would otherwise end
    // it after 04.
    expected.append("\x04\x00\x00\x00", 4);
    EXPECT_EQ(RequestBytes(data), expected);
    data->WriteUint32(0xCAFEF00Du);

    ASSERT_EQ(stream->Begin(), RESULT_OK);
    ASSERT_EQ(stream->Write(data, true), RESULT_OK);
    // A one-way write returns while the display still holds it.
    receiver->HoldWrites(true);
    ASSERT_EQ(stream->Write(data, false), RESULT_OK);
    receiver->HoldWrites(false);
    // A one-way write reports nothing about its arrival, so the test waits for the third event
    // (Begin and two writes) before it sends End. That keeps the order checked below fixed.
    ASSERT_TRUE(receiver->WaitFor([](const std::vector<SimMediaEvent>& e) { return e.size() >= 3; }, 5000));
    ASSERT_EQ(stream->End(), RESULT_OK);

    const auto events = receiver->Events();
    ASSERT_EQ(events.size(), 4u);
    const SimMediaEvent::Kind kinds[] = {SimMediaEvent::Begin, SimMediaEvent::Write, SimMediaEvent::Write,
                                         SimMediaEvent::End};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].kind, kinds[i]);
        EXPECT_EQ(events[i].mediaId, kElement);
        EXPECT_EQ(events[i].userId, userId);
    }
    // The size comes from the stream's header and the payload is what follows it: 0xCAFEF00D, low
    // byte first, is 0D F0 FE CA.
    EXPECT_EQ(events[1].size, 4u);
    EXPECT_EQ(events[1].payload, std::string("\x0D\xF0\xFE\xCA", 4));
}

TEST_F(MediaStreamTest, DisplayResolutionIsTakenWhenItIsSane)
{
    struct Case {
        uint32_t width, height, expectWidth, expectHeight;
    } cases[] = {
        {1280, 800, 1280, 800},       {3840, 2160, 3840, 2160},   {0, 0, 1920, 1080},  // refused: keeps the default
        {16383, 16383, 16383, 16383},                                                  // the largest VP8 frame
        {16384, 1080, 1920, 1080},                                                     // beyond any VP8 frame
        {1920, 16384, 1920, 1080},    {100000, 1080, 1920, 1080},
    };
    ASSERT_NO_FATAL_FAILURE(SetUpDisplay());
    for (const Case& c : cases) {
        // The size is settled in Initialize, so each case changes the configuration first and then
        // makes a new stream.
        sim->Configure([&](SimConfig& config) {
            config.resolutionWidth = c.width;
            config.resolutionHeight = c.height;
        });
        RefHolder<MediaStreamImpl> stream = NewStream(true);
        uint32_t size[2] = {0, 0};
        stream->GetDisplayResolutionDimensions(size);
        EXPECT_EQ(size[0], c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size[1], c.expectHeight) << c.width << "x" << c.height;
    }
    // A display that refuses the read: Initialize still succeeds with the
    // default size. 46 is the resolution call of the general curation.
    sim->Configure([](SimConfig& config) {
        config.resolutionWidth = 1280;
        config.resolutionHeight = 800;
    });
    // The configuration holds a usable 1280 x 800 at this point, so the 1920 x 1080 expected below
    // can only come from the refused call.
    sim->ForceStatus(tavrelo::sim::SIM_IID_GENERAL_CURATION, 46, RESULT_FAIL);
    RefHolder<MediaStreamImpl> stream = NewStream(true);
    uint32_t size[2] = {0, 0};
    stream->GetDisplayResolutionDimensions(size);
    EXPECT_EQ(size[0], 1920u);
    EXPECT_EQ(size[1], 1080u);
}

TEST_F(MediaStreamTest, CallsOnADownConnectionAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(SetUpDisplay());
    RefHolder<MediaStreamImpl> stream = NewStream(false);
    sim->DropAllConnections();
    auto* impl = IConnectionInternal::From(connection.get());
    // The client notices the drop a little later, so this polls for up to 5 s (500 x 10 ms).
    for (int i = 0; i < 500 && impl->IsConnected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(impl->IsConnected());
    IDataStream* data = nullptr;
    ASSERT_EQ(stream->CreateStream(&data, 0), RESULT_OK);  // made without the connection
    RefHolder<IDataStream> holder;
    holder.Attach(data);
    EXPECT_EQ(stream->Begin(), RESULT_NOT_CONNECTED);
    EXPECT_EQ(stream->Write(data, true), RESULT_NOT_CONNECTED);
    EXPECT_EQ(stream->End(), RESULT_NOT_CONNECTED);
    // Nothing was sent before the drop, so an empty record shows that none of the three refused
    // calls got through.
    EXPECT_TRUE(receiver->Events().empty());
}

TEST_F(MediaStreamTest, LiveFramesAndImagesReachTheSimulator)
{
    ASSERT_NO_FATAL_FAILURE(SetUpDisplay(1920, 1080));
    RefHolder<MediaStreamImpl> stream = NewStream(true);
    uint32_t size[2] = {0, 0};
    stream->GetDisplayResolutionDimensions(size);

    // A 2560 x 1440 share on a 1920 x 1080 display.
    IImageStream* raw = nullptr;
    // The display's size becomes the size of the encoded video, so the larger frames pushed below
    // are scaled down to it.
    ASSERT_EQ(LossyImageStream::CreateInstance(&raw, size[0], size[1], &kStreamVp8Type), RESULT_OK);
    RefHolder<IImageStream> live;
    live.Attach(raw);
    ASSERT_EQ(live->Initialize(stream.Get(), 3, nullptr), RESULT_OK);
    // As a constexpr it can be named in the lambda below without a capture.
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<uint8_t> frame = MakeFrame(2560, 1440, 3, i);
        ASSERT_EQ(live->PushFrame(2560, 1440, frame.data(), -1), RESULT_OK);
    }
    ASSERT_TRUE(receiver->WaitFor(
        [](const std::vector<SimMediaEvent>& e) { return e.size() >= static_cast<size_t>(kFrames); }, 20000));
    live.Reset();
    const std::string dir = TempDir();
    ASSERT_EQ(receiver->WriteIvf(kElement, dir + "/share.ivf"), kFrames);
    ASSERT_TRUE(DecodeIvf(dir + "/share.ivf", dir + "/share.yuv"));
    const std::string decoded = ReadFile(dir + "/share.yuv");
    // An I420 frame takes width x height x 3 / 2 bytes: 3110400 for 1920 x 1080, or 9331200 for
    // three. Frames left at 2560 x 1440 would fail here.
    ASSERT_EQ(decoded.size(), 1920u * 1080u * 3 / 2 * kFrames);
    uint32_t sx = 0;
    uint32_t sy = 0;
    // For index 2 the centre is x = 40 + 48 + 80 = 168 and y = 40 + 16 + 80 = 136 in the source.
    // Scaling by 1920 / 2560 = 3 / 4 puts it at (126, 102) in the decoded frame.
    SquareCentre(2560, 1440, kFrames - 1, &sx, &sy);
    const Rgb red = ToRgb(PixelOf(decoded, 1920, 1080, kFrames - 1, sx * 3 / 4, sy * 3 / 4));
    // The square was drawn as (230, 20, 20). The limits are wide because lossy coding and the
    // colour conversion both shift the values.
    EXPECT_GT(red.r, 180);
    EXPECT_LT(red.g, 70);
    EXPECT_LT(red.b, 70);

    // A JPEG posted on the same element arrives unchanged.
    receiver->Clear();
    const std::string jpeg = dir + "/photo.jpg";
    ASSERT_EQ(std::system(("convert -size 400x300 plasma:fractal -seed 3 " + jpeg).c_str()), 0);
    std::ifstream source(jpeg, std::ios::binary);
    IStreamWriter* writerRaw = nullptr;
    ASSERT_EQ(CompressedImageStream::CreateInstance(&source, stream.Get(), &writerRaw), RESULT_OK);
    RefHolder<IStreamWriter> writer;
    writer.Attach(writerRaw);
    ASSERT_EQ(writer->Initialize(), RESULT_OK);
    ASSERT_EQ(writer->Write(), RESULT_OK);
    // The record was cleared above, so an End left from the video can't satisfy this wait. The
    // empty check must come before back().
    ASSERT_TRUE(receiver->WaitFor(
        [](const std::vector<SimMediaEvent>& e) { return !e.empty() && e.back().kind == SimMediaEvent::End; }, 5000));
    ASSERT_TRUE(receiver->WriteImage(kElement, dir + "/received.jpg"));
    // cmp exits with 0 only if both files have the same bytes, so a re-encoded picture would fail.
    EXPECT_EQ(std::system(("cmp -s " + jpeg + " " + dir + "/received.jpg").c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
