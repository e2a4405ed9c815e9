// Protocol steps, the line factory, the pool model and the ".pro" file, checked against a
// small reader and writer of the file format written here from its rules.
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "protocol/HCommandTree.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtSimpleEvents.h"
#include "protocol/ProtocolDelegates.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

// Drives a protocol editor through loading, editing and saving pool files and compares the results
// with a plain tree of rows. ReadPool and WritePool turn file bytes into that tree and back, while
// ModelPool takes the same tree from the editor's model, so that both sides can meet in SamePool.
// The fixture gives each test its own folder, action pool, notebook and editor, but the log lists,
// the log sink and the settings path belong to the whole process and are reset around each test. A
// test that saves first sets the pool path in Settings, because saveProtocol takes no path.
// Further tests cover palette drags, the key field, row colours, the drop marker and the name
// delegate.
class FakeNotebook : public QObject {
  Q_OBJECT
 signals:
  // The editor holds back the messages of a start-up load until this signal arrives. A class with
  // Q_OBJECT in a .cpp file needs its moc output included, which is why the .moc include stands at
  // the end.
  void sigNewFileDone();
};

namespace {

// ---------------------------------------------------------------- log capture

QStringList gErrors, gCriticals;
// Installed as a plain function pointer, so it can carry no state and has to write to globals.
// Lines of other kinds are dropped, so a test that expects gErrors to be empty says nothing about
// them.
void ProtocolPoolCaptureLog(CoreProgram::LogKind kind, const QString& line) {
  if (kind == CoreProgram::LogKind::Error) gErrors << line;
  if (kind == CoreProgram::LogKind::Critical) gCriticals << line;
}

// ---------------------------------------------------------------- the format, from its rules

struct Row {
  // The step line as the file holds it, without surrounding blanks; a leading "#" for a skipped
  // step is part of it.
  QString line;
  // Steps inside the block that this row opens. END_ lines are not rows: they exist in the file
  // and are implied here by the nesting.
  QList<Row> children;
};
struct Protocol {
  QString name;
  QList<Row> rows;
};

// Tells whether the rows after this line belong inside it. Looking only at the first word keeps
// text such as a label from counting, and "contains" lets a skipped "#REPEAT:" open a block too.
// ELSIF needs no case of its own because it contains "IF".
bool Opens(const QString& l) {
  const QString head = l.section(QLatin1Char(' '), 0, 0);
  return head.contains(QLatin1String("REPEAT")) && !head.contains(QLatin1String("END_REPEAT"))
             ? true
             : (head.contains(QLatin1String("IF")) && !head.contains(QLatin1String("END_IF"))) ||
                   (head.contains(QLatin1String("ELSE")));
}
// ELSIF and ELSE are siblings of their IF, not children, so the reader must leave the previous
// branch before adding them and the writer must hold back the END_IF before them.
bool ContinuesChain(const QString& l) {
  return l.startsWith(QLatin1String("ELSIF")) || l.startsWith(QLatin1String("ELSE"));
}

// Reads the text of a pool file: header, quoted names, trimmed step lines, nesting by the
// block words.
QList<Protocol> ReadPool(const QByteArray& bytes) {
  QList<Protocol> pool;
  QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  // Dropping the carriage returns first lets the rest of the reader treat CR LF and LF files
  // alike.
  for (QString& l : lines) l.remove(QLatin1Char('\r'));
  // The header is matched exactly here, which is stricter than the editor: that one also loads a
  // file headed "PROTOCOL-FILE 9". A wrong header gives an empty pool, just like a file without
  // protocols.
  if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("PROTOCOL-FILE 1000")) return pool;
  for (int i = 1; i < lines.size(); ++i) {
    if (!lines[i].startsWith(QLatin1String("PROTOCOL "))) continue;
    Protocol p;
    // Section 1 between quote marks is the text from the first quote to the second, so the two
    // blanks before the name do not matter.
    p.name = lines[i].section(QLatin1Char('"'), 1, 1);
    // The last entry is the list that receives the next row. The pointers lead into rows of the
    // outer lists, which stay put because an outer list is appended to only after everything
    // nested in it has been popped.
    QList<QList<Row>*> stack{&p.rows};
    // The inner loop moves the same index as the outer one and stops on the blank line that ends
    // the protocol; the outer loop then steps over that line.
    for (++i; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
      const QString l = lines[i].trimmed();
      if (l.startsWith(QLatin1String("END_"))) {
        // The protocol's own list stays on the stack, so a surplus END_ line closes nothing and
        // the next append still has a target.
        if (stack.size() > 1) stack.removeLast();
        continue;
      }
      // For IF, Beep, ELSE the stack holds the IF's children when ELSE comes. Popping them first
      // puts ELSE beside the IF rather than inside it.
      if (ContinuesChain(l) && stack.size() > 1) stack.removeLast();
      stack.last()->append(Row{l, {}});
      // The pointer is taken after the append, from the row as it lies in the list, so that the
      // following rows land in the stored copy.
      if (Opens(l)) stack.append(&stack.last()->last().children);
    }
    pool << p;
  }
  return pool;
}

// Writes depth first without indentation, so the nesting survives only through the END_ lines
// added here.
void WriteRows(const QList<Row>& rows, QByteArray& out) {
  for (int i = 0; i < rows.size(); ++i) {
    const QString& l = rows[i].line;
    out += l.toUtf8() + '\n';
    WriteRows(rows[i].children, out);
    if (l.startsWith(QLatin1String("REPEAT"))) out += "END_REPEAT\n";
    // An if chain gets a single END_IF, after its last branch. In kExample the IF is followed by
    // ELSIF and the ELSIF by ELSE, so both stay open, and the ELSE, being last, writes the END_IF.
    if (Opens(l) && !l.startsWith(QLatin1String("REPEAT")) &&
        !(i + 1 < rows.size() && ContinuesChain(rows[i + 1].line)))
      out += "END_IF\n";
  }
}

// Writes the layout that the editor saves: two blanks before the quoted name and a blank line
// after the header and after each protocol. That last blank line matters, because the editor
// reports a file that stops without it as cut short.
QByteArray WritePool(const QList<Protocol>& pool, const char* eol = "\n") {
  QByteArray out = "PROTOCOL-FILE 1000\n\n";
  for (const Protocol& p : pool) {
    out += "PROTOCOL  \"" + p.name.toUtf8() + "\"\n";
    WriteRows(p.rows, out);
    out += '\n';
  }
  // The text is built with LF throughout and converted in one go, so no place above has to know
  // the line ending.
  if (QByteArray(eol) != "\n") out.replace("\n", eol);
  return out;
}

// Collects what the model shows below parent. The display text stands for the step line, so a
// wrong canonical form shows up as a difference as much as a wrong nesting does.
QList<Row> ModelRows(ProtocolModel* m, const QModelIndex& parent) {
  QList<Row> rows;
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    rows << Row{m->data(i, Qt::DisplayRole).toString(), ModelRows(m, i)};
  }
  return rows;
}

QList<Protocol> ModelPool(ProtocolModel* m) {
  QList<Protocol> pool;
  // Rows without a parent are the protocols and their display text is the name; the steps begin
  // one level below.
  for (int r = 0; r < m->rowCount(); ++r) {
    const QModelIndex i = m->index(r, 0);
    pool << Protocol{m->data(i, Qt::DisplayRole).toString(), ModelRows(m, i)};
  }
  return pool;
}

bool SameRows(const QList<Row>& a, const QList<Row>& b) {
  // Comparing the sizes first keeps b[i] in range and catches rows that are missing at the end.
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i].line != b[i].line || !SameRows(a[i].children, b[i].children)) return false;
  return true;
}
// The order of protocols counts, so a pool with the right protocols in another order is not the
// same.
bool SamePool(const QList<Protocol>& a, const QList<Protocol>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || !SameRows(a[i].rows, b[i].rows)) return false;
  return true;
}

// The lines are already in canonical form, such as "0.00" and "abs 0s", so that they can be
// compared directly with what the model shows and with what a save writes. The three branches of
// the if chain are siblings in the list.
const QList<Protocol> kExample = {
    {QStringLiteral("IV"),
     {{QStringLiteral(";Drag commands from the list"), {}},
      {QStringLiteral("REPEAT: 1 x 0s"), {{QStringLiteral("Beep"), {}}}},
      {QStringLiteral("IF: AD-0 > 0.00"), {{QStringLiteral("Beep"), {}}}},
      {QStringLiteral("ELSIF: AD-0 > 0.00"), {{QStringLiteral("Wait: abs 0s"), {}}}},
      {QStringLiteral("ELSE"), {{QStringLiteral("Beep"), {}}}}}}};

// ---------------------------------------------------------------- fixture

class ScriptedEditor : public ProtEditor {
 public:
  using ProtEditor::ProtEditor;
  // The button the question is to return. In the tests 1 saves, 2 goes on without saving and 3
  // cancels the quit.
  int answer = 0;
  // Counts the questions, so that a test can also prove that none was asked.
  int asked = 0;

 protected:
  // Replaces the question to the user, which would otherwise hold up the test run waiting for an
  // answer.
  int askSavePool() override {
    ++asked;
    return answer;
  }
};

class ProtocolPool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists outlive a test, so lines left by an earlier one would appear in the next
    // comparison.
    gErrors.clear();
    gCriticals.clear();
    // Set before the pool and the editor do their work, so that anything they log while being set
    // up is captured as well.
    CoreProgram::setLogSink(&ProtocolPoolCaptureLog);
    ASSERT_TRUE(dir.isValid());
    pool.loadFunctions("Quellograph.glp");
    editor.reset(new ScriptedEditor(&pool));
    editor->setNotebook(&notebook);
    pool.registerDialog(editor.get());
    pool.primePool(false);
    // An empty path means that no pool file is chosen. The setting is static, so a path from an
    // earlier test would otherwise still stand.
    Settings::SetPath(Settings::PathKey::ProtPool, QString());
  }
  void TearDown() override {
    // The editor goes while the log sink is still set and while the notebook and action pool given
    // to it still exist.
    editor.reset();
    CoreProgram::setLogSink(nullptr);
    Settings::SetPath(Settings::PathKey::ProtPool, QString());
  }
  // Writes bytes unchanged into the test's folder and returns the full path. Using a name again
  // replaces the old content, which the table tests rely on. The file is closed on return, so the
  // editor sees all of it.
  QString file(const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Opens without text mode, so carriage returns reach the comparison. A file that cannot be
  // opened gives empty bytes, which no expected pool text equals.
  static QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  ProtocolModel* model() const { return editor->protocolModel(); }
  QStringList names() const {
    QStringList n;
    for (const Protocol& p : ModelPool(model())) n << p.name;
    return n;
  }

  QTemporaryDir dir;
  ActionPool pool;
  FakeNotebook notebook;
  // Declared last and so destroyed first, even if TearDown had not already reset it: it holds
  // pointers to pool and notebook.
  std::unique_ptr<ScriptedEditor> editor;
};

// ---------------------------------------------------------------- steps

TEST_F(ProtocolPool, LinesBecomeStepsWithCanonicalLines) {
  // Each row gives the line as read and the line the step then writes. "Beep #1" becomes "Beep"
  // and stays on, because "#" switches a step off only at its start, while "  #Beep" loses its
  // blanks and is skipped. END_REPEAT makes a step of type evEnd with no text.
  const struct {
    const char* given;
    const char* text;
    ProtEventType type;
    bool skipped;
  } table[] = {
      {"  #Beep", "#Beep", evBeep, true},
      {"; comment ", ";comment", evAnnotation, false},
      {";", ";", evAnnotation, false},
      {"END_REPEAT", "", evEnd, false},
      {"Beep and more", "Beep", evBeep, false},
      {"ClearKey now", "ClearKey", evClearKey, false},
      {"Beep #1", "Beep", evBeep, false},
      {"Wait: abs 0.0s", "Wait: abs 0s", evWait, false},
      {"#REPEAT: 2 x 1.0s", "#REPEAT: 2 x 1s", evRepeat, true},
      {"SweepLabel: \"x\"", "SweepLabel: \"x\"", evSweepLabel, false},
      {"TestPulseProps:", "TestPulseProps:", evTestPulseProps, false},
      {"ELSIF: AD-0 > 0.0", "ELSIF: AD-0 > 0.00", evElseIf, false},
      {"REPEAT: 3 sweeps", "REPEAT: sweeps 3s", evRepeatSweeps, false},
      {"REPEAT: CV", "REPEAT: CV", evRepeatCV, false},
  };
  for (const auto& row : table) {
    // The caller owns the step it gets from eventFromLine.
    std::unique_ptr<ProtEvent> e(editor->eventFromLine(row.given));
    ASSERT_TRUE(e) << row.given;
    EXPECT_EQ(e->text(), QByteArray(row.text)) << row.given;
    EXPECT_EQ(e->type, row.type) << row.given;
    EXPECT_EQ(e->skipped, row.skipped) << row.given;
  }
  // The palette makes its annotation without the ";".
  ProtAnnotation palette("Annotation", editor.get());
  EXPECT_EQ(palette.text(), QByteArray(";Annotation"));
  // For these lines the factory returns null instead of a step; the file reader turns such lines
  // into annotations so that their text is kept.
  for (const char* unsupported : {"OCP: x", "LockIn", "Serial: 1", "EIS", "Sondarix"})
    EXPECT_EQ(editor->eventFromLine(unsupported), nullptr) << unsupported;
}

TEST_F(ProtocolPool, CloneHasEqualButIndependentParameters) {
  // The mark and the blank after it are not part of the parameter: "; first" is stored as "first"
  // and written as ";first".
  ProtAnnotation source("; first", editor.get());
  std::unique_ptr<ProtEvent> copy(source.clone());
  EXPECT_EQ(copy->params, source.params);
  EXPECT_EQ(copy->text(), source.text());
  EXPECT_EQ(copy->parent(), source.parent());
  EXPECT_EQ(copy->title, source.title);
  EXPECT_EQ(copy->type, source.type);
  // Changing the copy and rendering it must leave the source's parameter and text alone; a clone
  // that shared its parameters would show "second" in both.
  copy->setParam("annotationText", QByteArray("second"));
  copy->render();
  EXPECT_EQ(source.param("annotationText").toByteArray(), QByteArray("first"));
  EXPECT_EQ(source.text(), QByteArray(";first"));
  EXPECT_EQ(copy->text(), QByteArray(";second"));
}

TEST_F(ProtocolPool, StepsShowTheirPages) {
  ProtocolForm* f = editor->form();
  std::unique_ptr<ProtEvent> wait(editor->eventFromLine("Wait: abs 1s"));
  ProtAnnotation note(";x", editor.get());
  ProtBeep beep("Beep", editor.get());
  wait->openPanel();
  EXPECT_EQ(f->stackedWidget->currentIndex(), int(ProtocolForm::PageWait));
  EXPECT_EQ(f->commandName->text(), QStringLiteral("Wait"));
  // Each step is unbound before the next one opens, since the steps share one form and a step
  // still bound would receive the next one's edits.
  wait->unbindPanel();
  note.openPanel();
  EXPECT_EQ(f->stackedWidget->currentIndex(), int(ProtocolForm::PageAnnotation));
  EXPECT_EQ(f->annotationText->text(), QStringLiteral("x"));
  // An edit on the page reaches the step and its line at once.
  f->annotationText->setText(QStringLiteral("5 \u00b5M"));
  EXPECT_EQ(note.text(), QStringLiteral(";5 \u00b5M").toUtf8());
  note.unbindPanel();
  // With the step unbound the same field may change freely; the note keeps its last line.
  f->annotationText->setText(QStringLiteral("other"));
  EXPECT_EQ(note.text(), QStringLiteral(";5 \u00b5M").toUtf8());
  // isHidden reports an explicit hide. isVisible would be false for every widget of a form that
  // was not shown and could not tell the two cases apart.
  EXPECT_TRUE(f->Protocol_Skip->isHidden());
  beep.openPanel();
  EXPECT_EQ(f->stackedWidget->currentIndex(), int(ProtocolForm::PageEmpty));
  EXPECT_FALSE(f->Protocol_Skip->isHidden());
  // The skip box is bound to the shown step: ticking it switches the step off.
  f->Protocol_Skip->click();
  EXPECT_TRUE(beep.skipped);
  EXPECT_EQ(beep.text(), QByteArray("#Beep"));
  beep.unbindPanel();
  // The box changes again, but the step is no longer bound, so it stays skipped.
  f->Protocol_Skip->click();
  EXPECT_TRUE(beep.skipped);
}

// ---------------------------------------------------------------- pool file

TEST_F(ProtocolPool, ExampleFileLoadsAsNestedRowsAndSavesBackTheSame) {
  const QString path = file("example.pro", WritePool(kExample));
  ASSERT_TRUE(editor->readProtocolFile(path, false));
  ASSERT_EQ(model()->rowCount(), 1);
  const QModelIndex iv = model()->index(0, 0);
  // Ten step lines give five rows: the comment, REPEAT, IF, ELSIF and ELSE. The three Beeps and
  // the Wait sit one level deeper, and the END_ lines have no row.
  ASSERT_EQ(model()->rowCount(iv), 5);
  const QModelIndex repeat = model()->index(1, 0, iv);
  EXPECT_EQ(model()->eventAt(repeat)->type, evRepeat);
  ASSERT_EQ(model()->rowCount(repeat), 1);
  EXPECT_EQ(model()->eventAt(model()->index(0, 0, repeat))->type, evBeep);
  const ProtEventType chain[] = {evIf, evElseIf, evElse};
  for (int i = 0; i < 3; ++i) {
    const QModelIndex row = model()->index(2 + i, 0, iv);
    EXPECT_EQ(model()->eventAt(row)->type, chain[i]);
    EXPECT_EQ(model()->rowCount(row), 1);
  }
  EXPECT_TRUE(SamePool(ModelPool(model()), kExample));
  // A load that replaces the pool makes its first protocol current.
  EXPECT_EQ(editor->currentProtocol(), iv);

  const QString saved = dir.filePath(QStringLiteral("saved.pro"));
  Settings::SetPath(Settings::PathKey::ProtPool, saved);
  // Set by hand so that the check below shows that a successful save clears it.
  editor->poolModified = true;
  ASSERT_TRUE(editor->saveProtocol());
  EXPECT_FALSE(editor->poolModified);
  // Written out in full rather than made with WritePool, so that an error shared by the test's
  // writer and the editor's cannot pass.
  const QByteArray expected =
      "PROTOCOL-FILE 1000\n\nPROTOCOL  \"IV\"\n;Drag commands from the list\nREPEAT: 1 x 0s\nBeep\n"
      "END_REPEAT\nIF: AD-0 > 0.00\nBeep\nELSIF: AD-0 > 0.00\nWait: abs 0s\nELSE\nBeep\nEND_IF\n\n";
  EXPECT_EQ(readAll(saved), expected);
  EXPECT_TRUE(SamePool(ReadPool(readAll(saved)), kExample));

  ASSERT_TRUE(editor->readProtocolFile(saved, false));
  EXPECT_TRUE(SamePool(ModelPool(model()), kExample));
}

TEST_F(ProtocolPool, EndLinesCloseEveryRepeatKindAndEachIfChainOnce) {
  // The inner IF on AD-2 must close before the ELSE, which belongs to the outer IF on AD-1, and
  // that outer chain closes once after the ELSE. Empty blocks, the CV loop and the ELSE, still
  // need their END_ lines. All lines are canonical, so the save can be compared byte for byte.
  const QByteArray text =
      "PROTOCOL-FILE 1000\n\nPROTOCOL  \"P\"\nREPEAT: sweeps 2s\nSweep: \"a\",\"\",\"\"\nEND_REPEAT\nREPEAT: CV\n"
      "END_REPEAT\nIF: AD-0 > 0.00\nBeep\nEND_IF\nIF: AD-1 > 0.00\nIF: AD-2 > 1.00\nBeep\nEND_IF\nELSE\nEND_IF\n"
      "Beep\n\n";
  ASSERT_TRUE(editor->readProtocolFile(file("in.pro", text), false));
  const QString saved = dir.filePath(QStringLiteral("out.pro"));
  Settings::SetPath(Settings::PathKey::ProtPool, saved);
  ASSERT_TRUE(editor->saveProtocol());
  EXPECT_EQ(readAll(saved), text);
  // The sweep inside its sweep loop stays on; at the top level it is read switched off.
  ASSERT_TRUE(editor->readProtocolFile(file("top.pro", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"S\"\nSweep: \"a\"\n"), false));
  EXPECT_EQ(model()->data(model()->index(0, 0, model()->index(0, 0)), Qt::DisplayRole).toString(),
            QStringLiteral("#Sweep: \"a\""));
}

// Every step of a protocol, depth first: its line and its parameters.
QStringList ProtocolPoolSteps(ProtocolModel* m, const QModelIndex& parent) {
  QStringList out;
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    const ProtEvent* e = m->eventAt(i);
    QString step = m->data(i, Qt::DisplayRole).toString();
    // Two steps can show the same line and still differ in a parameter, so each parameter is added
    // to the text that is compared.
    for (auto it = e->params.cbegin(); it != e->params.cend(); ++it)
      step += QStringLiteral(" | %1=%2").arg(QString::fromUtf8(it.key()), it.value().toString());
    // Appending a list to a string list adds its entries one by one, so the result is flat: a
    // block's row is followed by its children.
    out << step << ProtocolPoolSteps(m, i);
  }
  return out;
}

TEST_F(ProtocolPool, SavedPoolReadsBackTheSameStepsAndSavesTheSameBytes) {
  // Conditions with a tolerance of 0 (exact equality), labels that only their quotes keep,
  // a quoted label whose mark is not quoted, and numbers at the ends of the line's range.
  const QByteArray text =
      "PROTOCOL-FILE 1000\n\nPROTOCOL  \"Round\"\n"
      "IF: AD-0 = 1.00 +/- 0.00\nBeep\nELSIF: AD-1 <> 2.00 +/- 0\nBeep\nEND_IF\n"
      "Goto: \"end \"\nGoto_Mark: \"end \"\nGoto: \"A1\"\nGoto_Mark: A1\nGoto_Mark: \"Undefined\"\n"
      "IF: AD-0 > 999P\nEND_IF\nIF: AD-0 < -1.00a\nEND_IF\nIF: AD-0 > 2.50\xc2\xb5\nEND_IF\n"
      "REPEAT: 2147483647 x 0s\nEND_REPEAT\n\n";
  ASSERT_TRUE(editor->readProtocolFile(file("r.pro", text), false));
  EXPECT_TRUE(editor->loadErrors.isEmpty()) << editor->loadErrors.join('\n').toStdString();
  const QStringList read = ProtocolPoolSteps(model(), model()->index(0, 0));
  // Thirteen steps with the END_ lines left out: four from the if chain, five gotos and marks,
  // three IFs and the loop. The indexes below count in this flat list, so 4 is the first Goto and
  // 8 the last Goto_Mark.
  ASSERT_EQ(read.size(), 13);
  EXPECT_TRUE(read[0].contains(QStringLiteral("ifTolerance=0"))) << read[0].toStdString();
  EXPECT_TRUE(read[4].contains(QStringLiteral("gotoEdit=end "))) << read[4].toStdString();
  EXPECT_TRUE(read[8].contains(QStringLiteral("gotoMarkEdit=Undefined"))) << read[8].toStdString();

  const QString first = dir.filePath(QStringLiteral("r1.pro")), second = dir.filePath(QStringLiteral("r2.pro"));
  Settings::SetPath(Settings::PathKey::ProtPool, first);
  ASSERT_TRUE(editor->saveProtocol());
  ASSERT_TRUE(editor->readProtocolFile(first, false));
  // Compares the parameters as well as the lines, so a value that a save rounds or a label that
  // loses its trailing blank is caught.
  EXPECT_EQ(ProtocolPoolSteps(model(), model()->index(0, 0)), read);
  Settings::SetPath(Settings::PathKey::ProtPool, second);
  ASSERT_TRUE(editor->saveProtocol());
  // The second save is held against the first and not against the input, which contains forms such
  // as "+/- 0" and an unquoted A1 that a save need not repeat.
  EXPECT_EQ(readAll(second), readAll(first));
  EXPECT_TRUE(gErrors.isEmpty()) << gErrors.join('\n').toStdString();
}

TEST_F(ProtocolPool, RowsThatCannotBeReadAreNamedWhereTheyStand) {
  // Numbers the line form cannot hold: 1e18 as an older save wrote it, a count beyond 32 bits,
  // a fraction of a count, a threshold of a thousand digits, a tolerance that does not read.
  const QByteArray nines(1000, '9');
  // 2147483648 is one more than the largest signed 32-bit number, the count that the round trip
  // test above accepts.
  const QList<QByteArray> rows = {"IF: AD-0 > 1.00E", "REPEAT: 2147483648 x 0s", "REPEAT: 2.5 x 0s",
                                  "IF: AD-0 > " + nines, "IF: AD-0 = 1.00 +/- 1.00E"};
  QByteArray text = "PROTOCOL-FILE 1000\n\nPROTOCOL  \"N\"\nBeep\n";
  // Each bad row still brings its END_ line. As the row becomes a comment and opens no block, that
  // END_ line has nothing to close and must not disturb the rows after it.
  for (const QByteArray& row : rows) text += row + '\n' + (row.startsWith("IF") ? "END_IF\n" : "END_REPEAT\n");
  text += '\n';
  ASSERT_TRUE(editor->loadProtocolFile(file("n.pro", text), false));
  QStringList expected;
  for (int k = 0; k < rows.size(); ++k) {
    // Beep is row 0, so bad row k is model row 1 + k; the END_ lines take no row.
    const QModelIndex row = model()->index(1 + k, 0, model()->index(0, 0));
    EXPECT_EQ(model()->eventAt(row)->type, evAnnotation) << rows[k].left(40).constData();
    EXPECT_EQ(model()->data(row, Qt::DisplayRole).toString(), QString::fromLatin1(";(Unsupported!) " + rows[k]));
    expected << QStringLiteral("Protocol \"N\", line %1 could not be read: '%2'").arg(2 + 2 * k).arg(QString::fromLatin1(rows[k]));
  }
  // The message about the whole protocol comes once, after those about its rows.
  expected << QStringLiteral("Protocol \"N\" contains unsupported commands!");
  EXPECT_EQ(gErrors, expected);
}

TEST_F(ProtocolPool, ProgramReadsTheTestWritersFileAndTheReverseWithUnicode) {
  const QList<Protocol> pool = {
      {QStringLiteral("L\u00f6sung"),
       {{QStringLiteral(";5 \u00b5M"), {}}, {QStringLiteral("SweepLabel: \"Label \u00f6\""), {}}}},
      {QStringLiteral("B"), {{QStringLiteral("#Beep"), {}}}}};
  for (const char* eol : {"\n", "\r\n"}) {
    ASSERT_TRUE(editor->readProtocolFile(file("u.pro", WritePool(pool, eol)), false)) << eol;
    QList<Protocol> expected = pool;
    EXPECT_TRUE(SamePool(ModelPool(model()), expected)) << eol;
    const QString saved = dir.filePath(QStringLiteral("u_saved.pro"));
    Settings::SetPath(Settings::PathKey::ProtPool, saved);
    ASSERT_TRUE(editor->saveProtocol());
    EXPECT_TRUE(SamePool(ReadPool(readAll(saved)), expected)) << eol;
    // A save uses LF whichever line ending the file was read with.
    EXPECT_FALSE(readAll(saved).contains('\r'));
  }
}

TEST_F(ProtocolPool, NamesAreMadeUniqueOnLoadAndMerge) {
  const QByteArray twoIV = "PROTOCOL-FILE 1000\n\nPROTOCOL  \"IV\"\nBeep\n\nPROTOCOL  \"IV\"\nBeep\n\n";
  const QString path = file("iv.pro", twoIV);
  ASSERT_TRUE(editor->loadProtocolFile(path, false));
  // The second "IV" gets the first free number. Renaming while loading does not count as an edit,
  // so the pool stays unmodified.
  EXPECT_EQ(names(), (QStringList{QStringLiteral("IV"), QStringLiteral("IV1")}));
  EXPECT_FALSE(editor->poolModified);
  // With true the file is added to the pool instead of replacing it. Its two protocols find IV and
  // IV1 taken and become IV2 and IV3, and the pool now differs from its file, so it counts as
  // modified.
  ASSERT_TRUE(editor->loadProtocolFile(path, true));
  EXPECT_EQ(names(), (QStringList{QStringLiteral("IV"), QStringLiteral("IV1"), QStringLiteral("IV2"),
                                  QStringLiteral("IV3")}));
  EXPECT_TRUE(editor->poolModified);
  // After a merge the first protocol of the pool is current.
  EXPECT_EQ(editor->currentProtocol(), model()->index(0, 0));
}

TEST_F(ProtocolPool, MakeUniqueNameFollowsTheCurrentProtocol) {
  ASSERT_TRUE(editor->addProtocol("M", {}));
  ASSERT_TRUE(editor->addProtocol("N", {}));
  ASSERT_TRUE(editor->addProtocol("N1", {}));
  // Makes "M" current, on which the second row of the table depends.
  editor->setCurrentProtocol(model()->index(0, 0));
  const struct {
    const char* given;
    const char* made;
    bool unique;
  } table[] = {{"N", "N2", false}, {"M", "M1", true}, {"Q", "Q", true}};
  for (const auto& row : table) {
    QByteArray name = row.given;
    EXPECT_EQ(editor->makeUniqueName(name), row.unique) << row.given;
    EXPECT_EQ(name, QByteArray(row.made));
  }
  EXPECT_EQ(editor->findProtocol("N1"), model()->index(2, 0));
  EXPECT_FALSE(editor->findProtocol("X").isValid());
}

TEST_F(ProtocolPool, UnsupportedLinesBecomeAnnotationsWithOneMessagePerProtocol) {
  const QByteArray text =
      "PROTOCOL-FILE 1000\n\nPROTOCOL  \"A\"\nOCP: 1\nBeep\nLockIn: on\n\nPROTOCOL  \"B\"\nSerial: x\n\n"
      "PROTOCOL  \"C\"\nBeep\n\n";
  ASSERT_TRUE(editor->readProtocolFile(file("u.pro", text), false));
  const QModelIndex a = model()->index(0, 0);
  EXPECT_EQ(model()->data(model()->index(0, 0, a), Qt::DisplayRole).toString(),
            QStringLiteral(";(Unsupported!) OCP: 1"));
  EXPECT_EQ(model()->data(model()->index(2, 0, a), Qt::DisplayRole).toString(),
            QStringLiteral(";(Unsupported!) LockIn: on"));
  // Each row that became a comment is named, then the protocol is.
  const QStringList messages = {QStringLiteral("Protocol \"A\", line 1 could not be read: 'OCP: 1'"),
                                QStringLiteral("Protocol \"A\", line 3 could not be read: 'LockIn: on'"),
                                QStringLiteral("Protocol \"A\" contains unsupported commands!"),
                                QStringLiteral("Protocol \"B\", line 1 could not be read: 'Serial: x'"),
                                QStringLiteral("Protocol \"B\" contains unsupported commands!")};
  // Read at start-up: the messages wait for the notebook's new file.
  EXPECT_EQ(editor->loadErrors, messages);
  EXPECT_TRUE(gErrors.isEmpty());
  emit notebook.sigNewFileDone();
  EXPECT_EQ(gErrors, messages);
  EXPECT_TRUE(editor->loadErrors.isEmpty());
  // The held messages are cleared once shown, so a second new file does not repeat them.
  emit notebook.sigNewFileDone();
  EXPECT_EQ(gErrors.size(), messages.size());
  // Read by the user: shown at once.
  gErrors.clear();
  ASSERT_TRUE(editor->loadProtocolFile(file("u2.pro", text), false));
  EXPECT_EQ(gErrors, messages);
}

TEST_F(ProtocolPool, ReaderTakesItsLinesAsTheFormatSays) {
  const QString path = dir.filePath(QStringLiteral("t.pro"));
  // Both places are filled by the table: the path of the file and the last protocol whose name was
  // read.
  const QString cut = QStringLiteral("The protocol file '%1' ends early: it was read up to protocol \"%2\".");
  // The names list the whole pool, while firstRows counts the rows of the first protocol only. A
  // line of blanks ends a protocol just as an empty one does, so the Beep after it is stray and
  // one row remains. A protocol that runs to the end of the file without a blank line is taken as
  // cut, even if its last line is complete.
  const struct {
    const char* what;
    QByteArray text;
    QStringList names;
    int firstRows;
    QString error;  // a file that was cut is read as far as it goes, and says so
  } table[] = {
      {"header with blanks", "  PROTOCOL-FILE 9  \n\nPROTOCOL  \"A\"\nBeep\n\n", {"A"}, 1, {}},
      {"CR LF", "PROTOCOL-FILE 1000\r\n\r\nPROTOCOL  \"A\"\r\nBeep\r\nBeep\r\n\r\n", {"A"}, 2, {}},
      {"stray lines", "PROTOCOL-FILE 1000\nBeep\nPROTOCOL  \"A\"\n  Beep\n\nstray\nPROTOCOL  \"B\"\n\n", {"A", "B"}, 1, {}},
      {"blank line ends", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"A\"\nBeep\n   \nBeep\n", {"A"}, 1, {}},
      {"header only", "PROTOCOL-FILE 1000\n\n", {}, 0, {}},
      {"ends inside a protocol", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"A\"\nBeep\n\nPROTOCOL  \"B\"\nBeep\nBeep\n",
       {"A", "B"}, 1, cut.arg(path, "B")},
      // The cut row is kept as the comment of a row that could not be read.
      {"ends inside a line", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"A\"\nBeep\nBe", {"A"}, 2, cut.arg(path, "A")},
      {"ends inside the next protocol's line", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"A\"\nBeep\n\nPROTO", {"A"}, 1,
       cut.arg(path, "A")},
      {"ends inside the first name", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"Lo", {"Lo"}, 0, cut.arg(path, "Lo")},
  };
  for (const auto& row : table) {
    gErrors.clear();
    ASSERT_TRUE(editor->readProtocolFile(file("t.pro", row.text), false)) << row.what;
    EXPECT_EQ(names(), row.names) << row.what;
    // Without a protocol index(0, 0) is invalid and would stand for the root of the model rather
    // than for a protocol.
    if (!row.names.isEmpty()) {
      EXPECT_EQ(model()->rowCount(model()->index(0, 0)), row.firstRows) << row.what;
    }
    // Only the early end is logged at once. The message about the unreadable row "Be" belongs to
    // those that readProtocolFile holds back, so it does not appear here.
    EXPECT_EQ(gErrors, row.error.isEmpty() ? QStringList() : QStringList{row.error}) << row.what;
  }
}

TEST_F(ProtocolPool, BadFilesLeaveThePoolAsItWas) {
  const QString good = file("good.pro", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"A\"\nBeep\n\n");
  ASSERT_TRUE(editor->loadProtocolFile(good, false));
  // Flag, title, names and path are all set to known values here, so the checks at the end show
  // that a refused load changes none of them.
  editor->poolModified = true;
  const QString title = editor->windowTitle();
  for (const char* header : {"PROTOCOL-FILE 10", "PROTOCOL FILE 1000", ""}) {
    gErrors.clear();
    const QString bad = file("bad.pro", QByteArray(header) + "\n\nPROTOCOL  \"X\"\nBeep\n\n");
    EXPECT_FALSE(editor->loadProtocolFile(bad, false)) << header;
    // The refusal names the file it refuses.
    EXPECT_EQ(gErrors, QStringList{QStringLiteral("'%1': This is not a valid Quellograph Protocol file.").arg(bad)});
    EXPECT_EQ(names(), QStringList{QStringLiteral("A")});
  }
  gErrors.clear();
  // An empty path is refused without a message, unlike a missing file, which is named once per
  // attempt.
  EXPECT_FALSE(editor->loadProtocolFile(QString(), false));
  EXPECT_FALSE(editor->loadProtocolFile(QString(), true));
  EXPECT_TRUE(gErrors.isEmpty());
  const QString missing = dir.filePath(QStringLiteral("missing.pro"));
  EXPECT_FALSE(editor->loadProtocolFile(missing, false));
  EXPECT_FALSE(editor->loadProtocolFile(missing, true));
  const QString unread = QStringLiteral("The protocol file could not be read: '%1'").arg(missing);
  EXPECT_EQ(gErrors, (QStringList{unread, unread}));
  EXPECT_EQ(names(), QStringList{QStringLiteral("A")});
  EXPECT_EQ(Settings::Path(Settings::PathKey::ProtPool), good);
  EXPECT_EQ(editor->windowTitle(), title);
  EXPECT_TRUE(editor->poolModified);
}

// Truncated and damaged files: never a crash; a refused file leaves the pool as it was.
TEST_F(ProtocolPool, DamagedFilesAreReadOrRefusedCleanly) {
  const QByteArray valid = WritePool(kExample);
  ASSERT_TRUE(editor->addProtocol("Keep", {"Beep"}));
  quint32 seed = 20261217;
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same damaged files on each
  // run, so the round number printed on failure is enough to repeat the case.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 200; ++round) {
    QByteArray bytes = valid;
    // Even rounds cut the file to between 0 and size - 1 bytes; odd rounds overwrite one to four
    // bytes at random places.
    if (round % 2 == 0) {
      bytes.truncate(int(next() % quint32(valid.size())));
    } else {
      for (int flips = 1 + int(next() % 4); flips > 0; --flips)
        bytes[int(next() % quint32(bytes.size()))] = char(next() & 0xFF);
    }
    const QStringList before = names();
    // Every third round merges instead of replacing, so both ways of loading meet cut and
    // overwritten files. Whether a file is accepted is left open; only a refusal is checked.
    if (!editor->readProtocolFile(file("m.pro", bytes), round % 3 == 0)) {
      EXPECT_EQ(names(), before) << round;
    }
    // A damaged file can be accepted and still hold no protocol. Adding one again gives the next
    // refusal a pool that it could lose.
    if (model()->rowCount() == 0) {
      ASSERT_TRUE(editor->addProtocol("Keep", {"Beep"}));
    }
  }
}

TEST_F(ProtocolPool, ProtocolLineWithoutQuotedNameIsReadAsUnknown) {
  const QByteArray text = "PROTOCOL-FILE 1000\n\nPROTOCOL  \"\"\nBeep\n\nPROTOCOL  plain\nBeep\n\n";
  ASSERT_TRUE(editor->readProtocolFile(file("n.pro", text), false));
  EXPECT_EQ(names(), (QStringList{QStringLiteral("unknown"), QStringLiteral("unknown1")}));
  EXPECT_EQ(gCriticals, (QStringList{QStringLiteral("Protocol could not be read: 'PROTOCOL  \"\"'"),
                                     QStringLiteral("Protocol could not be read: 'PROTOCOL  plain'")}));
}

TEST_F(ProtocolPool, WriterKeepsEveryProtocolAndAFailedSaveKeepsTheEdits) {
  ASSERT_TRUE(editor->addProtocol("A", {"Beep"}));
  // A protocol added with an empty name must still reach the file; the count of three below would
  // show it missing.
  ASSERT_TRUE(editor->addProtocol("", {"Beep"}));
  ASSERT_TRUE(editor->addProtocol("C", {"ClearKey"}));
  const QString path = dir.filePath(QStringLiteral("w.pro"));
  Settings::SetPath(Settings::PathKey::ProtPool, path);
  ASSERT_TRUE(editor->saveProtocol());
  EXPECT_EQ(ReadPool(readAll(path)).size(), 3);

  // A folder that does not exist: an error line, the old file and the modified flag kept.
  editor->poolModified = true;
  Settings::SetPath(Settings::PathKey::ProtPool, dir.filePath(QStringLiteral("no/such/folder/w.pro")));
  EXPECT_FALSE(editor->saveProtocol());
  EXPECT_EQ(gErrors.size(), 1);
  EXPECT_TRUE(editor->poolModified);
  EXPECT_EQ(ReadPool(readAll(path)).size(), 3);
}

TEST_F(ProtocolPool, QuitQuestionKeepsTheQuitCancelledUntilThePoolIsSafe) {
  ASSERT_TRUE(editor->addProtocol("A", {"Beep"}));
  const QString good = dir.filePath(QStringLiteral("q.pro"));
  const QString bad = dir.filePath(QStringLiteral("none/q.pro"));
  const struct {
    bool modified;
    int answer;
    QString path;
    bool cancel;
    int asked;
  } table[] = {
      {false, 1, good, false, 0}, {true, 1, good, false, 1}, {true, 1, bad, true, 1},
      {true, 2, good, false, 1},  {true, 3, good, true, 1},  {true, 0, good, false, 1},
  };
  for (const auto& row : table) {
    // Set for each row, because a successful save in the row before clears the flag.
    editor->poolModified = row.modified;
    editor->answer = row.answer;
    editor->asked = 0;
    Settings::SetPath(Settings::PathKey::ProtPool, row.path);
    bool cancel = false;
    editor->savePool(&cancel);
    EXPECT_EQ(cancel, row.cancel) << row.answer << " " << row.path.toStdString();
    EXPECT_EQ(editor->asked, row.asked);
  }
  // Once the quit has been cancelled elsewhere, asking about the pool would be pointless, so no
  // question may come.
  bool already = true;
  editor->poolModified = true;
  editor->asked = 0;
  editor->savePool(&already);
  EXPECT_EQ(editor->asked, 0);
}

// The pool of a first start is the defaults (the default file or, without one, the stand-in):
// quitting asks nothing about it and leaves it at its path, so the next start finds it there.
// A later start whose pool file is missing asks before it writes the stand-in.
TEST_F(ProtocolPool, FirstStartPoolIsKeptAtQuitWithoutAQuestion) {
  const QString defaults = file("Setup_Korv5.pro", WritePool(kExample));
  // The flag lives in the process-wide settings and is put back at the end for the tests that
  // follow.
  const bool neverStored = Settings::values().header.NeverStored;
  const struct {
    const char* what;
    bool firstStart;
    bool defaultFile;
    int asked;
    bool written;
    QString first;
  } table[] = {
      {"first start, default file", true, true, 0, true, QStringLiteral("IV")},
      {"first start, no default file", true, false, 0, true, QStringLiteral("New Protocol")},
      {"later start, pool file missing", false, true, 1, false, QStringLiteral("New Protocol")},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    Settings::values().header.NeverStored = row.firstStart;
    // A new name for each row, mine1.pro and so on, so that the check for the file tells about
    // this row's quit and not an earlier one.
    const QString mine = dir.filePath(QStringLiteral("mine%1.pro").arg(++n));
    Settings::SetPath(Settings::PathKey::ProtPool, mine);
    if (row.defaultFile)
      editor->defaultPoolFile = [defaults] { return defaults; };
    else
      editor->defaultPoolFile = nullptr;
    editor->loadStartupPool();
    ASSERT_FALSE(names().isEmpty());
    EXPECT_EQ(names().first(), row.first);
    // In the third row this answer is why no file is written. In the first two rows it must not be
    // used at all, which the count of questions shows.
    editor->answer = 2;  // "Don't Save"
    editor->asked = 0;
    bool cancel = false;
    editor->savePool(&cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(editor->asked, row.asked);
    EXPECT_EQ(QFileInfo::exists(mine), row.written);
    if (row.written && row.defaultFile) {
      EXPECT_TRUE(SamePool(ReadPool(readAll(mine)), kExample));
    }
    // The default file itself is never written.
    EXPECT_TRUE(SamePool(ReadPool(readAll(defaults)), kExample));
  }
  Settings::values().header.NeverStored = neverStored;
}

TEST_F(ProtocolPool, WindowTitleNamesThePoolFile) {
  Settings::SetPath(Settings::PathKey::ProtPool, QStringLiteral("/data/lab/Patch.v2.pro"));
  editor->updateWindowTitle();
  // The title takes the file name up to its first dot, so "Patch.v2.pro" gives "Patch".
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Protocol Editor: Patch"));
  Settings::SetPath(Settings::PathKey::ProtPool, QString());
  editor->updateWindowTitle();
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Protocol Editor:  default"));
}

// ---------------------------------------------------------------- palette

QTreeWidgetItem* PaletteItem(HCommandTree* tree, const QString& text) {
  // Walks headings and entries alike, hidden ones included, and returns the first with this text,
  // or null if there is none.
  QTreeWidgetItemIterator it(tree);
  for (; *it; ++it)
    if ((*it)->text(0) == text) return *it;
  return nullptr;
}

TEST_F(ProtocolPool, PaletteDragCarriesTypeAndAFreshRegisteredClone) {
  // The prototypes must exist before entries can be hidden. Hidden entries stay in the tree, so
  // PaletteItem still finds them.
  editor->initCommandPrototypes();
  editor->hidePaletteEntries();
  HCommandTree* tree = editor->form()->availableCommands;
  for (const char* hidden : {"Serial Output", "Extensions", "Impedance Spectroscopy"})
    EXPECT_TRUE(PaletteItem(tree, QLatin1String(hidden))->isHidden()) << hidden;

  const struct {
    const char* item;
    ProtEventType type;
    const char* line;
  } table[] = {{"Beep", evBeep, "Beep"},
               {"Set Digital Out (Word)", evSetDigWord, "SetAllDig: 0000000000000000"},
               {"Annotation", evAnnotation, ";Annotation"},
               {"Wait", evWait, "Wait: abs 0s"}};
  for (const auto& row : table) {
    QTreeWidgetItem* item = PaletteItem(tree, QLatin1String(row.item));
    // Each entry carries a pointer to its prototype step. A drag hands out a clone, so that the
    // prototype stays in the palette for the next one.
    ProtEvent* prototype = item->data(0, Qt::UserRole).value<ProtEvent*>();
    ASSERT_TRUE(prototype) << row.item;
    std::unique_ptr<QMimeData> data(tree->mimeData({item}));
    ASSERT_TRUE(data) << row.item;
    // The data holds the type and then the address of the clone, and must be read in that order.
    // The address has meaning only inside this process.
    QDataStream in(data->data(QLatin1String(HCommandTree::kMimeType)));
    qint32 type = 0;
    ProtEvent* copy = nullptr;
    in >> type >> copy;
    EXPECT_EQ(type, qint32(row.type));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, prototype);
    EXPECT_EQ(copy->text(), QByteArray(row.line));
    // Taking a clone strikes it from the editor's register and passes ownership on. The second
    // call therefore fails, and the copy has to be deleted here.
    EXPECT_TRUE(editor->takeIssuedClone(copy));
    EXPECT_FALSE(editor->takeIssuedClone(copy));
    delete copy;
  }
  EXPECT_TRUE(editor->form()->protocolTree->acceptDrops());
  EXPECT_FALSE(editor->form()->protocolList->acceptDrops());
  // A heading starts no drag; copies nobody took are reclaimed.
  EXPECT_EQ(tree->mimeData({PaletteItem(tree, QStringLiteral("Hardware"))}), nullptr);
  std::unique_ptr<QMimeData> left(tree->mimeData({PaletteItem(tree, QStringLiteral("Beep"))}));
  // One and not five: the four clones taken above have left the register, and the heading issued
  // none.
  EXPECT_EQ(editor->issuedCount(), 1);
  editor->reclaimIssuedClones();
  EXPECT_EQ(editor->issuedCount(), 0);
}

// ---------------------------------------------------------------- widgets

TEST(KeySeqEdit, HoldsOneKeyWithoutModifiers) {
  KeySeqEdit edit;
  QSignalSpy spy(&edit, &KeySeqEdit::sigNewSequence);
  // A key with Shift is ignored: it changes nothing and sends no signal.
  QTest::keyClick(&edit, Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(edit.keySequence().isEmpty());
  QTest::keyClick(&edit, Qt::Key_A);
  EXPECT_EQ(edit.keySequence(), QKeySequence(Qt::Key_A));
  QTest::keyClick(&edit, Qt::Key_5, Qt::KeypadModifier);
  EXPECT_EQ(edit.keySequence(), QKeySequence(Qt::Key_5 | Qt::KeypadModifier));
  // The keypad mark is kept for the digit 5 but dropped for an arrow, so Left from the keypad
  // equals the plain Left key.
  QTest::keyClick(&edit, Qt::Key_Left, Qt::KeypadModifier);
  EXPECT_EQ(edit.keySequence(), QKeySequence(Qt::Key_Left));
  QTest::keyClick(&edit, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_Tab);
  // Three signals, for A, keypad 5 and Left. Control alone and Tab added none.
  EXPECT_EQ(spy.count(), 3);
  QTest::keyClick(&edit, Qt::Key_Delete);
  // Delete clears the field and is announced like a new key, with an empty sequence.
  EXPECT_TRUE(edit.keySequence().isEmpty());
  ASSERT_EQ(spy.count(), 4);
  EXPECT_TRUE(spy.last().at(0).value<QKeySequence>().isEmpty());
}

TEST(HighlightedEventDelegate, ColoursRowsByTheirLine) {
  QPalette palette;
  const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
  const QColor red(255, 75, 75), green(102, 204, 0);
  // Alpha 50 of 255 leaves a faint background, so the normal text colour stays readable on it.
  const auto tinted = [](QColor c) { c.setAlpha(50); return c; };
  // Unselected rows carry their colour as a tinted background; selected rows take the highlight as
  // background and show the colour in the text instead. An unsupported row also begins with ";",
  // so its check must win over the one for comments. A plain step returns false and its colours
  // are not looked at.
  const struct {
    const char* line;
    bool selected;
    bool painted;
    QColor background, foreground;
  } table[] = {
      {";(Unsupported!) OCP", false, true, tinted(red), text},
      {";(Unsupported!) OCP", true, true, highlight, red},
      {";note", false, true, tinted(green), text},
      {";note", true, true, highlight, green},
      {"#Beep", false, true, tinted(QColor(Qt::darkGray)), disabled},
      {"#Beep", true, true, highlight, disabled},
      {"Beep", false, false, QColor(), QColor()},
  };
  for (const auto& row : table) {
    QColor bg, fg;
    EXPECT_EQ(HighlightedEventDelegate::rowColours(QLatin1String(row.line), row.selected, palette,
                                                   QPalette::Active, &bg, &fg),
              row.painted)
        << row.line;
    if (!row.painted) continue;
    EXPECT_EQ(bg, row.background) << row.line << row.selected;
    EXPECT_EQ(fg, row.foreground) << row.line << row.selected;
  }
}

TEST_F(ProtocolPool, DropMarkerIsARingAroundABlockElseALineWithACircle) {
  ASSERT_TRUE(editor->addProtocol("P", {"IF: AD-0 > 0.0", "Beep", "END_IF", "Wait: abs 1s"}));
  QTreeView* tree = editor->form()->protocolTree;
  // With the protocol as root the view shows two rows, the IF block and the Wait. visualRect gives
  // usable rectangles only once the view has a size and has been laid out.
  tree->setRootIndex(model()->index(0, 0));
  tree->resize(300, 200);
  tree->show();
  DropIndicatorStyle style;
  // Draws on a transparent image, so a pixel with alpha above 0 was painted by the style. The
  // option holds just a rectangle and a palette; whether a block lies there can come only from the
  // tree passed along.
  const auto draw = [&](const QRect& r) {
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = r;
    option.palette.setColor(QPalette::Text, Qt::black);
    style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, tree);
    return image;
  };
  const QRect ifRow = tree->visualRect(model()->index(0, 0, model()->index(0, 0)));
  const QRect waitRow = tree->visualRect(model()->index(1, 0, model()->index(0, 0)));
  ASSERT_GT(ifRow.height(), 4);
  // Into the If block: a rounded frame, so its left edge in the middle of the row is drawn.
  const QImage into = draw(ifRow);
  EXPECT_GT(qAlpha(into.pixel(ifRow.left() + 1, ifRow.center().y())), 0);
  // Onto a Wait row or between rows: a circle at the left end and a line to the right end.
  for (const QRect& r : {waitRow, QRect(waitRow.topLeft(), QSize(waitRow.width(), 0))}) {
    const QImage marker = draw(r);
    // Eight pixels below the top a frame would have its left edge here, so an empty pixel shows
    // that no frame was drawn.
    EXPECT_EQ(qAlpha(marker.pixel(r.left() + 1, r.top() + 8)), 0);
    EXPECT_GT(qAlpha(marker.pixel(r.left() + 60, r.top())), 0);
    EXPECT_GT(qAlpha(marker.pixel(r.left() + 4, r.top())), 0);
  }
}

TEST_F(ProtocolPool, NameDelegateRefusesNamesThatCannotStand) {
  ASSERT_TRUE(editor->addProtocol("IV", {}));
  ASSERT_TRUE(editor->addProtocol("CC", {}));
  QListView* list = editor->form()->protocolList;
  // "CC" is the protocol being renamed, so its own name is accepted while "IV" is refused as
  // taken.
  list->setCurrentIndex(model()->index(1, 0));
  auto* delegate = qobject_cast<ProtocolNameDelegate*>(list->itemDelegate());
  ASSERT_TRUE(delegate);
  QLineEdit* edit = delegate->lineEdit();
  const struct {
    const char* text;
    bool ok;
  } table[] = {{"IV", false}, {"CC", true}, {"New", true}, {"", false}, {"  ", false},
               {"a\"b", false}, {"a,b", false}, {" IV2 ", true}};
  for (const auto& row : table) {
    delegate->validate(QLatin1String(row.text));
    EXPECT_EQ(delegate->isUnique(), row.ok) << row.text;
    // The field has a style sheet exactly while the name is refused, which shows the user the
    // state as he types.
    EXPECT_EQ(edit->styleSheet().isEmpty(), row.ok) << row.text;
  }
  delegate->validate(QStringLiteral("IV"));
  // These keys would end the editing. While the name is refused the filter swallows them, which a
  // result of true means, so the field stays open.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    EXPECT_TRUE(delegate->eventFilter(edit, &press)) << key;
  }
  edit->setText(QStringLiteral("IV"));
  // Even if the editor is committed in another way, a refused name does not reach the model and
  // "CC" stays.
  delegate->setModelData(edit, model(), model()->index(1, 0));
  EXPECT_EQ(model()->data(model()->index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("CC"));
  // Resets the state left by the refused "IV", as for a new edit.
  delegate->initUnique();
  edit->setText(QStringLiteral("  Fresh "));
  delegate->validate(edit->text());
  delegate->setModelData(edit, model(), model()->index(1, 0));
  // The name is stored without its blanks, and the tool tip follows it.
  EXPECT_EQ(model()->data(model()->index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Fresh"));
  EXPECT_EQ(model()->data(model()->index(1, 0), Qt::ToolTipRole).toString(), QStringLiteral("Fresh"));
}

}  // namespace

#include "ProtocolPoolTest.moc"
