// The connected screen's canvas with the program's media items, in a real
// scene (software renderer), against a session that answers from a table:
//   layout_N      a layout change over N tiles (every tile asks for its
//                 place) to the next frame, beside setting the places of N
//                 plain rectangles from C++ to the next frame;
//   drag_frame_N  one pointer move of a dragged tile among N to the next
//                 frame, beside dragging a plain rectangle among N;
//   drag_step     one move through the canvas (hit test, normalising, the
//                 session call), beside the hit test alone.
// Run under an X server: tests/gui/with-x.sh <build>/bench/canvas_bench
#include "CanvasSceneHarness.h"
#include "MediaGeometry.h"
#include "RecordingCanvas.h"
#include "Rounds.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using bench::Median;

namespace {

constexpr int kRounds = 21;

double MsSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// A session that answers the layouts and forgets the commands.
class QuietSession : public test::RecordingSession {
public:
    RESULT MediaDrag(const UUID&, int32_t, float, float) override { return RESULT_OK; }
};

// Counts frames and waits for the next one (bounded).
class Frames {
public:
    explicit Frames(QQuickWindow* window)
    {
        m_connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++m_count; });
    }
    ~Frames() { QObject::disconnect(m_connection); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    void WaitForNext()
    {
        const int target = m_count + 1;
        QElapsedTimer bound;
        bound.start();
        while (m_count < target && bound.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

UUID Id(int i)
{
    return UUID(0x1000 + static_cast<uint32_t>(i), 1, 1, 1);
}

// N tiles in a grid on the on-screen area, shifted by `shift`.
void LayOut(QuietSession& session, int count, float shift)
{
    const int columns = 20;
    for (int i = 0; i < count; ++i) {
        MediaGeometry::Layout layout;
        layout.area = 0;
        layout.x1 = (i % columns) * 0.05f + shift;
        layout.x2 = layout.x1 + 0.04f;
        layout.y1 = 1.0f - (i / columns) * 0.06f - shift;
        layout.y2 = layout.y1 - 0.05f;
        layout.order = -1.0f;
        session.layouts[Id(i)] = layout;
    }
}

// The frame with N tiles from one component in the on-screen area.
struct Scene {
    Scene(const char* tileUrl, const QByteArray& tileQml) : frame(&session), component(frame.view.engine())
    {
        if (tileQml.isEmpty()) {
            component.loadUrl(QUrl(QString::fromLatin1(tileUrl)));
        } else {
            component.setData(tileQml, QUrl());
        }
    }

    void AddTiles(int count, const QmlItemFactory::Properties& properties)
    {
        LayOut(session, count, 0.0f);
        for (int i = 0; i < count; ++i) {
            frame.Add(component, QString::fromStdString(Id(i).ToString()), QStringLiteral("osaObject"), properties);
        }
    }

    QuietSession session;
    test::CanvasSceneHarness frame;
    QQmlComponent component;
};

// The plain reference: rectangles placed from C++, one of them draggable.
const QByteArray kPlainTile =
    "import QtQuick 2.2\n"
    "Rectangle { color: 'white'; border.color: 'red'\n"
    "  MouseArea { anchors.fill: parent; drag.target: parent } }";

void PlacePlain(Scene& scene)
{
    for (size_t i = 0; i < scene.frame.items.size(); ++i) {
        const QString id = QString::fromStdString(Id(static_cast<int>(i)).ToString());
        const QRectF rect = scene.frame.logic->Canvas().getMediaDestPos(id, false);
        scene.frame.items[i]->setPosition(rect.topLeft());
        scene.frame.items[i]->setSize(rect.size());
    }
}

double LayoutChange(Scene& scene, bool plain)
{
    Frames frames(&scene.frame.view);
    frames.WaitForNext();
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        LayOut(scene.session, static_cast<int>(scene.frame.items.size()), (round % 2) * 0.01f);
        QElapsedTimer timer;
        timer.start();
        if (plain) {
            PlacePlain(scene);
        } else {
            emit scene.frame.logic->allPositionsChanged();
        }
        frames.WaitForNext();
        times.push_back(MsSince(timer));
        QTest::qWait(450);  // the tiles' own animations settle
    }
    return Median(times);
}

double DragFrame(Scene& scene)
{
    Frames frames(&scene.frame.view);
    QQuickItem* tile = scene.frame.items.front().get();
    QPoint at = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
    // The press and the moves past the dead zone and Qt's threshold make the
    // tile a dragged one: the start of the drag, not one of its moves.
    QTest::mousePress(&scene.frame.view, Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 0; i < 6; ++i) {
        at += QPoint(8, 0);
        QTest::mouseMove(&scene.frame.view, at);
        frames.WaitForNext();
    }
    std::vector<double> times;
    for (int i = 0; i < kRounds * 2; ++i) {
        at += QPoint(i % 2 == 0 ? 3 : -3, 1);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseMove(&scene.frame.view, at);
        frames.WaitForNext();
        times.push_back(MsSince(timer));
    }
    QTest::mouseRelease(&scene.frame.view, Qt::LeftButton, Qt::NoModifier, at);
    return Median(times);
}

void DragStep()
{
    QuietSession session;
    LayOut(session, 1, 0.0f);
    test::RecordingScene scene;
    MediaCanvas canvas(&session, &scene);
    canvas.onResize();
    const QString id = QString::fromStdString(Id(0).ToString());
    canvas.mediaDragBegin(id, 1, 0.5f, 0.5f);
    constexpr int kMoves = 200000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kMoves; ++i) {
        canvas.mediaDrag(id, 120.0f + static_cast<float>(i % 700), 60.0f + static_cast<float>(i % 400));
    }
    const double stepNs = timer.nsecsElapsed() / static_cast<double>(kMoves);
    const QRectF onScreen = canvas.onScreenRect();
    const QRectF dropZone = canvas.dropZoneRect();
    float sink = 0;
    timer.restart();
    for (int i = 0; i < kMoves; ++i) {
        const QPointF point(120.0f + static_cast<float>(i % 700), 60.0f + static_cast<float>(i % 400));
        sink += MediaGeometry::Locate(point, dropZone, onScreen, point - onScreen.topLeft()).x;
    }
    const double locateNs = timer.nsecsElapsed() / static_cast<double>(kMoves);
    std::printf("drag_step ns=%.0f hit_test_ns=%.0f ratio=%.1f%s\n", stepNs, locateNs, stepNs / locateNs,
                sink < -1 ? " " : "");
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    for (int count : {10, 100, 300}) {
        double tiles = 0;
        double plain = 0;
        double dragTiles = 0;
        double dragPlain = 0;
        {
            Scene scene("qrc:/qml/qml/MediaItem.qml", QByteArray());
            scene.AddTiles(count, {{"userColor", QColor(200, 40, 40)}, {"mediaType", 1}});
            emit scene.frame.logic->allPositionsChanged();
            QTest::qWait(600);
            tiles = LayoutChange(scene, false);
            dragTiles = DragFrame(scene);
        }
        {
            Scene scene(nullptr, kPlainTile);
            scene.AddTiles(count, {});
            PlacePlain(scene);
            plain = LayoutChange(scene, true);
            dragPlain = DragFrame(scene);
        }
        std::printf("layout_%d ms=%.2f plain_ms=%.2f ratio=%.1f\n", count, tiles, plain, tiles / plain);
        std::printf("drag_frame_%d ms=%.2f plain_ms=%.2f ratio=%.1f\n", count, dragTiles, dragPlain,
                    dragTiles / dragPlain);
    }
    DragStep();
    return 0;
}
