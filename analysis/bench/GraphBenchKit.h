// What the online-graph benchmarks set up alike: the settings and function table they start
// from, the analysis method they plot in all twelve graphs, and one sweep of a recording to
// analyse with its stimulus sequence.
#pragma once

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "app/ActionPool.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimTree.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>

#include <cstdint>
#include <initializer_list>

namespace GraphBenchKit {

constexpr int kGraphs = 12;
constexpr int kEntries = 4;

// Scratch of 4,096 points, nothing stored to the notebook, and the analysis storage as a first
// start sets it: 1,024 sweeps, extended as they arrive.
inline void UseFirstStartSettings()
{
    Settings::values().maxSamplePoints = 4096;
    Settings::values().notebookStore = false;
    Settings::values().onlineSweeps = 1024;
    Settings::values().onlineMaxSwp = 100;
    Settings::values().onlineExtend = true;
}

// The pool's function table of just these actions; false when the pool refuses it.
inline bool ReadActions(ActionPool& pool, std::initializer_list<const char*> keys)
{
    QByteArray table = ";FUNCTIONS, v3  bench\n";
    for (const char* key : keys)
        table += QByteArray("      ") + key + "\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    return pool.readFunctions(buffer);
}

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
