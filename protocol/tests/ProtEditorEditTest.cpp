// The protocol editor's edits: every edit through the undo stack, undone and redone to the
// same pool; the drop rules; the labels; refusals while a protocol executes; the start-up
// load of a pool file that cannot be read.
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtUndo.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QUndoStack>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The sink is a plain function with no object to write to, so the lines gather in this global
// list. SetUp empties it, and a test that checks a notebook line clears it again just before the
// step that should write it.
QStringList gProtEditorEditNotes;
void ProtEditorEditCaptureLog(CoreProgram::LogKind, const QString& line) { gProtEditorEditNotes << line; }

// The pool as text: one line per row, indented by depth, protocols by name.
void Dump(const ProtocolModel* m, const QModelIndex& parent, int depth, QStringList& out) {
  // Walks depth first, each row before its children, so two pools give the same list only when
  // rows, nesting and order agree. An invalid parent starts at the protocols; a Beep inside an IF
  // of a protocol is at depth 2 and gets four spaces.
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    const ProtEvent* e = m->eventAt(i);
    // A row without an event is a protocol and is shown by its display name; a row with one gives
    // its stored line, not what the view would display.
    out << QString(depth * 2, QLatin1Char(' ')) +
               (e ? QString::fromUtf8(e->line) : m->data(i, Qt::DisplayRole).toString());
    Dump(m, i, depth + 1, out);
  }
}

// Shared set-up for the edit tests: a real action pool and a real editor, driven through the
// editor's slots, its form's widgets or the model's drop interface. Results are read back as text
// with dump() and from the undo stack, so a test compares whole pools before and after a step.
class ProtEditorEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    gProtEditorEditNotes.clear();
    CoreProgram::setLogSink(&ProtEditorEditCaptureLog);
    pool.loadFunctions("Quellograph.glp");
    editor.reset(new ProtEditor(&pool));
    pool.registerDialog(editor.get());
    pool.primePool(false);
    // The settings belong to the whole process, so the pool path is emptied here and again in
    // TearDown. Otherwise the path stored by the start-up load test would still be set for the
    // tests that run after it.
    Settings::SetPath(Settings::PathKey::ProtPool, QString());
    editor->initCommandPrototypes();
  }
  void TearDown() override {
    // The editor goes first, while the pool it was built on still exists and the capture sink is
    // still in place for anything it logs on the way out.
    editor.reset();
    CoreProgram::setLogSink(nullptr);
    Settings::SetPath(Settings::PathKey::ProtPool, QString());
  }
  ProtocolModel* model() const { return editor->protocolModel(); }
  QStringList dump() const {
    QStringList out;
    Dump(model(), QModelIndex(), 0, out);
    return out;
  }
  QModelIndex protocol(int row) const { return model()->index(row, 0); }
  // Follows the row numbers down from the root, column 0 at each level: {0, 1, 0} is the first
  // child of the second row of the first protocol. An empty path gives the invalid root index.
  QModelIndex at(std::initializer_list<int> path) const {
    QModelIndex i;
    for (int r : path) i = model()->index(r, 0, i);
    return i;
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the failure is recorded
  // and the test runs on with the protocol absent.
  void add(const char* name, const QList<QByteArray>& lines) { ASSERT_TRUE(editor->addProtocol(name, lines)); }
  // The protocol is chosen before the event because choosing it re-roots the event tree at that
  // protocol. Without a valid event the tree's current row is left to the editor.
  void select(const QModelIndex& protocolRow, const QModelIndex& event = QModelIndex()) {
    editor->form()->protocolList->setCurrentIndex(protocolRow);
    if (event.isValid()) editor->form()->protocolTree->setCurrentIndex(event);
  }
  // Searches the palette at all depths for the exact text. Null comes back for a missing name and
  // also for one found twice, so a test that goes on to drag the item must name exactly one
  // palette entry.
  ProtEvent* prototype(const char* item) const {
    const auto found = editor->form()->availableCommands->findItems(QLatin1String(item), Qt::MatchExactly | Qt::MatchRecursive);
    return found.size() == 1 ? found.first()->data(0, Qt::UserRole).value<ProtEvent*>() : nullptr;
  }
  // A palette drag's payload as the palette writes it: the type and an issued copy.
  QMimeData* paletteDrag(const char* item) const {
    ProtEvent* copy = prototype(item)->clone();
    // The model takes a new event only when the editor has issued that very copy, so it is
    // registered before its address goes into the payload. The caller owns the returned mime data.
    editor->issueClone(copy);
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << qint32(copy->type) << copy;
    auto* data = new QMimeData();
    data->setData(QLatin1String(ProtocolModel::kNewEventMime), payload);
    return data;
  }
  bool dropNew(const char* item, int row, const QModelIndex& parent) {
    std::unique_ptr<QMimeData> data(paletteDrag(item));
    const bool ok = model()->dropMimeData(data.get(), Qt::CopyAction, row, 0, parent);
    // A refused drop leaves the copy on the editor's issued list. Reclaiming after each drop,
    // accepted or not, keeps one case of a table from leaving a copy behind for the next.
    editor->reclaimIssuedClones();
    return ok;
  }
  // A drag of a row of the tree (an event) or of the list (a protocol) through the model.
  bool dragAndDrop(const QModelIndex& source, int row, const QModelIndex& parent) {
    // Only a protocol is a top-level row, so a valid parent marks an event. The source is made
    // current first, as a mouse press in the view would do before a drag; for an event its
    // protocol must be current too.
    if (source.parent().isValid()) {
      select(model()->topLevel(source), source);
    } else {
      select(source);
    }
    std::unique_ptr<QMimeData> data(model()->mimeData({source}));
    // The model gives no data for a row that may not be dragged, such as a Sweep; that counts as a
    // refused drop.
    if (!data) return false;
    return model()->dropMimeData(data.get(), Qt::CopyAction, row, 0, parent);
  }
  QUndoStack* stack() const { return editor->undoStack(); }

  // The order of these three matters: members are destroyed in reverse, so the editor goes before
  // the pool and the pool before the program state.
  PState state{nullptr, "ProtEditorEditTest"};
  ActionPool pool;
  std::unique_ptr<ProtEditor> editor;
};

// END_IF makes no row of its own, so under the protocol this stands as Beep 0, IF 1, ELSIF 2, ELSE
// 3 and Wait 4, with the inner steps one level down. The paths and row numbers of the cases below
// count on this.
const QList<QByteArray> kChain = {"Beep", "IF: AD-0 > 0.00", "Beep", "ELSIF: AD-0 > 1.00", "Wait: abs 1s",
                                  "ELSE", "Beep", "END_IF", "Wait: abs 2s"};

// ---------------------------------------------------------------- edits, undone and redone

TEST_F(ProtEditorEdit, EveryEditUndoesAndRedoesToTheSamePool) {
  struct Case {
    const char* name;
    std::function<void()> edit;
    QStringList after;
  };
  const Case cases[] = {
      {"delete an If with its chain",
       [&] {
         select(protocol(0), at({0, 1}));
         editor->deleteCommandQUndo();
       },
       {"P", "  Beep", "  Wait: abs 2s"}},
      {"duplicate an If chain",
       [&] {
         select(protocol(0), at({0, 1}));
         editor->duplicateCommandQUndo();
       },
       {"P", "  Beep", "  IF: AD-0 > 0.00", "    Beep", "  ELSIF: AD-0 > 1.00", "    Wait: abs 1s", "  ELSE", "    Beep",
        "  IF: AD-0 > 0.00", "    Beep", "  ELSIF: AD-0 > 1.00", "    Wait: abs 1s", "  ELSE", "    Beep",
        "  Wait: abs 2s"}},
      {"insert after a plain row",
       [&] {
         // The new row goes behind the selected one: with Beep at row 0 current the Wait lands at
         // row 1 and the IF moves to row 2. Its text is the palette prototype's own line, hence
         // 0s.
         select(protocol(0), at({0, 0}));
         editor->insertCommand(editor->form()->availableCommands->findItems(QStringLiteral("Wait"),
                                                                            Qt::MatchExactly | Qt::MatchRecursive)
                                   .first(),
                               0);
       },
       {"P", "  Beep", "  Wait: abs 0s", "  IF: AD-0 > 0.00", "    Beep", "  ELSIF: AD-0 > 1.00", "    Wait: abs 1s",
        "  ELSE", "    Beep", "  Wait: abs 2s"}},
      {"move an If with its two branches to the end",
       [&] { ASSERT_TRUE(dragAndDrop(at({0, 1}), 5, protocol(0))); },
       {"P", "  Beep", "  Wait: abs 2s", "  IF: AD-0 > 0.00", "    Beep", "  ELSIF: AD-0 > 1.00", "    Wait: abs 1s",
        "  ELSE", "    Beep"}},
      {"new protocol",
       [&] { editor->newProtocolQUndo(); },
       {"P", "  Beep", "  IF: AD-0 > 0.00", "    Beep", "  ELSIF: AD-0 > 1.00", "    Wait: abs 1s", "  ELSE", "    Beep",
        "  Wait: abs 2s", "New Protocol", "  ;Drag commands from the list"}},
  };
  // Each case starts from a fresh pool and an empty stack. The protocol is added after the stack
  // is cleared, and since the count is 1 after the edit, adding it pushes no command. In the move
  // case row 5 is counted before the rows leave, so it means the end of rows 0 to 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->clearProtocols();
    stack()->clear();
    add("P", kChain);
    const QStringList before = dump();
    c.edit();
    // An edit on a chain touches the IF, ELSIF and ELSE rows with their children, yet must be a
    // single command; otherwise one undo would leave half a chain.
    ASSERT_EQ(stack()->count(), 1);
    EXPECT_EQ(dump(), c.after);
    stack()->undo();
    EXPECT_EQ(dump(), before);
    // The push already ran the command once on the untouched pool. This second run starts from
    // what undo left behind, so it shows that undo restored the command's own state as well as the
    // rows.
    stack()->redo();
    EXPECT_EQ(dump(), c.after);
  }
}

TEST_F(ProtEditorEdit, SweepRowsStandForTheirLoopAndDropsWrapANewOne) {
  add("P", {"Beep"});
  ASSERT_TRUE(dropNew("Acquire Each Sweep", 1, protocol(0)));
  // The palette's Sweep is the real step: its line is the canonical one of an empty sequence.
  const QStringList withLoop = {"P", "  Beep", "  REPEAT: sweeps 0s", "    Sweep: "};
  EXPECT_EQ(dump(), withLoop);
  // The text names the step that was dropped, not the loop that was put around it.
  EXPECT_EQ(stack()->undoText(), QStringLiteral("Insert Sweep: "));
  // The Sweep's row gives no drag data; deleting it deletes the loop.
  EXPECT_EQ(model()->mimeData({at({0, 1, 0})}), nullptr);
  select(protocol(0), at({0, 1, 0}));
  // The plain Beep row is selected between the two Sweep selections to show that the button
  // follows the current row and does not merely start out disabled.
  EXPECT_FALSE(editor->form()->Protocol_DuplEvent->isEnabled());
  select(protocol(0), at({0, 0}));
  EXPECT_TRUE(editor->form()->Protocol_DuplEvent->isEnabled());
  select(protocol(0), at({0, 1, 0}));
  editor->deleteCommandQUndo();
  EXPECT_EQ(dump(), QStringList({"P", "  Beep"}));
  stack()->undo();
  EXPECT_EQ(dump(), withLoop);
  // The dump compares text only; the type shows that the row holds a Sweep event again.
  EXPECT_EQ(model()->eventAt(at({0, 1, 0}))->type, evSweep);
}

TEST_F(ProtEditorEdit, DeleteCommandOwnsItsRowsUntilItGoes) {
  add("P", kChain);
  // A QPointer turns null when its object is destroyed, so these watch the events without keeping
  // them alive. They are taken before the delete because the paths lead elsewhere afterwards: IF,
  // its Beep, ELSE and its Beep.
  QList<QPointer<ProtEvent>> events;
  for (auto path : {std::initializer_list<int>{0, 1}, {0, 1, 0}, {0, 3}, {0, 3, 0}})
    events << QPointer<ProtEvent>(model()->eventAt(at(path)));
  select(protocol(0), at({0, 1}));
  editor->deleteCommandQUndo();
  // The rows have left the model, but undo must be able to put the same events back, so the
  // command keeps them alive.
  for (const auto& e : events) EXPECT_FALSE(e.isNull());
  stack()->clear();  // the command goes, with the rows it held
  for (const auto& e : events) EXPECT_TRUE(e.isNull());
}

TEST_F(ProtEditorEdit, ProtocolsAreAddedCopiedAndDeletedButNeverTheLast) {
  add("IV", {"REPEAT: 1 x 0s", "Beep", "END_REPEAT"});
  add("IV1", {"Beep"});
  select(protocol(0));
  editor->duplicateProtocolQUndo();
  // The copy of IV takes the first free number: IV1 is in use, so it becomes IV2.
  EXPECT_EQ(model()->data(protocol(2), Qt::DisplayRole).toString(), QStringLiteral("IV2"));
  QStringList copy;
  Dump(model(), protocol(2), 0, copy);
  EXPECT_EQ(copy, QStringList({"REPEAT: 1 x 0s", "  Beep"}));
  stack()->undo();
  EXPECT_EQ(model()->rowCount(), 2);
  // The command text carries the name of the source, not that of the copy.
  EXPECT_EQ(stack()->redoText(), QStringLiteral("Duplicate IV"));

  // Deleting two protocols and undoing puts both back where they were.
  const QStringList before = dump();
  stack()->clear();
  // The command is pushed directly because the rule about the last protocol lies in the editor's
  // calls, not in the command. Pushing runs it at once, which empties the pool.
  stack()->push(new DeleteCommand(model(), {protocol(0), protocol(1)}, QStringLiteral("Delete")));
  EXPECT_EQ(model()->rowCount(), 0);
  stack()->undo();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(editor->currentProtocol(), protocol(0));

  // The last protocol stays, with a notebook line.
  editor->clearProtocols();
  add("Only", {"Beep"});
  select(protocol(0));
  gProtEditorEditNotes.clear();
  editor->deleteProtocolQUndo();
  EXPECT_EQ(model()->rowCount(), 1);
  EXPECT_TRUE(gProtEditorEditNotes.contains(QStringLiteral("The last protocol cannot be deleted.")));
  // The direct removal, which does not go through the delete slot, keeps the last protocol as
  // well.
  editor->removeProtocol(protocol(0));
  EXPECT_EQ(model()->rowCount(), 1);
}

TEST_F(ProtEditorEdit, UndoTextsAreShortenedAndTheLimitIsSetOnlyOnAnEmptyStack) {
  // The line has 60 characters, the semicolon and 59 letters. The undo text keeps its first 50 and
  // adds the dots; the 50 apply to the line alone, not to the word Delete in front.
  const QByteArray longLine = ";" + QByteArray(59, 'x');
  add("P", {longLine, "Beep"});
  add("Q", {"Beep"});
  select(protocol(0), at({0, 0}));
  EXPECT_TRUE(editor->form()->undoLimit->isEnabled());
  editor->deleteCommandQUndo();
  const QString cut = QStringLiteral("Delete ") + QString::fromLatin1(longLine.left(50)) + QStringLiteral(" ...");
  EXPECT_EQ(stack()->undoText(), cut);
  EXPECT_EQ(editor->form()->Protocol_Undo->toolTip(), QStringLiteral("Undo ") + cut);
  EXPECT_TRUE(editor->form()->Protocol_Undo->isEnabled());
  EXPECT_FALSE(editor->form()->undoLimit->isEnabled());
  // A number the stack refused does not stay in the box: the same number chosen once the
  // stack is empty reaches the stack.
  editor->form()->undoLimit->setValue(3);
  EXPECT_EQ(stack()->undoLimit(), 10);
  EXPECT_EQ(editor->form()->undoLimit->value(), 10);
  stack()->clear();
  EXPECT_TRUE(editor->form()->undoLimit->isEnabled());
  editor->form()->undoLimit->setValue(3);
  EXPECT_EQ(stack()->undoLimit(), 3);
  EXPECT_EQ(editor->undoLimit, 3);
}

// ---------------------------------------------------------------- drops

TEST_F(ProtEditorEdit, DropRules) {
  // The rows of P are Beep 0, IF 1, ELSE 2 and Wait 3, so row 2 lies between the IF and its ELSE
  // and row 3 just after the ELSE. Loops holds a sweep loop, a CV loop and a counted loop at rows
  // 0, 1 and 2.
  add("P", {"Beep", "IF: AD-0 > 0.0", "Beep", "ELSE", "Beep", "END_IF", "Wait: abs 2s"});
  add("Loops", {"REPEAT: sweeps 0s", "Sweep: \"\"", "END_REPEAT", "REPEAT: CV", "CV", "END_REPEAT", "REPEAT: 1 x 0s",
                "Beep", "END_REPEAT"});
  const struct {
    const char* what;
    const char* item;
    // The parent is looked up when its case runs, since a plain QModelIndex must not be kept while
    // earlier cases insert and remove rows.
    std::function<QModelIndex()> parent;
    int row;
    bool accepted;
  } table[] = {
      {"Wait between an If and its Else", "Wait", [&] { return protocol(0); }, 2, false},
      {"Wait after the Else", "Wait", [&] { return protocol(0); }, 3, true},
      {"If between an If and its Else", "If...Then", [&] { return protocol(0); }, 2, true},
      {"Else at row 0", "Else", [&] { return protocol(0); }, 0, false},
      {"Else after a plain row", "Else", [&] { return protocol(0); }, 1, false},
      {"Else before an existing Else", "Else", [&] { return protocol(0); }, 2, false},
      {"ElseIf between an If and its Else", "Elseif...Then", [&] { return protocol(0); }, 2, true},
      {"Sweep into a Repeat Sweeps", "Acquire Each Sweep", [&] { return at({1, 0}); }, 0, false},
      {"Sweep into a Repeat CV", "Acquire Each Sweep", [&] { return at({1, 1}); }, 0, false},
      {"Series into a Repeat", "Acquire Series", [&] { return at({1, 2}); }, 1, true},
      {"Wait on a plain row lands before it", "Wait", [&] { return at({0, 0}); }, -1, true},
      {"Wait on empty space", "Wait", [] { return QModelIndex(); }, -1, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    const QStringList before = dump();
    EXPECT_EQ(dropNew(c.item, c.row, c.parent()), c.accepted);
    if (c.accepted) {
      // Undoing an accepted drop gives the next case the same pool to start from, so the cases do
      // not depend on their order.
      stack()->undo();
      EXPECT_EQ(dump(), before);
    } else {
      EXPECT_EQ(dump(), before);
    }
  }
  // A Sweep inside a block inside a Repeat CV is refused too.
  editor->clearProtocols();
  add("CV", {"REPEAT: CV", "CV", "REPEAT: 1 x 0s", "Beep", "END_REPEAT", "END_REPEAT"});
  // The target is the counted loop at row 1 inside the CV loop. Its direct parent is no CV loop,
  // so the refusal needs a look at the ancestors further up too.
  EXPECT_FALSE(dropNew("Acquire Each Sweep", 0, at({0, 0, 1})));
}

TEST_F(ProtEditorEdit, ProtocolDropsLandBeforeTheTargetOrAtTheEndButNeverOnAnEvent) {
  for (const char* n : {"A", "B", "C"}) add(n, {"Beep"});
  // The target is the Beep inside A. A row of -1 with a valid parent means the drop fell on that
  // item itself, not between two rows.
  EXPECT_FALSE(dragAndDrop(protocol(2), -1, at({0, 0})));
  ASSERT_TRUE(dragAndDrop(protocol(2), -1, protocol(0)));
  EXPECT_EQ(dump(), QStringList({"C", "  Beep", "A", "  Beep", "B", "  Beep"}));
  ASSERT_TRUE(dragAndDrop(protocol(0), -1, QModelIndex()));
  EXPECT_EQ(dump(), QStringList({"A", "  Beep", "B", "  Beep", "C", "  Beep"}));
  EXPECT_EQ(stack()->undoText(), QStringLiteral("Move C"));
  // The first undo brings C back to the front, the second returns it to the end where it began.
  stack()->undo();
  stack()->undo();
  EXPECT_EQ(dump(), QStringList({"A", "  Beep", "B", "  Beep", "C", "  Beep"}));
}

TEST_F(ProtEditorEdit, BlocksOfTwoMoveUpAndDownAndBack) {
  add("P", {"Beep", "IF: AD-0 > 0.00", "ELSIF: AD-0 > 1.00", "END_IF", ";a", ";b", ";c", ";d"});
  const QStringList before = dump();
  // Rows 1-2 down to before row 5: they stand at 3-4.
  stack()->push(new MoveCommand(model(), protocol(0), 1, 2, protocol(0), 5, QStringLiteral("Move")));
  EXPECT_EQ(model()->eventAt(at({0, 3}))->type, evIf);
  EXPECT_EQ(model()->eventAt(at({0, 4}))->type, evElseIf);
  stack()->undo();
  EXPECT_EQ(dump(), before);
  // Rows 4-5 up to row 1, and back.
  stack()->push(new MoveCommand(model(), protocol(0), 4, 2, protocol(0), 1, QStringLiteral("Move")));
  EXPECT_EQ(model()->eventAt(at({0, 1}))->line, QByteArray(";b"));
  EXPECT_EQ(model()->eventAt(at({0, 2}))->line, QByteArray(";c"));
  stack()->undo();
  EXPECT_EQ(dump(), before);
  // A move text keeps 50 characters.
  editor->clearProtocols();
  stack()->clear();
  const QByteArray longLine = ";" + QByteArray(59, 'y');
  add("Q", {longLine, "Beep"});
  ASSERT_TRUE(dragAndDrop(at({0, 0}), 2, protocol(0)));
  EXPECT_EQ(stack()->undoText(), QStringLiteral("Move ") + QString::fromLatin1(longLine.left(50)) + QStringLiteral(" ..."));
}

TEST_F(ProtEditorEdit, OnlyOurOwnDragsAreTaken) {
  add("P", {"Beep"});
  // A "new" payload whose address this program never handed out is not touched.
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  // The payload has the layout of a palette drag, a type and then 64 bits where the address would
  // be. The refusal must come from comparing that number with the issued copies, since following
  // it would read arbitrary memory.
  out << qint32(evBeep) << qint64(0x12345678);
  QMimeData foreign;
  foreign.setData(QLatin1String(ProtocolModel::kNewEventMime), payload);
  EXPECT_FALSE(model()->dropMimeData(&foreign, Qt::CopyAction, 0, 0, protocol(0)));
  // A "move" payload made elsewhere is refused too.
  QByteArray move;
  QDataStream m(&move, QIODevice::WriteOnly);
  m << true << qint32(evBeep);
  QMimeData other;
  other.setData(QLatin1String(ProtocolModel::kMoveEventMime), move);
  // An event is made current first, so that the refusal is not merely due to nothing being
  // selected.
  select(protocol(0), at({0, 0}));
  EXPECT_FALSE(model()->dropMimeData(&other, Qt::CopyAction, 1, 0, protocol(0)));
  EXPECT_EQ(stack()->count(), 0);
  // A clone is taken once: a replayed payload finds it gone.
  std::unique_ptr<QMimeData> drag(paletteDrag("Beep"));
  // The model is called directly here because dropNew would reclaim the issued copies and hide
  // whether the drop itself took the copy off the list.
  EXPECT_TRUE(model()->dropMimeData(drag.get(), Qt::CopyAction, 0, 0, protocol(0)));
  EXPECT_FALSE(model()->dropMimeData(drag.get(), Qt::CopyAction, 0, 0, protocol(0)));
  EXPECT_EQ(editor->issuedCount(), 0);
}

// ---------------------------------------------------------------- while executing

TEST_F(ProtEditorEdit, EditsAreRefusedWhileAProtocolExecutes) {
  add("P", {"Beep", "Wait: abs 1s"});
  add("Q", {"Beep"});
  select(protocol(0), at({0, 0}));
  editor->duplicateCommandQUndo();
  // One edit is made beforehand so that the undo tried during execution would have something to
  // undo.
  ASSERT_EQ(stack()->count(), 1);
  const QStringList before = dump();
  state.setExecuting(true);
  gProtEditorEditNotes.clear();
  editor->deleteCommandQUndo();
  editor->duplicateCommandQUndo();
  editor->deleteProtocolQUndo();
  editor->newProtocolQUndo();
  editor->undoEdit();
  EXPECT_FALSE(dropNew("Wait", 0, protocol(0)));
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(stack()->count(), 1);
  // Undo lowers the index but leaves the count alone, so the count by itself would not show that
  // an undo had slipped through.
  EXPECT_EQ(stack()->index(), 1);
  // The loop below passes on an empty list, so there must be at least one line first.
  ASSERT_FALSE(gProtEditorEditNotes.isEmpty());
  for (const QString& n : gProtEditorEditNotes) EXPECT_TRUE(n.startsWith(QStringLiteral("Operation impossible when executing: "))) << n.toStdString();
  state.setExecuting(false);
  editor->undoEdit();
  EXPECT_EQ(stack()->index(), 0);
}

// ---------------------------------------------------------------- labels

TEST_F(ProtEditorEdit, LabelsCountProtocolsAndRowsInOrder) {
  add("A", {"Beep"});
  select(protocol(0));
  EXPECT_FALSE(editor->form()->Protocol_Delete->isEnabled());
  for (const char* n : {"B", "C", "D", "E"}) add(n, {"REPEAT: 1 x 0s", "Beep", "Beep", "END_REPEAT", "Wait: abs 1s"});
  select(protocol(2));
  EXPECT_EQ(editor->form()->protLabel->text(), QStringLiteral(" (3 of 5)"));
  EXPECT_TRUE(editor->form()->Protocol_Delete->isEnabled());
  select(protocol(2), at({2, 1}));
  EXPECT_EQ(editor->form()->lineLabel->text(), QStringLiteral(" (4 of 4)"));
  select(protocol(2), at({2, 0, 1}));
  EXPECT_EQ(editor->form()->lineLabel->text(), QStringLiteral(" (3 of 4)"));
  // While executing a selected protocol changes the tree but not the executed row.
  const QPersistentModelIndex running = editor->eventIndex;
  state.setExecuting(true);
  select(protocol(3));
  EXPECT_EQ(editor->form()->protocolTree->rootIndex(), protocol(3));
  EXPECT_EQ(editor->eventIndex, running);
  state.setExecuting(false);
}

// ---------------------------------------------------------------- start-up load

TEST_F(ProtEditorEdit, AnUnreadablePoolFileIsNeitherMarkedModifiedNorOverwritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pool.pro"));
  {
    // The inner block closes the file, so its text is on disk before the editor reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a protocol file\n");
  }
  Settings::SetPath(Settings::PathKey::ProtPool, path);
  editor->loadStartupPool();
  EXPECT_EQ(dump(), QStringList({"New Protocol", "  ;Drag commands from the list"}));
  EXPECT_FALSE(editor->poolModified);
  EXPECT_TRUE(editor->saveNeedsName);
  // Saving asks for a name; without one the user's file stays as it was.
  EXPECT_FALSE(editor->saveProtocol());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not a protocol file\n"));

  // After the first start a path naming no file gives the same stand-in, counted as modified.
  const bool neverStored = Settings::values().header.NeverStored;
  Settings::values().header.NeverStored = false;
  // The first half left this flag set. It is cleared so that the last check shows that a path
  // without a file does not set it.
  editor->saveNeedsName = false;
  Settings::SetPath(Settings::PathKey::ProtPool, dir.filePath(QStringLiteral("absent.pro")));
  editor->loadStartupPool();
  Settings::values().header.NeverStored = neverStored;
  EXPECT_EQ(dump(), QStringList({"New Protocol", "  ;Drag commands from the list"}));
  EXPECT_TRUE(editor->poolModified);
  EXPECT_FALSE(editor->saveNeedsName);
}

}  // namespace
