// The solution editor's least form: its pool read from the settings' pool file with the entry
// "No Solution" in front, the I/O control window's solution lists it serves (a chosen row
// becomes the chosen amplifier's solution number, a chosen amplifier brings its solutions into
// the lists), and the protocol's solution step reaching it from the core thread.
#include "cmake/QtTestWait.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "devices/SolEdit.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/SolTree.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A pool file of three solutions, numbered 5, 7 and 9, without the entry "No Solution".
QString WritePool(const QString& folder) {
  SolTree tree("Fixture");
  if (!tree.newRoot()) return QString();
  const struct {
    int32_t number;
    const char* name;
  } solutions[] = {{9, "High K"}, {7, "Low Ca"}, {5, "Ringer"}};
  for (const auto& s : solutions) {
    TreeNode node = tree.addDefaultSolution();  // goes in front
    if (!node) return QString();
    Sol::solutionRec(node)->number = s.number;
    SolTree::setSolutionName(node, s.name);
  }
  const QString path = folder + QStringLiteral("/Pool.sol");
  return tree.save(path) ? path : QString();
}

class SolEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    savedPath = Settings::Path(Settings::PathKey::SolPool);
    ASSERT_TRUE(folder.isValid());
    Settings::values().solPoolOn = true;
    Settings::values().showSol = 1;
    for (int a = 0; a < Settings::kAmplifiers; ++a) {
      Settings::values().intSols[a] = 0;
      Settings::values().extSols[a] = 0;
    }
    QByteArray table = ";FUNCTIONS, v3  test\n      IOControl_IntSolList\n      IOControl_ExtSolList\n"
                       "      IOControl_SolAmpl\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(actions.readFunctions(buffer));
  }
  void TearDown() override {
    editor.reset();
    Settings::values() = saved;
    Settings::SetPath(Settings::PathKey::SolPool, savedPath);
  }
  // The I/O control window's three lists, registered under their keys.
  void addLists() {
    ioControl.setObjectName(QStringLiteral("IOControl"));
    for (ListBox** box : {&intList, &extList, &amplList}) *box = new ListBox(&ioControl);
    intList->setObjectName(QStringLiteral("IOControl_IntSolList"));
    extList->setObjectName(QStringLiteral("IOControl_ExtSolList"));
    amplList->setObjectName(QStringLiteral("IOControl_SolAmpl"));
    amplList->addItems({QStringLiteral("Amplifier-1"), QStringLiteral("Amplifier-2")});
    actions.registerDialog(&ioControl);
    actions.primePool(false);  // as the program links its controls at start
  }
  void start() {
    const QString path = WritePool(folder.path());
    ASSERT_FALSE(path.isEmpty());
    Settings::SetPath(Settings::PathKey::SolPool, path);
    editor.reset(new SolEdit(&actions));
    editor->initGUI();
  }
  QStringList rows() const {
    QStringList texts;
    for (int r = 0; r < editor->model()->rowCount(); ++r) texts << editor->model()->item(r)->text();
    return texts;
  }

  Settings::Values saved;
  QString savedPath;
  QTemporaryDir folder;
  ActionPool actions;
  QDialog ioControl;
  ListBox* intList = nullptr;
  ListBox* extList = nullptr;
  ListBox* amplList = nullptr;
  std::unique_ptr<SolEdit> editor;
};

}  // namespace

TEST_F(SolEditTest, ReadsThePoolOfTheSettingsWithNoSolutionInFront) {
  start();
  EXPECT_EQ(rows(), (QStringList{"No Solution", "Ringer", "Low Ca", "High K"}));
  EXPECT_EQ(editor->indexOfSolution(7), 3);
  EXPECT_EQ(editor->indexOfSolution(0), 1);
  EXPECT_EQ(editor->indexOfSolution(4), 0);
  // Without a pool file the pool holds one default solution.
  editor.reset();
  Settings::SetPath(Settings::PathKey::SolPool, folder.path() + QStringLiteral("/None.sol"));
  editor.reset(new SolEdit(&actions));
  editor->initGUI();
  EXPECT_EQ(rows().size(), 2);
  EXPECT_EQ(rows().first(), QStringLiteral("No Solution"));
  EXPECT_EQ(editor->indexOfSolution(1), 2);
}

TEST_F(SolEditTest, ListsStoreTheChosenAmplifiersSolutions) {
  addLists();
  Settings::values().showSol = 2;
  Settings::values().intSols[1] = 9;
  Settings::values().extSols[1] = 5;
  start();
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
  // "No Solution" changes no setting.
  intList->setCurrentIndex(0);
  EXPECT_EQ(Settings::values().intSols[1], 9);
  // Solutions shown without amplifiers: amplifier 0's.
  Settings::values().showSol = 1;
  extList->setCurrentIndex(2);
  EXPECT_EQ(Settings::values().extSols[0], 7);
}

TEST_F(SolEditTest, ProtocolSolutionStepSelectsTheRowsFromTheCoreThread) {
  addLists();
  start();
  ProtEditor protEditor(&actions);
  for (auto signal : {&ProtEditor::sigIntSolEvent, &ProtEditor::sigExtSolEvent}) {
    const auto slot =
        signal == &ProtEditor::sigIntSolEvent ? &SolEdit::processIntSolEvent : &SolEdit::processExtSolEvent;
    QObject::connect(&protEditor, signal, editor.get(), slot, Qt::BlockingQueuedConnection);
  }
  std::unique_ptr<ProtEvent> step(protEditor.eventFromLine("Solutions: IntIndex=3, ExtIndex=1"));
  ASSERT_NE(step, nullptr);
  bool result = false;
  bool intSetWhenDone = false;
  QThread* core = QThread::create([&] {
    result = step->execute();
    // The step waited for the editor: the list is set when it returns.
    intSetWhenDone = intList->currentIndex() == 3;
  });
  core->start();
  QG_TRY_VERIFY(core->isFinished(), 10000);
  delete core;
  EXPECT_TRUE(result);
  EXPECT_TRUE(intSetWhenDone);
  EXPECT_EQ(extList->currentIndex(), 1);
  EXPECT_EQ(Settings::values().intSols[0], 9);
  EXPECT_EQ(Settings::values().extSols[0], 5);
}
