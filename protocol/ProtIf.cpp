/*
 * Turns the text of an IF or ELSE IF line into named parameters, writes them back as text,
 * evaluates the condition while the protocol runs, and edits it on the panel. The parameters are
 * the one shared state: parse() fills them from a line, condition() and render() build the line
 * from them, execute() reads its operands through them, and the stackToParam slots change them. A
 * condition is a left source with an optional item, an operator, a right source and perhaps a
 * tolerance; some sources answer by themselves and need no operator. The panel works by
 * visibility: the source and operator choices decide which controls are hidden, and
 * panelToParams() drops the parameters of hidden ones. While the panel rearranges itself,
 * m_adapting must be set, or the controls' own signals would write half-finished choices into the
 * step.
 */
#include "protocol/ProtIf.h"

#include "acquisition/AmplLink.h"
#include "acquisition/GapFree.h"
#include "acquisition/IOPorts.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "base/Decode.h"
#include "base/LegacyText.h"
#include "base/NumberParse.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSweep.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/PulsTree.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpacerItem>

#include <cmath>
#include <limits>

namespace {

// Inputs at or above this number read as 0 in readOperand(), which keeps the index inside the
// range used of the monitor array.
constexpr int kAdInputs = 16;
// Registers are numbered from 1 in the line, so "Value-1" to "Value-32" are accepted and "Value-0"
// is refused.
constexpr int kValueRegisters = 32;

// An index outside the list gives an empty token, so parse() can look ahead past the end of a
// short line without testing the length first.
QByteArray Tok(const QList<QByteArray>& t, int k) { return k >= 0 && k < t.size() ? t[k] : QByteArray(); }

// The quoted text that begins at token k: the tokens up to the first after which the joined
// text ends in a double quote. False when token k does not begin one or the tokens run out.
bool QuotedAt(const QList<QByteArray>& t, int k, QByteArray* text, int* last) {
  if (!Tok(t, k).startsWith('"')) return false;
  QByteArray joined;
  for (int q = k; q < t.size(); ++q) {
    // One blank is put back between tokens. The condition was simplified before it was split, so
    // runs of blanks inside a quoted name have already become one.
    joined += (q == k ? "" : " ") + t[q];
    // The length test keeps a lone opening quote from counting as its own end. For the tokens "My
    // and Cell" the first join ends in y, the second in a quote, so the text is My Cell and last
    // is the index of the second token.
    if (joined.size() >= 2 && joined.endsWith('"')) {
      *text = joined.mid(1, joined.size() - 2);
      *last = q;
      return true;
    }
  }
  return false;
}

// Item number: everything after the first "-", or the whole text.
bool ItemNumber(const QByteArray& item, int* n) {
  // "AD-3" gives 3 and "Function-2" gives 2. Text that is no whole decimal number gives false, and
  // n is then 0, so callers must test the result before they use n.
  const int dash = item.indexOf('-');
  bool ok = false;
  *n = (dash < 0 ? item : item.mid(dash + 1)).toInt(&ok, 10);
  return ok;
}

// Drops the "In" that parse() inserts at position 3: the list item "DigIn-3" becomes "Dig" plus
// "-3", which is "Dig-3" in the line. The item must begin with the five letters "DigIn".
QByteArray DigLineForm(const QByteArray& item) { return item.left(3) + item.mid(5); }

// Used where the right operand is a digital input, TRUE or FALSE. A zero equals nothing but zero,
// because a relative band around it has no width; operands of opposite sign and NaN are unequal.
bool RelativeEqual(double l, double r) {
  if (l == r) return true;
  // The band is relative; for two negative operands it is taken on their magnitudes, so
  // that -1.000015 equals -1 as 1.000015 equals 1.
  if (l < 0 && r < 0) {
    l = -l;
    r = -r;
  }
  return r * 1.00001 >= l * 0.99999 && l * 1.00001 >= r * 0.99999;
}

const QList<QByteArray> kRightSources = {"ADC", "Digital In", "Parameter", "Analysis", "Value",
                                         "Number", "TRUE", "FALSE"};

}  // namespace

// The position of a name is the number handed to the monitorValue hook, so the order is part of
// the interface: "I-mon" is 0, "User-1" is 13 and "Time" is 25. Inserting a name in the middle
// would shift the readings of those after it.
const QList<QByteArray>& ProtParameterNames() {
  static const QList<QByteArray> names = [] {
    QList<QByteArray> n = {"I-mon", "V-mon", "C-Fast", "C-Slow", "R-Series", "Leak Comp.", "Clipping",
                           "Auto C-Fast", "Auto C-Slow", "Pip. Pressure", "Pip. Resistance",
                           "Temperature", "Cell Potential"};
    for (int k = 1; k <= 10; ++k) n << "User-" + QByteArray::number(k);
    n << "Timer" << "Seal Resistance" << "Time";
    return n;
  }();
  return names;
}

// Accepts an optional minus, digits, an optional fraction and at most one trailing character for
// the unit prefix, so "-1.5k" fits the pattern while ".5", "+5" and "1e5" do not. The target is
// written on success alone, and a null target just asks whether the token reads.
bool ProtIsLineNumber(const QByteArray& token, double* value) {
  static const QRegularExpression re(QStringLiteral("^[-]?\\d+([.]\\d+)?\\s?[^\\d.]?$"));
  // Read as UTF-8, so that the micro sign of a line is the one prefix letter it stands for.
  if (!re.match(QString::fromUtf8(token)).hasMatch()) return false;
  double v = 0;
  // A number the reader cannot take whole (digits beyond the range of a double) is none:
  // read as 0 it would change what the line says.
  if (TextToReal(token, &v) != -1 || !std::isfinite(v)) return false;
  if (value) *value = v;
  return true;
}

// Writes the number as the line would, reads it back and compares. With 6 digits the allowed
// relative difference is 10 to the power of -2, or 1 percent; a value of 0 must come back as
// exactly 0, since its allowance is 0 as well.
bool ProtLineNumberKept(double value, int digits) {
  if (!std::isfinite(value)) return false;
  double back = 0;
  if (!ProtIsLineNumber(ProtLineNumber(value, digits), &back)) return false;
  // The line keeps digits - 3 significant digits; beyond that the number must come back.
  const double rounding = std::pow(10.0, -std::max(1, digits - 4));
  return std::fabs(back - value) <= rounding * std::fabs(value);
}

QByteArray ProtLineNumber(double value, int digits) {
  QByteArray text = Decode::engineering(value, digits, true).trimmed();
  // parse() splits the condition at blanks, so a blank between the number and its prefix letter
  // would make two tokens and the prefix would be lost from the number.
  text.replace(" ", "");
  // Lines are UTF-8 from the file to the steps and back: the formatter's micro sign is a
  // byte of the core's own text, which as it stands would be no character of the file.
  return LegacyTextToString(text).toUtf8();
}

// Translates both ways with one table: the spelling of the line to the name in
// ProtParameterNames(), and that name back to the line. So "G-leak" becomes "Leak Comp." when read
// and "G-leak" again when written. An empty result means that the text names no parameter, and
// parse() relies on it to go on to the other kinds of operand.
QByteArray ProtEvent::translateParamName(const QByteArray& name) {
  struct Rule {
    const char* test;
    bool whole;
    const char* result;
  };
  // The rules are tried from the top and the first hit wins. The C-slow and C-fast rules compare
  // the whole name, because as a search they would also catch "Auto C-Slow" and "Auto C-Fast",
  // which have rules of their own further down.
  static const Rule rules[] = {
      {"I-mon", false, "I-mon"}, {"V-mon", false, "V-mon"}, {"C-slow", true, "C-Slow"},
      {"C-Slow", true, "C-slow"}, {"C-fast", true, "C-Fast"}, {"C-Fast", true, "C-fast"},
      {"R-series", false, "R-Series"}, {"R-Series", false, "R-series"}, {"G-leak", false, "Leak Comp."},
      {"Leak Comp.", false, "G-leak"}, {"Clipping", false, "Clipping"}, {"AutoCFast", false, "Auto C-Fast"},
      {"Auto C-Fast", false, "AutoCFast"}, {"AutoCSlow", false, "Auto C-Slow"},
      {"Auto C-Slow", false, "AutoCSlow"}, {"PipPres", false, "Pip. Pressure"},
      {"Pip. Pressure", false, "PipPres"}, {"PipRes", false, "Pip. Resistance"},
      {"Pip. Resistance", false, "PipRes"}, {"Temp", false, "Temperature"},
      {"CellPot", false, "Cell Potential"}, {"Cell Potential", false, "CellPot"}};
  for (const Rule& r : rules)
    if (r.whole ? name == r.test : name.contains(r.test)) return r.result;
  // Has to come before the loop: "User-10" contains "User-1" and would otherwise be taken for the
  // first one. Both the underscore and the hyphen form give the hyphen form.
  if (name.contains("User_10") || name.contains("User-10")) return "User-10";
  for (char k = '1'; k <= '9'; ++k)
    if (name.contains(QByteArray("User_") + k) || name.contains(QByteArray("User-") + k))
      return QByteArray("User-") + k;
  // Tested before "Time", which is contained in "Timer".
  if (name.contains("Timer")) return "Timer";
  if (name.contains("SealRes")) return "Seal Resistance";
  if (name.contains("Seal Resistance")) return "SealRes";
  if (name.contains("Time")) return "Time";
  return {};
}

// ---------------------------------------------------------------- construction

ProtIf::ProtIf(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evIf;
  title = "IF ... THEN";
  opensBlock = true;
  parse(text);
  render();
}

// The base constructor has already parsed and rendered, but during it the object is still a
// ProtIf, so its render() wrote "IF:". The second round runs the ProtElseIf version; parse()
// clears its parameters first, so reading the text twice does no harm.
ProtElseIf::ProtElseIf(const QByteArray& text, QObject* parent) : ProtIf(text, parent) {
  type = evElseIf;
  title = "ELSE IF ... THEN";
  opensBlock = true;
  parse(text);
  render();
}

void ProtElseIf::render() {
  ProtIf::render();
  const int at = line.indexOf("IF");
  // The keyword stands at 0, or at 1 after the "#" of a skipped step. The limit leaves an "IF"
  // further along the line alone, as in the name of an icon.
  if (at >= 0 && at <= 1) line.replace(at, 2, "ELSIF");
}

// Blank pieces are dropped and the others are not trimmed, so a piece's index says nothing about
// which quoted text it was. The Break branch of parse() splits by itself for that reason, as it
// must keep the place of an empty text.
QList<QByteArray> ProtIf::splitQuoted(const QByteArray& text) {
  QList<QByteArray> out;
  for (const QByteArray& p : text.split('"'))
    if (!p.trimmed().isEmpty()) out << p;
  return out;
}

// ---------------------------------------------------------------- line

void ProtIf::parse(const QByteArray& text) {
  // The old parameters go first. The branches below set just what the new text holds, and a
  // leftover tolerance or right source would otherwise end up in the new condition.
  for (const QByteArray* n : {&ifCondLeftSource, &ifCondRightSource, &ifLineInput, &ifOperator, &ifCondLeft,
                              &ifCondRight, &ifIconEdit, &ifBreakEdit, &ifContEdit, &ifTolerance, &ifNumber})
    params.remove(*n);
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  // The keyword is piece 0 and the condition piece 1: "IF: AD-0 > 1" gives "AD-0 > 1". A line
  // without a condition leaves the step with no parameters, and execute() then answers false.
  const QByteArray cond = pieces.size() >= 2 ? pieces[1].simplified() : QByteArray();
  if (cond.isEmpty()) return;
  QList<QByteArray> t;
  for (const QByteArray& p : cond.split(' '))
    if (!p.isEmpty()) t << p;
  // "ABS( AD-0 ) > 1" splits into ABS(, AD-0, ), > and 1. With the ")" taken out and i at 1, the
  // operator is at i + 1 and the right operand at i + 2, just as in the plain form.
  const bool absForm = Tok(t, 0) == "ABS(" && t.contains(")");
  if (absForm) t.removeAt(t.indexOf(")"));
  int i = absForm ? 1 : 0;
  const QByteArray left = Tok(t, i);
  if (left.isEmpty()) return;
  // Translated once here, and tested after "AD-" and "Dig-" but before "Analysis-" and the
  // keywords. The order of the branches matters because most of them search for a part of the
  // token instead of comparing all of it.
  const QByteArray translated = translateParamName(left);
  if (left.contains("AD-")) {
    setParam(ifCondLeftSource, QByteArray("ADC"));
    setParam(ifCondLeft, left);
  } else if (left.contains("Dig-")) {
    setParam(ifCondLeftSource, QByteArray("Digital In"));
    // The parameter holds the spelling of the panel's list, so that fillItemList() can find it:
    // "Dig-3" is stored as "DigIn-3", and an analysis item below changes from "Analysis-2" to
    // "Function-2".
    setParam(ifCondLeft, QByteArray(left).insert(3, "In"));
  } else if (!translated.isEmpty()) {
    setParam(ifCondLeftSource, QByteArray("Parameter"));
    setParam(ifCondLeft, translated);
  } else if (left.contains("Analysis-")) {
    setParam(ifCondLeftSource, QByteArray("Analysis"));
    setParam(ifCondLeft, "Function" + left.mid(left.indexOf('-')));
  } else if (left.contains("Value-")) {
    setParam(ifCondLeftSource, QByteArray("Value"));
    setParam(ifCondLeft, left);
  } else if (left == "Key") {
    setParam(ifCondLeftSource, QByteArray("Key"));
    setParam(ifOperator, QByteArray("="));
    // The key is the token after the "=". "Numeric" becomes "Num+", the prefix that Qt's portable
    // key text uses for the keypad; an empty key or "none" leaves the parameter unset, and such a
    // condition does not hold.
    QByteArray key = Tok(t, i + 2).simplified();
    key.replace("\"", "").replace("Numeric", "Num+");
    if (!key.isEmpty() && key != "none") setParam(ifLineInput, key);
    return;
  } else if (left == "Icon") {
    setParam(ifCondLeftSource, QByteArray("Icon Value"));
    QByteArray name;
    int last = 0;
    if (!QuotedAt(t, i + 1, &name, &last)) return;
    setParam(ifIconEdit, name);
    // Moves i to the last token of the quoted name, so that the operator is again at i + 1. For
    // Icon "Win Gain" > 5 the name covers tokens 1 and 2, and the operator is token 3.
    i = last;
  } else if (left == "RepeatCount") {
    setParam(ifCondLeftSource, QByteArray("Repeat Count"));
  } else if (left == "SweepCount") {
    setParam(ifCondLeftSource, QByteArray("Sweep Count"));
  } else if (left == "LastSweep") {
    setParam(ifCondLeftSource, QByteArray("Last Sweep"));
    return;
  } else if (left == "Aborted") {
    setParam(ifCondLeftSource, QByteArray("Sweep Aborted"));
    return;
  } else if (left == "Break") {
    setParam(ifCondLeftSource, QByteArray("Break Alert"));
    QList<QByteArray> rest = t;
    rest.removeAt(i);
    const QByteArray joined = rest.join(' ');
    if (joined.size() >= 2 && joined.startsWith('"') && joined.endsWith('"')) {
      // The quoted texts are the odd parts between the quotes; an empty title keeps its
      // place, so the labels after it are not shifted.
      const QList<QByteArray> parts = joined.split('"');
      const QByteArray* names[] = {&ifIconEdit, &ifBreakEdit, &ifContEdit};
      // Three texts A, B and C split into seven parts, with the texts at 1, 3 and 5. The last part
      // is the empty one after the closing quote, so the bound leaves it out when fewer than three
      // texts are given.
      for (int k = 0; k < 3 && 2 * k + 1 < parts.size() - 1; ++k) setParam(*names[k], parts[2 * k + 1]);
    }
    return;
  } else if (left == "SeriesName") {
    setParam(ifCondLeftSource, QByteArray("Series Name"));
  } else if (left == "TRUE" || left == "FALSE") {
    setParam(ifCondLeftSource, left);
    return;
  }
  const bool noLeft = !hasParam(ifCondLeftSource);
  // Set already here because a line may rightly end early, such as one with "invalid", which has
  // no right operand. The assignment after the right operand replaces it when the parse gets that
  // far.
  unsupported = noLeft;
  const QByteArray op = Tok(t, i + 1);
  if (op.isEmpty()) return;
  int r = i + 2;
  if (absForm) {
    setParam(ifOperator, "ABS " + op);
  } else if (op == "contains") {
    // The two-word operator takes one token more, so the right operand moves on to i + 3.
    if (Tok(t, i + 2) == "not") {
      setParam(ifOperator, QByteArray("contains not"));
      r = i + 3;
    } else {
      setParam(ifOperator, QByteArray("contains"));
    }
  } else {
    setParam(ifOperator, op);
  }
  // The name to compare is kept in the same parameter as an icon name, and no right source is set.
  // Leaving here keeps such a line from being marked unsupported for lack of one.
  if (param(ifCondLeftSource).toByteArray() == "Series Name") {
    QByteArray name;
    int last = 0;
    if (QuotedAt(t, r, &name, &last)) setParam(ifIconEdit, name);
    return;
  }
  const QByteArray right = Tok(t, r);
  if (right.isEmpty()) return;
  const QByteArray rightParam = translateParamName(right);
  double number = 0;
  if (right.contains("AD-")) {
    setParam(ifCondRightSource, QByteArray("ADC"));
    setParam(ifCondRight, right);
  } else if (right.contains("Dig-")) {
    setParam(ifCondRightSource, QByteArray("Digital In"));
    setParam(ifCondRight, QByteArray(right).insert(3, "In"));
  } else if (!rightParam.isEmpty()) {
    setParam(ifCondRightSource, QByteArray("Parameter"));
    setParam(ifCondRight, rightParam);
  } else if (right.contains("Analysis-")) {
    setParam(ifCondRightSource, QByteArray("Analysis"));
    setParam(ifCondRight, "Function" + right.mid(right.indexOf('-')));
  } else if (right.contains("Value-")) {
    setParam(ifCondRightSource, QByteArray("Value"));
    // A number must read and must also survive being written again. If it fails either test, no
    // right source is set, the step is marked unsupported, and the user's text is not replaced by
    // a different number.
    setParam(ifCondRight, right);
  } else if (ProtIsLineNumber(right, &number) && ProtLineNumberKept(number, numberDigits())) {
    setParam(ifCondRightSource, QByteArray("Number"));
    setParam(ifNumber, number);
  } else if (right == "TRUE" || right == "FALSE") {
    // No tolerance is read after TRUE or FALSE, since execute() compares those with its relative
    // band.
    setParam(ifCondRightSource, right);
    return;
  }
  // A condition without a left source cannot be written back: marking it keeps the
  // user's text as an annotation instead of losing it at the next save.
  unsupported = !hasParam(ifCondRightSource) || noLeft;
  double tolerance = 0;
  if (Tok(t, r + 1) == "+/-") {
    // A tolerance that does not read would silently turn "=" and "<>" into "never".
    if (ProtIsLineNumber(Tok(t, r + 2), &tolerance) && ProtLineNumberKept(tolerance, numberDigits()))
      setParam(ifTolerance, tolerance);
    else
      unsupported = true;
  }
}

// parse() and condition() must use the same digits, or a number accepted on reading might be
// written with fewer than it was tested for. Without a panel the value is 6.
int ProtIf::numberDigits() const { return ui && ui->ifNumber ? ui->ifNumber->myDigits() : 6; }

// The reverse of parse(): stored names go back to the spelling of the line, and what it returns
// must split into tokens that parse() understands. It isn't const, because the Key branch also
// sets the operator parameter.
QByteArray ProtIf::condition() {
  QByteArray out;
  if (!hasParam(ifCondLeftSource)) return out;
  const QByteArray src = param(ifCondLeftSource).toByteArray();
  QByteArray op = param(ifOperator).toByteArray();
  const bool abs = op.contains("ABS");
  // The blank after the bracket is needed, as is the one before the closing bracket further down:
  // parse() looks for "ABS(" and ")" as tokens of their own.
  if (abs) out += "ABS( ";
  const QByteArray left = param(ifCondLeft).toByteArray();
  const bool hasLeft = hasParam(ifCondLeft);
  if ((src == "ADC" || src == "Value") && hasLeft) {
    out += left;
  } else if (src == "Digital In" && hasLeft) {
    out += DigLineForm(left);
  } else if (src == "Parameter" && hasLeft) {
    out += translateParamName(left);
  } else if (src == "Analysis" && hasLeft) {
    out += "Analysis" + left.mid(left.indexOf('-'));
  } else if (src == "Key") {
    setParam(ifOperator, QByteArray("="));
    out += "Key =";
    if (hasParam(ifLineInput)) out += ' ' + param(ifLineInput).toByteArray();
    return out;
  } else if (src == "Icon Value" && hasParam(ifIconEdit)) {
    out += "Icon \"" + param(ifIconEdit).toByteArray() + '"';
  } else if (src == "Repeat Count") {
    out += "RepeatCount";
  } else if (src == "Sweep Count") {
    out += "SweepCount";
  } else if (src == "Last Sweep") {
    // Sources that answer the condition themselves return at once, so an operator or right operand
    // still among the parameters doesn't get into the line.
    return out + "LastSweep";
  } else if (src == "Sweep Aborted") {
    return out + "Aborted";
  } else if (src == "Break Alert" && hasParam(ifIconEdit)) {
    // All three texts are written even when empty, as a pair of quotes, because parse() tells
    // title, break label and continue label apart by their place.
    out += "Break \"" + param(ifIconEdit).toByteArray() + "\" \"" + param(ifBreakEdit).toByteArray() + "\" \"" +
           param(ifContEdit).toByteArray() + '"';
  } else if (src == "Series Name" && hasParam(ifOperator) && hasParam(ifIconEdit)) {
    return out + "SeriesName " + op + " \"" + param(ifIconEdit).toByteArray() + '"';
  } else if (src == "TRUE" || src == "FALSE") {
    return out + src;
  }
  if (!hasParam(ifOperator)) return out;
  if (abs) {
    out += " )";
    // The operator without its "ABS " prefix: "ABS <>" is written "<>", "ABS MOD" "MOD".
    op = op.mid(op.indexOf("ABS") + 3).trimmed();
  }
  out += ' ' + op + ' ';
  // With "invalid" the text ends here with a blank after the operator; parse() simplifies the
  // condition, so the blank does no harm.
  if (!hasParam(ifCondRightSource)) return out;
  const QByteArray rsrc = param(ifCondRightSource).toByteArray();
  const QByteArray right = param(ifCondRight).toByteArray();
  if (rsrc == "ADC" || rsrc == "Value") out += right;
  else if (rsrc == "Digital In") out += DigLineForm(right);
  else if (rsrc == "Parameter") out += translateParamName(right);
  else if (rsrc == "Analysis") out += "Analysis" + right.mid(right.indexOf('-'));
  else if (rsrc == "Number") out += ProtLineNumber(param(ifNumber).toDouble(), numberDigits());
  else if (rsrc == "TRUE" || rsrc == "FALSE") return out + rsrc;
  // A tolerance of 0 is written too: it asks for exact equality, while no tolerance makes
  // "=" and "<>" never hold.
  if (hasParam(ifTolerance)) out += " +/- " + ProtLineNumber(param(ifTolerance).toDouble(), numberDigits());
  return out;
}

void ProtIf::render() {
  line = "IF: " + condition();
  // The "#" carries the skip state into the line; ProtElseIf::render() allows for this one extra
  // character.
  if (skipped) line.prepend('#');
}

// ---------------------------------------------------------------- evaluation

bool ProtIf::gapFreeBlocked() {
  // Besides answering, this leaves a note for the user when it refuses. Callers must stop the run
  // themselves, as readOperand() does.
  if (!GapFree::IsRunning()) return false;
  CoreProgram::note(QStringLiteral("Protocol aborted: This function is not allowed during gap-free acquisition!"));
  return true;
}

// Climbs from the step the editor is running, not from this object, to the nearest enclosing loop,
// and gives false outside one. With sweepsOnly, plain Repeat loops are passed over; without it a
// Repeat Sweeps loop counts too, as it derives from ProtRepeat. A null value is allowed with
// sweepsOnly alone.
bool ProtIf::loopCount(bool sweepsOnly, double* value, bool* lastSweep) {
  if (!editor || !model) return false;
  for (QModelIndex r = QModelIndex(editor->eventIndex).parent(); r.isValid(); r = r.parent()) {
    ProtEvent* e = model->eventAt(r);
    if (!e) return false;
    if (sweepsOnly) {
      auto* loop = qobject_cast<ProtRepeatSweeps*>(e);
      if (!loop) continue;
      // The loop's Sweep step need not be its first row: an IF or a wait may stand before it.
      ProtSweep* sweep = nullptr;
      for (int row = 0; !sweep && row < model->rowCount(r); ++row)
        sweep = qobject_cast<ProtSweep*>(model->eventAt(model->index(row, 0, r)));
      if (!sweep) return false;
      if (value) *value = sweep->sweepNumber;
      if (lastSweep) *lastSweep = sweep->lastSweep;
      return true;
    }
    if (auto* loop = qobject_cast<ProtRepeat*>(e)) {
      *value = loop->repeatCounter;
      return true;
    }
  }
  return false;
}

// direct: -1 when the source gave a number, 0 or 1 when it answers the condition itself.
bool ProtIf::readOperand(const QByteArray& src, const QByteArray& item, bool left, double* value, int* direct) {
  *direct = -1;
  // A return of false means that the operand could not be read, and execute() then takes the whole
  // condition as false, whatever the operator.
  int n = 0;
  if (src == "ADC" || src == "Digital In") {
    if (!ItemNumber(item, &n) || n < 0) return false;
    if (gapFreeBlocked()) {
      // The note says the protocol ends: stop it rather than go on in another branch.
      PState::SetStop();
      return false;
    }
    // The inputs are refreshed right before they are read, so the condition doesn't judge a
    // reading left from an earlier step.
    IOPorts::RefreshMonitors(0, true, false, false, false);
    const AmplLink::Vars& io = AmplLink::vars();
    // For a digital input the bit is shifted down and masked: with digitalIn at 5, binary 101,
    // inputs 0 and 2 read 1 and input 1 reads 0. The test against 16 comes first, so a large item
    // number never reaches the shift.
    if (src == "ADC") *value = n < kAdInputs ? io.adMonitor[n] : 0.0;
    else *value = n < 16 && (io.digitalIn >> n) & 1 ? 1.0 : 0.0;
    return true;
  }
  if (src == "Parameter") {
    // An unknown name gives -1 and is refused here, before it could reach the hook as a parameter
    // number.
    const int kind = ProtParameterNames().indexOf(item);
    if (kind < 0 || !editor || !editor->hooks.monitorValue) return false;
    return editor->hooks.monitorValue(kind, value);
  }
  if (src == "Analysis") {
    // Without the hook the value is NaN, not a failure: "invalid" then holds, as does "<>", while
    // the order comparisons, "=" and MOD do not.
    if (!ItemNumber(item, &n)) return false;
    *value = editor && editor->hooks.analysisResult ? editor->hooks.analysisResult(n)
                                                    : std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (src == "Value") {
    if (!ItemNumber(item, &n) || n < 1 || n > kValueRegisters) return false;
    *value = Setup::value(n - 1);
    return true;
  }
  // On the right side TRUE and FALSE are the numbers 1 and 0 to compare with. On the left, further
  // down, the same words answer the whole condition through direct.
  if (!left) {
    if (src == "Number") {
      if (!hasParam(ifNumber)) return false;
      *value = param(ifNumber).toDouble();
    } else if (src == "TRUE") {
      *value = 1;
    } else if (src == "FALSE") {
      *value = 0;
    } else {
      *value = 0;
    }
    return true;
  }
  if (src == "TRUE" || src == "FALSE") {
    *direct = src == "TRUE";
  } else if (src == "Key") {
    const QKeySequence last = editor ? editor->lastKey() : QKeySequence();
    // Both sequences must hold a key. Two empty sequences are equal in Qt, so without the tests a
    // step with no key set would hold as long as no key had been pressed.
    const QKeySequence want =
        QKeySequence::fromString(QString::fromUtf8(param(ifLineInput).toByteArray()), QKeySequence::PortableText);
    *direct = !last.isEmpty() && !want.isEmpty() && last == want;
  } else if (src == "Icon Value") {
    QList<QByteArray> parts;
    for (const QByteArray& p : param(ifIconEdit).toByteArray().split(' '))
      if (!p.isEmpty()) parts << p;
    // The text must be exactly two words, which are joined by an underscore to the name of the
    // action: "Win Gain" looks up "Win_Gain". Any other number of words makes the condition false.
    if (parts.size() != 2 || !actions) return false;
    Action* a = actions->actionOf(parts[0].simplified() + '_' + parts[1].simplified()).data();
    if (!a) return false;
    // A menu item counts only when it can be checked.
    if (a->widgetType() == Action::menu && !a->isCheckable()) return false;
    return numericControlValue(a, value);
  } else if (src == "Repeat Count") {
    return loopCount(false, value, nullptr);
  } else if (src == "Sweep Count") {
    return loopCount(true, value, nullptr);
  } else if (src == "Last Sweep") {
    // Outside a Repeat Sweeps loop, or in one without a Sweep step, loopCount() fails and the
    // answer is plainly false.
    bool last = false;
    *direct = loopCount(true, nullptr, &last) && last;
  } else if (src == "Sweep Aborted") {
    *direct = editor && editor->hooks.sweepAborted && editor->hooks.sweepAborted();
  } else if (src == "Break Alert") {
    // Labels of blanks alone count as empty and give way to "Break" and "Continue". The condition
    // holds when the user's choice returns 1; without an Alert instance the answer is 0, so the
    // protocol does not take the branch.
    const QString breakText = QString::fromUtf8(param(ifBreakEdit).toByteArray()).trimmed();
    const QString contText = QString::fromUtf8(param(ifContEdit).toByteArray()).trimmed();
    Alert* alert = Alert::Instance();
    const int answer = alert ? alert->choice(QString::fromUtf8(param(ifIconEdit).toByteArray()),
                                             breakText.isEmpty() ? QStringLiteral("Break") : breakText, QString(),
                                             contText.isEmpty() ? QStringLiteral("Continue") : contText, 1)
                             : 0;
    *direct = answer == 1;
  } else if (src == "Series Name") {
    // The step's text is UTF-8; the series label is Latin-1.
    const QByteArray name = Tree::labelBytes(QString::fromUtf8(param(ifIconEdit).toByteArray()));
    const TreeNode series = PulsTree::CurrentSeries();
    // With no current series or no name both operators give false, "contains not" included.
    if (!series || name.isEmpty()) {
      *direct = 0;
    } else {
      // The label is compared as a whole under both operators, so "Test" does not match a series
      // named "Test2".
      const bool equal = Tree::nodeLabel(series) == name;
      *direct = param(ifOperator).toByteArray() == "contains not" ? !equal : equal;
    }
  } else {
    *direct = 0;
  }
  return true;
}

bool ProtIf::execute() {
  // A false result means "don't take this branch" for a skipped step, an empty one and one whose
  // operands can't be read alike; the caller can't tell them apart from a condition that does not
  // hold.
  if (skipped || params.isEmpty() || !hasParam(ifCondLeftSource)) return false;
  double l = 0;
  double r = 0;
  int direct = -1;
  if (!readOperand(param(ifCondLeftSource).toByteArray(), param(ifCondLeft).toByteArray(), true, &l, &direct))
    return false;
  if (direct >= 0) return direct == 1;
  if (!hasParam(ifOperator)) return false;
  const QByteArray op = param(ifOperator).toByteArray();
  // Handled before the right source is asked for, because such a line has none. Infinity counts as
  // invalid along with NaN.
  if (op == "invalid") return !std::isfinite(l);
  if (!hasParam(ifCondRightSource)) return false;
  const QByteArray rsrc = param(ifCondRightSource).toByteArray();
  int ignored = -1;
  if (!readOperand(rsrc, param(ifCondRight).toByteArray(), false, &r, &ignored)) return false;
  if (op == ">") return l > r;
  if (op == "<") return r > l;
  if (op == "ABS >") return std::fabs(l) > r;
  if (op == "ABS <") return r > std::fabs(l);
  // True when the left value is a whole multiple of the right: 6 MOD 3 leaves 0 and holds, 7 MOD 3
  // leaves 1 and does not, and a left value of 0 holds. The lower limit on the right operand keeps
  // a division by zero out.
  if (op == "MOD") return std::isfinite(l) && std::isfinite(r) && r > 0.999 && std::fmod(l, r) == 0;
  if (op != "=" && op != "<>") return false;
  bool equal = false;
  // The kind of comparison follows the right source. A digital input on the left compared with a
  // Number on the right therefore still needs a tolerance.
  if (rsrc != "Digital In" && rsrc != "TRUE" && rsrc != "FALSE") {
    if (!hasParam(ifTolerance)) return false;
    // The limit itself is inside, and the sign of the tolerance doesn't matter: with 1.25, 1 and a
    // tolerance of 0.25 the difference is 0.25 and "=" holds.
    const bool within = std::fabs(r - l) <= std::fabs(param(ifTolerance).toDouble());
    return op == "=" ? within : !within;
  }
  equal = RelativeEqual(l, r);
  return op == "=" ? equal : !equal;
}

// ---------------------------------------------------------------- panel

void ProtIf::fillItemList(ListBox* list, const QString& source, const QString& current) {
  if (!list) return;
  // Emptying and filling a list changes its current text. With the signals blocked, those passing
  // states don't reach the slots that write the parameters.
  const bool was = list->blockSignals(true);
  list->clear();
  QStringList items;
  auto numbered = [&items](const char* stem, int from, int to) {
    for (int k = from; k <= to; ++k) items << QString::fromLatin1(stem) + QString::number(k);
  };
  // The items must be spelled just as parse() stores them, because the search below is exact and
  // minds the case.
  if (source == QLatin1String("ADC")) numbered("AD-", 0, 7);
  else if (source == QLatin1String("Digital In")) numbered("DigIn-", 0, 15);
  else if (source == QLatin1String("Parameter"))
    for (const QByteArray& n : ProtParameterNames()) items << QString::fromLatin1(n);
  else if (source == QLatin1String("Analysis")) numbered("Function-", 1, Setup::onlineResults());
  else if (source == QLatin1String("Value")) numbered("Value-", 1, Settings::values().shownListValues);
  for (const QString& item : items) list->addItem(item);
  list->blockSignals(was);
  if (list->count() == 0) return;
  if (current.isEmpty()) {
    list->setCurrentIndex(0);
  } else {
    // An item that the list doesn't offer is not selected, and the list stays on the entry it has.
    const int at = list->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) list->setCurrentText(current);
  }
}

// The texts offered here are also the values that execute() compares with and condition() writes,
// so changing one means changing it in those places too.
void ProtIf::fillOperatorList(const QString& leftSource) {
  if (!ui) return;
  ListBox* list = ui->ifOperator;
  const bool was = list->blockSignals(true);
  list->clear();
  if (leftSource == QLatin1String("Batch Command") || leftSource == QLatin1String("Serial Command") ||
      leftSource == QLatin1String("Series Name"))
    list->addItems({QStringLiteral("contains"), QStringLiteral("contains not")});
  else
    list->addItems({QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("ABS >"), QStringLiteral("ABS <"),
                    QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("MOD"), QStringLiteral("invalid")});
  list->blockSignals(was);
  if (list->count() == 0) return;
  const QString op = QString::fromUtf8(param(ifOperator).toByteArray());
  if (op.isEmpty()) list->setCurrentIndex(0);
  else if (list->findText(op, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) list->setCurrentText(op);
}

// Must name the controls that bindPanel() connects, since unbindPanel() goes through this list;
// one left out would keep sending its changes to a step no longer shown. The caller has to make
// sure that ui is set.
QList<QWidget*> ProtIf::pageWidgets() const {
  return {ui->ifCondLeftSource, ui->ifCondRightSource, ui->ifLineInput, ui->ifOperator, ui->ifCondLeft,
          ui->ifCondRight, ui->ifIconEdit, ui->ifBreakEdit, ui->ifContEdit, ui->ifTolerance, ui->ifNumber};
}

// Lays out the page for the left source in the parameters, not the one in the list box, so the
// parameter must be stored first. Visibility is settled before the lists and values are filled,
// because the later steps ask which controls are hidden.
void ProtIf::leftSourceChanged() {
  if (!ui) return;
  const QByteArray src = param(ifCondLeftSource).toByteArray();
  // Cleared for every source, then set again for "Icon Value", so that icon names are not proposed
  // for an alert title or a series name.
  ui->ifIconEdit->setCompleter(nullptr);
  // The gap in the left operand's row opens only for sources that show an item list there.
  const auto setGap = [this](bool open) {
    if (!ui->ifRow2Spacer) return;
    if (open)
      ui->ifRow2Spacer->changeSize(20, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    else
      ui->ifRow2Spacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A spacer that is already in a layout does not take effect with its new size until the layout
    // is invalidated.
    if (ui->horizontalLayout30) ui->horizontalLayout30->invalidate();
  };
  setGap(false);
  enum Row { Item, RightSource, Operator, Key, Icon, Alert };
  // All rows start out hidden; a source turns on those it needs, and one that answers by itself
  // leaves them off.
  bool show[6] = {};
  QString placeholder;
  if (src == "ADC" || src == "Digital In" || src == "Parameter" || src == "Analysis" || src == "Value") {
    show[Item] = show[RightSource] = show[Operator] = true;
  } else if (src == "Key") {
    show[Key] = true;
  } else if (src == "Icon Value") {
    show[RightSource] = show[Operator] = show[Icon] = true;
    placeholder = QStringLiteral("Icon Name");
    if (ui->macroEdit->completer()) ui->ifIconEdit->setCompleter(ui->macroEdit->completer());
  } else if (src == "Repeat Count" || src == "Sweep Count") {
    show[RightSource] = show[Operator] = true;
  } else if (src == "Last Sweep" || src == "Sweep Aborted" || src == "TRUE" || src == "FALSE") {
  } else if (src == "Break Alert") {
    show[Icon] = show[Alert] = true;
    placeholder = QStringLiteral("Alert Title");
  } else if (src == "Batch Command" || src == "Serial Command" || src == "Series Name") {
    show[Operator] = show[Icon] = true;
    if (src == "Series Name") placeholder = QStringLiteral("Series Name");
  } else {
    return;  // the page keeps what it shows
  }
  // Opens for a source with a right operand and no name field, so for the two counts as well as
  // the item lists.
  setGap(show[RightSource] && !show[Icon]);
  ui->ifCondLeft->setVisible(show[Item]);
  ui->ifCondRightSource->setVisible(show[RightSource]);
  ui->ifOperator->setVisible(show[Operator]);
  ui->ifLineInput->setVisible(show[Key]);
  ui->ifIconEdit->setVisible(show[Icon]);
  if (show[Icon]) ui->ifIconEdit->setPlaceholderText(placeholder);
  for (QWidget* w : {static_cast<QWidget*>(ui->ifBreakBtnH), static_cast<QWidget*>(ui->ifBreakEdit),
                     static_cast<QWidget*>(ui->ifContBtnH), static_cast<QWidget*>(ui->ifContEdit)})
    w->setVisible(show[Alert]);

  if (show[Item]) fillItemList(ui->ifCondLeft, QString::fromUtf8(src), QString::fromUtf8(param(ifCondLeft).toByteArray()));
  if (show[Operator]) {
    fillOperatorList(QString::fromUtf8(src));
  } else {
    ui->ifTolerance->hide();
    ui->ifToleranceH->hide();
  }
  if (show[RightSource]) {
    const QString right = QString::fromUtf8(param(ifCondRightSource).toByteArray());
    if (ui->ifCondRightSource->findText(right, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
      ui->ifCondRightSource->setCurrentText(right);
    // This goes on to operatorChanged(), which settles the tolerance, so the operator's visibility
    // and list have to be ready by now.
    rightSourceChanged();
  } else {
    // Without a right operand there is nothing to compare within a tolerance.
    ui->ifCondRight->hide();
    ui->ifNumber->hide();
    ui->ifTolerance->hide();
    ui->ifToleranceH->hide();
  }
  if (show[Key])
    ui->ifLineInput->setKeySequence(QKeySequence::fromString(QString::fromUtf8(param(ifLineInput).toByteArray()),
                                                             QKeySequence::PortableText));
  const std::pair<QLineEdit*, const QByteArray*> texts[] = {
      {ui->ifIconEdit, &ifIconEdit}, {ui->ifBreakEdit, &ifBreakEdit}, {ui->ifContEdit, &ifContEdit}};
  for (const auto& t : texts)
    if (!t.first->isHidden()) {
      t.first->setText(QString::fromUtf8(param(*t.second).toByteArray()));
      // A long text is shown from its beginning instead of its end.
      t.first->setCursorPosition(0);
    }
  // Set last, because the right source and the operator have decided just above whether these
  // boxes are in use.
  if (!ui->ifNumber->isHidden()) ui->ifNumber->setValue(param(ifNumber).toDouble());
  if (!ui->ifTolerance->isHidden()) ui->ifTolerance->setValue(param(ifTolerance).toDouble());
}

void ProtIf::rightSourceChanged() {
  if (!ui) return;
  const QByteArray src = param(ifCondRightSource).toByteArray();
  const bool item = src == "ADC" || src == "Digital In" || src == "Parameter" || src == "Analysis" || src == "Value";
  ui->ifCondRight->setVisible(item);
  ui->ifNumber->setVisible(src == "Number");
  if (item) fillItemList(ui->ifCondRight, QString::fromUtf8(src), QString::fromUtf8(param(ifCondRight).toByteArray()));
  // Has to follow the two visibility calls above: "invalid" may hide again what the right source
  // has just shown.
  if (!ui->ifOperator->isHidden()) operatorChanged();
}

void ProtIf::operatorChanged() {
  if (!ui) return;
  const QByteArray op = param(ifOperator).toByteArray();
  const QString l = ui->ifCondLeftSource->currentText();
  const QString r = ui->ifCondRightSource->currentText();
  // "invalid" asks about the left value alone, so the right operand goes away. For an icon value
  // and the two counts it stays on the page.
  if (op == "invalid" && l != QLatin1String("Icon Value") && l != QLatin1String("Repeat Count") &&
      l != QLatin1String("Sweep Count")) {
    ui->ifCondRightSource->hide();
    ui->ifCondRight->hide();
    ui->ifNumber->hide();
  } else if (op != "contains" && op != "contains not") {
    ui->ifCondRightSource->show();
    if (r == QLatin1String("Number")) {
      ui->ifNumber->show();
      ui->ifCondRight->hide();
    } else if (r != QLatin1String("TRUE") && r != QLatin1String("FALSE")) {
      ui->ifNumber->hide();
      ui->ifCondRight->show();
    }
  }
  // The same cases in which execute() demands a tolerance. If the two went apart, the user could
  // set a comparison that never holds, with no field to put it right.
  const bool tolerance = (op == "=" || op == "<>") && r != QLatin1String("Digital In") &&
                         r != QLatin1String("TRUE") && r != QLatin1String("FALSE");
  ui->ifTolerance->setVisible(tolerance);
  ui->ifToleranceH->setVisible(tolerance);
}

void ProtIf::panelToParams() {
  if (!ui) return;
  auto text = [this](QWidget* w, const QByteArray& name, const QString& value) {
    // The test is isHidden() and not isVisible(): a control on a page that isn't on screen is not
    // visible, yet it is not hidden either, and its parameter must stay.
    if (w->isHidden()) params.remove(name);
    else params.insert(name, value.toUtf8());
  };
  text(ui->ifCondLeftSource, ifCondLeftSource, ui->ifCondLeftSource->currentText());
  text(ui->ifCondLeft, ifCondLeft, ui->ifCondLeft->currentText());
  text(ui->ifCondRightSource, ifCondRightSource, ui->ifCondRightSource->currentText());
  text(ui->ifCondRight, ifCondRight, ui->ifCondRight->currentText());
  text(ui->ifOperator, ifOperator, ui->ifOperator->currentText());
  text(ui->ifLineInput, ifLineInput, ui->ifLineInput->keySequence().toString(QKeySequence::PortableText));
  text(ui->ifIconEdit, ifIconEdit, ui->ifIconEdit->text());
  // The two numbers are stored as doubles rather than text, since condition() and execute() read
  // them so. The break and continue labels are not collected here; their own slots store them.
  for (const auto& box : {std::make_pair(ui->ifNumber, &ifNumber), std::make_pair(ui->ifTolerance, &ifTolerance)}) {
    if (box.first->isHidden()) params.remove(*box.second);
    else params.insert(*box.second, box.first->value());
  }
}

template <typename F>
void ProtIf::adaptPanel(F adapt) {
  // Changing lists and boxes in adapt() fires the slots of this same step, which return while the
  // flag is set. The final state is then collected in one pass, and line and model item are
  // updated once from complete parameters.
  m_adapting = true;
  adapt();
  panelToParams();
  m_adapting = false;
  render();
  updateModelItem();
}

void ProtIf::showPanel() { showPage(ProtocolForm::PageIf, true); }

void ProtIf::fillPanel() {
  if (ui && hasParam(ifCondLeftSource)) {
    // Loading a step into the page must not change it, so the slots are held off as in
    // adaptPanel(), but nothing is collected from the panel afterwards.
    m_adapting = true;
    ui->ifCondLeftSource->show();
    ui->ifCondLeftSource->setCurrentText(QString::fromUtf8(param(ifCondLeftSource).toByteArray()));
    leftSourceChanged();
    m_adapting = false;
  }
  ProtEvent::fillPanel();
}

// A control connected here also belongs in pageWidgets(), or unbindPanel() would not release it.
void ProtIf::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->ifCondLeftSource, &QComboBox::currentTextChanged, this, &ProtIf::stackToParam_ifCondLeftSource);
  connect(ui->ifCondRightSource, &QComboBox::currentTextChanged, this, &ProtIf::stackToParam_ifCondRightSource);
  connect(ui->ifOperator, &QComboBox::currentTextChanged, this, &ProtIf::stackToParam_ifOperator);
  connect(ui->ifCondLeft, &QComboBox::currentTextChanged, this, &ProtIf::stackToParam_ifCondLeft);
  connect(ui->ifCondRight, &QComboBox::currentTextChanged, this, &ProtIf::stackToParam_ifCondRight);
  connect(ui->ifLineInput, &KeySeqEdit::sigNewSequence, this, &ProtIf::stackToParam_ifLineInput);
  connect(ui->ifIconEdit, &QLineEdit::textChanged, this, &ProtIf::stackToParam_ifIconEdit);
  connect(ui->ifBreakEdit, &QLineEdit::textChanged, this, &ProtIf::stackToParam_ifBreakEdit);
  connect(ui->ifContEdit, &QLineEdit::textChanged, this, &ProtIf::stackToParam_ifContEdit);
  connect(ui->ifTolerance, &DragBox::sigRValueChanged, this, &ProtIf::stackToParam_ifTolerance);
  connect(ui->ifNumber, &DragBox::sigRValueChanged, this, &ProtIf::stackToParam_ifNumber);
}

void ProtIf::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  // Cuts the connections from these controls to this step and leaves those to other receivers in
  // place.
  for (QWidget* w : pageWidgets()) disconnect(w, nullptr, this, nullptr);
}

void ProtIf::stackToParam_ifCondLeftSource(const QString& text) {
  if (m_adapting) return;
  // Stored before the page is rearranged, because leftSourceChanged() reads the source from the
  // parameters. The right source and the operator below follow the same order.
  params.insert(ifCondLeftSource, text.toUtf8());
  adaptPanel([this] { leftSourceChanged(); });
}
void ProtIf::stackToParam_ifCondRightSource(const QString& text) {
  if (m_adapting) return;
  params.insert(ifCondRightSource, text.toUtf8());
  adaptPanel([this] { rightSourceChanged(); });
}
void ProtIf::stackToParam_ifOperator(const QString& text) {
  if (m_adapting) return;
  params.insert(ifOperator, text.toUtf8());
  adaptPanel([this] { operatorChanged(); });
}
void ProtIf::stackToParam_ifCondLeft(const QString& text) {
  // An item changes no visibility, so it is stored directly without rearranging the page; the flag
  // drops changes that the page makes itself.
  if (!m_adapting) stackToParam(ifCondLeft, text.toUtf8());
}
void ProtIf::stackToParam_ifCondRight(const QString& text) {
  if (!m_adapting) stackToParam(ifCondRight, text.toUtf8());
}
void ProtIf::stackToParam_ifLineInput(const QKeySequence& key) {
  if (!m_adapting) stackToParam(ifLineInput, key.toString(QKeySequence::PortableText).toUtf8());
}
void ProtIf::stackToParam_ifIconEdit(const QString& text) {
  if (!m_adapting) stackToParam(ifIconEdit, text.toUtf8());
}
void ProtIf::stackToParam_ifBreakEdit(const QString& text) {
  if (!m_adapting) stackToParam(ifBreakEdit, text.toUtf8());
}
void ProtIf::stackToParam_ifContEdit(const QString& text) {
  if (!m_adapting) stackToParam(ifContEdit, text.toUtf8());
}
// True means that the value was turned down and the caller must not store it. The test is the one
// parse() uses, so a number accepted here can be read again from the line.
bool ProtIf::numberRefused(DragBox* box, const QByteArray& name, double value) {
  if (ProtLineNumberKept(value, numberDigits())) return false;
  // The line could not give the number back: it keeps its former value, and the user is
  // told the range that the line holds.
  const double top = 999e15;
  // The range shown is the narrower of the box's limits and the line's. The box limits are divided
  // by its guiFactor() first; without a box the line's limits stand alone.
  const double low = std::max(-top, box ? box->minimum() / box->guiFactor() : -top);
  const double high = std::min(top, box ? box->maximum() / box->guiFactor() : top);
  if (box) {
    // Putting the old value back would otherwise call the slot again from within itself. The block
    // ends with these braces, before the message is shown.
    const QSignalBlocker block(box);
    box->setValue(param(name).toDouble());
  }
  const QByteArray message = "Parameter must be a double between " + Decode::engineering(low, 6, true).simplified() +
                             " and " + Decode::engineering(high, 6, true).simplified();
  Alert::Ok(message.constData());
  return true;
}
void ProtIf::stackToParam_ifTolerance(double value) {
  if (!m_adapting && !numberRefused(ui ? ui->ifTolerance : nullptr, ifTolerance, value))
    stackToParam(ifTolerance, value);
}
void ProtIf::stackToParam_ifNumber(double value) {
  if (!m_adapting && !numberRefused(ui ? ui->ifNumber : nullptr, ifNumber, value)) stackToParam(ifNumber, value);
}
// Skipping an IF takes its ELSE IF and ELSE branches along, and clearing the skip brings them
// back. An ELSE IF shares this slot but changes itself alone, which the test of the type ensures.
void ProtIf::stackToParam_skip(bool on) {
  setSkip(on);
  if (type != evIf || !model) return;
  // The editor's current index is used if it really holds this step; otherwise the model is
  // searched for it.
  QModelIndex own = editor && model->eventAt(editor->eventIndex) == this ? QModelIndex(editor->eventIndex)
                                                                         : model->indexOfEvent(this);
  if (!own.isValid()) return;
  for (int r = own.row() + 1; r < model->rowCount(own.parent()); ++r) {
    const QModelIndex row = model->index(r, 0, own.parent());
    ProtEvent* e = model->eventAt(row);
    // The branches are the siblings right after the IF, so the first row of another kind ends the
    // chain. With an IF in row 2, ELSE IF in 3, ELSE in 4 and a Repeat in 5, rows 3 and 4 change,
    // and a later ELSE of another IF is left alone.
    if (!e || (e->type != evElseIf && e->type != evElse)) break;
    e->setSkip(on, row);
  }
}
