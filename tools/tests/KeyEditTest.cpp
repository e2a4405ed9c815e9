// The key bindings editor over a small pool: the key tree and the Default Set, the capture
// field, the dispatch, the set operations and their stored form, the conflict rules and the
// window's filters.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <map>

#include "KeyEditTestKit.h"
#include "app/ListBox.h"
#include "app/CoreProgram.h"
#include "tools/MyKeySequenceEdit.h"
#include <QtCore/QFileInfo>
#include <QtCore/QDateTime>

using KeyEditTestKit::Kit;

namespace {

QStringList windowRows(const QAbstractItemModel* m) {
  QStringList rows;
  for (int r = 0; r < m->rowCount(); ++r) rows << m->index(r, 0).data().toString();
  return rows;
}

// The shown action rows, "window/command", in tree order.
QStringList shownActions(const QAbstractItemModel* m) {
  QStringList rows;
  for (int w = 0; w < m->rowCount(); ++w) {
    const QModelIndex window = m->index(w, 0);
    for (int r = 1; r < m->rowCount(window); ++r)
      rows << window.data().toString() + "/" + m->index(r, 0, window).data().toString();
  }
  return rows;
}

// The INI text read back without QSettings: "key" to value, "@ByteArray(...)" decoded.
std::map<QString, QString> parseIni(const QString& path, const QString& group) {
  std::map<QString, QString> values;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
  QString section;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith('[')) {
      section = line.mid(1, line.size() - 2);
      continue;
    }
    const int eq = line.indexOf('=');
    if (section != group || eq < 0) continue;
    QString key = line.left(eq).trimmed().replace('\\', '/');
    QString value = line.mid(eq + 1).trimmed();
    if (value.startsWith("\"") && value.endsWith("\"")) value = value.mid(1, value.size() - 2);
    if (value.startsWith("@ByteArray(") && value.endsWith(")")) value = value.mid(11, value.size() - 12);
    values[key] = value.replace("\\\"", "\"");
  }
  return values;
}

void press(KeyEdit* keys, int key, Qt::KeyboardModifiers mods, const QByteArray& window, bool filter = false) {
  QKeyEvent e(QEvent::KeyPress, key, mods);
  if (filter)
    keys->dispatchKey(&e);
  else
    keys->dispatchWindowKey(&e, window);
}

}  // namespace

// ---------------------------------------------------------------- tree and Default Set

TEST(KeyEditTree, RowsDefaultsFixedCellsAndUntouchedKinds) {
  Kit kit;
  const QKeySequence labelKeys = kit.keysOf("Win_Lbl");
  KeyEdit* keys = kit.open();
  // Menus first, then windows, each in name order.
  EXPECT_EQ(windowRows(keys->treeModel()), QStringList({"Edit Menu", "Notebook Menu", "Oth Dialog", "Win Dialog"}));
  const QModelIndex win = keys->treeModel()->index(3, 0);
  EXPECT_EQ(keys->treeModel()->index(0, 1, win).data().toString(), "Key");
  EXPECT_FALSE(kit.cell("Win Dialog", "Lbl").isValid());  // a label gets no row
  EXPECT_EQ(kit.keysOf("Win_Lbl"), labelKeys);
  const QModelIndex a = kit.cell("Win Dialog", "A");
  EXPECT_EQ(a.data().toString(), "E");
  EXPECT_EQ(a.sibling(a.row(), 2).data().toString(), "Local");
  const QModelIndex f2 = kit.cell("Oth Dialog", "F2");
  EXPECT_EQ(f2.sibling(f2.row(), 2).data().toString(), "Global");
  // The four chords stay one entry, and a fixed key among them makes the row fixed.
  const QModelIndex left = kit.cell("Win Dialog", "Left");
  EXPECT_EQ(keys->keyMaps().first().values("LEFT, ALT+LEFT, ALT+RIGHT, RIGHT"), QList<QModelIndex>{left});
  EXPECT_TRUE(keys->fixedCells().contains(left));
  EXPECT_EQ(keys->treeModel()->flags(left), Qt::NoItemFlags);
  EXPECT_FALSE(keys->fixedCells().contains(a));
  EXPECT_TRUE(kit.pool.actionOf("Win_A")->toolTip().endsWith(" <br><i>Key: E</i>"));
  EXPECT_EQ(keys->fixedKeys().size(), 69);
  EXPECT_EQ(keys->windowTitle(), "Shortcut Keys Editor: Default Set");
  EXPECT_EQ(keys->workIndex(), 1);
  // Nothing was stored: the Default Set alone is current and nothing is written yet.
  EXPECT_FALSE(QFile::exists(Kit::file()));
}

// ---------------------------------------------------------------- capture field

TEST(KeyCaptureField, ChordTextsFromKeyEvents) {
  struct Case {
    QList<QPair<int, Qt::KeyboardModifiers>> presses;
    QStringList chords;
    QKeySequence sequence;
  };
  const Qt::KeyboardModifiers kp = Qt::KeypadModifier;
  const Case cases[] = {
      {{{Qt::Key_5, kp}}, {"NUM+5"}, QKeySequence(Qt::Key_5 | Qt::KeypadModifier)},
      {{{Qt::Key_5, Qt::NoModifier}}, {"5"}, QKeySequence(Qt::Key_5)},
      {{{Qt::Key_Plus, Qt::ControlModifier | kp}}, {"CTRL+NUM++"}, QKeySequence(Qt::CTRL | Qt::KeypadModifier | Qt::Key_Plus)},
      {{{Qt::Key_Minus, Qt::ShiftModifier | kp}}, {"SHIFT+NUM+-"}, QKeySequence(Qt::SHIFT | Qt::KeypadModifier | Qt::Key_Minus)},
      {{{Qt::Key_Up, kp}}, {"Up"}, QKeySequence(Qt::Key_Up)},
      {{{Qt::Key_Comma, Qt::NoModifier}}, {","}, QKeySequence(Qt::Key_Comma)},
      {{{Qt::Key_Comma, Qt::ControlModifier}}, {"Ctrl+,"}, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
      {{{Qt::Key_Comma, kp}}, {"NUM+,"}, QKeySequence(Qt::Key_Comma | Qt::KeypadModifier)},
      {{{Qt::Key_Comma, Qt::ControlModifier}, {Qt::Key_Comma, kp}},
       {"Ctrl+,", "NUM+,"},
       QKeySequence(Qt::CTRL | Qt::Key_Comma, Qt::Key_Comma | Qt::KeypadModifier)},
      {{{Qt::Key_F, Qt::NoModifier}, {Qt::Key_F, Qt::NoModifier}}, {"F", "F"}, QKeySequence(Qt::Key_F)},
      {{{Qt::Key_Shift, Qt::ShiftModifier}}, {}, QKeySequence()},
      {{{Qt::Key_AltGr, Qt::NoModifier}}, {}, QKeySequence()},
  };
  for (const Case& c : cases) {
    MyKeySequenceEdit field;
    QSignalSpy spy(&field, &MyKeySequenceEdit::sigNewSequence);
    for (const auto& p : c.presses) {
      QKeyEvent e(QEvent::KeyPress, p.first, p.second);
      QApplication::sendEvent(&field, &e);
    }
    EXPECT_EQ(field.chords(), c.chords) << c.chords.join("|").toStdString();
    field.updateSequence();
    EXPECT_EQ(field.keySequence(), c.sequence) << c.chords.join("|").toStdString();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().first().value<QKeySequence>(), c.sequence);
    EXPECT_TRUE(field.chords().isEmpty());
  }
}

TEST(KeyCaptureField, TheFieldsOwnEndOfRecordingReportsTheSequence) {
  MyKeySequenceEdit field;
  QSignalSpy spy(&field, &MyKeySequenceEdit::sigNewSequence);
  QTest::keyClick(&field, Qt::Key_5, Qt::KeypadModifier);
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(field.keySequence(), QKeySequence(Qt::Key_5 | Qt::KeypadModifier));
}

// ---------------------------------------------------------------- dispatch

TEST(KeyDispatch, GlobalFirstThenTheWindowOrEveryMenu) {
  Kit kit;
  KeyEdit* keys = kit.open();
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QByteArray window;
    bool filter;
    QList<QByteArray> fired;
  };
  const Case cases[] = {
      {Qt::Key_5, Qt::KeypadModifier, "Win", false, {"Win_NumFive"}},
      {Qt::Key_5, Qt::NoModifier, "Win", false, {"Win_Five"}},
      {Qt::Key_Up, Qt::KeypadModifier, "Win", false, {"Win_Up"}},
      {Qt::Key_G, Qt::NoModifier, "Win", false, {"Oth_G"}},  // the Global one, not Win_G
      {Qt::Key_Q, Qt::NoModifier, "Win", false, {}},         // another window's Local key
      {Qt::Key_Q, Qt::NoModifier, "Oth", false, {"Oth_Q"}},
      {Qt::Key_E, Qt::NoModifier, "Win", true, {}},          // the key filter offers menus only
  };
  for (const Case& c : cases) {
    kit.posted.clear();
    press(keys, c.key, c.mods, c.window, c.filter);
    EXPECT_EQ(kit.posted, c.fired) << c.key;
  }
  // A Global Action that does not take the key passes it on to the next holder.
  kit.pool.actionOf("Oth_G")->widgets().first()->setEnabled(false);
  kit.pool.menuAction("Oth_G")->setEnabled(false);
  kit.posted.clear();
  press(keys, Qt::Key_G, Qt::NoModifier, "Win");
  EXPECT_EQ(kit.posted, QList<QByteArray>{"Win_G"});
  // Menu items reached through the key filter; a disabled one passes the key on.
  int copies = 0;
  QObject::connect(kit.pool.menuAction("Edit_Copy"), &QAction::triggered, [&] { ++copies; });
  int notebookCopies = 0;
  QObject::connect(kit.pool.menuAction("Notebook_Copy"), &QAction::triggered, [&] { ++notebookCopies; });
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(keys->dispatchKey(&copy));
  EXPECT_TRUE(copy.isAccepted());
  EXPECT_EQ(copies, 1);
  kit.pool.menuAction("Edit_Copy")->setEnabled(false);
  EXPECT_TRUE(keys->dispatchKey(&copy));
  EXPECT_EQ(notebookCopies, 1);
  QKeyEvent none(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
  EXPECT_FALSE(keys->dispatchKey(&none));
  EXPECT_FALSE(none.isAccepted());
}

// ---------------------------------------------------------------- sets and storage

TEST(KeySets, OperationsAsOneScript) {
  Kit kit;
  KeyEdit* keys = kit.open();
  const QModelIndex b = kit.cell("Win Dialog", "B");
  // Editing the Default Set makes "Key Set 1" current with the change.
  kit.select(b);
  kit.type("J");
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 1"}));
  EXPECT_EQ(keys->currentSet(), 1);
  EXPECT_EQ(KeyEdit::keyOf(keys->keyMaps()[1], b), "J");
  EXPECT_TRUE(KeyEdit::keyOf(keys->keyMaps()[0], b).isEmpty());
  EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_J));
  EXPECT_EQ(keys->windowTitle(), "Shortcut Keys Editor: Key Set 1");
  // Rename to "Key Set 2": then the next new set is "Key Set 3"; a name in use is ignored.
  keys->setList()->lineEdit()->setText("Key Set 2");
  keys->setNameTextEdited("Key Set 2");
  keys->setNameEdited();
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 2"}));
  keys->saveKeySet();
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 2", "Key Set 3"}));
  EXPECT_EQ(keys->currentSet(), 2);
  keys->setList()->lineEdit()->setText("Key Set 2");
  keys->setNameTextEdited("Key Set 2");
  keys->setNameEdited();
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 2", "Key Set 3"}));
  // Loading the working set's index does nothing.
  keys->loadKeySet(keys->workIndex());
  EXPECT_EQ(keys->currentSet(), 2);
  // Deleting the current user set makes the Default Set current and applies it.
  keys->setList()->syncIndex(2);
  keys->deleteKeySet();
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 2"}));
  EXPECT_EQ(keys->currentSet(), 0);
  EXPECT_EQ(keys->workIndex(), 2);
  EXPECT_TRUE(kit.keysOf("Win_B").isEmpty());
  // The Default Set can be neither deleted nor renamed.
  keys->deleteKeySet();
  keys->setNameTextEdited("Mine");
  keys->setNameEdited();
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 2"}));
  EXPECT_FALSE(keys->deleteButton()->isEnabled());
}

TEST(KeySets, StoredFormRoundTripAndRememberedSet) {
  Kit kit;
  KeyEdit* keys = kit.open();
  kit.select(kit.cell("Win Dialog", "B"));
  kit.type("J");       // Key Set 1
  keys->saveKeySet();  // Key Set 2
  keys->setList()->syncIndex(1);
  keys->deleteKeySet();  // the sets are numbered again without a gap
  keys->setList()->syncIndex(1);
  keys->loadKeySet(1);  // "Key Set 2" current
  const std::map<QString, QString> ini = parseIni(Kit::file(), "KeyEdit");
  QSettings settings(Kit::file(), QSettings::IniFormat);
  settings.beginGroup("KeyEdit");
  EXPECT_EQ(settings.value("setName/size").toInt(), 2);
  EXPECT_EQ(ini.at("setName/size"), "2");
  EXPECT_EQ(settings.value("setName/0").toByteArray(), "Default Set");
  EXPECT_EQ(ini.at("setName/0"), "Default Set");
  EXPECT_EQ(ini.at("setName/1"), "Key Set 2");
  EXPECT_EQ(ini.count("setName/2"), 0u);  // the working set is never written
  EXPECT_EQ(settings.value("QuellographKeySetName").toString(), "Key Set 2");
  // The Default Set's entry of Win_A: window text, "_", command; key and scope.
  const int n = settings.value("setName/0/actionName/size").toInt();
  bool seenA = false, seenLeft = false;
  for (int i = 0; i < n; ++i) {
    const QString e = QString("setName/0/actionName/%1").arg(i);
    EXPECT_EQ(settings.value(e).toByteArray(), ini.at(e).toUtf8());
    if (ini.at(e) == "Win Dialog_A") {
      seenA = true;
      EXPECT_EQ(ini.at(e + "/key"), "E");
      EXPECT_EQ(ini.at(e + "/scope"), "Local");
    }
    if (ini.at(e) == "Win Dialog_Left") {
      seenLeft = true;
      EXPECT_EQ(settings.value(e + "/key").toByteArray(), "LEFT, ALT+LEFT, ALT+RIGHT, RIGHT");
    }
  }
  EXPECT_TRUE(seenA);
  EXPECT_TRUE(seenLeft);
  settings.endGroup();
  // The next start reads the sets back and applies the remembered one.
  kit.keys.reset();
  KeyEdit* again = kit.open();
  EXPECT_EQ(again->setNames(), QStringList({"Default Set", "Key Set 2"}));
  EXPECT_EQ(again->currentSet(), 1);
  EXPECT_EQ(again->windowTitle(), "Shortcut Keys Editor: Key Set 2");
  EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_J));
  EXPECT_EQ(again->workIndex(), 2);
}

TEST(KeySets, DamagedStoreStillEndsWithAValidDefaultSet) {
  struct Case {
    const char* name;
    QMap<QString, QVariant> values;
    QStringList sets;
  };
  const QByteArray d("Default Set");
  const Case cases[] = {
      {"no size", {{"setName/0", d}}, {"Default Set"}},
      {"size 0", {{"setName/size", 0}}, {"Default Set"}},
      {"size -3", {{"setName/size", -3}}, {"Default Set"}},
      {"name missing", {{"setName/size", 2}, {"setName/0", d}, {"setName/0/actionName/size", 0}}, {"Default Set"}},
      {"entry missing",
       {{"setName/size", 2}, {"setName/0", d}, {"setName/0/actionName/size", 0}, {"setName/1", QByteArray("Mine")},
        {"setName/1/actionName/size", 3}},
       {"Default Set", "Mine"}},
      {"no default, unknown row",
       {{"setName/size", 1}, {"setName/0", QByteArray("Mine")}, {"setName/0/actionName/size", 1},
        {"setName/0/actionName/0", QByteArray("Gone Dialog_X")}, {"setName/0/actionName/0/key", QByteArray("X")},
        {"setName/0/actionName/0/scope", QByteArray("Local")}},
       {"Default Set", "Mine"}},
  };
  for (const Case& c : cases) {
    Kit kit;
    {
      QSettings s(Kit::file(), QSettings::IniFormat);
      s.beginGroup("KeyEdit");
      for (auto it = c.values.cbegin(); it != c.values.cend(); ++it) s.setValue(it.key(), it.value());
    }
    KeyEdit* keys = kit.open();
    EXPECT_EQ(keys->setNames(), c.sets) << c.name;
    EXPECT_EQ(keys->keyMaps().size(), c.sets.size() + 1) << c.name;
    EXPECT_EQ(keys->workIndex(), c.sets.size()) << c.name;
    EXPECT_EQ(keys->currentSet(), 0) << c.name;
    // The built defaults are kept: Win_A still has its key.
    EXPECT_EQ(KeyEdit::keyOf(keys->keyMaps().first(), kit.cell("Win Dialog", "A")), "E") << c.name;
  }
}

// A set that lacks a line: what can be read of it is kept and works, each entry left out is
// named in the notebook, the user's choice of set stays, and the set goes back into the file
// as it was stored, also when the sets are written again.
TEST(KeySets, ADamagedSetKeepsItsReadableEntriesAndIsNeverWrittenOver) {
  struct Case {
    const char* name;
    QStringList missing;  // keys of set 1 taken out of the sound file
    QString line;         // the notebook line it gives
    QString setName;      // the name set 1 is shown under
  };
  const Case cases[] = {
      {"scope", {"setName/1/actionName/1/scope"}, "Key set \"Mine\": entry 1 (Oth Dialog_G) lacks its scope and is left out.", "Mine"},
      {"key and scope",
       {"setName/1/actionName/1/key", "setName/1/actionName/1/scope"},
       "Key set \"Mine\": entry 1 (Oth Dialog_G) lacks its key and scope and is left out.", "Mine"},
      {"name of entry", {"setName/1/actionName/1"}, "Key set \"Mine\": entry 1 lacks its name and is left out.", "Mine"},
      {"count", {"setName/1/actionName/size"}, "Key set \"Mine\": the number of entries is missing.", "Mine"},
      {"set name", {"setName/1"}, "Key set 1 has no name; it is shown as \"Key Set 1\".", "Key Set 1"},
  };
  for (const Case& c : cases) {
    Kit kit;
    QMap<QString, QVariant> values = {
        {"setName/size", 2},
        {"setName/0", QByteArray("Default Set")},
        {"setName/0/actionName/size", 0},
        {"setName/1", QByteArray("Mine")},
        {"setName/1/actionName/size", 3},
        {"setName/1/actionName/0", QByteArray("Win Dialog_B")},
        {"setName/1/actionName/0/key", QByteArray("J")},
        {"setName/1/actionName/0/scope", QByteArray("Local")},
        {"setName/1/actionName/1", QByteArray("Oth Dialog_G")},
        {"setName/1/actionName/1/key", QByteArray("K")},
        {"setName/1/actionName/1/scope", QByteArray("Global")},
        {"setName/1/actionName/2", QByteArray("Win Dialog_A")},
        {"setName/1/actionName/2/key", QByteArray("M")},
        {"setName/1/actionName/2/scope", QByteArray("Local")},
        {"QuellographKeySetName", c.setName},
    };
    for (const QString& k : c.missing) values.remove(k);
    {
      QSettings s(Kit::file(), QSettings::IniFormat);
      s.beginGroup("KeyEdit");
      for (auto it = values.cbegin(); it != values.cend(); ++it) s.setValue(it.key(), it.value());
    }
    static QStringList lines;
    lines.clear();
    CoreProgram::setLogSink([](CoreProgram::LogKind, const QString& line) { lines << line; });
    KeyEdit* keys = kit.open();
    CoreProgram::setLogSink(nullptr);
    EXPECT_EQ(keys->setNames(), QStringList({"Default Set", c.setName})) << c.name;
    EXPECT_EQ(lines, QStringList{c.line}) << c.name;
    // The chosen set is in force with the entries that could be read.
    EXPECT_EQ(keys->currentSet(), 1) << c.name;
    EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_J)) << c.name;
    EXPECT_EQ(kit.keysOf("Win_A"), QKeySequence(Qt::Key_M)) << c.name;
    // Writing the sets again (a new set stored, as at quit) returns the damaged one unchanged.
    keys->saveKeySet();
    QSettings s(Kit::file(), QSettings::IniFormat);
    s.beginGroup("KeyEdit");
    EXPECT_EQ(s.value("setName/size").toInt(), 3) << c.name;
    QStringList setKeys;
    for (const QString& k : s.allKeys())
      if (k.startsWith("setName/1/") || k == "setName/1") setKeys << k;
    QStringList want;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      if (it.key().startsWith("setName/1/")) want << it.key();
    want << "setName/1";
    setKeys.sort();
    want.sort();
    EXPECT_EQ(setKeys, want) << c.name;
    for (const QString& k : want) {
      if (k == "setName/1") continue;
      EXPECT_EQ(s.value(k), values.value(k)) << c.name << " " << k.toStdString();
    }
    EXPECT_EQ(QString::fromUtf8(s.value("setName/1").toByteArray()), c.setName) << c.name;
  }
}

TEST(KeySets, StoredDefaultGainsNewDefaultsAndUnshownKeysNeverFire) {
  Kit kit;
  {
    // Stored before Win_Up had its key: the Default Set lacks it, the user set gives B a key.
    QSettings s(Kit::file(), QSettings::IniFormat);
    s.beginGroup("KeyEdit");
    s.setValue("setName/size", 2);
    s.setValue("setName/0", QByteArray("Default Set"));
    s.setValue("setName/0/actionName/size", 0);
    s.setValue("setName/1", QByteArray("Mine"));
    s.setValue("setName/1/actionName/size", 1);
    s.setValue("setName/1/actionName/0", QByteArray("Win Dialog_B"));
    s.setValue("setName/1/actionName/0/key", QByteArray("J"));
    s.setValue("setName/1/actionName/0/scope", QByteArray("Local"));
    s.setValue("QuellographKeySetName", "Mine");
  }
  KeyEdit* keys = kit.open();
  EXPECT_EQ(KeyEdit::keyOf(keys->keyMaps().first(), kit.cell("Win Dialog", "Up")), "UP");
  EXPECT_EQ(keys->currentSet(), 1);
  // What fires is what "Mine" shows: B's key, and no default left over on the Actions.
  EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_J));
  EXPECT_TRUE(kit.keysOf("Win_Up").isEmpty());
  EXPECT_TRUE(kit.keysOf("Oth_G").isEmpty());
  EXPECT_FALSE(kit.pool.globalShortcuts().contains(kit.pool.actionOf("Oth_G")));
  EXPECT_FALSE(kit.pool.actionOf("Win_A")->toolTip().contains("<i>Key:"));
  // A control without a row keeps the key the functions data base gave it.
  EXPECT_EQ(kit.keysOf("Win_Lbl"), QKeySequence(Qt::Key_L));
}

TEST(KeySets, AnActionGoneFromThePoolIsReportedAndTheRestApplied) {
  Kit kit;
  KeyEdit* keys = kit.open();
  kit.select(kit.cell("Win Dialog", "B"));
  kit.type("J");  // Key Set 1
  keys->setList()->syncIndex(0);
  keys->loadKeySet(0);
  static QStringList lines;
  lines.clear();
  CoreProgram::setLogSink([](CoreProgram::LogKind, const QString& line) { lines << line; });
  delete kit.pool.actionOf("Win_A").data();
  keys->setList()->syncIndex(1);
  keys->loadKeySet(1);
  EXPECT_EQ(keys->currentSet(), 1);
  EXPECT_EQ(keys->windowTitle(), "Shortcut Keys Editor: Key Set 1");
  EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_J));
  EXPECT_TRUE(kit.pool.globalShortcuts().contains(kit.pool.actionOf("Oth_G")));
  QSettings s(Kit::file(), QSettings::IniFormat);
  EXPECT_EQ(s.value("KeyEdit/QuellographKeySetName").toString(), "Key Set 1");
  EXPECT_TRUE(lines.contains("Action was removed from pool: Win_A"));
  CoreProgram::setLogSink(nullptr);
}

// ---------------------------------------------------------------- conflicts

TEST(KeyConflicts, CollisionRulesWithScriptedAnswers) {
  struct Case {
    const char* name;
    const char* window;
    const char* command;
    const char* key;      // typed; empty: choose Global instead
    QList<bool> answers;
    int questions, boxes;
    bool refusedInLabel;
    QByteArray keyAfter;  // the edited action's key in the working set
    QStringList setsAfter;
  };
  const QStringList d{"Default Set"};
  const QStringList d1{"Default Set", "Key Set 1"};
  const Case cases[] = {
      {"other window, both Local", "Win Dialog", "B", "Q", {}, 0, 0, false, "Q", d1},
      {"same window, No", "Oth Dialog", "Q", "G", {false}, 1, 0, false, "Q", d},
      {"same window, Yes", "Win Dialog", "B", "G", {true}, 1, 0, false, "G", d1},
      {"Global over another window's Local", "Oth Dialog", "Q", "", {false}, 1, 0, false, "Q", d},
      {"F2 held by two Global actions", "Win Dialog", "B", "F2", {}, 0, 1, false, "", d},
      {"one fixed pair", "Win Dialog", "B", "Alt+Left", {}, 0, 0, true, "", d},
  };
  for (const Case& c : cases) {
    Kit kit;
    KeyEdit* keys = kit.open();
    kit.answers = c.answers;
    const QModelIndex cell = kit.cell(c.window, c.command);
    kit.select(cell);
    if (*c.key) {
      kit.type(c.key);
    } else {
      // Q of "Oth" made Global while "Win" has Q nowhere: use E, Local in both windows.
      kit.select(kit.cell("Win Dialog", "A"));
      keys->globalButton()->setChecked(true);
      keys->checkNewScope(true);
    }
    EXPECT_EQ(kit.asked.size(), c.questions) << c.name;
    EXPECT_EQ(kit.told.size(), c.boxes) << c.name;
    EXPECT_EQ(!keys->infoLabel()->text().isEmpty(), c.refusedInLabel) << c.name;
    if (*c.key) {
      EXPECT_EQ(kit.workKey(cell), c.keyAfter) << c.name;
    }
    EXPECT_EQ(keys->setNames(), c.setsAfter) << c.name;
  }
}

TEST(KeyConflicts, MessagesYesRemovalsAndNothingStoredForNoChange) {
  Kit kit;
  KeyEdit* keys = kit.open();
  // The question names the other action; Yes removes its key even while its row is hidden.
  kit.answers = {true};
  keys->subsetButton(0)->setChecked(true);
  keys->searchLineEdit()->setText("B");
  const QModelIndex b = kit.cell("Win Dialog", "B");
  const QModelIndex a = kit.cell("Win Dialog", "A");
  kit.select(b);
  ASSERT_FALSE(keys->proxyModel()->mapFromSource(a).isValid());
  kit.type("E");
  ASSERT_EQ(kit.asked.size(), 1);
  EXPECT_EQ(kit.asked.first(),
            "\"E\" already bound to: \nWin Dialog -> A\n\nSet anyway and remove existing shortcut ?");
  EXPECT_TRUE(kit.workKey(a).isEmpty());
  EXPECT_EQ(kit.workKey(b), "E");
  EXPECT_EQ(keys->setNames(), QStringList({"Default Set", "Key Set 1"}));  // one new set for both
  EXPECT_EQ(KeyEdit::keyOf(keys->keyMaps()[1], b), "E");
  EXPECT_TRUE(KeyEdit::keyOf(keys->keyMaps()[1], a).isEmpty());
  EXPECT_TRUE(kit.keysOf("Win_A").isEmpty());
  EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_E));
  // The one-line refusal runs its lines together with blanks and goes after 6 s.
  keys->searchLineEdit()->clear();
  kit.select(b);
  kit.type("Alt+Left");
  EXPECT_EQ(keys->infoLabel()->text(), "\"ALT+LEFT\" already bound to:  Win Dialog -> Left");
  EXPECT_TRUE(keys->infoTimer()->isActive());
  EXPECT_EQ(keys->infoTimer()->interval(), 6000);
  EXPECT_EQ(kit.workKey(b), "E");
  EXPECT_EQ(keys->keySequenceEdit()->keySequence(), QKeySequence(Qt::Key_E));  // the stored key again
  // Clearing a key that is not there, or choosing the scope it has, stores nothing.
  kit.select(a);
  const int sets = keys->setNames().size();
  const QDateTime stamp = QFileInfo(Kit::file()).lastModified();
  keys->clearKey();
  kit.select(b);
  keys->localButton()->setChecked(true);
  keys->checkNewScope(true);
  EXPECT_EQ(keys->setNames().size(), sets);
  EXPECT_EQ(QFileInfo(Kit::file()).lastModified(), stamp);
}

TEST(KeyConflicts, MarksAndTheirExemptions) {
  Kit kit;
  KeyEdit* keys = kit.open();
  // With the defaults: the Copy pair of the edit and notebook menus is no conflict, nor are
  // Oth_A and Win_A (E, Local in two windows); the two Global F2 holders are.
  auto flagged = [&](const char* w, const char* c) { return kit.cell(w, c).data(KeyTree::kConflictRole).toBool(); };
  EXPECT_FALSE(flagged("Edit Menu", "Copy"));
  EXPECT_FALSE(flagged("Notebook Menu", "Copy"));
  EXPECT_FALSE(flagged("Win Dialog", "A"));
  EXPECT_TRUE(flagged("Win Dialog", "F2"));
  EXPECT_TRUE(flagged("Oth Dialog", "F2"));
  EXPECT_TRUE(flagged("Oth Dialog", "G"));  // Global G shared with Win's Local G
  EXPECT_TRUE(keys->hasConflicts());
}

// ---------------------------------------------------------------- window

TEST(KeyEditWindow, SearchSubsetsAndReturnWalk) {
  Kit kit;
  KeyEdit* keys = kit.open();
  const QAbstractItemModel* shown = keys->proxyModel();
  EXPECT_TRUE(keys->subsetButton(3)->isChecked());  // "Has Key": the working set has keys
  EXPECT_TRUE(keys->expandCheckBox()->isChecked());
  EXPECT_FALSE(shownActions(shown).contains("Win Dialog/B"));
  keys->subsetButton(0)->setChecked(true);
  EXPECT_TRUE(shownActions(shown).contains("Win Dialog/B"));
  // The notebook menu's Copy is never shown; "Menus" shows menu rows only.
  keys->subsetButton(1)->setChecked(true);
  // The notebook menu's rows are all hidden ones here: the menu itself goes.
  EXPECT_EQ(windowRows(shown), QStringList({"Edit Menu"}));
  EXPECT_EQ(shownActions(shown), QStringList({"Edit Menu/Copy"}));
  keys->subsetButton(0)->setChecked(true);
  // "ctrl+c" finds the key Ctrl+C, the "+" taken literally.
  keys->searchLineEdit()->setText("ctrl+c");
  EXPECT_EQ(shownActions(shown), QStringList({"Edit Menu/Copy"}));
  // Return walks the shown action rows and wraps.
  keys->searchLineEdit()->setText("a");
  const QStringList rows = shownActions(shown);
  ASSERT_GE(rows.size(), 2);
  QStringList walked;
  for (int i = 0; i <= rows.size(); ++i) {
    const QModelIndex cur = keys->treeView()->currentIndex();
    walked << cur.parent().data().toString() + "/" + cur.sibling(cur.row(), 0).data().toString();
    keys->showNextAction();
  }
  EXPECT_EQ(walked.mid(0, rows.size()), rows);
  EXPECT_EQ(walked.last(), rows.first());
  // An invalid expression shows nothing.
  keys->searchLineEdit()->setText("(");
  EXPECT_EQ(shown->rowCount(), 0);
  EXPECT_FALSE(keys->shortcutGroup()->isEnabled());
}

TEST(KeyEditWindow, ConflictSubsetFallsBackOnceNoneRemains) {
  Kit kit;
  KeyEdit* keys = kit.open();
  keys->subsetButton(4)->setChecked(true);
  EXPECT_EQ(shownActions(keys->proxyModel()),
            QStringList({"Oth Dialog/F2", "Oth Dialog/G", "Win Dialog/F2", "Win Dialog/G"}));
  // Clearing G and one F2 leaves no conflict: back to "Has Key", the button disabled.
  for (const char* c : {"G", "F2"}) {
    kit.select(kit.cell("Win Dialog", c));
    keys->clearKey();
  }
  EXPECT_FALSE(keys->hasConflicts());
  EXPECT_TRUE(keys->subsetButton(3)->isChecked());
  EXPECT_FALSE(keys->subsetButton(4)->isEnabled());
  EXPECT_TRUE(keys->duplicateButton()->isEnabled());
}

// An entry naming an action this program lacks (a letter gone from its name, an action of
// another version) is named once, does nothing, and goes back into the file as it was stored:
// after an edit of its set, with a duplicate of the set, and under the set's new name.
TEST(KeySets, AnEntryOfAnUnknownActionIsKeptThroughEditsDuplicatesAndRenames) {
  Kit kit;
  const QMap<QString, QVariant> values = {
      {"setName/size", 2},
      {"setName/0", QByteArray("Default Set")},
      {"setName/0/actionName/size", 0},
      {"setName/1", QByteArray("Mine")},
      {"setName/1/actionName/size", 2},
      {"setName/1/actionName/0", QByteArray("Win Dialog_B")},
      {"setName/1/actionName/0/key", QByteArray("J")},
      {"setName/1/actionName/0/scope", QByteArray("Local")},
      {"setName/1/actionName/1", QByteArray("Win Dialog_Bx")},
      {"setName/1/actionName/1/key", QByteArray("K")},
      {"setName/1/actionName/1/scope", QByteArray("Global")},
      {"QuellographKeySetName", "Mine"},
  };
  {
    QSettings s(Kit::file(), QSettings::IniFormat);
    s.beginGroup("KeyEdit");
    for (auto it = values.cbegin(); it != values.cend(); ++it) s.setValue(it.key(), it.value());
  }
  static QStringList lines;
  lines.clear();
  CoreProgram::setLogSink([](CoreProgram::LogKind, const QString& line) { lines << line; });
  KeyEdit* keys = kit.open();
  EXPECT_EQ(lines, QStringList{"Key set \"Mine\": entry 1 (Win Dialog_Bx) names no action of this program and is "
                               "kept as it is."});
  EXPECT_EQ(keys->currentSet(), 1);
  EXPECT_EQ(kit.keysOf("Win_B"), QKeySequence(Qt::Key_J));
  // An edit of the set, then a duplicate of it, then the original renamed.
  kit.select(kit.cell("Win Dialog", "A"));
  kit.type("M");
  keys->saveKeySet();  // "Key Set 2", a copy of "Mine"
  keys->setList()->syncIndex(1);
  keys->loadKeySet(1);
  keys->setList()->lineEdit()->setText("Lab");
  keys->setNameTextEdited("Lab");
  keys->setNameEdited();
  keys->writeSettings();
  CoreProgram::setLogSink(nullptr);
  EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  ASSERT_EQ(keys->setNames(), QStringList({"Default Set", "Lab", "Key Set 2"}));

  QSettings s(Kit::file(), QSettings::IniFormat);
  s.beginGroup("KeyEdit");
  for (int set : {1, 2}) {
    SCOPED_TRACE(set);
    const QString prefix = QStringLiteral("setName/%1/actionName/").arg(set);
    const int n = s.value(prefix + "size").toInt();
    QStringList entries;
    for (int j = 0; j < n; ++j) {
      const QString e = prefix + QString::number(j);
      entries << QString::fromUtf8(s.value(e).toByteArray() + " " + s.value(e + "/key").toByteArray() + " " +
                                   s.value(e + "/scope").toByteArray());
    }
    entries.sort();
    EXPECT_EQ(entries, QStringList({"Win Dialog_A M Local", "Win Dialog_B J Local", "Win Dialog_Bx K Global"}));
  }
}
