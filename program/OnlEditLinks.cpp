#include "program/OnlEditLinks.h"

#include "program/ProgramStart.h"
#include "program/Quellograph.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlGraph.h"
#include "display/Replay.h"
#include "display/TreeDlg.h"
#include "graphics/Graph.h"
#include "protocol/ProtEditor.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeProcs.h"
#include "settings/Setup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <vector>

namespace {

// The core's drawing calls reach a graph on the GUI thread, which alone may change it; a graph
// closed meanwhile is skipped.
template <class F>
void OnGui(void* g, F call)
{
    auto* graph = static_cast<Graph*>(g);
    if (!graph)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call(graph);
        return;
    }
    QPointer<Graph> guarded(graph);
    QMetaObject::invokeMethod(app, [guarded, call] {
        if (guarded)
            call(guarded.data());
    }, Qt::QueuedConnection);
}

OnlEdit* Editor()
{
    return OnlEdit::instance();
}

}  // namespace

namespace OnlEditLinks {

void Install()
{
    // A first start without an analysis file reads the one shipped for the amplifier kind.
    TreeProcs::procs().defaultOnlFile = [] {
        Quellograph* program = ProgramStart::program();
        return program && program->setup() ? program->setup()->defaultOnlFile() : QString();
    };

    AnalysisStore::Links& a = AnalysisStore::links();
    a.currentMethod = &OnlEdit::coreCurrentMethod;
    // A sweep analysed while the data tree stands on a sweep or a trace redraws its graphs.
    a.currentLevel = [] { return int(PulsTree::CurrentLevel()); };
    a.analysisTreeExists = &OnlEdit::coreAnalysisTreeExists;
    a.lockMethod = [](bool hold) {
        if (hold)
            OnlEdit::workLock().lock();
        else
            OnlEdit::workLock().unlock();
    };
    a.graphObject = [](int g) -> void* { return OnlGraph::coreGraph(g); };
    a.addJoined = [](void* g, double x, double y, int e) {
        OnGui(g, [x, y, e](Graph* graph) { Graph::coreAddJoined(graph, x, y, e); });
    };
    a.addUnjoined = [](void* g, double x, double y, int e) {
        OnGui(g, [x, y, e](Graph* graph) { Graph::coreAddUnjoined(graph, x, y, e); });
    };
    a.setRange = [](void* g, double left, double top, double right, double bottom) {
        OnGui(g, [=](Graph* graph) {
            OnlGraph::coreApplyUnits(graph->id);
            Graph::coreSetRange(graph, left, top, right, bottom);
        });
    };
    a.grey = [](void* g) { OnGui(g, [](Graph* graph) { Graph::coreGrey(graph); }); };
    a.setPoints = [](void* g, int e, const double* x, const double* y, int count) {
        std::vector<double> xs(x, x + std::max(count, 0)), ys(y, y + std::max(count, 0));
        OnGui(g, [xs, ys, e](Graph* graph) {
            Graph::coreSetData(graph, e, xs.data(), ys.data(), int(xs.size()), false);
        });
    };

    // A series is analysed with the stimulus it was recorded with: the data file's sequence.
    if (!PulsTree::links().stimEntry)
        PulsTree::links().stimEntry = &StimBndl::Sequence;
    SeriesSetup::links().storeAnalysisMethod = &OnlEdit::coreStoreMethodInBundle;
    a.seriesSequence = [](TreeNode series) { return StimBndl::Sequence(Puls::series(series)->StimIndex); };
    // The analysis writes its lines and boxes as the stimulus generator does.
    a.writeLine = &StimLinks::WriteLine;
    a.writeError = &StimLinks::WriteError;
    a.alert = &StimLinks::Ok;

    // The replay display shows each recorded sweep and analyses it once, unless the analysis
    // is off.
    Replay::Links& r = Replay::links();
    r.analysisOff = &OnlEdit::coreAnalysisOff;
    r.analyseAcquiredSweep = &AnalysisStore::AnalyseAcquiredSweep;
    r.analyseStoredSweep = [](TreeNode sweep, bool newSeries, bool) { AnalysisStore::AnalyseSweep(sweep, newSeries, false); };

    OnlEdit* editor = Editor();
    Quellograph* program = ProgramStart::program();
    auto* tree = program ? qobject_cast<TreeDlg*>(program->findWindow("TreeDlg").data()) : nullptr;
    if (editor && tree) {
        // A node selected, a series acquired or a data file loaded: the method of the series'
        // sequence is taken up. A loaded file reports on the core thread, so the editor gets
        // it queued.
        QObject::connect(tree, &TreeDlg::sigNewNode, editor, &OnlEdit::selectAutoMethod, Qt::UniqueConnection);
        QObject::connect(tree, &TreeDlg::sigSyncOnl, editor, &OnlEdit::sigRedrawAll, Qt::UniqueConnection);
    }

    // The protocol's analysis steps, emitted on the core thread.
    ProtEditor* protocol = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<ProtEditor*>(w))
            protocol = p;
    if (!editor || !protocol)
        return;
    protocol->panelModels.analysisMethods = editor->model();
    QObject::connect(protocol, &ProtEditor::sigSelMethod, editor, &OnlEdit::selectMethod, Qt::QueuedConnection);
    QObject::connect(protocol, &ProtEditor::sigSelMethodBlocking, editor, &OnlEdit::selectMethod,
                     Qt::BlockingQueuedConnection);
    // A cyclic voltammetry starts on graphs of its own: the layouts are cleared.
    QObject::connect(protocol, &ProtEditor::sigOnlLayoutClear, editor, [editor](bool) { emit editor->sigLayoutClearAll(); },
                     Qt::QueuedConnection);
}

}  // namespace OnlEditLinks
