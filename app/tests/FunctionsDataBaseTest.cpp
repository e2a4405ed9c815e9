// The functions data base: header check, line kinds, columns, shortcuts and
// their scope, help texts, duplicates, the built-in table and the copy in the
// current directory.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "PoolTestSupport.h"

namespace {

struct HeaderCase {
  const char* header;
  bool ok;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << '"' << c.header << '"'; }

class FunctionsHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FunctionsHeader, OnlyVersionThreeIsRead) {
  ActionPool pool;
  EXPECT_EQ(ReadTable(pool, "      Dlg_A  \"A\"\n", GetParam().header), GetParam().ok);
  EXPECT_EQ(bool(pool.actionOf("Dlg_A")), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Headers, FunctionsHeader,
                         ::testing::Values(HeaderCase{";FUNCTIONS, v3  2026-12-17", true},
                                           HeaderCase{";FUNCTIONS,     v3", true},
                                           HeaderCase{"FUNCTIONS,\tv3", true},
                                           HeaderCase{";FUNCTIONS, v2  2026-12-17", false},
                                           HeaderCase{";FUNCTIONS v3", false},
                                           HeaderCase{"", false}));

TEST(FunctionsDataBase, EmptyDeviceIsRefused) {
  ActionPool pool;
  QByteArray nothing;
  QBuffer b(&nothing);
  b.open(QIODevice::ReadOnly);
  EXPECT_FALSE(pool.readFunctions(b));
  EXPECT_FALSE(pool.readFunctions(QStringLiteral("/nonexistent/Quellograph.glp")));
}

struct EntryCase {
  const char* line;
  const char* key;
  bool made;
  const char* menuText;  // null: untouched (empty)
  const char* keys;      // portable text of the shortcut
  bool global;
  const char* toolTip;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.key; }

class FunctionsEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FunctionsEntry, ColumnsGoToTheAction) {
  const EntryCase& c = GetParam();
  ActionPool pool;
  ASSERT_TRUE(ReadTable(pool, QByteArray(c.line) + "\n"));
  const ActionPtr a = pool.actionOf(c.key);
  ASSERT_EQ(bool(a), c.made);
  if (!a) return;
  EXPECT_EQ(a->text(), QByteArray(c.menuText ? c.menuText : ""));
  EXPECT_EQ(a->keys().toString(QKeySequence::PortableText), QString::fromLatin1(c.keys));
  EXPECT_EQ(a->shortcutContext(), c.global ? Qt::ApplicationShortcut : Qt::WindowShortcut);
  EXPECT_EQ(pool.globalShortcuts().contains(a), c.global);
  EXPECT_EQ(a->toolTip(), QByteArray(c.toolTip));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FunctionsEntry,
    ::testing::Values(
        EntryCase{"      Notebook_Redo    \"Redo\"   Key=\"Ctrl+Shift+Z\" Global  ; redo of the view", "Notebook_Redo",
                  true, "Redo", "Ctrl+Shift+Z", true, ""},
        EntryCase{"      Dlg_Label   \"Two   words\"  Help=\"<b>A</b><br>x &micro;V; y\"", "Dlg_Label", true,
                  "Two words", "", false, "<b>A</b><br>x &micro;V; y"},
        EntryCase{"      Dlg_Empty  \"\"  Help=\"tip\"", "Dlg_Empty", true, "", "", false, "tip"},
        EntryCase{"      Dlg_NoQuote  Key=\"F12\"  Help=\"say \"hi\"\"", "Dlg_NoQuote", true, nullptr, "F12", false,
                  "say hi"},
        EntryCase{"      Dlg_GlobalHelp \"G\" Key=\"F2\"  Help=\"works Global\"", "Dlg_GlobalHelp", true, "G", "F2", true,
                  "works Global"},
        EntryCase{"      Dlg_Multi \"M\" Key=\"NUM+4,NUM+5\" Global", "Dlg_Multi", true, "M", "Num+4, Num+5", true, ""},
        EntryCase{";     Dlg_Off  \"Off\"", "Dlg_Off", false, nullptr, "", false, ""},
        EntryCase{"EXIT  ; the end", "EXIT", false, nullptr, "", false, ""},
        EntryCase{"      Dlg_Tab\t\t\"T\"", "Dlg_Tab", true, "T", "", false, ""},
        EntryCase{"      Dlg_Latin \"\xc2\xb5V\"", "Dlg_Latin", true, "\xc2\xb5V", "", false, ""}));

TEST(FunctionsDataBase, ExitEndsTheTableAndBlankLinesRegisterNothing) {
  ActionPool pool;
  ASSERT_TRUE(ReadTable(pool, "\n      Dlg_A \"A\"\n\nEXIT     ; ends here!!\n      Dlg_B \"B\"\n"));
  EXPECT_TRUE(pool.actionOf("Dlg_A"));
  EXPECT_FALSE(pool.actionOf("Dlg_B"));
  EXPECT_EQ(pool.actions().size(), 1);
}

TEST(FunctionsDataBase, DuplicateKeyKeepsOneActionAndTakesTheLaterColumns) {
  DebugLines debug;
  ActionPool pool;
  ASSERT_TRUE(ReadTable(pool, "      Dlg_A \"First\" Help=\"one\"\ns     Dlg_A Key=\"F4\"\n"));
  EXPECT_EQ(pool.actions().size(), 1);
  EXPECT_TRUE(debug.has("ATTENTION: attempt to re-register [Dlg_A] denied !"));
  const ActionPtr a = pool.actionOf("Dlg_A");
  EXPECT_EQ(a->text(), QByteArray("First"));
  EXPECT_EQ(a->keys(), QKeySequence(Qt::Key_F4));
  EXPECT_EQ(a->toolTip(), QByteArray("one"));
  EXPECT_EQ(a->accessLevel(), 3);  // the later prefix
}

TEST(FunctionsDataBase, BuiltInTableHoldsEveryWindowEntry) {
  ActionPool pool;
  pool.loadFunctions("Quellograph.glp");  // the test folder holds no copy
  EXPECT_GT(pool.actions().size(), 1300);
  for (const char* key : {"Windows_Oscilloscope", "Control_StimEdit", "Edit_Copy", "Notebook_Redo", "Amplifier_AutoCFast",
                          "Parameters_SecmX_slope", "TreeDlg_Collapse"})
    EXPECT_TRUE(pool.actionOf(key)) << key;
  const ActionPtr redo = pool.actionOf("Notebook_Redo");
  EXPECT_EQ(redo->text(), QByteArray("Redo"));
  EXPECT_EQ(redo->keys(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  EXPECT_EQ(redo->shortcutContext(), Qt::ApplicationShortcut);
  EXPECT_TRUE(redo->toolTip().isEmpty());
  EXPECT_EQ(pool.actionOf("Windows_Oscilloscope")->keys(), QKeySequence(Qt::Key_F12));
  EXPECT_EQ(pool.actionOf("Oscilloscope_PageLeft")->shortcutContext(), Qt::WindowShortcut);
}

class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
  }
  void TearDown() override { QDir::setCurrent(previous); }
  void write(const QByteArray& text) {
    QFile f(dir.filePath(QStringLiteral("Quellograph.glp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QTemporaryDir dir;
  QString previous;
};

TEST_F(CurrentDirectory, CopyReplacesTheBuiltInTableEntirely) {
  write(";FUNCTIONS, v3\r\n      Mine_Only  \"Mine\"\r\n");
  ActionPool pool;
  pool.loadFunctions("Quellograph.glp");
  EXPECT_EQ(pool.actions().size(), 1);
  EXPECT_EQ(pool.actionOf("Mine_Only")->text(), QByteArray("Mine"));
}

using CurrentDirectoryDeathTest = CurrentDirectory;

TEST_F(CurrentDirectoryDeathTest, WrongOrMissingTableStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write(";FUNCTIONS, v2\n      Mine_Only  \"Mine\"\n");
  EXPECT_DEATH(
      {
        ActionPool pool;
        pool.loadFunctions("Quellograph.glp");
      },
      "FATAL ERROR: no Functions Data Base");
  EXPECT_DEATH(
      {
        ActionPool pool;
        pool.loadFunctions("NoSuchTable.glp");
      },
      "FATAL ERROR: no Functions Data Base");
}

}  // namespace

namespace {

// The test binary carries a style sheet resource with a zero byte in it.
TEST(StyleSheet, TakesTheResourceUpToTheFirstZeroByte) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(app);
  const QString before = app->styleSheet();
  ActionPool::applyStyleSheet(*app);
  EXPECT_EQ(app->styleSheet(), QStringLiteral("QDialog { background: #fdfdfd; }\n"));
  app->setStyleSheet(before);
}

}  // namespace
