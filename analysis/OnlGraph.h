#pragma once
// The online graphs' wipe commands on the analysis' graph table (the runtime records of the
// twelve graphs that the online analysis fills after each sweep): one graph, the graphs of a
// layout window, or all of them. A wiped graph keeps its row storage and starts again with
// the next analysed sweep.
#include <QtCore/QObject>

class ActionPool;
class OnlEdit;

class OnlGraph : public QObject {
    Q_OBJECT
public:
    OnlGraph(ActionPool* actions, OnlEdit* editor, QObject* parent = nullptr);

public slots:
    void wipe(int graph);
    void wipeAll();
    // Bound to "Analysis1_Wipe" and "Analysis2_Wipe": the graphs of that layout window.
    void wipeLayout();

private:
    OnlEdit* m_editor;
};
