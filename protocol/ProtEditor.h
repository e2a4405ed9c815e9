#pragma once
// The protocol editor: it carries the editor form, owns the protocol pool (its model),
// turns protocol lines into steps, reads and writes the pool's ".pro" file, makes the
// palette's prototype steps and keeps the state that the executor reads under its mutex.
#include "app/CoreDialog.h"
#include "protocol/ProtocolForm.h"

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QKeySequence>

#include <atomic>
#include <functional>

class Action;
class ActionPool;
class DragBox;
class ProtEvent;
class QAbstractItemModel;
class QCheckBox;
class QCompleter;
class Tree;
class ProtocolModel;
class QKeyEvent;
class QMenu;
class QThread;
class QTextStream;
class QUndoCommand;
class QUndoStack;
class QTreeWidgetItem;

class ProtEditor : public CoreDialog {
  Q_OBJECT
 public:
  explicit ProtEditor(ActionPool* program);
  ~ProtEditor() override;

  ProtocolForm* form() { return &m_form; }
  ProtocolModel* protocolModel() const { return m_model; }
  QUndoStack* undoStack() const { return m_undoStack; }

  // ---- pool
  ProtEvent* eventFromLine(const QByteArray& line);
  bool addProtocol(const QByteArray& name, const QList<QByteArray>& lines);
  QModelIndex findProtocol(const QByteArray& name);
  int solutionIndex(int solution) const;
  // The names the pool bears, kept while many names are made unique in a row (a file read):
  // each name is then made unique in constant time, and repeated names do not search again
  // through the numbers already given to them.
  struct ProtocolNames {
    QSet<QByteArray> taken;
    QMap<QByteArray, int> nextSuffix;
  };
  ProtocolNames protocolNames();
  // Makes the name unique in the pool (or in `names`, which then takes it); false when
  // another protocol bore it.
  bool makeUniqueName(QByteArray& name, ProtocolNames* names = nullptr);
  void clearProtocols();
  QModelIndex currentProtocol();
  void setCurrentProtocol(const QModelIndex& index);

  // ---- editing (every user edit is one command on the undo stack)
  // Pushes an edit; refused with a notebook line while a protocol executes or a run holds
  // the pool, since the core thread walks the rows. The command is deleted when refused.
  bool pushEdit(QUndoCommand* command);
  // Whether edits may change the pool now; writes the refusal line when not.
  bool editAllowed(const QString& what);
  void addNewProtocol(QModelIndex* created);
  void duplicateProtocol(const QModelIndex& source, QModelIndex* created);
  void removeProtocol(const QModelIndex& index);
  void duplicateEvent(const QModelIndex& source, QModelIndex* created);
  // An If takes its ElseIf and Else rows along unless withBranches is false (the undo of an
  // inserted If, which found those rows already there).
  void removeEvent(const QModelIndex& index, bool withBranches = true);
  // Copies count rows (all for count <= 0) from row first under source to destination;
  // under the same parent the copies go in front of the sources. Invalid on failure.
  QModelIndex copyEvents(const QModelIndex& source, const QModelIndex& destination, int first, int count);
  // The rows that stand for a row in an edit: a Sweep or CV row is its loop, an If brings
  // its ElseIf and Else rows.
  QModelIndexList editRows(const QModelIndex& row) const;
  void restoreSelection(const QModelIndex& protocol, const QModelIndex& event);
  void updateProtocolLabel(const QModelIndex& index, const QModelIndex& previous = QModelIndex());
  void updateEventLabel(const QModelIndex& index);
  // The next save asks for a file name (the pool file at the path could not be read).
  bool saveNeedsName = false;
  // Macro recording: a Macro step is open for the current burst of control events, and the
  // control whose drag or open list is being written into it.
  bool macroOpen = false;
  QPointer<Action> recordingAction;
  void watchRecordedControl(Action* action, bool start);
  // The start-up load: the pool file of the settings (the default pool at a first start);
  // a pool that cannot be read leaves one "New Protocol".
  void loadStartupPool();
  // The default pool file for a first start (the program's set-up knows the amplifier).
  std::function<QString()> defaultPoolFile;

  // ---- stimulus pool
  // The sequence at a 1-based position of the stimulus pool, and the first one of a name;
  // null without a pool or when there is none.
  void* sequenceAt(int position) const;
  void* sequenceNamed(const QByteArray& name) const;
  // Whether the stimulus editor shows its own copy of pool sequence `record` and that copy
  // failed its check: the pool's record is then the version before the edit.
  bool shownCopyFailed(void* record) const;
  Tree* stimulusPool() const;
  // The pool the acquisition steps use instead of the stimulus editor's (a test's).
  void setStimulusPool(Tree* pool);

  // ---- file
  bool readProtocolFile(const QString& path, bool merge);
  // What the load and merge slots do once a file was chosen.
  bool loadProtocolFile(const QString& path, bool merge);
  void saveChildrenEvents(const QModelIndex& parent, QTextStream& out);
  void showLoadErrors();
  void updateWindowTitle();
  // The notebook whose "new file done" signal delayed load messages wait for; by default
  // the program's window "Notebook".
  void setNotebook(QObject* notebook) { m_notebook = notebook; }

  // ---- palette
  void initCommandPrototypes();
  void hidePaletteEntries();
  // Copies handed out by palette drags: the drop side takes only these, and those of a
  // drag that ended without a drop are reclaimed.
  void issueClone(ProtEvent* clone) { m_issued.insert(clone); }
  bool takeIssuedClone(ProtEvent* clone) { return m_issued.remove(clone); }
  int issuedCount() const { return m_issued.size(); }
  void reclaimIssuedClones();

  // ---- parameter panels
  // The models that the panels show, from the stimulus editor (its sequences), the online-
  // analysis editor (its methods) and the solution editor (its solutions); each may be absent.
  struct PanelModels {
    QPointer<QAbstractItemModel> sequences;
    QPointer<QAbstractItemModel> analysisMethods;
    QPointer<QAbstractItemModel> solutions;
  };
  PanelModels panelModels;
  // Gives the panels what depends on the configuration: completers, per-board and per-trace
  // entries, ranges and units, the per-trace widgets and the window list. Runs once, on the
  // GUI thread, when the program's interface is ready.
  void initParameterPanels();
  // Made by initParameterPanels; entry n - 1 is trace (or buffer) n. The Display and
  // Digital-filter steps get copies of these lists.
  QList<QCheckBox*> traceCheckBoxes;
  QList<QCheckBox*> filterCheckBoxes;
  QList<DragBox*> filterBoxes;
  QList<QCheckBox*> bufferCheckBoxes;
  QList<DragBox*> bufferBoxes;
  // The windows that a Show Dialog step can show or hide: display names in list order, and
  // each name's window key.
  QStringList windowNames;
  QMap<QString, QByteArray> windowMap;
  QCompleter* commandCompleter() const { return m_commandCompleter; }
  QCompleter* valueCompleter() const { return m_valueCompleter; }

  // ---- last key seen (the key that Wait, If and acquisition steps test)
  void setLastKey(const QKeySequence& key);
  QKeySequence lastKey();
  void clearLastKey();

  // ---- executor
  // What the executor needs of the acquisition engine and the stimulus editor; an unset
  // entry does nothing, or answers false.
  struct ExecutorHooks {
    std::function<void()> finishSeries;            // ends the series under acquisition
    std::function<bool()> continuousAcquisition;   // the engine handles a Stop itself
    std::function<bool()> hasStimulusEditor;
    std::function<bool()> hasStimulusPool;
    // Gives the sequence runner the sequence with that number and the averages (0: keep).
    std::function<bool(ProtEvent* runner, int sequence)> setRunnerSequence;
    // Whether the stimulus editor holds its own copy of pool sequence n that failed its check
    // (the pool's copy is then the version before the edit).
    std::function<bool(int sequence)> shownSequenceFailed;
    // The name of the sweep step's stimulus sequence when it records gap-free, else empty.
    std::function<QByteArray(ProtEvent* sweep)> gapFreeSequence;
    // What the cyclic-voltammetry range checks ask of the amplifier and the analysis: the
    // amplifier's auto-ranging step (true when the gain changed; unset: it stays), the n-th
    // latest online-analysis result (unset: none), whether the last sweep was aborted at its
    // break level (unset: no), and the scale of the current-input AD channel (unset: 1).
    std::function<bool(double maximum, double minimum)> autoRange;
    std::function<double(int n)> analysisValue;
    std::function<bool()> sweepAborted;
    std::function<double()> currentInScale;
    // What a condition reads of other subsystems: online-analysis result N (1-based; unset:
    // none, NaN) and the amplifier's monitor value of a parameter kind (unset: a failed read).
    std::function<double(int number)> analysisResult;
    std::function<bool(int kind, double* value)> monitorValue;
  };
  ExecutorHooks hooks;
  // Paces the executor by a command queue (or a stand-in with the same two signals):
  // sigProtEvent ticks it, sigWasSynced counts the user interface's synchronisations.
  void connectQueue(QObject* queue);
  // The thread that runs the ticks; a tick arriving on another thread is handed over.
  void setCoreThread(QThread* thread) { m_coreThread = thread; }
  QThread* coreThread() const { return m_coreThread; }
  // Whether a stimulus editor builds the "CV" sequence on request.
  bool buildsCVSequence() const;

  void setEventIndex(const QModelIndex& index, bool emitSignal);
  bool runOwnsSelection() const;
  void setProtocolIndex(const QModelIndex& index, bool emitSignal);
  // What a Chain does when it runs: its target protocol becomes current, with its first row.
  void openChainTarget(const QByteArray& name);
  bool checkGapFreeInRepeatSweeps();
  // The name of the sweep step's sequence when it records gap-free, else empty.
  static QByteArray SweepGapFreeSequence(ProtEvent* sweep);
  void stopAcquisitionEvents();
  void clearChain();
  void finishOrReturn();
  // The row after a finished block; invalid with *endReached set when the protocol ends.
  QModelIndex nextAfterBlock(QModelIndex block, ProtEvent* blockEvent, bool* endReached);
  bool breakOut(ProtEvent* breakEvent, const QModelIndex& parent, QModelIndex* next, bool* endReached);
  void gotoMark(ProtEvent* gotoEvent);
  QModelIndex leaveAcquisitionLoop(const QModelIndex& row);
  void leaveSeriesOf(const QModelIndex& loopRow);
  void stepEvent();

  QMutex indexMutex;
  bool poolModified = false;
  // The pool came from the defaults on a first start: unedited, it is written to its path at
  // quit without a question, so that later starts find it there.
  bool poolFromDefaults = false;
  bool interactiveLoad = false;
  QStringList loadErrors;
  QPersistentModelIndex protocolIndex;

  QPersistentModelIndex eventIndex;
  QPersistentModelIndex lastExecutedIndex;
  bool executingAtSelection = false;
  bool stepRequest = false;
  bool runningToEnd = false;
  bool sequenceRunning = false;
  // A tick is executing an event; taken by test-and-set, so that a tick arriving while
  // another runs, on any thread, returns at once.
  std::atomic_flag inStep = ATOMIC_FLAG_INIT;
  bool restoreTestPulse = false;
  bool chainPending = false;
  QList<QPersistentModelIndex> chainReturnProtocols, chainReturnEvents;
  QList<QPointer<ProtEvent>> chainEvents;
  QList<QPointer<ProtEvent>> acquisitionEvents;
  int legacySyncCount = 0;
  // The last tick asked the core thread for the next one at the acquisition's own moment.
  bool acquisitionPaced = false;
  // Ticks that ran only once the windows' synchronisations had come: what execution has
  // waited for the windows, however fast or slow they synchronise.
  std::atomic<int> syncWaits{0};
  bool testPulseControlsEnabled = true;
  ProtEvent* sequenceRunner = nullptr;

 signals:
  void sigProtIndex(const QModelIndex& index);
  void sigEventIndex(const QModelIndex& index);
  void sigReadAdcAndUpdate(bool a, bool b, bool c);
  // Requests of the acquisition steps, connected by the program to the stimulus editor and
  // the analysis editor.
  void sigSelSequence(void* sequence);
  void sigSelMethod(const QByteArray& method, bool force);
  void sigSelMethodBlocking(const QByteArray& method, bool force);
  void sigSetPgfEvent(int parameter, int operation, double operand);
  void sigCreateCVSeq(const QMap<QByteArray, QVariant>& params, bool autoRanging);
  void sigCreateCVMethod(const QMap<QByteArray, QVariant>& params);
  void sigOnlLayoutClear(bool on);
  // Requests of the display and analysis steps: to the online-analysis editor (method,
  // usage, wipe, place graphs, window masks), to the data tree (node, direction, marked
  // only, replay, wipe oscilloscope, wipe analysis) and the data tree's row of a sweep.
  void sigOnlEvent(const QByteArray& method, int usage, int wipe, bool setGraphPos, ushort window1, ushort window2);
  void sigReplayEvent(void* node, const QByteArray& what, bool markedOnly, bool replay, bool wipeOscilloscope,
                      bool wipeAnalysis);
  void sigSyncNode(void* node);
  // Requests of the test-pulse and solution steps: the Test Pulse window's handler (direct)
  // and the solution editor's list selections (blocking queued).
  void sigTestPulseEvent();
  void sigIntSolEvent(int index);
  void sigExtSolEvent(int index);
  // The file steps: the data tree selects a node (blocking queued), the program's automatic
  // loading is unhooked around a close (direct), and every executor tick is announced at
  // its start, once the core's queue has run dry (the work a step posted is over by then).
  void sigSelNode(void* node);
  void sigConnectAutoLoad(bool on);
  void sigEventTick();

 public slots:
  void loadProtocol();
  void mergeProtocol();
  bool saveProtocol();
  void saveProtocolAs();
  void savePool(bool* cancel);
  void delayedLoadError();

  // ---- executor
  void readyForEvent();
  void legacySynced();
  void runProtocol(const QModelIndex& index);
  void runSetup();
  void runSeal();
  void runWholeCell();
  void runToEnd();
  void singleStep();
  void runSequence(const QModelIndex& index);
  void setEventSelectionParams(const QModelIndex& index, const QModelIndex& previous);
  void storeCurrentProtocolIndex(const QModelIndex& index, const QModelIndex& previous);
  void updateLastKey(QKeyEvent* event);
  void enableGui(bool executing);
  void setTestPulse(bool on);
  void setRestoreTestPulse(bool on) { restoreTestPulse = on; }
  void enableTestPulseControls(bool on);
  // Once the program's interface is ready: the command queue paces the executor, a double
  // click in the Control window's sequence list acquires that sequence, and the window is
  // disabled while a protocol executes.
  void initGUI() override;

  // ---- editing slots
  void newProtocolQUndo();
  void duplicateProtocolQUndo();
  void deleteProtocolQUndo();
  void editProtocolName();
  void insertCommand(QTreeWidgetItem* item, int column);
  void duplicateCommandQUndo();
  void deleteCommandQUndo();
  void undoEdit();
  void redoEdit();
  void setUndoToolTip(const QString& text);
  void setRedoToolTip(const QString& text);
  void setUndoEnabled(bool on);
  void setRedoEnabled(bool on);
  void setUndoLimit(int limit);
  void showCommands(const QModelIndex& index, const QModelIndex& previous);
  void showParameters(const QModelIndex& index, const QModelIndex& previous);

  // ---- macro recording
  void toggleMacroRecording(bool on);
  void recordMacro(const QByteArray& text);
  void reinitRecording();

  // ---- window: the tweaks pane, the "Protocol" settings, the context menus, the Control
  // window's protocol list and the runs the test-pulse window starts by name
 public:
  bool showTweaks = false;
  int undoLimit = 10;
  // A protocol (the test pulse's "#" names) or a stimulus sequence by name: with run false
  // only whether it exists (and, for a sequence, may run); with run true it is started.
  bool runProtocolByName(const QByteArray& name, bool run);
  bool runSequenceByName(const QByteArray& name, bool run);
  void buildContextMenus();
  QMenu* protocolMenu() const { return m_protocolMenu; }
  QMenu* eventMenu() const { return m_eventMenu; }
  QSize storedMinimumSize() const { return m_minimumSize; }
 public slots:
  void toggleTweaks(bool show);
  void readSettings() override;
  void writeSettings() override;
  void showContextMenu(const QPoint& position);
  void syncProtocol(const QModelIndex& current, const QModelIndex& previous);
  void opened(const QByteArray& windowName) override;
  void closed(const QByteArray& windowName) override;
 private:
  void refreshUndoControls();
  QSize m_minimumSize;
  QMenu* m_protocolMenu = nullptr;  // children of the two views
  QMenu* m_eventMenu = nullptr;

 protected:
  // The question at quit: 1 "Save", 2 "Don't Save", 3 "Cancel", 0 the box was closed.
  virtual int askSavePool();
  QObject* notebook() const;

 private:
  void setProtocolIndex(const QModelIndex& index);
  void tick();
  bool runBlocked() const;
  void runNamed(const QByteArray& name);
  void startRun(bool toEnd);
  void holdTestPulse();
  void endExecution();
  // Seconds until an acquisition under way can go on (0: at once); negative when the usual
  // pace holds. paceAcquisition asks the core thread for its next tick then.
  double acquisitionDue();
  void paceAcquisition();
  QThread* m_coreThread = nullptr;

  void initTraceWidgets(int traces);
  void wireEditing();

  ProtocolForm m_form;
  QCompleter* m_commandCompleter = nullptr;
  QCompleter* m_valueCompleter = nullptr;
  ProtocolModel* m_model = nullptr;
  QUndoStack* m_undoStack = nullptr;
  QPointer<QObject> m_notebook;
  QPointer<Tree> m_stimPool;
  QSet<ProtEvent*> m_issued;
  QMutex m_keyMutex;
  QKeySequence m_lastKey;
};
