#include "analysis/OnlGraph.h"

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "graphics/Graph.h"

#include <limits>

OnlGraph::OnlGraph(ActionPool* actions, OnlEdit* editor, QObject* parent) : QObject(parent), m_editor(editor)
{
    if (editor) {
        connect(editor, &OnlEdit::sigLayoutClear, this, &OnlGraph::wipe);
        connect(editor, &OnlEdit::sigLayoutClearAll, this, &OnlGraph::wipeAll);
    }
    if (actions)
        for (const char* key : {"Analysis1_Wipe", "Analysis2_Wipe"})
            if (actions->actionOf(key))
                actions->connectTrigger(key, this, &OnlGraph::wipeLayout);
}

void OnlGraph::wipe(int graph)
{
    if (graph < 0 || graph >= AnalysisStore::kGraphs)
        return;
    constexpr double L = std::numeric_limits<double>::max();
    AnalysisStore::GraphRecord& r = AnalysisStore::Graph(graph);
    if (r.graph) {
        r.xMin = r.yMin = L;
        r.xMax = r.yMax = -L;
        static_cast<Graph*>(r.graph)->clear();
    }
    r.page = 0;
    for (int c = 0; c < AnalysisStore::kCurves; ++c) {
        r.curveMax[c] = -L;
        r.curveMin[c] = L;
    }
    r.last = r.max = -1;
}

void OnlGraph::wipeAll()
{
    AnalysisStore::SetAnalysisIndex(0);
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        wipe(g);
}

void OnlGraph::wipeLayout()
{
    const auto* action = qobject_cast<const Action*>(sender());
    if (!action)
        return;
    const QByteArray key = action->key();
    const int layout = key == "Analysis1_Wipe" ? 1 : key == "Analysis2_Wipe" ? 2 : 0;
    if (layout == 0) {
        wipeAll();
        return;
    }
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        if (m_editor && m_editor->graphLayout(g) == layout)
            wipe(g);
}
