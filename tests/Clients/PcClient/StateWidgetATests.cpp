// The page that hosts the QML scene, in a dialog of its own: the scene loads
// with every context property and value type in place, follows the page's
// size, and a closed file dialog gives the keyboard back to the dialog.
#include "ControlUI/SceneHarness.h"
#include "ControlUI/SteppedIncubation.h"
#include "PcClientTestSupport.h"
#include "ResourceSets.h"
#include "StateWidgetA.h"
#include "VantorraConnectingQmlLogic.h"

#include <QDialog>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using pcclient_test::AppEnvironment;
using pcclient_test::ClientTest;
using pcclient_test::WaitFor;
using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::VantorraConnectingQmlLogic;
using tavrelo::vantorra::client::test::QmlWarnings;
using tavrelo::vantorra::client::test::SteppedIncubation;

namespace {

const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment<QApplication>);

class PageTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        RegisterResourceSets();
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
        m_dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(m_dialog.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new StateWidgetA(m_dialog.get());
        layout->addWidget(m_page);
    }
    void TearDown() override
    {
        m_dialog.reset();
        // The process-wide connecting logic goes before the client layer.
        VantorraConnectingQmlLogic::ReleaseInstance();
        ClientTest::TearDown();
    }

    QmlWarnings m_warnings;
    std::unique_ptr<QDialog> m_dialog;
    StateWidgetA* m_page = nullptr;
};

TEST_F(PageTest, SceneLoadsWithItsLogicAndTypesInPlace)
{
    ASSERT_NE(m_page->View()->rootObject(), nullptr);
    m_dialog->resize(700, 450);
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get(), 20000));
    QTest::qWait(300);
    const QStringList warnings = m_warnings.Take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    QQmlComponent component(m_page->View()->engine());
    component.setData("import VantorraQml 1.0\nDisplayInfoQStruct {}\n", QUrl());
    std::unique_ptr<QObject> display(component.create());
    EXPECT_NE(display, nullptr) << component.errorString().toStdString();
}

TEST_F(PageTest, SceneFollowsThePagesSize)
{
    m_dialog->resize(700, 450);
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get(), 20000));
    QQuickItem* root = m_page->View()->rootObject();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(WaitFor([&] { return root->width() == m_page->width() && root->height() == m_page->height(); }));
    m_dialog->resize(900, 600);
    ASSERT_TRUE(WaitFor([&] { return root->width() == m_page->width() && root->height() == m_page->height(); }));
    EXPECT_EQ(m_page->width(), 900);
}

// The program closed while its scene still builds its share screen, share
// menu and leave dialog in the background, with a button caught half made:
// the page goes without a warning.
TEST_F(PageTest, ClosesWithoutAWarningWhileTheSceneStillLoads)
{
    SteppedIncubation incubation;
    m_page->View()->engine()->setIncubationController(&incubation);
    ASSERT_TRUE(incubation.StepUntilHalfBuiltButton(m_page->View()->rootObject()));
    m_dialog.reset();
    const QStringList warnings = m_warnings.Take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(PageTest, ClosedFileDialogGivesTheKeyboardBack)
{
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get(), 20000));
    // The keyboard can only come back to a window the window manager made active.
    m_dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get(), 20000));
    m_page->View()->requestActivate();
    ASSERT_TRUE(WaitFor([&] { return !m_dialog->hasFocus(); }));
    m_page->slotFileSelectorClosed();
    ASSERT_TRUE(WaitFor([&] { return m_dialog->hasFocus(); }));
}

}  // namespace
