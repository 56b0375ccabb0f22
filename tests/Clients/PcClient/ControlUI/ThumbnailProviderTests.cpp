// The thumbnail provider: the session's thumbnails at their own size, the
// grey placeholder for everything it cannot show, and no block kept.

#include "SessionSceneTest.h"

#include "TestFiles.h"
#include "ThumnbailImgProvider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

bool IsPlaceholder(const QImage& image)
{
    return image.size() == QSize(10, 10) && image.pixelColor(5, 5) == QColor(Qt::lightGray);
}

uint8_t* Block(size_t bytes)
{
    auto* block = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
    std::memset(block, 0x7f, bytes == 0 ? 1 : bytes);
    return block;
}

TEST(ThumbnailWrapTest, OnlyBlocksThatFitTheirSizesAreShown)
{
    struct Case {
        int32_t width;
        int32_t height;
        int64_t byteCount;  // -1: 4 x width x height
        bool shown;
    };
    const Case cases[] = {
        {16, 8, -1, true},
        {0, 8, 0, false},
        {16, 0, 0, false},
        {-4, 8, 128, false},
        {8193, 1, -1, false},
        {1, 8193, -1, false},
        {8192, 1, -1, true},
        // 4 x 65536 x 65536 wraps to 0 in 32 bits.
        {65536, 65536, 0, false},
        {16, 8, 511, false},
    };
    for (const Case& c : cases) {
        const int64_t bytes = c.byteCount < 0 ? int64_t{4} * c.width * c.height : c.byteCount;
        const QImage image =
            ThumnbailImgProvider::WrapPixels(c.width, c.height, static_cast<int32_t>(bytes), Block(bytes));
        EXPECT_EQ(!IsPlaceholder(image), c.shown) << c.width << " x " << c.height << ", " << bytes;
        if (c.shown) {
            EXPECT_EQ(image.size(), QSize(c.width, c.height));
            EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        }
    }
    EXPECT_TRUE(IsPlaceholder(ThumnbailImgProvider::WrapPixels(16, 8, 512, nullptr)));
}

class ThumbnailProviderTest : public SessionSceneTest {};

// A request that comes after the client layer is gone, as Qt's picture
// thread may send one while the program ends: the placeholder, and no new
// layer with threads of its own.
TEST(ThumbnailProviderAtExitTest, ARequestAfterTheLayerIsGoneMakesNoNewOne)
{
    ClientLayer::Finalize();
    ThumnbailImgProvider provider;
    QSize size;
    EXPECT_TRUE(
        IsPlaceholder(provider.requestImage(QStringLiteral("0a0a0a0a-0000-4000-8000-0000000000093"), &size, QSize())));
    EXPECT_EQ(ClientLayer::ExistingInstance(), nullptr);
}

// The scene's logic destroyed after the client layer, as a scene torn down
// while the program ends is: no new layer with threads of its own.
TEST(SessionLogicAtExitTest, DestroyedAfterTheLayerItMakesNoNewOne)
{
    RefHolder<VantorraQmlLogic> logic;
    logic.Attach(new VantorraQmlLogic());
    ClientLayer::Finalize();
    logic.Reset();
    EXPECT_EQ(ClientLayer::ExistingInstance(), nullptr);
}

// A session the scene starts after the client layer is gone finds nothing
// connected, and the settings it reads come from no new layer.
TEST(SessionLogicAtExitTest, ASessionStartedAfterTheLayerIsGoneMakesNoNewOne)
{
    RefHolder<VantorraQmlLogic> logic;
    logic.Attach(new VantorraQmlLogic());
    ClientLayer::Finalize();
    logic->displayConnected();
    EXPECT_EQ(ClientLayer::ExistingInstance(), nullptr);
    logic.Reset();
    EXPECT_EQ(ClientLayer::ExistingInstance(), nullptr);
}

TEST_F(ThumbnailProviderTest, AnswersTheSessionsThumbnailsAndAPlaceholderOtherwise)
{
    ThumnbailImgProvider provider;
    QSize size;
    tavrelo::sim::SimConfig config;
    const tavrelo::sim::SimUser hanna = SimUserNamed("Hanna", 1, 0xFFFFFFFFu);
    config.initialUsers = {hanna};
    StartSim(config);
    Connect();

    const std::string jpeg = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/thumbnail/thumb.jpg");
    ASSERT_FALSE(jpeg.empty());
    const UUID posted = PostFor(hanna, MEDIA_TYPE_IMAGE_FILE);
    UUID pending;
    pending.Generate();
    sim->MediaManager().PushApprovalRequest(pending, "Hanna", 0, 0, 0);
    // The display sends thumbnails to the clients that asked for them.
    ASSERT_TRUE(Until([&] {
        const std::set<UUID> subscribed = sim->MediaManager().ThumbnailSubscriptions();
        return subscribed.count(posted) != 0 && subscribed.count(pending) != 0;
    }));
    sim->MediaManager().PushThumbnail(posted, 16, 8, jpeg);
    sim->MediaManager().PushThumbnail(pending, 16, 8, jpeg);
    const QString postedId = QString::fromStdString(posted.ToString());
    const QString pendingId = QString::fromStdString(pending.ToString());
    ASSERT_TRUE(Until([&] {
        return !IsPlaceholder(provider.requestImage(postedId + "0", &size, QSize())) &&
               !IsPlaceholder(provider.requestImage(pendingId + "0", &size, QSize()));
    }));

    struct Case {
        QString id;
        QSize requested;
        bool thumbnail;
    };
    const Case cases[] = {
        {postedId + "3", QSize(400, 300), true},
        {postedId + "x", QSize(), true},
        {pendingId + "7", QSize(32, 32), true},
        {QStringLiteral("0a0a0a0a-0000-4000-8000-0000000000093"), QSize(), false},
        {QString(), QSize(), false},
        {QStringLiteral("3"), QSize(), false},
        {postedId, QSize(), false},  // the last character is never part of the id
    };
    for (const Case& c : cases) {
        size = QSize();
        const QImage image = provider.requestImage(c.id, &size, c.requested);
        EXPECT_EQ(!IsPlaceholder(image), c.thumbnail) << c.id.toStdString();
        EXPECT_EQ(size, image.size());
        if (c.thumbnail) {
            EXPECT_EQ(image.size(), QSize(16, 8));
            // The fixture runs from orange at the top to blue at the bottom.
            EXPECT_GT(image.pixelColor(8, 0).red(), 200);
            EXPECT_GT(image.pixelColor(8, 7).blue(), 150);
        }
    }

    // Each answer owns its block: a thousand of them leave nothing behind.
    for (int i = 0; i < 1000; ++i) {
        provider.requestImage(postedId + QString::number(i % 10), &size, QSize());
    }

    layer->Disconnect();
    EXPECT_TRUE(IsPlaceholder(provider.requestImage(postedId + "4", &size, QSize())));
}

}  // namespace
