// The display image and resolution operations of the general interface:
// each call's bytes and the frame's cases, uploads that arrive identical,
// uploads that stop, thumbnails decoded as ImageMagick decodes them, and the
// resolution kept by the simulated display.

#include "CurationTestSupport.h"
#include "GeneralCurationImpl.h"
#include "IGeneralCuration.h"
#include "NetworkDataStream.h"
#include "RefCountedBuffer.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"

#include <atomic>
#include <random>
#include <streambuf>
#include <thread>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_GENERAL_CURATION;
using tavrelo::sim::SimServerImage;
using tavrelo::test::RunCommand;
using tavrelo::test::Shell;
using tavrelo::test::TempFolder;
using tavrelo::test::WriteFile;

// Tests uploads, thumbnails and resolution calls of the general curation interface against a
// simulated display. The fixture obtains the interface through a curator; its tests then script
// replies or statuses, make the client call, and compare the result, the out parameters and the
// requests the simulator recorded. An upload is one BEGIN, a CHUNK for each part of the file and
// one END, and the fixture's helpers read that sequence back from the record. Two tests without
// the fixture call the simulator's own classes to check how request bytes are stored and recorded.
// Steps that compare the record after earlier uploads clear it first, because it keeps growing
// during a test.
constexpr uint16_t BEGIN = 19;
constexpr uint16_t CHUNK = 20;
constexpr uint16_t END = 21;

std::string RandomBytes(size_t size, unsigned seed)
{
    // The standard fixes the output of std::mt19937, so the same size and seed give the same bytes
    // in every run, and different seeds give files that can be told apart.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // Only the low eight bits of each draw are kept. The result can contain zero bytes and
        // values above 0x7F, so it has to be passed on with its size and not as a C string.
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

std::string Fixture(const std::string& name)
{
    return std::string(TAVRELO_TEST_FIXTURES) + "/thumbnail/" + name;
}

class ServerImageTest : public CurationFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in. The wrapper makes SetUp stop as
        // well, before the next line uses a curator that was never filled.
        ASSERT_NO_FATAL_FAILURE(StartWithCurator());
        ASSERT_EQ(curator->GetGeneralCuration(general.out()), RESULT_OK);
    }

    // The methods of the upload calls in the order the display got them.
    std::vector<uint16_t> UploadCalls()
    {
        std::vector<uint16_t> methods;
        for (const auto& call : sim->Calls()) {
            // The range test relies on the three method numbers being consecutive, 19 to 21. Other
            // calls on the same interface, such as the file name query with number 32, are left
            // out.
            if (call.interfaceId == SIM_IID_GENERAL_CURATION && call.method >= BEGIN && call.method <= END) {
                methods.push_back(call.method);
            }
        }
        return methods;
    }

    // The length field of each chunk request, checked against its bytes.
    std::vector<uint32_t> ChunkLengths()
    {
        std::vector<uint32_t> lengths;
        for (const std::string& request : Requests(SIM_IID_GENERAL_CURATION, CHUNK)) {
            // The length follows a 16-byte prefix, so it occupies bytes 16 to 19 and the file
            // bytes start at 20.
            const std::string field = request.substr(16, 4);
            uint32_t length = 0;
            // The field is little-endian, so the loop runs from the last byte to the first. 102400
            // arrives as 00 90 01 00 and builds up as 0, 1, 0x190, 0x19000. Without the cast to
            // uint8_t, a byte such as 0x90 could be sign-extended and set all the higher bits.
            for (int i = 3; i >= 0; --i) {
                length = (length << 8) | static_cast<uint8_t>(field[i]);
            }
            // A full chunk of 102400 bytes therefore makes a request of 102420 bytes.
            EXPECT_EQ(request.size(), 16 + 4 + length);
            lengths.push_back(length);
        }
        return lengths;
    }

    Ref<IGeneralCuration> general;
    TempFolder folder{"server-image-"};
};

TEST_F(ServerImageTest, EveryOperationThroughTheFrame)
{
    // This object is never connected to a display, so calls through it have to end with
    // RESULT_NOT_INITIALIZED.
    RefHolder<GeneralCurationImpl> bare;
    bare.Attach(new GeneralCurationImpl());

    std::string format;
    RefHolder<RefCountedBuffer> encoded;
    std::string fileName;
    IGeneralCuration::Resolution resolution;
    std::vector<IGeneralCuration::Resolution> resolutions;
    uint32_t width = 0;
    uint32_t height = 0;
    using G = IGeneralCuration;
    using Row = CurationRow<G>;
    // A row gives a label, the method number, the call, the expected arguments, the reply to play
    // back and a check of the out parameters. The argument column leaves out the caller's id:
    // UploadsArriveIdentical shows the same BEGIN request with OwnId in front.
    std::vector<Row> rows = {
        {"SetServerImage reset", BEGIN, [](G* g) { return g->SetServerImage(7, "reset default"); },
         U32(7) + Str("reset default"), "", nullptr},
        {"GetServerImageThumbnailEncoded", 23,
         [&](G* g) {
             // The pointer starts as a non-null address that is no object. The call must overwrite
             // it on failure as well as on success, because Attach below takes whatever it holds
             // and would later release it.
             RefCountedBuffer* raw = reinterpret_cast<RefCountedBuffer*>(0x1);
             const RESULT r = g->GetServerImageThumbnailEncoded(2, &format, &raw);
             encoded.Attach(raw);
             return r;
         },
         U32(2), Str("png") + U32(3) + "abc",
         [&] {
             EXPECT_EQ(format, "png");
             ASSERT_TRUE(encoded);
             ASSERT_EQ(encoded->GetCapacity(), 3);
             EXPECT_EQ(std::string(encoded->GetBuffer(), 3), "abc");
         },
         false, RESULT_FAIL},
        {"GetServerImageFilename", 32, [&](G* g) { return g->GetServerImageFilename(1, &fileName); }, U32(1),
         Str("lobby.png"), [&] { EXPECT_EQ(fileName, "lobby.png"); }},
        {"GetResolution", 33, [&](G* g) { return g->GetResolution(&resolution); }, "", Str("1920x1080") + Str("60Hz"),
         [&] {
             EXPECT_EQ(resolution.first, "1920x1080");
             EXPECT_EQ(resolution.second, "60Hz");
         }},
        {"SetResolution", 34,
         [&](G* g) {
             // The expected request below is spelled out by hand: 4 + 9 + 4 + 2 = 19 bytes. The
             // explicit size is needed because the string would otherwise end at the first zero
             // byte. The literal is split before the digits because an escape like \0 followed by
             // 50 would be read as the single octal character \050.
             return g->SetResolution({"1280x720p", "50"});
         },
         std::string("\x09\0\0\0"
                     "1280x720p\x02\0\0\0"
                     "50",
                     19),
         "", nullptr},
        {"GetAvailableResolutions", 35, [&](G* g) { return g->GetAvailableResolutions(&resolutions); }, "",
         U32(2) + Str("a") + Str("b") + Str("c") + Str("d"),
         [&] {
             // The count in the reply is of pairs, not of strings: 2 is followed by four strings,
             // which become (a, b) and (c, d).
             ASSERT_EQ(resolutions.size(), 2u);
             EXPECT_EQ(resolutions[1].first, "c");
             EXPECT_EQ(resolutions[1].second, "d");
         },
         false, RESULT_FAIL},
        {"GetResolutionDimensions", 46, [&](G* g) { return g->GetResolutionDimensions(&width, &height); }, "",
         U32(1280) + U32(720),
         [&] {
             EXPECT_EQ(width, 1280u);
             EXPECT_EQ(height, 720u);
         }},
    };
    RunCurationTable<G>(*this, *sim, SIM_IID_GENERAL_CURATION, general.get(), bare.Get(), rows);

    // Emptied before the frame's own checks.
    fileName = "kept";
    // The stale entries and the text "kept" have to disappear although each call fails, so a
    // caller that ignores the result does not go on with old values.
    resolutions.resize(3);
    RefCountedBuffer* pixels = reinterpret_cast<RefCountedBuffer*>(0x1);
    uint32_t stride = 0;
    EXPECT_EQ(bare->GetServerImageFilename(1, &fileName), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(bare->GetAvailableResolutions(&resolutions), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(bare->GetServerImageThumbnail(1, &width, &height, &stride, &pixels), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(fileName, "");
    EXPECT_TRUE(resolutions.empty());
    EXPECT_EQ(pixels, nullptr);
}

// A display that announces more than it sends: nothing is believed beyond
// the bytes of the reply.
TEST_F(ServerImageTest, AnnouncedLengthsAndCountsBeyondTheReply)
{
    RefCountedBuffer* data = reinterpret_cast<RefCountedBuffer*>(0x1);
    std::string format = "kept";
    // The length claims 4294967280 bytes but three follow. The format string before it is
    // complete, yet the caller's format stays as it was: it is only replaced once the whole reply
    // has been read.
    sim->ForceReply(SIM_IID_GENERAL_CURATION, 23, RESULT_OK, Str("png") + U32(0xFFFFFFF0u) + "abc");
    EXPECT_EQ(general->GetServerImageThumbnailEncoded(0, &format, &data), RESULT_FAIL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(format, "kept");

    std::vector<IGeneralCuration::Resolution> list;
    // The count claims 4294967295 entries and the reply holds one. The call reports failure but
    // leaves the entry it could read in the list, so a non-empty list does not mean success.
    sim->ForceReply(SIM_IID_GENERAL_CURATION, 35, RESULT_OK, U32(0xFFFFFFFFu) + Str("a") + Str("b"));
    EXPECT_EQ(general->GetAvailableResolutions(&list), RESULT_FAIL);
    ASSERT_EQ(list.size(), 1u) << "the complete entry stays";
    // A count of zero and a reply without even a count both mean that nothing is offered, which is
    // a success.
    for (const std::string& reply : {U32(0), std::string()}) {
        sim->ForceReply(SIM_IID_GENERAL_CURATION, 35, RESULT_OK, reply);
        // One stale entry is put in before each call, to show that the list is replaced and not
        // appended to.
        list.resize(1);
        EXPECT_EQ(general->GetAvailableResolutions(&list), RESULT_OK) << Hex(reply);
        EXPECT_TRUE(list.empty());
    }

    // A reply that holds nothing is an empty thumbnail.
    sim->ForceReply(SIM_IID_GENERAL_CURATION, 23, RESULT_OK, "");
    // Success comes with a real buffer of capacity 0, not with a null pointer, so callers can use
    // the buffer without a special case.
    ASSERT_EQ(general->GetServerImageThumbnailEncoded(0, &format, &data), RESULT_OK);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetCapacity(), 0);
    EXPECT_EQ(format, "");
    // The returned buffer carries a reference that belongs to the caller. No holder takes it over
    // here, so it is released by hand.
    data->Release();
}

// Keeps what is written to it and where each write came from.
class RecordingBuffer : public std::streambuf {
public:
    std::string bytes;
    std::vector<const char*> sources;

protected:
    // A block written with ostream::write arrives here in one piece with its original address,
    // which tells a direct write from one that went through a copy. Returning fewer than n would
    // make the stream set its bad bit. Single characters take another route, through overflow, and
    // are not recorded.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        sources.push_back(s);
        bytes.append(s, static_cast<size_t>(n));
        return n;
    }
};

TEST(SimWriteRequestBytesTest, AChunkIsStoredFromWhereTheRequestHoldsIt)
{
    const std::string chunk = RandomBytes(102400, 3);
    tavrelo::IDataStream* raw = nullptr;
    tavrelo::CreateNetworkDataStream(&raw);
    tavrelo::RefHolder<tavrelo::IDataStream> request;
    request.Attach(raw);
    request->WriteUint32(static_cast<uint32_t>(chunk.size()));
    request->WriteBytes(chunk.data(), static_cast<uint32_t>(chunk.size()));
    uint32_t length = 0;
    // Reading the length moves the stream past its first four bytes, so the unread part now begins
    // exactly at the chunk.
    ASSERT_EQ(request->ReadUint32(length), RESULT_OK);
    const uint8_t* held = nullptr;
    uint32_t heldSize = 0;
    // Looks at the unread bytes without consuming them. The address is kept for comparison with
    // the one the write below uses.
    ASSERT_TRUE(dynamic_cast<tavrelo::NetworkDataStream*>(request.Get())->PeekUnread(&held, &heldSize));

    RecordingBuffer stored;
    std::ostream out(&stored);
    ASSERT_TRUE(tavrelo::sim::SimWriteRequestBytes(out, request.Get(), length));
    EXPECT_TRUE(stored.bytes == chunk);
    // One write, starting at the address inside the request, proves that the 102400 bytes were
    // neither split nor copied on the way.
    ASSERT_EQ(stored.sources.size(), 1u);
    EXPECT_EQ(stored.sources[0], reinterpret_cast<const char*>(held));

    // A request that holds less than its length stores nothing.
    RecordingBuffer refused;
    std::ostream none(&refused);
    // At most 102400 bytes can be left, so a length of 102401 has to be refused. The check must
    // come before the first write, or a partial chunk would end up in the output.
    EXPECT_FALSE(tavrelo::sim::SimWriteRequestBytes(none, request.Get(), length + 1));
    EXPECT_TRUE(refused.bytes.empty());
}

// Counts the copies of its whole unread part that are taken.
class CountingStream : public tavrelo::NetworkDataStream {
public:
    // Passes the call on after counting it, so the stream behaves as it would without the counter.
    RESULT ReadRemaining(std::string& data, uint32_t& length) override
    {
        ++copies;
        return tavrelo::NetworkDataStream::ReadRemaining(data, length);
    }
    int copies = 0;
};

// A minimal service that keeps the first four bytes of the request it is handed. It shows whether
// the handler still finds the request at its beginning after the simulator has recorded it.
class ReadingInterface : public tavrelo::sim::SimInterface {
public:
    using SimInterface::SimInterface;
    std::string seen;

protected:
    RESULT Handle(const UUID&, uint16_t, tavrelo::IDataStream* request, tavrelo::IDataStream*) override
    {
        // The string is given its size first, because ReadBytes writes straight into its storage.
        seen.resize(4);
        uint32_t read = 0;
        return request->ReadBytes(&seen[0], 4, read);
    }
};

TEST(SimInterfaceTest, RequestBytesAreCopiedOnlyWhenTheyAreKept)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        tavrelo::sim::SimConfig config;
        config.recordRequestBytes = keep;
        tavrelo::sim::DisplaySimulator sim(config);
        tavrelo::RefHolder<ReadingInterface> stub;
        stub.Attach(new ReadingInterface(sim, SIM_IID_GENERAL_CURATION));
        tavrelo::RefHolder<CountingStream> request;
        request.Attach(new CountingStream());
        const std::string bytes = RandomBytes(102400, 4);
        request->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        tavrelo::RefHolder<tavrelo::IDataStream> reply;
        tavrelo::IDataStream* raw = nullptr;
        tavrelo::CreateNetworkDataStream(&raw);
        reply.Attach(raw);
        // The stub is called directly, without a client connection, so the copies counted are
        // those made by the simulator's own handling of the request.
        ASSERT_EQ(stub->ExecuteStub(nullptr, UUID(), nullptr, CHUNK, request.Get(), reply.Get()), RESULT_OK);
        // Holds for both settings: taking the copy for the record must not use up the bytes the
        // handler is about to read.
        EXPECT_TRUE(stub->seen == bytes.substr(0, 4));
        EXPECT_EQ(request->copies, keep ? 1 : 0);
        ASSERT_EQ(sim.Calls().size(), 1u);
        // The call is listed either way. With recording switched off only its bytes are missing,
        // so tests that look at method numbers still work.
        EXPECT_TRUE(sim.Calls()[0].request == (keep ? bytes : std::string()));
    }
}

// The file arrives byte for byte, in chunks of at most 102400 bytes, under
// the lower-cased extension.
TEST_F(ServerImageTest, UploadsArriveIdentical)
{
    struct Case {
        size_t size;
        std::string name;
        std::string kind;
        std::vector<uint32_t> chunks;
    };
    // An empty file sends BEGIN and END with no chunk between them. Exactly 102400 bytes make one
    // chunk with no empty one after it, one byte more adds a chunk of length 1, and 250000 splits
    // into 102400 + 102400 + 45200. In one.tar.png only the part after the last dot counts.
    const Case cases[] = {{0, "empty.PNG", "png", {}},
                          {102400, "one.tar.png", "png", {102400}},
                          {102401, "two.jpeg", "jpeg", {102400, 1}},
                          {250000, "three.JPG", "jpg", {102400, 102400, 45200}}};
    // The index is both the image slot on the display and the random seed, so each file gets its
    // own slot and its own content.
    uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        WriteFile(path, RandomBytes(c.size, index));
        // The comparisons below expect the requests of this upload alone, so those of the previous
        // round have to go.
        sim->ClearCalls();
        ASSERT_EQ(general->SetServerImage(index, path), RESULT_OK);
        EXPECT_EQ(Requests(SIM_IID_GENERAL_CURATION, BEGIN),
                  std::vector<std::string>{OwnId() + U32(index) + Str(c.kind)});
        EXPECT_EQ(ChunkLengths(), c.chunks);
        EXPECT_EQ(Requests(SIM_IID_GENERAL_CURATION, END), std::vector<std::string>{OwnId()});
        SimServerImage stored;
        ASSERT_TRUE(sim->ServerImage(index, &stored));
        // cmp -s prints nothing and reports through its exit status. The paths stand in single
        // quotes, so they must not contain one themselves.
        EXPECT_TRUE(Shell("cmp -s '" + path + "' '" + stored.path + "'"));
        std::string name;
        ASSERT_EQ(general->GetServerImageFilename(index, &name), RESULT_OK);
        // The display never learns the local file name. It builds its own from slot and kind, so
        // three.JPG in slot 3 comes back as image3.jpg.
        EXPECT_EQ(name, "image" + std::to_string(index) + "." + c.kind);
        ++index;
    }
    // Slot 1 was filled by the loop above, so the failed lookup afterwards shows that the reset
    // removed a stored image.
    ASSERT_EQ(general->SetServerImage(1, "reset default"), RESULT_OK);
    SimServerImage gone;
    EXPECT_FALSE(sim->ServerImage(1, &gone));
}

TEST_F(ServerImageTest, UploadsThatStop)
{
    const std::string path = folder.Path("big.png");
    WriteFile(path, RandomBytes(250000, 7));

    // Refused at the second chunk: no third chunk, no end.
    sim->ForceStatus(SIM_IID_GENERAL_CURATION, CHUNK, RESULT_INVALID_ARG, 1);
    EXPECT_EQ(general->SetServerImage(0, path), RESULT_INVALID_ARG);
    // The first chunk is accepted and the second is refused. The client hands the display's status
    // on unchanged and stops, although a file of 250000 bytes would need three chunks.
    EXPECT_EQ(UploadCalls(), (std::vector<uint16_t>{BEGIN, CHUNK, CHUNK}));
    sim->ClearForcedStatuses();

    // Refused at the begin: nothing more.
    sim->ClearCalls();
    sim->ForceStatus(SIM_IID_GENERAL_CURATION, BEGIN, RESULT_FAIL);
    EXPECT_EQ(general->SetServerImage(0, path), RESULT_FAIL);
    EXPECT_EQ(UploadCalls(), std::vector<uint16_t>{BEGIN});
    sim->ClearForcedStatuses();

    // The file shrinks once the upload has begun: what the buffer would still
    // hold is never sent.
    sim->ClearCalls();
    // The observer rewrites the file during the BEGIN call, when the client has already accepted
    // it with 250000 bytes. Only 1000 are left to read, so the upload has to fail before the first
    // chunk goes out.
    sim->SetCallObserver([&](const tavrelo::sim::SimCall& call) {
        if (call.method == BEGIN) {
            WriteFile(path, RandomBytes(1000, 8));
        }
    });
    EXPECT_EQ(general->SetServerImage(0, path), RESULT_FAIL);
    // The observer refers to locals of this test, so it is removed as soon as the upload returns.
    sim->SetCallObserver(nullptr);
    EXPECT_EQ(UploadCalls(), std::vector<uint16_t>{BEGIN});
    SimServerImage none;
    // None of the three attempts has left an image in slot 0, not even the one whose first chunk
    // was accepted.
    EXPECT_FALSE(sim->ServerImage(0, &none));
}

// Refused before anything is opened or sent.
TEST_F(ServerImageTest, PathsThatAreNotUploaded)
{
    // The chosen size is 2 to the power of 32. Cut down to 32 bits it would become 0 and look like
    // an empty file, which is a valid upload.
    const std::string huge = folder.Path("huge.png");
    ASSERT_TRUE(Shell("truncate -s 4294967296 '" + huge + "'"));  // sparse: 4 GiB, one byte too long
    // A directory with an accepted extension gets past the name check, so it has to be caught when
    // it is opened.
    ASSERT_TRUE(Shell("mkdir '" + folder.Path("folder.png") + "'"));
    WriteFile(folder.Path("x.gif"), "GIF89a");

    LogCapture store;
    struct Case {
        std::string path;
        RESULT result;
    };
    // The reset phrase is matched with its case, so "Reset Default" is taken as a path and fails
    // for its extension. In dir.png/image the dot belongs to the folder and does not count. A
    // wrong extension gives RESULT_BAD_IMAGE, a file that cannot be opened RESULT_FAIL, and one
    // that is too large RESULT_INVALID_ARG.
    const Case cases[] = {{"Reset Default", RESULT_BAD_IMAGE},
                          {folder.Path("x."), RESULT_BAD_IMAGE},
                          {folder.Path("x.gif"), RESULT_BAD_IMAGE},
                          {folder.Path("x.pg"), RESULT_BAD_IMAGE},
                          {folder.Path("dir.png/image"), RESULT_BAD_IMAGE},
                          {"png", RESULT_FAIL},  // a file named png, not here
                          {folder.Path("missing.jpg"), RESULT_FAIL},
                          {folder.Path("folder.png"), RESULT_FAIL},
                          {huge, RESULT_INVALID_ARG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        sim->ClearCalls();
        EXPECT_EQ(general->SetServerImage(3, c.path), c.result);
        EXPECT_TRUE(sim->Calls().empty());
    }
    store.Stop();
    EXPECT_TRUE(
        store->Contains("GeneralCurationImpl::SetServerImage: RETURN Result: 0x80010515 - Bad image extension"));
    EXPECT_TRUE(
        store->Contains("RETURN Result: 0x80000000 - Error opening server image file: " + folder.Path("missing.jpg")));
}

// The chunk and end requests carry no upload id, so two uploads through one
// connection must not interleave.
TEST_F(ServerImageTest, TwoUploadsOnOneConnectionTakeTurns)
{
    // A second interface object from the same curator. Taking turns must therefore be arranged
    // across objects; a lock inside a single one would not be enough.
    Ref<IGeneralCuration> other;
    ASSERT_EQ(curator->GetGeneralCuration(other.out()), RESULT_OK);
    const std::string first = folder.Path("first.png");
    const std::string second = folder.Path("second.jpg");
    WriteFile(first, RandomBytes(250000, 1));
    WriteFile(second, RandomBytes(250000, 2));
    // Slower chunk replies keep one upload running for longer, which gives the other a real chance
    // to cut in.
    sim->DelayReplies(SIM_IID_GENERAL_CURATION, CHUNK, 20);
    sim->ClearCalls();
    std::atomic<RESULT> firstResult{RESULT_FAIL};
    std::thread racer([&] { firstResult = general->SetServerImage(1, first); });
    const RESULT secondResult = other->SetServerImage(2, second);
    // Both results and the record are read only after the join, when neither upload is running any
    // more.
    racer.join();
    EXPECT_EQ(firstResult.load(), RESULT_OK);
    EXPECT_EQ(secondResult, RESULT_OK);
    const std::vector<uint16_t> one{BEGIN, CHUNK, CHUNK, CHUNK, END};
    // Either upload may go first. Both files have 250000 bytes and so give the same five calls,
    // which makes the expected sequence independent of who wins.
    std::vector<uint16_t> both = one;
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(UploadCalls(), both);
    SimServerImage stored;
    // The method numbers do not show whose bytes a chunk carried, so the stored files are compared
    // as well.
    ASSERT_TRUE(sim->ServerImage(1, &stored));
    EXPECT_TRUE(Shell("cmp -s '" + first + "' '" + stored.path + "'"));
    ASSERT_TRUE(sim->ServerImage(2, &stored));
    EXPECT_TRUE(Shell("cmp -s '" + second + "' '" + stored.path + "'"));
}

// The thumbnail decodes to the pixels ImageMagick reads from the same file.
TEST_F(ServerImageTest, ThumbnailDecodesAsImageMagickDoes)
{
    struct Case {
        std::string file;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {{"thumb-rgb.png", 2, 3}, {"thumb-rgba.png", 5, 4}, {"thumb.jpg", 16, 8}};
    uint32_t index = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(general->SetServerImage(index, Fixture(c.file)), RESULT_OK);
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;
        RefCountedBuffer* raw = nullptr;
        ASSERT_EQ(general->GetServerImageThumbnail(index, &width, &height, &stride, &raw), RESULT_OK);
        RefHolder<RefCountedBuffer> pixels;
        pixels.Attach(raw);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Four bytes per pixel and no padding at the end of a row: the image 5 pixels wide has a
        // stride of 20 and, with 4 rows, 80 bytes in all.
        EXPECT_EQ(stride, 4 * c.width);
        // The rgba output of convert has an alpha byte for each pixel even if the file has none,
        // which matches the four-byte layout of the thumbnail.
        const std::string expected = RunCommand("convert '" + Fixture(c.file) + "' rgba:-");
        ASSERT_EQ(expected.size(), size_t(stride) * height);
        // The buffer may be larger than the picture, so only the bytes the picture needs are
        // compared.
        ASSERT_GE(pixels->GetCapacity(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(Hex(std::string(pixels->GetBuffer(), expected.size())), Hex(expected));
        ++index;
    }
}

TEST_F(ServerImageTest, ThumbnailsThatCannotBeDecoded)
{
    const std::string png = tavrelo::test::ReadFile(Fixture("thumb-rgb.png"));
    struct Case {
        std::string name;
        std::string format;
        std::string bytes;
        RESULT result;
        const char* logged;
    };
    // The first two cases carry a valid PNG, so only the format name can be at fault; it is
    // compared with its case. In the others the name is known but the bytes do not fit it. The PNG
    // sent as "jpeg" shows that the decoder is chosen by the announced format and not by the
    // content.
    const Case cases[] = {
        {"gif", "gif", png, RESULT_FAIL, "Failed to create encoder."},
        {"capital PNG", "PNG", png, RESULT_FAIL, "Failed to create encoder."},
        {"not an image", "png", "not a png at all", RESULT_BAD_IMAGE, "Failed to decode image stream"},
        {"jpeg that is a png", "jpeg", png, RESULT_BAD_IMAGE, "Failed to decode image stream"},
        {"empty", "jpg", "", RESULT_BAD_IMAGE, "Failed to decode image stream"},
    };
    LogCapture store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thumbnail is fetched with the same method, 23, and the same reply layout as the
        // encoded one; the decoding happens in the client.
        sim->ForceReply(SIM_IID_GENERAL_CURATION, 23, RESULT_OK,
                        Str(c.format) + U32(static_cast<uint32_t>(c.bytes.size())) + c.bytes);
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;
        RefCountedBuffer* pixels = reinterpret_cast<RefCountedBuffer*>(0x1);
        EXPECT_EQ(general->GetServerImageThumbnail(0, &width, &height, &stride, &pixels), c.result);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_TRUE(store->Contains(std::string("GeneralCurationImpl::GetServerImageThumbnail: ") + c.logged));
    }
    // If the display itself refuses, its status is returned as it is and the log names the failed
    // request, not the decoding.
    sim->ForceStatus(SIM_IID_GENERAL_CURATION, 23, RESULT_INVALID_ARG);
    RefCountedBuffer* pixels = nullptr;
    uint32_t value = 0;
    EXPECT_EQ(general->GetServerImageThumbnail(0, &value, &value, &value, &pixels), RESULT_INVALID_ARG);
    store.Stop();
    EXPECT_TRUE(store->Contains("RETURN Result: 0x80000003 - Failed to get server image thumbnail"));
}

TEST_F(ServerImageTest, ResolutionIsKeptByTheDisplay)
{
    std::vector<IGeneralCuration::Resolution> offered;
    ASSERT_EQ(general->GetAvailableResolutions(&offered), RESULT_OK);
    ASSERT_EQ(offered.size(), 2u);
    // The second offered mode is chosen and then read back, so the answer has to come from what
    // the display stored.
    ASSERT_EQ(general->SetResolution(offered[1]), RESULT_OK);
    IGeneralCuration::Resolution current;
    ASSERT_EQ(general->GetResolution(&current), RESULT_OK);
    EXPECT_EQ(current.first, offered[1].first);
    EXPECT_EQ(current.second, offered[1].second);
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(general->GetResolutionDimensions(&width, &height), RESULT_OK);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
    // Only a pair from the offered list is accepted; a well-formed resolution outside it is
    // refused by the display.
    EXPECT_EQ(general->SetResolution({"800x600", "60Hz"}), RESULT_INVALID_ARG) << "not offered";

    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    Ref<IGeneralCuration> guestGeneral;
    ASSERT_EQ(guestCurator->GetGeneralCuration(guestGeneral.out()), RESULT_OK);
    // A guest may read the resolution but not change it. The mode and the reset used below were
    // accepted from the curator, so the refusals come from the guest's role and not from the
    // arguments.
    EXPECT_EQ(guestGeneral->GetResolutionDimensions(&width, &height), RESULT_OK);
    EXPECT_EQ(guestGeneral->SetResolution(offered[0]), RESULT_FAIL);
    EXPECT_EQ(guestGeneral->SetServerImage(0, "reset default"), RESULT_FAIL);
}

}  // namespace
}  // namespace sdktest
