#pragma once
// The analysis editor's side of the protocol's analysis step: which method the online
// analysis uses, whether it runs at all ("Stimulus Control"), which graph layout window each
// of the twelve graphs goes to, and the wipe of one graph or of both layouts. The editor's
// window with its method and function lists comes with the rest of the online analysis; this
// object keeps the state those requests change.
#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <cstdint>

class ActionPool;

class OnlEdit : public QObject {
    Q_OBJECT
public:
    static constexpr int kGraphs = 12;
    // The entries of the "Stimulus Control" list ("OnlEdit_OnlineControl").
    enum OnlineControl { UseSelectedMethod = 0, AutomaticStimulusControl = 1, NoAnalysis = 2 };

    explicit OnlEdit(ActionPool* actions, QObject* parent = nullptr);
    ~OnlEdit() override;

    static OnlEdit* instance();
    // The core's question: is the online analysis switched off? (false without an editor)
    static bool coreAnalysisOff();

    int onlineControl() const { return m_onlineControl; }
    // 0 in no layout window, 1 "Graph Layout 1", 2 "Graph Layout 2".
    uint8_t graphLayout(int graph) const;
    QByteArray currentMethodName() const;

public slots:
    void selectMethod(const QByteArray& name, bool force = false);
    // The protocol's analysis step, emitted on the core thread: the graph placement is applied
    // at once, the rest on the GUI thread while the emitting thread waits.
    void processEvent(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                      ushort graphPosition1, ushort graphPosition2);

signals:
    void sigProcessEvent(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                         ushort graphPosition1, ushort graphPosition2);
    void sigLayoutClear(int graph);
    void sigLayoutClearAll();
    void sigMethodChanged();

private slots:
    void processOnGui(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                      ushort graphPosition1, ushort graphPosition2);

private:
    void placeGraphs(ushort window1, ushort window2);
    void setOnlineControl(int index);

    QPointer<ActionPool> m_actions;
    int m_onlineControl = AutomaticStimulusControl;
    uint8_t m_layouts[kGraphs] = {};
};
