// The equation language in the started program, used as a user does: the Calculator window
// (an equation and its result, an error, LOAD of an equations file, a name typed and a new
// entry saved), and the equation editor that the Configuration window opens for the scaling
// equation of a DA channel, whose accepted text the stimulus generator's DA scaling then
// evaluates. Nothing is linked by the test; the program life runs in a child process.
#include "program/tests/ProgramRunKit.h"

#include "acquisition/StimLinks.h"
#include "analysis/equations/EquationWindows.h"
#include "app/ListBox.h"
#include "settings/Configuration.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/Startup.h"
#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString EquationsProgramDir() { return Env("QG_EQUATIONS_DIR"); }
void EquationsProgramReport(const QString& key, const QString& value) { AppendReport(EquationsProgramDir(), key, value); }

// Pictures of a window, where the run is asked for them.
void Shot(QWidget* w, const QString& name)
{
    const QString shots = Env("QG_EQUATIONS_SHOTS");
    if (!shots.isEmpty() && w)
        w->grab().save(shots + "/" + name + ".png");
}

// What a user does: types the text and presses Return.
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void StartWithoutHardware()
{
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("KORV 5 USB", true));
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    DeclineDataFileQuestion();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
}

QString NotebookText()
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() ? p->notebook()->toPlainText() : QString();
}

// Presses "?" and answers the help text it writes to the notebook, its lines joined by "|".
QString HelpAfter(QAbstractButton* help)
{
    const int before = NotebookText().size();
    QTest::mouseClick(help, Qt::LeftButton);
    const QString last = "   by the formula in the equation file with that label.";
    WaitFor([before, last] { return NotebookText().mid(before).contains(last); }, 10000);
    QStringList lines = NotebookText().mid(before).split('\n');
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join('|');
}

// A file dialog that the next LOAD or SAVE opens is given `file`.
void ChooseFile(const QString& file) { AnswerFileDialog(file); }

QString FileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void UseCalculator()
{
    QAction* item = ProgramStart::program()->menuAction("Windows_Calculator");
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Calculator"); })) << "no Calculator window";
    auto* c = qobject_cast<Calculator*>(Window("Calculator"));
    ASSERT_NE(c, nullptr);
    EquationsProgramReport("calcTitle", c->windowTitle());

    Type(c->Calculator_String, "pi + 1.23*sqrt(4^2)");
    WaitFor([c] { return c->Calculator_Result->text().startsWith("8.06"); }, 10000);
    EquationsProgramReport("calcResult", c->Calculator_Result->text());
    Shot(c, "calculator-result");
    Type(c->Calculator_String, "2^-1");
    WaitFor([c] { return c->Calculator_Error->isVisible() && !c->Calculator_Error->text().isEmpty(); }, 10000);
    EquationsProgramReport("calcError", c->Calculator_Error->text());
    // The earlier result does not stay beside the error.
    WaitFor([c] { return !c->Calculator_Result->text().startsWith("8.06"); }, 10000);
    EquationsProgramReport("calcResultAtError", c->Calculator_Result->text());
    Shot(c, "calculator-error");
    Type(c->Calculator_String, "2^(-1)");
    WaitFor([c] { return !c->Calculator_Error->isVisible(); }, 10000);
    EquationsProgramReport("calcErrorHidden", c->Calculator_Error->isVisible() ? "0" : "1");

    // LOAD an equations file of 40 entries: the list shows the first 31 names.
    const QString file = EquationsProgramDir() + "/equations.txt";
    new Answerer([file](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d || !ChooseInFileDialog(d, file))
            return false;
        EquationsProgramReport("loadTitle", d->windowTitle());
        return true;
    });
    QTest::mouseClick(c->Calculator_Load, Qt::LeftButton);
    WaitFor([c] { return c->Calculator_Select->count() == 32 && c->Calculator_Select->itemText(1) == "E1"; }, 10000);
    EquationsProgramReport("listFirst", c->Calculator_Select->itemText(1));
    EquationsProgramReport("listLast", c->Calculator_Select->itemText(31));
    // SAVE with its file dialog cancelled keeps the equations file of the setting.
    static bool cancelled = false;
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (d) {
            cancelled = true;
            QMetaObject::invokeMethod(d, "reject");
        }
        return d != nullptr;
    });
    QTest::mouseClick(c->Calculator_Save, Qt::LeftButton);
    WaitFor([] { return cancelled && !QApplication::activeModalWidget(); }, 10000);
    // A name beyond the list is found by typing it. The core answers in order, so once the
    // name is answered the cancelled SAVE is done with too.
    Type(c->Calculator_Name, "E40");
    WaitFor([c] { return c->Calculator_String->text() == "40*2" && c->Calculator_Result->text().startsWith("80"); }, 10000);
    EquationsProgramReport("pathAfterCancel", QString::fromLatin1(Settings::values().equaPool) == file ? "kept" : "lost");
    EquationsProgramReport("typedEquation", c->Calculator_String->text());
    EquationsProgramReport("typedResult", c->Calculator_Result->text());

    // A new name: the equation stays, and Save Equation asks before it appends the entry.
    Type(c->Calculator_String, "6*7");
    Type(c->Calculator_Name, "Neu");
    static bool asked = false;
    Answer("Equation not found. Save as new entry?", "Yes", &asked);
    WaitFor([c] { return c->Calculator_SaveEq->isEnabled(); }, 10000);
    QTest::mouseClick(c->Calculator_SaveEq, Qt::LeftButton);
    WaitFor([file] { return asked && FileText(file).contains("@Neu 6*7"); }, 10000);
    EquationsProgramReport("saveAsked", asked ? "1" : "0");
    EquationsProgramReport("fileHasNew", FileText(file).endsWith("@Neu 6*7\n") ? "1" : "0");

    // A name chosen in the list shows its equation, and the list shows its first entry again.
    ChooseEntry(c->Calculator_Select, 12);
    WaitFor([c] { return c->Calculator_String->text() == "12*2" && c->Calculator_Select->currentIndex() == 0; }, 10000);
    EquationsProgramReport("selectEquation", c->Calculator_String->text());
    EquationsProgramReport("selectName", c->Calculator_Name->text());
    EquationsProgramReport("selectResult", c->Calculator_Result->text());
    EquationsProgramReport("selectListShows", c->Calculator_Select->currentText());
    EquationsProgramReport("calcHelp", HelpAfter(c->Calculator_Help));
}

// The Configuration window's DA scaling, answered "Equation": the equation editor.
Equation* OpenDacEditor()
{
    QWidget* control = Window("Control");
    auto* setup = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    if (!setup) {
        ADD_FAILURE() << "no Configuration button";
        return nullptr;
    }
    if (!Shown("Configuration"))
        QTest::mouseClick(setup, Qt::LeftButton);
    if (!WaitFor([] { return Shown("Configuration"); })) {
        ADD_FAILURE() << "no Configuration window";
        return nullptr;
    }
    auto* scale = Window("Configuration")->findChild<QAbstractButton*>("Configuration_DacTable");
    if (!scale) {
        ADD_FAILURE() << "no DA scaling button";
        return nullptr;
    }
    // The button lies on one of the window's pages: a user opens that page first.
    if (auto* tabs = Window("Configuration")->findChild<QTabWidget*>("tabWidget"))
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(scale))
                tabs->setCurrentIndex(i);
    if (!WaitFor([scale] { return scale->isEnabled() && scale->isVisible(); }, 10000)) {
        ADD_FAILURE() << "the DA scaling button is not shown";
        return nullptr;
    }
    Answer("Scale Dac output using:", "Equation");
    QTest::mouseClick(scale, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([] { return Shown("Equation"); })) << "no equation editor";
    return qobject_cast<Equation*>(Window("Equation"));
}

void UseEditorForDacScaling()
{
    Equation* e = OpenDacEditor();
    ASSERT_NE(e, nullptr);
    EquationsProgramReport("editorTitle", e->windowTitle());

    Type(e->Equation_String0, "2^3^2");
    WaitFor([e] { return e->Equation_Result0->text().startsWith("64"); }, 10000);
    EquationsProgramReport("editorResult", e->Equation_Result0->text());
    Shot(e, "equation-result");
    Type(e->Equation_String0, "x+1");
    WaitFor([e] { return e->Equation_Error->isVisible() && !e->Equation_Error->text().isEmpty(); }, 10000);
    EquationsProgramReport("editorError", e->Equation_Error->text());
    Shot(e, "equation-error");
    // Done stays open while the error shows.
    QTest::mouseClick(e->Equation_Done, Qt::LeftButton);
    // The next equation is answered after the Done before it.
    Type(e->Equation_String0, "ampl*2^3^2");
    WaitFor([e] { return !e->Equation_Error->isVisible(); }, 10000);
    EquationsProgramReport("openAfterError", Shown("Equation") ? "1" : "0");
    QTest::mouseClick(e->Equation_Done, Qt::LeftButton);
    int dac = -1;
    WaitFor([&dac] {
        for (int k = 0; k < Settings::kDacChannels; ++k)
            if (Settings::values().dacTheo[k].DacMode == 2)
                dac = k;
        return dac >= 0 && !Shown("Equation");
    }, 10000);
    ASSERT_GE(dac, 0) << "the equation did not reach the channel";
    const char* text = Settings::values().dacTheo[dac].TextBuffer;
    EquationsProgramReport("dacEquation", QString::fromLatin1(text));
    // The stimulus generator's DA scaling evaluates the channel's equation with AMPL.
    double scaled = 0;
    char message[128] = {0};
    int position = 0;
    const bool ok = StimLinks::Evaluate(text, 0.5, scaled, message, int(sizeof message), position);
    EquationsProgramReport("dacScaled", ok ? QString::number(scaled) : QString::fromLatin1(message));
}

// The editor's own commands on the DA channel's equation: "?", a name the file lacks, Save
// Equation, Select, Name, SAVE and LOAD; then Cancel, which leaves the channel's equation.
void UseEditorCommands()
{
    Equation* e = OpenDacEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(WaitFor([e] { return e->Equation_String0->text() == "ampl*2^3^2"; }, 10000));
    EquationsProgramReport("editorHelp", HelpAfter(e->Equation_Help));

    // A name without an entry is told; Save Equation then asks and appends the entry.
    static bool notFound = false, saveAsked = false, again = false;
    Answer("Equation not found: \"@Neu2\"", "OK", &notFound);
    // The field loses its focus to the alert: that must not commit the name a second time.
    Answer("Equation not found: \"@Neu2\"", "OK", &again);
    Type(e->Equation_Name, "Neu2");
    WaitFor([e] { return notFound && e->Equation_SaveEq->isEnabled() && !QApplication::activeModalWidget(); }, 10000);
    EquationsProgramReport("editorNotFound", notFound ? "1" : "0");
    EquationsProgramReport("editorTextKept", e->Equation_String0->text());
    const QString file = EquationsProgramDir() + "/equations.txt";
    Answer("Equation not found. Save as new entry?", "Yes", &saveAsked);
    QTest::mouseClick(e->Equation_SaveEq, Qt::LeftButton);
    WaitFor([file] { return saveAsked && FileText(file).contains("@Neu2 "); }, 10000);
    EquationsProgramReport("editorSaveAsked", saveAsked ? "1" : "0");
    // The core answers in order: a second commit of the name would have come before the save.
    EquationsProgramReport("editorNotFoundAgain", again ? "1" : "0");
    EquationsProgramReport("editorFileEnd", FileText(file).section('\n', -3, -2).replace('\n', '|'));

    // A name chosen in the list, and a name typed, show their equations.
    ChooseEntry(e->Equation_Select, 12);
    WaitFor([e] { return e->Equation_String0->text() == "12*2" && e->Equation_Result0->text().startsWith("24"); }, 10000);
    EquationsProgramReport("editorSelect", e->Equation_String0->text() + " " + e->Equation_Name->text());
    Type(e->Equation_Name, "E7");
    WaitFor([e] { return e->Equation_String0->text() == "7*2" && e->Equation_Result0->text().startsWith("14"); }, 10000);
    EquationsProgramReport("editorName", e->Equation_String0->text() + " " + e->Equation_Result0->text());

    // SAVE writes the list to the file chosen; LOAD reads another one into the list.
    const QString saved = EquationsProgramDir() + "/saved.txt";
    ChooseFile(saved);
    QTest::mouseClick(e->Equation_Save, Qt::LeftButton);
    WaitFor([saved] { return FileText(saved).endsWith("@Neu2 ampl*2^3^2\n") && !QApplication::activeModalWidget(); }, 10000);
    EquationsProgramReport("editorSaved", FileText(saved) == FileText(file) ? "same" : FileText(saved).right(60).replace('\n', '|'));
    const QString other = EquationsProgramDir() + "/other.txt";
    ChooseFile(other);
    QTest::mouseClick(e->Equation_Load, Qt::LeftButton);
    WaitFor([e] { return e->Equation_Select->itemText(2) == "F2" && !QApplication::activeModalWidget(); }, 10000);
    EquationsProgramReport("editorLoaded", e->Equation_Select->itemText(1) + " " + e->Equation_Select->itemText(2) + " " +
                                               e->Equation_Select->itemText(3));
    EquationsProgramReport("editorPath", QString::fromLatin1(Settings::values().equaPool) == other ? "other" : "not other");

    // Cancel: the editor closes and hands nothing back.
    QTest::mouseClick(e->Equation_Cancel, Qt::LeftButton);
    WaitFor([] { return !Shown("Equation"); }, 10000);
    EquationsProgramReport("cancelClosed", Shown("Equation") ? "0" : "1");
    // The core answers in order: once the Calculator has answered, the Cancel is done with.
    auto* c = qobject_cast<Calculator*>(Window("Calculator"));
    ASSERT_NE(c, nullptr);
    Type(c->Calculator_String, "3+4");
    WaitFor([c] { return c->Calculator_Result->text().startsWith("7"); }, 10000);
    for (int k = 0; k < Settings::kDacChannels; ++k)
        if (Settings::values().dacTheo[k].DacMode == 2)
            EquationsProgramReport("dacAfterCancel", QString::fromLatin1(Settings::values().dacTheo[k].TextBuffer));
}

// A Set Value step of a protocol: its equation edited in the equation editor from the
// protocol editor's page, then run.
void UseEditorForSetValue()
{
    const QString pro = EquationsProgramDir() + "/equation.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Eq\"\nValue: Value-2 = 3.00\nValue: Value-1 = 2^3^2 + v[2]\n\n");
    }
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->loadProtocolFile(pro, false));
    const QModelIndex protocol = editor->findProtocol("Eq");
    ASSERT_TRUE(protocol.isValid());
    ProtocolForm* form = editor->form();
    form->protocolList->setCurrentIndex(protocol);
    QAbstractItemModel* steps = form->protocolTree->model();
    ASSERT_TRUE(WaitFor([steps, protocol] { return steps && steps->rowCount(protocol) >= 2; }, 10000));
    form->protocolTree->setCurrentIndex(steps->index(1, 0, protocol));
    ASSERT_TRUE(WaitFor([form] { return form->valueSourceEq->text() == "2^3^2 + v[2]"; }, 10000));
    form->valueEditEq->click();
    ASSERT_TRUE(WaitFor([] { return Shown("Equation"); })) << "no equation editor from the protocol editor";
    auto* e = qobject_cast<Equation*>(Window("Equation"));
    ASSERT_NE(e, nullptr);
    WaitFor([e] { return e->Equation_String0->text() == "2^3^2 + v[2]"; }, 10000);
    EquationsProgramReport("stepEditorText", e->Equation_String0->text());
    Type(e->Equation_String0, "v[2]*2");
    WaitFor([e] { return e->Equation_Result0->text().startsWith("6"); }, 10000);
    QTest::mouseClick(e->Equation_Done, Qt::LeftButton);
    WaitFor([form] { return form->valueSourceEq->text() == "v[2]*2"; }, 10000);
    EquationsProgramReport("stepEquation", form->valueSourceEq->text());
    editor->runProtocol(protocol);
    WaitFor([] { return Setup::value(0) == 6 && !PState::Executing(); }, 20000);
    EquationsProgramReport("value1", QString::number(Setup::value(0)));
}

}  // namespace

TEST(EquationsRun, DISABLED_CalculatorAndEditor)
{
    RunProgram([] {
        StartWithoutHardware();
        if (::testing::Test::HasFatalFailure())
            return;
        UseCalculator();
        UseEditorForDacScaling();
        UseEditorCommands();
        UseEditorForSetValue();
        EquationsProgramReport("done", "1");
    });
}

TEST(EquationsProgram, CalculatorAndEquationEditorReachTheEvaluator)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    {
        QFile f(dir.path() + "/equations.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; test equations\r\n");
        for (int k = 1; k <= 40; ++k)
            f.write("@E" + QByteArray::number(k) + " " + QByteArray::number(k) + "*2\r\n");
        QFile o(dir.path() + "/other.txt");
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write("@F1 3*3\n@F2 4*4\n");
    }
    QProcessEnvironment extra;
    extra.insert("QG_EQUATIONS_DIR", dir.path());
    extra.insert("QG_EQUATIONS_SHOTS", Env("QG_EQUATIONS_SHOTS"));
    const Child run = RunChild("EquationsRun.DISABLED_CalculatorAndEditor", home.path(), extra, 200000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir.path());
    for (const auto& kv : r)
        std::printf("%s = %s\n", kv.first.toUtf8().constData(), kv.second.toUtf8().constData());
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    EXPECT_EQ(r["calcTitle"], "Calculator");
    EXPECT_TRUE(r["calcResult"].startsWith("8.06")) << r["calcResult"].toStdString();
    EXPECT_EQ(r["calcError"], "Error parsing");
    EXPECT_EQ(r["calcResultAtError"], "NAN");
    EXPECT_EQ(r["calcErrorHidden"], "1");
    EXPECT_EQ(r["loadTitle"], "Equations file: Select existing");
    EXPECT_EQ(r["listFirst"], "E1");
    EXPECT_EQ(r["listLast"], "E31");
    EXPECT_EQ(r["pathAfterCancel"], "kept");
    EXPECT_EQ(r["typedEquation"], "40*2");
    EXPECT_TRUE(r["typedResult"].startsWith("80")) << r["typedResult"].toStdString();
    EXPECT_EQ(r["saveAsked"], "1");
    EXPECT_EQ(r["fileHasNew"], "1");
    EXPECT_EQ(r["editorTitle"], "Scaling Equation of Dac-0:");
    EXPECT_TRUE(r["editorResult"].startsWith("64")) << r["editorResult"].toStdString();
    EXPECT_EQ(r["editorError"], "Unknown token at position 1");
    EXPECT_EQ(r["openAfterError"], "1");
    EXPECT_EQ(r["dacEquation"], "ampl*2^3^2");
    EXPECT_EQ(r["dacScaled"], "32");
    EXPECT_EQ(r["selectEquation"], "12*2");
    EXPECT_EQ(r["selectName"], "E12");
    EXPECT_TRUE(r["selectResult"].startsWith("24")) << r["selectResult"].toStdString();
    EXPECT_EQ(r["selectListShows"], "Select Equation");
    // The Calculator's help: neither the amplitude nor the trace names.
    const QString common =
        "|   +, -, *, /, ^ (power), % (remainder)|   & (and), nor, or, xor (bit operations)"
        "|   >, <, = (boolean operations: true=1, false=0)|   abs, rad, deg, round, trunc, ceil, floor"
        "|   exp, sqrt, ln, log|   sin, cos, tan, asin, acos, atan|   random"
        "|   f[i] (i = analysis function index, 1..n)|   p[i] (i = amplifier parameter index, 1..n)"
        "|   v[i] (i = value index, 1..n)|   icon[icon descriptor], e.g. 'icon[Amplifier_VHold]'";
    const QString tail =
        "|Constants:|   e, pi|Standard operation priorities and bracketing|Example:|   pi + 1.23*sqrt(4^2)"
        "|Special case:|   @ as the first character will replace the given label"
        "|   by the formula in the equation file with that label.";
    EXPECT_EQ(r["calcHelp"], "Equations - Operations:" + common + tail);
    // The DA scaling's help names the amplitude.
    EXPECT_EQ(r["editorHelp"], "Scaling Equation of Dac-0: - Operations:" + common + "|   ampl = the given amplitude" + tail);
    EXPECT_EQ(r["editorNotFound"], "1");
    EXPECT_EQ(r["editorNotFoundAgain"], "0");
    EXPECT_EQ(r["editorTextKept"], "ampl*2^3^2");
    EXPECT_EQ(r["editorSaveAsked"], "1");
    EXPECT_EQ(r["editorFileEnd"], "@Neu 6*7|@Neu2 ampl*2^3^2");
    EXPECT_EQ(r["editorSelect"], "12*2 E12");
    EXPECT_TRUE(r["editorName"].startsWith("7*2 14")) << r["editorName"].toStdString();
    EXPECT_EQ(r["editorSaved"], "same");
    EXPECT_EQ(r["editorLoaded"], "F1 F2 n.a.");
    EXPECT_EQ(r["editorPath"], "other");
    EXPECT_EQ(r["cancelClosed"], "1");
    EXPECT_EQ(r["dacAfterCancel"], "ampl*2^3^2");
    EXPECT_EQ(r["stepEditorText"], "2^3^2 + v[2]");
    EXPECT_EQ(r["stepEquation"], "v[2]*2");
    EXPECT_EQ(r["value1"], "6");
}
