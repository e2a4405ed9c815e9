// The data tree window on a recording tree of about 100,000 nodes (10 groups x 10 series x 100
// sweeps x 9 traces): building its rows, refreshing every row after a mark, and a find that
// searches every row. Baseline: the same number of rows put into the plain item model with
// their display text only, in the same run.
#include "display/TreeDlg.h"

#include "app/CoreProgram.h"
#include "base/ArrayPrims.h"
#include "display/TreeDlgForm.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsInfo.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeModel.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

// The one fixture all benchmarks share. The dialog is constructed with raw pointers to the program
// and the bundle, so both have to outlive it.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Bundle> bundle;
    std::unique_ptr<TreeDlg> dlg;
    int nodes = 0;
};

World* gWorld = nullptr;
bool gOk = true;
// Seconds taken by the last iteration of each benchmark; zero means it has not run. main() prints
// all four but requires only the build and the baseline to be above zero, so a filter leaving
// either out ends in FAILED.
double gBuild = 0, gBaseline = 0, gRefresh = 0, gFind = 0;

int CountRows(const QAbstractItemModel* m, const QModelIndex& parent)
{
    int n = m->rowCount(parent);
    // n grows inside the loop as descendants are added, so the number of direct children is copied
    // to rows first. Testing r < n would ask for children past the last one.
    for (int r = 0, rows = n; r < rows; ++r)
        n += CountRows(m, m->index(r, 0, parent));
    return n;
}

// Fills the world on the first call and hands the same one to later callers. Each benchmark calls
// it ahead of its loop, which keeps this work out of the measured times.
World& Setup()
{
    if (gWorld)
        return *gWorld;
    gWorld = new World;
    Settings::values().maxSamplePoints = 4096;
    // The cast comes before the shift because 1 << 40 does not fit a 32-bit int.
    Settings::values().maxFileBytes = int64_t(1) << 40;
    Settings::values().notebookStore = false;
    ScratchBufferAlloc(1 << 20);
    gWorld->program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    gWorld->program->loadFunctions("Quellograph.glp");
    gWorld->bundle.reset(new Bundle(nullptr));
    if (!gWorld->bundle->createFile(gWorld->dir.filePath(QStringLiteral("big.dat")))) {
        gOk = false;
        return *gWorld;
    }
    PulsTree* tree = gWorld->bundle->pulsTree();
    for (int g = 1; g <= 10; ++g) {
        // The first pass takes the group that is already last in the tree; the other nine are
        // appended, which gives ten in total.
        TreeNode group = g == 1 ? PulsTree::LastGroup() : tree->appendGroup(g);
        for (int s = 0; s < 10; ++s) {
            TreeNode series = PulsTree::NewSeries(group, true);
            for (int w = 0; w < 100; ++w) {
                TreeNode sweep = PulsTree::NewSweep(series, 0);
                for (int t = 0; t < 9; ++t)
                    PulsTree::NewTrace(sweep, 0);
            }
        }
    }
    // The one row a find looks for, near the end.
    Puls::SetField(Puls::sweep(Tree::childNode(Tree::childNode(Tree::lastChild(tree->rootNode()), 10), 99))->Label,
                   "needle");
    gWorld->dlg.reset(new TreeDlg(gWorld->program.get(), gWorld->bundle.get()));
    gWorld->program->registerDialog(gWorld->dlg.get());
    gWorld->program->primePool(true);
    emit gWorld->program->sigGuiReady();
    // A std::function, since the lambda has to call itself. Each call counts its own node plus
    // everything below it; children are numbered from 1.
    std::function<int(TreeNode)> count = [&](TreeNode n) {
        int c = 1;
        for (int i = 1; i <= Tree::childCount(n); ++i)
            c += count(Tree::childNode(n, i));
        return c;
    };
    // The root has no row of its own, so it is taken off: 10 + 100 + 10,000 + 90,000 = 100,110
    // nodes.
    gWorld->nodes = count(tree->rootNode()) - 1;
    return *gWorld;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildRows(benchmark::State& state)
{
    World& w = Setup();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.dlg->newTree(w.bundle->pulsTree()->rootNode());
        gBuild = Seconds(start);
        state.SetIterationTime(gBuild);
    }
    // Checked after the clock has stopped: a build that left rows out would look fast, so the rows
    // are counted recursively against the tree. gOk carries a mismatch to the exit code.
    if (!w.dlg->model() || CountRows(w.dlg->model(), QModelIndex()) != w.nodes) {
        gOk = false;
        state.SkipWithError("rows do not mirror the tree");
    }
    state.counters["nodes"] = w.nodes;
}

void BM_BaselinePlainModel(benchmark::State& state)
{
    World& w = Setup();
    PulsTree* tree = w.bundle->pulsTree();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TreeModel model(QVector<TreeItemData>{TreeItemData{{Qt::DisplayRole, QStringLiteral("root")}}});
        std::function<void(TreeNode, const QModelIndex&)> fill = [&](TreeNode n, const QModelIndex& parent) {
            const int c = Tree::childCount(n);
            if (c <= 0)
                return;
            // Siblings go in with one call. While a row's index is in use below, only its own
            // descendants are inserted, so its position does not shift.
            model.insertRows(0, c, parent);
            for (int i = 1; i <= c; ++i) {
                // Tree children count from 1 and model rows from 0, so child 1 fills row 0.
                const QModelIndex row = model.index(i - 1, 0, parent);
                model.setData(row, QString::fromLatin1(Tree::nodeLabel(Tree::childNode(n, i))));
                fill(Tree::childNode(n, i), row);
            }
        };
        fill(tree->rootNode(), QModelIndex());
        // Read while the model still exists, so destroying it is not part of the baseline.
        gBaseline = Seconds(start);
        state.SetIterationTime(gBaseline);
    }
}

void BM_RefreshAllMarks(benchmark::State& state)
{
    World& w = Setup();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.dlg->syncMarkAll();
        gRefresh = Seconds(start);
        state.SetIterationTime(gRefresh);
    }
}

void BM_Find(benchmark::State& state)
{
    World& w = Setup();
    TreeNode first = Tree::firstChild(w.bundle->pulsTree()->rootNode());
    w.dlg->form().TreeDlg_FindString->setText(QStringLiteral("needle"));
    for (auto _ : state) {
        // Puts the selection back on the first group, outside the timed part, so that the search
        // does not start at an earlier hit.
        w.dlg->selectNode(first);
        const auto start = std::chrono::steady_clock::now();
        w.dlg->find();
        gFind = Seconds(start);
        state.SetIterationTime(gFind);
    }
    // The labelled sweep is child 99 of series 10 in group 10, row 100,091 of 100,110 counting
    // depth first.
    if (w.dlg->current().pathName().trimmed() != QStringLiteral("Sweep_10_10_99")) {
        gOk = false;
        state.SkipWithError("find did not reach the row");
    }
}

// Benchmarks run in the order registered here, so the refresh and the find work on rows that
// BM_BuildRows has made. Manual time reports what SetIterationTime was given.
BENCHMARK(BM_BaselinePlainModel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAllMarks)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool ok = gOk && gBuild > 0 && gBaseline > 0;
    const auto path = std::filesystem::temp_directory_path() / "qg_treedlg.txt";
    std::ofstream out(path, std::ios::app);
    // gWorld is still null if a filter matched no benchmark, hence the fallback to 0.
    out << "nodes " << (gWorld ? gWorld->nodes : 0) << " build_ms " << gBuild * 1e3 << " baseline_ms "
        << gBaseline * 1e3 << " refresh_ms " << gRefresh * 1e3 << " find_ms " << gFind * 1e3 << "\n";
    std::printf("%d nodes: rows %.1f ms (plain model %.1f ms), refresh all %.1f ms, find %.1f ms: %s\n",
                gWorld ? gWorld->nodes : 0, gBuild * 1e3, gBaseline * 1e3, gRefresh * 1e3, gFind * 1e3,
                ok ? "ok" : "FAILED");
    if (gWorld) {
        // The dialog goes first, then the bundle, then the program, all while the QApplication
        // still exists.
        gWorld->dlg.reset();
        gWorld->bundle.reset();
        gWorld->program.reset();
    }
    return ok ? 0 : 1;
}
