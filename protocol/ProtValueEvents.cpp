/*
 * Implements three kinds of protocol step: one that computes a value into a register, one that
 * writes a control's value to the notebook or an alert, and one that shows or hides a window. Each
 * step reads its text line into params, and render builds the line again from those params, so the
 * two must agree on every word. The panel code copies params into the widgets and connects their
 * signals to slots that store each change through stackToParam. When the protocol runs, execute
 * works from params alone and not from the line. Params that name a control hold it with spaces,
 * while the action pool is searched with the first two words joined by an underscore.
 */
#include "protocol/ProtValueEvents.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/IOPorts.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreDialog.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/Decode.h"
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"
#include "base/LegacyText.h"
#include "base/LinkRegister.h"
#include "base/NumberParse.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtIf.h"
#include "protocol/ProtMacro.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <cmath>

// One table for the whole program, built on first use. It is returned by reference so that its two
// functions can be replaced, and execute tests each one before the call.
ProtValueDisplay& ProtValueDisplays() {
  static ProtValueDisplay table{[](int index) { IOPorts::ShowValue(index); },
                                [] { IOPorts::RefreshUserParameters(); }};
  return table;
}
QG_LINK_TABLE("ProtValueDisplays", &ProtValueDisplays(), showValueRegister, showUserValues);

// Returns null for a type that is not handled here, so the caller must test the result.
ProtEvent* MakeValueEvent(ProtEventType type, const QByteArray& line, QObject* parent) {
  switch (type) {
    case evSetValue: return new ProtSetValue(line, parent);
    case evWriteValue: return new ProtWriteValue(line, parent);
    case evShowDialog: return new ProtShowDialog(line, parent);
    default: return nullptr;
  }
}

namespace {

// The line words of the five operations of a source group, and of "modulo".
const char* const kValueWords[] = {"= ", "INC ", "DEC ", "MUL ", "DIV ", "MOD "};
// Indexed by the second operation minus 1, since 0 means that there is none.
const char* const kSecondWords[] = {"copy to ", "add to ", "multiply to "};

// These numbers are the rows of the valueOperation1 box as well as the stored parameter, so they
// cannot be reordered on their own. From kItem to kAnalysis each source has five codes in the
// order =, INC, DEC, MUL, DIV: 13 is kParam + 1, which adds a parameter. A plain number uses 0 to
// 4 in the same order.
enum Code {
  kNumber = 0, kModulo = 5, kKeep = 6, kItem = 7, kParam = 12, kValue = 17, kAnalysis = 22,
  kEquation = 27, kInput = 28, kBatch = 29
};

// The statement after the keyword: the line split at ":", empty pieces dropped, the first
// dropped and the rest joined again, so later colons stay in the statement.
bool Statement(const QByteArray& text, QByteArray* statement) {
  // "Value: Value-1 = a:b" gives "Value-1 = a:b". The "#" of a skipped line belongs to the keyword
  // piece and goes with it.
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  // A keyword with nothing after it has no statement. The output is then left untouched.
  if (pieces.size() < 2) return false;
  pieces.removeFirst();
  *statement = pieces.join(':').simplified();
  // Runs of white space become one space, so the callers can split at ' ' without getting empty
  // tokens.
  return true;
}

// The result 1 to 3 is stored as valueOperation2 and is also the row of that box; 0 means the word
// is no second operation.
int SecondOperation(const QByteArray& word) {
  if (word == "copy") return 1;
  if (word == "add") return 2;
  if (word == "multiply") return 3;
  return 0;
}

// Both spellings are read; itemText writes the second one for an empty name.
bool Undefined(const QByteArray& token) { return token == "UNDEFINED" || token == "Undefined"; }

// "Value-N" with N 1..32 or "User-N" with N 1..10: the register or user value, 0-based.
bool TargetIndex(const QByteArray& target, bool* user, int* index) {
  // "Value-32" gives index 31, and "Value-33" is refused. The range test protects the fixed arrays
  // that execute indexes with the result.
  QByteArray number;
  int limit = 0;
  if (target.startsWith("Value-")) {
    number = target.mid(6);
    limit = Settings::kValues;
    *user = false;
  } else if (target.startsWith("User-")) {
    number = target.mid(5);
    limit = Settings::kUserParams;
    *user = true;
  } else {
    return false;
  }
  bool ok = false;
  const int n = number.toInt(&ok, 10);
  if (!ok || n < 1 || n > limit) return false;
  *index = n - 1;
  return true;
}

// False as well while no application object exists.
bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

}  // namespace

// ====================================================================== Set Value

ProtSetValue::ProtSetValue(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  // After parse has filled the parameters, render writes the line in its standard form. The
  // connection comes last because it does not depend on either.
  type = evSetValue;
  title = "Set Value";
  parse(text);
  render();
  connectResult();
}

// Signal connections do not pass to a copied object, so the copy needs its own.
ProtSetValue::ProtSetValue(const ProtSetValue& other) : ProtEvent(other) { connectResult(); }

void ProtSetValue::connectResult() {
  // Made once per step and kept: an equation confirmed after the panel moved on to another
  // step still reaches the step that asked for it.
  connect(this, &ProtEvent::sigEquationEditDone, this, &ProtSetValue::equationResult,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// The digits come from the panel's number field if there is one, otherwise 6. The rendered text of
// a number can therefore depend on whether a panel exists.
int ProtSetValue::numberDigits() const {
  return ui && ui->valueSourceNumber ? ui->valueSourceNumber->myDigits() : 6;
}

// Joins the tokens of a quoted name that was split at its spaces. The tokens "A and B", give the
// item A B, with last at the second of them. The result is false when the text does not start and
// end with a quote; last is set even then.
bool ProtSetValue::readItem(const QList<QByteArray>& tokens, int first, const QByteArray& firstText,
                            QByteArray* item, int* last) const {
  auto closed = [](QByteArray t) {
    if (t.endsWith(',')) t.chop(1);
    // The size test keeps a lone opening quote from counting as its own closing quote.
    return t.size() >= 2 && t.endsWith('"');
  };
  QByteArray gathered = firstText;
  int k = first;
  // Gathering ends at a "," or at the closing quote, so that a one-word item does not
  // swallow the second operation after it.
  while (!closed(gathered) && k + 1 < tokens.size()) {
    gathered += ' ' + tokens.at(++k);
    if (gathered.endsWith(',')) break;
  }
  *last = k;
  if (gathered.endsWith(',')) gathered.chop(1);
  if (gathered.size() < 2 || !gathered.startsWith('"') || !gathered.endsWith('"')) return false;
  const QByteArray inner = gathered.mid(1, gathered.size() - 2).simplified();
  QByteArray key = inner;
  key.replace(' ', '_');
  // A name known to the action pool is stored with spaces. Any other goes through the conversion
  // of ProtMacro and is accepted as that leaves it, so an unknown control alone does not make the
  // line unsupported.
  if (actions && actions->actionOf(key)) {
    *item = key.replace('_', ' ');
    return true;
  }
  QByteArray reference = gathered;
  ProtMacro::convertLegacyTarget(reference);
  *item = reference;
  return true;
}

// Sets a default for each parameter first, so that every early return leaves a full set for
// render. For Value-2 DEC "A B", add to "C D" the word DEC gives d = 2, the quoted source gives
// code 7 + 2 = 9 and last = 3, and the rest gives second operation 2 with the item C D. Text left
// over at the end marks the line unsupported.
void ProtSetValue::parse(const QByteArray& text) {
  unsupported = false;
  params.insert(valueTarget, QByteArray("Value-1"));
  params.insert(valueOperation1, 0);
  params.insert(valueSourceNumber, 0.0);
  params.insert(valueSourceItem, QByteArray());
  params.insert(valueSourceParam, QByteArray("I-mon"));
  params.insert(valueSourceValue, QByteArray("Value-1"));
  params.insert(valueSourceAnal, QByteArray("Analysis-1"));
  params.insert(valueSourceEq, QByteArray());
  params.insert(valueSourceInput, QByteArray());
  params.insert(valueOperation2, 0);
  params.insert(valueItem, QByteArray());

  // A line that cannot be read in full is marked unsupported: it then stays in the protocol
  // as an annotation with its own text instead of turning into "= 0.00".
  QByteArray statement;
  if (!Statement(text, &statement)) {
    unsupported = true;
    return;
  }
  const QList<QByteArray> t = statement.split(' ');
  const int n = t.size();
  if (n < 2) {
    unsupported = true;
    return;
  }
  // The target is only recognised here by its name; TargetIndex checks its number when the step
  // runs. "User_3" is stored as "User-3".
  if (t[0].contains("Value-")) {
    params.insert(valueTarget, t[0]);
  } else if (t[0].contains("User-") || t[0].contains("User_")) {
    params.insert(valueTarget, QByteArray(t[0]).replace("User_", "User-"));
  } else {
    unsupported = true;
    return;
  }

  // The item after "copy/add/multiply to" from token k on; false when it cannot be read.
  auto readTarget = [&](int k, int* last) {
    *last = k;
    if (k >= n) return false;
    // The item stays empty, which render writes as "Undefined" again, so such a line survives
    // reading and writing.
    if (Undefined(t[k])) return true;
    QByteArray item;
    if (!t[k].startsWith('"') || !readItem(t, k, t[k], &item, last)) return false;
    params.insert(valueItem, item);
    return true;
  };

  const QByteArray& word = t[1];
  // A line without an arithmetic word leaves the register as it is. "Value-1 keep" does nothing
  // more, while "Value-1 copy to ..." passes the register on to a control; both get the code
  // kKeep.
  if (word == "keep" || SecondOperation(word)) {
    params.insert(valueOperation1, int(kKeep));
    params.insert(valueOperation2, SecondOperation(word));
    if (word == "keep") {
      if (n > 2) unsupported = true;
      return;
    }
    int last = 2;
    // The text must be exactly the word, "to" and one item, with no token after the item.
    if (n < 4 || t[2] != "to" || !readTarget(3, &last) || last + 1 < n) unsupported = true;
    return;
  }
  // The position in kValueWords is the operation, 0 for "=" up to 5 for "MOD". It is added to the
  // first code of a source group below. The words carry a trailing space for render, hence the
  // trimming.
  int d = -1;
  for (int k = 0; k < 6; ++k)
    if (word == QByteArray(kValueWords[k]).trimmed()) d = k;
  if (d < 0 || n < 3) {
    unsupported = true;
    return;
  }
  const bool mod = d == 5;
  QByteArray src = t[2].simplified();
  if (src.endsWith(',')) src.chop(1);
  // A number, parameter, Value or analysis result followed by more than a second
  // operation is the start of an equation ("2 * 3").
  const bool more = n > 3 && !SecondOperation(t[3]);
  // Index of the last token the source has used. A branch that joins several tokens moves it on,
  // and the second operation is looked for right after it.
  int last = 2;
  double number = 0;
  // Only a plain number has a modulo code. MOD with another source marks the line unsupported and
  // leaves the default operation.
  auto group = [&](int base) {
    if (mod) unsupported = true;
    else params.insert(valueOperation1, base + d);
  };
  // The order of these tests matters: an equation is what remains when no simpler form fits, so
  // its test comes last.
  if (!more && ProtIsLineNumber(src, &number)) {
    params.insert(valueSourceNumber, number);
    params.insert(valueOperation1, mod ? int(kModulo) : d);
  } else if (src.startsWith('"')) {
    // A quoted token names a control even when its text holds a parameter name or "Input".
    QByteArray item;
    if (!readItem(t, 2, src, &item, &last)) {
      unsupported = true;
      return;
    }
    params.insert(valueSourceItem, item);
    group(kItem);
  } else if (!more && !translateParamName(src).isEmpty()) {
    params.insert(valueSourceParam, translateParamName(src));
    group(kParam);
  } else if (!more && src.contains("Value-")) {
    params.insert(valueSourceValue, src);
    group(kValue);
  } else if (!more && src.contains("Analysis-")) {
    params.insert(valueSourceAnal, src);
    group(kAnalysis);
  } else if (src.contains("Input")) {
    params.insert(valueOperation1, int(kInput));
    // A typed input is only ever assigned, so INC and the others have no code for it.
    if (d != 0) unsupported = true;
    if (n > 3 && t[3].startsWith("title=\"")) {
      // Skips the seven characters title=" and joins tokens until one ends in a quote or comma.
      // From title="Enter mV" the tokens give Enter and mV", joined and cut to Enter mV.
      QByteArray title = t[3].mid(7);
      last = 3;
      while (!title.endsWith(',') && !title.endsWith('"') && last + 1 < n) title += ' ' + t[++last];
      while (title.endsWith(',') || title.endsWith('"')) title.chop(1);
      params.insert(valueSourceInput, title);
    }
  } else if (src.contains("BatchCommValue")) {
    // The code is stored but the rest of the line is not read.
    params.insert(valueOperation1, int(kBatch));
    unsupported = true;
    return;
  } else if (Undefined(src)) {
    // An undefined source is a control with an empty name; valueSourceItem keeps its empty
    // default.
    group(kItem);
  } else {
    QByteArray equation = t[2];
    last = 2;
    for (;;) {
      // A comma ends the equation only at the end of the line or before a second operation. In
      // "f(1, 2), add to ..." the comma after 1 stays, because "2)," follows it, and the one
      // before "add" is cut off.
      if (equation.endsWith(',') && (last + 1 >= n || SecondOperation(t[last + 1]))) {
        equation.chop(1);
        break;
      }
      if (last + 1 >= n) break;
      equation += ' ' + t[++last];
    }
    params.insert(valueSourceEq, equation);
    params.insert(valueOperation1, int(kEquation));
    // An equation can only be assigned, so another operation cannot be kept.
    if (d != 0) unsupported = true;
  }
  // Nothing follows the source, so valueOperation2 keeps its default 0.
  if (last + 1 >= n) return;
  const int second = SecondOperation(t[last + 1]);
  if (!second) {
    unsupported = true;  // text after the source that no form of the line can keep
    return;
  }
  params.insert(valueOperation2, second);
  int itemLast = last + 2;
  // Expects "to" and then the item, three tokens past the source. Any gap or leftover text marks
  // the line unsupported.
  if (last + 2 >= n || t[last + 2] != "to" || !readTarget(last + 3, &itemLast) || itemLast + 1 < n)
    unsupported = true;
}

// An empty name becomes Undefined without quotes, which parse tells apart from a control of that
// name in quotes.
QByteArray ProtSetValue::itemText(const QByteArray& name) const {
  const QByteArray item = param(name).toByteArray();
  return item.isEmpty() ? QByteArray("Undefined") : '"' + item + '"';
}

// Writes the line from the parameters in the words that parse reads. If a required parameter is
// missing, the line ends at the part built so far.
void ProtSetValue::render() {
  QByteArray out = "Value: ";
  // Only a complete line gets the "#" of a skipped step.
  auto finish = [&](bool complete) { line = complete && skipped ? '#' + out : out; };
  if (!hasParam(valueTarget)) return finish(false);
  out += param(valueTarget).toByteArray() + ' ';
  if (!hasParam(valueOperation1)) return finish(false);
  const int code = param(valueOperation1).toInt();
  const int second = param(valueOperation2).toInt();
  if (code == kKeep) {
    if (!hasParam(valueOperation2)) return finish(false);
    if (second == 0) {
      out += "keep";
    } else if (second >= 1 && second <= 3) {
      if (!hasParam(valueItem)) return finish(false);
      out += kSecondWords[second - 1] + itemText(valueItem);
    }
    return finish(true);
  }
  if (code >= 0 && code <= kModulo) {
    if (!hasParam(valueSourceNumber)) return finish(false);
    out += kValueWords[code] + ProtLineNumber(param(valueSourceNumber).toDouble(), numberDigits());
  } else if (code >= kItem && code < kEquation) {
    // Splits the code into source and operation. Code 18 gives (18 - 7) / 5 = 2, the Value source,
    // and 11 % 5 = 1, the word INC.
    const int group = (code - kItem) / 5;
    const QByteArray* names[] = {&valueSourceItem, &valueSourceParam, &valueSourceValue, &valueSourceAnal};
    const QByteArray& name = *names[group];
    out += kValueWords[(code - kItem) % 5];
    // A missing control name is allowed, because itemText has a text for it; the other sources
    // have none.
    if (!hasParam(name) && group != 0) return finish(false);
    if (group == 0) out += itemText(name);
    else if (group == 1) out += translateParamName(param(name).toByteArray());
    else out += param(name).toByteArray();
  } else if (code == kEquation) {
    out += '=';
    const QByteArray eq = param(valueSourceEq).toByteArray();
    if (!eq.isEmpty()) out += ' ' + eq;
  } else if (code == kInput) {
    out += "= Input";
    const QByteArray title = param(valueSourceInput).toByteArray();
    // The title is written in the same form that parse cuts apart, and left out when empty.
    if (!title.isEmpty()) out += ", title=\"" + title + '"';
  } else if (code == kBatch) {
    out += "= BatchCommValue";
  }
  // The comma before the second operation is what ends an equation when the line is read back.
  if (second >= 1 && second <= 3) out += QByteArray(", ") + kSecondWords[second - 1] + itemText(valueItem);
  finish(true);
}

// ---- run

bool ProtSetValue::readIcon(const QByteArray& name, double* value) const {
  // Reads a control as a number. The first two words of the name form the key, so "A B" looks up
  // A_B; a name with fewer words fails.
  QList<QByteArray> pieces;
  for (const QByteArray& p : name.split(' '))
    if (!p.isEmpty()) pieces << p;
  if (pieces.size() < 2 || !actions) return false;
  Action* a = actions->actionOf(pieces[0].simplified() + '_' + pieces[1].simplified()).data();
  if (!a) return false;
  *value = 0;
  if (numericControlValue(a, value)) return true;
  switch (a->widgetType()) {
    case Action::label: case Action::framednumber: case Action::framedbool: case Action::edittext: {
      // Text controls hold their number as text, so it is cleaned and parsed.
      QString text = LegacyTextToString(a->widgetText(0)).trimmed();
      // "5.0 mV": the unit goes, the prefix letter before it stays.
      auto unitLike = [](QChar c) { return !c.isDigit() && c != QLatin1Char('.'); };
      // The last character goes only when the one before it is neither digit nor point. "5.0 mV"
      // becomes "5.0 m", while "5m" keeps its letter because a digit stands before it.
      if (text.size() >= 2 && unitLike(text.at(text.size() - 1)) && unitLike(text.at(text.size() - 2)))
        text.chop(1);
      return TextToReal(StringToLegacyText(text), value) == -1;
    }
    default:
      return true;
  }
}

// Passes the new value on to a control, with mode 1 copying, 2 adding and 3 multiplying. The
// control's type decides which modes are possible and which variant type fastUpdate gets. A
// refused value leaves the control unchanged and returns false.
bool ProtSetValue::copyToItem(double v) const {
  const int mode = param(valueOperation2).toInt();
  QList<QByteArray> pieces;
  for (const QByteArray& p : param(valueItem).toByteArray().split(' '))
    if (!p.isEmpty()) pieces << p;
  if (pieces.size() < 2 || !actions) return false;
  const QByteArray key = pieces[0].simplified() + '_' + pieces[1].simplified();
  Action* a = actions->actionOf(key).data();
  if (!a) return false;
  switch (a->widgetType()) {
    case Action::switchButton: case Action::radiobutton: case Action::checkbox: case Action::menu:
    case Action::framedbool:
      // On/off controls can only be set; adding or multiplying has no meaning for them.
      if (mode != 1) return false;
      actions->fastUpdate(key, bool(v != 0));  // NaN counts as not 0
      return true;
    case Action::multicheck: {
      // Written as a negated range so that NaN, which fails every comparison, is refused too.
      if (!(v >= 0 && v <= 65535)) return false;
      ushort w = 0;
      if (!a->legacyBits(w)) w = a->multiCheckValue();
      // The fraction is cut off before the arithmetic: 3.7 added to a word of 5 gives 8. The
      // 64-bit type holds even 65535 * 65535, so the range test below sees the true result.
      const qint64 x = qint64(v);
      const qint64 result = mode == 1 ? x : mode == 2 ? x + w : mode == 3 ? x * w : 0;
      // A word past 16 bits would wrap round to a different bit pattern.
      if (result < 0 || result > 65535) return false;
      actions->fastUpdate(key, QVariant::fromValue(ushort(result)));
      return true;
    }
    case Action::label: case Action::edittext:
      if (mode != 1) return false;
      // Labels and edit fields take formatted text, unlike the framed number below, which takes
      // the number itself.
      actions->fastUpdate(key, Decode::engineering(v, 12, true));
      return true;
    case Action::framednumber:
      if (mode != 1) return false;
      actions->fastUpdate(key, v);
      return true;
    case Action::drag: {
      double d = 0;
      // The legacy value is preferred, and the control's own value is used only when there is
      // none. The list and multicheck cases do the same.
      if (!a->legacyReal(d)) d = a->dragValue();
      if (mode == 1) actions->fastUpdate(key, v);
      else if (mode == 2) actions->fastUpdate(key, d + v);
      else if (mode == 3) actions->fastUpdate(key, d * v);
      return true;
    }
    case Action::list: {
      // Converting a double that does not fit into an int is undefined in C++, so the input is
      // tested here and the result again before the cast. NaN fails both tests.
      if (!(v >= 0 && v <= 2147483647.0)) return false;
      int i = 0;
      if (!a->legacyListIndex(i)) i = a->listIndex();
      const double result = mode == 1 ? v : mode == 2 ? i + v : mode == 3 ? i * v : -1;
      if (mode < 1 || mode > 3) return true;
      if (!(result >= 0 && result <= 2147483647.0)) return false;
      actions->fastUpdate(key, int(result));  // a list takes its row as an integer
      return true;
    }
    default:
      return true;
  }
}

// Reads the source, combines it with the target, stores the result and then runs the second
// operation. Every failure up to the source returns false with the target unchanged.
bool ProtSetValue::execute() {
  if (skipped || !hasParam(valueTarget) || !hasParam(valueOperation1)) return false;
  const QByteArray target = param(valueTarget).toByteArray();
  bool user = false;
  int index = 0;
  // Only the 32 registers and 10 user values exist; any other target is refused before
  // anything is read or written.
  if (!TargetIndex(target, &user, &index)) return false;
  Settings::Values& settings = Settings::values();
  // The old value is needed by all operations except plain assignment, and it is also what kKeep
  // passes on.
  double v = user ? settings.userParams[index].Value : Setup::value(index);
  const int code = param(valueOperation1).toInt();
  double s = 0;
  bool apply = true;
  auto numberAfter = [](const QByteArray& text, const char* prefix, int* n) {
    bool ok = false;
    *n = QByteArray(text).replace(prefix, "").toInt(&ok, 10);
    return ok;
  };
  int n = 0;
  if (code >= 0 && code <= kModulo) {
    s = param(valueSourceNumber).toDouble();
  } else if (code >= kItem && code < kParam) {
    if (!readIcon(param(valueSourceItem).toByteArray(), &s)) return false;
  } else if (code >= kParam && code < kValue) {
    // The position in the name list is the number the monitor hook expects. An unknown name or an
    // unset hook fails the step.
    const int kind = ProtParameterNames().indexOf(param(valueSourceParam).toByteArray());
    if (kind < 0 || !editor || !editor->hooks.monitorValue || !editor->hooks.monitorValue(kind, &s)) return false;
  } else if (code >= kValue && code < kAnalysis) {
    // The register number must lie within the values currently shown as well as within the array;
    // it counts from 1, hence n - 1 below.
    if (!numberAfter(param(valueSourceValue).toByteArray(), "Value-", &n) || n < 1 ||
        n > Settings::values().shownListValues || n > Settings::kValues)
      return false;
    s = Setup::value(n - 1);
  } else if (code >= kAnalysis && code < kEquation) {
    if (!numberAfter(param(valueSourceAnal).toByteArray(), "Analysis-", &n) || n < 1 ||
        n > Settings::values().onlineResults)
      return false;
    // Analysis results are asked for by their 1-based number, without the shift used for
    // registers. The hook, when set, takes precedence over the store.
    s = editor && editor->hooks.analysisResult ? editor->hooks.analysisResult(n) : AnalysisStore::AnalysisValue(n);
  } else if (code == kEquation) {
    const QByteArray eq = param(valueSourceEq).toByteArray();
    // The buffer is zeroed and its last byte is kept out of the given size, so the text always
    // ends in a null.
    char err[128] = {};
    int32_t pos = 0;
    double result = 0;
    // An equation that cannot be evaluated gives 0, which is then stored like any result.
    v = EquationFunctions::Evaluate(eq.constData(), eq.size(), &result, err, sizeof err - 1, &pos) ? result : 0.0;
    // The equation is already the final value; the arithmetic below must not combine it with s.
    apply = false;
  } else if (code == kInput) {
    QByteArray prompt = param(valueSourceInput).toByteArray();
    if (prompt.isEmpty()) prompt = "Enter: " + target;
    // The current value is passed along with the prompt. Without an alert object it simply stays.
    if (Alert* alert = Alert::Instance()) v = alert->real(QString::fromUtf8(prompt), v);
    apply = false;
  }
  if (apply) {
    // Each case line gathers one operation from all source groups: 1, 8, 13, 18 and 23 are INC for
    // number, control, parameter, Value and analysis. A new group needs its codes added to each
    // line.
    switch (code) {
      case kNumber: case kItem: case kParam: case kValue: case kAnalysis: v = s; break;
      case 1: case 8: case 13: case 18: case 23: v += s; break;
      case 2: case 9: case 14: case 19: case 24: v -= s; break;
      case 3: case 10: case 15: case 20: case 25: v *= s; break;
      // Division by zero is not caught: floating point gives an infinity or NaN, which is stored.
      case 4: case 11: case 16: case 21: case 26: v /= s; break;
      case kModulo:
        // The remainder has the sign of the old value, so -7 modulo 3 is -1. If either operand is
        // infinite or NaN, the old value stays.
        if (std::isfinite(v) && std::isfinite(s)) v = std::fmod(v, s);
        break;
      case kBatch: v = 0; break;
      default: break;
    }
  }
  ProtValueDisplay& display = ProtValueDisplays();
  if (user) {
    settings.userParams[index].Value = v;
    if (display.showUserValues) display.showUserValues();
  } else {
    settings.value[index] = v;
    // With kKeep the register has not changed, so its display needs no refresh.
    if (code != kKeep && display.showValueRegister) display.showValueRegister(index);
  }
  // The target is already stored here, so it keeps its new value even when the control refuses and
  // the step returns false.
  if (param(valueOperation2).toInt() != 0 && !copyToItem(v)) return false;
  return true;
}

// ---- panel

void ProtSetValue::showPanel() { showPage(ProtocolForm::PageValue, true); }

// Shows the one input field that fits the code. The ranges follow the source groups, and kKeep and
// kBatch match none of them, which hides all fields.
void ProtSetValue::showSources(int code) {
  if (!ui) return;
  ui->valueSourceNumber->setVisible(code >= 0 && code <= kModulo);
  ui->valueSourceItem->setVisible(code >= kItem && code < kParam);
  ui->valueSourceParam->setVisible(code >= kParam && code < kValue);
  ui->valueSourceValue->setVisible(code >= kValue && code < kAnalysis);
  ui->valueSourceAnal->setVisible(code >= kAnalysis && code < kEquation);
  ui->valueEqLayout->setVisible(code == kEquation);
  ui->valueSourceInput->setVisible(code == kInput);
}

// Loads the widgets from the parameters. Setting a text or a row emits the same change signals
// that bindPanel connects, so a fill while the step is bound runs its slots.
void ProtSetValue::fillPanel() {
  if (ui) {
    auto text = [this](const QByteArray& name) { return QString::fromUtf8(param(name).toByteArray()); };
    ui->valueTarget->show();
    ui->valueTarget->showText(text(valueTarget));
    const int code = param(valueOperation1).toInt();
    ui->valueOperation1->show();
    // The operation code is used directly as the row of the box.
    ui->valueOperation1->setCurrentIndex(code);
    ui->valueSourceNumber->setValue(param(valueSourceNumber).toDouble());
    ui->valueSourceItem->setText(text(valueSourceItem));
    ui->valueSourceParam->showText(text(valueSourceParam));
    ui->valueSourceValue->showText(text(valueSourceValue));
    ui->valueSourceAnal->showText(text(valueSourceAnal));
    ui->valueSourceEq->setText(text(valueSourceEq));
    ui->valueSourceInput->setText(text(valueSourceInput));
    showSources(code);
    const int second = param(valueOperation2).toInt();
    ui->valueOperation2->setCurrentIndex(second);
    ui->valueOperation2->show();
    ui->valueItem->setText(text(valueItem));
    // The target item only matters with a second operation, so the field is hidden without one.
    ui->valueItem->setVisible(second > 0);
  }
  ProtEvent::fillPanel();
}

// Each call adds a full set of connections, so it must be paired with unbindPanel; otherwise one
// change would run its slot twice. The panel widgets are shared by the steps, and marking this
// step as bound tells the slots that the visible fields are its own.
void ProtSetValue::bindPanel() {
  bindSkip();
  if (ui) {
    using Self = ProtSetValue;
    const auto textOf = &QComboBox::currentTextChanged;
    const auto indexOf = qOverload<int>(&QComboBox::currentIndexChanged);
    connect(ui->valueTarget, textOf, this, &Self::stackToParam_valueTarget);
    connect(ui->valueOperation1, indexOf, this, &Self::stackToParam_valueOperation1);
    connect(ui->valueSourceNumber, &DragBox::sigRValueChanged, this, &Self::stackToParam_valueSourceNumber);
    connect(ui->valueSourceItem, &QLineEdit::textChanged, this, &Self::stackToParam_valueSourceItem);
    connect(ui->valueSourceParam, textOf, this, &Self::stackToParam_valueSourceParam);
    connect(ui->valueSourceValue, textOf, this, &Self::stackToParam_valueSourceValue);
    connect(ui->valueSourceAnal, textOf, this, &Self::stackToParam_valueSourceAnal);
    connect(ui->valueSourceEq, &QLineEdit::textChanged, this, &Self::stackToParam_valueSourceEq);
    connect(ui->valueSourceInput, &QLineEdit::textChanged, this, &Self::stackToParam_valueSourceInput);
    connect(ui->valueOperation2, indexOf, this, &Self::stackToParam_valueOperation2);
    connect(ui->valueItem, &QLineEdit::textChanged, this, &Self::stackToParam_valueItem);
    connect(ui->valueEditEq, &QToolButton::clicked, this, &Self::editEquation);
  }
  setBoundPanelEvent(this);
}

void ProtSetValue::unbindPanel() {
  unbindSkip();
  if (ui) {
    // Every widget connected in bindPanel must be listed here, or it would go on changing this
    // step after another one is shown. The equation signal is sent by the step itself and
    // therefore stays connected.
    const QList<QObject*> senders = {ui->valueTarget,     ui->valueOperation1, ui->valueSourceNumber,
                                     ui->valueSourceItem, ui->valueSourceParam, ui->valueSourceValue,
                                     ui->valueSourceAnal, ui->valueSourceEq,   ui->valueSourceInput,
                                     ui->valueOperation2, ui->valueItem,       ui->valueEditEq};
    for (QObject* s : senders) disconnect(s, nullptr, this, nullptr);
  }
  clearBoundPanelEvent(this);
}

// The answer does not come back from this call but through sigEquationEditDone, which runs
// equationResult.
void ProtSetValue::editEquation() {
  openEquationEditor("SetValue event equation", param(valueSourceEq).toByteArray(), kEquationLimit);
}

void ProtSetValue::equationResult() {
  // The code below may touch widgets, so a call on another thread stores nothing.
  if (!OnGuiThread()) return;
  if (ui && isBoundPanelEvent(this)) {
    // Through the page, as if typed: the slot checks, stores and renders it.
    ui->valueSourceEq->setText(QString::fromUtf8(equationText));
  } else {
    // The fields show another step or none, so the text is stored directly and the visible field
    // is left alone.
    stackToParam_valueSourceEq(QString::fromUtf8(equationText));
  }
}

void ProtSetValue::stackToParam_valueTarget(const QString& text) { stackToParam(valueTarget, text.toUtf8()); }

void ProtSetValue::stackToParam_valueOperation1(int index) {
  // The row is the operation code, so the matching source field can be shown at once.
  showSources(index);
  stackToParam(valueOperation1, index);
}

void ProtSetValue::stackToParam_valueSourceNumber(double value) { stackToParam(valueSourceNumber, value); }

void ProtSetValue::stackToParam_valueSourceItem(const QString& text) {
  // Underscores become spaces because readIcon and copyToItem split the name at spaces: typing A_B
  // or A B finds the same control.
  stackToParam(valueSourceItem, text.toUtf8().simplified().replace('_', ' '));
}

void ProtSetValue::stackToParam_valueSourceParam(const QString& text) {
  stackToParam(valueSourceParam, text.toUtf8());
}

void ProtSetValue::stackToParam_valueSourceValue(const QString& text) {
  stackToParam(valueSourceValue, text.toUtf8());
}

void ProtSetValue::stackToParam_valueSourceAnal(const QString& text) { stackToParam(valueSourceAnal, text.toUtf8()); }

// The syntax check only reports. The text is stored even when it is wrong, so a half-typed
// equation is not lost, and an empty one counts as no problem.
void ProtSetValue::stackToParam_valueSourceEq(const QString& text) {
  const QByteArray eq = text.toUtf8();
  char err[128] = {};
  int32_t pos = 0;
  QString problem;
  if (!eq.trimmed().isEmpty() && !ExprEval::CheckSyntax(eq.constData(), eq.size(), err, sizeof err - 1, &pos))
    problem = QString::fromUtf8(err) + QStringLiteral(" at position %1").arg(pos + 1);
  if (ui && isBoundPanelEvent(this)) {
    // Shown at the field while the text is typed; a message box per keystroke would stop
    // the typing.
    ui->valueSourceEq->setToolTip(problem);
    ui->valueSourceEq->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("color: red"));
  } else if (!problem.isEmpty()) {
    CoreProgram::note(problem);
  }
  stackToParam(valueSourceEq, eq);
}

void ProtSetValue::stackToParam_valueSourceInput(const QString& text) {
  stackToParam(valueSourceInput, text.toUtf8());
}

void ProtSetValue::stackToParam_valueOperation2(int index) {
  // Row 0 means no second operation, and the item field is then not needed.
  if (ui) ui->valueItem->setVisible(index > 0);
  stackToParam(valueOperation2, index);
}

void ProtSetValue::stackToParam_valueItem(const QString& text) {
  stackToParam(valueItem, text.toUtf8().simplified().replace('_', ' '));
}

// ====================================================================== Write Icon Value

ProtWriteValue::ProtWriteValue(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  // The values are read from the text first; render then replaces the line with its standard form.
  type = evWriteValue;
  title = "Write Icon Value";
  parse(text);
  render();
}

// Reads optional fields in a fixed order: Text, Alert, NoNote, LF, title, ID. The position
// advances only when a field is present, so a missing one does not disturb the next. Text, NoNote,
// "Gain", "A B" gives text mode, no notebook, the title Gain and the control A B.
void ProtWriteValue::parse(const QByteArray& text) {
  params.insert(writeIconTitle, QByteArray());
  params.insert(writeIconID, QByteArray());
  for (const QByteArray& name :
       {writeIconText, writeIconValue, writeIconNotebook, writeIconLF, writeIconAlert, writeIconBatch})
    params.insert(name, false);
  QByteArray statement;
  // With nothing after the keyword all flags stay false, even the notebook flag that any other
  // line without NoNote would set.
  if (!Statement(text, &statement) || statement.isEmpty()) return;
  const QList<QByteArray> items = statement.split(',');
  int at = 0;
  // Past the end it gives an empty text, which matches none of the words, so the tests need no
  // bounds check of their own.
  auto current = [&] { return at < items.size() ? items.at(at).simplified() : QByteArray(); };
  auto quoted = [](const QByteArray& item) { return item.size() >= 2 && item.startsWith('"') && item.endsWith('"'); };
  const bool textMode = current() == "Text";
  params.insert(writeIconText, textMode);
  params.insert(writeIconValue, !textMode);
  if (textMode) ++at;
  if (current() == "Alert") {
    params.insert(writeIconAlert, true);
    ++at;
  }
  const bool noNote = current() == "NoNote";
  params.insert(writeIconNotebook, !noNote);
  if (noNote) ++at;
  if (current() == "LF") {
    params.insert(writeIconLF, true);
    ++at;
  }
  // The first quoted field is the title and the second the ID, so an ID alone needs an empty title
  // before it.
  if (quoted(current())) {
    params.insert(writeIconTitle, current().mid(1, current().size() - 2));
    ++at;
  }
  if (quoted(current())) params.insert(writeIconID, current().mid(1, current().size() - 2));
}

// Writes the fields in the order that parse expects. A field at its default, such as value mode or
// the notebook being on, has no word of its own.
void ProtWriteValue::render() {
  QByteArray out = "WriteValue: ";
  if (param(writeIconText).toBool()) out += "Text, ";
  if (param(writeIconAlert).toBool()) out += "Alert, ";
  if (param(writeIconNotebook).toBool()) {
    if (param(writeIconLF).toBool()) out += "LF, ";
  } else {
    out += "NoNote, ";
  }
  const QByteArray title = param(writeIconTitle).toByteArray();
  const QByteArray id = param(writeIconID).toByteArray();
  if (!title.isEmpty() || !id.isEmpty()) {
    // The title is written even when empty if there is an ID: "", "A B" keeps the ID in second
    // place, where parse looks for it.
    out += '"' + title + "\", ";
    if (!id.isEmpty()) out += '"' + id + '"';
  }
  // Each field adds a comma and a space after itself; the last pair is removed here, the space
  // first because it stands at the end.
  if (out.endsWith(' ')) out.chop(1);
  if (out.endsWith(',')) out.chop(1);
  line = skipped ? '#' + out : out;
}

// Builds one text from title and control and sends it to the notebook, to an alert or to both. A
// control that is not found is no failure as long as there is a title to write.
bool ProtWriteValue::execute() {
  if (skipped) return false;
  QList<QByteArray> pieces;
  for (const QByteArray& p : param(writeIconID).toByteArray().split(' '))
    if (!p.isEmpty()) pieces << p;
  // value() gives an empty text for a missing piece, so an ID with fewer than two words needs no
  // test here.
  const QByteArray key = pieces.value(0).simplified() + '_' + pieces.value(1).simplified();
  Action* a = actions ? actions->actionOf(key).data() : nullptr;
  const QByteArray title = param(writeIconTitle).toByteArray();
  if (!a && title.isEmpty()) return false;
  QString text;
  if (a) {
    if (param(writeIconText).toBool()) {
      // Text mode asks for the text of the current list row, while the text controls further down
      // use entry 0.
      text = LegacyTextToString(a->widgetText(a->listIndex()));
    } else if (param(writeIconValue).toBool()) {
      double value = 0;
      bool number = true;
      switch (a->widgetType()) {
        case Action::switchButton: case Action::radiobutton: case Action::checkbox: case Action::menu: {
          bool on = false;
          if (!a->legacyBool(on)) on = a->isChecked();
          value = on ? 1 : 0;
          break;
        }
        case Action::multicheck: {
          ushort w = 0;
          if (!a->legacyBits(w)) w = a->multiCheckValue();
          value = w;
          break;
        }
        case Action::drag:
          // legacyReal writes straight into value; the control's own value is the fallback.
          if (!a->legacyReal(value)) value = a->dragValue();
          break;
        case Action::list: {
          int i = 0;
          if (!a->legacyListIndex(i)) i = a->listIndex();
          value = i;
          break;
        }
        case Action::label: case Action::framednumber: case Action::framedbool: case Action::edittext:
          text = LegacyTextToString(a->widgetText(0));
          // The text is already complete, so the number formatting below must not replace it.
          number = false;
          break;
        default:
          // Other control types add no value of their own.
          number = false;
          break;
      }
      if (number) text = QString::fromLatin1(Decode::engineering(value, 12, true)).simplified();
    }
    // The separator is only needed after a title: the title Gain and the text 5 give "Gain: 5",
    // without a title just "5".
    if (!title.isEmpty()) text.prepend(QStringLiteral(": "));
  }
  const QString output = QString::fromUtf8(title) + text;
  if (param(writeIconNotebook).toBool()) CoreProgram::note(output);
  if (param(writeIconAlert).toBool())
    if (Alert* alert = Alert::Instance()) alert->ok(output);
  return true;
}

void ProtWriteValue::showPanel() { showPage(ProtocolForm::PageWriteValue, true); }

void ProtWriteValue::fillPanel() {
  if (ui) {
    ui->writeIconTitle->setText(QString::fromUtf8(param(writeIconTitle).toByteArray()));
    ui->writeIconID->setText(QString::fromUtf8(param(writeIconID).toByteArray()));
    ui->writeIconText->setChecked(param(writeIconText).toBool());
    ui->writeIconValue->setChecked(param(writeIconValue).toBool());
    ui->writeIconNotebook->setChecked(param(writeIconNotebook).toBool());
    ui->writeIconLF->setChecked(param(writeIconLF).toBool());
    ui->writeIconAlert->setChecked(param(writeIconAlert).toBool());
    ui->writeIconBatch->setChecked(param(writeIconBatch).toBool());
  }
  ProtEvent::fillPanel();
}

// Lists the widgets whose signals bindPanel connects, so that unbindPanel can disconnect them. It
// is empty without a panel. A widget added to bindPanel must be added here too.
QList<QWidget*> ProtWriteValue::panelWidgets() const {
  if (!ui) return {};
  return {ui->writeIconTitle, ui->writeIconID, ui->writeIconText,  ui->writeIconValue,
          ui->writeIconNotebook, ui->writeIconLF, ui->writeIconAlert, ui->writeIconBatch};
}

void ProtWriteValue::bindPanel() {
  bindSkip();
  if (!ui) return;
  using Self = ProtWriteValue;
  connect(ui->writeIconTitle, &QLineEdit::textChanged, this, &Self::stackToParam_writeIconTitle);
  connect(ui->writeIconID, &QLineEdit::textChanged, this, &Self::stackToParam_writeIconID);
  // toggled is also sent when a button goes off, so a switch between the two updates both
  // parameters.
  connect(ui->writeIconText, &QRadioButton::toggled, this, &Self::stackToParam_writeIconText);
  connect(ui->writeIconValue, &QRadioButton::toggled, this, &Self::stackToParam_writeIconValue);
  // clicked comes only from the user and not from setChecked, so filling the panel does not run
  // the slots of the check boxes.
  connect(ui->writeIconNotebook, &QCheckBox::clicked, this, &Self::stackToParam_writeIconNotebook);
  connect(ui->writeIconLF, &QCheckBox::clicked, this, &Self::stackToParam_writeIconLF);
  connect(ui->writeIconAlert, &QCheckBox::clicked, this, &Self::stackToParam_writeIconAlert);
  connect(ui->writeIconBatch, &QCheckBox::clicked, this, &Self::stackToParam_writeIconBatch);
}

void ProtWriteValue::unbindPanel() {
  unbindSkip();
  for (QWidget* w : panelWidgets()) disconnect(w, nullptr, this, nullptr);
}

void ProtWriteValue::stackToParam_writeIconTitle(const QString& text) {
  if (text.contains(QLatin1Char(','))) {
    // The line separates its fields by commas: a title holding one could not be read back.
    if (ui) {
      // With signals on, putting back the old title would call this slot again. The former
      // blocking state is restored instead of being switched off outright.
      const bool old = ui->writeIconTitle->blockSignals(true);
      ui->writeIconTitle->setText(QString::fromUtf8(param(writeIconTitle).toByteArray()));
      ui->writeIconTitle->blockSignals(old);
      ui->writeIconTitle->setToolTip(QStringLiteral("A title cannot hold a comma."));
    }
    // The parameter keeps its last accepted title.
    return;
  }
  // The hint goes away as soon as a title is accepted.
  if (ui) ui->writeIconTitle->setToolTip(QString());
  stackToParam(writeIconTitle, text.toUtf8());
}

void ProtWriteValue::stackToParam_writeIconID(const QString& text) { stackToParam(writeIconID, text.toUtf8()); }
void ProtWriteValue::stackToParam_writeIconText(bool on) { stackToParam(writeIconText, on); }
void ProtWriteValue::stackToParam_writeIconValue(bool on) { stackToParam(writeIconValue, on); }
void ProtWriteValue::stackToParam_writeIconNotebook(bool on) { stackToParam(writeIconNotebook, on); }
void ProtWriteValue::stackToParam_writeIconLF(bool on) { stackToParam(writeIconLF, on); }
void ProtWriteValue::stackToParam_writeIconAlert(bool on) { stackToParam(writeIconAlert, on); }
void ProtWriteValue::stackToParam_writeIconBatch(bool on) { stackToParam(writeIconBatch, on); }

// ====================================================================== Show Dialog

namespace {

// Windows renamed since older protocol files were written; an empty name: the window is gone.
const struct {
  const char* old;
  const char* now;
} kRenamed[] = {
    {"Control Window", "Control"},       {"Replay", "Data Tree"},
    {"Pulse Generator", "Stimulus Editor"}, {"Analysis", "Analysis Editor"},
    {"Analysis Window 1", "Analysis1"},  {"Analysis Window 2", "Analysis2"},
    {"Solution Base", "Solution Editor"}, {"Solution Changer", "Perfusion Control"},
    {"Markers", ""},                     {"Protocol Methods", ""},
};

}  // namespace

ProtShowDialog::ProtShowDialog(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  // The connection made at the end is what lets execute hand itself over to another thread.
  type = evShowDialog;
  title = "Show Dialog";
  parse(text);
  render();
  connectSelf();
}

// As with the value step, the copy starts without connections and needs its own.
ProtShowDialog::ProtShowDialog(const ProtShowDialog& other) : ProtEvent(other) { connectSelf(); }

void ProtShowDialog::connectSelf() {
  // A queued signal is delivered in the thread the step belongs to. The connection must stay
  // queued: a direct one would run execute at once on the wrong thread and emit again without end.
  connect(this, &ProtShowDialog::sigShowDialog, this, &ProtShowDialog::execute, Qt::QueuedConnection);
}

// Reads the window name and an optional Hide. "Replay", Hide becomes the window Data Tree with
// show off. An empty statement leaves the defaults, no window and show on.
void ProtShowDialog::parse(const QByteArray& text) {
  params.insert(showDialogList, QString());
  params.insert(showDialogShow, true);
  QByteArray statement;
  if (!Statement(text, &statement) || statement.isEmpty()) return;
  const QList<QByteArray> items = statement.split(',');
  QByteArray name = items.at(0);
  if (name.isEmpty()) return;
  name = name.replace('"', "").simplified();
  for (const auto& r : kRenamed)
    if (name == r.old) {
      // The loop ends at the first match, so a new name is not looked up as an old one. An empty
      // new name clears the choice.
      name = r.now;
      break;
    }
  params.insert(showDialogList, QString::fromUtf8(name));
  // Anything other than Hide, or no second field, leaves the window to be shown.
  if (items.size() > 1 && items.at(1).trimmed() == "Hide") params.insert(showDialogShow, false);
}

void ProtShowDialog::render() {
  QByteArray out = "ShowDialog: ";
  const QString name = param(showDialogList).toString();
  // Without a window name the Show or Hide word is left out as well, and the line is just the
  // keyword.
  if (!name.isEmpty()) out += name.toUtf8() + ", " + (param(showDialogShow).toBool() ? "Show" : "Hide");
  if (out.endsWith(' ')) out.chop(1);
  line = skipped ? '#' + out : out;
}

// Names the windows that depend on the present setup; every other name counts as available. It
// keeps execute from queuing a call for a window that the setup does not offer.
bool ProtShowDialog::windowAvailable(const QString& name) {
  if (name == QLatin1String("Photometry/Imaging")) return Setup::isImaging() || Setup::isPhoto();
  if (name == QLatin1String("LockIn")) return Setup::lockInOn();
  if (name == QLatin1String("Spectroscopy")) return Setup::chirpOn();
  if (name == QLatin1String("Perfusion Control")) return !Setup::perfusionKind().isEmpty();
  return true;
}

// Runs in up to two passes. On another thread it only emits the signal and returns false; the
// queued call then does the work. On the GUI thread it returns true even when no window was found.
bool ProtShowDialog::execute() {
  if (skipped) return false;
  const QString name = param(showDialogList).toString();
  if (thread() != QThread::currentThread() || !OnGuiThread()) {
    // The window is touched only on the GUI thread: the queued self-connection runs this
    // again there.
    if (windowAvailable(name)) emit sigShowDialog();
    return false;
  }
  // Two lookups lead to the window: the editor maps the displayed name to a key, and the action
  // pool maps the key to the widget. A miss in either leaves window null.
  const QByteArray key = editor ? editor->windowMap.value(name) : QByteArray();
  QWidget* window = actions && !key.isEmpty() ? actions->windows().value(key).data() : nullptr;
  if (window) {
    if (param(showDialogShow).toBool()) {
      // A CoreDialog has its own way to come to the front; a plain widget must be shown and
      // raised.
      if (auto* dialog = qobject_cast<CoreDialog*>(window)) {
        dialog->showFront();
      } else {
        window->show();
        window->raise();
      }
    } else {
      window->close();
    }
  }
  return true;
}

void ProtShowDialog::showPanel() { showPage(ProtocolForm::PageShowDialog, true); }

void ProtShowDialog::fillPanel() {
  if (ui) {
    const QString name = param(showDialogList).toString();
    ui->showDialog_List->showText(name);
    const bool show = param(showDialogShow).toBool();
    // Both buttons are set explicitly, so the pair matches the parameter whatever the previous
    // step left behind.
    ui->showDialog_Show->setChecked(show);
    ui->showDialog_Hide->setChecked(!show);
  }
  ProtEvent::fillPanel();
}

void ProtShowDialog::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->showDialog_List, &QComboBox::currentTextChanged, this,
          &ProtShowDialog::stackToParam_showDialogList);
  // Only the Show button is connected. Its signal carries false when it goes off, so Hide needs no
  // slot.
  connect(ui->showDialog_Show, &QRadioButton::toggled, this, &ProtShowDialog::stackToParam_showDialogShow);
}

void ProtShowDialog::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  // Removes exactly the two connections made in bindPanel, so a connection added there needs its
  // counterpart here.
  disconnect(ui->showDialog_List, &QComboBox::currentTextChanged, this,
             &ProtShowDialog::stackToParam_showDialogList);
  disconnect(ui->showDialog_Show, &QRadioButton::toggled, this, &ProtShowDialog::stackToParam_showDialogShow);
}

// The name is stored as a QString, as parse does and as execute and render read it, unlike the
// byte arrays of the other two steps.
void ProtShowDialog::stackToParam_showDialogList(const QString& text) { stackToParam(showDialogList, text); }
void ProtShowDialog::stackToParam_showDialogShow(bool on) { stackToParam(showDialogShow, on); }
