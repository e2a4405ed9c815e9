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

#include <QtCore/QByteArray>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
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
    // The protocol's cyclic-voltammetry step: selects the method "CV", made when missing.
    void createCVMethod(const QByteArray& name);
    void layoutClear(int graph);
    // The Control window's button of this window follows whether it is shown.
    void opened(const QByteArray& windowName) override;
    void closed(const QByteArray& windowName) override;
    // The graph settings window on the current graph: on the tab it was left on, on the X or
    // the Y axis's range page, or (a double click in the graph list) on the Data tab.
    void modifyGraph();
    void modifyGraphX();
    void modifyGraphY();
    void showModifyGraph(QListWidgetItem* item);
    // An entry row's swatch: the marker dialog of that entry of the current graph.
    void editMarker();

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
    // Each runs its dialog modally: the emission returns when the dialog is closed.
    void sigEditGraph(int graph);
    void sigSetGraphTab(int tab, int page = 5);
    void sigEditMarker(int graph, int entry);

private slots:
    void processOnGui(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                      ushort graphPosition1, ushort graphPosition2);
    void deactivate(const QByteArray& windowName);

private:
    void placeGraphs(ushort window1, ushort window2);
    void postEvent(const QByteArray& text);
    void connectModel(bool on);
    void connectSelection(bool on);
    void selectRow(int row, int poolIndex, const QModelIndex& previous);
    void appendFunctionItem(TreeNode function);
    void fillFunctionItems(const QModelIndex& method);
    void updateTitle();
    void refreshGraphList();
    void enableKey(const char* key, bool on);
    bool refused(const QString& text);
    TreeNode lastWorkMethod() const;
    void markModified();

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
    bool m_listsFilled = false;
    bool m_guiReady = false;
    bool m_poolFromDefaults = false;
    QString m_pendingPath;
};
