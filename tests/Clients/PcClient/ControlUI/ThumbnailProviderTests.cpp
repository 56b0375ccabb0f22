// The thumbnail provider: the session's thumbnails at their own size, the
// grey placeholder for everything it cannot show, and no block kept.

#include "SessionSceneTest.h"

#include "TestFiles.h"
#include "ThumnbailImgProvider.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickTextureFactory>
#include <QRgb>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

bool IsPlaceholder(const QImage& image)
{
    return image.size() == QSize(10, 10) && image.pixelColor(5, 5) == QColor(Qt::lightGray);
}

RefHolder<RefCountedBuffer> Block(int64_t bytes)
{
    RefHolder<RefCountedBuffer> block;
    block.Attach(new RefCountedBuffer(static_cast<int32_t>(bytes)));
    std::memset(block->GetBuffer(), 0x7f, static_cast<size_t>(block->GetCapacity()));
    return block;
}

TEST(ThumbnailWrapTest, OnlyBlocksThatFitTheirSizesAreShown)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        int64_t capacity;  // -1: 4 x width x height
        bool shown;
    };
    const Case cases[] = {
        {16, 8, -1, true},
        {0, 8, 0, false},
        {16, 0, 0, false},
        {8193, 1, -1, false},
        {1, 8193, -1, false},
        {8192, 1, -1, true},
        // 4 x 65536 x 65536 wraps to 0 in 32 bits.
        {65536, 65536, 0, false},
        {16, 8, 511, false},
        // A larger block shows its first pixels.
        {16, 8, 1024, true},
    };
    for (const Case& c : cases) {
        const int64_t bytes = c.capacity < 0 ? int64_t{4} * c.width * c.height : c.capacity;
        RefHolder<RefCountedBuffer> block = Block(bytes);
        const QImage image = ThumnbailImgProvider::WrapPixels(c.width, c.height, block);
        EXPECT_EQ(!IsPlaceholder(image), c.shown) << c.width << " x " << c.height << ", " << bytes;
        if (c.shown) {
            EXPECT_EQ(image.size(), QSize(static_cast<int>(c.width), static_cast<int>(c.height)));
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            // Shown as it is, not copied, by the scene too: the texture it
            // makes of the image holds the block, not a converted copy.
            EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar*>(block->GetBuffer()));
            const std::unique_ptr<QQuickTextureFactory> texture(QQuickTextureFactory::textureFactoryForImage(image));
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->image().constBits(), reinterpret_cast<const uchar*>(block->GetBuffer()));
        }
    }
    EXPECT_TRUE(IsPlaceholder(ThumnbailImgProvider::WrapPixels(16, 8, RefHolder<RefCountedBuffer>())));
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

// A display whose posts keep coming while the session goes on, each with a
// picture of 1600x1200: past the model's thumbnail memory, each new one
// is kept within its share and those kept before are made smaller, again
// as the posts go on. Read as the scene reads them, the pictures keep
// their colour and stay opaque, the first one too once it has been made a
// tenth of its size.
TEST_F(ThumbnailProviderTest, PicturesKeepTheirColourAsPostsKeepComing)
{
    ThumnbailImgProvider provider;
    tavrelo::sim::SimConfig config;
    const tavrelo::sim::SimUser hanna = SimUserNamed("Hanna", 1, 0xFFFFFFFFu);
    config.initialUsers = {hanna};
    config.recordRequestBytes = false;
    StartSim(config);
    Connect();

    const auto jpeg = std::make_shared<const std::string>(
        tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/media/thumb-1600x1200-plain.jpg"));
    ASSERT_FALSE(jpeg->empty());
    const QSize whole(1600, 1200);
    const auto picture = [&](const UUID& post) {
        QSize size;
        return provider.requestImage(QString::fromStdString(post.ToString()) + "0", &size, QSize());
    };
    // Every pixel (every 16th one of a line and of the lines, but for the
    // first picture) within 2 levels of the colour, and opaque.
    const auto off = [](const QImage& image, const QColor& colour, int step) {
        for (int y = 0; y < image.height(); y += step) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); x += step) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - colour.red()) > 2 || std::abs(qGreen(p) - colour.green()) > 2 ||
                    std::abs(qBlue(p) - colour.blue()) > 2 || qAlpha(p) != 255) {
                    return QString::asprintf("(%d, %d) is %d/%d/%d/%d", x, y, qRed(p), qGreen(p), qBlue(p), qAlpha(p))
                        .toStdString();
                }
            }
        }
        return std::string();
    };

    // One by one, each post once the one before shows its picture.
    const UUID imageType = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    std::vector<UUID> posts;
    QColor colour;
    QSize firstSize;
    const auto pixels = [](const QSize& size) { return size.width() * size.height(); };
    for (int n = 0; n < 1000 && (n == 0 || 10 * pixels(firstSize) > pixels(whole)); ++n) {
        posts.push_back(sim->MediaManager().AddElement(hanna.userId, imageType));
        sim->MediaManager().SetThumbnail(posts.back(), whole.width(), whole.height(), jpeg);
        ASSERT_TRUE(Until([&] { return !IsPlaceholder(picture(posts.back())); })) << "post " << n;
        const QImage first = picture(posts.front());
        if (n == 0) {
            // What the display's JPEG decodes to, whole.
            ASSERT_EQ(first.size(), whole);
            colour = first.pixelColor(0, 0);
            ASSERT_EQ(off(first, colour, 1), "");
        }
        firstSize = first.size();
    }
    std::cout << posts.size() << " posts shrank the first picture to " << firstSize.width() << "x" << firstSize.height()
              << std::endl;
    ASSERT_LE(10 * pixels(firstSize), pixels(whole));
    const QImage first = picture(posts.front());
    ASSERT_EQ(first.format(), QImage::Format_RGB32);
    EXPECT_EQ(off(first, colour, 1), "");
    size_t offPosts = 0;
    std::string firstOff;
    for (size_t i = 1; i < posts.size(); ++i) {
        const QImage image = picture(posts[i]);
        ASSERT_FALSE(IsPlaceholder(image)) << "post " << i;
        const std::string wrong = off(image, colour, 16);
        if (!wrong.empty() && offPosts++ == 0) {
            firstOff = "post " + std::to_string(i) + ": " + wrong;
        }
    }
    EXPECT_EQ(offPosts, 0u) << firstOff;
}

}  // namespace
