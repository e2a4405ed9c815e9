// The test-pulse window's form against its description (layouts, cells, sizes, texts), the
// zap button's style sheet, and the window's rows of the functions data base.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QToolButton>

#include "protocol/tests/WidgetDump.h"
#include "amplifier/windows/TestPulse.h"
#include "app/CoreProgram.h"
#include "graphics/Viewport.h"

namespace {

// Every key given here must match the dump; keys left out are not checked.
const char* const kExpected = R"({
  "window": {"size": [550, 816], "minSize": [0, 600], "sizePolicy": ["Minimum", "Minimum"]},
  "objects": {
    "gridLayout_2": {"class": "QGridLayout", "verticalSpacing": 0, "margins": [2, 2, 2, 2], "count": 3},
    "TopLayout": {"class": "QHBoxLayout", "layout": "gridLayout_2", "cell": [0, 0, 1, 1], "spacing": 6, "count": 8},
    "TestPulse_PulseOnH": {"class": "QLabel", "text": "Test Pulse", "minSize": [0, 0], "layout": "TopLayout", "index": 0},
    "TestPulse_PulseOn": {"class": "ToggleButton", "minSize": [70, 18], "maxSize": [70, 18], "sizePolicy": ["Fixed", "Fixed"], "index": 1},
    "TestPulse_Setup": {"class": "QToolButton", "text": "SETUP", "minSize": [0, 25], "maxSize": [16777215, 25], "sizePolicy": ["Preferred", "Fixed"], "index": 3},
    "TestPulse_Seal": {"text": "SEAL", "index": 4},
    "TestPulse_WholeCell": {"text": "WHOLE-CELL", "index": 5},
    "TestPulse_Tweak": {"class": "QToolButton", "text": "", "minSize": [40, 40], "maxSize": [40, 40], "iconSize": [40, 40], "checkable": false, "index": 7},
    "ViewLayout": {"class": "QGridLayout", "layout": "gridLayout_2", "cell": [1, 0, 1, 1], "horizontalSpacing": 1, "verticalSpacing": 1, "count": 8},
    "TestPulse_ViewFrame1": {"class": "ViewFrame", "layout": "ViewLayout", "cell": [0, 0, 1, 1]},
    "TestPulse_ViewFrame2": {"class": "ViewFrame", "cell": [0, 1, 1, 1]},
    "TestPulse_ViewFrame7": {"cell": [3, 0, 1, 1]},
    "TestPulse_ViewFrame8": {"cell": [3, 1, 1, 1]},
    "gridLayout": {"parent": "TestPulse_ViewFrame1", "margins": [0, 0, 2, 0], "horizontalSpacing": 5, "verticalSpacing": 0},
    "gridLayout_3": {"parent": "TestPulse_ViewFrame2", "margins": [2, 0, 0, 0]},
    "gridLayout_5": {"parent": "TestPulse_ViewFrame8"},
    "gridLayout_8": {"parent": "TestPulse_ViewFrame5"},
    "TestPulse_ViewCheck1": {"class": "QCheckBox", "text": "Amplifier 1", "checked": true, "checkable": true, "cell": [0, 0, 1, 1]},
    "TestPulse_ViewCheck2": {"text": "Amplifier 2", "checked": true, "cell": [0, 1, 1, 1]},
    "TestPulse_Amplitude2H": {"class": "QLabel", "text": "Amplitude", "cell": [0, 3, 1, 1]},
    "TestPulse_Amplitude2": {"class": "DragBox", "cell": [0, 4, 1, 1], "minSize": [80, 0], "maxSize": [80, 16777215], "buttons": "NoButtons"},
    "TestPulse_Viewport1": {"class": "Viewport", "cell": [1, 0, 1, 3], "frameShadow": "Sunken", "sizePolicy": ["Preferred", "Preferred"]},
    "TestPulse_Viewport2": {"cell": [1, 1, 1, 4]},
    "TestPulse_Viewport5": {"cell": [2, 0, 1, 3]},
    "TestPulse_Viewport6": {"cell": [2, 0, 1, 3]},
    "TestPulse_Viewport8": {"cell": [1, 0, 1, 3]},
    "tpSettingsLayout": {"class": "QGridLayout", "cell": [2, 0, 1, 1], "horizontalSpacing": 6, "verticalSpacing": 0, "sizeConstraint": "SetDefaultConstraint"},
    "SettingsGroup": {"class": "QGroupBox", "title": "Test Pulse", "cell": [0, 0, 1, 1], "minSize": [0, 170], "maxSize": [16777215, 170], "sizePolicy": ["Preferred", "Fixed"]},
    "ScaleGroup": {"title": "Scaling ", "cell": [0, 1, 1, 1]},
    "SoundGroup": {"title": "Sound", "cell": [1, 0, 1, 1]},
    "ZapGroup": {"title": "Zap", "cell": [1, 1, 1, 1]},
    "settingsLayout": {"margins": [2, 2, 2, 5], "horizontalSpacing": 6, "verticalSpacing": 0},
    "scaleLayout": {"margins": [2, 2, 2, 2]},
    "soundLayout": {"margins": [2, 0, 2, 2]},
    "zapLayout": {"margins": [2, 0, 2, 2]},
    "TestPulse_NoiseOn": {"class": "QRadioButton", "text": "Noise", "cell": [1, 1, 1, 1]},
    "TestPulse_ShapeOn": {"class": "QRadioButton", "text": "Shape", "cell": [2, 1, 1, 1]},
    "TestPulse_PulseMode": {"class": "ListBox", "cell": [2, 2, 1, 1], "minSize": [125, 25], "maxSize": [125, 25], "items": []},
    "TestPulse_PulseDurH": {"text": "Duration", "cell": [3, 1, 1, 1]},
    "TestPulse_PulseDur": {"cell": [3, 2, 1, 1], "min": 0.1, "max": 500, "suffix": "ms", "minSize": [100, 22]},
    "TestPulse_TestOverlay": {"class": "ToggleButton", "cell": [4, 2, 1, 1]},
    "TestPulse_FilterFactorH": {"text": "Filter Factor", "cell": [5, 1, 1, 1]},
    "TestPulse_FilterFactor": {"cell": [5, 2, 1, 1], "sizePolicy": ["Preferred", "Fixed"]},
    "TestPulse_IScaleH": {"text": "I-scale", "maxSize": [157, 24], "cell": [0, 1, 1, 1]},
    "TestPulse_VScale": {"cell": [1, 2, 1, 1], "minSize": [80, 22], "maxSize": [80, 22]},
    "TestPulse_IOffsetH": {"text": "I-offset", "cell": [2, 1, 1, 1]},
    "TestPulse_VOffset": {"cell": [3, 2, 1, 1]},
    "TestPulse_SoundOnH": {"text": "Sound", "cell": [0, 1, 1, 1]},
    "TestPulse_SoundOn": {"class": "ToggleButton", "minSize": [80, 18], "maxSize": [70, 18], "checkable": true, "checked": false},
    "TestPulse_SoundVol": {"max": 100, "suffix": "%", "cell": [1, 2, 1, 1]},
    "TestPulse_SoundHz": {"suffix": "Hz/MOhm", "cell": [2, 2, 1, 1]},
    "Configuration_SoundH": {"text": "Device", "cell": [3, 1, 1, 1]},
    "Configuration_Sound": {"class": "ListBox", "cell": [3, 2, 1, 1], "items": []},
    "TestPulse_Zap": {"class": "QToolButton", "text": "Zap Active Amplifier", "cell": [0, 1, 1, 2], "minSize": [0, 24]},
    "TestPulse_ZapAmplH": {"text": "Amplitude", "minSize": [80, 0], "sizePolicy": ["Fixed", "Preferred"]},
    "TestPulse_ZapDur": {"cell": [2, 2, 1, 1], "minSize": [80, 22]},
    "TestPulse_ZapOncellH": {"text": "Only \"On Cell\"", "cell": [3, 1, 1, 1]},
    "TestPulse_ZapOncell": {"minSize": [70, 18], "maxSize": [45, 18], "cell": [3, 2, 1, 1]}
  }
})";

// Builds the window without showing it, dumps its widget tree and compares the dump with
// kExpected. The functions data base is not loaded here, so texts such as "SETUP" have to come
// from the form and the window's own construction. What the dump comparison cannot cover is
// checked separately below: the object count, the viewports' interactivity, the style sheet and
// one laid-out height.
TEST(TestPulseForm, MatchesItsDescription) {
  // The window is given a pointer to the program, so the program is declared first: locals are
  // destroyed in reverse order and the window goes before it.
  CoreProgram program(QStringLiteral("QUELLOGRAPH"));
  TestPulse window(&program);
  EXPECT_EQ(window.objectName(), QStringLiteral("TestPulse"));
  EXPECT_EQ(window.name(), QByteArray("TestPulse"));
  TestPulseForm& f = window.form();
  // The comparison below ignores whatever kExpected leaves out, so an object added to the form
  // would pass it. The total catches that, and has to be changed together with the form.
  EXPECT_EQ(f.objectCount, 108);

  // Malformed JSON makes fromJson return a null document, whose object() is empty. Without the
  // assertion that follows, a typing error in kExpected would leave nothing to compare and the
  // test would pass.
  const QJsonObject expected = QJsonDocument::fromJson(kExpected).object();
  ASSERT_FALSE(expected.isEmpty());
  // The dump is taken before the window is shown and before a group is hidden. Both steps at the
  // end of this test can change geometry and visibility, so they have to stay behind it.
  const QStringList diffs = WidgetDump::compare(expected, WidgetDump::dump(&window));
  // The differences are joined into one message, a line for each, so a single run reports them
  // together. As an EXPECT it also lets the checks below run after a mismatch.
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();

  // Only the first viewport is non-interactive.
  EXPECT_FALSE(f.viewport[0]->isInteractive());
  EXPECT_TRUE(f.viewport[1]->isInteractive());
  // The zap button's style sheet of the form: 230 characters on thirteen lines.
  const QString form = QString::fromLatin1(TestPulseForm::kZapStyle);
  // Latin-1 conversion makes one QChar of each byte, so this is the byte length of the constant,
  // line ends included: 217 other characters and 13 line feeds.
  EXPECT_EQ(form.size(), 230);
  // Thirteen line feeds on thirteen lines mean that the last line is ended by one too.
  EXPECT_EQ(form.count(QLatin1Char('\n')), 13);
  // styleSheet() returns the text as it was set, so even a change of white space fails here, as
  // would a window constructor that put another sheet on the button.
  EXPECT_EQ(f.TestPulse_Zap->styleSheet(), form);
  // Hiding the sound group leaves the zap group in its row at 170.
  f.SoundGroup->hide();
  // The height is read after show() because the layouts have not placed the widgets for display
  // before it. Hiding the sound group first makes this layout pass run without it: both groups sit
  // in row 1 of the settings grid, so the zap group alone then determines that row's height.
  window.show();
  // The same 170 that the description fixes as minimum and maximum height of SettingsGroup in the
  // row above.
  EXPECT_EQ(f.ZapGroup->height(), 170);
}

// Needs no window: the actions are looked up in the program straight after the file is loaded. The
// test asks that the listed keys exist; a further row in the file would not be noticed.
TEST(TestPulseForm, FunctionRowsLoadWhole) {
  CoreProgram program(QStringLiteral("QUELLOGRAPH"));
  program.loadFunctions("Quellograph.glp");
  QList<QByteArray> keys;
  // The + binds before the <<, so complete keys are appended: TestPulse_Amplitude1 to
  // TestPulse_Amplitude8.
  for (int k = 1; k <= 8; ++k) keys << "TestPulse_Amplitude" + QByteArray::number(k);
  keys << "TestPulse_CoreUpdateAmplUnits" << "TestPulse_FilterFactor" << "TestPulse_IOffset" << "TestPulse_IScale"
       << "TestPulse_NoiseOn" << "TestPulse_PulseDur" << "TestPulse_PulseMode" << "TestPulse_PulseOn"
       << "TestPulse_Seal" << "TestPulse_Setup" << "TestPulse_ShapeOn" << "TestPulse_SoundHz" << "TestPulse_SoundOn"
       << "TestPulse_SoundVol" << "TestPulse_TestOverlay" << "TestPulse_Tweak";
  // Three stems with eight numbers each add 24 keys, one set for each of the eight amplifier
  // views.
  for (const char* stem : {"TestPulse_ViewCheck", "TestPulse_ViewFrame", "TestPulse_Viewport"})
    for (int k = 1; k <= 8; ++k) keys << stem + QByteArray::number(k);
  // Configuration_Sound is the one key without the TestPulse_ prefix. It belongs here because the
  // device list in this window's sound group carries that object name.
  keys << "TestPulse_VOffset" << "TestPulse_WholeCell" << "TestPulse_VScale" << "TestPulse_Zap" << "TestPulse_ZapAmpl"
       << "TestPulse_ZapDur" << "TestPulse_ZapOncell" << "Configuration_Sound";
  // Checks the list itself, so that a key lost in editing does not quietly shorten the test: 8
  // amplitudes + 16 single keys + 24 numbered view keys + 8 last ones = 56.
  ASSERT_EQ(keys.size(), 56);
  // A key without an action gives a null result, which counts as false. The loop goes on after a
  // failure and prints the key, so one run names all the missing rows.
  for (const QByteArray& k : keys) EXPECT_TRUE(program.actionOf(k)) << k.constData();
  // The help text of the zap button holds a double quote between its two pieces.
  EXPECT_EQ(program.toolTip("TestPulse_Zap"),
            QByteArray("<b>Zap function</b><br>Press this button to execute a pre-set, single voltage-pulse at the "
                       "'Stim-DA' channel\" to establish e.g. the whole cell configuration."));
  // Samples one of the numbered rows: the viewport's number has to appear both in the title and in
  // the sentence.
  EXPECT_EQ(program.toolTip("TestPulse_Viewport5"),
            QByteArray("<b>Test Pulse Viewport 5</b><br>The Test Pulse from amplifier 5 is displayed in this area."));
  // The comparison is byte for byte, markup included, down to the closing tag at the end, so the
  // loader has to hand the text through unaltered.
  EXPECT_EQ(program.toolTip("TestPulse_PulseMode"),
            QByteArray("<b>Test Pulse Mode</b><br>Sets the Test Pulse mode.</b>"));
}

}  // namespace
