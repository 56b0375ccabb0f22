// The served video file: its stream-state rules and reply shapes against a
// media stream that records every record, and whole pulls by the
// simulator over loopback, checked with cmp.

#include "Event.h"
#include "FakeMediaStream.h"
#include "IVideoFileStream.h"
#include "MediaTestSupport.h"
#include "NetworkDataStream.h"
#include "SimVideoFilePuller.h"
#include "TempFolder.h"
#include "TestShell.h"
#include "TestStreams.h"
#include "VideoFileStreamImpl.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>

using namespace mediatest;
using tavrelo::sim::SIM_VIDEO_CANCEL_READS;
using tavrelo::sim::SIM_VIDEO_GET_LENGTH;
using tavrelo::sim::SIM_VIDEO_READ;
using tavrelo::sim::SimVideoFilePuller;
using tavrelo::sim::SimVideoFileReply;

namespace {

// The tests expect a long read to be cut into chunks of this size, so a read of 2500000 bytes
// arrives as two of them and a rest of 402848.
constexpr uint32_t kMiB = 1048576;

// The records a served file sends, one line each: "begin", "end", or
// "<declared size> <hex bytes>".
class RecordingMediaStream : public tavrelo::test::FakeMediaStream {
public:
    RESULT Begin() override { return Add("begin", beginResult); }
    // The line is recorded before the wait on the gate, so a test can see "end" with WaitForLines
    // while the calling thread is still held here.
    RESULT End() override
    {
        // Each failure set in failEnds is used up by one End. The first test keeps the counter
        // from dropping below zero on the calls that succeed.
        const RESULT r = Add("end", failEnds > 0 && failEnds-- > 0 ? RESULT_TIMEOUT : RESULT_OK);
        if (endGate != nullptr) {
            endGate->Wait(-1);
        }
        return r;
    }

    // Everything since the last call.
    std::vector<std::string> Take()
    {
        // Commands queued on the served file add lines from its own thread while the test takes
        // them, so both sides go through the lock.
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> taken;
        taken.swap(m_lines);
        return taken;
    }
    bool WaitForLines(size_t count)
    {
        // Waits for at least `count` lines since the last Take and leaves them in place. The lock
        // is taken anew for each check, so the sending thread can go on adding lines in between.
        return WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(m_lock);
                return m_lines.size() >= count;
            },
            30000);
    }

    // Holds for each Begin until a test changes it, unlike the two counters below, which are spent
    // one call at a time.
    RESULT beginResult = RESULT_OK;
    std::atomic<int> failWrites{0};
    std::atomic<int> failEnds{0};
    // Every End waits for it, as a display that stops answering.
    tavrelo::Event* endGate = nullptr;

protected:
    RESULT OnRecord(uint32_t size, const std::string& bytes, bool wait) override
    {
        // A served file must send its records without asking to wait for them, and the size it
        // declares must be the number of bytes it hands over.
        EXPECT_FALSE(wait);
        EXPECT_EQ(bytes.size(), size);
        // A write that is made to fail is still recorded, so the expected lines in the tests
        // include the header whose send failed.
        return Add(std::to_string(size) + " " + Hex(bytes),
                   failWrites > 0 && failWrites-- > 0 ? RESULT_FAIL : RESULT_OK);
    }

private:
    RESULT Add(const std::string& line, RESULT result)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
        return result;
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

std::string Header(uint32_t sequence, uint16_t command)
{
    // The ten bytes are a 32-bit 0x5555, the 32-bit sequence number and the 16-bit command.
    return "10 " + Hex(Wire().U32(0x5555).U32(sequence).U16(command).Bytes());
}

std::string Chunk(int32_t position, const std::string& bytes)
{
    // The declared size counts the four position bytes as well: "klmn" at 10 is declared as 8, and
    // an empty chunk at the end of the file as 4.
    return std::to_string(bytes.size() + 4) + " " + Hex(Wire().I32(position).Raw(bytes).Bytes());
}

std::string Length(uint64_t length)
{
    return "8 " + Hex(Wire().U64(length).Bytes());
}

// A whole reply: header, End, the records, End.
std::vector<std::string> Reply(uint32_t sequence, uint16_t command, const std::vector<std::string>& records = {})
{
    // Without records this gives the header and two Ends. A command that fails after its header
    // has the same shape, so the tests tell failure from success by the returned RESULT alone.
    std::vector<std::string> lines{Header(sequence, command), "end"};
    lines.insert(lines.end(), records.begin(), records.end());
    lines.push_back("end");
    return lines;
}

std::string Content(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The byte at i is the letter i % 26, so expected text can be worked out from a position:
        // 10 starts "klmn" and 7 starts "hij". A mebibyte is no multiple of 26 (the rest is 22),
        // so a chunk taken from the wrong mebibyte does not compare equal.
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

class ServedFileTest : public ::testing::Test {
protected:
    // Can be called again within a test: it makes a new recorder and a new served file, so the
    // recorded lines start empty and the sequence numbers start at 0.
    void Serve(std::unique_ptr<std::istream> file, const std::string& path = "/videos/clip.mp4")
    {
        stream.Attach(new RecordingMediaStream());
        // The file is handed over through its address. The constructor has to take it out of the
        // caller's pointer, which the next line checks.
        served.Attach(new VideoFileStreamImpl(nullptr, UUID(), path, &file, stream.Get()));
        EXPECT_EQ(file, nullptr);
    }
    void ServeText(const std::string& content)
    {
        Serve(std::unique_ptr<std::istream>(new std::istringstream(content)));
    }

    // Declared before `served`, so it is destroyed after it, and the recorder still has this
    // reference while the served file is being released.
    RefHolder<RecordingMediaStream> stream;
    RefHolder<VideoFileStreamImpl> served;
};

TEST_F(ServedFileTest, TheAnnouncementIsThePathOnItsOwn)
{
    ServeText("x");
    // Between Begin and End goes one record. The path has 16 characters and its encoding by Str
    // adds four bytes, which makes the declared 20.
    EXPECT_EQ(served->Initialize(), RESULT_OK);
    EXPECT_EQ(stream->Take(),
              (std::vector<std::string>{"begin", "20 " + Hex(Wire().Str("/videos/clip.mp4").Bytes()), "end"}));
    stream->beginResult = RESULT_TIMEOUT;
    EXPECT_EQ(served->Initialize(), RESULT_TIMEOUT);
    // When Begin fails, nothing more is sent: there is no path record and no End.
    EXPECT_EQ(stream->Take(), std::vector<std::string>{"begin"});
    stream->beginResult = RESULT_OK;
    stream->failWrites = 1;
    EXPECT_EQ(served->Initialize(), RESULT_FAIL);
    // Once Begin has succeeded, End follows even if the path could not be written, and the caller
    // still gets the write's error.
    EXPECT_EQ(stream->Take().back(), "end");
}

TEST_F(ServedFileTest, TheFileFollowsTheStateRulesOfAnInputStream)
{
    // The steps below share one file of 100 bytes and run in order, each starting from the state
    // the one before left. Seeking to 40 and then by -1 gives 39. Reading 200 bytes at 90 sends
    // the last ten and leaves the file at its end, where position, length and seek fail until
    // SetCurrentPosition or Close resets it.
    const std::string content = Content(100);
    ServeText(content);
    // Starts at a value that is no valid position, so the first check for 0 passes only if the
    // call wrote its result.
    int64_t position = -7;
    uint64_t length = 0;
    bool atEnd = false;
    // Goes up by one on each step, including those that return RESULT_FAIL, because their header
    // was delivered and used up its number.
    uint32_t sequence = 0;
    // `command` is the number expected in the reply's header and `records` what follows that
    // header's End. Reading from the very end expects one empty chunk, while reading zero bytes
    // expects no chunk at all. A null `check` is skipped.
    struct Step {
        const char* name;
        std::function<RESULT()> run;
        RESULT result;
        uint16_t command;
        std::vector<std::string> records;
        std::function<void()> check;
    } steps[] = {
        {"length",
         [&] { return served->GetLength(&length); },
         RESULT_OK,
         6,
         {Length(100)},
         [&] { EXPECT_EQ(length, 100u); }},
        {"the length leaves the position",
         [&] { return served->GetCurrentPosition(&position); },
         RESULT_OK,
         4,
         {},
         [&] { EXPECT_EQ(position, 0); }},
        {"seek from the start", [&] { return served->Seek(40, nullptr, true, true); }, RESULT_OK, 1, {}, nullptr},
        {"seek back by one", [&] { return served->Seek(-1, nullptr, false, false); }, RESULT_OK, 1, {}, nullptr},
        {"at 39",
         [&] { return served->GetCurrentPosition(&position); },
         RESULT_OK,
         4,
         {},
         [&] { EXPECT_EQ(position, 39); }},
        {"read past the end",
         [&] { return served->Read(200, 90); },
         RESULT_OK,
         0,
         {Chunk(90, content.substr(90))},
         nullptr},
        {"at the end", [&] { return served->IsEndOfStream(&atEnd); }, RESULT_OK, 7, {}, [&] { EXPECT_TRUE(atEnd); }},
        {"no position after the end",
         [&] { return served->GetCurrentPosition(&position); },
         RESULT_FAIL,
         4,
         {},
         nullptr},
        {"no length after the end", [&] { return served->GetLength(&length); }, RESULT_FAIL, 6, {}, nullptr},
        {"no seek after the end", [&] { return served->Seek(0, nullptr, true, false); }, RESULT_FAIL, 1, {}, nullptr},
        {"set position resets", [&] { return served->SetCurrentPosition(5); }, RESULT_OK, 5, {}, nullptr},
        {"at 5",
         [&] { return served->GetCurrentPosition(&position); },
         RESULT_OK,
         4,
         {},
         [&] { EXPECT_EQ(position, 5); }},
        {"read from the very end", [&] { return served->Read(10, 100); }, RESULT_OK, 0, {Chunk(100, "")}, nullptr},
        {"close resets", [&] { return served->Close(); }, RESULT_OK, 2, {}, nullptr},
        {"back at the start",
         [&] { return served->GetCurrentPosition(&position); },
         RESULT_OK,
         4,
         {},
         [&] { EXPECT_EQ(position, 0); }},
        {"not at the end",
         [&] { return served->IsEndOfStream(&atEnd); },
         RESULT_OK,
         7,
         {},
         [&] { EXPECT_FALSE(atEnd); }},
        {"read nothing", [&] { return served->Read(0, 0); }, RESULT_OK, 0, {}, nullptr},
        {"read a middle part", [&] { return served->Read(3, 7); }, RESULT_OK, 0, {Chunk(7, "hij")}, nullptr},
        {"flush", [&] { return served->Flush(); }, RESULT_OK, 3, {}, nullptr},
    };
    for (Step& step : steps) {
        EXPECT_EQ(step.run(), step.result) << step.name;
        // Take empties the recorder, so each step is compared with its own lines and not with
        // those of earlier steps.
        EXPECT_EQ(stream->Take(), Reply(sequence++, step.command, step.records)) << step.name;
        if (step.check) {
            step.check();
        }
    }
}

TEST_F(ServedFileTest, AFileThatDidNotOpenIsServedWithoutData)
{
    Serve(std::unique_ptr<std::istream>(new std::ifstream("/nonexistent/clip.mp4", std::ios::binary)));
    int64_t position = 0;
    uint64_t length = 0;
    // A read of a file that did not open succeeds and sends no chunk, whereas length, position and
    // seeking report failure. The reply is still framed by a header and both Ends, so whoever
    // waits for it is not left hanging.
    EXPECT_EQ(served->Read(100, 0), RESULT_OK);
    EXPECT_EQ(stream->Take(), Reply(0, 0));
    EXPECT_EQ(served->GetLength(&length), RESULT_FAIL);
    EXPECT_EQ(stream->Take(), Reply(1, 6));
    EXPECT_EQ(served->GetCurrentPosition(&position), RESULT_FAIL);
    EXPECT_EQ(served->Seek(3, nullptr, true, false), RESULT_FAIL);
    EXPECT_EQ(served->SetCurrentPosition(3), RESULT_FAIL);
    // No file at all is served the same way.
    Serve(nullptr);
    // The number is 0 again because this is a new served file. The three failing calls before it
    // were recorded by the previous recorder, so they do not show up here.
    EXPECT_EQ(served->Read(100, 0), RESULT_OK);
    EXPECT_EQ(stream->Take(), Reply(0, 0));
}

TEST_F(ServedFileTest, AHeaderThatFailedIsSentAgainWithTheSameNumber)
{
    ServeText("abc");
    EXPECT_EQ(served->Flush(), RESULT_OK);
    EXPECT_EQ(stream->Take(), Reply(0, 3));
    // The header's send fails, then its End: the number stays each time.
    stream->failWrites = 1;
    EXPECT_EQ(served->Flush(), RESULT_FAIL);
    // The header is followed by its End although its send failed, and then the command stops.
    // Nothing of the command's own reply is sent.
    EXPECT_EQ(stream->Take(), (std::vector<std::string>{Header(1, 3), "end"}));
    stream->failEnds = 1;
    EXPECT_EQ(served->Flush(), RESULT_TIMEOUT);
    // Here the header went out but its End failed. One more End follows, and the caller gets the
    // header's RESULT_TIMEOUT even though that last End succeeded.
    EXPECT_EQ(stream->Take(), (std::vector<std::string>{Header(1, 3), "end", "end"}));
    EXPECT_EQ(served->Flush(), RESULT_OK);
    // The fourth Flush still carries 1: a number is used up only once both the header and its End
    // have gone through.
    EXPECT_EQ(stream->Take(), Reply(1, 3));
}

TEST_F(ServedFileTest, CommandsRunOnTheStreamsThreadAsTheDisplaySendsThem)
{
    ServeText(Content(50));
    // What the routing hands over: the request after the element id.
    auto command = [&](uint16_t code, const std::string& arguments) {
        RefHolder<IDataStream> request = tavrelo::test::NewStream(arguments);
        RefHolder<IDataStream> reply = tavrelo::test::NewStream();
        // The RESULT tells only that the command was queued. Its effect shows up later in the
        // recorded lines, so the test has to wait before it compares them.
        EXPECT_EQ(served->QueueCommand(IID_VIDEO_FILE_CALLBACK, code, request.Get(), reply.Get()), RESULT_OK);
    };
    // The arguments are a 32-bit size and a 64-bit position, so this asks for four bytes at 10,
    // which are "klmn".
    command(0, Wire().U32(4).U64(10).Bytes());
    // Commands 8 and 9 are accepted but leave no line and use no sequence number: the read after
    // them carries 1.
    command(8, "");
    command(9, "");
    command(0, "");                                                                // no size: nothing to read
    // The 64 set bits are the offset -1 when read as a signed number, and the first flag says that
    // it does not count from the start.
    command(1, Wire().Bool(false).U64(0xFFFFFFFFFFFFFFFFull).Bool(true).Bytes());  // back by one
    command(4, "");
    // The first read gives four lines, and the three other commands that reply give three each,
    // which makes 13. Fewer would let Take run before the last reply is complete.
    ASSERT_TRUE(stream->WaitForLines(13));
    EXPECT_EQ(stream->Take(),
              (std::vector<std::string>{Header(0, 0), "end", Chunk(10, "klmn"), "end", Header(1, 0), "end", "end",
                                        Header(2, 1), "end", "end", Header(3, 4), "end", "end"}));
}

TEST_F(ServedFileTest, AStreamLetGoOfDropsTheCommandsStillQueued)
{
    ServeText(Content(50));
    // Both Ends of the first reply wait on this gate, so a single Set has to let both through. The
    // recorder keeps a plain pointer to this local, which therefore has to outlive the served
    // file's last End.
    tavrelo::Event gate(true, false);
    stream->endGate = &gate;
    for (int i = 0; i < 3; ++i) {
        RefHolder<IDataStream> request = tavrelo::test::NewStream();
        RefHolder<IDataStream> reply = tavrelo::test::NewStream();
        ASSERT_EQ(served->QueueCommand(IID_VIDEO_FILE_CALLBACK, VIDEO_FILE_GET_LENGTH, request.Get(), reply.Get()),
                  RESULT_OK);
    }
    // The first command waits in its header's End.
    ASSERT_TRUE(stream->WaitForLines(2));
    // Called while the first command is held and two more are queued. Opening the gate first would
    // let the thread start on the others and make the result depend on timing.
    served->StopServing();
    gate.Set();
    // Take follows without any wait, so the test relies on this release returning only after the
    // running command has sent the rest of its reply.
    served.Reset();
    EXPECT_EQ(stream->Take(), Reply(0, VIDEO_FILE_GET_LENGTH, {Length(50)}));
}

// A file whose reading stops at `gate` bytes until it is opened.
class GatedBuffer : public std::streambuf {
public:
    GatedBuffer(std::string content, size_t gate) : m_content(std::move(content)), m_gate(gate) {}
    // May come before or after a read reaches the gate. The event must stay set, since later reads
    // cross the same place again without another call of Open.
    void Open() { m_opened.Set(); }
    tavrelo::Event reachedGate{true, false};

protected:
    std::streamsize xsgetn(char* out, std::streamsize count) override
    {
        // Only a read that starts before the gate and would go past it is held. With the gate at 1
        // MiB + 10, the first mebibyte passes, and the second, starting at 1048576, waits before
        // any of its bytes are copied.
        if (m_at + static_cast<size_t>(count) > m_gate && m_at < m_gate) {
            reachedGate.Set();
            m_opened.Wait(-1);
        }
        // A seek may have put m_at behind the end. The inner minimum keeps the subtraction from
        // wrapping around to a huge count, so such a read gives 0 bytes.
        const size_t n = std::min(static_cast<size_t>(count), m_content.size() - std::min(m_at, m_content.size()));
        std::memcpy(out, m_content.data() + m_at, n);
        m_at += n;
        return static_cast<std::streamsize>(n);
    }
    int_type underflow() override
    {
        // Shows the next byte without moving m_at. No get area is ever set up, so bulk reads go to
        // xsgetn and its gate instead of being served from a buffer.
        return m_at < m_content.size() ? traits_type::to_int_type(m_content[m_at]) : traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // Counting from the end makes a seek by 0 return the size of the content, which is the
        // usual way to find the length of a stream.
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? off_type(m_at)
                                                          : off_type(m_content.size());
        // A position before the start is refused with -1, the value by which a stream buffer
        // reports a failed seek, and m_at stays where it was. Positions behind the end are
        // accepted.
        if (base + off < 0) {
            return pos_type(off_type(-1));
        }
        m_at = static_cast<size_t>(base + off);
        return pos_type(off_type(m_at));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    std::string m_content;
    size_t m_gate;
    size_t m_at = 0;
    tavrelo::Event m_opened{true, false};
};

class GatedFile : public std::istream {
public:
    // The base class is constructed before the member `buffer`, so it starts with no buffer and
    // gets the real one in the body.
    GatedFile(std::string content, size_t gate) : std::istream(nullptr), buffer(std::move(content), gate)
    {
        // Also clears the bad state that an istream has when it is constructed with a null buffer.
        // Without this call each read would fail at once.
        rdbuf(&buffer);
    }
    GatedBuffer buffer;
};

// --- Pulled by the simulator ----------------------------------------------

std::string Describe(SimVideoFilePuller& puller)
{
    // Gives one bracket per reply with its chunks as position:size, for example "0:1048576", and
    // then the puller's errors. The tests print it when a check on the replies fails.
    std::ostringstream text;
    for (const auto& reply : puller.Replies()) {
        text << " [" << reply.sequence << " cmd " << reply.command << " ends " << reply.ends << " chunks";
        for (const auto& chunk : reply.chunks) {
            text << " " << chunk.position << ":" << chunk.size;
        }
        text << " records " << reply.records.size() << "]";
    }
    for (const auto& error : puller.Errors()) {
        text << " error: " << error;
    }
    return text.str();
}

class PulledFileTest : public MediaTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDisplay()); }
    // Posts the file and lets a puller take the element's stream.
    std::unique_ptr<SimVideoFilePuller> Post(std::unique_ptr<std::istream> file, const std::string& path)
    {
        UUID element;
        EXPECT_EQ(manager->CreateMediaElementFromAudioVideoFile(path, &file, &element), RESULT_OK);
        // The puller needs the element id, which is known only once the media element has been
        // created.
        std::unique_ptr<SimVideoFilePuller> puller(new SimVideoFilePuller(*sim, element));
        SimVideoFilePuller* raw = puller.get();
        // The sink keeps a raw pointer, so the caller has to hold on to the returned puller for as
        // long as the element's stream may deliver events. The last argument asks for in-place
        // delivery: an event's payload then lies in the request itself and is not copied.
        streams->SetSink(
            element, [raw](const tavrelo::sim::SimMediaEvent& e) { raw->OnStreamEvent(e); }, true);
        // Remembers the client's callback connection, to which the tests then send their commands.
        // `at` throws if the client has not opened one.
        callbacks = sim->ClientCallbackConnections().at(0);
        return puller;
    }
    std::unique_ptr<SimVideoFilePuller> PostFile(const std::string& path)
    {
        return Post(std::unique_ptr<std::istream>(new std::ifstream(path, std::ios::binary)), path);
    }
    static std::string ReadArguments(uint32_t size, uint64_t position)
    {
        return Wire().U32(size).U64(position).Bytes();
    }
    // Posts a file of `size` bytes whose reading stops in its second
    // mebibyte until *gate opens, and starts a read of `readSize` bytes that
    // has reached the gate on return.
    std::unique_ptr<SimVideoFilePuller> ReadUpToGate(size_t size, uint32_t readSize, GatedBuffer** gate)
    {
        // The file is owned by the stream after Post, so the pointer given back through `gate` is
        // good only while the posted element keeps its file.
        auto* file = new GatedFile(Content(size), kMiB + 10);
        *gate = &file->buffer;
        auto puller = Post(std::unique_ptr<std::istream>(file), "gated.mp4");
        EXPECT_EQ(puller->Send(callbacks, SIM_VIDEO_READ, ReadArguments(readSize, 0)), RESULT_OK);
        // Once this returns, the first mebibyte has been read and the read of the second is being
        // held, so what a test sends next reliably meets a running read.
        EXPECT_TRUE((*gate)->reachedGate.Wait(30000));
        return puller;
    }

    tavrelo::test::TempFolder folder{"videofile-"};
    UUID callbacks;
};

// A write as the media-stream service receives it: the element and user ids,
// the declared size, the bytes.
tavrelo::RefHolder<tavrelo::IDataStream> WriteRequest(const UUID& element, const std::string& bytes)
{
    tavrelo::IDataStream* raw = nullptr;
    tavrelo::CreateNetworkDataStream(&raw);
    tavrelo::RefHolder<tavrelo::IDataStream> request;
    request.Attach(raw);
    // Two ids of 16 bytes and the 32-bit size put 36 bytes in front of the payload. The receiver
    // test relies on that offset to find the bytes inside the request.
    element.Serialize(raw);
    UUID().Serialize(raw);
    raw->WriteUint32(static_cast<uint32_t>(bytes.size()));
    raw->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return request;
}

TEST(SimMediaStreamReceiverTest, AnInPlaceSinkReadsAWriteWhereTheRequestHoldsItOthersGetACopy)
{
    const UUID inPlace("5f5f5f5f-0000-4000-8000-000000000011");
    const UUID copied("5f5f5f5f-0000-4000-8000-000000000012");
    const UUID kept("5f5f5f5f-0000-4000-8000-000000000013");
    tavrelo::RefHolder<tavrelo::sim::SimMediaStreamReceiver> receiver;
    receiver.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    const char* seen = nullptr;
    std::string seenBytes;
    std::string seenPayload;
    auto record = [&](const tavrelo::sim::SimMediaEvent& e) {
        // Payload() gives the bytes wherever they lie, while the member `payload` holds a copy if
        // one was made. Keeping both, along with the address, tells the two ways of delivery
        // apart.
        seen = e.Payload().data();
        seenBytes = std::string(e.Payload());
        seenPayload = e.payload;
    };
    receiver->SetSink(inPlace, record, true);
    receiver->SetSink(copied, record);
    const std::string bytes = Content(300000);
    for (const UUID& element : {inPlace, copied, kept}) {
        SCOPED_TRACE(element.ToString());
        // Reset for each element, so that a null pointer afterwards proves that no sink was called
        // for the one without a sink.
        seen = nullptr;
        auto request = WriteRequest(element, bytes);
        const uint8_t* held = nullptr;
        uint32_t heldSize = 0;
        // Has to be looked up before ExecuteStub reads from the request, because the 36 is counted
        // from the first unread byte.
        ASSERT_TRUE(dynamic_cast<tavrelo::NetworkDataStream*>(request.Get())->PeekUnread(&held, &heldSize));
        const char* inRequest = reinterpret_cast<const char*>(held) + 36;
        tavrelo::RefHolder<tavrelo::IDataStream> reply;
        tavrelo::IDataStream* rawReply = nullptr;
        tavrelo::CreateNetworkDataStream(&rawReply);
        reply.Attach(rawReply);
        ASSERT_EQ(receiver->ExecuteStub(nullptr, UUID(), nullptr, 1, request.Get(), reply.Get()), RESULT_OK);
        // Lets go of the request before the checks, so that the kept write has to own its bytes.
        // From here on `seen` and `inRequest` are compared as addresses and not read through.
        request.Reset();
        if (element == kept) {
            // Kept for later: its own bytes, which outlive the request.
            EXPECT_EQ(seen, nullptr);
            ASSERT_EQ(receiver->Writes(kept).size(), 1u);
            EXPECT_TRUE(receiver->Writes(kept)[0].Payload() == bytes);
            continue;
        }
        EXPECT_TRUE(seenBytes == bytes);
        if (element == inPlace) {
            EXPECT_EQ(seen, inRequest);
            EXPECT_TRUE(seenPayload.empty());
        } else {
            EXPECT_NE(seen, inRequest);
            EXPECT_TRUE(seenPayload == bytes);
        }
    }
}

TEST_F(PulledFileTest, WholeFilesArriveAsTheyAre)
{
    // The sizes cover a file below one chunk, one of 2560000 bytes that does not end on a
    // mebibyte, and one of 300 MiB, which is 75 times the 4 MiB given to Pull.
    for (const auto& file : {std::make_pair("small.bin", "1K"), std::make_pair("medium.bin", "2500K"),
                             std::make_pair("large.bin", "300M")}) {
        const std::string source = folder.Path(file.first);
        const std::string pulled = source + ".pulled";
        ASSERT_TRUE(tavrelo::test::Shell("head -c " + std::string(file.second) + " /dev/urandom > " + source));
        auto puller = PostFile(source);
        uint64_t length = 0;
        ASSERT_TRUE(puller->Pull(callbacks, 4 * kMiB, pulled, &length)) << file.first << Describe(*puller);
        EXPECT_TRUE(tavrelo::test::Shell("cmp -s " + source + " " + pulled)) << file.first;
        EXPECT_TRUE(puller->Errors().empty());
        // The element's first header carries 0, each one after it one more.
        const auto replies = puller->Replies();
        // Each round posts a new element, so the count starts at 0 again for each file.
        for (size_t i = 0; i < replies.size(); ++i) {
            ASSERT_EQ(replies[i].sequence, i) << file.first;
        }
        // Removed in each round, since the large file and its copy take 600 MiB together.
        std::remove(pulled.c_str());
        std::remove(source.c_str());
    }
}

TEST_F(PulledFileTest, AReadArrivesInWholeMebibytesAtTheirPositions)
{
    const std::string content = Content(3 * kMiB);
    auto puller = Post(std::unique_ptr<std::istream>(new std::istringstream(content)), "c.mp4");
    ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_READ, ReadArguments(2500000, 0)), RESULT_OK);
    ASSERT_TRUE(puller->WaitForReplies(1, 30000));
    const SimVideoFileReply reply = puller->Replies().at(0);
    EXPECT_EQ(Hex(reply.header), Hex(Wire().U32(0x5555).U32(0).U16(0).Bytes()));
    ASSERT_EQ(reply.chunks.size(), 3u);
    // The read ends at 2500000, inside the third mebibyte, so its last chunk holds 2500000 -
    // 2097152 = 402848 bytes although the file goes on.
    const uint32_t sizes[] = {kMiB, kMiB, 402848};
    const int32_t positions[] = {0, static_cast<int32_t>(kMiB), static_cast<int32_t>(2 * kMiB)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reply.chunks[i].size, sizes[i]);
        EXPECT_EQ(reply.chunks[i].position, positions[i]);
        EXPECT_TRUE(reply.chunks[i].bytes == content.substr(static_cast<size_t>(positions[i]), sizes[i]));
    }
    // A command for an element the client does not serve reaches nobody.
    SimVideoFilePuller stranger(*sim, UUID("5f5f5f5f-0000-4000-8000-000000000001"));
    EXPECT_EQ(stranger.Send(callbacks, SIM_VIDEO_GET_LENGTH), RESULT_FAIL);
}

TEST_F(PulledFileTest, ACancelledReadStopsBeforeItsNextChunkAndALaterReadIsServedWhole)
{
    GatedBuffer* gate = nullptr;
    // The second chunk is being read when the cancellation comes.
    auto puller = ReadUpToGate(6 * kMiB, 5 * kMiB, &gate);
    ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_CANCEL_READS), RESULT_OK);
    gate->Open();
    // Queued after the cancellation, so it must not be caught by it. It starts at 0 and crosses
    // the opened gate again without stopping.
    ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_READ, ReadArguments(3 * kMiB, 0)), RESULT_OK);
    ASSERT_TRUE(puller->WaitForReplies(2, 30000));
    const auto replies = puller->Replies();
    // The read asked for five chunks. The first was sent before the cancellation and the second,
    // already being read, is still delivered; the remaining three are not.
    EXPECT_EQ(replies[0].chunks.size(), 2u) << Describe(*puller);
    ASSERT_EQ(replies[1].chunks.size(), 3u) << Describe(*puller);
    EXPECT_EQ(replies[1].chunks[2].position, static_cast<int32_t>(2 * kMiB));
    // CancelReads itself has no reply.
    EXPECT_EQ(replies.size(), 2u);
    EXPECT_TRUE(puller->Errors().empty());
}

// While one command runs, a bounded number wait; the rest are refused, and
// a refused read does not count as one that a cancellation could catch.
TEST_F(PulledFileTest, CommandsBeyondTheQueueBoundAreRefused)
{
    GatedBuffer* gate = nullptr;
    auto puller = ReadUpToGate(3 * kMiB, 2 * kMiB, &gate);
    // The running read does not take up a place, so exactly this many commands fit behind it and
    // the next one is refused.
    for (uint32_t i = 0; i < VideoFileStreamImpl::kMaxQueuedCommands; ++i) {
        ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_GET_LENGTH), RESULT_OK) << i;
    }
    EXPECT_EQ(puller->Send(callbacks, SIM_VIDEO_GET_LENGTH), RESULT_FAIL);
    EXPECT_EQ(puller->Send(callbacks, SIM_VIDEO_READ, ReadArguments(kMiB, 0)), RESULT_FAIL);
    // Cancels the running read only (the cancellation itself finds no room).
    EXPECT_EQ(puller->Send(callbacks, SIM_VIDEO_CANCEL_READS), RESULT_FAIL);
    gate->Open();
    // The refused commands get no reply, so the count is the running read plus the queued ones.
    // Waiting for all of them also makes room for the read that follows.
    ASSERT_TRUE(puller->WaitForReplies(1 + VideoFileStreamImpl::kMaxQueuedCommands, 30000));
    ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_READ, ReadArguments(3 * kMiB, 0)), RESULT_OK);
    ASSERT_TRUE(puller->WaitForReplies(2 + VideoFileStreamImpl::kMaxQueuedCommands, 30000));
    const auto replies = puller->Replies();
    EXPECT_EQ(replies.front().chunks.size(), 2u);
    // A whole read of three chunks shows that neither the refused read nor the earlier
    // cancellation has left anything behind that stops a later one.
    EXPECT_EQ(replies.back().chunks.size(), 3u) << Describe(*puller);
    EXPECT_TRUE(puller->Errors().empty());
}

TEST_F(PulledFileTest, AFileOfThreeGibibytesTellsItsTrueLength)
{
    const std::string source = folder.Path("sparse.bin");
    // The first 3 GiB are a hole that takes up hardly any disk space, and the four bytes of "tail"
    // come right behind it.
    ASSERT_TRUE(tavrelo::test::Shell("truncate -s 3G " + source + " && printf 'tail' >> " + source));
    auto puller = PostFile(source);
    const uint64_t size = 3ull * 1024 * 1024 * 1024 + 4;
    ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_GET_LENGTH), RESULT_OK);
    // Beyond 2 GiB the chunk's position field keeps the low 32 bits.
    ASSERT_EQ(puller->Send(callbacks, SIM_VIDEO_READ, ReadArguments(100, size - 4)), RESULT_OK);
    ASSERT_TRUE(puller->WaitForReplies(2, 30000));
    const auto replies = puller->Replies();
    EXPECT_EQ(Hex(replies[0].records.at(0)), Hex(Wire().U64(size).Bytes()));
    ASSERT_EQ(replies[1].chunks.size(), 1u) << Describe(*puller);
    // The chunk starts at 3221225472, or 0xC0000000, which reads as -1073741824 in the signed
    // 32-bit field. The 100 bytes asked for shrink to the four that are left.
    EXPECT_EQ(replies[1].chunks[0].position, static_cast<int32_t>(static_cast<uint32_t>(size - 4)));
    EXPECT_EQ(replies[1].chunks[0].bytes, "tail");
}

}  // namespace
