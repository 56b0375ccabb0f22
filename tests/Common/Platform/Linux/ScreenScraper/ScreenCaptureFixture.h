/*
 * Shared ground for the capture tests: it reads pixels out of a PixelBuffer, compares them with
 * the helper's pattern, and gives each test a scraper that is created before its body and released
 * after it. FillSentinel goes before a capture and IsSentinel after it, to show which pixels the
 * capture left unwritten. Since windows appear late, CaptureArea repeats capture and comparison
 * together until both succeed.
 */
#pragma once

#include "CapturePattern.h"
#include "CaptureTestHelper.h"
#include "PixelBuffer.h"
#include "PixelScrapeManager.h"
#include "PixelScrapeManagerImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager;
using tavrelo::vantorra::client::pixelscrape::PixelBuffer;
using tavrelo::vantorra::client::pixelscrape::PixelScrapeManager;
using tavrelo::vantorra::client::pixelscrape::ScreenInfo_t;

// 0x00RRGGBB of the BGRA pixel (x, y) of a buffer.
inline uint32_t PixelAt(const PixelBuffer& buffer, int x, int y)
{
    // Rows follow each other without padding, four bytes a pixel: in a buffer 300 wide, pixel
    // (120, 1) starts at byte (300 + 120) * 4 = 1680.
    const uint8_t* p =
        reinterpret_cast<const uint8_t*>(buffer.storage->GetBuffer()) + (static_cast<size_t>(y) * buffer.width + x) * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Pixels of the buffer's rectangle (bx, by, w, h) that differ from the
// helper pattern's (px, py, w, h); the first difference in where.
inline int PatternMismatchesAt(const PixelBuffer& buffer, int bx, int by, int px, int py, int w, int h,
                               std::string* where = nullptr)
{
    int bad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (PixelAt(buffer, bx + x, by + y) != CapturePatternPixel(px + x, py + y)) {
                // Only the first difference is described, in coordinates relative to the
                // rectangle. Without one, where keeps its old text, so after retries it can still
                // hold an earlier attempt's.
                if (bad++ == 0 && where != nullptr) {
                    char text[128];
                    std::snprintf(text, sizeof(text), "(%d,%d): %06x, expected %06x", x, y,
                                  PixelAt(buffer, bx + x, by + y), CapturePatternPixel(px + x, py + y));
                    *where = text;
                }
            }
        }
    }
    return bad;
}

inline int PatternMismatches(const PixelBuffer& buffer, int bx, int by, int w, int h, std::string* where = nullptr)
{
    return PatternMismatchesAt(buffer, bx, by, 0, 0, w, h, where);
}

// Fills the buffer with a value no capture writes by accident.
inline void FillSentinel(PixelBuffer& buffer, int width, int height)
{
    buffer.ensureSize(width, height);
    std::memset(buffer.storage->GetBuffer(), 0xEE, static_cast<size_t>(width) * height * 4);
}

inline bool IsSentinel(const PixelBuffer& buffer, int x, int y)
{
    const uint8_t* p =
        reinterpret_cast<const uint8_t*>(buffer.storage->GetBuffer()) + (static_cast<size_t>(y) * buffer.width + x) * 4;
    // The fourth byte counts too, though PixelAt drops it.
    return p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE && p[3] == 0xEE;
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PixelScrapeManager::CreateInstance(&m_scraper), tavrelo::RESULT_OK);
        ASSERT_NE(m_scraper, nullptr);
    }

    void TearDown() override
    {
        // gtest runs TearDown even when SetUp failed, and a test that releases the scraper itself
        // sets the pointer to null to avoid a second Release.
        if (m_scraper != nullptr) {
            m_scraper->Release();
        }
    }

    std::vector<ScreenInfo_t> Screens()
    {
        std::vector<ScreenInfo_t> screens;
        // EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(PixelScrapeManager::GetDesktopScreenInfo(screens), tavrelo::RESULT_OK);
        return screens;
    }

    // Windows are mapped and drawn asynchronously, so a new window shows
    // after a few captures.
    bool CaptureArea(PixelBuffer& buffer, int x, int y, int w, int h, const std::function<bool()>& check)
    {
        return WaitUntil(
            [&] { return PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&buffer, x, y, w, h) && check(); });
    }

    IPixelScrapeManager* m_scraper = nullptr;
};
