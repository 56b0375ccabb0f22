#pragma once

// The desktop share's frame provider as the publisher makes it: the pointer
// position and monitor 0 into a new pixel buffer per frame, whose pixels go
// on to the live stream without a copy.

#include "IFrameProvider.h"
#include "PixelBuffer.h"
#include "PixelScrapeManager.h"
#include "RefCountedBuffer.h"

#include <atomic>

class DesktopFrameProvider : public tavrelo::vantorra::client::IFrameProvider {
public:
    DesktopFrameProvider() { tavrelo::vantorra::client::pixelscrape::PixelScrapeManager::CreateInstance(&m_scraper); }
    ~DesktopFrameProvider() override
    {
        if (m_scraper != nullptr) {
            m_scraper->Release();
        }
    }
    DesktopFrameProvider(const DesktopFrameProvider&) = delete;
    DesktopFrameProvider& operator=(const DesktopFrameProvider&) = delete;

    int32_t ProvideFrame(const tavrelo::UUID&, int32_t* width, int32_t* height, int32_t* stride,
                         tavrelo::RefCountedBuffer** pixels) override
    {
        m_passes.fetch_add(1);
        if (m_scraper == nullptr) {
            return tavrelo::RESULT_FAIL;
        }
        tavrelo::vantorra::client::pixelscrape::PixelBuffer buffer;
        float x = -1;
        float y = -1;
        m_scraper->GetMousePos(&x, &y, 0);
        const tavrelo::RESULT result = m_scraper->GetDesktopContents(&buffer, 0);
        if (tavrelo::Failed(result)) {
            return result;
        }
        if (!buffer.storage || buffer.storage->GetBuffer() == nullptr) {
            return tavrelo::RESULT_FAIL;
        }
        *width = buffer.width;
        *height = buffer.height;
        *stride = buffer.width * 4;
        buffer.storage->AddRef();
        *pixels = buffer.storage.Get();
        return tavrelo::RESULT_OK;
    }

    // Capture passes so far.
    long Passes() const { return m_passes.load(); }

private:
    tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager* m_scraper = nullptr;
    std::atomic<long> m_passes{0};
};
