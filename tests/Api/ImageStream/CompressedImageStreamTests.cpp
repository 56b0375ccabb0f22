/*
 * Sends still images through the writer made by CompressedImageStream into an in-memory media
 * stream and checks what comes out at the far end. WriterFixture ties receiver, sink and writer
 * together, and its Send goes through create, Initialize and Write in the order the writer
 * demands. The sources are real files made with the convert command, or a FakeFile where the
 * measured length has to disagree with the readable bytes. Results are read in two places: the
 * receiver's events show what arrived and in which chunks, while the sink's counters show the
 * calls made and its preset statuses force failures.
 */
#include "IStreamWriter.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace streamtest;

namespace {

const UUID kStillMediaId("7c03ee16-7053-4654-8323-497de046f2af");
const UUID kStillUserId("99999999-8888-7777-6666-555555555555");

// A file whose measured length and readable bytes can differ, as a file that
// shrinks after it was measured, or one too large for the 32-bit length.
class FakeFile : public std::streambuf {
public:
    // The get area points straight into m_bytes, so the string must not change afterwards. The
    // reported length plays no part in reading; it only shows up in seeks relative to the end.
    FakeFile(std::string bytes, uint64_t reportedLength) : m_bytes(std::move(bytes)), m_length(reportedLength)
    {
        setg(&m_bytes[0], &m_bytes[0], &m_bytes[0] + m_bytes.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // Measuring by seeking to the end yields the reported length, not the real one. The get
        // area is emptied as well, so a read from here hits end of file until a new seek.
        if (dir == std::ios_base::end) {
            m_beyond = static_cast<off_type>(m_length) + off;
            setg(eback(), egptr(), egptr());
            return pos_type(m_beyond);
        }
        // tellg() arrives here as a seek of 0 from the current position. After a seek to the end
        // it must repeat the reported position, for instance 250000, which the get pointer cannot
        // express when only 150000 bytes exist.
        if (dir == std::ios_base::cur && m_beyond >= 0) {
            return pos_type(m_beyond + off);
        }
        const off_type base = dir == std::ios_base::cur ? gptr() - eback() : 0;
        return seekpos(pos_type(base + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override
    {
        m_beyond = -1;
        // A target past the real bytes is clamped for reading but still returned as asked: with
        // 150000 bytes, a seek to 200000 reports 200000 and the next read finds nothing.
        const off_type at = std::min<off_type>(pos, static_cast<off_type>(m_bytes.size()));
        setg(eback(), eback() + at, egptr());
        return pos;
    }

private:
    std::string m_bytes;
    uint64_t m_length;
    off_type m_beyond = -1;  // the position after a seek to the (reported) end
};

struct WriterFixture {
    WriterFixture() { sink.Attach(new MemoryMediaStream(&receiver, kStillMediaId, kStillUserId)); }
    // Returns the result of Initialize if that fails and of Write otherwise. A test that must know
    // which of the two failed passes initResult, which is filled in both cases.
    RESULT Send(std::istream& source, RESULT* initResult = nullptr)
    {
        IStreamWriter* raw = nullptr;
        EXPECT_EQ(CompressedImageStream::CreateInstance(&source, sink.Get(), &raw), RESULT_OK);
        RefHolder<IStreamWriter> writer;
        writer.Attach(raw);
        const RESULT init = writer->Initialize();
        if (initResult != nullptr) {
            *initResult = init;
        }
        if (Failed(init)) {
            return init;
        }
        return writer->Write();
    }

    // Declared ahead of the sink, which is given its address, so that it is destroyed after the
    // fixture has let go of the sink.
    sim::SimMediaStreamReceiver receiver;
    RefHolder<MemoryMediaStream> sink;
};

// The arguments and the path go to the shell unquoted, so neither may contain spaces or shell
// characters that are not meant as such. If convert fails the test is marked failed, but the path
// is still returned.
std::string Make(const std::string& dir, const std::string& name, const std::string& convertArgs)
{
    const std::string path = dir + "/" + name;
    EXPECT_EQ(std::system(("convert " + convertArgs + " " + path).c_str()), 0);
    return path;
}

// cmp exits with 0 only for identical content; a missing file counts as different.
bool SameFiles(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s " + a + " " + b).c_str()) == 0;
}

}  // namespace

TEST(CompressedImageStream, ImagesArriveByteIdenticalInChunks)
{
    const std::string dir = TempDir();
    const std::string jpeg = Make(dir, "photo.jpg", "-size 700x700 plasma:fractal -seed 7 -quality 97");
    // A PNG padded to exactly one chunk: the writer never decodes the file.
    const std::string png = Make(dir, "icon.png", "-size 32x32 xc:red");
    {
        std::string bytes = ReadFile(png);
        ASSERT_LT(bytes.size(), 102400u);
        bytes.resize(102400, '\0');
        // The temporary stream closes at the end of this statement, so the padded file is complete
        // before it is read back.
        std::ofstream(png, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (const std::string& path : {jpeg, png}) {
        SCOPED_TRACE(path);
        const uint64_t length = ReadFile(path).size();
        WriterFixture f;
        std::ifstream source(path, std::ios::binary);
        ASSERT_EQ(f.Send(source), RESULT_OK);
        // eof() is asked first because tellg() gives -1 once a read has run into the end of the
        // file.
        EXPECT_TRUE(source.eof() || source.tellg() == static_cast<std::streamoff>(length));

        const auto events = f.receiver.Events();
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events.front().kind, sim::SimMediaEvent::Begin);
        EXPECT_EQ(events.back().kind, sim::SimMediaEvent::End);
        EXPECT_EQ(events.front().userId, kStillUserId);
        std::vector<uint32_t> chunks;
        const std::string received = dir + "/received";
        ASSERT_TRUE(f.receiver.WriteImage(kStillMediaId, received, &chunks));
        EXPECT_TRUE(SameFiles(path, received));
        std::vector<uint32_t> expected;
        // Whole chunks followed by the remainder: 250000 bytes would give 102400, 102400 and
        // 45200. The padded PNG gives a single entry, so an empty chunk after it would be noticed.
        for (uint64_t left = length; left > 0; left -= std::min<uint64_t>(left, 102400)) {
            expected.push_back(static_cast<uint32_t>(std::min<uint64_t>(left, 102400)));
        }
        EXPECT_EQ(chunks, expected);
        // Image writes do not wait for the display.
        for (bool wait : f.sink->waits) {
            EXPECT_FALSE(wait);
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

TEST(CompressedImageStream, OnlyJpegAndPngAreAccepted)
{
    const std::string dir = TempDir();
    const std::string gif = Make(dir, "anim.gif", "-size 16x16 xc:blue");
    std::ofstream(dir + "/notes.txt") << "not an image\n";
    std::ofstream(dir + "/empty.jpg");
    for (const std::string& path : {gif, dir + "/notes.txt", dir + "/empty.jpg"}) {
        WriterFixture f;
        std::ifstream source(path, std::ios::binary);
        EXPECT_EQ(f.Send(source), RESULT_UNSUPPORTED_IMAGE) << path;
        // The refusal has to come before anything is sent, so not even a Begin may be recorded.
        EXPECT_TRUE(f.receiver.Events().empty());
    }

    // Initialize once, Write only after it.
    const std::string png = Make(dir, "dot.png", "-size 4x4 xc:white");
    WriterFixture f;
    std::ifstream source(png, std::ios::binary);
    IStreamWriter* raw = nullptr;
    ASSERT_EQ(CompressedImageStream::CreateInstance(&source, f.sink.Get(), &raw), RESULT_OK);
    RefHolder<IStreamWriter> writer;
    writer.Attach(raw);
    // The early Write must leave the writer usable, as the Initialize after it still has to
    // succeed.
    EXPECT_EQ(writer->Write(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(writer->Initialize(), RESULT_OK);
    EXPECT_EQ(writer->Initialize(), RESULT_ALREADY_INITIALIZED);
    std::system(("rm -rf " + dir).c_str());
}

TEST(CompressedImageStream, ShortReadEndsTheTransferWithoutStaleBytes)
{
    // Measured at 250,000 bytes, but only 150,000 can be read.
    std::string bytes(150000, '\x5A');
    const char jpegStart[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    // The signature contains a zero byte, so its length comes from sizeof less the terminator, 10
    // bytes; strlen would stop after 4.
    std::memcpy(&bytes[0], jpegStart, sizeof jpegStart - 1);
    FakeFile file(bytes, 250000);
    std::istream source(&file);
    WriterFixture f;
    RESULT init = RESULT_FAIL;
    EXPECT_EQ(f.Send(source, &init), RESULT_IMAGE_STREAM_WRITE_FAILED);
    // Shows that the failure came from Write: the file was accepted with its measured length and
    // ran out only during the transfer.
    ASSERT_EQ(init, RESULT_OK);
    const auto events = f.receiver.Events();
    // Begin, the length, the one whole chunk that was read, End.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, sim::SimMediaEvent::Begin);
    EXPECT_EQ(events[1].size, 4u);
    EXPECT_EQ(events[2].size, 102400u);
    // The other 47600 readable bytes do not fill the second chunk and must not be sent.
    EXPECT_EQ(events[2].payload, bytes.substr(0, 102400));
    EXPECT_EQ(events[3].kind, sim::SimMediaEvent::End);
}

TEST(CompressedImageStream, FilesOf4GiBAreRefusedNotTruncated)
{
    std::string bytes(64, '\0');
    const char pngStart[] = "\x89PNG\r\n\x1A\n";
    std::memcpy(&bytes[0], pngStart, 8);
    // Cut to 32 bits these lengths would become 0 and 10, and the second could even be served from
    // the 64 bytes present, so a truncated length could pass for a small file.
    for (uint64_t length : {uint64_t(1) << 32, (uint64_t(1) << 32) + 10}) {
        FakeFile file(bytes, length);
        std::istream source(&file);
        WriterFixture f;
        EXPECT_EQ(f.Send(source), RESULT_IMAGE_STREAM_WRITE_FAILED);
        EXPECT_TRUE(f.receiver.Events().empty());
    }
}

TEST(CompressedImageStream, FailedStartSendsNoEnd)
{
    const std::string dir = TempDir();
    const std::string png = Make(dir, "dot.png", "-size 4x4 xc:white");
    WriterFixture f;
    f.sink->beginStatus = RESULT_NOT_CONNECTED;
    f.sink->writeStatus = RESULT_NOT_CONNECTED;
    std::ifstream source(png, std::ios::binary);
    EXPECT_EQ(f.Send(source), RESULT_IMAGE_STREAM_WRITE_FAILED);
    EXPECT_EQ(f.sink->beginCalls, 1);
    EXPECT_EQ(f.sink->writeCalls, 1);  // the length write is still made
    EXPECT_EQ(f.sink->endCalls, 0);
    std::system(("rm -rf " + dir).c_str());
}

// Each chunk is read only once at most three chunks are still to be sent,
// and the end is called once the whole file can reach the display within
// the end's time-out; a display that takes nothing fails the transfer
// there, without an end call stuck behind it and without reading the file
// further.
TEST(CompressedImageStream, ChunksWaitForRoomAndAStalledDisplayFailsTheTransfer)
{
    const std::string dir = TempDir();
    const std::string jpeg = Make(dir, "photo.jpg", "-size 700x700 plasma:fractal -seed 7 -quality 97");
    const uint64_t length = ReadFile(jpeg).size();
    // Rounds up so that a partial last chunk counts: 250000 bytes make 3 chunks.
    const int chunks = static_cast<int>((length + 102399) / 102400);
    ASSERT_GE(chunks, 2);
    {
        WriterFixture f;
        std::ifstream source(jpeg, std::ios::binary);
        ASSERT_EQ(f.Send(source), RESULT_OK);
        std::vector<std::pair<int, uint32_t>> expected;
        // The length write first, then one wait ahead of each chunk.
        for (int i = 0; i < chunks; ++i) {
            // The first number is the count of writes already made, the length write plus i
            // chunks; the second is the room asked for, 307200 bytes. Three chunks give waits at
            // 1, 2 and 3 writes, then the end's wait at 4.
            expected.push_back({1 + i, 3 * 102400});
        }
        expected.push_back({1 + chunks, MemoryMediaStream::kEndWait});
        EXPECT_EQ(f.sink->queueWaits, expected);
        EXPECT_EQ(f.sink->endCalls, 1);
    }
    {
        WriterFixture f;
        f.sink->queueStatus = RESULT_TIMEOUT;
        std::ifstream source(jpeg, std::ios::binary);
        EXPECT_EQ(f.Send(source), RESULT_IMAGE_STREAM_WRITE_FAILED);
        EXPECT_EQ(f.sink->writeCalls, 1);
        EXPECT_EQ(f.sink->endCalls, 0);
        // Initialize has already looked at the file, so position 0 shows that it was rewound and
        // that no chunk was read before the wait failed.
        EXPECT_EQ(source.tellg(), 0);
    }
    std::system(("rm -rf " + dir).c_str());
}
