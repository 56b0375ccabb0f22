#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IImageEncoding.h"
#include "ResultCodes.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"

namespace imagetest {

using TempDir = tavrelo::test::TempFolder;
using tavrelo::test::ReadFile;
using tavrelo::test::Shell;
using tavrelo::test::WriteFile;

// A binary PNM (P5 grey or P6 colour, maxval 255) read back as 8-bit samples.
struct Pnm {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<uint8_t> samples;
};
bool ReadPnm(const std::string& path, Pnm* out);

struct Decoded {
    tavrelo::RESULT result = tavrelo::RESULT_FAIL;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x pixel size bytes, as the output holds them
};

// Decodes bytes the way the callers do: an input stream over a
// RefCountedBuffer holding the file, an output stream over an empty one;
// through the peer entry point when fromPeer is set.
Decoded Decode(tavrelo::IImageEncoding* codec, const std::string& bytes, int32_t format, bool fromPeer = false);

// What one decode cost, measured in a child process of its own: the CPU
// time and how far its resident memory grew above what it started with.
struct DecodeCost {
    tavrelo::RESULT result = tavrelo::RESULT_FAIL;
    double cpuSeconds = 0;
    uint64_t peakGrowthBytes = 0;
};
// Decode() in a forked child; RESULT_FAIL with no figures when the child
// could not report.
DecodeCost DecodeInChild(tavrelo::IImageEncoding* codec, const std::string& bytes, int32_t format, bool fromPeer);

// Encodes from an input stream over `source`; the output goes to `encoded`.
tavrelo::RESULT Encode(tavrelo::IImageEncoding* codec, const std::vector<uint8_t>& source, int32_t format,
                       uint32_t stride, uint32_t top, uint32_t left, uint32_t width, uint32_t height,
                       std::string* encoded);

// Writes one RGB, BGR, RGBA or BGRA pixel at `p` in that byte order (alpha
// only in the four-byte formats).
void PutPixel(uint8_t* p, int32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Appends one pixel; any other format is RGB565 as a little-endian word,
// each sample scaled down from 8 bits.
void AppendPixel(std::vector<uint8_t>* out, int32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Largest absolute difference between two equally long sample arrays.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace imagetest
