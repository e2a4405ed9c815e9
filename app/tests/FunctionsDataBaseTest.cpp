// The functions data base: header check, line kinds, columns, shortcuts and
// their scope, help texts, duplicates, the built-in table and the copy in the
// current directory.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include "PoolTestSupport.h"
#include "base/MenuTable.h"

namespace {

struct HeaderCase {
  const char* header;
  bool ok;
};

// GoogleTest finds this by argument-dependent lookup and prints the header in its messages;
// otherwise it would show the bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << '"' << c.header << '"'; }

class FunctionsHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FunctionsHeader, OnlyVersionThreeIsRead) {
  ActionPool pool;
  // A refused header must also register nothing, hence the second check. The leading semicolon is
  // optional and blanks or a tab may stand before v3, but a header without the comma, as in
  // ";FUNCTIONS v3", is refused.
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

// Both overloads, for an open device and for a path, report failure by returning false, unlike
// loadFunctions, which ends the program.
TEST(FunctionsDataBase, EmptyDeviceIsRefused) {
  ActionPool pool;
  QByteArray nothing;
  QBuffer b(&nothing);
  b.open(QIODevice::ReadOnly);
  EXPECT_FALSE(pool.readFunctions(b));
  EXPECT_FALSE(pool.readFunctions(QStringLiteral("/nonexistent/Quellograph.glp")));
}

// One table line and what it should leave in the pool. With made false the fields after it are not
// compared.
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
  // Reading succeeds even if the line registers nothing, as with a comment line or EXIT, so
  // whether an action was made is checked on its own.
  ASSERT_TRUE(ReadTable(pool, QByteArray(c.line) + "\n"));
  const ActionPtr a = pool.actionOf(c.key);
  ASSERT_EQ(bool(a), c.made);
  if (!a) return;
  EXPECT_EQ(a->text(), QByteArray(c.menuText ? c.menuText : ""));
  EXPECT_EQ(a->keys().toString(QKeySequence::PortableText), QString::fromLatin1(c.keys));
  // Global shows in two places that have to agree: the shortcut's context and the pool's list of
  // global shortcuts.
  EXPECT_EQ(a->shortcutContext(), c.global ? Qt::ApplicationShortcut : Qt::WindowShortcut);
  EXPECT_EQ(pool.globalShortcuts().contains(a), c.global);
  EXPECT_EQ(a->toolTip(), QByteArray(c.toolTip));
}

// Runs of blanks in a label shrink to one, while a help text reaches to the last quote and keeps
// inner quotes and semicolons. The word Global counts even inside the help text: Dlg_GlobalHelp
// has no Global column and is still global. Key names are normalised, so NUM+4,NUM+5 comes back as
// Num+4, Num+5.
INSTANTIATE_TEST_SUITE_P(
    Lines, FunctionsEntry,
    ::testing::Values(
        EntryCase{"      Notebook_Redo    \"Redo\"   Key=\"Ctrl+Shift+Z\" Global  ; redo of the view", "Notebook_Redo",
                  true, "Redo", "Ctrl+Shift+Z", true, ""},
        EntryCase{"      Dlg_Label   \"Two   words\"  Help=\"<b>A</b><br>x &micro;V; y\"", "Dlg_Label", true,
                  "Two words", "", false, "<b>A</b><br>x &micro;V; y"},
        EntryCase{"      Dlg_Empty  \"\"  Help=\"tip\"", "Dlg_Empty", true, "", "", false, "tip"},
        EntryCase{"      Dlg_NoQuote  Key=\"F12\"  Help=\"say \"hi\"\"", "Dlg_NoQuote", true, nullptr, "F12", false,
                  "say \"hi\""},
        EntryCase{"      Dlg_GlobalHelp \"G\" Key=\"F2\"  Help=\"works Global\"", "Dlg_GlobalHelp", true, "G", "F2", true,
                  "works Global"},
        EntryCase{"      Dlg_Multi \"M\" Key=\"NUM+4,NUM+5\" Global", "Dlg_Multi", true, "M", "Num+4, Num+5", true, ""},
        EntryCase{";     Dlg_Off  \"Off\"", "Dlg_Off", false, nullptr, "", false, ""},
        EntryCase{"EXIT  ; the end", "EXIT", false, nullptr, "", false, ""},
        EntryCase{"      Dlg_Tab\t\t\"T\"", "Dlg_Tab", true, "T", "", false, ""},
        EntryCase{"      Dlg_Latin \"\xc2\xb5V\"", "Dlg_Latin", true, "\xc2\xb5V", "", false, ""}));

TEST(FunctionsDataBase, ExitEndsTheTableAndBlankLinesRegisterNothing) {
  ActionPool pool;
  // Neither the blank lines nor the text behind EXIT may leave an action, and Dlg_B comes too late
  // to be read, so the pool holds one.
  ASSERT_TRUE(ReadTable(pool, "\n      Dlg_A \"A\"\n\nEXIT     ; ends here!!\n      Dlg_B \"B\"\n"));
  EXPECT_TRUE(pool.actionOf("Dlg_A"));
  EXPECT_FALSE(pool.actionOf("Dlg_B"));
  EXPECT_EQ(pool.actions().size(), 1);
}

TEST(FunctionsDataBase, DuplicateKeyKeepsOneActionAndTakesTheLaterColumns) {
  // Has to exist before the table is read, so that it catches the message about the second Dlg_A.
  DebugLines debug;
  ActionPool pool;
  // The second line has neither label nor help, so those of the first stay; it brings a shortcut,
  // which is set, and its prefix s gives access level 3. A duplicate is thus refused as a new
  // action but still updates the existing one.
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
  // Redo is global and works across the application; Oscilloscope_PageLeft also has a shortcut,
  // but one that stays within its window.
  const ActionPtr redo = pool.actionOf("Notebook_Redo");
  EXPECT_EQ(redo->text(), QByteArray("Redo"));
  EXPECT_EQ(redo->keys(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  EXPECT_EQ(redo->shortcutContext(), Qt::ApplicationShortcut);
  EXPECT_TRUE(redo->toolTip().isEmpty());
  EXPECT_EQ(pool.actionOf("Windows_Oscilloscope")->keys(), QKeySequence(Qt::Key_F12));
  EXPECT_EQ(pool.actionOf("Oscilloscope_PageLeft")->shortcutContext(), Qt::WindowShortcut);
}

// The built-in table against the counts it is specified with: entries, entries with a
// shortcut and the global ones among them; no key is listed twice.
TEST(FunctionsDataBase, BuiltInTableHasItsSpecifiedCounts) {
  DebugLines debug;
  ActionPool pool;
  pool.loadFunctions("Quellograph.glp");
  // Exact counts: adding or removing a table entry, or giving one a shortcut, means changing them
  // here. Of the 86 entries with keys 55 are global, which leaves 31 bound to their window.
  EXPECT_EQ(pool.actions().size(), 1572);
  int withKeys = 0;
  for (const ActionPtr& a : pool.actions())
    if (!a->keys().isEmpty()) ++withKeys;
  EXPECT_EQ(withKeys, 86);
  EXPECT_EQ(pool.globalShortcuts().size(), 55);
  // A second registration of a key writes a line that starts with ATTENTION, so the absence of
  // such lines shows that no key is repeated.
  for (const QString& line : debug.lines()) EXPECT_FALSE(line.startsWith(QLatin1String("ATTENTION"))) << line.toStdString();
}

struct BuiltInCase {
  const char* key;
  const char* menuText;  // the label the table gives; empty: none
  const char* keys;      // portable text of the shortcut; empty: none
  bool global;
};

void PrintTo(const BuiltInCase& c, std::ostream* os) { *os << c.key; }

// The pool is loaded once for the whole suite, since the table is large and the tests only read
// it. A test that changed an action would affect the ones after it.
class BuiltInEntry : public ::testing::TestWithParam<BuiltInCase> {
 protected:
  static void SetUpTestSuite() {
    pool = new ActionPool;
    pool->loadFunctions("Quellograph.glp");
  }
  static void TearDownTestSuite() {
    delete pool;
    pool = nullptr;
  }
  static ActionPool* pool;
};
ActionPool* BuiltInEntry::pool = nullptr;

// Keys with "-" and "/" (menu items keep them in their keys), labels as the windows and menus
// show them rather than the key split at capitals, and shortcuts with their scope.
TEST_P(BuiltInEntry, HasItsKeyLabelAndShortcut) {
  const BuiltInCase& c = GetParam();
  const ActionPtr a = pool->actionOf(c.key);
  ASSERT_TRUE(a) << c.key;
  EXPECT_EQ(a->text(), QByteArray(c.menuText));
  EXPECT_EQ(a->keys().toString(QKeySequence::PortableText), QString::fromLatin1(c.keys));
  EXPECT_EQ(pool->globalShortcuts().contains(a), c.global);
}

// In the key the blanks and the full stop of the label are gone while "-" and "/" stay: "Scale
// from/to Disk" has the key Scalefrom/toDisk, and "Subtract Ref. Series" SubtractRefSeries. An
// entry without a label, such as Windows_Chirp, gives an empty text; two shortcuts in one entry
// read "Down, Up".
INSTANTIATE_TEST_SUITE_P(
    Keys, BuiltInEntry,
    ::testing::Values(
        BuiltInCase{"File_Read-Only", "Read-Only", "Ctrl+O", true},
        BuiltInCase{"AmplMenu_ExtendedC-fastRange", "Extended C-fast Range", "", false},
        BuiltInCase{"AmplMenu_ExtendedStimulusRange", "Extended Stimulus Range", "", false},
        BuiltInCase{"AmplMenu_AutoC-slowSettings", "Auto C-slow Settings", "", false},
        BuiltInCase{"CFastMode_UseLookupTable", "Use Lookup Table", "", false},
        BuiltInCase{"Osci_AutoY-scale", "Auto Y-scale", "", false},
        BuiltInCase{"Osci_FixedY-scale", "Fixed Y-scale", "", false},
        BuiltInCase{"Osci_FixedX-width", "Fixed X-width", "", false},
        BuiltInCase{"Osci_SubtractRefSeries", "Subtract Ref. Series", "", false},
        BuiltInCase{"Calibrate_Scalefrom/toDisk", "Scale from/to Disk", "", false},
        BuiltInCase{"Calibrate_Scalefrom/toEEPROM", "Scale from/to EEPROM", "", false},
        BuiltInCase{"ExportTarget_Igor-AllowRawDataAccess", "Igor - Allow Raw Data Access", "", false},
        BuiltInCase{"ExportTarget_Igor-OneGraphperFullSweep", "Igor - One Graph per Full Sweep", "", false},
        BuiltInCase{"ExportTarget_IgorforMacOS", "Igor for MacOS", "", false},
        BuiltInCase{"ExportTarget_TraceTimerelativetoSweep", "Trace Time relative to Sweep", "", false},
        BuiltInCase{"ExportTarget_MatLab", "MatLab", "", false},
        BuiltInCase{"ExportMode_Analysis-Graphs", "Analysis - Graphs", "", false},
        BuiltInCase{"ExportMode_Analysis-Notebook", "Analysis - Notebook", "", false},
        BuiltInCase{"Buffer_Buffer3", "Buffer 3", "", false},
        BuiltInCase{"TraceSource_Trace16", "Trace 16", "", false},
        BuiltInCase{"StimEdit_stAutoRange", "", "", false},
        BuiltInCase{"StimEdit_stBreakNext", "Break On Skip", "", false},
        BuiltInCase{"Amplifier_AutoCFast", "Auto", "E", true},
        BuiltInCase{"Amplifier_Gain", "1 mV/pA", "Down, Up", false},
        BuiltInCase{"Amplifier_Ampl3", "3. Amplifier", "", false},
        BuiltInCase{"TestPulse_Seal", "SEAL", "Num+2", true},
        BuiltInCase{"TestPulse_TestOverlay", "Overlay", "O", false},
        BuiltInCase{"TreeDlg_ScrollPageDown", "", "PgDown", false},
        BuiltInCase{"Configuration_SaveStop", "Save after Stop", "", false},
        BuiltInCase{"Configuration_MaxPoints", "", "", false},
        BuiltInCase{"Parameters_GrpCommentH", "Text", "", false},
        BuiltInCase{"IOControl_ValueH32", "Value-32", "", false},
        BuiltInCase{"Control_Stop", "Stop", "S", true},
        BuiltInCase{"Oscilloscope_PageLeft", "", "Left", false},
        BuiltInCase{"Windows_TestPulse", "", "F5", true},
        BuiltInCase{"Windows_SolEdit", "Solution Editor", "", false},
        BuiltInCase{"Windows_Chirp", "", "", false},
        BuiltInCase{"Windows_Startup", "", "", false},
        BuiltInCase{"Help_ShowSupport", "", "", false}));

// The core names a menu item by the menu's key, "_" and the item text run through its key
// rule, which keeps "-" and "/": every such item of the core's menus finds its entry.
TEST(FunctionsDataBase, CoreMenuItemsFindTheirEntries) {
  ActionPool pool;
  pool.loadFunctions("Quellograph.glp");
  const struct {
    const char* menu;
    const char* text;
  } items[] = {
      {"File", "Read-Only"},
      {"AmplMenu", "Extended C-fast Range"},
      {"AmplMenu", "Auto C-slow Settings"},
      {"AmplMenu", "Auto Rs-Comp Settings"},
      {"CFastMode", "Computed"},
      {"Calibrate", "Scale from/to EEPROM"},
      {"Calibrate", "Scale from/to Disk"},
      {"Osci", "Subtract Ref. Series"},
      {"Osci", "Auto Y-scale"},
      {"Osci", "Fixed X-width"},
      {"Data", "  Recompute Zero Offset"},
      {"ExportTarget", "Igor - Create Text Wave"},
      {"ExportTarget", "Igor for Windows"},
      {"ExportMode", "Analysis - Notebook"},
      {"ASCIIForm", "TAB separator"},
      {"Buffer", "Buffer 2"},
      {"ImportBuffer", "Add Igor Wave"},
      {"TraceSource", "Trace 1"},
  };
  for (const auto& item : items) {
    // The array holds the indices 0 to kKeyHigh, and kKeyHigh is what MakeKey is given.
    // QByteArray(key) reads up to a zero byte, so MakeKey has to leave one behind the key. The
    // File item "Read-Only" becomes File_Read-Only.
    char key[MenuTable::kKeyHigh + 1];
    MenuTable::MakeKey(item.text, int32_t(qstrlen(item.text)), key, MenuTable::kKeyHigh);
    const QByteArray full = QByteArray(item.menu) + '_' + QByteArray(key);
    EXPECT_TRUE(pool.actionOf(full)) << full.constData();
  }
}

// Built like the main class builds its menus: an item keeps the text the class gives it unless
// the table gives the key a label of its own (whose runs of blanks show as one).
TEST(FunctionsDataBase, MenuItemsShowTheClassTextsUnlessTheTableLabelsThem) {
  ActionPool pool;
  pool.loadFunctions("Quellograph.glp");
  // Here text is what the class gives the item and shown what must come out of it. A shortcut is
  // added in brackets; Windows_Parameters has a label in the table, so "Data Parameters" turns
  // into "Data Parameter [F6]", while Windows_Chirp has none and stays "Spectroscopy".
  const struct {
    const char* menu;
    const char* key;
    const char* text;
    const char* shown;
  } items[] = {
      {"Windows", "Windows_Oscilloscope", "Oscilloscope", "Oscilloscope [F12]"},
      {"Windows", "Windows_Amplifier", "Amplifier", "Amplifier"},
      {"Windows", "Windows_TreeDlg", "Data Tree", "Data Tree [F10]"},
      {"Windows", "Windows_Protocol", "Protocol Editor", "Protocol Editor"},
      {"Windows", "Windows_Parameters", "Data Parameters", "Data Parameter [F6]"},
      {"Windows", "Windows_Analysis1", "Graph Layout 1", "Graph Layout 1"},
      {"Windows", "Windows_IOControl", "I/O Control", "I/O Control"},
      {"Windows", "Windows_Photometry", "Photometry/Imaging", "Photometry/Imaging"},
      {"Windows", "Windows_LockIn", "Lock-In", "Lock-In"},
      {"Windows", "Windows_Chirp", "Spectroscopy", "Spectroscopy"},
      {"Windows", "Windows_SolEdit", "Solution Editor", "Solution Editor"},
      {"Windows", "Windows_SolChanger", "Perfusion Control", "Perfusion Control"},
      {"Windows", "Windows_Defaults", "Default Window Positions", "Default Window Positions"},
      {"Help", "Help_ShowTooltips", "Show Tooltips", "Show Tooltips"},
      {"Help", "Help_ShowSupport", "Yelm Support", "Yelm Support"},
      {"Help", "Help_ShowDownload", "Yelm Downloads", "Yelm Downloads"},
      {"Help", "Help_ReportBug", "Report a Bug", "Report a Bug"},
      {"Help", "Help_About", "About", "About"},
  };
  QMenu windows(QStringLiteral("Windows")), help(QStringLiteral("Help"));
  windows.setObjectName(QStringLiteral("Windows"));
  help.setObjectName(QStringLiteral("Help"));
  for (const auto& item : items) {
    QMenu& menu = QByteArray(item.menu) == "Windows" ? windows : help;
    // The object name carries the key by which registerDialog finds the entry, so the names must
    // be set before the menus are registered.
    menu.addAction(QString::fromLatin1(item.text))->setObjectName(QString::fromLatin1(item.key));
  }
  pool.registerDialog(&windows);
  pool.registerDialog(&help);
  for (const auto& item : items) {
    const ActionPtr a = pool.actionOf(item.key);
    ASSERT_TRUE(a && a->qAction()) << item.key;
    EXPECT_EQ(a->qAction()->text(), QString::fromLatin1(item.shown)) << item.key;
  }
}

// Makes a temporary folder the current one, where a copy of the table takes precedence over the
// built-in one. The folder is left again in TearDown, before dir is destroyed.
class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
  }
  void TearDown() override { QDir::setCurrent(previous); }
  // The file closes when f goes out of scope, so the text is on disk before loadFunctions runs.
  void write(const QByteArray& text) {
    QFile f(dir.filePath(QStringLiteral("Quellograph.glp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QTemporaryDir dir;
  QString previous;
};

TEST_F(CurrentDirectory, CopyReplacesTheBuiltInTableEntirely) {
  // The lines end in \r\n, and the \r must spoil neither the header check nor the label. One
  // action in the pool means that the built-in entries were not added to those of the copy.
  write(";FUNCTIONS, v3\r\n      Mine_Only  \"Mine\"\r\n");
  ActionPool pool;
  pool.loadFunctions("Quellograph.glp");
  EXPECT_EQ(pool.actions().size(), 1);
  EXPECT_EQ(pool.actionOf("Mine_Only")->text(), QByteArray("Mine"));
}

using CurrentDirectoryDeathTest = CurrentDirectory;

// GoogleTest runs suites whose names end in DeathTest first. In the threadsafe style the child
// process starts the test binary anew and runs this test from the beginning, so SetUp and write
// happen there again before the dying statement.
TEST_F(CurrentDirectoryDeathTest, WrongOrMissingTableStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A copy with the wrong version is fatal: the built-in table does not stand in for it. The
  // second death check names a table that is neither in the folder nor built in.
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
  // The cast gives null unless the program runs with a QApplication; a plain QCoreApplication has
  // no style sheet.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(app);
  // The style sheet applies to the whole application, so it is put back for the tests that follow.
  const QString before = app->styleSheet();
  ActionPool::applyStyleSheet(*app);
  // The newline belongs to the expected text; bytes from the zero onwards must not appear.
  EXPECT_EQ(app->styleSheet(), QStringLiteral("QDialog { background: #fdfdfd; }\n"));
  app->setStyleSheet(before);
}

}  // namespace
