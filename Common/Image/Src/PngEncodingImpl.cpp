/*
 * Turns PNG streams into packed pixel rows and raw pixel rows into PNG streams, with libpng doing
 * the coding. The public decode calls differ only in the size limits they hand to the private
 * DecodeImage, which checks the header, sets up the conversion to the requested pixel format,
 * decodes the whole picture into memory and only then writes it out. Both coding directions go
 * through stream callbacks that leave by png_longjmp on failure. So each direction sets its
 * recovery point before the first call that can jump, and keeps what must be freed there in
 * volatile locals.
 */
#include "PngEncodingImpl.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

#include "ImageCodecUtil.h"
#include "Logger.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "ResultCodes.h"

namespace tavrelo {

namespace {

constexpr size_t kSignatureSize = 8;

// Leaving with a result code: png_longjmp hands the code to the recovery
// point, which tells it apart from libpng's own errors (value 1).
void PngReadStream(png_structp png, png_bytep data, size_t length)
{
    // The pointer is the stream given to png_set_read_fn, so it stays valid only while DecodeImage
    // is running.
    auto* input = static_cast<std::istream*>(png_get_io_ptr(png));
    if (input == nullptr) {
        png_longjmp(png, RESULT_IMAGE_DECODE_FAILED);
    }
    input->read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(length));
    // libpng expects the full length or no return at all, so a short read must jump out; returning
    // would let it parse bytes that were never filled in.
    if (static_cast<size_t>(input->gcount()) < length) {
        png_longjmp(png, RESULT_IMAGE_SOURCE_TOO_SMALL);
    }
}

void PngWriteStream(png_structp png, png_bytep data, size_t length)
{
    auto* output = static_cast<std::ostream*>(png_get_io_ptr(png));
    if (output == nullptr) {
        png_longjmp(png, RESULT_IMAGE_CODEC_ERROR);
    }
    output->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (output->bad()) {
        png_longjmp(png, RESULT_OUT_OF_MEMORY);
    }
}

int32_t RecoveryResult(int jumpValue, int32_t libraryError)
{
    // The value 1 is what libpng's default error handler jumps with, and it becomes the caller's
    // libraryError; other values are the RESULT code a callback or the codec itself passed on.
    return jumpValue == 1 ? libraryError : static_cast<int32_t>(jumpValue);
}

void FreeRows(png_bytep* rows, uint32_t count)
{
    // A jump can arrive before the row array exists, for instance on a damaged header, so null is
    // a normal argument here. count covers only the rows that were really allocated.
    if (rows == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::free(rows[i]);
    }
    std::free(rows);
}

}  // namespace

int32_t PngEncoding::CreateInstance(IImageEncoding** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = new (std::nothrow) PngEncodingImpl();
    // When the allocation fails, *out has already been set to null, so the caller does not keep a
    // stale pointer.
    return *out != nullptr ? RESULT_OK : RESULT_FAIL;
}

int32_t PngEncodingImpl::Initialize()
{
    return RESULT_OK;
}

int32_t PngEncodingImpl::IsImageFormat(std::istream& input, bool* isFormat)
{
    if (isFormat == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // A stream shorter than the signature, or one that is not PNG, is still RESULT_OK: the answer
    // is in *isFormat, and the return code reports only a null argument.
    png_byte signature[kSignatureSize] = {};
    *isFormat = PeekBytes(input, signature, kSignatureSize) == static_cast<std::streamsize>(kSignatureSize) &&
                png_sig_cmp(signature, 0, kSignatureSize) == 0;
    return RESULT_OK;
}

int32_t PngEncodingImpl::DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                     std::ostream& output)
{
    return DecodeImage(input, format, width, height, output, kLocalImageLimits);
}

int32_t PngEncodingImpl::DecodePeerImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                         std::ostream& output)
{
    // No reduced decoding here: the picture itself must fit.
    return DecodeImage(input, format, width, height, output, kThumbnailLimits);
}

int32_t PngEncodingImpl::DecodeThumbnail(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                         std::ostream& output)
{
    // The thumbnail is the full picture under the thumbnail limits; a larger PNG fails instead of
    // being scaled down.
    return DecodePeerImage(input, format, width, height, output);
}

int32_t PngEncodingImpl::ReadThumbnailSize(std::istream& input, uint32_t* width, uint32_t* height)
{
    if (width == nullptr || height == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // The signature, then the first chunk, which must be the header: its
    // length, "IHDR", and the width and height, big-endian.
    uint8_t head[24] = {};
    // The offsets add up from the layout: signature in bytes 0 to 7, chunk length in 8 to 11,
    // "IHDR" in 12 to 15, width in 16 to 19, height in 20 to 23.
    if (PeekBytes(input, head, sizeof head) != static_cast<std::streamsize>(sizeof head) ||
        png_sig_cmp(head, 0, kSignatureSize) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
        return RESULT_IMAGE_DECODE_FAILED;
    }
    auto bigEndian = [](const uint8_t* p) {
        // Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24
        // would not fit a signed int. Example: 00 00 02 80 gives 2 * 256 + 128 = 640.
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };
    const uint32_t w = bigEndian(head + 16);
    const uint32_t h = bigEndian(head + 20);
    // Decoded whole, without a reduction.
    if (w == 0 || h == 0 || !WithinLimits(w, h, kThumbnailLimits)) {
        return RESULT_IMAGE_DECODE_FAILED;
    }
    *width = w;
    *height = h;
    return RESULT_OK;
}

int32_t PngEncodingImpl::DecodeImage(std::istream& input, int32_t format, uint32_t* width, uint32_t* height,
                                     std::ostream& output, const ImageDecodeLimits& limits)
{
    if (width == nullptr || height == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Arguments are checked before the first read, so a call refused here leaves the input where
    // it was.
    if (format < RGB || format > BGRA) {
        return RESULT_INVALID_ARG;
    }
    png_byte signature[kSignatureSize] = {};
    input.read(reinterpret_cast<char*>(signature), kSignatureSize);
    if (input.gcount() != static_cast<std::streamsize>(kSignatureSize) ||
        png_sig_cmp(signature, 0, kSignatureSize) != 0) {
        return RESULT_IMAGE_DECODE_FAILED;
    }

    // With no error handlers given, libpng reports errors by jumping to the point set with setjmp
    // below; until that is set, failures have to be handled by return value.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return RESULT_IMAGE_DECODE_FAILED;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return RESULT_IMAGE_DECODE_FAILED;
    }

    // Rows are freed at the recovery point too, so they must survive the jump.
    png_bytep* volatile rows = nullptr;
    // Changed after setjmp and read after the jump, so it has to be volatile; an ordinary local
    // could hold an outdated count there.
    volatile uint32_t rowsAllocated = 0;
    const int jumpValue = setjmp(png_jmpbuf(png));
    if (jumpValue != 0) {
        FreeRows(rows, rowsAllocated);
        png_destroy_read_struct(&png, &info, nullptr);
        return RecoveryResult(jumpValue, RESULT_IMAGE_DECODE_FAILED);
    }
    png_set_read_fn(png, &input, PngReadStream);
    // The signature has already been taken from the stream, so libpng must be told to start at the
    // first chunk instead of looking for those 8 bytes again.
    png_set_sig_bytes(png, kSignatureSize);
    // The image comes from outside: refuse sizes we will not allocate for.
    png_set_user_limits(png, limits.maxSide, limits.maxSide);
    png_read_info(png, info);

    png_uint_32 imageWidth = 0;
    png_uint_32 imageHeight = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    if (png_get_IHDR(png, info, &imageWidth, &imageHeight, &bitDepth, &colorType, &interlace, &compression, &filter) ==
        0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    // The user limits above bound each side on its own; this check sees both sides together. It
    // comes before the outputs are set, so a refused size is not reported to the caller, whereas
    // later failures leave width and height filled in.
    if (!WithinLimits(imageWidth, imageHeight, limits)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    *width = imageWidth;
    *height = imageHeight;

    if (bitDepth == 16) {
        // Reduces 16-bit channels to 8 bits, as the rows are laid out for one byte per channel.
        png_set_strip_16(png);
    }
    bool sourceAlpha;
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
        sourceAlpha = false;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        sourceAlpha = true;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        // A palette image has alpha only if it carries a tRNS chunk; without one it is treated
        // like plain RGB from here on.
        sourceAlpha = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (sourceAlpha) {
            png_set_tRNS_to_alpha(png);
        }
        break;
    // Greyscale images, with or without alpha, end up here.
    default:
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Only RGB and RGBA PNG data supported for decoding.");
        png_destroy_read_struct(&png, &info, nullptr);
        return RESULT_IMAGE_DECODE_FAILED;
    }
    // Matches the channel count to the request. An RGBA file wanted as BGR loses its alpha and is
    // then swapped; an RGB file wanted as BGRA gets an opaque 0xFF after each pixel and is then
    // swapped. When both sides agree on alpha, neither step is needed.
    if (sourceAlpha && (format == RGB || format == BGR)) {
        png_set_strip_alpha(png);
    } else if (!sourceAlpha && (format == RGBA || format == BGRA)) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (format == BGR || format == BGRA) {
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    // Must follow all the png_set_ conversions above: it brings info up to date with them, and the
    // row size check below reads the converted size from info.
    png_read_update_info(png, info);

    const size_t rowBytes = static_cast<size_t>(imageWidth) * PixelFormatBytesPerPixel(format);
    // The rows below are sized for the requested format; make sure libpng
    // agrees before it writes into them.
    if (png_get_rowbytes(png, info) != rowBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RESULT_IMAGE_DECODE_FAILED;
    }

    const size_t arrayBytes = static_cast<size_t>(imageHeight) * sizeof(png_bytep);
    // The array is zeroed, and rowsAllocated is still 0, so a partly filled array can be released
    // correctly at each stage.
    rows = static_cast<png_bytep*>(std::calloc(imageHeight, sizeof(png_bytep)));
    if (rows == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to allocate memory for png decoding: %d", static_cast<int>(arrayBytes));
        png_destroy_read_struct(&png, &info, nullptr);
        return RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < imageHeight; ++i) {
        rows[i] = static_cast<png_bytep>(std::malloc(rowBytes));
        if (rows[i] == nullptr) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to allocate row %d of memory for png decoding: %d",
                      static_cast<int>(i), static_cast<int>(rowBytes));
            FreeRows(rows, i);
            png_destroy_read_struct(&png, &info, nullptr);
            return RESULT_OUT_OF_MEMORY;
        }
        // Raised only once the row exists, so that a jump out of png_read_image frees exactly the
        // rows that were allocated.
        rowsAllocated = i + 1;
    }

    // Interlaced images fill the rows over several passes, so all rows must exist at once. A
    // truncated or damaged file jumps away here, before a single pixel has reached the output.
    png_read_image(png, rows);

    bool outputFailed = false;
    for (uint32_t i = 0; i < imageHeight; ++i) {
        if (!outputFailed) {
            // Rows go out top to bottom without padding. For example, 640 pixels at 4 bytes each
            // make 2560 bytes per row.
            output.write(reinterpret_cast<const char*>(rows[i]), static_cast<std::streamsize>(rowBytes));
            outputFailed = output.bad();
        }
    }
    FreeRows(rows, rowsAllocated);
    png_destroy_read_struct(&png, &info, nullptr);
    // A failed output would otherwise pass for a decoded image.
    return outputFailed ? RESULT_OUT_OF_MEMORY : RESULT_OK;
}

int32_t PngEncodingImpl::EncodeImage(std::istream& input, int32_t format, uint32_t stride, uint32_t top, uint32_t left,
                                     uint32_t width, uint32_t height, std::ostream& output)
{
    // Runs before any libpng struct exists, so a refused source can return directly with nothing
    // to release.
    const int32_t check = CheckEncodeSource(input, format, stride, top, left, width, height);
    if (check != RESULT_OK) {
        return check;
    }
    const uint32_t pixelSize = PixelFormatBytesPerPixel(format);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return RESULT_IMAGE_CODEC_ERROR;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return RESULT_IMAGE_CODEC_ERROR;
    }

    // Assigned after setjmp and freed at the recovery point, hence volatile; while it is still
    // null, the free there does nothing.
    png_bytep volatile row = nullptr;
    const int jumpValue = setjmp(png_jmpbuf(png));
    if (jumpValue != 0) {
        std::free(row);
        png_destroy_write_struct(&png, &info);
        return RecoveryResult(jumpValue, RESULT_IMAGE_CODEC_ERROR);
    }
    png_set_write_fn(png, &output, PngWriteStream, nullptr);

    const int colorType = (format == RGB || format == BGR) ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // Level 1 is zlib's fastest setting; together with the absence of row filters it gives quicker
    // encoding but larger files.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores colours in RGB order, so BGR sources are swapped as the rows are written; the
    // header only records whether there is alpha.
    if (format == BGR || format == BGRA) {
        png_set_bgr(png);
    }

    SourceRows rows(input, pixelSize, stride, top, left, width);
    const std::streamsize rowBytes = rows.RowBytes();
    // At least one byte is requested, because malloc(0) may return null and would then be mistaken
    // for running out of memory.
    row = static_cast<png_bytep>(std::malloc(rowBytes > 0 ? static_cast<size_t>(rowBytes) : 1));
    if (row == nullptr) {
        png_longjmp(png, RESULT_OUT_OF_MEMORY);
    }
    // Rows are compressed as they arrive, and the header is already written, so a source that ends
    // early leaves an incomplete PNG in the output along with the error code.
    for (uint32_t y = 0; y < height; ++y) {
        if (!rows.Next(row)) {
            png_longjmp(png, RESULT_IMAGE_SOURCE_TOO_SMALL);
        }
        png_write_row(png, row);
    }
    std::free(row);
    // png_write_end can still jump to the recovery point, which frees row; without this reset the
    // buffer would be freed twice.
    row = nullptr;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return RESULT_OK;
}

}  // namespace tavrelo
