// One redraw of the stimulus picture for the largest picture the editor draws often: 16
// output channels of 50 segments whose levels step over 1,000 sweeps, all channels and all
// sweeps (picture mode 3), into a real graphics window. Baseline: the same sequence with 1
// sweep. Goal: under 100 ms.
#include "acquisition/StimPreview.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace Stim;

namespace {

constexpr int kChannels = 16;
constexpr int kSegments = 50;

// seq is a node of tree, so the two are kept together; moving a Big hands over the owner and
// leaves the node usable.
struct Big {
    std::unique_ptr<StimTree> tree{new StimTree("Bench")};
    TreeNode seq = nullptr;
};

Big makeSequence(int sweeps)
{
    Big b;
    TreeNode root = b.tree->newNode(nullptr);
    b.seq = b.tree->newNode(root);
    b.tree->initSequence(b.seq, "Big");
    SequenceRec* q = seqRec(b.seq);
    q->sampleInterval = 1e-4;
    q->sweeps = sweeps;
    q->dataStartSegment = 1;
    for (int c = 1; c <= kChannels; ++c) {
        TreeNode ch = b.tree->newChannel(b.seq);
        ChannelRec* r = chanRec(ch);
        r->daMode = AnalogOutput;
        // Sixteen channels share DA numbers 0 to 7: channel 9 gets (9 - 1) % 8 = 0 again.
        r->daChannel = int16_t((c - 1) % 8);
        r->flags = 0;
        r->adMode = AdOff;
        r->linkedChannel = c;
        r->relYSegment = 2;
        r->compressFactor = 1;
        // Tops the channel up to the wanted count, so any segments newChannel has already made are
        // counted and not added on top.
        while (Tree::childCount(ch) < kSegments)
            b.tree->newSegment(ch);
        for (int i = 1; i <= kSegments; ++i) {
            SegmentRec* s = segRec(Tree::childNode(ch, i));
            s->segClass = i % 5 == 0 ? Ramp : Constant;
            s->storeKind = 1;
            s->voltSource = 0;
            // 2 ms at 0.1 ms per sample is 20 samples, so 50 segments make 1,000 samples per
            // sweep.
            s->duration = 2e-3;
            s->durIncFactor = 1;
            s->durInc = 0;
            s->voltage = 0.01 * (i % 7);
            s->voltIncFactor = 1;
            // The factor of 1 leaves the step to the increment alone: over 1,000 sweeps a level
            // climbs by 999 * 1e-5, about 0.01, so the sweeps do not fall on one another.
            s->voltInc = 1e-5;
        }
    }
    return b;
}

// The window is built on a pointer to the view. Members are destroyed in reverse order, so the
// window goes before the view it draws into; keep the view declared first.
struct Picture {
    Viewport view{nullptr, 0, false};
    std::unique_ptr<GraphicsWindow> window;
    Picture()
    {
        view.resize(800, 140);
        window.reset(new GraphicsWindow(&view, 0));
        window->completeLayout();
    }
};

// Negative times and zero items mean "not measured"; main relies on this to tell a skipped run
// from a fast one.
double gFull = -1, gBaseline = -1, gFirst = -1, gPaint = -1;
int gItems = 0;

double redraw(TreeNode seq, TreeNode active, Picture& p)
{
    const auto t0 = std::chrono::steady_clock::now();
    StimPreview::Preview(3, seq, active, p.window.get());
    // Events are handled inside the timed span, so work the drawing leaves to the event loop
    // counts towards the redraw.
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The editor redraws a shown picture on every edit: the first drawing (fresh memory for
// every path) is reported beside it, and the painting of the result into an image too.
void run(benchmark::State& state, int sweeps, double& seconds)
{
    Big b = makeSequence(sweeps);
    Picture p;
    TreeNode active = Tree::childNode(b.seq, 1);
    const double first = redraw(b.seq, active, p);
    // The measured time is set by hand because building the sequence, the window and the first
    // drawing must stay out of it. With several iterations, seconds would hold the last one.
    for (auto _ : state) {
        const double dt = redraw(b.seq, active, p);
        state.SetIterationTime(dt);
        seconds = dt;
    }
    // Only the run with many sweeps fills these values. Without a scene gItems stays 0, and main
    // then reports failure.
    if (sweeps > 1 && p.view.scene()) {
        gFirst = first;
        gItems = p.view.scene()->items().size();
        QImage image(p.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The clock starts after the image is allocated and filled, so only the rendering is
        // timed.
        const auto t0 = std::chrono::steady_clock::now();
        p.view.render(&painter);
        gPaint = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

void BM_RedrawOneSweep(benchmark::State& state) { run(state, 1, gBaseline); }
void BM_Redraw1000Sweeps(benchmark::State& state) { run(state, 1000, gFull); }

BENCHMARK(BM_RedrawOneSweep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw1000Sweeps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void install()
{
    // The reference matters: the entries must land in the table the preview draws through, which
    // has to be filled before any benchmark runs.
    StimPreview::Draw& d = StimPreview::draw();
    d.clear = &GraphicsWindow::coreClear;
    d.setRange = &GraphicsWindow::coreSetRange;
    d.setColor = &GraphicsWindow::coreSetColor;
    d.altColor = &GraphicsWindow::coreGreyIndex;
    d.setLineStyle = &GraphicsWindow::coreSetLineStyle;
    d.line = &GraphicsWindow::coreLine;
    d.polylines = &GraphicsWindow::corePolylines;
    d.shade = &GraphicsWindow::coreShade;
    d.text = &GraphicsWindow::coreText;
    d.pixelSize = &GraphicsWindow::coreResolution;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is constructed, so this has to come first.
    // A platform already chosen in the environment is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto path = std::filesystem::temp_directory_path() / "qg_stimpreview.txt";
    // Appending keeps the results of earlier runs, one line per run.
    std::ofstream out(path, std::ios::app);
    out << "redraw_16x1000x50_ms " << gFull * 1e3 << " baseline_1_sweep_ms " << gBaseline * 1e3 << " first_ms "
        << gFirst * 1e3 << " paint_ms " << gPaint * 1e3 << " items " << gItems << "\n";
    // Both benchmarks must have run, so filtering one out gives exit code 1. Missing the 100 ms
    // goal is only printed and still exits with 0.
    const bool ok = gFull > 0 && gBaseline > 0 && gItems > 0;
    std::printf("Redraw of 16 x 1000 x 50: %.1f ms (%d items; first drawing %.1f ms, painting %.1f ms); 1 sweep "
                "baseline %.1f ms; goal 100 ms: %s\n",
                gFull * 1e3, gItems, gFirst * 1e3, gPaint * 1e3, gBaseline * 1e3,
                ok ? (gFull < 0.1 ? "met" : "missed") : "FAILED");
    return ok ? 0 : 1;
}
