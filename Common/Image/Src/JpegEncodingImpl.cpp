/*
 * Decodes JPEG streams into raw pixel rows and encodes a rectangle of raw rows as JPEG, using
 * libjpeg for the pixels and libexif for the orientation. The public decoding calls differ in
 * their size limits and in whether the picture is reduced to fit; they share one DecodeImage,
 * which reads the orientation, runs DecodeScanlines and then turns the result. Encoding checks the
 * source, allocates two row buffers and passes them to EncodeScanlines. A libjpeg error leaves by
 * longjmp, so the functions that call the library keep their memory in its pools or leave
 * ownership with their caller.
 */
#include "JpegEncodingImpl.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "ImageCodecUtil.h"
#include "JpegEncoding.h"
#include "PixelFormat.h"
#include "RefCountedBuffer.h"
#include "ResultCodes.h"

namespace tavrelo {

namespace {

// Size of the stream buffers on both sides. DestinationEmpty and DestinationTerm calculate with
// it, so the destination buffer must be allocated with exactly this size.
constexpr size_t kIoBlockSize = 16384;

// A peer's picture may take this many scans. Encoders write about ten; each
// scan is a pass over the whole picture that a ten-byte header can ask for.
constexpr int kPeerMaxScans = 100;

// libjpeg's error exit must not return; it jumps back to the operation's
// recovery point instead. Nothing is printed: the callers log the result.
struct JpegErrorManager {
    // Must stay the first member: libjpeg holds a pointer to it, and JpegErrorExit casts that
    // pointer back to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// Makes the setjmp of the running operation return 1, which sends it into its clean-up branch. The
// function that called setjmp must still be active at that moment.
void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    longjmp(err->recovery, 1);
}

// libjpeg calls this as its progress monitor while it works through the scans. Scan 100 still
// passes; scan 101 takes the error exit, so the decode ends as RESULT_IMAGE_DECODE_FAILED.
void StopPastScanLimit(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kPeerMaxScans) {
        (*cinfo->err->error_exit)(cinfo);
    }
}

// As with the error manager, pub has to come first, because the callbacks cast cinfo->src back to
// this type.
struct StreamSource {
    jpeg_source_mgr pub;
    std::istream* input;
    JOCTET* buffer;
    bool synthetic;  // the buffer holds the end-of-image marker put in for missing data
};

// Nothing to prepare: AttachSource leaves the buffer empty, so libjpeg's first read goes through
// SourceFill.
void SourceInit(j_decompress_ptr) {}

// Refills the whole buffer and returns TRUE, since FALSE would tell libjpeg to suspend. A
// 20000-byte input arrives as 16384 bytes, then 3616; the short read ends good(), so a further
// call supplies the end marker.
boolean SourceFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    std::streamsize got = 0;
    if (src->input->good()) {
        src->input->read(reinterpret_cast<char*>(src->buffer), kIoBlockSize);
        got = src->input->gcount();
    }
    if (got <= 0) {
        // A truncated file ends the image instead of failing it.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
        src->synthetic = true;
    } else {
        src->synthetic = false;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// Drops whole blocks until the rest lies inside the buffer. Skipping 20000 bytes with 10000
// buffered uses those up, refills 16384 and steps over 10000 of them, leaving 6384. Past the end
// of the input each refill still yields two marker bytes, so the loop ends.
void SourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) {
        return;
    }
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    size_t n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        SourceFill(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void SourceTerm(j_decompress_ptr cinfo)
{
    // Leave the input just after the data libjpeg used.
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    // The marker bytes made up by SourceFill did not come from the stream and must not be given
    // back. For real data the clear comes first, because a short last block leaves failbit set and
    // the seek would do nothing.
    if (!src->synthetic && src->pub.bytes_in_buffer > 0) {
        src->input->clear();
        src->input->seekg(-static_cast<std::streamoff>(src->pub.bytes_in_buffer), std::ios::cur);
    }
}

// Needs cinfo->mem, so it must follow jpeg_create_decompress. Both allocations come from the
// permanent pool: they last until jpeg_destroy_decompress, which frees them on the error path as
// well.
void AttachSource(j_decompress_ptr cinfo, std::istream* input)
{
    auto* src = static_cast<StreamSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kIoBlockSize));
    src->input = input;
    src->synthetic = false;
    src->pub.init_source = SourceInit;
    src->pub.fill_input_buffer = SourceFill;
    src->pub.skip_input_data = SourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SourceTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

// The counterpart of StreamSource for writing; pub must be first here too.
struct StreamDestination {
    jpeg_destination_mgr pub;
    std::ostream* output;
    JOCTET* buffer;
};

// Does not return: error_exit jumps to the recovery point. The callers rely on that and have no
// failure path of their own after it.
void FailWrite(j_compress_ptr cinfo)
{
    cinfo->err->msg_code = JERR_FILE_WRITE;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

// Runs from jpeg_start_compress. The buffer comes from the image pool, which the library releases
// at the end of the picture, so it is made here and not in AttachDestination.
void DestinationInit(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kIoBlockSize));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kIoBlockSize;
}

// libjpeg calls this when the buffer is full, so the whole block is written without consulting
// free_in_buffer. Both fields must then be reset, or the library would go on writing past the end.
boolean DestinationEmpty(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    dest->output->write(reinterpret_cast<const char*>(dest->buffer), kIoBlockSize);
    if (!dest->output->good()) {
        FailWrite(cinfo);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kIoBlockSize;
    return TRUE;
}

// Writes the part-filled last block: with 16000 bytes still free, 384 are pending. The stream is
// checked even when nothing is pending, so an earlier error still fails the encode.
void DestinationTerm(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    size_t pending = kIoBlockSize - dest->pub.free_in_buffer;
    if (pending > 0) {
        dest->output->write(reinterpret_cast<const char*>(dest->buffer), static_cast<std::streamsize>(pending));
    }
    if (!dest->output->good()) {
        FailWrite(cinfo);
    }
    dest->output->flush();
}

// Must follow jpeg_create_compress, whose pools it allocates from. The buffer stays null until
// DestinationInit.
void AttachDestination(j_compress_ptr cinfo, std::ostream* output)
{
    auto* dest = static_cast<StreamDestination*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamDestination)));
    dest->output = output;
    dest->buffer = nullptr;
    dest->pub.init_destination = DestinationInit;
    dest->pub.empty_output_buffer = DestinationEmpty;
    dest->pub.term_destination = DestinationTerm;
    cinfo->dest = &dest->pub;
}

// 5-6-5 packing, truncating as (v / 255.0 * bits) does.
struct Rgb565Tables {
    // Entries are already shifted into place, so a pixel is the OR of three lookups. Green 128
    // gives 128 / 255.0 * 63 = 31.6, truncated to 31 and stored as 0x03E0.
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
    Rgb565Tables()
    {
        for (int v = 0; v < 256; ++v) {
            red[v] = static_cast<uint16_t>((static_cast<uint32_t>(v / 255.0 * 31) & 0x1F) << 11);
            green[v] = static_cast<uint16_t>((static_cast<uint32_t>(v / 255.0 * 63) & 0x3F) << 5);
            blue[v] = static_cast<uint16_t>(static_cast<uint32_t>(v / 255.0 * 31) & 0x1F);
        }
    }
};

// Built on the first call; C++ initialises a local static once even when several threads arrive
// together.
const Rgb565Tables& Rgb565()
{
    static const Rgb565Tables tables;
    return tables;
}

// Scales a by b / 255, rounded to nearest; both must be at most 255 for the result to fit a byte.
// For 200 and 200, 40127 / 255 gives 157, where plain division of 40000 would give 156.
inline uint8_t MulDiv255(uint32_t a, uint32_t b)
{
    return static_cast<uint8_t>((a * b + 127) / 255);
}

// Converts one decoded scanline (1, 3 or 4 components) into `format`.
void ConvertRow(const JSAMPLE* in, uint32_t width, int components, bool invertedCmyk, int32_t format, uint8_t* out)
{
    if (components == 3 && format != RGB565) {
        // The common case, one tight loop per layout.
        switch (format) {
        case RGB:
            std::memcpy(out, in, static_cast<size_t>(width) * 3);
            return;
        case BGR:
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            return;
        case RGBA:
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
            return;
        // BGRA is what is left here: RGB565 was excluded above, and DecodeImage rejects codes that
        // name no format.
        default:
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
            return;
        }
    }
    // Stays null for the other formats; the default case of the switch below reads it and must
    // therefore be reached with RGB565 alone.
    const Rgb565Tables* tables = format == RGB565 ? &Rgb565() : nullptr;
    for (uint32_t x = 0; x < width; ++x) {
        uint8_t r, g, b;
        if (components == 3) {
            r = in[0];
            g = in[1];
            b = in[2];
            in += 3;
        } else if (components == 1) {
            // Greyscale: the one sample serves as all three colours.
            r = g = b = in[0];
            in += 1;
        } else {
            // CMYK; Adobe writers store the components inverted.
            uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
            // After this step each value says how much light is left, not how much ink was put
            // down, whichever way the file stored it. With c at 255 and k at 128, red becomes 128.
            if (!invertedCmyk) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            r = MulDiv255(c, k);
            g = MulDiv255(m, k);
            b = MulDiv255(y, k);
            in += 4;
        }
        switch (format) {
        case RGB:
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out += 3;
            break;
        case BGR:
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out += 3;
            break;
        case RGBA:
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = 255;
            out += 4;
            break;
        case BGRA:
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out[3] = 255;
            out += 4;
            break;
        default: {
            uint16_t word = static_cast<uint16_t>(tables->red[r] | tables->green[g] | tables->blue[b]);
            // Low byte first, as RGB565 is laid out in memory: pure red, 0xF800, is stored as 00
            // F8.
            out[0] = static_cast<uint8_t>(word & 0xFF);
            out[1] = static_cast<uint8_t>(word >> 8);
            out += 2;
            break;
        }
        }
    }
}

// The size the header declares, read without a scan; refused beyond the
// limits. Only plain data lives in this frame, as below.
int32_t ReadHeaderSize(std::istream& input, const ImageDecodeLimits& limits, uint32_t* width, uint32_t* height)
{
    // The size reported is that of the stored picture, with neither a decode scale nor the EXIF
    // orientation applied. On failure the caller's width and height are left untouched.
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    // setjmp returns 0 when first passed and 1 after an error. It has to be set before
    // jpeg_create_decompress, since that call can already take the error exit.
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    jpeg_create_decompress(&cinfo);
    AttachSource(&cinfo, &input);
    int32_t result = RESULT_IMAGE_DECODE_FAILED;
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK &&
        WithinLimits(cinfo.image_width, cinfo.image_height, limits)) {
        *width = cinfo.image_width;
        *height = cinfo.image_height;
        result = RESULT_OK;
    }
    jpeg_destroy_decompress(&cinfo);
    return result;
}

// The libjpeg part of decoding. Only plain data lives in this frame, so the
// error exit may jump back into it.
int32_t DecodeScanlines(std::istream& input, int32_t format, int32_t scaleIndex, const ImageDecodeLimits& limits,
                        const ImageDecodeLimits* fit, uint32_t* width, uint32_t* height, std::ostream& output)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    // Errors from the library calls below come back here. The decoder's memory lies in libjpeg's
    // pools, so destroying cinfo releases it wherever the jump started.
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    // These guards apply when a fit size is given, as DecodePeerImage and DecodeThumbnail do. They
    // must follow jpeg_create_decompress, which clears the struct and sets up its memory manager.
    if (fit != nullptr) {
        progress.progress_monitor = StopPastScanLimit;
        cinfo.progress = &progress;
        // libjpeg has no backing store: a whole-image buffer beyond this
        // fails before it is allocated.
        cinfo.mem->max_memory_to_use = static_cast<long>(kPeerDecodeMemory);
    }
    AttachSource(&cinfo, &input);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    // The image comes from outside: refuse sizes we will not allocate for.
    if (!WithinLimits(cinfo.image_width, cinfo.image_height, limits)) {
        jpeg_destroy_decompress(&cinfo);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    // Numerators over 8: index 0 keeps the full size, 1 halves it, 2 quarters it and 3 takes an
    // eighth. Any other index leaves the scale libjpeg chose.
    static const unsigned int kScaleNum[] = {8, 4, 2, 1};
    if (scaleIndex >= 0 && scaleIndex <= 3) {
        cinfo.scale_num = kScaleNum[scaleIndex];
        cinfo.scale_denom = 8;
    }
    if (fit != nullptr) {
        // The least reduction whose picture fits; libjpeg does it in the DCT,
        // so the full-size pixels never exist.
        if (cinfo.scale_denom != 8) {
            // Puts an unset scale onto eighths, so that the halving below can step through 8, 4, 2
            // and 1.
            cinfo.scale_num = 8;
            cinfo.scale_denom = 8;
        }
        // If the limits allowed 1000 pixels a side, a 4000 x 3000 picture would be tried at 8/8
        // and 4/8 and accepted at 2/8 as 1000 x 750. One still too large at 1/8 is refused.
        for (;;) {
            jpeg_calc_output_dimensions(&cinfo);
            if (WithinLimits(cinfo.output_width, cinfo.output_height, *fit)) {
                break;
            }
            if (cinfo.scale_num <= 1) {
                jpeg_destroy_decompress(&cinfo);
                return RESULT_IMAGE_DECODE_FAILED;
            }
            cinfo.scale_num /= 2;
        }
    }

    // Colour pictures come out of libjpeg in the wanted layout where it can
    // do that itself (the same pixels, one pass less); the rest is converted
    // row by row below.
    bool direct = false;
    // jpeg_read_header proposes JCS_RGB for ordinary colour pictures. Greyscale and CMYK keep
    // direct false and go through ConvertRow, as does RGB565.
    if (cinfo.out_color_space == JCS_RGB) {
        direct = format == RGB;
#ifdef JCS_ALPHA_EXTENSIONS
        // Extended colour spaces of libjpeg-turbo. Where JCS_ALPHA_EXTENSIONS is defined the
        // library fills alpha with 255, the same value ConvertRow writes.
        if (format == BGR || format == RGBA || format == BGRA) {
            cinfo.out_color_space = format == BGR ? JCS_EXT_BGR : (format == RGBA ? JCS_EXT_RGBA : JCS_EXT_BGRA);
            direct = true;
        }
#endif
    }

    // What cannot be converted is refused before libjpeg reads the scans
    // and allocates for them.
    jpeg_calc_output_dimensions(&cinfo);
    // Read after the dimensions were calculated again, because a changed out_color_space also
    // changes the number of components.
    const int components = cinfo.output_components;
    // Direct output must have exactly our pixel size, or rows would overrun their place. Otherwise
    // the picture must be one of the three kinds ConvertRow knows; it takes any count other than 3
    // or 1 for four-byte CMYK.
    const bool known = direct ? static_cast<uint32_t>(components) == PixelFormatBytesPerPixel(format)
                              : (components == 1 && cinfo.out_color_space == JCS_GRAYSCALE) ||
                                    (components == 3 && cinfo.out_color_space == JCS_RGB) ||
                                    (components == 4 && cinfo.out_color_space == JCS_CMYK);
    if (!known) {
        jpeg_destroy_decompress(&cinfo);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    // Into one of ours, the rows go straight into its block, grown once for
    // the whole picture before the decompressor takes its own buffers: grown
    // as the rows came, it would be copied and touched afresh at every
    // doubling, and each row copied once more.
    const size_t outRowBytes = static_cast<size_t>(cinfo.output_width) * PixelFormatBytesPerPixel(format);
    // Null means the rows go out through output.write. That is also the fallback when the block
    // cannot be reserved.
    uint8_t* into = nullptr;
    std::streamoff start = 0;
    if (auto* block = dynamic_cast<RefCountedBuffer*>(output.rdbuf())) {
        // Rows are placed after what the stream already holds; a failed tellp gives -1 and counts
        // as 0.
        const std::streamoff written = output.tellp();
        start = written > 0 ? written : 0;
        const uint64_t needed = static_cast<uint64_t>(start) + static_cast<uint64_t>(outRowBytes) * cinfo.output_height;
        // Reserve takes an int32_t, so the 64-bit sum is compared before the cast. The pointer is
        // fetched after Reserve, so that it belongs to the enlarged block.
        if (needed <= static_cast<uint64_t>(INT32_MAX) && block->Reserve(static_cast<int32_t>(needed))) {
            into = reinterpret_cast<uint8_t*>(block->GetBuffer()) + start;
        }
    }
    // A picture of many scans is read whole here.
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;

    // One row in the output format, needed when rows pass through the stream. It comes from the
    // image pool, so jpeg_destroy_decompress frees it.
    auto* converted = into != nullptr ? nullptr
                                      : static_cast<uint8_t*>((*cinfo.mem->alloc_large)(
                                            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, outRowBytes));
    JSAMPROW directRow[1] = {converted};
    // In direct mode libjpeg writes to wherever directRow points, which is the final row.
    // Otherwise it fills a separate sample row that ConvertRow then reads.
    JSAMPARRAY scanline = direct
                              ? directRow
                              : (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                           cinfo.output_width * static_cast<JDIMENSION>(components), 1);
    const bool invertedCmyk = cinfo.saw_Adobe_marker != 0;

    while (cinfo.output_scanline < cinfo.output_height) {
        // The address must be worked out before jpeg_read_scanlines, which advances
        // output_scanline.
        uint8_t* row = into != nullptr ? into + outRowBytes * cinfo.output_scanline : converted;
        directRow[0] = row;
        jpeg_read_scanlines(&cinfo, scanline, 1);
        if (!direct) {
            ConvertRow(scanline[0], cinfo.output_width, components, invertedCmyk, format, row);
        }
        if (into == nullptr) {
            output.write(reinterpret_cast<const char*>(row), static_cast<std::streamsize>(outRowBytes));
            // A sink that cannot take the row is reported as out of memory, and decoding stops
            // there.
            if (output.bad()) {
                jpeg_destroy_decompress(&cinfo);
                return RESULT_OUT_OF_MEMORY;
            }
        }
    }
    // These rows were stored without the stream's knowledge, so its put position is moved past
    // them by hand.
    if (into != nullptr) {
        output.seekp(start + static_cast<std::streamoff>(outRowBytes * cinfo.output_height));
    }
    // Has to precede the destroy call: it runs SourceTerm, which returns unread bytes to the
    // input.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return RESULT_OK;
}

// What EncodeScanlines needs, in one plain struct. The pointers are borrowed; EncodeImage owns
// both row buffers and frees them.
struct EncodeJob {
    std::istream* input;
    int32_t format;
    uint32_t stride;
    uint32_t top;
    uint32_t left;
    uint32_t width;
    uint32_t height;
    int32_t quality;
    uint8_t* sourceRow;  // width x pixel size bytes
    uint8_t* row;        // width x 3 bytes
    std::ostream* output;
};

// Copies the rectangle row by row into RGB order and feeds it to the started compressor. Alpha is
// dropped.
void WriteRows(j_compress_ptr cinfo, const EncodeJob& job)
{
    const uint32_t pixelSize = PixelFormatBytesPerPixel(job.format);
    // This object owns nothing, so an error exit from jpeg_write_scanlines may jump over it.
    SourceRows source(*job.input, pixelSize, job.stride, job.top, job.left, job.width);
    // Byte positions of R and B within a source pixel.
    const int ri = (job.format == RGB || job.format == RGBA) ? 0 : 2;
    // RGB and RGBA give 0 and 2, BGR and BGRA give 2 and 0; green is at 1 in all four. RGB565 has
    // no such byte positions, and CheckEncodeSource refuses it beforehand.
    const int bi = 2 - ri;
    JSAMPROW rows[1] = {job.row};
    for (uint32_t y = 0; y < job.height; ++y) {
        // A short source leaves zeros where its bytes are missing.
        std::memset(job.sourceRow, 0, static_cast<size_t>(source.RowBytes()));
        source.Next(job.sourceRow);
        const uint8_t* in = job.sourceRow;
        uint8_t* out = job.row;
        for (uint32_t x = 0; x < job.width; ++x) {
            out[0] = in[ri];
            out[1] = in[1];
            out[2] = in[bi];
            out += 3;
            in += pixelSize;
        }
        // libjpeg has taken in the row when this returns, so the same buffer serves for the next
        // one.
        jpeg_write_scanlines(cinfo, rows, 1);
    }
}

// The libjpeg part of encoding; like decoding, only plain data lives here.
int32_t EncodeScanlines(const EncodeJob& job)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    // Bytes already written to the output stay there after a failure. The row buffers are left for
    // EncodeImage to free.
    if (setjmp(err.recovery)) {
        jpeg_destroy_compress(&cinfo);
        return RESULT_IMAGE_CODEC_ERROR;
    }
    jpeg_create_compress(&cinfo);
    AttachDestination(&cinfo, job.output);
    cinfo.image_width = job.width;
    cinfo.image_height = job.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set first, and must come before jpeg_set_quality because it installs
    // default quantisation tables itself.
    jpeg_set_defaults(&cinfo);
    // libjpeg clamps the quality to 1 to 100, and TRUE keeps the tables within the baseline range.
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    WriteRows(&cinfo, job);
    // Writes the last block through DestinationTerm, so a failing output can still jump to the
    // recovery point from here.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return RESULT_OK;
}

// Copies each source pixel to its turned position. The size is a template argument, giving memcpy
// a constant length. Source and destination must not overlap, because pixels not yet read would be
// overwritten.
template <uint32_t PixelSize>
void TurnPixels(const uint8_t* source, uint32_t width, uint32_t height, int32_t mode, uint8_t* dest)
{
    const size_t w = width;
    const size_t h = height;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* in = source + y * w * PixelSize;
        for (size_t x = 0; x < w; ++x, in += PixelSize) {
            size_t index;
            if (mode == JpegEncodingImpl::RotateClockwise) {
                // The result is h wide and w tall. In a 3 x 2 picture the top left pixel goes to
                // index 1, the end of the first two-pixel row.
                index = x * h + (h - 1 - y);
            } else if (mode == JpegEncodingImpl::RotateHalfTurn) {
                // The size stays the same; in a 3 x 2 picture the first pixel goes to index 5, the
                // last.
                index = (h - 1 - y) * w + (w - 1 - x);
            } else {
                // The result is again h wide; in a 3 x 2 picture the first pixel goes to index 4,
                // the start of the bottom row.
                index = (w - 1 - x) * h + y;
            }
            std::memcpy(dest + index * PixelSize, in, PixelSize);
        }
    }
}

}  // namespace

// On a failed allocation *out is set to null and RESULT_FAIL is returned; no exception comes from
// the allocation itself.
int32_t JpegEncoding::CreateInstance(int32_t quality, int32_t decodeScaleIndex, IImageEncoding** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = new (std::nothrow) JpegEncodingImpl(quality, decodeScaleIndex);
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

// Neither value is checked here: a scale index outside 0 to 3 has no effect when decoding, and
// libjpeg clamps the quality.
JpegEncodingImpl::JpegEncodingImpl(int32_t quality, int32_t decodeScaleIndex)
    : m_quality(quality), m_decodeScaleIndex(decodeScaleIndex)
{
}

// Nothing to set up, because each call creates and destroys its own libjpeg state.
int32_t JpegEncodingImpl::Initialize()
{
    return RESULT_OK;
}

// Looks for the JPEG start-of-image marker, FF D8. An input shorter than two bytes gives false
// with RESULT_OK, and PeekBytes restores the position.
int32_t JpegEncodingImpl::IsImageFormat(std::istream& input, bool* isFormat)
{
    if (isFormat == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    unsigned char marker[2] = {0, 0};
    *isFormat = PeekBytes(input, marker, 2) == 2 && marker[0] == 0xFF && marker[1] == 0xD8;
    return RESULT_OK;
}

// Loads everything from the current position to the end and lets libexif find the tag. RESULT_FAIL
// covers a missing tag as well as real errors, and *orientation is then left unwritten. Once the
// data has been read, the position is put back.
int32_t JpegEncodingImpl::ReadExifOrientation(std::istream& input, uint16_t* orientation)
{
    const std::streampos start = input.tellg();
    if (start < 0) {
        return RESULT_FAIL;
    }
    input.seekg(0, std::ios::end);
    const std::streamoff end = input.tellg();
    input.clear();
    input.seekg(start);
    const std::streamoff available = end - static_cast<std::streamoff>(start);
    if (available <= 0) {
        return RESULT_FAIL;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(available)));
    if (block == nullptr) {
        return RESULT_FAIL;
    }
    input.read(reinterpret_cast<char*>(block), available);
    const std::streamsize got = input.gcount();
    input.clear();
    input.seekg(start);

    int32_t result = RESULT_FAIL;
    ExifData* exif = exif_data_new_from_data(block, static_cast<unsigned int>(got));
    if (exif != nullptr) {
        ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
        if (entry != nullptr && entry->data != nullptr && entry->size >= 2) {
            // The two bytes are tried as big-endian, then as little-endian if that falls outside 1
            // to 8. Orientation 6 stored as 06 00 first reads as 1536, then as 6. DecodeImage
            // ignores a value that is still out of range.
            uint16_t value = exif_get_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA);
            if (value < 1 || value > 8) {
                value = exif_get_short(entry->data, EXIF_BYTE_ORDER_INTEL);
            }
            *orientation = value;
            result = RESULT_OK;
        }
        // The entry belongs to exif, so its value must have been copied out before this.
        exif_data_unref(exif);
    }
    std::free(block);
    return result;
}

// Turns into a new block, since source may be the output's own memory. The output therefore
// receives the block after the last pixel has been copied.
int32_t JpegEncodingImpl::RotateImage(const uint8_t* source, uint32_t width, uint32_t height, uint32_t pixelSize,
                                      int32_t mode, RefCountedBuffer* output)
{
    const uint64_t bytes = static_cast<uint64_t>(width) * height * pixelSize;
    if (bytes > static_cast<uint64_t>(INT32_MAX)) {
        return RESULT_OUT_OF_MEMORY;
    }
    // malloc(0) may return null, which would look like a failure, so an empty picture asks for one
    // byte.
    auto* block = static_cast<uint8_t*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
    if (block == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    switch (pixelSize) {
    case 2:
        TurnPixels<2>(source, width, height, mode, block);
        break;
    case 3:
        TurnPixels<3>(source, width, height, mode, block);
        break;
    default:
        TurnPixels<4>(source, width, height, mode, block);
        break;
    }
    // Hands the block to the output, which is why it is not freed here.
    output->pubsetbuf(reinterpret_cast<char*>(block), static_cast<std::streamsize>(bytes));
    return RESULT_OK;
}

// Without a fit size the picture is not reduced further, and the scan limit and memory cap are not
// installed.
int32_t JpegEncodingImpl::DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                      std::ostream& output)
{
    return DecodeImage(input, format, width, height, output, kLocalImageLimits, nullptr);
}

int32_t JpegEncodingImpl::DecodePeerImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                          std::ostream& output)
{
    return DecodeImage(input, format, width, height, output, kPeerImageLimits, &kThumbnailLimits);
}

// Reduces to the same size as DecodePeerImage, but accepts sources by kThumbnailSourceLimits.
int32_t JpegEncodingImpl::DecodeThumbnail(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                          std::ostream& output)
{
    return DecodeImage(input, format, width, height, output, kThumbnailSourceLimits, &kThumbnailLimits);
}

// Applies the same source limits as DecodeThumbnail, so a picture too large for that is refused
// here too.
int32_t JpegEncodingImpl::ReadThumbnailSize(std::istream& input, uint32_t* width, uint32_t* height)
{
    if (width == nullptr || height == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    const std::streampos start = input.tellg();
    const int32_t result = ReadHeaderSize(input, kThumbnailSourceLimits, width, height);
    // Reading the header of a short file can hit the end, and the seek back needs the error bits
    // cleared.
    input.clear();
    input.seekg(start);
    return result;
}

int32_t JpegEncodingImpl::DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                      std::ostream& output, const ImageDecodeLimits& limits,
                                      const ImageDecodeLimits* fit)
{
    if (width == nullptr || height == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    if (PixelFormatBytesPerPixel(format) == 0) {
        return RESULT_INVALID_ARG;
    }
    uint16_t orientation = 0;
    // A failure here does not fail the decode; the picture is then returned as stored.
    const int32_t exifResult = ReadExifOrientation(input, &orientation);

    input.clear();
    input.seekg(0, std::ios::beg);
    int32_t result = DecodeScanlines(input, format, m_decodeScaleIndex, limits, fit, width, height, output);
    if (result != RESULT_OK || exifResult != RESULT_OK) {
        return result;
    }

    int32_t mode;
    bool swap = false;
    // The mirrored orientations 4, 5 and 7 get the same turns as 3, 6 and 8. Any other value
    // returns the picture as decoded.
    switch (orientation) {
    case 3:
    case 4:
        mode = RotateHalfTurn;
        break;
    case 5:
    case 6:
        mode = RotateClockwise;
        swap = true;
        break;
    case 7:
    case 8:
        mode = RotateCounterClockwise;
        swap = true;
        break;
    default:
        return RESULT_OK;
    }
    const uint32_t w = *width;
    const uint32_t h = *height;
    // A quarter turn is applied when the decoded picture is at least as wide as tall. With
    // orientation 6, 4000 x 3000 becomes 3000 x 4000, while 3000 x 4000 is left alone.
    if (swap && w < h) {
        return RESULT_OK;  // already upright
    }
    // The turned image replaces the decoded one inside the output's buffer.
    auto* buffer = dynamic_cast<RefCountedBuffer*>(output.rdbuf());
    const uint32_t pixelSize = PixelFormatBytesPerPixel(format);
    const uint64_t bytes = static_cast<uint64_t>(w) * h * pixelSize;
    // Turning needs the pixels in reachable memory. With another kind of stream buffer, or too
    // small a block, the picture stays unturned and the call still succeeds.
    if (buffer == nullptr || buffer->GetBuffer() == nullptr || static_cast<uint64_t>(buffer->GetCapacity()) < bytes) {
        return RESULT_OK;
    }
    // Width and height are swapped after a successful quarter turn, so they match the pixels even
    // if RotateImage runs out of memory.
    if (RotateImage(reinterpret_cast<const uint8_t*>(buffer->GetBuffer()), w, h, pixelSize, mode, buffer) ==
            RESULT_OK &&
        swap) {
        *width = h;
        *height = w;
    }
    return RESULT_OK;
}

int32_t JpegEncodingImpl::EncodeImage(std::istream& input, int32_t format, uint32_t stride, uint32_t top, uint32_t left,
                                      uint32_t width, uint32_t height, std::ostream& output)
{
    int32_t result = CheckEncodeSource(input, format, stride, top, left, width, height);
    if (result != RESULT_OK) {
        return result;
    }
    const uint32_t pixelSize = PixelFormatBytesPerPixel(format);
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        return RESULT_IMAGE_CODEC_ERROR;  // libjpeg refuses these; do not allocate for them
    }
    // One source row and one RGB row for libjpeg.
    const size_t sourceBytes = static_cast<size_t>(width) * pixelSize;
    // One allocation holds both rows: 100 BGRA pixels need 400 + 300 bytes, and the RGB row starts
    // at offset 400.
    auto* rows = static_cast<uint8_t*>(std::malloc(sourceBytes + static_cast<size_t>(width) * 3));
    if (rows == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    // Filled by position, so the order must match the fields of EncodeJob; the compiler would not
    // notice two swapped uint32_t values.
    const EncodeJob job{&input, format, stride, top, left, width, height, m_quality, rows, rows + sourceBytes, &output};
    result = EncodeScanlines(job);
    // Reached after errors too, because EncodeScanlines catches libjpeg's jump itself and returns
    // normally.
    std::free(rows);
    return result;
}

}  // namespace tavrelo
