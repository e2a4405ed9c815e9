/*
 * Checks how a DragBox turns a number into text and typed text back into a number, and how keys,
 * the wheel and mouse drags move its value. The box holds the value in one unit and shows it
 * multiplied by a factor, so the expected numbers are in the held unit while the expected texts
 * and typed keys are in the shown one. Tests set the box up first, then give it a value, then act
 * and compare. Table-driven suites cover formatting, validation, typing and key steps. The typing
 * suite also collects log lines in a list that outlives each case. A QApplication has to exist
 * before the first box is built.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"

namespace {

// The list is static because Noted is a plain function with no object to keep lines in. It
// survives from one case to the next, so a test must clear it before it starts to listen.
QStringList& NotedLines() {
  static QStringList lines;
  return lines;
}

void Noted(CoreProgram::LogKind, const QString& line) { NotedLines() << line; }

struct FormatCase {
  DragBox::NumberMode mode;
  int width;
  int digits;
  double factor;
  // Held unit, before the factor: 0.0123 with factor 1000 is expected as 12.300.
  double value;
  const char* suffix;
  const char* expected;
};

class DragBoxFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DragBoxFormat, ShowsValueTimesFactorInMode) {
  const FormatCase& c = GetParam();
  DragBox box;
  // The step of 0.001 and the wide range are the same for every case, so only mode, width, digits,
  // factor and suffix shape the text. The step still matters: a magnitude below it is shown as
  // zero.
  box.setDragFields(QString::fromUtf8(c.suffix), c.mode, c.width, c.digits, 0.001, -1e6, 1e6, c.factor);
  box.setValue(c.value);
  EXPECT_EQ(box.text().toStdString(), c.expected);
}

// Integer mode rounds 2.5 up to 3, and an empty suffix leaves no trailing space. Scientific asks
// for 9 digits in a width of 9 but is expected with two decimals. Engineering scales 0.0015 to
// 1.50 and joins the prefix to the unit, giving mV.
INSTANTIATE_TEST_SUITE_P(
    Modes, DragBoxFormat,
    ::testing::Values(FormatCase{DragBox::Integer, 6, 0, 1, 2.5, "pA", "3 pA"},
                      FormatCase{DragBox::Integer, 6, 0, 1, -3, "", "-3"},
                      FormatCase{DragBox::Fixed, 9, 3, 1000, 0.0123, "mV", "12.300 mV"},
                      FormatCase{DragBox::Scientific, 9, 9, 1, 1234.5, "", "1.23E+03"},
                      FormatCase{DragBox::Engineering, 9, 6, 1, 0.0015, "V", "1.50 mV"},
                      FormatCase{DragBox::Hexadecimal, 9, 4, 1, 255, "", "FF"},
                      // below the base step of 0.001: shown as zero
                      FormatCase{DragBox::Fixed, 9, 4, 1, 0.0004, "", "0.0000"}));

TEST(DragBox, AValueBelowOneStepInTheShownUnitIsShownAsZero) {
  // A current held in nA with a step of 100 nA, shown in µA.
  DragBox box;
  // The step of 100 is in the held unit, like the value. 500 is shown as 0.50, which is far below
  // 100, so comparing the shown number with the step would wrongly blank it.
  box.setDragFields(QString::fromUtf8("\u00B5A"), DragBox::Fixed, 11, 2, 100, -1e5, 1e5, 0.001);
  box.setValue(500);
  EXPECT_EQ(box.text().toStdString(), "0.50 \u00B5A");
  // The sign does not count against the step: 300 is above 100 in magnitude, so -0.30 stays
  // visible.
  box.setValue(-300);
  EXPECT_EQ(box.text().toStdString(), "-0.30 \u00B5A");
  // 50 x 0.001 is 0.05 and would fit in two decimals; it reads 0.00 because 50 is less than the
  // step of 100.
  box.setValue(50);
  EXPECT_EQ(box.text().toStdString(), "0.00 \u00B5A");
}

TEST(DragBox, ZeroFactorStaysOneAndRangeIsClamped) {
  DragBox box;
  // A factor of 0 would show every value as 0 and could not be undone when typed text is read
  // back, so both ways of setting it must leave 1.
  box.setGuiFactor(0);
  EXPECT_EQ(box.guiFactor(), 1.0);
  box.setDragFields(QString(), DragBox::Fixed, 9, 2, 1, 0, 1, 0);
  EXPECT_EQ(box.guiFactor(), 1.0);
  // Each end of the range is limited to a magnitude of 1e18.
  box.setRange(-1e20, 1e20);
  EXPECT_EQ(box.minimum(), -1e18);
  EXPECT_EQ(box.maximum(), 1e18);
}

TEST(DragBox, OffTextAtMinimum) {
  DragBox box;
  // At the minimum the special text replaces the whole display, unit included: no "s" follows it.
  box.setDragFields(QStringLiteral("s"), DragBox::Fixed, 9, 2, 1, 0, 10, 1, DragBox::Off);
  box.setValue(0);
  EXPECT_EQ(box.text(), QStringLiteral("Off"));
  // The value is not set again, so the text has to follow the new fields while the box still
  // stands at its minimum of 0.
  box.setDragFields(QStringLiteral("s"), DragBox::Fixed, 9, 2, 1, 0, 10, 1, DragBox::Dashes);
  EXPECT_EQ(box.text(), QStringLiteral("---"));
}

struct ValidateCase {
  DragBox::NumberMode mode;
  const char* text;
  bool valid;
};

class DragBoxValidate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(DragBoxValidate, Verdict) {
  const ValidateCase& c = GetParam();
  DragBox box;
  box.setNumberMode(c.mode);
  box.setRange(-1e6, 1e6);  // the verdict on the characters, not on the range
  QString t = QString::fromUtf8(c.text);
  int pos = 0;
  // Only Acceptable counts as valid; Intermediate and Invalid are not told apart here.
  EXPECT_EQ(box.validate(t, pos) == QValidator::Acceptable, c.valid) << c.text;
}

// A comma serves as decimal point. A single prefix may follow the number, with or without a space,
// but nothing may come after it: "1m5" and "3kM" fail. A minus is allowed in front or in the
// exponent, not between digits. Hexadecimal ignores case and outer spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, DragBoxValidate,
    ::testing::Values(ValidateCase{DragBox::Engineering, "1,5m", true},
                      ValidateCase{DragBox::Engineering, "1.5.2", false},
                      ValidateCase{DragBox::Engineering, "m1", false},
                      ValidateCase{DragBox::Engineering, "1m5", false},
                      ValidateCase{DragBox::Engineering, "-2.5e-3", true},
                      ValidateCase{DragBox::Engineering, "2-3", false},
                      ValidateCase{DragBox::Engineering, "3 \u00B5", true},
                      ValidateCase{DragBox::Engineering, "3kM", false},
                      ValidateCase{DragBox::Engineering, "1e3e4", false},
                      ValidateCase{DragBox::Engineering, "1x", false},
                      ValidateCase{DragBox::Integer, "1.5", false},
                      ValidateCase{DragBox::Integer, "-15", true},
                      ValidateCase{DragBox::Hexadecimal, " Ff0 ", true},
                      ValidateCase{DragBox::Hexadecimal, "fg", false}));

TEST(DragBox, TypedTextIsReadByMode) {
  DragBox box;
  box.setNumberMode(DragBox::Engineering);
  EXPECT_DOUBLE_EQ(box.valueFromText(QStringLiteral("1,5m")), 1.5e-3);
  // From here on the unit is stripped before the number is read, so "2 kV" leaves 2 with prefix k,
  // and "ffV" leaves ff even after the mode changes.
  box.setSuffix(QStringLiteral("V"));
  EXPECT_DOUBLE_EQ(box.valueFromText(QStringLiteral("2 kV")), 2000);
  box.setNumberMode(DragBox::Hexadecimal);
  EXPECT_DOUBLE_EQ(box.valueFromText(QStringLiteral("ffV")), 255);
  box.setNumberMode(DragBox::Integer);
  // Text without a number reads as 0 rather than failing, so a caller who must tell the two apart
  // has to validate first.
  EXPECT_DOUBLE_EQ(box.valueFromText(QStringLiteral("abc")), 0);
}

TEST(DragBox, SignalsCarryIntegerOrReal) {
  DragBox box;
  box.setDragFields(QString(), DragBox::Integer, 6, 0, 1, -100, 100);
  // The spies are attached after the fields are set, so nothing emitted during setup is counted.
  QSignalSpy i(&box, &DragBox::sigIValueChanged), r(&box, &DragBox::sigRValueChanged),
      any(&box, &DragBox::sigValueChanged);
  box.setValue(-3);
  // The integer signal carries the rounded value, 3. In Integer mode each change emits
  // sigIValueChanged and sigValueChanged, but not sigRValueChanged.
  box.setValue(2.5);
  ASSERT_EQ(i.count(), 2);
  EXPECT_EQ(i[0][0].toInt(), -3);
  EXPECT_EQ(i[1][0].toInt(), 3);
  EXPECT_EQ(r.count(), 0);
  EXPECT_EQ(any.count(), 2);
  box.syncValue(7);  // silent for the owner
  EXPECT_EQ(any.count(), 2);
  EXPECT_EQ(box.value(), 7);
}

// A user's Ctrl+A over the shown number and the keys of a new one, ended by Return: the typed
// text replaces the old one whole, and a number the box cannot hold is clamped or kept with a
// notebook line that names the box.
struct TypeCase {
  const char* what;
  DragBox::NumberMode mode;
  const char* suffix;
  double factor;
  // Range, before and after are in the held unit, while keys are in the shown one: "-15" with
  // factor 1000 ends as -0.015.
  double minimum, maximum;
  double before;
  const char* keys;
  double after;
  const char* noted;  // what the notebook line holds; empty: no line
};

class DragBoxTyping : public ::testing::TestWithParam<TypeCase> {};

TEST_P(DragBoxTyping, SelectAllAndTypeReplacesTheNumber) {
  const TypeCase& c = GetParam();
  QWidget window;
  // The window owns the box and deletes it on leaving the test, so there is no delete here.
  auto* box = new DragBox(&window);
  box->setObjectName(QStringLiteral("IOControl_Dac1"));
  // The step is 1e-14 for the real modes because values such as 1.5e-12 must stay above one step;
  // with a larger step they would be shown as zero.
  box->setDragFields(QString::fromUtf8(c.suffix), c.mode, 10, c.mode == DragBox::Fixed ? 3 : 6,
                     c.mode == DragBox::Integer || c.mode == DragBox::Hexadecimal ? 1 : 1e-14, c.minimum,
                     c.maximum, c.factor);
  box->setValue(c.before);
  window.show();
  QApplication::setActiveWindow(&window);
  box->setFocus(Qt::TabFocusReason);
  // Focus may arrive late, and keys sent without it would prove nothing, so the test stops here if
  // it never comes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 5000));
  QSignalSpy changed(box, &DragBox::sigValueChanged);
  NotedLines().clear();
  CoreProgram::setLogSink(&Noted);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(box->dragEdit()->hasSelectedText()) << c.what;
  QTest::keyClicks(box, QString::fromUtf8(c.keys));
  // Taken before Return, since committing may reformat the text.
  const QString typed = box->dragEdit()->text();
  QTest::keyClick(box, Qt::Key_Return);
  // The sink is removed before the first check that can leave the test early, so it cannot stay
  // installed for later tests.
  CoreProgram::setLogSink(nullptr);
  EXPECT_TRUE(typed.startsWith(QString::fromUtf8(c.keys))) << c.what << ": " << typed.toStdString();
  // The tolerance is relative above a magnitude of 1 and absolute below it: 2500 may be off by
  // 2.5e-9.
  EXPECT_NEAR(box->value(), c.after, 1e-12 * std::max(1.0, std::fabs(c.after))) << c.what;
  // Typing "22" over 10 must signal once, on Return, and not for the 2 on the way. A rejected text
  // leaves the value alone and signals nothing.
  EXPECT_EQ(changed.count(), c.after != c.before ? 1 : 0) << c.what;
  if (*c.noted) {
    // Stops the test when there is no line, because the checks below index the first one.
    ASSERT_EQ(NotedLines().size(), 1) << c.what;
    EXPECT_TRUE(NotedLines()[0].startsWith(QStringLiteral("IOControl_Dac1: "))) << NotedLines()[0].toStdString();
    EXPECT_TRUE(NotedLines()[0].contains(QString::fromUtf8(c.noted))) << NotedLines()[0].toStdString();
  } else {
    EXPECT_TRUE(NotedLines().isEmpty()) << c.what << ": " << NotedLines().join('|').toStdString();
  }
}

// In a kHz field with factor 0.001 a bare "3" means 3 / 0.001 = 3000, whereas "5k" is 5000 itself,
// not 5000 kHz. An end of 10.2396875 is shown as 10.240, so typing "10.24" lands on it without a
// log line, but "20" is clamped and noted. In the mV field "250" is 0.25, beyond 0.2, and the line
// gives the limit as shown, 200.000. Text without digits keeps the old value.
INSTANTIATE_TEST_SUITE_P(
    Texts, DragBoxTyping,
    ::testing::Values(
        TypeCase{"point kept", DragBox::Fixed, "V", 1, -10.24, 10.24, 0, "1.5", 1.5, ""},
        TypeCase{"minus kept", DragBox::Fixed, "V", 1, -10.24, 10.24, 3, "-2.25", -2.25, ""},
        TypeCase{"leading point", DragBox::Fixed, "V", 1, -10.24, 10.24, 3, ".5", 0.5, ""},
        TypeCase{"two keys, one number", DragBox::Fixed, "V", 1, -100, 100, 10, "22", 22, ""},
        TypeCase{"shown in mV", DragBox::Fixed, "mV", 1000, -0.2, 0.2, 0.01, "-15", -0.015, ""},
        TypeCase{"milli prefix", DragBox::Engineering, "M", 1, 0, 10000, 0.14, "2m", 0.002, ""},
        TypeCase{"small concentration", DragBox::Engineering, "M", 1, 0, 10000, 0.14, "0.002", 0.002, ""},
        TypeCase{"kilo prefix", DragBox::Engineering, "Hz", 1, 0, 1e5, 10, "2.5k", 2500, ""},
        TypeCase{"micro prefix", DragBox::Engineering, "A", 1, -1, 1, 0, "-3u", -3e-6, ""},
        TypeCase{"integer", DragBox::Integer, "", 1, 0, 1000, 7, "42", 42, ""},
        TypeCase{"hexadecimal", DragBox::Hexadecimal, "", 1, 0, 65535, 1, "ff", 255, ""},
        // A prefix names the quantity, whatever unit the field shows it in.
        TypeCase{"pico in a pF field", DragBox::Fixed, "pF", 1e12, 0, 2e-10, 0, "2.5p", 2.5e-12, ""},
        TypeCase{"the field's own unit typed", DragBox::Fixed, "pF", 1e12, 0, 2e-10, 0, "1.5pF", 1.5e-12, ""},
        TypeCase{"nano in a \u00B5s field", DragBox::Fixed, "\u00B5s", 1e6, 0, 8e-6, 1e-6, "800n", 8e-7, ""},
        TypeCase{"kilo in a kHz field", DragBox::Fixed, "kHz", 0.001, 1, 100000, 2870, "5k", 5000, ""},
        TypeCase{"hertz in a kHz field", DragBox::Fixed, "kHz", 0.001, 1, 100000, 2870, "2000 Hz", 2000, ""},
        TypeCase{"bare number in a kHz field", DragBox::Fixed, "kHz", 0.001, 1, 100000, 2870, "3", 3000, ""},
        TypeCase{"milli in a mV field", DragBox::Fixed, "mV", 1000, -0.2, 0.2, 0, "-20m", -0.02, ""},
        TypeCase{"mega in a MOhm field", DragBox::Fixed, "MOhm", 1e-6, 1e5, 1e10, 1e7, "500k", 5e5, ""},
        TypeCase{"above the range", DragBox::Fixed, "V", 1, -10.24, 10.24, 1, "20", 10.24, "20V is out of range"},
        TypeCase{"below the range", DragBox::Fixed, "V", 1, -10.24, 10.24, 1, "-10.5", -10.24, "-10.5V is out of range"},
        TypeCase{"the end as the box shows it", DragBox::Fixed, "V", 1, -10.2396875, 10.2396875, 0, "10.24", 10.2396875, ""},
        TypeCase{"beyond an end the box rounds", DragBox::Fixed, "V", 1, -10.2396875, 10.2396875, 0, "20", 10.2396875, "set to 10.240"},
        TypeCase{"range in shown units", DragBox::Fixed, "mV", 1000, -0.2, 0.2, 0, "250", 0.2, "set to 200.000"},
        TypeCase{"prefix beyond the range", DragBox::Engineering, "V", 1, -10, 10, 1, "2k", 10, "out of range"},
        TypeCase{"sign alone is no number", DragBox::Fixed, "V", 1, -10.24, 10.24, 1.5, "-", 1.5, "is not a number"},
        TypeCase{"prefix alone in a pF field", DragBox::Fixed, "pF", 1e12, 0, 2e-10, 3e-12, "e", 3e-12, "is not a number"}));

struct KeyCase {
  int keyCount;
  bool multiplicative;
  // One result per key position; entries past keyCount are not read.
  double expected[4];
};

class DragBoxKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DragBoxKeys, EachBoundKeySteps) {
  const KeyCase& c = GetParam();
  static const int keys[4] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4};
  for (int pos = 0; pos < c.keyCount; ++pos) {
    // A new box for each key, so every step starts from 100 and results do not build on each
    // other.
    DragBox box;
    box.setDragFields(QString(), DragBox::Fixed, 12, 4, 1, -1e4, 1e4);
    box.setKeyStep(2, c.multiplicative);
    box.setValue(100);
    // The keys of the sequence act as separate bindings chosen by position, not as a chord to be
    // pressed in turn.
    QKeySequence seq = c.keyCount == 1   ? QKeySequence(keys[0])
                       : c.keyCount == 2 ? QKeySequence(keys[0], keys[1])
                       : c.keyCount == 3 ? QKeySequence(keys[0], keys[1], keys[2])
                                         : QKeySequence(keys[0], keys[1], keys[2], keys[3]);
    box.setKeySequence(seq);
    QKeyEvent press(QEvent::KeyPress, keys[pos], Qt::NoModifier);
    // Sent straight to the box, so no window or focus is needed; acceptance shows that the box
    // took the key.
    QCoreApplication::sendEvent(&box, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_DOUBLE_EQ(box.value(), c.expected[pos]) << "key " << pos;
  }
}

// With step 2, one key adds it, two subtract and add it, and a third adds ten times as much. Four
// keys run from big down to big up: 80, 98, 102, 120. Multiplicative steps divide and multiply
// instead: 100 / 20 = 5, 100 / 2 = 50, 100 x 2 = 200, 100 x 20 = 2000.
INSTANTIATE_TEST_SUITE_P(Table, DragBoxKeys,
                         ::testing::Values(KeyCase{1, false, {102}}, KeyCase{2, false, {98, 102}},
                                           KeyCase{3, false, {98, 102, 120}},
                                           KeyCase{4, false, {80, 98, 102, 120}},
                                           KeyCase{4, true, {5, 50, 200, 2000}}));

TEST(DragBox, KeyStepIsClampedAndUnboundKeyIsNotTaken) {
  DragBox box;
  box.setDragFields(QString(), DragBox::Fixed, 12, 4, 1, 0, 100.5);
  box.setKeySequence(QKeySequence(Qt::Key_Up));
  box.setValue(100);
  // The key counts as taken even though the maximum of 100.5 cuts the step short.
  EXPECT_TRUE(box.stepByKey(Qt::Key_Up));
  EXPECT_DOUBLE_EQ(box.value(), 100.5);
  EXPECT_FALSE(box.stepByKey(Qt::Key_Down));
}

TEST(DragBox, WheelStepsOnePercentOnlyWithFocus) {
  QWidget window;
  auto* box = new DragBox(&window);
  box->setDragFields(QString(), DragBox::Fixed, 12, 4, 0.001, -1e6, 1e6);
  box->setValue(200);
  window.show();
  // An angle delta of 120 is one notch of an ordinary wheel.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(box, &wheel);
  EXPECT_DOUBLE_EQ(box->value(), 200);  // no focus: swallowed
  box->setFocus();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 1000));
  QWheelEvent wheel2(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(box, &wheel2);
  // The step follows the value, 1% of 200, and not the base step of 0.001.
  EXPECT_DOUBLE_EQ(box->stepSize(), 2);
  EXPECT_DOUBLE_EQ(box->value(), 202);
}

TEST(DragBox, DraggingStopsAtZeroBeforeTheSignChanges) {
  DragBox box;
  box.setDragFields(QString(), DragBox::Fixed, 12, 4, 1, -100, 100);
  box.setValue(3);
  box.doStep(-5);  // would reach -2
  EXPECT_DOUBLE_EQ(box.value(), 0);
  box.doStep(-5);  // from zero the drag goes on
  EXPECT_DOUBLE_EQ(box.value(), -5);
  // From -5 this would reach 995, yet it halts at 0 and not at the maximum: the stop at zero works
  // in both directions and comes before the range.
  box.doStep(1000);
  EXPECT_DOUBLE_EQ(box.value(), 0);
  box.setValue(95);
  // No sign change is involved here, so 115 is simply clamped to 100.
  box.doStep(20);
  EXPECT_DOUBLE_EQ(box.value(), 100);
}

TEST(DragBox, AcceleratedDragHalvesPixelsAndScalesWithValue) {
  DragBox box;
  box.setDragFields(QString(), DragBox::Fixed, 12, 4, 1, -1e6, 1e6);
  // The floor of 1 in the multiplier lets a drag still move a value at or near zero, where a tenth
  // of it would give almost nothing.
  box.setAccelerated(true);
  box.setValue(1000);
  box.doStep(1);  // halved to 0: nothing
  EXPECT_DOUBLE_EQ(box.value(), 1000);
  box.doStep(4);  // 2 x max(1, 1000 x 0.1)
  EXPECT_DOUBLE_EQ(box.value(), 1200);
}

TEST(DragBox, RightButtonDragRunsAndReleaseEndsIt) {
  QWidget window;
  auto* box = new DragBox(&window);
  window.show();
  DragEdit* edit = box->dragEdit();
  QSignalSpy reset(edit, &DragEdit::sigReset);
  QTest::mousePress(edit, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(edit->isDragging());
  // The field is read-only for as long as the drag lasts, and the release has to restore it or
  // typing would stay blocked.
  EXPECT_TRUE(edit->isReadOnly());
  QTest::mouseRelease(edit, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(edit->isDragging());
  EXPECT_FALSE(edit->isReadOnly());
  // One reset for the whole press and release, even though the mouse never moved.
  EXPECT_EQ(reset.count(), 1);
}

}  // namespace
