// The Export and File Operation steps: their lines, the node an export target names, the
// export path, what a file operation pushes and posts, the deliveries it waits for and
// the label it gives the added group.
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFileEvents.h"
#include "protocol/ProtSweep.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupAlerts.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// File options are read in a fixed order, so a word that comes too late is dropped: "Close, Store"
// becomes "Close". An unknown word such as "Update" is dropped as well without disturbing "Status"
// behind it. Export always writes both quoted fields, even when they are empty, which keeps the
// target in second place.
TEST(ProtFileLines, LinesAreWrittenBackInCanonicalForm) {
  ActionPool pool;
  ProtEditor editor(&pool);
  const struct {
    const char* given;
    const char* written;
  } table[] = {
      {"Export:", "Export: \"\", \"\""},
      {"Export: \"x.asc\"", "Export: \"x.asc\", \"\""},
      {"Export: \"x.asc\", \"1, 2, 3, 1\", full", "Export: \"x.asc\", \"1, 2, 3, 1\", full"},
      {"Export: full, overwrite", "Export: \"\", \"\", full, overwrite"},
      {"#Export: \"C:\\data\\x.asc\", \"2\", overwrite", "#Export: \"C:\\data\\x.asc\", \"2\", overwrite"},
      {"File:", "File:"},
      {"File: Close, Store", "File: Close"},
      {"File: Update, Status", "File: Status"},
      {"File: NewGroup", "File: NewGroup"},
      {"File: No_Store, Close", "File: No_Store, Close"},
      {"File: Store, SaveStop, NewFile, Status", "File: Store, SaveStop, NewFile, Status"},
      {"File: NewExperiment, \"Mouse\"", "File: NewExperiment, \"Mouse\""},
      {"File: No_SaveStop, NewGroup, \"a, b\", Status", "File: No_SaveStop, NewGroup, \"a, b\", Status"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.given);
    std::unique_ptr<ProtEvent> e(editor.eventFromLine(row.given));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->line, QByteArray(row.written));
    // Read back whole: the same parameters.
    std::unique_ptr<ProtEvent> again(editor.eventFromLine(e->line));
    // The parameters are compared and not only the line, since two different sets of parameters
    // could be written alike.
    EXPECT_EQ(again->params, e->params);
    std::unique_ptr<ProtEvent> copy(e->clone());
    EXPECT_EQ(copy->line, e->line);
  }
  std::unique_ptr<ProtEvent> e(editor.eventFromLine("Export: \"x.asc\", \"1, 2, 3, 1\""));
  // The commas inside the quotes belong to the target and do not separate options.
  EXPECT_EQ(e->param("exportTarget").toByteArray(), QByteArray("1, 2, 3, 1"));
  EXPECT_EQ(e->type, evExport);
  std::unique_ptr<ProtEvent> f(editor.eventFromLine("File: Close, Store"));
  EXPECT_EQ(f->type, evFileOperation);
  // The late "Store" was not taken over, so the step leaves the store setting as it is instead of
  // switching it.
  EXPECT_TRUE(f->param("fileStoreKeep").toBool());
  EXPECT_FALSE(f->param("fileStoreOn").toBool());
}

// A recording tree: groups 1 and 2; group 1 holds three series, series 2 three sweeps, sweep
// 3 two traces.
class RecordingTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::InitModule();
    ASSERT_TRUE(file.open());
    file.write(QByteArray(256, '\0'));
    tree.reset(new PulsTree("Pul", nullptr));
    ASSERT_TRUE(tree->newFile(&file));
    // A new file already comes with one group, which becomes group 1; the second is added further
    // down.
    g1 = PulsTree::LastGroup();
    ASSERT_TRUE(g1);
    for (int i = 0; i < 3; ++i) tree->newNode(g1);
    // Child numbers count from 1, so this is the second series.
    s12 = Tree::childNode(g1, 2);
    for (int i = 0; i < 3; ++i) tree->newNode(s12);
    w123 = Tree::childNode(s12, 3);
    for (int i = 0; i < 2; ++i) tree->newNode(w123);
    t1231 = Tree::childNode(w123, 1);
    g2 = tree->newNode(tree->rootNode());
    // Makes series 1 of group 1 current. It has no sweeps, and the signed targets in the tests
    // count from this position.
    tree->keepCurrent(Tree::childNode(g1, 1));
  }
  void TearDown() override {
    // These pointers are static and outlive the tree, so they are cleared before its nodes are
    // deleted; otherwise the next test would start with pointers to freed nodes.
    PulsTree::currentNode = PulsTree::currentGroup = PulsTree::currentSeries = nullptr;
    PulsTree::currentSweep = PulsTree::currentTrace = nullptr;
    tree.reset();
  }
  QTemporaryFile file;
  std::unique_ptr<PulsTree> tree;
  TreeNode g1 = nullptr, g2 = nullptr, s12 = nullptr, w123 = nullptr, t1231 = nullptr;
};

TEST_F(RecordingTree, ExportTargetNamesANode) {
  ASSERT_EQ(PulsTree::currentSeries, Tree::childNode(g1, 1));
  const struct {
    const char* target;
    TreeNode want;
  } table[] = {
      {"1, +1", s12},              // the series after the current one, in group 1
      {"2, x, 3", g2},             // the descent stops at the letter
      {",,", nullptr},             // no group number left
      {"1, 2, 3, 1", t1231},
      {"0, 2, -0, 1", nullptr},    // sweep 0 of... the current sweep of series 2 is none
      {"+0, 2, 3", w123},
      {"3", nullptr},              // no group 3
      {"x, 1", nullptr},
      {"", PulsTree::currentNode},
  };
  // The numbers name group, series, sweep and trace in turn. A plain number is absolute, a signed
  // one counts from the current node: "+0, 2, 3" is the current group 1, its series 2, sweep 3. A
  // letter further down ends the descent at the node reached, but in first place it leaves no node
  // at all. An empty target means the current node.
  for (const auto& row : table) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(ProtExport::targetNode(row.target), row.want);
  }
}

TEST_F(RecordingTree, ExportPathFromTheDataFileAndTheNodeNumbers) {
  const struct {
    const char* exportPath;
    TreeNode node;
    const char* want;
  } table[] = {
      {"", t1231, "/data/day/cell_1_2_3_1"},
      {"", s12, "/data/day/cell_1_2"},
      {"", g2, "/data/day/cell_2"},
      {"/exports/old_1.asc", w123, "/exports/cell_1_2_3"},
  };
  // The name comes from the data file without its extension, followed by the node's numbers from
  // the group downwards. An earlier export path contributes only its folder: "/exports/old_1.asc"
  // and sweep 3 give "/exports/cell_1_2_3".
  for (const auto& row : table) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(ProtExport::derivedPath(QString::fromLatin1(row.exportPath), QStringLiteral("/data/day/cell.dat"),
                                      row.node),
              QString::fromLatin1(row.want));
  }
}

// The export step reports what the module reports, and a name never leaves the folder.
TEST_F(RecordingTree, ExportRunsTheModuleAndReturnsItsResult) {
  ActionPool pool;
  ProtEditor editor(&pool);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Static, so that the lambdas below can use them without captures.
  static QString gExportPath;
  static bool gResult = false;
  static bool gFull = false;
  static bool gOverwrite = false;
  gExportPath = dir.filePath(QStringLiteral("old.asc"));
  ProtExportLink& link = ProtExportLinks();
  // The links are shared by the whole process, so they are kept here and put back at the end.
  const ProtExportLink saved = link;
  link.exportPath = [] { return gExportPath; };
  link.setExportPath = [](const QString& p) { gExportPath = p; };
  link.overwrite = [] { return gOverwrite; };
  link.setOverwrite = [](bool on) { gOverwrite = on; };
  link.setFullSweep = [](bool on) { gFull = on; };
  link.startExport = [] { return gResult; };
  Settings::values().exportTarget = 0;  // ".asc"

  SetupAlerts::SetOk([](const QString&) {});
  // The module would report success, so a false from execute() can come only from the refused
  // name.
  gResult = true;
  std::unique_ptr<ProtEvent> outside(editor.eventFromLine("Export: \"../x\", \"1, 2\""));
  EXPECT_FALSE(outside->execute()) << "auto-naming refuses a name that leaves the folder";
  SetupAlerts::SetOk(nullptr);
  // Created after the refused export, so it counts only the two exports in the loop.
  QSignalSpy selected(&editor, &ProtEditor::sigSelNode);
  for (const bool result : {true, false}) {
    gResult = result;
    std::unique_ptr<ProtEvent> e(editor.eventFromLine("Export: \"x\", \"1, 2\", full, overwrite"));
    EXPECT_EQ(e->execute(), result);
    // The folder of the previous export path is kept and only the file name is new; "x" gets its
    // extension from the chosen export format.
    EXPECT_EQ(QFileInfo(gExportPath).absolutePath(), QDir(dir.path()).absolutePath()) << gExportPath.toStdString();
    EXPECT_TRUE(QFileInfo(gExportPath).fileName().endsWith(QLatin1String(".asc")));
    EXPECT_FALSE(gOverwrite) << "the previous switch comes back";
    EXPECT_FALSE(gFull) << "full sweeps are cleared after the export";
  }
  EXPECT_EQ(selected.count(), 2);
  // The selected node travels through the signal as a plain pointer; "1, 2" is series 2 of group
  // 1.
  EXPECT_EQ(selected.at(0).at(0).value<void*>(), s12);
  // A target without a node exports nothing.
  gResult = true;
  std::unique_ptr<ProtEvent> none(editor.eventFromLine("Export: \"x\", \",,\""));
  EXPECT_FALSE(none->execute());
  std::unique_ptr<ProtEvent> skipped(editor.eventFromLine("#Export: \"x\", \"1\""));
  EXPECT_FALSE(skipped->execute());
  link = saved;
}

TEST(ProtFileNames, ExportNamesStayInTheirFolder) {
  Settings::InitModule();
  static QStringList told;
  told.clear();
  SetupAlerts::SetOk([](const QString& text) { told << text; });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* descriptor;
    const char* name;  // null: refused
  } table[] = {{"../x", nullptr}, {"a\\b", nullptr}, {"c:d", nullptr}, {"plain", "plain.asc"}, {"x_[001]", "x_001.asc"}};
  // Characters that could lead out of the folder, such as slashes, backslashes and colons, refuse
  // the name, while brackets are merely removed: "x_[001]" becomes "x_001.asc".
  for (const auto& row : table) {
    SCOPED_TRACE(row.descriptor);
    told.clear();
    QString path;
    const bool made = Setup::makeExportFileName(path, dir.path() + QLatin1Char('/'), QStringLiteral(".asc"),
                                                row.descriptor, false, false);
    EXPECT_EQ(made, row.name != nullptr);
    if (row.name) {
      EXPECT_EQ(path, dir.filePath(QString::fromLatin1(row.name)));
      EXPECT_TRUE(told.isEmpty());
    } else {
      // A refusal is told to the user exactly once, and a name that is accepted says nothing.
      ASSERT_EQ(told.size(), 1);
      EXPECT_TRUE(told.first().startsWith(QStringLiteral("Auto-naming failed: "))) << told.first().toStdString();
    }
  }
  SetupAlerts::SetOk(nullptr);
}

// The label given to the group the recording tree adds.
TEST_F(RecordingTree, NewLabelNamesTheAddedGroupOffTheGuiThread) {
  ActionPool pool;
  ProtEditor editor(&pool);
  Settings::values().nextExpNumber = 12;
  // Labels are cut to 31 bytes. The accented one has 30 letters, then two bytes for the é and one
  // for the z; a cut at 31 would leave half a character, so the é goes entirely and 30 bytes
  // remain.
  const QByteArray forty(40, 'L');
  const QByteArray accented = QByteArray(30, 'a') + "\xC3\xA9" + "z";  // the cut would split the é
  const struct {
    const char* line;
    QByteArray label;
    QByteArray want;
  } table[] = {
      {"File: NewExperiment, \"Rat\"", "Rat", "Rat-12"},
      {"File: NewGroup, \"Rat\"", "Rat", "Rat"},
      {"File: NewGroup", "", "before"},
      {"File: NewGroup", forty, forty.left(31)},
      {"File: NewGroup", accented, QByteArray(30, 'a')},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.line);
    std::unique_ptr<ProtEvent> e(editor.eventFromLine(row.line));
    auto* f = static_cast<ProtFileOperation*>(e.get());
    // Left out for the empty example, so that the step has no label parameter and the node keeps
    // "before".
    if (!row.label.isEmpty()) f->setParam("fileLabel", row.label);
    Tree::setNodeLabel(g2, "before");
    QSignalSpy synced(&editor, &ProtEditor::sigSyncNode);
    f->newLabel(g2);  // on the GUI thread: nothing
    EXPECT_EQ(Tree::nodeLabel(g2), QByteArray("before"));
    // The label is given only off the GUI thread, so a second thread plays the core. It is joined
    // before the label and the spy are read, as both are written from there.
    std::thread core([f, this] { f->newLabel(g2); });
    core.join();
    EXPECT_EQ(Tree::nodeLabel(g2), row.want);
    // The display is told about the node only when its label was really set. NewExperiment adds
    // the next experiment number, turning "Rat" into "Rat-12".
    EXPECT_EQ(synced.count(), row.want == "before" ? 0 : 1);
  }
}

// What File Operation pushes and posts, and the deliveries it waits for.
class FileRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::InitModule();
    pool.loadFunctions("Quellograph.glp");
    // The controls the step drives, as the Control window and the File menu hold them.
    control.setObjectName(QStringLiteral("Control"));
    store = new QCheckBox(&control);
    store->setObjectName(QStringLiteral("Control_Store"));
    pool.registerDialog(&control);
    menu.setObjectName(QStringLiteral("File"));
    // Only these three commands have a menu action that records a push. The commands for a new
    // group or experiment have none here and are found among the pool's posted events instead.
    for (const char* key : {"File_FileStatus", "File_Close", "File_New"}) {
      QAction* a = menu.addAction(QString::fromLatin1(key));
      a->setObjectName(QString::fromLatin1(key));
      QObject::connect(a, &QAction::triggered, [this, key] { pushed << key; });
    }
    pool.registerMenu("File", &menu);
    pool.registerDialog(&menu);
    editor.reset(new ProtEditor(&pool));
    pool.registerDialog(editor.get());
    // Comes after the controls, the menu and the editor are registered, so that the pool is primed
    // with all of them known.
    pool.primePool(false);
  }
  // The list of pushes is declared after the editor and would be destroyed before it; resetting
  // here removes the editor while the members it works with still exist.
  void TearDown() override { editor.reset(); }
  std::unique_ptr<ProtFileOperation> make(const QByteArray& line) {
    // The cast is unchecked, so this helper may be given only "File:" lines. The caller owns the
    // step.
    return std::unique_ptr<ProtFileOperation>(static_cast<ProtFileOperation*>(editor->eventFromLine(line)));
  }
  PState state{nullptr, "ProtFileEventsTest"};
  ActionPool pool;
  QDialog control;
  QCheckBox* store = nullptr;
  QMenu menu;
  std::unique_ptr<ProtEditor> editor;
  QList<QByteArray> pushed;
};

TEST_F(FileRun, PushesAndPostsTheFileCommands) {
  ASSERT_TRUE(pool.actionOf("Control_Store"));
  const struct {
    const char* line;
    QList<QByteArray> pushed;
    QList<QByteArray> posted;
  } table[] = {
      {"File:", {}, {}},
      {"File: Status", {"File_FileStatus"}, {}},
      {"File: Store", {"File_FileStatus"}, {}},  // a store change writes the status too
      {"File: Close", {"File_Close"}, {}},
      {"File: NewGroup", {}, {"File_NewGroup"}},
      {"File: NewExperiment, \"Rat\"", {}, {"File_NewExperiment"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.line);
    pushed.clear();
    QSignalSpy posts(&pool, &ActionPool::sigPostEvent);
    auto f = make(row.line);
    EXPECT_TRUE(f->execute());
    EXPECT_EQ(pushed, row.pushed);
    QList<QByteArray> posted;
    // The pool may post other events too; only the file commands are compared.
    for (const QList<QVariant>& p : posts)
      if (p.at(0).toByteArray().startsWith("File_")) posted << p.at(0).toByteArray();
    EXPECT_EQ(posted, row.posted);
  }
  // The box is unticked first, so that finding it ticked afterwards proves the step changed it.
  store->setChecked(false);
  make("File: Store")->execute();
  EXPECT_TRUE(store->isChecked());
  make("File: No_Store")->execute();
  EXPECT_FALSE(store->isChecked());
  // Refused without acting: skipped, and while acquiring.
  pushed.clear();
  // Both refusals must also leave the menu alone, which the empty list at the end confirms.
  EXPECT_FALSE(make("#File: Status")->execute());
  state.setAcquiring(true);
  EXPECT_FALSE(make("File: Status")->execute());
  state.setAcquiring(false);
  EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(FileRun, InsideRepeatSweepsActsOnlyWhenTheSeriesIsDone) {
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: sweeps 0s", "Sweep: \"Seq\"", "File: Status", "END_REPEAT"}));
  ProtocolModel* m = editor->protocolModel();
  // The steps of the loop are children of its row: the Sweep is row 0 and the File step row 1.
  const QModelIndex loop = m->index(0, 0, editor->findProtocol("P"));
  const QModelIndex row = m->index(1, 0, loop);
  auto* sweep = qobject_cast<ProtSweep*>(m->eventAt(m->index(0, 0, loop)));
  auto* f = qobject_cast<ProtFileOperation*>(m->eventAt(row));
  ASSERT_TRUE(sweep && f);
  // Makes the File step current at its place in the loop, beside the Sweep whose seriesDone flag
  // decides whether it may act.
  editor->setEventIndex(row, false);
  sweep->seriesDone = false;  // sweep 2 of 5
  // The step turns down this pass without pushing anything; the same step acts once the series is
  // complete.
  EXPECT_FALSE(f->execute());
  EXPECT_TRUE(pushed.isEmpty());
  sweep->seriesDone = true;
  EXPECT_TRUE(f->execute());
  EXPECT_EQ(pushed, QList<QByteArray>{"File_FileStatus"});
}

// The one-shot deliveries end with the step's work: the bundle's next load applies the
// store setting once, and a cancelled new file or refused group leaves nothing armed.
TEST_F(FileRun, DeliveriesAreDisarmedWhenTheWorkEnds) {
  QTemporaryFile data;
  ASSERT_TRUE(data.open());
  data.write(QByteArray(256, '\0'));
  std::unique_ptr<PulsTree> tree(new PulsTree("Pul", nullptr));
  ASSERT_TRUE(tree->newFile(&data));
  Bundle bundle(nullptr);
  // Constructing a bundle makes it the current one. This is checked because the signals below are
  // sent through this object.
  ASSERT_EQ(Bundle::current(), &bundle);

  auto f = make("File: Store, NewFile, NewGroup, \"Rat\"");
  store->setChecked(false);
  ASSERT_TRUE(f->execute());
  // The new file is asked for before the status is written.
  EXPECT_EQ(pushed, QList<QByteArray>({"File_New", "File_FileStatus"}));
  // Neither result exists yet when execute() returns, so the store setting waits for the file to
  // load and the label for the group to be added.
  EXPECT_TRUE(f->storeArmed());
  EXPECT_TRUE(f->labelArmed());
  // The new file loads: the store setting is applied once.
  emit bundle.sigBndlLoaded();
  EXPECT_TRUE(store->isChecked());
  EXPECT_FALSE(f->storeArmed());
  // Unticked again by hand: a second load must leave it so, which shows that the delivery was used
  // up by the first.
  store->setChecked(false);
  emit bundle.sigBndlLoaded();
  EXPECT_FALSE(store->isChecked());
  // The group was refused: the next tick ends the wait.
  emit editor->sigEventTick();
  EXPECT_FALSE(f->labelArmed());
  TreeNode later = tree->newNode(tree->rootNode());
  Tree::setNodeLabel(later, "other");
  // Added from another thread, because a label is not given on the GUI thread. A label that was
  // still armed would therefore show up here as a name beginning with "Rat".
  std::thread core([&tree] { tree->appendGroup(3); });
  core.join();
  EXPECT_EQ(Tree::nodeLabel(Tree::lastChild(tree->rootNode())).startsWith("Rat"), false);

  // A cancelled new file: the tick after the command disarms the load.
  ASSERT_TRUE(f->execute());
  EXPECT_TRUE(f->storeArmed());
  // No load arrived before this tick, so the new file counts as cancelled and the waiting store
  // setting is dropped.
  editor->readyForEvent();
  EXPECT_FALSE(f->storeArmed());
  EXPECT_FALSE(f->savedStore);
  store->setChecked(false);
  // A file loaded later for some other reason must not receive the setting of the cancelled step.
  emit bundle.sigBndlLoaded();
  EXPECT_FALSE(store->isChecked());
}

}  // namespace
