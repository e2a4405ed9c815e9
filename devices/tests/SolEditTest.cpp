// The solution editor: its pool read from the settings' pool file with the entry "No Solution"
// in front, the working copy that goes back into the pool by the core events, names and
// numbers of new solutions, chemicals, moves by drag and drop, saving and loading, the quit
// question, the I/O control window's solution lists it serves and the core's solution check.
#include "cmake/QtTestWait.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/Control.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/FileSelect.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/tests/ModalHelpers.h"
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include "devices/SolEdit.h"
#include "devices/SolModel.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/SolTree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>

using namespace Sol;

namespace {

struct Fixture {
    int32_t number;
    const char* name;
};

// A pool file of solutions, in this order, each with the chemical "NaCl" at 0.14.
QString WritePool(const QString& path, std::initializer_list<Fixture> solutions) {
  SolTree tree("Fixture");
  if (!tree.newRoot()) return QString();
  const std::vector<Fixture> list(solutions);
  for (auto s = list.rbegin(); s != list.rend(); ++s) {
    TreeNode node = tree.addDefaultSolution();  // goes in front
    if (!node) return QString();
    solutionRec(node)->number = s->number;
    SolTree::setSolutionName(node, s->name);
  }
  return tree.save(path) ? path : QString();
}

QStringList gLog;
void CaptureLog(CoreProgram::LogKind, const QString& line) { gLog << line; }
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }

// Takes the first modal window that `act` accepts (returns true for) and leaves the others to
// the answerers made for them.
class Answerer : public QObject {
 public:
  explicit Answerer(std::function<bool(QWidget*)> act) : m_act(std::move(act)) {
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!m_done && w && w->isVisible() && m_act(w)) {
        m_done = true;
        m_timer.stop();
      }
    });
    m_timer.start();
  }

 private:
  std::function<bool(QWidget*)> m_act;
  QTimer m_timer;
  bool m_done = false;
};

// The next message box: its text is kept and the button `button` is pressed.
std::unique_ptr<Answerer> AnswerBox(const QString& button, QString* text) {
  return std::make_unique<Answerer>([button, text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    if (text) *text = box->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text().trimmed() == button) {
        b->click();
        return true;
      }
    return false;
  });
}

// The next file dialog chooses `path`, or is cancelled when it is empty.
std::unique_ptr<Answerer> AnswerFile(const QString& path, bool* asked = nullptr) {
  return std::make_unique<Answerer>([path, asked](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return false;
    if (asked) *asked = true;
    if (path.isEmpty()) {
      QMetaObject::invokeMethod(d, "reject");
    } else {
      d->selectFile(path);
      QMetaObject::invokeMethod(d, "accept");
    }
    return true;
  });
}

class SolEditTest : public ::testing::Test {
 public:  // the cases' tables act on the fixture
  void SetUp() override {
    saved = Settings::values();
    savedPath = Settings::Path(Settings::PathKey::SolPool);
    ASSERT_TRUE(folder.isValid());
    gLog.clear();
    CoreProgram::setLogSink(&CaptureLog);
    gSettingsFile = folder.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf(&SettingsFile);
    Settings::values().solPoolOn = true;
    Settings::values().showSol = 1;
    for (int a = 0; a < Settings::kAmplifiers; ++a) {
      Settings::values().intSols[a] = 0;
      Settings::values().extSols[a] = 0;
    }
    Alert::Create();
    FileSelect::Create();
  }
  void TearDown() override {
    editor.reset();
    ioControl.reset();
    control.reset();
    program.reset();
    FileSelect::Destroy();
    Alert::Destroy();
    CoreDialog::setSettingsFileOf(nullptr);
    CoreProgram::setLogSink(nullptr);
    Settings::values() = saved;
    Settings::SetPath(Settings::PathKey::SolPool, savedPath);
  }
  // The program with the Control window, the editor and, with lists, the I/O control window's
  // three solution lists on a window of their own; the pool file is `path`.
  void start(const QString& path, bool lists = false) {
    Settings::SetPath(Settings::PathKey::SolPool, path);
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    control.reset(new Control(program.get(), program->pstate()));
    program->registerDialog(control.get());
    editor.reset(new SolEdit(program.get()));
    program->registerDialog(editor.get());
    if (lists) {
      ioControl.reset(new QDialog());
      ioControl->setObjectName(QStringLiteral("IOControl"));
      for (ListBox** box : {&intList, &extList, &amplList}) *box = new ListBox(ioControl.get());
      intList->setObjectName(QStringLiteral("IOControl_IntSolList"));
      extList->setObjectName(QStringLiteral("IOControl_ExtSolList"));
      amplList->setObjectName(QStringLiteral("IOControl_SolAmpl"));
      amplList->addItems({QStringLiteral("Amplifier-1"), QStringLiteral("Amplifier-2")});
      program->registerDialog(ioControl.get());
    }
    program->primePool(true);
    posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
    emit program->sigGuiReady();
  }
  QString poolFile(std::initializer_list<Fixture> solutions) {
    return WritePool(folder.filePath(QStringLiteral("Pool.sol")), solutions);
  }
  void startWithRinger(bool lists = false) {
    start(poolFile({{0, "No Solution"}, {5, "Ringer"}, {7, "Low Ca"}, {9, "High K"}}), lists);
  }
  // The core thread's part: the posted events, in order, off the GUI thread.
  QStringList runPosted() {
    QStringList texts;
    while (posted && !posted->isEmpty()) {
      const QByteArray text = posted->takeFirst().at(0).toByteArray();
      texts << QString::fromLatin1(text);
      RunOffGuiThread([&] { program->fireCoreEvent(text); });
    }
    return texts;
  }
  QStringList rows() const {
    QStringList texts;
    for (int r = 0; r < editor->model()->rowCount(); ++r) texts << editor->model()->item(r)->text();
    return texts;
  }
  QStringList poolNames() const {
    QStringList names;
    for (int i = 1; i <= editor->pool()->rootChildCount(); ++i)
      names << QString::fromUtf8(solutionRec(editor->pool()->rootChild(i))->name);
    return names;
  }
  SolutionRec* poolSolution(int position) const { return solutionRec(editor->pool()->rootChild(position)); }
  void select(int row) { editor->form().solView->setCurrentIndex(editor->model()->index(row, 0)); }
  void click(QAbstractButton* b) { b->click(); }
  // A name typed into the list, committed as the view's editor commits it.
  void renameInList(int row, const QString& name) {
    editor->model()->setData(editor->model()->index(row, 0), name, Qt::EditRole);
  }

  Settings::Values saved;
  QString savedPath;
  QTemporaryDir folder;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<Control> control;
  std::unique_ptr<QDialog> ioControl;
  std::unique_ptr<SolEdit> editor;
  std::unique_ptr<QSignalSpy> posted;
  ListBox* intList = nullptr;
  ListBox* extList = nullptr;
  ListBox* amplList = nullptr;
};

}  // namespace

TEST_F(SolEditTest, FirstStartWithoutAPoolFileShowsTheDefaultPoolUnmodified) {
  start(QString());
  EXPECT_EQ(rows(), (QStringList{"No Solution", "Normal Frog Ringer"}));
  EXPECT_FALSE(editor->poolModified()) << "the program made the pool, the user changed nothing";
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Solution Editor:  default"));
  EXPECT_EQ(editor->size(), QSize(639, 547));
  // Row 0 is current: the blank page, nothing to duplicate or delete.
  const SolEditForm& f = editor->form();
  EXPECT_EQ(f.incrGroup->currentIndex(), 0);
  EXPECT_FALSE(f.duplicateSol->isEnabled());
  EXPECT_FALSE(f.deleteSol->isEnabled());
  EXPECT_FALSE(f.detailsFrame->isEnabled());
  EXPECT_EQ(f.name->maxLength(), 79);
  EXPECT_EQ(f.num->maxLength(), 29);
  EXPECT_EQ(f.buffer->maxLength(), 29);
  select(1);
  EXPECT_EQ(f.incrGroup->currentIndex(), 1);
  EXPECT_TRUE(f.deleteSol->isEnabled());
  EXPECT_EQ(f.name->text(), QStringLiteral("Normal Frog Ringer"));
  EXPECT_EQ(f.num->text(), QStringLiteral("Free Ca"));
  EXPECT_EQ(f.buffer->text(), QStringLiteral("NaOH"));
  EXPECT_DOUBLE_EQ(f.pH->value(), 7.2);
  // The chemical table: NaCl at 0.14, held with six digits, shown in engineering notation.
  const QModelIndex item = editor->model()->index(1, 0);
  ASSERT_EQ(editor->model()->rowCount(item), 1);
  EXPECT_EQ(editor->model()->index(0, 0, item).data().toString(), QStringLiteral("NaCl"));
  const QModelIndex conc = editor->model()->index(0, 1, item);
  EXPECT_EQ(conc.data().toString(), QStringLiteral("0.14"));
  auto* delegate = qobject_cast<QStyledItemDelegate*>(f.chemView->itemDelegateForColumn(1));
  ASSERT_NE(delegate, nullptr);
  const QString display = delegate->displayText(conc.data(), QLocale());
  EXPECT_TRUE(display.endsWith(QLatin1String("M"))) << display.toStdString();
  EXPECT_TRUE(display.startsWith(QLatin1String("140"))) << display.toStdString();
  // The title names the pool file once there is one.
  auto answer = AnswerFile(folder.filePath(QStringLiteral("Lab.v2.sol")));
  editor->savePoolAs();
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Solution Editor: Lab"));
  EXPECT_FALSE(editor->poolModified());
}

TEST_F(SolEditTest, NewNamesAreUniqueWithoutRegardToCaseAndNumbersTakeTheSmallestFree) {
  const struct Case {
    const char* what;
    std::initializer_list<Fixture> pool;
    std::function<void(SolEditTest&)> act;
    QStringList rows;
    int newNumber;  // of the last row; 0: not checked
  } cases[] = {
      {"adding twice", {{0, "No Solution"}, {5, "Ringer"}},
       [](SolEditTest& t) { t.editor->addSolution(); t.editor->addSolution(); },
       {"No Solution", "Ringer", "New Solution", "New Solution1"}, 2},
      {"an existing name in other case", {{0, "No Solution"}, {1, "new solution"}},
       [](SolEditTest& t) { t.editor->addSolution(); },
       {"No Solution", "new solution", "New Solution1"}, 2},
      {"duplicating", {{0, "No Solution"}, {1, "Ringer"}, {3, "Low Ca"}},
       [](SolEditTest& t) { t.select(1); t.editor->dupSolution(); },
       {"No Solution", "Ringer", "Low Ca", "Ringer1"}, 2},
      {"renaming to another row's name", {{0, "No Solution"}, {1, "A"}, {2, "B"}},
       [](SolEditTest& t) { t.select(2); t.renameInList(2, "A"); },
       {"No Solution", "A", "A1"}, 0},
      {"clearing a name", {{0, "No Solution"}, {1, "A"}, {2, "B"}},
       [](SolEditTest& t) { t.select(2); t.renameInList(2, "  "); },
       {"No Solution", "A", "New Solution"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor.reset();
    control.reset();
    program.reset();
    start(poolFile(c.pool));
    c.act(*this);
    runPosted();
    EXPECT_EQ(rows(), c.rows);
    // The pool follows the list, by the switch events or at once.
    editor->doSavePool();
    EXPECT_EQ(poolNames(), c.rows);
    if (c.newNumber) {
      EXPECT_EQ(poolSolution(c.rows.size())->number, c.newNumber);
    }
  }
}

TEST_F(SolEditTest, DeletingKeepsNoSolutionAndTheLastChemical) {
  start(poolFile({{0, "No Solution"}, {4, "Ringer"}}));
  EXPECT_FALSE(editor->poolModified()) << "a pool file with its No-Solution entry is shown as it is";
  // Selecting without an edit changes nothing.
  select(1);
  select(0);
  select(1);
  runPosted();
  EXPECT_FALSE(editor->poolModified());
  // The last chemical stays.
  QString text;
  {
    auto box = AnswerBox(QStringLiteral("OK"), &text);
    editor->deleteChemical();
  }
  EXPECT_EQ(text, QStringLiteral("The last chemical cannot be deleted."));
  editor->addChemical();
  EXPECT_EQ(editor->model()->rowCount(editor->model()->index(1, 0)), 2);
  editor->deleteChemical();
  EXPECT_EQ(editor->model()->rowCount(editor->model()->index(1, 0)), 1);
  editor->delSolution();
  runPosted();
  EXPECT_EQ(rows(), QStringList{"No Solution"});
  EXPECT_EQ(poolNames(), QStringList{"No Solution"});
  EXPECT_TRUE(editor->poolModified());
  text.clear();
  {
    auto box = AnswerBox(QStringLiteral("OK"), &text);
    editor->delSolution();
  }
  EXPECT_EQ(text, QStringLiteral("The last solution cannot be deleted."));
  EXPECT_EQ(poolNames(), QStringList{"No Solution"});
}

TEST_F(SolEditTest, EditsGoBackByTheCoreEventsAndADeletedRowsCopyStoresNothing) {
  startWithRinger();
  const SolEditForm& f = editor->form();
  select(1);
  runPosted();
  f.pH->setValue(6.5);
  f.num->setText(QStringLiteral("Free Mg"));
  emit f.num->editingFinished();
  // The pool keeps the old solution until the row is left.
  EXPECT_NEAR(poolSolution(2)->pH, 7.2, 1e-6);
  select(2);
  const QStringList events = runPosted();
  EXPECT_EQ(events, QStringList{"SolEdit_CoreSwitchSol 2 5"});
  EXPECT_DOUBLE_EQ(poolSolution(2)->pH, 6.5);
  EXPECT_STREQ(poolSolution(2)->numericName, "Free Mg");
  EXPECT_TRUE(editor->poolModified());
  // Leaving the window stores the current copy.
  f.osm->setValue(0.3);
  emit editor->sigDeactivated("SolEdit");
  EXPECT_EQ(runPosted(), QStringList{"SolEdit_CoreSaveSol 3 7"});
  EXPECT_DOUBLE_EQ(poolSolution(3)->osmolarity, 0.3);
  // An edited row is deleted before the core took its switch event: the row that follows must
  // not receive the deleted solution's copy.
  f.pH->setValue(1.0);
  editor->delSolution();
  runPosted();
  EXPECT_EQ(poolNames(), (QStringList{"No Solution", "Ringer", "High K"}));
  EXPECT_NEAR(poolSolution(3)->pH, 7.2, 1e-6);
  EXPECT_EQ(poolSolution(3)->number, 9);
}

// On a busy machine the core takes a switch event late: a row left and chosen again before it
// must show, and keep, the edits of the copy that still waits.
TEST_F(SolEditTest, ARowChosenAgainBeforeTheCoreTookItsSwitchKeepsItsEdits) {
  startWithRinger();
  const SolEditForm& f = editor->form();
  select(1);
  runPosted();
  f.pH->setValue(6.5);
  select(2);
  select(1);   // the switch event of row 1 is still waiting
  EXPECT_NEAR(f.pH->value(), 6.5, 1e-6);
  select(2);
  runPosted();
  EXPECT_NEAR(poolSolution(2)->pH, 6.5, 1e-6);
}

TEST_F(SolEditTest, TextsAreUtf8BothWaysAndCutBeforeACharacterThatDoesNotFit) {
  startWithRinger();
  const SolEditForm& f = editor->form();
  select(1);
  const QString name = QStringLiteral("Ringer µ-Mg²⁺");
  f.name->setText(name);
  emit f.name->editingFinished();
  // 28 two-byte characters and an "x": 57 bytes, more than the 29 of the field.
  f.buffer->setText(QString(28, QChar(0x00E9)) + QLatin1Char('x'));
  emit f.buffer->editingFinished();
  select(2);
  runPosted();
  select(1);
  EXPECT_EQ(f.name->text(), name) << "the name read back as it was typed";
  EXPECT_EQ(rows().at(1), name);
  EXPECT_EQ(f.buffer->text(), QString(14, QChar(0x00E9))) << "cut after whole characters";
  EXPECT_EQ(QString::fromUtf8(poolSolution(2)->buffer), QString(14, QChar(0x00E9)));
}

TEST_F(SolEditTest, ModelFlagsAndSignalsKeepRowZeroFixed) {
  startWithRinger();
  select(1);
  SolModel* m = editor->model();
  const QModelIndex chem = m->index(0, 0, m->index(1, 0));
  EXPECT_EQ(m->flags(m->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  EXPECT_TRUE(m->flags(m->index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m->flags(m->index(1, 0)) & Qt::ItemIsDragEnabled);
  EXPECT_TRUE(m->flags(chem) & Qt::ItemIsEditable);
  EXPECT_TRUE(m->refuseDrop(QModelIndex(), 0));
  EXPECT_FALSE(m->refuseDrop(QModelIndex(), 1));
  const struct {
    const char* what;
    QModelIndex index;
    QVariant value;
    int role;
    int dataChanged;
    int chemChanged;
  } edits[] = {
      {"a solution's name", m->index(2, 0), QStringLiteral("Low Ca 2"), Qt::EditRole, 1, 0},
      {"a chemical's concentration", m->index(0, 1, m->index(1, 0)), QStringLiteral("0.123456789"), Qt::EditRole, 0, 1},
      {"the pointer role", m->index(1, 0), QVariant(), kPointerRole, 0, 0},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    QSignalSpy data(m, &ListModel::sigDataChanged);
    QSignalSpy chemical(m, &SolModel::sigChemChanged);
    m->setData(e.index, e.value, e.role);
    EXPECT_EQ(data.count(), e.dataChanged);
    EXPECT_EQ(chemical.count(), e.chemChanged);
  }
  // The concentration typed reached the chemical record as the number the text holds.
  select(2);
  runPosted();
  EXPECT_NEAR(chemicalRec(Tree::firstChild(editor->pool()->rootChild(2)))->concentration, 0.123456789, 1e-12);
  // The delegate writes six significant digits.
  select(1);
  const QModelIndex conc = m->index(0, 1, m->index(1, 0));
  DragBoxDelegate delegate;
  QWidget parent;
  std::unique_ptr<QWidget> box(delegate.createEditor(&parent, QStyleOptionViewItem(), conc));
  auto* drag = qobject_cast<DragBox*>(box.get());
  ASSERT_NE(drag, nullptr);
  drag->setValue(0.0123456789);
  delegate.setModelData(drag, m, conc);
  const QString written = conc.data().toString();
  EXPECT_NEAR(written.toDouble(), 0.0123456789, 1e-6);
  EXPECT_LE(QString(written).remove(QLatin1Char('.')).remove(QRegularExpression("^0+")).size(), 6)
      << written.toStdString();
}

TEST_F(SolEditTest, DragAndDropMovesThePoolAndTakesOnlyTheListsOwnDrags) {
  startWithRinger();
  SolModel* m = editor->model();
  QListView* view = editor->form().solView;
  // Moving "High K" (row 3) in front of "Ringer" (row 1), as the view carries the drop out.
  const auto move = [&](int from, int to) {
    select(from);
    std::unique_ptr<QMimeData> data(m->mimeData({m->index(from, 0)}));
    if (!m->dropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex())) return false;
    m->removeRow(from < to ? from : from + 1);
    return true;
  };
  EXPECT_FALSE(move(3, 3)) << "onto its own place";
  EXPECT_FALSE(move(3, 4)) << "just below itself";
  EXPECT_FALSE(move(2, 0)) << "above No Solution";
  EXPECT_TRUE(move(3, 1));
  runPosted();
  EXPECT_EQ(rows(), (QStringList{"No Solution", "High K", "Ringer", "Low Ca"}));
  EXPECT_EQ(poolNames(), rows());
  EXPECT_EQ(view->currentIndex().row(), 1);
  // The moved row carries the working copy again, not a pointer out of the drag data.
  EXPECT_EQ(solutionOf(m->index(1, 0))->number, 9);
  EXPECT_EQ(m->rowCount(m->index(1, 0)), 1);
  // Data that this model did not pack for the drag under way is refused, however it looks.
  std::unique_ptr<QMimeData> own(m->mimeData({m->index(2, 0)}));
  QMimeData foreign;
  for (const QString& format : own->formats()) foreign.setData(format, own->data(format));
  EXPECT_FALSE(m->dropMimeData(&foreign, Qt::MoveAction, 1, 0, QModelIndex()));
  EXPECT_EQ(rows(), (QStringList{"No Solution", "High K", "Ringer", "Low Ca"}));
  // No drag starts from row 0, nor with only one real solution.
  emit view->pressed(m->index(0, 0));
  EXPECT_FALSE(view->dragEnabled());
  emit view->pressed(m->index(2, 0));
  EXPECT_TRUE(view->dragEnabled());
  select(2);
  editor->delSolution();
  select(2);
  editor->delSolution();
  emit view->pressed(m->index(1, 0));
  EXPECT_FALSE(view->dragEnabled()) << "two rows";
}

TEST_F(SolEditTest, SavingKeepsEditsUnlessTheFileHoldsThem) {
  startWithRinger();
  const QString path = Setup::solPool();
  select(1);
  editor->form().pH->setValue(6.0);
  select(2);
  runPosted();
  ASSERT_TRUE(editor->poolModified());
  // Refused while acquiring: nothing written, still modified.
  const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
  program->pstate()->setAcquiring(true);
  editor->doSavePool();
  program->pstate()->setAcquiring(false);
  EXPECT_TRUE(gLog.contains(QStringLiteral("Solution file cannot be saved while acquiring!")));
  EXPECT_TRUE(editor->poolModified());
  EXPECT_EQ([&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }(), before);
  // A write that fails leaves the mark, so that quitting asks again.
  Settings::SetPath(Settings::PathKey::SolPool, folder.filePath(QStringLiteral("missing/folder/Pool.sol")));
  editor->doSavePool();
  EXPECT_TRUE(editor->poolModified());
  // A path the settings cannot hold whole is refused, not cut.
  QString text;
  {
    QString deep = folder.path();
    for (int i = 0; i < 6; ++i) deep += QLatin1Char('/') + QString(50, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longPath = deep + QStringLiteral("/Pool.sol");
    auto file = AnswerFile(longPath);
    auto box = AnswerBox(QStringLiteral("OK"), &text);
    editor->savePoolAs();
  }
  EXPECT_TRUE(text.startsWith(QLatin1String("Solution file path longer than 255"))) << text.toStdString();
  EXPECT_TRUE(editor->poolModified());
  // A cancelled dialog changes nothing.
  {
    auto file = AnswerFile(QString());
    editor->savePoolAs();
  }
  EXPECT_EQ(Setup::solPool(), folder.filePath(QStringLiteral("missing/folder/Pool.sol")));
  // The pool written and read back whole.
  Settings::SetPath(Settings::PathKey::SolPool, path);
  editor->doSavePool();
  EXPECT_FALSE(editor->poolModified());
  SolTree back("Back");
  ASSERT_TRUE(back.loadFile(path));
  ASSERT_EQ(back.rootChildCount(), 4);
  EXPECT_NEAR(solutionRec(back.rootChild(2))->pH, 6.0, 1e-6);
}

TEST_F(SolEditTest, APoolFileThatCannotBeReadIsNeverSavedOverUnasked) {
  const QString path = folder.filePath(QStringLiteral("Locked.sol"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a tree file at all");
  }
  start(path);
  EXPECT_EQ(rows(), (QStringList{"No Solution", "Normal Frog Ringer"}));
  EXPECT_TRUE(editor->poolModified());
  // Saving goes through Save As; cancelling it leaves the file as it was.
  bool asked = false;
  {
    auto file = AnswerFile(QString(), &asked);
    editor->doSavePool();
  }
  EXPECT_TRUE(asked);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not a tree file at all"));
  // The quit question's "Save" asks for the file as well; cancelled, the program keeps running.
  QString text;
  auto box = AnswerBox(QStringLiteral("Save"), &text);
  auto file = AnswerFile(QString());
  bool cancel = false;
  emit program->sigSaveFiles(&cancel);
  EXPECT_EQ(text, QStringLiteral("The Solution-Pool was modified:"));
  EXPECT_TRUE(cancel);
}

TEST_F(SolEditTest, QuitQuestionAnswers) {
  const struct {
    const char* button;
    bool acquiring;
    bool cancel;
    bool written;
  } answers[] = {{"Cancel", false, true, false},
                 {"Don't Save", false, false, false},
                 {"Save", true, true, false},
                 {"Save", false, false, true}};
  for (const auto& a : answers) {
    SCOPED_TRACE(std::string(a.button) + (a.acquiring ? " while acquiring" : ""));
    editor.reset();
    control.reset();
    program.reset();
    const QString path = folder.filePath(QStringLiteral("Quit.sol"));
    QFile::remove(path);
    start(path);
    editor->addSolution();  // an edit: the pool differs from what any file keeps
    program->pstate()->setAcquiring(a.acquiring);
    QString text;
    auto box = AnswerBox(QLatin1String(a.button), &text);
    bool cancel = false;
    emit program->sigSaveFiles(&cancel);
    program->pstate()->setAcquiring(false);
    EXPECT_EQ(text, QStringLiteral("The Solution-Pool was modified:"));
    EXPECT_EQ(cancel, a.cancel);
    EXPECT_EQ(QFile::exists(path), a.written);
    EXPECT_EQ(editor->poolModified(), !a.written);
  }
}

// A pool the start made where no file was, and nobody edited: the quit asks nothing and writes
// it to its path, so that the next start reads it from there.
TEST_F(SolEditTest, QuitWritesAnUneditedNewPoolWithoutAQuestion) {
  const QString path = folder.filePath(QStringLiteral("New.sol"));
  QFile::remove(path);
  start(path);
  ASSERT_FALSE(editor->poolModified());
  QString text;
  auto box = AnswerBox(QStringLiteral("Don't Save"), &text);
  bool cancel = false;
  emit program->sigSaveFiles(&cancel);
  EXPECT_EQ(text, QString());
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(QFile::exists(path));
}

TEST_F(SolEditTest, LoadAsksForAModifiedPoolAndKeepsThePoolWhenTheFileIsBad) {
  startWithRinger();
  const QString other = WritePool(folder.filePath(QStringLiteral("Other.sol")), {{2, "Other"}});
  ASSERT_FALSE(other.isEmpty());
  program->pstate()->setAcquiring(true);
  bool asked = false;
  {
    auto file = AnswerFile(other, &asked);
    editor->loadPool();
    QTest::qWait(50);
  }
  program->pstate()->setAcquiring(false);
  EXPECT_FALSE(asked) << "no file dialog while acquiring";
  EXPECT_TRUE(gLog.contains(QStringLiteral("Solution file cannot be opened while acquiring!")));
  // A modified pool: the question first; "Cancel" keeps it.
  editor->addSolution();
  QString text;
  {
    auto box = AnswerBox(QStringLiteral("Cancel"), &text);
    editor->loadPool();
  }
  EXPECT_EQ(text, QStringLiteral("The Solution-Pool was modified:"));
  EXPECT_EQ(rows().size(), 5);
  // "Don't Save": the other file, with the No-Solution entry put in front.
  {
    auto box = AnswerBox(QStringLiteral("Don't Save"), &text);
    auto file = AnswerFile(other);
    editor->loadPool();
  }
  EXPECT_EQ(rows(), (QStringList{"No Solution", "Other"}));
  EXPECT_EQ(Setup::solPool(), other);
  // A file that cannot be read leaves the pool and the list as they are.
  const QString bad = folder.filePath(QStringLiteral("Bad.sol"));
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("eerT");
  }
  {
    auto box = AnswerBox(QStringLiteral("Don't Save"), &text);
    auto file = AnswerFile(bad);
    editor->loadPool();
  }
  EXPECT_EQ(rows(), (QStringList{"No Solution", "Other"}));
  EXPECT_EQ(poolNames(), rows());
  EXPECT_EQ(Setup::solPool(), other);
}

TEST_F(SolEditTest, ListsStoreTheChosenAmplifiersSolutionsAndShowWhatIsStored) {
  Settings::values().showSol = 2;
  Settings::values().intSols[1] = 9;
  Settings::values().extSols[1] = 5;
  startWithRinger(true);
  EXPECT_EQ(intList->model(), editor->model());
  EXPECT_EQ(extList->model(), editor->model());
  // A row chosen: the number of pool position row + 1, for the chosen amplifier.
  intList->setCurrentIndex(2);
  EXPECT_EQ(Settings::values().intSols[0], 7);
  amplList->setCurrentIndex(1);
  EXPECT_EQ(intList->currentIndex(), 3);
  EXPECT_EQ(extList->currentIndex(), 1);
  extList->setCurrentIndex(3);
  EXPECT_EQ(Settings::values().extSols[1], 9);
  EXPECT_EQ(Settings::values().extSols[0], 0);
  // "No Solution" is a choice as well: number 0.
  intList->setCurrentIndex(0);
  EXPECT_EQ(Settings::values().intSols[1], 0);
  // While acquiring, a choice changes no setting and the list goes back to the stored one.
  program->pstate()->setAcquiring(true);
  extList->setCurrentIndex(2);
  QG_TRY_COMPARE(extList->currentIndex(), 3, 5000);
  program->pstate()->setAcquiring(false);
  EXPECT_EQ(Settings::values().extSols[1], 9);
  // A stored number the pool lacks shows as "No Solution" and stays stored.
  Settings::values().intSols[0] = 42;
  amplList->setCurrentIndex(0);
  EXPECT_EQ(intList->currentIndex(), 0);
  EXPECT_EQ(Settings::values().intSols[0], 42);
  // Solutions shown without amplifiers: amplifier 0's.
  Settings::values().showSol = 1;
  amplList->setCurrentIndex(1);
  extList->setCurrentIndex(2);
  EXPECT_EQ(Settings::values().extSols[0], 7);
}

TEST_F(SolEditTest, ProtocolSolutionStepSelectsTheRowsFromTheCoreThread) {
  startWithRinger(true);
  ProtEditor protEditor(program.get());
  for (auto signal : {&ProtEditor::sigIntSolEvent, &ProtEditor::sigExtSolEvent}) {
    const auto slot =
        signal == &ProtEditor::sigIntSolEvent ? &SolEdit::processIntSolEvent : &SolEdit::processExtSolEvent;
    QObject::connect(&protEditor, signal, editor.get(), slot, Qt::BlockingQueuedConnection);
  }
  std::unique_ptr<ProtEvent> step(protEditor.eventFromLine("Solutions: IntIndex=1, ExtIndex=3"));
  ASSERT_NE(step, nullptr);
  bool result = false;
  bool extSetWhenDone = false;
  QThread* core = QThread::create([&] {
    result = step->execute();
    // The step waited for the editor: the list is set when it returns.
    extSetWhenDone = extList->currentIndex() == 3;
  });
  core->start();
  QG_TRY_VERIFY(core->isFinished(), 10000);
  delete core;
  EXPECT_TRUE(result);
  EXPECT_TRUE(extSetWhenDone);
  EXPECT_EQ(intList->currentIndex(), 1);
  EXPECT_EQ(Settings::values().intSols[0], 5);
  EXPECT_EQ(Settings::values().extSols[0], 9) << "the number of pool position 4";
}

TEST_F(SolEditTest, SolutionCheckAgainstTheDataFile) {
  startWithRinger();
  const char label[] = "External Solution";
  const int bound = int(sizeof label) - 1;
  // No data file: no solution tree.
  EXPECT_EQ(SolBndl::Current(), nullptr);
  gLog.clear();
  SolEdit::CheckSolution(label, bound, 2);
  EXPECT_EQ(gLog, QStringList{"External Solution: no solution in loaded file."});
  SolBndl tree("SolBndl");
  ASSERT_TRUE(tree.newRoot());
  for (int32_t n : {2, 1}) solutionRec(tree.addDefaultSolution())->number = n;
  const struct {
    int number;
    QStringList lines;
  } checks[] = {{5, {"External Solution: solution not found 5 !"}}, {2, {}}, {1, {}}};
  for (const auto& c : checks) {
    gLog.clear();
    SolEdit::CheckSolution(label, bound, c.number);
    EXPECT_EQ(gLog, c.lines) << c.number;
  }
  // Without the editor the check does nothing.
  editor.reset();
  gLog.clear();
  SolEdit::CheckSolution(label, bound, 5);
  EXPECT_TRUE(gLog.isEmpty());
}

TEST_F(SolEditTest, ASeriesSolutionsAreCopiedIntoTheDataFileAndANumberThePoolLacksIsKept) {
  startWithRinger();
  SolBndl file("SolBndl");
  ASSERT_TRUE(file.newRoot());
  const auto numbers = [&file] {
    QList<int> n;
    for (int i = 1; i <= file.rootChildCount(); ++i) n << solutionRec(file.rootChild(i))->number;
    return n;
  };
  const struct {
    int internal, external;
    bool used;
    QList<int> inFile;
    QStringList lines;
  } cases[] = {
      {5, 0, true, {5}, {}},
      // Taken again, the copy replaces the one the file has.
      {7, 5, true, {5, 7}, {}},
      // 3 is in neither the pool nor the file: the series keeps it, and says so once.
      {3, 9, true, {5, 7, 9}, {"Solution 3 is not in the solution pool: the series keeps its number."}},
      {3, 0, true, {5, 7, 9}, {}},
  };
  for (const auto& c : cases) {
    gLog.clear();
    EXPECT_EQ(SolEdit::UseSolutions(c.internal, c.external), c.used) << c.internal << "/" << c.external;
    QList<int> sorted = numbers();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.inFile) << c.internal << "/" << c.external;
    EXPECT_EQ(gLog, c.lines) << c.internal << "/" << c.external;
  }
  // The file's copy is the pool's solution, chemicals and all.
  TreeNode copy = SolTree::solutionByNumber(file.rootNode(), 7);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(solutionRec(copy)->name, "Low Ca");
  EXPECT_EQ(Tree::childCount(copy), Tree::childCount(editor->pool()->rootChild(editor->indexOfSolution(7))));
  // A solution deleted from the pool after a series named it still counts through the file.
  select(3);
  editor->delSolution();
  runPosted();
  ASSERT_EQ(editor->indexOfSolution(9), 0);
  gLog.clear();
  EXPECT_TRUE(SolEdit::UseSolution(9));
  EXPECT_TRUE(gLog.isEmpty());
  EXPECT_NE(SolTree::solutionByNumber(file.rootNode(), 9), nullptr);
  // With the pool switched off nothing is copied.
  Settings::values().solPoolOn = false;
  EXPECT_TRUE(SolEdit::UseSolutions(42, 43));
  Settings::values().solPoolOn = true;
  EXPECT_EQ(SolTree::solutionByNumber(file.rootNode(), 42), nullptr);
}

TEST_F(SolEditTest, AMissingAmplifierSelectorIsReportedAndTheListsFollowNoAmplifier) {
  startWithRinger();
  static QStringList debugLines;
  debugLines.clear();
  QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    debugLines << m;
  });
  ActionPool pool;
  EXPECT_FALSE(pool.connectIndexChange("IOControl_SolAmpl", editor.get(), &SolEdit::setSolNumber, 0));
  qInstallMessageHandler(previous);
  EXPECT_TRUE(debugLines.contains(QStringLiteral("connectIndexChange failed on [IOControl_SolAmpl]")));
}
