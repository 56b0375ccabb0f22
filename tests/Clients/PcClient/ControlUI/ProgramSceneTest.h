#pragma once

// The QML scene on the program's client layer, shown in a window of its
// own (or hosted, see BeforeLoad), for the user "Tester" past the first run;
// the displays it lists.

#include "../../ClientLayer/ClientLayerTestSupport.h"
#include "QtTestApplication.h"
#include "SceneHarness.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

class ProgramSceneTest : public ClientLayerTest {
protected:
    void SetUp() override
    {
        ClientLayerTest::SetUp();
        BeforeTheProgramStarts();
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
        m_scene = std::make_unique<SceneHarness>(SceneHarness::ClientLayerKind::Program);
        BeforeLoad();
        m_scene->Load();
        ASSERT_NE(m_scene->Root(), nullptr);
        m_scene->Show(900, 600);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_scene->view.get(), 20000));
    }
    void TearDown() override
    {
        m_scene.reset();
        ClientLayerTest::TearDown();
    }

    // What the data folder holds when the program starts, made here.
    virtual void BeforeTheProgramStarts() {}
    // Runs on the scene made but not yet loaded.
    virtual void BeforeLoad() {}

    // "name/section" of every listed display, in order.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> shown;
        QQmlListProperty<DisplayInfoQStruct> list = m_scene->connectingLogic->getDiscoveredList();
        for (int i = 0; i < list.count(&list); ++i) {
            DisplayInfoQStruct* item = list.at(&list, i);
            shown.push_back(item->displayName.toStdString() + "/" + item->displayType.toStdString());
        }
        return shown;
    }

    QmlWarnings m_warnings;
    std::unique_ptr<SceneHarness> m_scene;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
