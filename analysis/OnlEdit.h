#pragma once
// The analysis editor: the pool of online-analysis methods ("Onl Pool", the file of
// "OnlPool_Setup"), the lists of its methods and of the selected method's functions, and the
// work copy ("Work Tree") of the selected method that every edit changes and the core
// evaluates after each sweep. Changes of the pool itself (write-back, switch, add, delete,
// move, load, merge, save) run as core events in their posting order. One lock guards the pool
// and the work copy: the core holds it for each sweep's evaluation and each core event, the
// window for each edit.
#include "analysis/OnlModel.h"
#include "app/CoreDialog.h"
#include "graphics/GraphType.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <cstdint>
#include <memory>

class ActionPool;
class OnlEditForm;
class OnlEntry;
class OnlGraph;
class OnlPool;
class OnlTree;
class PState;
class QAction;
class QListWidgetItem;
class QMenu;
class QMutex;

namespace Onl {
struct MethodGraph;
}

typedef void* TreeNode;

class OnlEdit : public CoreDialog {
    Q_OBJECT
public:
    static constexpr int kGraphs = 12;
    static constexpr int kMaxMethods = 99;
    static constexpr int kMinCount = 1;
    // The entries of the "Stimulus Control" list ("OnlEdit_OnlineControl").
    enum OnlineControl { UseSelectedMethod = 0, AutomaticStimulusControl = 1, NoAnalysis = 2 };

    explicit OnlEdit(ActionPool* actions, QObject* unused = nullptr);
    ~OnlEdit() override;

    static OnlEdit* instance();
    static QMutex& workLock();

    // ---- core-facing (null or false without an editor) ----
    static bool coreAnalysisOff();
    // The method the analysis evaluates: the first method of the work copy.
    static TreeNode coreCurrentMethod();
    static Onl::MethodRec* coreMethodRecord();
    static bool coreAnalysisTreeExists();
    // Appends a copy of the edited method to the data file's online-analysis tree.
    static bool coreStoreMethodInBundle(bool storeFlag);

    // ---- editor state ----
    OnlEditForm& form() const { return *m_form; }
    OnlModel* model() const { return m_model; }
    OnlPool* pool() const { return m_pool; }
    OnlTree* workTree() const { return m_workTree; }
    TreeNode currentMethod() const { return m_currentMethod; }
    TreeNode currentFunction() const { return m_currentFunction; }
    OnlEntry* entry(int e) const { return e >= 0 && e < 4 ? m_entries[e] : nullptr; }
    int onlineControl() const { return m_onlineControl; }
    // 0 in no layout window, 1 "Graph Layout 1", 2 "Graph Layout 2".
    uint8_t graphLayout(int graph) const;
    // Bit g set: graph g is in that layout window (1 or 2).
    ushort layoutMask(int layout) const;
    // The graph the Graphs page shows.
    int currentGraph() const;
    QByteArray currentMethodName() const;
    bool poolModified() const;
    QString titleText() const;
    void setGraphs(OnlGraph* graphs);

    // ---- list helpers ----
    static QString functionItemText(TreeNode function);
    // After function `removed` (1-based) left the method: references above it move down,
    // references to it become 0; a graph entry that plotted it is switched off.
    static void renumberAfterDelete(TreeNode method, int removed);
    // `order[k]` is the old index of the function now at position k + 1.
    static void renumberAfterMove(TreeNode method, const QVector<int>& order);
    QString uniqueMethodName(const QString& text, int excludedRow) const;

    // The picker of a function code; the program fills it with the function catalogue.
    // Answers false when cancelled. Unset: a function is added with code "Mean".
    using FunctionPicker = bool (*)(QWidget* parent, int& code);
    static void setFunctionPicker(FunctionPicker picker);
    static FunctionPicker functionPicker();

    // ---- function panel (OnlEditFunction.cpp) ----
    // Rows of the trace lists and the values they stand for, with `shown` traces listed.
    static int traceYOfRow(int row, int shown);
    static int rowOfTraceY(int traceY, int shown);
    static int operandBOfRow(int row, int shown);
    static int rowOfOperandB(int operandB, int shown);
    // The codes that find a time point, which other functions may adjust their cursors to.
    static bool isAdjustSource(int code);
    void showFunction();
    void showFunctionControls(bool on);
    void fillCursorLists();
    void refreshFunctionText();
    void labelTraceXList(bool xScaling);
    void copyCursors(TreeNode function, int source);
    void propagateCursors();
    void loadMethodFunctions(const QModelIndex& current, const QModelIndex& previous);
    void readSettings() override;
    void writeSettings() override;

    // What the cyclic-voltammetry method reads of the amplifier layer. Unset: amplifier 0.
    struct CVLinks {
        int (*selectedAmplifier)() = nullptr;
    };
    static CVLinks& cvLinks();

public slots:
    void selectMethod(const QByteArray& name, bool force = false);
    // A new current node of the recording tree: in automatic stimulus control the method its
    // series' stimulus sequence names is selected.
    void selectAutoMethod(TreeNode node);
    // The protocol's analysis step, emitted on the core thread: the graph placement is applied
    // at once, the rest on the GUI thread while the emitting thread waits.
    void processEvent(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                      ushort graphPosition1, ushort graphPosition2);
    void initGUI() override;
    void createModel();
    void methodSelected(const QModelIndex& current, const QModelIndex& previous);
    void functionSelected(const QModelIndex& current, const QModelIndex& previous);
    void saveMethod();
    void openFile();
    void mergeFile();
    void saveFile();
    void saveFileAs();
    void savePool(bool* cancel);
    // With a pool standing in for the file at its path that could not be read, a file chosen
    // by the user (proposed beside that one) becomes the pool's path; false when none was.
    bool choosePathBesideUnread();
    QString unreadPoolPath();
    void addMethod();
    void duplicateMethod();
    void delMethod();
    void addFunction();
    void duplicateFunction();
    void delFunction();
    void editFunction();
    void editMethodName();
    void changeMethodName();
    void changeFunctionName();
    void changeGraphHeader();
    void dataChanged(const QModelIndex& index);
    void finishDragNDrop(const QModelIndex& parent, int first, int last);
    void showMethodMenu(const QPoint& at);
    void showFunctionMenu(const QPoint& at);
    void addMethItem(const QByteArray& name);
    void fillLists();
    void setOnlineControl(int index);
    void enableDialog(bool executing);
    // The protocol's cyclic-voltammetry step (core thread): writes the method "CV" into the
    // pool from the step's parameters and selects it, while the calling thread waits.
    void createCVMethod(const QMap<QByteArray, QVariant>& params);

    // ---- function panel slots ----
    void setCursorKind(int row);
    void setCursorAnker(int row);
    void setCursorLeft(double value);
    void setCursorRight(double value);
    void setXsegOffset(int value);
    void setYsegOffset(int value);
    void setConstant(double value);
    void setSourceValue(int row);
    void setTargetValue(int row);
    void setSourceTraceY(int row);
    void setSourceTraceX(int row);
    void setLeftOp(int value);
    void setRightOp(int value);
    void setToNotebook(bool on);
    void setDoFit(bool on);
    void setRampsOnly(bool on);
    void setBaselineMode(int row);
    void setSearchDir(int row);
    void setIntegerInput(int value);
    void setEquation();
    void editEquation();
    void eqEditDone();
    void crsBounds();
    // Core thread: evaluates the equation posted by setEquation and hands the answer back.
    void coreCheckEquation(const QByteArray& text);
    void layoutClear(int graph);

    // ---- the Graphs and Layout pages ----
    void updateGraphUi(int g);
    void selectGraph(int g);
    void updateGui(bool running);
    void enableGraph(bool on);
    void setOverlay(bool on);
    void setOvrlSweep(bool on);
    void setWrapMode(int mode);
    void setSharedX(bool on);
    void activateEntry(bool on);
    void setEntryTraces(const QString& text, GraphType::Axis axis);
    // An entry row's swatch: the marker dialog of that entry of the current graph.
    void editMarker();
    // The graph settings window on the current graph: on the tab it was left on, on the X or
    // the Y axis's range page, or (a double click in the graph list) on the Data tab.
    void modifyGraph();
    void modifyGraphX();
    void modifyGraphY();
    void showModifyGraph(QListWidgetItem* item);
    void setRootLayouts();
    // Gives a graph's context menu in a layout window the editor's "Modify Graph".
    void addCntxt(QMenu* menu, int graph);
    // The Control window's button of this window follows whether it is shown.
    void opened(const QByteArray& windowName) override;
    void closed(const QByteArray& windowName) override;

    // ---- core events (core thread) ----
    void coreSaveMethod(const QByteArray& text);
    void coreSwitchMethod(const QByteArray& text);
    void coreAddMethod(const QByteArray& text);
    void coreDelMethod(const QByteArray& text);
    void coreMoveMethod(const QByteArray& text);
    void coreLoad(const QByteArray& text);
    void coreLoadDefPool(const QByteArray& text);
    void coreMerge(const QByteArray& text);
    void coreSave(const QByteArray& text);
    void coreUpdateRoot(const QByteArray& text);

signals:
    void sigProcessEvent(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                         ushort graphPosition1, ushort graphPosition2);
    void sigLayoutClear(int graph);
    void sigLayoutClearAll();
    void sigMethodChanged();
    void sigSyncGraph(TreeNode method);
    void sigRedrawAll();
    void sigCreateModel();
    void sigUpdateCursors();
    void sigSelectGraph(int graph);
    void sigAddMethItem(const QByteArray& name);
    void sigSetupCursor(double leftBound, double rightBound, double offset, double segmLen, bool canAdjust);
    void sigEquDone();
    // The equation check's answer: empty when the equation evaluated.
    void sigEquationChecked(const QString& error);
    // Opens the settings of graph g (modal: the emission returns when they are closed).
    void sigEditGraph(int graph);
    // The tab (0 X axis, 1 Y axis, 2 Data) and page the next settings dialog opens on.
    void sigSetGraphTab(int tab, int page = 5);
    void sigEditMarker(int graph, int entry);
    // "Analysis1" or "Analysis2": that window brings its pane in line with its selector.
    void sigLayoutSync(const QByteArray& windowName);

private slots:
    void processOnGui(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                      ushort graphPosition1, ushort graphPosition2);
    void deactivate(const QByteArray& windowName);
    void equationChecked(const QString& error);

private:
    void placeGraphs(ushort window1, ushort window2);
    void postEvent(const QByteArray& text);
    void connectModel(bool on);
    void connectSelection(bool on);
    void selectRow(int row, int poolIndex, const QModelIndex& previous);
    void appendFunctionItem(TreeNode function);
    void updateTitle();
    void refreshGraphList();
    void enableKey(const char* key, bool on);
    bool refused(const QString& text);
    TreeNode lastWorkMethod() const;
    void markModified();
    void bindFunctionPanel();
    Onl::FunctionRec* current() const;
    int currentRow() const;
    // The Graphs and Layout pages.
    void initGraphPage();
    Onl::MethodGraph* currentGraphRec(int g) const;
    void markGraphList(int g);
    void shareXAxis();
    void checkWrap(int g);
    void checkEntry(OnlEntry* row);
    void restyleGraph(int g);
    void connectEntries(bool on);
    void suspendActivation(bool on);
    void syncLayouts(QObject* sender);
    void setLayoutByte(int g, uint8_t layout);
    void setStrip(int layout, ushort value);

    std::unique_ptr<OnlEditForm> m_form;
    QPointer<PState> m_state;
    QPointer<OnlGraph> m_graphs;
    OnlModel* m_model = nullptr;
    OnlPool* m_pool = nullptr;
    OnlTree* m_workTree = nullptr;
    TreeNode m_workRoot = nullptr;
    TreeNode m_currentMethod = nullptr;
    TreeNode m_currentFunction = nullptr;
    OnlEntry* m_entries[4] = {};
    QAction* m_modifyGraph = nullptr;
    int m_onlineControl = AutomaticStimulusControl;
    uint8_t m_layouts[kGraphs] = {};
    bool m_modelConnected = false;
    bool m_selectionConnected = false;
    bool m_entriesConnected = false;
    bool m_listsFilled = false;
    bool m_guiReady = false;
    bool m_poolFromDefaults = false;
    QString m_pendingPath;
    // The equation waiting for the core's check, and where it belongs.
    QByteArray m_pendingEquation;
    int m_pendingCode = 0;
    // Where the open equation editor's text goes back to: the method's label and the function's
    // number, which a deletion in that method moves up or clears (0: the function is gone).
    struct EquationTarget {
        QByteArray method;
        int function = 0;
    };
    std::shared_ptr<EquationTarget> m_equationTarget;
    // Why the oscilloscope's bound cursors were last refused a span (empty once they had one).
    QString m_cursorRefusal;
};
