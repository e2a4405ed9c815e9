// The Data Parameters window: its pages and rows, the marked-only table, the ticks kept in the
// settings file, the page keys it posts and the path it hands to the core.
#include "analysis/Parameters.h"
#include "analysis/ParametersForm.h"
#include "app/ActionPool.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/Tree.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The path sits at file scope because ParametersSettingsFile is a free function, which cannot
// reach the fixture's own directory.
QString gParametersSettings;
QString ParametersSettingsFile() { return gParametersSettings; }

// gtest builds a new fixture for each test, so a test starts with an empty temporary directory and
// finds no ini file until it writes one itself.
class ParametersWindowTest : public ::testing::Test {
 protected:
  // The settings path and the recording of posted keys are both in place before the window is
  // built, so whatever its constructor reads or posts already goes to the temporary file and to
  // the list.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    gParametersSettings = dir.filePath("Quellograph.ini");
    CoreDialog::setSettingsFileOf(&ParametersSettingsFile);
    pool = std::make_unique<ActionPool>();
    QObject::connect(pool.get(), &ActionPool::sigPostEvent, [this](const QByteArray& t) { posted << t; });
    window = std::make_unique<Parameters>(pool.get());
  }
  // The window holds the raw pool pointer it was built with, so it has to go before the pool. The
  // settings path is taken back last, so a settings access while the window is destroyed would
  // still land in the temporary file.
  void TearDown() override {
    window.reset();
    pool.reset();
    CoreDialog::setSettingsFileOf(nullptr);
  }
  // Object names carry the prefix "Parameters_", so Box("TraLabelH") looks up
  // "Parameters_TraLabelH" at any depth below the window. An unknown key gives nullptr, which most
  // tests dereference at once.
  QCheckBox* Box(const QString& key) const { return window->findChild<QCheckBox*>("Parameters_" + key); }
  QStringList Captions() const {
    QStringList c;
    for (int r = 0; r < window->table()->rowCount(); ++r)
      c << (window->table()->item(r, 0) ? window->table()->item(r, 0)->text() : QString("<none>"));
    return c;
  }
  // setChecked does not emit clicked, so the slot is invoked explicitly after the button is set.
  // Going through false first makes the call with true start from the pages, and the table is then
  // built from the ticks as they stand now, even if it was already on show.
  void ShowMarked() {
    window->filterButton()->setChecked(false);
    QMetaObject::invokeMethod(window.get(), "showMarkedOnly", Q_ARG(bool, false));
    window->filterButton()->setChecked(true);
    QMetaObject::invokeMethod(window.get(), "showMarkedOnly", Q_ARG(bool, true));
  }
  QTemporaryDir dir;
  std::unique_ptr<ActionPool> pool;
  std::unique_ptr<Parameters> window;
  QList<QByteArray> posted;
};

TEST_F(ParametersWindowTest, PagesListTheirBoxesInFormOrder) {
  QStringList root;
  for (QCheckBox* b : window->boxes(0)) root << b->objectName();
  EXPECT_EQ(root, QStringList({"Parameters_RootProgramVersionH", "Parameters_ROOT", "Parameters_RootDateH",
                               "Parameters_RootEntriesH"}));
  // Value rows per page, without the level box. They add up to 154, and one level box on each of
  // the seven pages makes the 161 boxes expected below.
  const int rows[7] = {3, 8, 17, 22, 42, 35, 27};
  int total = 0;
  for (int p = 0; p < 7; ++p) {
    const QList<QCheckBox*>& boxes = window->boxes(p);
    ASSERT_EQ(boxes.size(), rows[p] + 1) << p;
    total += boxes.size();
    auto* grid = qobject_cast<QGridLayout*>(window->tabs()->widget(p)->layout());
    // The grid may be the page's own layout or lie in a widget inside the page, and both forms are
    // accepted.
    if (!grid) grid = window->tabs()->widget(p)->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr) << p;
    for (QCheckBox* box : boxes) {
      const QString key = box->objectName();
      // A level box stands for its whole page: it has no value label, its place in levelKeys is
      // the page index, and it is drawn bold (75 is QFont::Bold in Qt 5).
      if (window->levelKeys().contains(key)) {
        EXPECT_EQ(window->levelKeys().indexOf(key), p);
        EXPECT_EQ(box->font().weight(), 75);
        continue;
      }
      // A value box is named after its label plus a final H, so "Parameters_RootDateH" belongs to
      // "Parameters_RootDate". The suffix is checked before the last character is cut off to find
      // the label.
      ASSERT_TRUE(key.endsWith('H')) << key.toStdString();
      auto* label = window->tabs()->widget(p)->findChild<QLabel*>(key.left(key.size() - 1));
      ASSERT_NE(label, nullptr) << key.toStdString();
      int boxRow, labelRow, c, rs, cs;
      // Both positions are taken from the same grid: equal rows prove that a box stands beside its
      // own value and not beside a neighbour's. Row 0 must hold no value row.
      grid->getItemPosition(grid->indexOf(box), &boxRow, &c, &rs, &cs);
      grid->getItemPosition(grid->indexOf(label), &labelRow, &c, &rs, &cs);
      EXPECT_EQ(boxRow, labelRow) << key.toStdString();
      EXPECT_GE(boxRow, 1);
      EXPECT_TRUE(label->text().isEmpty());
      EXPECT_FALSE(box->isChecked());
    }
  }
  EXPECT_EQ(total, 161);
  // The solution lines of the TRACE page hold their "show" button between box and value.
  for (const char* key : {"Parameters_EditIntSol", "Parameters_EditExtSol"}) {
    auto* b = window->findChild<QPushButton*>(key);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "show");
  }
  EXPECT_EQ(Box("TraExternalSolutionH")->text(), "Ext.Sol.");
  EXPECT_EQ(Box("AmplifierState")->text(), "Amplifier State");
  EXPECT_EQ(window->windowTitle(), "Data Parameters");
  EXPECT_EQ(window->name(), QByteArray("Parameters"));
  EXPECT_EQ(window->tabs()->count(), 7);
  EXPECT_EQ(window->tabs()->currentIndex(), 0);
  EXPECT_EQ(window->tabs()->tabText(4), "Trace Items");
}

TEST_F(ParametersWindowTest, FixedSizeAndFieldWidths) {
  window->show();
  // The layout gives the labels their final widths when the window is shown, so they are measured
  // after it is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // On a screen lower than the window its contents scroll inside it, their layout kept.
  const QWidget* contents = window->findChild<QWidget*>("scrolledContent");
  EXPECT_EQ((contents ? contents->layout() : window->layout())->sizeConstraint(), QLayout::SetFixedSize);
  EXPECT_EQ(window->findChild<QLabel*>("Parameters_RootDate")->width(), 400);
  EXPECT_EQ(window->findChild<QLabel*>("Parameters_SerTime")->width(), 400);
  EXPECT_LE(window->findChild<QLabel*>("Parameters_TraLabel")->width(), 216);
  const QSize pages = window->size();
  window->readSettings();
  ShowMarked();
  // The change of layout is carried out through posted events, so the new size can be read only
  // after they have been processed.
  QApplication::processEvents();
  EXPECT_NE(window->size(), pages) << "the window takes the size of the table view";
}

TEST_F(ParametersWindowTest, MarkedOnlyRowsWithoutSettings) {
  window->readSettings();  // no settings file: the defaults
  ShowMarked();
  // The last seven captions, from the third "Label" to "C-slow", belong to the TRACE page. The
  // counts further down depend on this.
  EXPECT_EQ(Captions(), QStringList({"Program Version", "Comment", "Exp. Number", "Label", "User Name", "Date",
                                     "Label", "Time", "Label", "Data Points", "Average Count", "Ext.Sol.",
                                     "R-series", "Int.Sol.", "C-slow"}));
  // Fifteen rows and the header at 22 pixels each: 16 * 22 = 352. Minimum and maximum are equal,
  // so the height is fixed.
  EXPECT_EQ(window->table()->minimumHeight(), 352);
  EXPECT_EQ(window->table()->maximumHeight(), 352);
  EXPECT_EQ(window->table()->item(0, 0)->background().color(), QColor(255, 200, 200));
  EXPECT_EQ(window->table()->item(3, 1)->background().color(), QColor(200, 200, 255));
  EXPECT_EQ(window->table()->item(14, 0)->background().color(), QColor(200, 255, 255));
  // The window is not shown in this test, so isVisible would be false for both widgets.
  // isVisibleTo tells whether they would appear together with the window.
  EXPECT_FALSE(window->tabs()->isVisibleTo(window.get()));
  EXPECT_TRUE(window->table()->isVisibleTo(window.get()));

  // Unticking a level box drops the rows of its page although their own ticks stay: 15 - 7 = 8.
  // With C-slow unticked and the level ticked again, six of the seven return, which makes 14.
  Box("TRACE")->setChecked(false);
  ShowMarked();
  EXPECT_EQ(Captions().size(), 8) << "no TRACE row, ticked or not";
  Box("TraCslowH")->setChecked(false);
  Box("TRACE")->setChecked(true);
  ShowMarked();
  EXPECT_EQ(Captions().size(), 14);

  // The Amplifier State rows need their level box; the scanner's come last, in white.
  Box("AmplifierState")->setChecked(true);
  // For the amplifier page ticking the level is enough, as five of its rows are ticked by default.
  // On the scanner page a row has to be ticked as well, and it becomes the twentieth row, index
  // 19.
  Box("Sondarix")->setChecked(true);
  Box("SecmScanModeH")->setChecked(true);
  ShowMarked();
  EXPECT_EQ(Captions().size(), 14 + 5 + 1);
  EXPECT_EQ(Captions().last(), "Scan Mode");
  EXPECT_EQ(window->table()->item(19, 0)->background().color(), QColor(255, 255, 255));

  window->filterButton()->setChecked(false);
  QMetaObject::invokeMethod(window.get(), "showMarkedOnly", Q_ARG(bool, false));
  EXPECT_TRUE(window->tabs()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->table()->isVisibleTo(window.get()));
}

TEST_F(ParametersWindowTest, TableHeightFollowsTheRowCount) {
  // Pairs of row count and expected height. The height is (rows + 1) * 22 up to 30 rows, so 29
  // rows give 660 and 30 give 682; from there on it stays at 682.
  for (const auto& c : {std::make_pair(0, 22), std::make_pair(1, 44), std::make_pair(29, 660),
                        std::make_pair(30, 682), std::make_pair(31, 682), std::make_pair(42, 682)}) {
    for (int p = 0; p < 7; ++p)
      for (QCheckBox* b : window->boxes(p)) b->setChecked(false);
    Box("TRACE")->setChecked(true);
    // Index 3 of this page is the TRACE level box, which adds no row. Skipping it makes k ticks
    // give exactly k rows, and 42 ticks use the indexes 0 to 42 without 3.
    for (int k = 0; k < c.first; ++k) window->boxes(4).at(k >= 3 ? k + 1 : k)->setChecked(true);
    ShowMarked();
    EXPECT_EQ(window->table()->rowCount(), c.first);
    EXPECT_EQ(window->table()->maximumHeight(), c.second) << c.first;
  }
}

TEST_F(ParametersWindowTest, ValuesReachTheMarkedTable) {
  window->readSettings();
  ShowMarked();
  window->findChild<QLabel*>("Parameters_RootProgramVersion")->setText("v2.0");
  window->findChild<QLabel*>("Parameters_TraCslow")->setText("12.0 pF");
  // The table holds copies of the label texts and does not follow them by itself. An update
  // carries the name of the dialog it is meant for, and with another name the cells stay as they
  // were.
  QMetaObject::invokeMethod(window.get(), "updateTableData", Q_ARG(QByteArray, "Amplifier"));
  EXPECT_EQ(window->table()->item(0, 1)->text(), "") << "another dialog's update";
  QMetaObject::invokeMethod(window.get(), "updateTableData", Q_ARG(QByteArray, "Parameters"));
  EXPECT_EQ(window->table()->item(0, 1)->text(), "v2.0");
  EXPECT_EQ(window->table()->item(14, 1)->text(), "12.0 pF");
}

TEST_F(ParametersWindowTest, TicksSurviveARestart) {
  window->readSettings();
  // These boxes are ticked by hand, while TraLabelH is unticked against its default. Reading back
  // therefore has to override the defaults in both directions.
  for (const char* key : {"SwpUser3H", "SwpUser10H", "SecmCalibDistanceH", "AmplifierState"}) Box(key)->setChecked(true);
  Box("TraLabelH")->setChecked(false);
  window->filterButton()->setChecked(true);
  window->writeSettings();
  // The new window is constructed before the assignment deletes the old one, so the explicit
  // writeSettings above is what the later reading relies on.
  window = std::make_unique<Parameters>(pool.get());
  window->readSettings();
  for (const char* key : {"SwpUser3H", "SwpUser10H", "SecmCalibDistanceH", "AmplifierState", "TraCslowH", "ROOT"})
    EXPECT_TRUE(Box(key)->isChecked()) << key;
  EXPECT_FALSE(Box("TraLabelH")->isChecked());
  EXPECT_FALSE(Box("Sondarix")->isChecked());
  EXPECT_TRUE(window->filterButton()->isChecked());
  QSettings s(gParametersSettings, QSettings::IniFormat);
  s.beginGroup("Parameters");
  const QStringList keys = s.childKeys();
  EXPECT_TRUE(keys.contains("ParamFilter"));
  int boxes = 0;
  for (int p = 0; p < 7; ++p)
    for (QCheckBox* b : window->boxes(p)) {
      // The group is already called "Parameters", so keys are stored without the 11 characters of
      // "Parameters_". Unticked boxes are written too, otherwise a default tick would come back at
      // the next start.
      EXPECT_TRUE(keys.contains(b->objectName().mid(11))) << b->objectName().toStdString();
      ++boxes;
    }
  EXPECT_EQ(boxes, 161);
}

TEST_F(ParametersWindowTest, PagesPostTheirKeys) {
  window->readSettings();
  window->initGUI();
  // initGUI drops the tab count from 7 to 6 and selects page 2, which posts one key.
  EXPECT_EQ(window->tabs()->count(), 6) << "the scanner page is removed";
  EXPECT_EQ(window->tabs()->currentIndex(), 2);
  EXPECT_EQ(posted, QList<QByteArray>({"Parameters_SeriesPane"}));
  posted.clear();
  window->tabs()->setCurrentIndex(1);
  window->tabs()->setCurrentIndex(5);
  EXPECT_EQ(posted, QList<QByteArray>({"Parameters_GroupPane", "Parameters_AmplifierPane"}));
  // Removing a tab does not delete its page widget, so the boxes can still be found and their
  // ticks still be read and written.
  EXPECT_NE(Box("SecmScanModeH"), nullptr) << "its boxes stay";
}

TEST_F(ParametersWindowTest, PathOfANode) {
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(QByteArray(256, '\0'));
  // The settings are shared by the whole process, so a copy is taken here and put back at the end
  // of the test.
  Settings::Values saved = Settings::values();
  Settings::values().maxSamplePoints = 4096;
  auto tree = std::make_unique<PulsTree>("Pul", nullptr);
  ASSERT_TRUE(tree->newFile(&file));
  // The first group has one series with two sweeps, the second sweep having two traces. The second
  // group is left empty to show a path that ends early.
  TreeNode g1 = PulsTree::NewGroup(1);
  TreeNode s1 = PulsTree::NewSeries(g1, true);
  TreeNode w1 = PulsTree::NewSweep(s1, 0);
  TreeNode t1 = PulsTree::NewTrace(w1, 0);
  TreeNode w2 = PulsTree::NewSweep(s1, 0);
  PulsTree::NewTrace(w2, 0);
  TreeNode t2b = PulsTree::NewTrace(w2, 0);
  TreeNode g2 = PulsTree::NewGroup(2);
  TreeNode root = PulsTree::Root();
  struct Case {
    TreeNode node;
    int32_t level;
    TreeNode path[5];
  };
  // The path has one slot per level, from root to trace. Slots above the node hold its ancestors,
  // slots below follow the first child down: w2 gives level 3, with root, g1 and s1 above it and
  // its first trace below. Levels without a node are nullptr.
  const Case cases[] = {{root, 0, {root, g1, s1, w1, t1}},
                        {g1, 1, {root, g1, s1, w1, t1}},
                        {w2, 3, {root, g1, s1, w2, Tree::firstChild(w2)}},
                        {t2b, 4, {root, g1, s1, w2, t2b}},
                        {g2, 1, {root, g2, nullptr, nullptr, nullptr}},
                        {nullptr, -1, {nullptr, nullptr, nullptr, nullptr, nullptr}}};
  for (const Case& c : cases) {
    // The array is left uninitialised on purpose of the check below: PathOf has to write all five
    // slots, also for a null node, where it returns -1.
    TreeNode path[5];
    EXPECT_EQ(Parameters::PathOf(c.node, path), c.level);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(path[i], c.path[i]) << c.level << " " << i;
  }
  window->newNode(t2b);
  EXPECT_EQ(window->node(), t2b);
  // The node is taken back from the window before the tree is deleted, so the window keeps no
  // pointer into freed records.
  window->newNode(nullptr);
  EXPECT_EQ(window->node(), nullptr);
  tree.reset();
  Settings::values() = saved;
}

}  // namespace
