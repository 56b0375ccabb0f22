// The display folder browser on the simulator's public folder: folders
// first, sizes and dates, a folder opened by a click, and a display-side
// video shared through the media share.

#include "../ClientLayer/ClientLayerSessionTest.h"
#include "MediaShare.h"
#include "PcClientTestSupport.h"
#include "ServerDirectoryDialog.h"
#include "SimFileEnumerator.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

namespace {

// 7 March 2016, 12:00 UTC.
constexpr uint64_t kModifiedMs = 1457352000000ull;

// Reads the tree's top-level rows as the user sees them, four columns each and in the order shown,
// so comparing the result checks the sorting as well as the texts.
std::vector<std::vector<std::string>> Rows(QTreeWidget* tree)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        for (int column = 0; column < 4; ++column) {
            row.push_back(tree->topLevelItem(i)->text(column).toStdString());
        }
        rows.push_back(row);
    }
    return rows;
}

void ClickRow(QTreeWidget* tree, int row)
{
    // The row's rectangle comes from the view's layout, which may still be pending for rows just
    // added; laying out now makes the rectangle valid before it is used.
    tree->doItemsLayout();
    const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
    // An item view takes its mouse events on the viewport, and the rectangle is in the viewport's
    // coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

class FolderBrowserTest : public ClientLayerSessionTest {
protected:
    void SetUp() override
    {
        ClientLayerSessionTest::SetUp();
        layer->SetIsFirstRun(false);
        StartSim();
        // The files are given with b before a, so the order a, b that the test expects cannot come
        // from here. The sizes are chosen for their units: 1536 bytes is 1.5 KB and 3 * 1048576 is
        // 3.0 MB.
        tavrelo::sim::SimFolder top;
        // A name from the display is shown as it is, never as markup.
        top.files = {{"b.mp4", "b.mp4", kModifiedMs, 1536}, {"a.mp4", "a.mp4", kModifiedMs, 3 * 1048576}};
        top.directories = {{"<b>lobby", "<b>lobby"}};
        sim->FileEnumerator().SetFolder("", top);
        tavrelo::sim::SimFolder lobby;
        // The first text is the name shown in the row, the second the path from the public folder,
        // which the test later looks for in the stream.
        lobby.files = {{"loop.mp4", "<b>lobby/loop.mp4", kModifiedMs, 100}};
        sim->FileEnumerator().SetFolder("<b>lobby", lobby);
        // Registered before the session starts, so the receiver is in place when the client first
        // writes to a media stream.
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
                  RESULT_OK);
        ConnectAndWaitForSession();
        share.Attach(new MediaShare());
        share->SetDisplayFolderBrowserFactory(
            []() -> std::unique_ptr<IDisplayFolderBrowser> { return std::make_unique<ServerDirectoryDialog>(0, 0); });
    }
    void TearDown() override
    {
        // Made last in SetUp, the share is let go first, before the base class takes its part
        // down.
        share.Reset();
        ClientLayerSessionTest::TearDown();
    }

    // Runs `use` on the browser once it is up.
    void WithBrowser(std::function<void(ServerDirectoryDialog*)> use)
    {
        // Must be called before the browser is opened, since opening it holds the caller. Each try
        // that finds no exposed browser queues another 50 ms later, and `use` runs once.
        QTimer::singleShot(50, [this, use] {
            // The cast gives null when no modal widget is up and also when the modal one is
            // something else; both mean trying again.
            auto* browser = qobject_cast<ServerDirectoryDialog*>(QApplication::activeModalWidget());
            if (browser == nullptr || !QTest::qWaitForWindowExposed(browser, 100)) {
                WithBrowser(use);
                return;
            }
            use(browser);
        });
    }

    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    RefHolder<MediaShare> share;
};

TEST_F(FolderBrowserTest, ListsTheDisplaysFolderAndSharesAVideoFromIt)
{
    // Made from the same instant in local time, so the expected day is right in whatever time zone
    // the test runs.
    const std::string date =
        QDateTime::fromMSecsSinceEpoch(kModifiedMs).toLocalTime().toString(QStringLiteral("MMM d yyyy")).toStdString();
    std::vector<std::vector<std::string>> topRows;
    std::vector<std::vector<std::string>> lobbyRows;
    std::string lobbyLabel;
    bool plainLabel = false;
    bool openEnabled = true;
    // These steps run while the browser is up, inside the share call further down. They copy what
    // they see into the locals above, because the browser's widgets are not there to ask
    // afterwards.
    WithBrowser([&](ServerDirectoryDialog* browser) {
        auto* tree = browser->findChild<QTreeWidget*>(QStringLiteral("mTvFiles"));
        topRows = Rows(tree);
        // The display names the folder it listed in the listing's end.
        sim->FileEnumerator().SetDoneText("<b>lobby");
        // Row 0 is the folder, as folders come first. The rows are read right after the click, so
        // the new listing has to be in the tree by the time the click returns.
        ClickRow(tree, 0);
        lobbyRows = Rows(tree);
        auto* label = browser->findChild<QLabel*>(QStringLiteral("mLblCurrFolder"));
        lobbyLabel = label->text().toStdString();
        plainLabel = label->textFormat() == Qt::PlainText;
        auto* open = browser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        openEnabled = open->isEnabled();
        // The tree now lists the lobby folder, so row 0 is loop.mp4; choosing it comes after the
        // button's state was read with nothing chosen.
        ClickRow(tree, 0);
        open->click();
        // A browser still up here is a failure below, not a hang.
        if (browser->isVisible()) {
            browser->reject();
        }
    });
    // Opens the browser and returns once it has closed, so the values stored by the steps above
    // are ready for the checks below.
    EXPECT_FALSE(share->sharePublicMediaFile());

    const std::vector<std::vector<std::string>> expectedTop = {
        {"<b>lobby", "Folder", "--", "--"},
        {"a.mp4", "mp4", "3.0 MB", date},
        {"b.mp4", "mp4", "1.5 KB", date},
    };
    EXPECT_EQ(topRows, expectedTop);
    EXPECT_EQ(lobbyRows, (std::vector<std::vector<std::string>>{{"loop.mp4", "mp4", "100 B", date}}));
    EXPECT_EQ(lobbyLabel, "<b>lobby");
    // The label's text reads back the same in either format; only the plain format shows that
    // "<b>" is drawn as characters and not taken as bold.
    EXPECT_TRUE(plainLabel);
    // Nothing is chosen until a file is.
    EXPECT_FALSE(openEnabled);

    // The display plays its own file: the element is asked for by its path.
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return sim->MediaManager().Elements().size() == 1; }));
    const tavrelo::sim::SimMediaElement element = sim->MediaManager().Elements().front();
    EXPECT_EQ(element.mediaType, GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE]);
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return !streams->Writes(element.id).empty(); }));
    // The payload must hold the whole path, folder included, as the name alone would not tell the
    // display where its file is.
    EXPECT_NE(streams->Writes(element.id).front().payload.find("<b>lobby/loop.mp4"), std::string::npos);
}

}  // namespace
