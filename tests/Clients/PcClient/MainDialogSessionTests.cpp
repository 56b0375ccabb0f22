// The main dialog with a session on the display simulator: locking the
// user's session takes this client's posts off the display and keeps the
// session; quitting ends it.

#include "CriticalSectionLock.h"
#include "DisplaySimulator.h"
#include "MainDialog.h"
#include "PcClientTestSupport.h"
#include "RefHolder.h"
#include "ResourceSets.h"
#include "SessionLockNotifier.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "StateWidgetA.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pcclient_test;
using tavrelo::CriticalSectionLock;
using tavrelo::RefHolder;
using tavrelo::UUID;
using tavrelo::vantorra::client::AuthArguments_t;
using tavrelo::vantorra::client::ClientLayer;

namespace {

const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment<QApplication>);

class MainDialogSessionTest : public ClientTest {
protected:
    void TearDown() override
    {
        ClientTest::TearDown();
        if (m_sim) {
            m_sim->Stop();
        }
    }

    std::unique_ptr<tavrelo::sim::DisplaySimulator> m_sim;
};

TEST_F(MainDialogSessionTest, LockingWithdrawsThePostsAndQuittingDisconnects)
{
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    ASSERT_EQ(m_sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
              tavrelo::RESULT_OK);

    MainDialog dialog("");
    ClientLayer* layer = ClientLayer::GetInstance();
    AuthArguments_t args;
    args.userName = "Tester";
    ASSERT_EQ(layer->ConnectToDisplay(0x7F000001u, m_sim->BasePort(), args), tavrelo::RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return layer->IsConnected(); }));
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_TRUE(layer->IsConnected());
        UUID asked;
        ASSERT_EQ(
            layer->GetPublisher()->Publish(
                tavrelo::vantorra::client::PublishImage_t(TAVRELO_TEST_FIXTURES "/media/post-200x100.png"), asked),
            tavrelo::RESULT_OK);
    }
    ASSERT_TRUE(WaitFor([&] { return m_sim->MediaManager().Elements().size() == 1; }));

    auto* sessionLock = dialog.findChild<tavrelo::platform::SessionLockNotifier*>();
    ASSERT_NE(sessionLock, nullptr);
    emit sessionLock->SessionLocked();
    ASSERT_TRUE(WaitFor([&] { return m_sim->MediaManager().Elements().empty(); }));
    EXPECT_TRUE(layer->IsConnected());

    // The tray menu's quit entry.
    QTimer::singleShot(0, &dialog, [&] { dialog.TrayMenu()->actions()[4]->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { QApplication::exit(99); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
}

// A first run started with an address: the connection to it starts only once
// the first-run screen's Continue is clicked, and the name typed there is
// stored.
TEST_F(MainDialogSessionTest, FirstRunConnectsToTheAddressOnlyAfterContinue)
{
    m_sim = std::make_unique<tavrelo::sim::DisplaySimulator>(tavrelo::sim::SimConfig());
    ASSERT_EQ(m_sim->Start(), tavrelo::RESULT_OK);
    RegisterResourceSets();
    MainDialog dialog("");
    dialog.SetAutoConnectAddress("127.0.0.1", std::to_string(m_sim->BasePort()));
    dialog.SetDockMode(false);
    dialog.ShowUI();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 20000));
    auto* page = dialog.findChild<StateWidgetA*>();
    ASSERT_NE(page, nullptr);
    QQuickView* view = page->View();
    ASSERT_NE(view->rootObject(), nullptr);
    auto* field = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("firstRunNameField"));
    auto* ok = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("firstRunOkButton"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(WaitFor([&] { return field->isVisible(); }));
    EXPECT_FALSE(ok->isEnabled());

    field->setProperty("text", QStringLiteral("Ana"));
    ASSERT_TRUE(WaitFor([&] { return ok->isEnabled(); }));
    // Nothing reaches the display while the screen waits.
    QTest::qWait(500);
    EXPECT_TRUE(m_sim->Users().empty());
    EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());

    const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(WaitFor([&] { return ClientLayer::GetInstance()->IsConnected(); }, 30000));
    ASSERT_EQ(m_sim->Users().size(), 1u);
    EXPECT_EQ(m_sim->Users()[0].displayName, "Ana");
    EXPECT_FALSE(field->isVisible());
    bool firstRun = true;
    ClientLayer::GetInstance()->GetIsFirstRun(&firstRun);
    EXPECT_FALSE(firstRun);
    ClientLayer::GetInstance()->Disconnect();
}

}  // namespace
