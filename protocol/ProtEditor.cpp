/*
 * Sets up the protocol editor window and keeps the small shared state that the rest of the program
 * reads from it. The constructor puts one ProtocolModel behind both the protocol list and the step
 * tree, creates the undo stack and fills two of the executor hooks; the link tables above it look
 * the editor up through RunningWindow. Sequence lookups go through stimulusPool(), and names
 * through makeUniqueName(). The current protocol and the last key each have their own mutex, so
 * both are meant to be reached through their accessors. At quit, savePool() decides whether the
 * pool is written and whether the quit goes on.
 */
#include "protocol/ProtEditor.h"
#include "app/RunningWindow.h"

#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "base/LinkRegister.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSimpleEvents.h"
#include "protocol/ProtSweep.h"
#include "acquisition/SeriesSetup.h"
#include "trees/StimPool.h"
#include "protocol/ProtocolDelegates.h"
#include "protocol/ProtocolModel.h"
#include "settings/Setup.h"

#include <QApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaMethod>
#include <cmath>
#include "app/ActionPool.h"
#include <QtCore/QMutexLocker>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QUndoStack>

#include "protocol/HCommandTree.h"

namespace {
// Callers must test the result, since it is null while no editor runs; the cast passes a null
// pointer through unchanged.
ProtEditor* RunningEditor() { return static_cast<ProtEditor*>(RunningWindow::Of<ProtEditor>()); }
}  // namespace
QG_LINK_TABLE("ProtEditor.hooks", RunningEditor() ? &RunningEditor()->hooks : nullptr,
              finishSeries, continuousAcquisition, hasStimulusEditor, hasStimulusPool, setRunnerSequence,
              shownSequenceFailed,
              gapFreeSequence, autoRange, analysisValue, sweepAborted, currentInScale, analysisResult,
              monitorValue);
QG_LINK_TABLE("ProtEditor.panelModels", RunningEditor() ? &RunningEditor()->panelModels : nullptr,
              sequences, analysisMethods, solutions);
// The initialiser runs the registration at static initialisation, and the variable exists only to
// trigger it. The lambda pushes exactly one slot in either case: without an editor it is a
// placeholder, and the false result tells that the real member could not be reached.
[[maybe_unused]] static const bool kPoolFileJoined =
    LinkRegister::JoinEntries("ProtEditor", "defaultPoolFile", [](std::vector<LinkRegister::Slot>& out) {
      const ProtEditor* editor = RunningEditor();
      out.push_back(editor ? LinkRegister::SlotOf(editor->defaultPoolFile) : LinkRegister::Slot{true, false, 0});
      return editor != nullptr;
    });
QG_LINK_SIGNALS("ProtEditor", &RunningWindow::Of<ProtEditor>, sigConnectAutoLoad, sigIntSolEvent, sigExtSolEvent,
                sigSyncNode, sigSelNode, sigReplayEvent, sigSelMethod, sigSelMethodBlocking, sigOnlEvent,
                sigCreateCVMethod, sigOnlLayoutClear, sigSetPgfEvent, sigCreateCVSeq, sigSelSequence,
                sigTestPulseEvent, sigReadAdcAndUpdate);

ProtEditor::ProtEditor(ActionPool* program) : CoreDialog(program) {
  m_form.setupUi(this);
  setName(objectName().toLatin1());
  // The editor handles its own keys; its window events are no business of the core.
  disconnectCoreEvents();
  m_minimumSize = minimumSize();
  resize(m_minimumSize);
  // The list and the tree share this model: top-level rows are protocols and the rows below them
  // are steps. setCurrentProtocol() narrows the tree to one protocol by changing its root index.
  m_model = new ProtocolModel(QVector<TreeItemData>{TreeItemData{{Qt::DisplayRole, QStringLiteral("Protocol")}}}, this);
  m_model->setParent(this);
  m_form.protocolTree->setModel(m_model);
  m_form.protocolList->setModel(m_model);
  m_form.protocolTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_form.protocolTree->header()->setStretchLastSection(false);
  m_form.protocolTree->setItemDelegate(new HighlightedEventDelegate(m_form.protocolTree));
  m_form.protocolList->setItemDelegate(new ProtocolNameDelegate(m_form.protocolList));
  // Each drop target draws its own marker over the application's style; a view does not own
  // its style, so the view is made its parent.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_form.protocolTree),
                                  static_cast<QAbstractItemView*>(m_form.protocolList)}) {
    auto* style = new DropIndicatorStyle();
    style->setParent(view);
    view->setStyle(style);
  }
  m_undoStack = new QUndoStack(this);
  // QUndoStack accepts a new limit only while it is empty, so this has to come before any edit is
  // pushed.
  m_undoStack->setUndoLimit(undoLimit);
  wireEditing();
  // The protocol list's menu; the entries of the protocol keys join it once the window's
  // controls are bound. Registered now, so that the pool binds "Edit Name" to its key.
  m_protocolMenu = new QMenu(QStringLiteral("Protocol"), m_form.protocolList);
  m_protocolMenu->setObjectName(QStringLiteral("Protocol"));
  m_protocolMenu->addAction(QStringLiteral("Edit Name"))->setObjectName(QStringLiteral("Protocol_Name"));
  m_protocolMenu->addSeparator();
  if (program && !program->isClosed()) program->registerDialog(m_protocolMenu);
  ProtEvent::registerMetaType();
  // The parameter maps of the CV requests may cross threads.
  qRegisterMetaType<QMap<QByteArray, QVariant>>("QMap<QByteArray,QVariant>");
  // The step that acquires a sequence outside any protocol; runSequence names the sequence.
  sequenceRunner = eventFromLine("Series: \"\"");
  hooks.finishSeries = [] {
    if (!SeriesSetup::CurrentSeries()) return;
    bool done = false;
    SeriesSetup::EndSeries(done, true);
  };
  // The position is 1-based, as in sequenceAt(). A runner that is not a ProtSweep, or a position
  // without a record, gives false before anything in the runner has changed.
  hooks.setRunnerSequence = [this](ProtEvent* runner, int position) {
    auto* series = qobject_cast<ProtSweep*>(runner);
    void* record = sequenceAt(position);
    if (!series || !record) return false;
    series->resetRun();
    series->setSequence(record);
    const double averages = ProtSweep::controlAverage(this->program());
    // Rounds to the nearest whole number, so 2.6 gives 3. A control value of zero or below skips
    // the call and leaves the step's own averages in place.
    if (averages > 0) series->setAverages(int(std::floor(averages + 0.5)));
    return true;
  };
}

// ---------------------------------------------------------------- stimulus pool

bool ProtEditor::buildsCVSequence() const {
  // There is no separate flag: the answer follows the signal's connections, so connecting or
  // disconnecting a receiver changes it at once.
  return isSignalConnected(QMetaMethod::fromSignal(&ProtEditor::sigCreateCVSeq));
}

// The pool is held by a QPointer and is not owned here. Passing null goes back to
// StimPool::current.
void ProtEditor::setStimulusPool(Tree* pool) { m_stimPool = pool; }

// Looked up afresh on each call. When a pool given by setStimulusPool() has been destroyed, its
// QPointer reads null and the lookup falls back to StimPool::current.
Tree* ProtEditor::stimulusPool() const {
  if (m_stimPool) return m_stimPool.data();
  return StimPool::current.data();
}

void* ProtEditor::sequenceAt(int position) const {
  Tree* pool = stimulusPool();
  return pool ? pool->rootChild(position) : nullptr;
}

void* ProtEditor::sequenceNamed(const QByteArray& name) const {
  Tree* pool = stimulusPool();
  return pool ? pool->findByLabel(name) : nullptr;
}

bool ProtEditor::shownCopyFailed(void* record) const {
  Tree* pool = stimulusPool();
  if (!record || !pool || !hooks.shownSequenceFailed) return false;
  // The hook wants a position, not a record, so the record is first searched among the root
  // children, which count from 1. A record that is not a root child of this pool gives false
  // without asking the hook.
  for (int i = 1; i <= pool->rootChildCount(); ++i)
    if (pool->rootChild(i) == record) return hooks.shownSequenceFailed(i);
  return false;
}

ProtEditor::~ProtEditor() {
  // The stack goes first: its commands hold rows and steps, and its signals reach the form.
  m_undoStack->disconnect(this);
  delete m_undoStack;
  m_undoStack = nullptr;
  reclaimIssuedClones();
  // Steps are children of the editor; unbinding the one whose panel is open keeps it off the
  // form while it goes (no other step is bound to the form).
  if (m_model) {
    // A valid parent marks a step row; a protocol row has none. This has to happen here because
    // child objects are deleted by the base class destructor, when the members of this class,
    // m_form among them, are already gone.
    const QModelIndex shown = m_form.protocolTree->currentIndex();
    if (shown.isValid() && shown.parent().isValid())
      if (ProtEvent* e = m_model->eventAt(shown)) e->unbindPanel();
  }
}

// ---------------------------------------------------------------- current protocol

void ProtEditor::setProtocolIndex(const QModelIndex& index) {
  {
    // The lock ends before the signal goes out. QMutex is not recursive, so a directly connected
    // slot that calls currentProtocol() would deadlock if it were still held.
    QMutexLocker lock(&indexMutex);
    protocolIndex = index;
  }
  emit sigProtIndex(index);
}

// The caller gets a plain QModelIndex, a snapshot that does not follow later row insertions or
// removals as the persistent member does. Use it at once rather than storing it.
QModelIndex ProtEditor::currentProtocol() {
  QMutexLocker lock(&indexMutex);
  return protocolIndex;
}

// Accepts a protocol row or any row below it, since topLevel() reduces both to the protocol. The
// index is stored before the list's current row moves, so slots run by that move already read the
// new protocol.
void ProtEditor::setCurrentProtocol(const QModelIndex& index) {
  setProtocolIndex(m_model->topLevel(index));
  m_form.protocolTree->setRootIndex(m_model->topLevel(index));
  m_form.protocolList->setCurrentIndex(m_model->topLevel(index));
}

// ---------------------------------------------------------------- last key

void ProtEditor::setLastKey(const QKeySequence& key) {
  QMutexLocker lock(&m_keyMutex);
  m_lastKey = key;
}

QKeySequence ProtEditor::lastKey() {
  QMutexLocker lock(&m_keyMutex);
  return m_lastKey;
}

// Takes m_keyMutex through setLastKey(), so it must not be called with that mutex held.
void ProtEditor::clearLastKey() { setLastKey(QKeySequence()); }

// ---------------------------------------------------------------- names

ProtEditor::ProtocolNames ProtEditor::protocolNames() {
  // A snapshot of the model at this moment: rows added later are not seen unless makeUniqueName()
  // enters their names.
  ProtocolNames names;
  names.taken.reserve(m_model->rowCount());
  for (int r = 0; r < m_model->rowCount(); ++r)
    names.taken.insert(m_model->data(m_model->index(r, 0), Qt::DisplayRole).toString().toUtf8());
  return names;
}

// With "IV" and "IV1" in the pool and another protocol current, "IV" tries "IV1", settles on "IV2"
// and returns false; the next suffix kept for "IV" is then 3. A clash with the current protocol's
// own name does not count: if only "IV" exists and is current, the name still becomes "IV1" but
// the result is true. So true does not mean that the name was left unchanged.
bool ProtEditor::makeUniqueName(QByteArray& name, ProtocolNames* names) {
  ProtocolNames own;
  if (!names) {
    own = protocolNames();
    names = &own;
  }
  const QByteArray current = m_model->data(currentProtocol(), Qt::DisplayRole).toString().toUtf8();
  const QByteArray given = name;
  bool unique = true;
  if (names->taken.contains(name)) {
    if (name != current) unique = false;
    // Names only join the set, so every number below the last one given to this name is
    // still borne: the search goes on from there.
    int n = names->nextSuffix.value(given, 1);
    // A remembered suffix above 1 means this name was already numbered in the same batch, so it
    // counts as a clash even if the first candidate is free.
    if (n > 1) unique = false;
    for (name = given + QByteArray::number(n); names->taken.contains(name); name = given + QByteArray::number(++n))
      if (name != current) unique = false;
    names->nextSuffix.insert(given, n + 1);
  }
  // Without a caller's set this goes into the local one and is lost on return, so the name is not
  // reserved until its row is in the model.
  names->taken.insert(name);
  return unique;
}

// ---------------------------------------------------------------- palette prototypes

namespace {

// The text is compared exactly with the palette item's label, so a label changed in the form must
// be changed here too, or the item gets no prototype.
struct PaletteEntry {
  const char* text;
  ProtEventType type;
  const char* line;
};

// Item text, the step kind it makes and the line its prototype starts from.
const PaletteEntry kPaletteEntries[] = {
    {"Break", evBreak, "protocol"},
    {"Chain Protocol", evChain, "Chain: Undefined"},
    {"Clear Key", evClearKey, ""},
    {"Goto", evGoto, "Goto: Undefined"},
    {"Goto Mark", evGotoMark, "Goto_Mark: Undefined"},
    {"If...Then", evIf, "IF: AD-0 > 0.0"},
    {"Elseif...Then", evElseIf, "ELSIF: AD-0 > 0.0"},
    {"Else", evElse, ""},
    {"Launch", evLaunch, ""},
    {"Macro Command", evMacro, ""},
    {"Repeat", evRepeat, "REPEAT: 1 x 0.0s"},
    {"Show Dialog", evShowDialog, ""},
    {"Wait", evWait, "Wait: abs 0.0s"},
    {"Acquire Series", evSeries, "Series: \"\""},
    {"Acquire Each Sweep", evSweep, "Sweep: \"\""},
    {"Set Sweep Label", evSweepLabel, ""},
    {"Test Pulse", evTestPulse, ""},
    {"Test Pulse Properties", evTestPulseProps, "TestPulseProps:"},
    {"Amplifier", evAmplifier, ""},
    {"Set DA Output", evSetDac, "SetDAC: DA-3 = 0.0V"},
    {"Set Digital Output", evSetDigOut, "SetOneDig: Dig-0 low"},
    {"Set Digital Out (Word)", evSetDigWord, "SetAllDig: 0000000000000000"},
    {"Solution Changer", evSolChanger, ""},
    {"Analysis", evAnalysis, "Analysis: Keep"},
    {"Digital Filters", evDigFilter, ""},
    {"Display Properties", evDisplay, ""},
    {"Export", evExport, ""},
    {"File Operation", evFileOperation, ""},
    {"Replay", evReplay, "Replay: Select Last Series"},
    {"Trace Buffer", evTraceBuffer, "TraceBuffer: Buffer-1"},
    {"PGF Parameters", evSetPgf, "SetPgf: PgfParam-1 = 0.0"},
    {"Set Solutions", evSolutions, ""},
    {"Set Value", evSetValue, "Value: Value-1 = 0.0"},
    {"Annotation", evAnnotation, "Annotation"},
    {"Beep", evBeep, ""},
    {"Write Icon Value", evWriteValue, "WriteValue: Text, LF"},
    {"Cyclic Voltammetry", evCyclicVolt, ""},
};

// Three kinds are built directly; the others go to MakeFlowEvent(), so a new palette entry of
// another kind has to be known there.
ProtEvent* MakePrototype(ProtEventType type, const QByteArray& line, ProtEditor* editor) {
  switch (type) {
    case evAnnotation: return new ProtAnnotation(line, editor);
    case evBeep: return new ProtBeep(line, editor);
    case evClearKey: return new ProtClearKey(line, editor);
    default: return MakeFlowEvent(type, line, editor);
  }
}

// Walks depth first and skips items that have children, so group headings are left out. A heading
// with no children counts as a leaf, but gets a prototype only if its text is in the table.
void CollectLeaves(QTreeWidgetItem* item, QList<QTreeWidgetItem*>& out) {
  if (item->childCount() == 0) out << item;
  for (int i = 0; i < item->childCount(); ++i) CollectLeaves(item->child(i), out);
}

}  // namespace

void ProtEditor::initCommandPrototypes() {
  QList<QTreeWidgetItem*> leaves;
  HCommandTree* palette = m_form.availableCommands;
  for (int i = 0; i < palette->topLevelItemCount(); ++i) CollectLeaves(palette->topLevelItem(i), leaves);
  for (QTreeWidgetItem* item : leaves) {
    const QString text = item->text(0);
    for (const PaletteEntry& entry : kPaletteEntries) {
      if (text != QLatin1String(entry.text)) continue;
      ProtEvent* prototype = MakePrototype(entry.type, QByteArray(entry.line), this);
      // The variant holds a bare pointer and does not own the step. Calling this method again
      // builds new prototypes and overwrites these pointers.
      item->setData(0, Qt::UserRole, QVariant::fromValue(prototype));
      break;
    }
  }
}

void ProtEditor::hidePaletteEntries() {
  static const char* const hidden[] = {"Serial Output", "Extensions", "Impedance Spectroscopy",
                                       "Open Circuit Potential", "Squarewave Voltammetry"};
  // The iterator visits items at every depth. Hidden items stay in the tree, and none of these
  // five labels has an entry in kPaletteEntries.
  QTreeWidgetItemIterator it(m_form.availableCommands);
  for (; *it; ++it)
    for (const char* h : hidden)
      if ((*it)->text(0) == QLatin1String(h)) (*it)->setHidden(true);
}

// The set is emptied before the first delete and the loop runs over a copy, so code reached from a
// step's destructor can neither disturb the loop nor take a clone that is about to go.
void ProtEditor::reclaimIssuedClones() {
  const QSet<ProtEvent*> issued = m_issued;
  m_issued.clear();
  for (ProtEvent* e : issued) delete e;
}

// ---------------------------------------------------------------- quit question

int ProtEditor::askSavePool() {
  // Without an Alert the answer is 0, which savePool() handles like "Don't Save": the quit goes
  // on.
  Alert* alert = Alert::Instance();
  if (!alert) return 0;
  return alert->choice(QStringLiteral("The Protocol-Pool was modified:"), QStringLiteral("Save"),
                       QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1);
}

// The flag is read as well as written: if it is already true, nothing is asked or saved.
void ProtEditor::savePool(bool* cancel) {
  if (!cancel || *cancel) return;
  if (!poolModified) {
    // Runs only when no file exists at the pool path, so an existing file is not replaced. The
    // result is ignored, so a failed write here does not hold up the quit.
    if (poolFromDefaults && !saveNeedsName && !QFileInfo::exists(Setup::protPool())) saveProtocol();
    return;
  }
  *cancel = true;
  // The flag is already true at this point, so answer 3 has nothing to do, while 0 and 2 clear it.
  // Answer 1 clears it only if saveProtocol() succeeds.
  switch (askSavePool()) {
    case 1:
      // A failed save keeps the quit cancelled: quitting now would lose the edits.
      *cancel = !saveProtocol();
      break;
    case 3: break;
    default: *cancel = false; break;
  }
}

// The window found by name is not cached, so a notebook that appears later is found by the next
// call. The result is null when there is neither a set notebook nor a program, so callers must
// check it.
QObject* ProtEditor::notebook() const {
  if (m_notebook) return m_notebook.data();
  CoreProgram* program = CoreProgram::instance();
  return program ? program->findWindow("Notebook").data() : nullptr;
}
