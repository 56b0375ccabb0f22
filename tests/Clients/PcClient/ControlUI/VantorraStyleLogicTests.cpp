/*
 * Checks the values and the meta-object layout that VantorraStyleLogic offers through Qt
 * properties. Each test gets a fresh, initialized object from the fixture and reads it by property
 * name, so a renamed property fails as a wrong value does. One test pins row order, flags and
 * colour types; the others pin sample colours and icon paths.
 */
#include "RefHolder.h"
#include "VantorraStyleLogic.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QMetaProperty>

using namespace tavrelo;
using tavrelo::vantorra::client::VantorraStyleLogic;

namespace {

class StyleLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_logic.Attach(new VantorraStyleLogic());
        ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
    }

    // An unknown name gives an invalid QVariant, which converts to 0 or an empty string and so
    // fails the comparisons with 3 or a path.
    QVariant Read(const char* name) const { return m_logic->property(name); }

    RefHolder<VantorraStyleLogic> m_logic;
};

TEST_F(StyleLogicTest, ProductCodeScaleAndTheShapeOfTheTable)
{
    EXPECT_EQ(Read("gProductCode").toInt(), 3);
    EXPECT_EQ(Read("gDpiScale").toDouble(), 1.0);

    const QMetaObject* meta = m_logic->metaObject();
    // propertyOffset skips inherited properties such as QObject's objectName, so row 0 is the
    // first one the class itself declares.
    const int first = meta->propertyOffset();
    ASSERT_EQ(meta->propertyCount() - first, 93);
    // Row order is the meta-object's: the scale, the code, 83 colours, then
    // 8 icon paths.
    EXPECT_STREQ(meta->property(first).name(), "gDpiScale");
    EXPECT_STREQ(meta->property(first + 2).name(), "gColorDarkGrey1");
    EXPECT_STREQ(meta->property(first + 84).name(), "b_btnBorderColor1Disabled");
    EXPECT_STREQ(meta->property(first + 92).name(), "generalStreamingMediaIconPath");
    for (int i = first; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const int row = i - first;
        EXPECT_FALSE(property.isWritable()) << property.name();
        EXPECT_FALSE(property.hasNotifySignal()) << property.name();
        EXPECT_TRUE(property.isConstant()) << property.name();
        // Rows 2 to 84 are the colours (84 - 2 + 1 = 83), which leaves rows 85 to 92 for the icon
        // paths.
        if (row >= 2 && row <= 84) {
            EXPECT_EQ(property.userType(), QMetaType::QColor) << property.name();
            EXPECT_TRUE(property.read(m_logic.Get()).value<QColor>().isValid()) << property.name();
        }
    }
}

TEST_F(StyleLogicTest, ColoursKeepTheirAlpha)
{
    const struct {
        const char* name;
        // QRgb keeps alpha in the top byte: 0x883b5d6d is alpha 0x88 (136) over red 3b, green 5d
        // and blue 6d.
        QRgb argb;
    } cases[] = {
        {"primary1Hover", 0x883b5d6d},
        {"primary1Trans", 0xFF3b5d6d},
        {"transparentOverlayBgColor", 0xBDe5eff2},
        {"a_textColor1Disabled", 0x40000000},
        {"a_btnBgColor1Disabled", 0x00000000},
        {"b_bgColor7", 0x40ffffff},
        {"dialogBorderColor", 0xFFbac5cc},
    };
    for (const auto& c : cases) {
        const QColor colour = Read(c.name).value<QColor>();
        EXPECT_EQ(colour.rgba(), c.argb) << c.name;
        // A fresh value on every read, equal each time.
        EXPECT_EQ(Read(c.name).value<QColor>(), colour) << c.name;
    }
}

TEST_F(StyleLogicTest, ShareIconPaths)
{
    EXPECT_EQ(Read("shareMediaIconPath").toString(), QStringLiteral("qrc:/images/images/Iconsharefile.png"));
    EXPECT_EQ(Read("shareDesktopIconPath").toString(), QStringLiteral("qrc:/images/images/IconShareDesktop.png"));
    EXPECT_EQ(Read("generalStreamingMediaIconPath").toString(),
              QStringLiteral("qrc:/images/images/IconStreamMedia.png"));
}

}  // namespace
