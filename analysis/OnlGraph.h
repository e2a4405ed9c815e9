#pragma once
// The manager of the twelve online graphs: binds a Graph to each viewport a graph layout
// window announces, pushes a graph's settings of the current method to it (axes, units,
// header, the style and names of its four entries), computes the range it shows (the current
// range or the wrap page) and clears graphs on the wipe commands. The runtime records of the
// graphs are the analysis storage's table, which the core fills after each sweep; the plain
// core-facing functions reach it through the one manager of the process. It also runs the
// graph settings window and the marker dialog of a graph's entries.
#include "acquisition/AnalysisStore.h"
#include "graphics/GraphType.h"
#include "graphics/WorldRange.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class ActionPool;
class Graph;
class OnlEdit;
class OnlGraphSettings;
class OnlMarker;
class Viewport;

namespace Onl {
struct MethodGraph;
}

using OnlGraphState = AnalysisStore::GraphRecord;

class OnlGraph : public QObject {
    Q_OBJECT
public:
    static constexpr int kGraphs = AnalysisStore::kGraphs;

    OnlGraph(ActionPool* actions, OnlEdit* editor, QObject* parent = nullptr);
    ~OnlGraph() override;

    static OnlGraph* instance();

    // ---- core-facing (each answers the bracketed value without a manager) ----
    static OnlGraphState* graphRecord(int g);   // [null]; null too for g outside 0..11
    static bool coreGraphUsed(int g);           // [false]
    static bool coreAllEmpty();                 // [false]
    static int coreLastRow(int g);              // [0]
    static void coreRestart(int g);
    static void coreRedrawAll();
    static void coreInitRange(int g);
    // The analysis storage learns a function's unit from the first sweep it analyses; graph g's
    // axes take the units their functions have now (on the GUI thread).
    static void coreApplyUnits(int g);
    // The graph object bound to graph g, for the analysis storage's drawing calls.
    static Graph* coreGraph(int g);

    TreeNode method() const { return m_method; }
    bool isActive(int g) const { return g >= 0 && g < kGraphs && m_active[g]; }
    void initRange(int g, bool apply);
    void initParam(int g);
    void setupEntry(int g, int e);
    // The colour index entry e of graph g draws in.
    int entryColour(int g, int e) const;
    // The axis units of graph g from its used entries' functions.
    void applyUnits(int g);
    // The unit an axis shows for a function.
    static QByteArray unitOf(TreeNode function);
    OnlGraphSettings* settings() const;
    OnlMarker* marker() const;

public slots:
    void redraw(int graf, int entry = -1);
    void syncGraph(TreeNode method);
    void redrawAll();
    void remGraph(int g);
    void addGraph(Viewport* view);
    void wipeAll();
    // Bound to "Analysis1_Wipe" and "Analysis2_Wipe": the graphs of that layout window;
    // any other key wipes all.
    void wipeLayout();
    void wipe(int g);
    void newRange(worldRange range, int g);
    void initGUI();
    // The settings window: the tab (0 "X Axis", 1 "Y Axis", 2 "Data") and, for an axis tab,
    // its page (0 "Range", 1 "Plot", 2 "View"; any other leaves the page) it opens on next.
    void setGraphTab(int tab, int page = 5);
    void setXTab(int page);
    void setYTab(int page);
    void select(int g);
    // Runs the settings window modally on graph g; returns when it is closed.
    void editGraph(int g);
    // An axis's "Modify": the selected graph on the range page of that axis.
    void editAxis(GraphType::Axis axis);
    // Runs the marker dialog modally on entry e of graph g.
    void editMarker(int g, int e);

signals:
    // A graph's range was changed in the graph.
    void sigSyncEdit(int g);
    void sigSaveMeth();

private:
    Onl::MethodGraph* graphOf(int g) const;
    TreeNode functionOf(int index) const;
    int layoutOf(int g) const;
    void updateActive();
    // The word in graph g's view while it has nothing to draw: not in use, or no entry.
    void showNote(int g);
    void wipeKeepingIndex(int g);

    ActionPool* m_actions;
    OnlEdit* m_editor;
    TreeNode m_method = nullptr;
    bool m_active[kGraphs] = {};
    QPointer<OnlGraphSettings> m_settings;
    QPointer<OnlMarker> m_marker;
};
