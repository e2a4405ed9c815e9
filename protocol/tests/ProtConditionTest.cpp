// The condition, macro-command and launch steps: their lines both ways, the evaluation of
// a condition against the inputs, the checks of a macro command and the start of a program.
#include "acquisition/AmplLink.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtIf.h"
#include "protocol/ProtMacro.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpacerItem>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

QStringList gProtConditionNotes;
void ProtConditionCaptureLog(CoreProgram::LogKind, const QString& line) { gProtConditionNotes << line; }

class Steps : public ::testing::Test {
 protected:
  void SetUp() override {
    gProtConditionNotes.clear();
    CoreProgram::setLogSink(&ProtConditionCaptureLog);
    saved = Settings::values();
    Settings::values().shownListValues = 8;
    Settings::values().onlineResults = 4;
    editor.reset(new ProtEditor(&actions));
    editor->initParameterPanels();
  }
  void TearDown() override {
    editor.reset();
    Settings::values() = saved;
    for (double& v : AmplLink::vars().adMonitor) v = 0;
    AmplLink::vars().digitalIn = 0;
    CoreProgram::setLogSink(nullptr);
  }
  template <class T = ProtEvent>
  std::unique_ptr<T> make(const QByteArray& line) {
    return std::unique_ptr<T>(static_cast<T*>(editor->eventFromLine(line)));
  }
  Settings::Values saved;
  ActionPool actions;
  std::unique_ptr<ProtEditor> editor;
};

}  // namespace

// ---------------------------------------------------------------- vocabulary

TEST(ConditionVocabulary, ParameterNamesTranslateBothWays) {
  const struct {
    const char* given;
    const char* expected;
  } table[] = {
      {"C-slow", "C-Slow"},      {"C-Slow", "C-slow"},        {"c-slow", ""},           {"C-slow ", ""},
      {"C-fast", "C-Fast"},      {"R-series", "R-Series"},    {"G-leak", "Leak Comp."}, {"Leak Comp.", "G-leak"},
      {"Temp", "Temperature"},   {"Temperature", "Temperature"}, {"PipRes", "Pip. Resistance"},
      {"User_4", "User-4"},      {"User-4", "User-4"},        {"User-10", "User-10"},   {"User_10", "User-10"},
      {"Timer", "Timer"},        {"Time", "Time"},            {"Timeout", "Time"},      {"AD-0", ""},
      {"SealRes", "Seal Resistance"}, {"Cell Potential", "CellPot"}, {"I-mon", "I-mon"},
  };
  for (const auto& c : table)
    EXPECT_EQ(ProtEvent::translateParamName(c.given), QByteArray(c.expected)) << c.given;
  // Every panel text reads back from its keyword.
  for (const QByteArray& name : ProtParameterNames())
    EXPECT_EQ(ProtEvent::translateParamName(ProtEvent::translateParamName(name)), name) << name.constData();
  EXPECT_EQ(ProtParameterNames().size(), 26);
}

TEST(ConditionVocabulary, NumberTokens) {
  const struct {
    const char* token;
    bool number;
    double value;
  } table[] = {{"2.5m", true, 2.5e-3}, {"-70m", true, -70e-3}, {"3", true, 3},     {"0.25", true, 0.25},
               {"100k", true, 1e5},    {"2.5mV", false, 0},    {"1,5", false, 0},  {"1e-3", false, 0},
               {".5", false, 0},       {"+5", false, 0},       {"5.", false, 0},
               {"2.50\xc2\xb5", true, 2.5e-6},
               // What the line form cannot hold is no number: 1e18 as an older save wrote it, and
               // more digits than a double takes.
               {"1.00E", false, 0},    {"1.00E+23", false, 0}};
  for (const auto& c : table) {
    double v = 0;
    EXPECT_EQ(ProtIsLineNumber(c.token, &v), c.number) << c.token;
    if (c.number) {
      EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-12) << c.token;
    }
  }
  EXPECT_FALSE(ProtIsLineNumber(QByteArray(100000, '9')));
  EXPECT_EQ(ProtLineNumber(0.0025, 6), QByteArray("2.50m"));
  EXPECT_EQ(ProtLineNumber(5, 6), QByteArray("5.00"));
  EXPECT_EQ(ProtLineNumber(2.5e-6, 6), QByteArray("2.50\xc2\xb5"));
  // The numbers a line gives back: prefixes from atto to peta.
  const struct {
    double value;
    bool kept;
  } kept[] = {{0, true},     {999e15, true}, {-999e15, true}, {1e18, false}, {1e23, false},
              {1e-18, true}, {-1e-18, true}, {1e-24, false},  {2.5e-6, true}};
  for (const auto& c : kept) EXPECT_EQ(ProtLineNumberKept(c.value, 6), c.kept) << c.value;
}

// ---------------------------------------------------------------- lines

TEST_F(Steps, ConditionLinesReadAndWriteBack) {
  const struct {
    const char* given;
    const char* written;  // nullptr: unchanged
  } table[] = {
      {"IF: AD-0 > 0.0", "IF: AD-0 > 0.00"},
      {"IF: AD-0 > 2.50m", nullptr},
      {"IF: ABS( AD-1 ) < 5 +/- 0.1", "IF: ABS( AD-1 ) < 5.00 +/- 100m"},
      {"IF: ABS( AD-0 ) <> 5", "IF: ABS( AD-0 ) <> 5.00"},
      {"IF: ABS( AD-0 ) MOD 5", "IF: ABS( AD-0 ) MOD 5.00"},
      {"IF: Dig-3 = TRUE", nullptr},
      {"IF: Temp > 5", "IF: Temperature > 5.00"},
      {"IF: C-slow > Value-2", nullptr},
      {"ELSIF: Analysis-1 <> Analysis-2", nullptr},
      {"IF: Key = \"Numeric5\"", "IF: Key = Num+5"},
      {"IF: Key = F5", nullptr},
      {"IF: Icon \"Count\" = 3.00", nullptr},
      {"IF: RepeatCount MOD 2.00", nullptr},
      {"IF: LastSweep", nullptr},
      {"IF: Break \"Alert\" \"Break\" \"Continue\"", nullptr},
      {"IF: Break \"\" \"B\" \"C\"", nullptr},
      {"IF: SeriesName contains not \"Test\"", nullptr},
      {"#IF: AD-0 > 2.50m", nullptr},
      {"#ELSIF: Icon \"IF x\" > 1.00", nullptr},
      {"IF: AD-0 > 5: comment", "IF: AD-0 > 5.00"},
      {"ELSE xyz", "ELSE"},
  };
  for (const auto& c : table) {
    auto e = make(c.given);
    ASSERT_TRUE(e) << c.given;
    EXPECT_EQ(e->text(), QByteArray(c.written ? c.written : c.given)) << c.given;
    EXPECT_FALSE(e->unsupported) << c.given;
  }
  // Conditions that cannot be written back are marked, so the reader keeps the user's text.
  for (const char* given : {"IF: AD-0 > foo", "IF: foo > 5", "IF: foo"})
    EXPECT_TRUE(make(given)->unsupported) << given;
}

TEST_F(Steps, ConditionParametersOfALine) {
  auto e = make<ProtIf>("IF: Dig-3 = TRUE");
  EXPECT_EQ(e->param("ifCondLeft").toByteArray(), QByteArray("DigIn-3"));
  EXPECT_EQ(e->param("ifCondRightSource").toByteArray(), QByteArray("TRUE"));
  auto key = make<ProtIf>("IF: Key = \"Numeric5\"");
  EXPECT_EQ(key->param("ifLineInput").toByteArray(), QByteArray("Num+5"));
  EXPECT_EQ(key->param("ifOperator").toByteArray(), QByteArray("="));
  auto alert = make<ProtIf>("IF: Break \"\" \"B\" \"C\"");
  EXPECT_EQ(alert->param("ifIconEdit").toByteArray(), QByteArray(""));
  EXPECT_EQ(alert->param("ifBreakEdit").toByteArray(), QByteArray("B"));
  EXPECT_EQ(alert->param("ifContEdit").toByteArray(), QByteArray("C"));
  auto series = make<ProtIf>("IF: SeriesName contains not \"Test\"");
  EXPECT_EQ(series->param("ifIconEdit").toByteArray(), QByteArray("Test"));
  EXPECT_EQ(series->param("ifOperator").toByteArray(), QByteArray("contains not"));
  EXPECT_FALSE(series->hasParam("ifCondRightSource"));
  auto clone = std::unique_ptr<ProtEvent>(make<ProtIf>("ELSIF: AD-0 > 1.00")->clone());
  EXPECT_EQ(clone->type, evElseIf);
  EXPECT_EQ(clone->text(), QByteArray("ELSIF: AD-0 > 1.00"));
  EXPECT_EQ(ProtIf::splitQuoted("Break \"A\" \" \" \"C\""), (QList<QByteArray>{"Break ", "A", "C"}));
}

// ---------------------------------------------------------------- evaluation

TEST_F(Steps, ConditionComparesTheInputs) {
  double* ad = AmplLink::vars().adMonitor;
  const struct {
    const char* line;
    int channel;
    double input;
    bool expected;
  } table[] = {
      {"IF: AD-2 = 1 +/- 10m", 2, 1.005, true},    {"IF: AD-2 = 1 +/- 10m", 2, 1.02, false},
      {"IF: AD-2 <> 1 +/- 10m", 2, 1.005, false},  {"IF: AD-2 <> 1 +/- 10m", 2, 1.02, true},
      {"IF: AD-2 = 1", 2, 1.0, false},             {"IF: AD-2 <> 1", 2, 1.5, false},
      {"IF: AD-0 = TRUE", 0, 1.000015, true},      {"IF: AD-0 = TRUE", 0, 0.99999, true},
      {"IF: AD-0 = TRUE", 0, 1.00003, false},      {"IF: AD-0 = TRUE", 0, 0.99998, false},
      {"IF: AD-0 = FALSE", 0, 0.0, true},          {"IF: AD-0 = FALSE", 0, 1e-12, false},
      {"IF: AD-1 MOD 5", 1, 10, true},             {"IF: AD-1 MOD 0.5", 1, 10, false},
      {"IF: AD-1 > 2", 1, 2.5, true},              {"IF: AD-1 < 2", 1, 2.5, false},
      {"IF: ABS( AD-1 ) > 2", 1, -2.5, true},      {"IF: ABS( AD-1 ) < 2", 1, -2.5, false},
      {"IF: AD-1 invalid", 1, std::nan(""), true}, {"IF: AD-1 MOD 5", 1, std::nan(""), false},
      {"IF: AD-1 invalid", 1, 3, false},
  };
  for (const auto& c : table) {
    auto e = make(c.line);
    ad[c.channel] = c.input;
    EXPECT_EQ(e->execute(), c.expected) << c.line << " at " << c.input;
    ad[c.channel] = 0;
  }
}

TEST_F(Steps, ConditionSourcesOtherThanInputs) {
  // Digital bits, the Value registers and the analysis results.
  AmplLink::vars().digitalIn = 1 << 3;
  EXPECT_TRUE(make("IF: Dig-3 = TRUE")->execute());
  EXPECT_FALSE(make("IF: Dig-2 = TRUE")->execute());
  Settings::values().value[2] = 1.000004;
  Settings::values().value[3] = 1.000009;
  EXPECT_FALSE(make("IF: Value-3 = Value-4")->execute());
  EXPECT_TRUE(make("IF: Value-3 = Value-4 +/- 10u")->execute());
  EXPECT_TRUE(make("IF: Analysis-5 invalid")->execute());
  editor->hooks.analysisResult = [](int n) { return n == 2 ? 7.0 : std::nan(""); };
  EXPECT_TRUE(make("IF: Analysis-2 > 5")->execute());
  EXPECT_FALSE(make("IF: Analysis-2 invalid")->execute());
  // Numbers outside the data are failed reads, not reads outside the stores.
  auto negative = make<ProtIf>("IF: AD-0 invalid");
  negative->setParam("ifCondLeft", QByteArray("AD--1"));
  EXPECT_FALSE(negative->execute());
  auto high = make<ProtIf>("IF: Value-1 invalid");
  high->setParam("ifCondLeft", QByteArray("Value-33"));
  EXPECT_FALSE(high->execute());
  // The parameter source needs the amplifier's monitor value.
  EXPECT_FALSE(make("IF: C-slow > 1p")->execute());
  editor->hooks.monitorValue = [](int kind, double* v) {
    *v = kind == 3 ? 5e-12 : 0;
    return true;
  };
  EXPECT_TRUE(make("IF: C-slow > 1p")->execute());
  // Skipped steps and direct sources.
  EXPECT_FALSE(make("#IF: TRUE")->execute());
  EXPECT_TRUE(make("IF: TRUE")->execute());
  EXPECT_FALSE(make("IF: FALSE")->execute());
}

// ---------------------------------------------------------------- panel

TEST_F(Steps, ConditionPanelShowsWhatTheSourceNeeds) {
  ProtocolForm& f = *editor->form();
  auto e = make<ProtIf>("IF: AD-0 = 5 +/- 1");
  e->fillPanel();
  e->bindPanel();
  auto shown = [&f] {
    QStringList out;
    for (QWidget* w : {static_cast<QWidget*>(f.ifCondLeft), static_cast<QWidget*>(f.ifOperator),
                       static_cast<QWidget*>(f.ifCondRightSource), static_cast<QWidget*>(f.ifCondRight),
                       static_cast<QWidget*>(f.ifNumber), static_cast<QWidget*>(f.ifTolerance),
                       static_cast<QWidget*>(f.ifLineInput), static_cast<QWidget*>(f.ifIconEdit),
                       static_cast<QWidget*>(f.ifBreakEdit)})
      if (!w->isHidden()) out << w->objectName();
    return out.join(' ');
  };
  EXPECT_EQ(shown(), QStringLiteral("ifCondLeft ifOperator ifCondRightSource ifNumber ifTolerance"));
  const struct {
    const char* source;
    const char* widgets;
    const char* absent;
    int gap;  // the spacer in the left operand's row: 20 x 20 and wide, or 0 x 0
  } table[] = {
      {"Key", "ifLineInput", "ifNumber", 0},
      {"Break Alert", "ifIconEdit ifBreakEdit", "ifCondRightSource", 0},
      {"Series Name", "ifOperator ifIconEdit", "ifCondLeft", 0},
      {"Icon Value", "ifOperator ifCondRightSource ifNumber ifTolerance ifIconEdit", "ifCondLeft", 0},
      {"Last Sweep", "", "ifOperator", 0},
      {"Value", "ifCondLeft ifOperator ifCondRightSource ifNumber ifTolerance", "ifIconEdit", 20},
      {"Sweep Count", "ifOperator ifCondRightSource ifNumber ifTolerance", "ifIconEdit", 20},
  };
  e->unbindPanel();
  for (const auto& c : table) {
    auto step = make<ProtIf>("IF: AD-0 = 5 +/- 1");
    step->fillPanel();
    step->bindPanel();
    f.ifCondLeftSource->setCurrentText(QString::fromLatin1(c.source));
    EXPECT_EQ(shown().toStdString(), std::string(c.widgets)) << c.source;
    EXPECT_FALSE(step->hasParam(c.absent)) << c.source;
    EXPECT_EQ(step->param("ifCondLeftSource").toByteArray(), QByteArray(c.source));
    EXPECT_EQ(f.ifRow2Spacer->sizeHint(), QSize(c.gap, c.gap)) << c.source;
    EXPECT_EQ(bool(f.ifRow2Spacer->expandingDirections() & Qt::Horizontal), c.gap != 0) << c.source;
    step->unbindPanel();
  }
  e->fillPanel();
  e->bindPanel();
  // Operator "=" against a digital input has no tolerance.
  f.ifCondLeftSource->setCurrentText(QStringLiteral("ADC"));
  f.ifOperator->setCurrentText(QStringLiteral("="));
  f.ifCondRightSource->setCurrentText(QStringLiteral("Digital In"));
  EXPECT_TRUE(f.ifTolerance->isHidden());
  EXPECT_FALSE(e->hasParam("ifTolerance"));
  f.ifOperator->setCurrentText(QStringLiteral("invalid"));
  EXPECT_TRUE(f.ifCondRightSource->isHidden());
  EXPECT_FALSE(e->hasParam("ifCondRightSource"));
  e->unbindPanel();
}

// ---------------------------------------------------------------- macro command

namespace {

// A program with an Amplifier window holding one control of each kind a command may name.
class Macro : public Steps {
 protected:
  void SetUp() override {
    QByteArray table = ";FUNCTIONS, v3  test\n";
    for (const char* key : {"Amplifier_Switch", "Amplifier_Bits", "Amplifier_Mode", "Amplifier_CFast",
                            "Amplifier_Gain", "Amplifier_Info"})
      table += QByteArray("      ") + key + "\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(actions.readFunctions(buffer));
    amplifier.setObjectName(QStringLiteral("Amplifier"));
    (new QCheckBox(&amplifier))->setObjectName(QStringLiteral("Amplifier_Switch"));
    (new MultiCheck(&amplifier))->setObjectName(QStringLiteral("Amplifier_Bits"));
    auto* mode = new ListBox(&amplifier);
    mode->setObjectName(QStringLiteral("Amplifier_Mode"));
    mode->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    cfast = new DragBox(&amplifier);
    cfast->setObjectName(QStringLiteral("Amplifier_CFast"));
    cfast->setDragFields(QStringLiteral("F"), DragBox::Engineering, 9, 6, 1e-12, 0, 0.001);
    gain = new DragBox(&amplifier);
    gain->setObjectName(QStringLiteral("Amplifier_Gain"));
    gain->setDragFields(QString(), DragBox::Engineering, 9, 6, 1e-3, 0, 1000);
    (new QLabel(&amplifier))->setObjectName(QStringLiteral("Amplifier_Info"));
    actions.registerDialog(&amplifier);
    Steps::SetUp();
  }
  QDialog amplifier;
  DragBox* cfast = nullptr;
  DragBox* gain = nullptr;
};

}  // namespace

TEST_F(Macro, CommandChecksAndHints) {
  const QString toggle = QStringLiteral("Parameter must be \"true\", \"false\", or left empty to toggle");
  const QString word = QStringLiteral("Parameter must be an integer between 0 and 65535");
  const QString list = QStringLiteral("Parameter must be an integer between 0 and 3");
  const struct {
    const char* command;
    bool valid;
    QString hint;
  } table[] = {
      {"Amplifier Switch true", true, toggle},  {"Amplifier Switch TRUE", true, toggle},
      {"Amplifier Switch", true, toggle},       {"Amplifier Switch True", false, toggle},
      {"Amplifier", false, QString()},          {"Amplifier Switch true x", false, QString()},
      {"Amplifier Missing 1", false, QString()},
      {"Amplifier Bits 0000000000000101", true, word}, {"Amplifier Bits 5", true, word},
      {"Amplifier Bits 65536", false, word},    {"Amplifier Bits -1", false, word},
      {"Amplifier Mode 3", true, list},         {"Amplifier Mode 4", false, list},
      {"Amplifier Mode -1", false, list},       {"Amplifier Info some", true, QString()},
  };
  for (const auto& c : table) {
    ProtMacro m("Command: Amplifier Info", editor.get());
    QByteArray command = c.command;
    EXPECT_EQ(m.validateCommand(command), c.valid) << c.command;
    if (!c.hint.isNull()) {
      EXPECT_EQ(m.hint(), c.hint) << c.command;
    } else {
      EXPECT_TRUE(m.hint().isEmpty()) << c.command;
    }
  }
}

TEST_F(Macro, DragBoxValuesAndTheirUnit) {
  auto m = make<ProtMacro>("Command: Amplifier CFast 2.2pF");
  EXPECT_TRUE(m->commandValid);
  EXPECT_EQ(m->param("macroEdit").toByteArray(), QByteArray("Amplifier CFast 2.2p"));
  EXPECT_EQ(m->macroUnit, QByteArray("F"));
  EXPECT_EQ(m->text(), QByteArray("Command: Amplifier CFast 2.2pF"));
  EXPECT_EQ(m->hint().toStdString(), "Parameter must be a double between 0.00F and 1.00 mF");
  QByteArray again = "Amplifier CFast 2.2p";
  EXPECT_TRUE(m->validateCommand(again));
  QByteArray withUnit = "Amplifier CFast 2.2pF";
  EXPECT_FALSE(m->validateCommand(withUnit));
  // A box without unit keeps the prefix letter: 500m stays 500m.
  auto g = make<ProtMacro>("Command: Amplifier Gain 500m");
  EXPECT_EQ(g->param("macroEdit").toByteArray(), QByteArray("Amplifier Gain 500m"));
  EXPECT_TRUE(g->commandValid);
  // A command whose control is missing is kept in the line.
  EXPECT_EQ(make("Command: Other Thing 5")->text(), QByteArray("Command: Other Thing 5"));
  EXPECT_EQ(make("Command:")->text(), QByteArray("Command: "));
  EXPECT_EQ(make("Command: Amplifier Info x: more")->text(), QByteArray("Command: Amplifier Info x"));
}

TEST_F(Macro, RunPushesByKindAndMarksTheMacro) {
  PState own{nullptr, "ProtConditionTest"};
  PState* state = PState::instance();
  ASSERT_TRUE(state);
  auto* sw = qobject_cast<QCheckBox*>(actions.actionOf("Amplifier_Switch")->widgets().first().data());
  auto* bits = qobject_cast<MultiCheck*>(actions.actionOf("Amplifier_Bits")->widgets().first().data());
  auto* mode = qobject_cast<ListBox*>(actions.actionOf("Amplifier_Mode")->widgets().first().data());
  ASSERT_TRUE(sw && bits && mode);
  const struct {
    const char* line;
    bool result;
  } table[] = {{"Command: Amplifier Bits 0000000000000101", true},
               {"Command: Amplifier Mode 2", true},
               {"Command: Amplifier CFast 10pF", true},
               {"Command: Amplifier Switch True", false},
               {"Command: Other Thing 5", false}};
  for (const auto& c : table) {
    state->setRunningMacro(false);
    EXPECT_EQ(make(c.line)->execute(), c.result) << c.line;
    EXPECT_EQ(state->runningMacro(), c.result) << c.line;
  }
  QTRY_VERIFY_WITH_TIMEOUT(bits->value() == 5, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(mode->currentIndex() == 2, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(std::fabs(cfast->value() - 10e-12) < 1e-18, 10000);
  state->setRunningMacro(false);
}

TEST_F(Macro, RecordingAndOlderReferences) {
  auto m = make<ProtMacro>("Command: Amplifier Info");
  m->recordCommand("Amplifier_Mode 2 (c)");
  EXPECT_EQ(m->param("macroEdit").toByteArray().trimmed(), QByteArray("Amplifier Mode 2"));
  EXPECT_TRUE(m->commandValid);
  const struct {
    const char* given;
    const char* converted;
  } table[] = {{"\"@Replay \"Show\"\"", "Data Show"},  {"\"J Clear\"", "Calculator Clear"},
               {"\"X Foo\"", "X Foo"},            {"E CFastTot", "E CFastTot"},
               {"\"E CFastTot 2p\"", "Amplifier CFastTot 2p"},
               {"\"@Display \"Overlay Series\"\"", "Osci OverlaySeries"},
               {"\"T Foo\"", "TrProperties Foo"}, {"\"TrProperties Foo\"", "\"TrProperties Foo\""}};
  for (const auto& c : table) {
    QByteArray ref = c.given;
    ProtMacro::convertLegacyTarget(ref);
    EXPECT_EQ(ref, QByteArray(c.converted)) << c.given;
  }
}

// ---------------------------------------------------------------- launch

TEST_F(Steps, LaunchLines) {
  const struct {
    const char* given;
    const char* written;
  } table[] = {{"Launch:", "Launch:"},
               {"Launch: UNDEFINED", "Launch:"},
               {"Launch: \"/usr/bin/prog\", \"-a -b\"", nullptr},
               {"Launch: \"C:/Tools/prog.exe\"", nullptr},
               {"Launch: \"a,b\", \"x\"", "Launch:"},
               {"Launch: \"a\", \"x\", \"y\"", "Launch:"}};
  for (const auto& c : table) EXPECT_EQ(make(c.given)->text(), QByteArray(c.written ? c.written : c.given)) << c.given;
}

TEST_F(Steps, LaunchStartsTheProgramWithItsArguments) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("with blank")));
  const QString script = dir.path() + QStringLiteral("/with blank/record.sh");
  const QString out = dir.path() + QStringLiteral("/args.txt");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\necho chatter\necho noise >&2\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  auto e = make<ProtLaunch>("Launch:");
  e->setParam("launchApplicationEdit", script.toUtf8());
  e->setParam("launchArgumentsEdit", (out + QStringLiteral("  second")).toUtf8());
  EXPECT_TRUE(e->execute());
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 15000);
  QFile result(out);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(result.readAll(), ("2|" + out + "|second|").toUtf8());
  EXPECT_TRUE(gProtConditionNotes.join('\n').contains(QStringLiteral("Launch: ") + script));

  // A relative path resolves against the current directory.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path() + QStringLiteral("/with blank")));
  const QString out2 = dir.path() + QStringLiteral("/rel.txt");
  e->setParam("launchApplicationEdit", QByteArray("record.sh"));
  e->setParam("launchArgumentsEdit", out2.toUtf8());
  const bool started = e->execute();
  QDir::setCurrent(previous);
  EXPECT_TRUE(started);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out2), 15000);

  // A missing program and an empty path fail at once.
  e->setParam("launchApplicationEdit", (dir.path() + QStringLiteral("/missing")).toUtf8());
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(e->execute());
  EXPECT_LT(t.elapsed(), 10000);
  e->setParam("launchApplicationEdit", QByteArray());
  EXPECT_FALSE(e->execute());
}

TEST_F(Steps, ConditionNumbersTheLineCannotGiveBackAreRefusedWhenTyped) {
  const bool own = !Alert::Instance();
  if (own) Alert::Create();
  QStringList shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&shown] {
    for (QMessageBox* box : Alert::openBoxes()) {
      shown << box->text();
      box->buttons().first()->click();
    }
  });
  answer.start(10);
  ProtocolForm& f = *editor->form();
  // The boxes' ranges as the editor sets them up with the test pulse's window present.
  f.ifNumber->setRange(-1e18, 1e18);
  f.ifTolerance->setRange(0, 1000);
  auto e = make<ProtIf>("IF: AD-0 = 5 +/- 1");
  e->fillPanel();
  e->bindPanel();
  const struct {
    DragBox* box;
    const char* param;
    double typed;
    double stored;  // what the step holds afterwards
    const char* message;
  } table[] = {
      {f.ifNumber, "ifNumber", 1e18, 5, "Parameter must be a double between -999 P and 999 P"},
      {f.ifNumber, "ifNumber", 5e-19, 5, "Parameter must be a double between -999 P and 999 P"},
      {f.ifNumber, "ifNumber", -2.5e-6, -2.5e-6, nullptr},
      {f.ifTolerance, "ifTolerance", 1e-20, 1, "Parameter must be a double between 0.00 and 1.00 k"},
      {f.ifTolerance, "ifTolerance", 0, 0, nullptr},
  };
  for (const auto& c : table) {
    shown.clear();
    c.box->setValue(c.typed);
    c.box->emitValue();
    if (c.message) {
      ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.isEmpty(); }, 5000)) << c.typed;
      EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.message)}) << c.typed;
    } else {
      EXPECT_TRUE(shown.isEmpty()) << c.typed;
    }
    EXPECT_EQ(e->param(c.param).toDouble(), c.stored) << c.typed;
    EXPECT_EQ(c.box->value(), c.stored) << c.typed;
  }
  // What the step holds is what its line gives back.
  EXPECT_EQ(e->text(), QByteArray("IF: AD-0 = -2.50\xc2\xb5 +/- 0.00"));
  EXPECT_EQ(make(e->text())->params, e->params);
  e->unbindPanel();
  answer.stop();
  if (own) Alert::Destroy();
}

TEST_F(Steps, BreakAlertAsksWithDefaultLabels) {
  const bool own = !Alert::Instance();
  if (own) Alert::Create();
  QStringList labels;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&labels] {
    for (QMessageBox* box : Alert::openBoxes()) {
      labels.clear();
      for (QAbstractButton* b : box->buttons()) labels << b->text().trimmed();
      for (QAbstractButton* b : box->buttons())
        if (b->text().trimmed() == QLatin1String("Continue")) b->click();
    }
  });
  answer.start(20);
  EXPECT_FALSE(make("IF: Break \"Go on?\" \"\" \"\"")->execute());
  answer.stop();
  EXPECT_TRUE(labels.contains(QStringLiteral("Break")));
  EXPECT_TRUE(labels.contains(QStringLiteral("Continue")));
  if (own) Alert::Destroy();
}
