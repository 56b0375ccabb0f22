/*
 * Checks the objects that QML reads as tags and displays, and the callbacks that show it a
 * std::vector of them. Properties are read by name through the meta-object, as QML reads them, and
 * set against the plain C++ fields. The list test also captures the log, because a refused index
 * is reported there besides giving null.
 */
#include "../../../Common/Logger/CaptureStore.h"
#include "DisplayInfoQStruct.h"
#include "QmlListAccess.h"
#include "TagInfoQStruct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrelo::vantorra::client;

namespace {

TEST(TagInfoQStructTest, ColourFollowsTheIndexThroughThePalette)
{
    const struct {
        int index;
        const char* colour;
    } cases[] = {{0, "#6b9ff2"}, {1, "#f2836b"}, {2, "#63bda0"}, {3, "#d981b7"}, {4, "#ffffff"}, {-1, "#ffffff"}};
    TagInfoQStruct tag;
    for (const auto& c : cases) {
        // Writing the plain field is enough: the colour is worked out when the property is read,
        // so one object serves for every case.
        tag.tagColorIndex = c.index;
        EXPECT_EQ(tag.property("tagColor").toString().toStdString(), c.colour) << "index " << c.index;
    }
}

TEST(TagInfoQStructTest, TagTextIsReadAsUtf8)
{
    // C3 BC is one letter in UTF-8; read as Latin-1 it would become two characters.
    const TagInfoQStruct tag("B\xC3\xBCro", 2, 5);
    EXPECT_EQ(tag.tagString, QString::fromUtf8("B\xC3\xBCro"));
    EXPECT_EQ(tag.tagColorIndex, 2);
    EXPECT_EQ(tag.currDisplayCount, 5);
}

TEST(DisplayInfoQStructTest, ReadOnlyPropertiesWithDefaults)
{
    DisplayInfoQStruct display;
    EXPECT_EQ(display.property("displayId").toString(), QString());
    EXPECT_EQ(display.property("displayName").toString(), QString());
    EXPECT_EQ(display.property("displayType").toString(), QString());
    EXPECT_EQ(display.property("tags").toString(), QString());
    EXPECT_FALSE(display.property("displayLocked").toBool());
    EXPECT_EQ(display.property("displayUserCount").toInt(), 0);
    EXPECT_FALSE(display.property("displayOnline").toBool());
    // QML cannot write them.
    EXPECT_FALSE(display.setProperty("displayName", QStringLiteral("x")));
    EXPECT_EQ(display.displayName, QString());
}

TEST(QmlListAccessTest, ReadsInsideTheListAndRefusesOutside)
{
    ScopedCapture capture;
    TagInfoQStruct first;
    TagInfoQStruct second;
    std::vector<TagInfoQStruct*> items = {&first, &second};
    // The list keeps a pointer to the vector, which must outlive it. With just these two callbacks
    // given, append and clear stay null.
    QQmlListProperty<TagInfoQStruct> list(nullptr, &items, &QmlListAccess<TagInfoQStruct>::stdVectorCount,
                                          &QmlListAccess<TagInfoQStruct>::stdVectorAt);
    EXPECT_EQ(list.count(&list), 2);
    EXPECT_EQ(list.at(&list, 1), &second);
    EXPECT_EQ(list.append, nullptr);
    EXPECT_EQ(list.clear, nullptr);

    for (const int index : {2, -1}) {
        // Emptied each round, so that the single line expected below belongs to this index.
        capture.store->Clear();
        EXPECT_EQ(list.at(&list, index), nullptr);
        const auto lines = capture.store->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, tavrelo::LOG_LEVEL_SEVERE);
        EXPECT_EQ(lines[0].message,
                  "Error accessing qqmllistproperty out of bounds, " + std::to_string(index) + " of 2");
        EXPECT_NE(lines[0].function.find("QmlListAccess"), std::string::npos) << lines[0].function;
    }
}

}  // namespace
