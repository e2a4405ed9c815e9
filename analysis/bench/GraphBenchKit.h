// What the online-graph benchmarks set up alike: the analysis method they plot in all twelve
// graphs, and one sweep of a recording to analyse with its stimulus sequence.
#pragma once

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimTree.h"

#include <QtCore/QByteArray>

#include <cstdint>

namespace GraphBenchKit {

constexpr int kGraphs = 12;
constexpr int kEntries = 4;

// The editor's current method with X the sweep count and four entries plotting four values that
// change with it, in every graph with automatic ranges; the values go to the graphs only, not to
// the notebook. Null when the editor has no method.
inline TreeNode SetUpMethod(OnlEdit& editor, bool overlay)
{
    TreeNode method = editor.currentMethod();
    if (!method)
        return nullptr;
    Onl::functionRec(Tree::childNode(method, 1))->code = 0;
    for (int e = 0; e < kEntries; ++e) {
        TreeNode f = editor.workTree()->newFunction(method, 28);
        Onl::functionRec(f)->constant = e + 1;
    }
    for (int n = 1; n <= Tree::childCount(method); ++n)
        Onl::functionRec(Tree::childNode(method, n))->toNotebook = false;
    Onl::MethodRec* m = Onl::methodRec(method);
    for (int g = 0; g < kGraphs; ++g) {
        Onl::MethodGraph& graph = m->graphs[g];
        graph.enabled = true;
        if (overlay)
            graph.overlay = true;
        graph.x.autoRange = graph.y.autoRange = true;
        for (int e = 0; e < kEntries; ++e) {
            graph.entries[e].active = true;
            graph.entries[e].xFunction = 1;
            graph.entries[e].yFunction = int16_t(2 + e);
        }
    }
    return method;
}

// A new recording in `w.file` with one sweep (`w.sweep`) of the default stimulus's last sequence
// (`w.sequence`), and the analysis results allocated for the method's entries; false when any
// of it fails.
template <class World>
bool OpenRecording(World& w)
{
    if (!w.file.open())
        return false;
    w.file.write(QByteArray(256, '\0'));
    w.pul.reset(new PulsTree("Pul", nullptr));
    w.stimulus.reset(new StimTree("Stim"));
    if (!w.pul->newFile(&w.file) || !w.stimulus->makeDefault())
        return false;
    w.sequence = w.stimulus->lastSequence();
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    w.sweep = series ? PulsTree::NewSweep(series, 0) : nullptr;
    return w.sweep && AnalysisStore::AllocResults(kEntries + 1);
}

}  // namespace GraphBenchKit
