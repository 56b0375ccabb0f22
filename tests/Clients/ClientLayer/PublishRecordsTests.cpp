// The publish records against a stand-in publisher: each record reaches the
// publisher's form for its own type and returns the new id only when the
// publisher accepted it.

#include "IPublisher.h"
#include "PublishRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

// Deleting a record through its base must not compile.
static_assert(!std::is_destructible<IPublishable>::value, "IPublishable is never deleted through the base");

const UUID NEW_ID("0b000000-0000-4000-8000-0000000000b1");

// Records which form was called with what, writes NEW_ID and answers
// `result`.
class StandInPublisher : public IPublisher {
public:
    RESULT Publish(const PublishDesktop_t& desktop, UUID& elementId) override
    {
        return Answer("desktop " + std::to_string(desktop.pixelFormat), elementId);
    }
    RESULT Publish(const PublishWindow_t& window, UUID& elementId) override
    {
        return Answer("window " + std::to_string(window.window), elementId);
    }
    RESULT Publish(const PublishImage_t& image, UUID& elementId) override
    {
        return Answer("image " + image.path, elementId);
    }
    RESULT Publish(const PublishVideo_t& video, UUID& elementId) override
    {
        return Answer("video " + video.path + (video.onDisplay ? " on display" : " local"), elementId);
    }

    RESULT result = RESULT_OK;
    std::vector<std::string> calls;

private:
    RESULT Answer(const std::string& call, UUID& elementId)
    {
        calls.push_back(call);
        // A refusing publisher may have written the id already.
        elementId = NEW_ID;
        return result;
    }
};

TEST(PublishRecords, EachRecordPublishesThroughItsOwnFormAndKeepsTheIdOnlyOnSuccess)
{
    PublishDesktop_t desktop;
    PublishWindow_t window;
    window.window = 0x2a00007;
    PublishImage_t image("/pictures/a.png");
    PublishVideo_t localVideo("/videos/b.mp4", false);
    PublishVideo_t displayVideo("c.mp4", true);
    const std::vector<std::pair<IPublishable*, std::string>> records = {
        {&desktop, "desktop 2"},
        {&window, "window " + std::to_string(0x2a00007)},
        {&image, "image /pictures/a.png"},
        {&localVideo, "video /videos/b.mp4 local"},
        {&displayVideo, "video c.mp4 on display"},
    };
    // Not initialised, a second desktop share, a missing file, a positive
    // code that is still no success.
    const std::vector<RESULT> refusals = {RESULT_NOT_INITIALIZED, RESULT_INVALID_ARG, RESULT_NOT_AVAILABLE, 1};
    for (const auto& record : records) {
        SCOPED_TRACE(record.second);
        StandInPublisher publisher;
        EXPECT_EQ(record.first->Publish(&publisher), NEW_ID);
        for (RESULT refusal : refusals) {
            publisher.result = refusal;
            EXPECT_TRUE(record.first->Publish(&publisher).IsNil()) << refusal;
        }
        EXPECT_EQ(publisher.calls, std::vector<std::string>(1 + refusals.size(), record.second));
        EXPECT_TRUE(record.first->Publish(nullptr).IsNil());
    }
}

TEST(PublishRecords, DefaultsAreSetWhereNoCreatorSetsThem)
{
    const PublishWindow_t window;
    EXPECT_EQ(window.window, NullWindowHandle);
    EXPECT_TRUE(window.name.empty());
    EXPECT_EQ(window.pixelFormat, 2);
    EXPECT_EQ(window.lastCacheRefreshMs, 0);
    EXPECT_EQ(window.cachedWidth + window.cachedHeight + window.previousWidth + window.previousHeight, 0u);
    EXPECT_FALSE(window.cachedFrame);
    EXPECT_FALSE(window.previousFrame);
    EXPECT_FALSE(window.obstructed);
    EXPECT_EQ(PublishDesktop_t().pixelFormat, 2);
    EXPECT_FALSE(PublishVideo_t().onDisplay);
    EXPECT_TRUE(PublishVideo_t().path.empty());
    EXPECT_TRUE(PublishImage_t().path.empty());
}

// A copy shares both frames; destroying it leaves the original's intact.
TEST(PublishRecords, AWindowRecordCopyHoldsItsOwnReferenceToEachFrame)
{
    const auto count = [](RefCountedBuffer* buffer) {
        buffer->AddRef();
        return buffer->Release();
    };
    PublishWindow_t window;
    window.name = "/usr/bin/editor";
    window.cachedFrame.Attach(new RefCountedBuffer(16));
    window.previousFrame.Attach(new RefCountedBuffer(8));
    {
        PublishWindow_t copy = window;
        EXPECT_EQ(copy.cachedFrame.Get(), window.cachedFrame.Get());
        EXPECT_EQ(copy.previousFrame.Get(), window.previousFrame.Get());
        EXPECT_EQ(copy.name, window.name);
        EXPECT_EQ(count(window.cachedFrame.Get()), 2);
        EXPECT_EQ(count(window.previousFrame.Get()), 2);
    }
    EXPECT_EQ(count(window.cachedFrame.Get()), 1);
    EXPECT_EQ(count(window.previousFrame.Get()), 1);
    EXPECT_EQ(window.cachedFrame->GetCapacity(), 16);
}

}  // namespace
