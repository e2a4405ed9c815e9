#pragma once
// A small pool with two windows and two menus, the key bindings editor over it and a settings
// file of its own; the editor's questions are answered by a script.
#include <QtCore/QBuffer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <memory>

#include "app/ActionPool.h"
#include "app/CoreDialog.h"
#include "tools/KeyEdit.h"
#include "tools/KeyEditModels.h"
#include "tools/MyKeySequenceEdit.h"
#include <QtWidgets/QGroupBox>

namespace KeyEditTestKit {

// "Win" and "Oth" are windows, "Edit" and "Notebook" menus.
inline const QByteArray kTable =
    ";FUNCTIONS, v3  key tests\n"
    "      Win_A        \"A\"      Key=\"E\"\n"
    "      Win_B        \"B\"\n"
    "      Win_Lbl      \"L\"      Key=\"L\"\n"
    "      Win_Left     \"Left\"   Key=\"LEFT, Alt+LEFT, Alt+RIGHT, RIGHT\"\n"
    "      Win_Five     \"5\"      Key=\"5\"\n"
    "      Win_NumFive  \"N5\"     Key=\"NUM+5\"\n"
    "      Win_Up       \"Up\"     Key=\"UP\"\n"
    "      Win_G        \"G\"      Key=\"G\"\n"
    "      Win_F2       \"F2\"     Key=\"F2\" Global\n"
    "      Oth_A        \"A\"      Key=\"E\"\n"
    "      Oth_G        \"G\"      Key=\"G\" Global\n"
    "      Oth_F2       \"F2\"     Key=\"F2\" Global\n"
    "      Oth_Q        \"Q\"      Key=\"Q\"\n"
    "      Edit_Copy    \"Copy\"   Key=\"CTRL+C\"\n"
    "      Notebook_Copy \"Copy\"  Key=\"CTRL+C\"\n"
    "      Notebook_Undo \"Undo\"  Key=\"CTRL+U\"\n";

class Window : public CoreDialog {
 public:
  Window(ActionPool* pool, const QByteArray& name, const QList<QByteArray>& buttons) : CoreDialog(pool) {
    setName(name);
    for (const QByteArray& b : buttons) {
      auto* w = new QPushButton(QString::fromLatin1(b), this);
      w->setObjectName(QString::fromLatin1(b));
      connect(w, &QPushButton::clicked, this, [this, b] { fired << b; });
    }
  }
  QList<QByteArray> fired;
};

struct Kit {
  QTemporaryDir dir;
  ActionPool pool;
  std::unique_ptr<Window> win, oth;
  std::unique_ptr<QMenu> edit, notebook;
  std::unique_ptr<KeyEdit> keys;
  QStringList told;            // texts of the message boxes
  QStringList asked;           // texts of the questions
  QList<bool> answers;         // scripted answers, in turn; No when none is left

  static QString& file() {
    static QString f;
    return f;
  }

  Kit() {
    file() = dir.filePath(QStringLiteral("keys.ini"));
    CoreDialog::setSettingsFileOf([] { return file(); });
    QByteArray text = kTable;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    pool.readFunctions(buffer);
    win.reset(new Window(&pool, "Win", {"Win_A", "Win_B", "Win_Left", "Win_Five", "Win_NumFive", "Win_Up", "Win_G", "Win_F2"}));
    auto* label = new QLabel(win.get());
    label->setObjectName(QStringLiteral("Win_Lbl"));
    oth.reset(new Window(&pool, "Oth", {"Oth_A", "Oth_G", "Oth_F2", "Oth_Q"}));
    edit.reset(menu("Edit", {"Edit_Copy"}));
    notebook.reset(menu("Notebook", {"Notebook_Copy", "Notebook_Undo"}));
    pool.registerDialog(win.get());
    pool.registerDialog(oth.get());
    pool.primePool(true);
    // Registration hides the controls until the program shows them; a hidden one takes no key.
    for (const QByteArray& k : pool.actions().keys()) {
      pool.enableEvents(k);
      pool.setVisible(k, true);
    }
    // What a fired control posts to the core.
    QObject::connect(&pool, &ActionPool::sigPostEvent, [this](const QByteArray& t) { posted << t; });
  }
  QList<QByteArray> posted;

  QMenu* menu(const QByteArray& name, const QList<QByteArray>& items) {
    auto* m = new QMenu(QString::fromLatin1(name));
    m->setObjectName(QString::fromLatin1(name));
    for (const QByteArray& i : items) m->addAction(QString::fromLatin1(i))->setObjectName(QString::fromLatin1(i));
    pool.registerMenu(name, m);
    pool.registerDialog(m);
    return m;
  }

  // A fresh editor over the pool, reading what the settings file holds.
  KeyEdit* open() {
    keys.reset(new KeyEdit(&pool));
    keys->setQuestions([this](const QString& t) { told << t; },
                       [this](const QString& t) {
                         asked << t;
                         return answers.isEmpty() ? false : answers.takeFirst();
                       });
    keys->initGUI();
    return keys.get();
  }

  QModelIndex cell(const char* window, const char* command) const {
    return keys->keyCell(QString::fromLatin1(window), QString::fromLatin1(command));
  }
  QKeySequence keysOf(const char* key) const {
    const ActionPtr a = pool.actionOf(key);
    return a ? a->keys() : QKeySequence();
  }
  // Selects the action row of the cell in the tree, as a click does.
  void select(const QModelIndex& cell) {
    QModelIndex shown = keys->proxyModel()->mapFromSource(cell);
    if (!shown.isValid() && keys->searchLineEdit()->text().isEmpty()) {
      keys->subsetButton(0)->setChecked(true);  // "All"
      shown = keys->proxyModel()->mapFromSource(cell);
    }
    keys->treeView()->selectionModel()->setCurrentIndex(
        shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Gives the selected action a key as the capture field reports it.
  void type(const char* portable) {
    const QKeySequence s = QKeySequence::fromString(QString::fromLatin1(portable), QKeySequence::PortableText);
    keys->keySequenceEdit()->setKeySequence(s);
    keys->checkKeyMapForNewKey(s);
  }
  QByteArray workKey(const QModelIndex& c) const { return KeyEdit::keyOf(keys->keyMaps().last(), c); }
};

}  // namespace KeyEditTestKit
