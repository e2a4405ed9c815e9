/*
 * Turns a protocol line into a step object and back again, for the display, analysis and digital
 * filter steps. A constructor first fixes the step's keys; parse() then resets params and reads
 * the line, and render() writes the line anew from params in one normal form. With a panel bound,
 * its slots store an edit in params and render again, while fillPanel() carries params to the
 * widgets. execute() works from params, not from the text, and passes the values on through the
 * action pool, the link table, the settings or the editor's signals. A skipped step does nothing
 * there and answers false.
 */
#include "protocol/ProtDisplay.h"

#include "acquisition/TraceTable.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "base/Decode.h"
#include "base/LinkRegister.h"
#include "base/NumberParse.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <algorithm>

// The function-local static is built at the first call, so the table can be filled during static
// initialisation whatever the order of the source files. Its entries are plain pointers that start
// null, so a caller tests an entry before calling it.
ProtDisplayLink& ProtDisplayLinks() {
  static ProtDisplayLink links;
  return links;
}
QG_LINK_TABLE("ProtDisplay", &ProtDisplayLinks(), setTraceShown, traceBufferEvent, shownFilterEntry);

namespace {

// The text after the keyword, white space simplified; empty when the line gives none.
QByteArray DisplayBody(const QByteArray& text) {
  // Cuts at every colon but puts the later ones back, because a filter entry has a colon of its
  // own: "DigFilter: 1: 500" gives "1: 500". Empty parts are dropped, so a doubled colon counts as
  // one. The "#" of a skipped line belongs to the first part and goes with the keyword.
  QList<QByteArray> parts;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) parts << p;
  if (parts.size() < 2) return QByteArray();
  parts.removeFirst();
  return parts.join(':').simplified();
}

// Fields split at ",", each simplified; a field beyond the last reads as empty.
struct Fields {
  QList<QByteArray> items;
  explicit Fields(const QByteArray& body) {
    // Splitting an empty body still gives one empty item, so index 0 reads as empty either way.
    for (const QByteArray& f : body.split(',')) items << f.simplified();
  }
  // The range check lets a parser look one field ahead or move past the end without testing the
  // count first.
  QByteArray operator[](int i) const { return i >= 0 && i < items.size() ? items[i] : QByteArray(); }
};

// Renderers add ", " after each item, so the last separator has to go, the space before the comma
// that it hides: "SetOsci: Wipe, " becomes "SetOsci: Wipe". With no item at all only the space is
// cut and "SetOsci:" remains.
QByteArray Finish(QByteArray line, bool skipped) {
  if (line.endsWith(' ')) line.chop(1);
  if (line.endsWith(',')) line.chop(1);
  return skipped ? '#' + line : line;
}

void Check(QCheckBox* box, bool on) {
  if (box) box->setChecked(on);
}

void Index(ListBox* box, int index) {
  if (box) box->setCurrentIndex(index);
}

}  // namespace

// The parent doubles as the source of the panel's boxes. When it is null or no ProtEditor the cast
// gives null and the steps get empty lists: a display step then falls back to made-up trace names,
// and a filter step has no entries to read or render. A type not listed here gives null, which the
// caller must expect.
ProtEvent* MakeDisplayEvent(ProtEventType type, const QByteArray& line, QObject* parent) {
  auto* editor = qobject_cast<ProtEditor*>(parent);
  switch (type) {
    case evDisplay: return new ProtDisplay(line, editor ? editor->traceCheckBoxes : QList<QCheckBox*>(), parent);
    case evAnalysis: return new ProtAnalysis(line, parent);
    case evDigFilter:
      if (editor)
        return new ProtDigFilter(line, editor->filterCheckBoxes, editor->filterBoxes, editor->bufferCheckBoxes,
                                 editor->bufferBoxes, parent);
      return new ProtDigFilter(line, {}, {}, {}, {}, parent);
    case evReplay: return new ProtReplay(line, parent);
    case evSweepLabel: return new ProtSweepLabel(line, parent);
    case evTraceBuffer: return new ProtTraceBuffer(line, parent);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- Display

ProtDisplay::ProtDisplay(const QByteArray& line, const QList<QCheckBox*>& boxes, QObject* parent)
    : ProtEvent(line, parent), traceBoxes(boxes) {
  // The count is taken once, here; the names, the mask length and the loops over traces all rest
  // on it. A negative setting counts as no traces.
  traceCount = std::max(0, int(Setup::shownTraces()));
  type = evDisplay;
  title = "Display Properties";
  // A trace without a box (the setting grew after the panel was built) keeps the name the
  // editor would have given it.
  for (int k = 0; k < traceCount; ++k)
    traceNames << (k < traceBoxes.size() && traceBoxes[k] ? traceBoxes[k]->objectName().toUtf8()
                                                          : QStringLiteral("osciTr_%1").arg(k + 1).toUtf8());
  // The names must be complete before this call, since parse() sets a default for each of them and
  // looks them up by trace number. Rendering afterwards replaces the line as read by its normal
  // form.
  parse(line);
  render();
}

// Sets every option to its default first, so an early return leaves a complete set of params and
// nothing from an earlier text. The fields are then matched in one fixed order, the same in which
// render() writes them; a new option has to take the same place in both.
void ProtDisplay::parse(const QByteArray& text) {
  for (const QByteArray* n : {&osciWipeOsci, &osciWipeAnalysis, &osciResetTimer, &osciShowTraces})
    setParam(*n, false);
  for (const QByteArray* n : {&osciOverlaySeries, &osciOverlaySweeps, &osciSubtractLeaks, &osciShowLeaks,
                              &osciSubtractZero})
    setParam(*n, 0);
  for (const QByteArray& n : traceNames) setParam(n, false);
  const QByteArray body = DisplayBody(text);
  if (body.isEmpty()) return;
  const Fields f(body);
  // The cursor moves on only when a field is recognised, so an absent option costs nothing and the
  // next test sees the same field. A field that no later test knows stops the reading there, and
  // the options after it keep their defaults.
  int i = 0;
  // Three states are kept: 0 when the line doesn't mention the option, 1 for on and 2 for off.
  // "SeriesOFF" thus stores 2, which differs from no mention at all, where execute() leaves the
  // setting alone.
  auto pair = [&](const char* on, const char* off, const QByteArray& name) {
    if (f[i] == on) {
      setParam(name, 1);
      ++i;
    } else if (f[i] == off) {
      setParam(name, 2);
      ++i;
    }
  };
  if (f[i] == "Wipe") {
    setParam(osciWipeOsci, true);
    setParam(osciWipeAnalysis, true);
    ++i;
  } else if (f[i] == "WipeOsci") {
    setParam(osciWipeOsci, true);
    ++i;
  } else if (f[i] == "WipeAnalysis") {
    setParam(osciWipeAnalysis, true);
    ++i;
  }
  if (f[i] == "Timer") {
    setParam(osciResetTimer, true);
    ++i;
  }
  pair("SeriesON", "SeriesOFF", osciOverlaySeries);
  pair("SweepsON", "SweepsOFF", osciOverlaySweeps);
  pair("ZeroON", "ZeroOFF", osciSubtractZero);
  pair("LeakSub", "LeakNoSub", osciSubtractLeaks);
  pair("LeakON", "LeakOFF", osciShowLeaks);
  // Either word is stepped over without being stored, so that the trace mask behind it is still
  // found. The rendered line no longer has it.
  if (f[i] == "InfoON" || f[i] == "InfoOFF") ++i;
  if (f[i].startsWith("Tr(Y)=")) {
    const QByteArray mask = f[i].mid(6);
    // The mask needs exactly one digit for each shown trace, since its digits are counted from the
    // right and another length would assign them to the wrong traces.
    bool valid = mask.size() == traceCount;
    for (char c : mask) valid = valid && (c == '0' || c == '1');
    if (!valid) {
      // Switching trace display on with no trace selected would hide every trace.
      if (editor)
        editor->loadErrors << QStringLiteral("Display step \"%1\": the trace mask does not fit the %2 shown traces; "
                                             "the shown traces are left as they are.")
                                  .arg(QString::fromUtf8(text.simplified()))
                                  .arg(traceCount);
      return;
    }
    setParam(osciShowTraces, true);
    // The rightmost digit is trace 1. With four traces and "0011", k = 1 reads mask[3] and k = 2
    // reads mask[2], both "1", so traces 1 and 2 are shown and 3 and 4 are hidden.
    for (int k = 1; k <= traceCount; ++k) setParam(traceNames[k - 1], mask[traceCount - k] == '1');
  }
}

// Builds the line in the field order that parse() expects. Both wipe flags together become the
// single word "Wipe", which parse() splits into the two flags again.
void ProtDisplay::render() {
  QByteArray l = "SetOsci: ";
  const bool wo = param(osciWipeOsci).toBool(), wa = param(osciWipeAnalysis).toBool();
  if (wo && wa)
    l += "Wipe, ";
  else if (wo)
    l += "WipeOsci, ";
  else if (wa)
    l += "WipeAnalysis, ";
  if (param(osciResetTimer).toBool()) l += "Timer, ";
  auto pair = [&](const QByteArray& name, const char* on, const char* off) {
    // A value of 0 writes nothing, so an option left alone stays out of the line and reads back as
    // 0.
    const int v = param(name).toInt();
    if (v == 1) l += QByteArray(on) + ", ";
    if (v == 2) l += QByteArray(off) + ", ";
  };
  pair(osciOverlaySeries, "SeriesON", "SeriesOFF");
  pair(osciOverlaySweeps, "SweepsON", "SweepsOFF");
  pair(osciSubtractZero, "ZeroON", "ZeroOFF");
  pair(osciSubtractLeaks, "LeakSub", "LeakNoSub");
  pair(osciShowLeaks, "LeakON", "LeakOFF");
  if (param(osciShowTraces).toBool()) {
    l += "Tr(Y)=";
    // Runs from the highest trace down, so that trace 1 ends up as the last digit, as parse()
    // reads it.
    for (int k = traceCount; k >= 1; --k) l += param(traceNames[k - 1]).toBool() ? '1' : '0';
  }
  line = Finish(l, skipped);
}

void ProtDisplay::showPanel() { showPage(ProtocolForm::PageSetOsci, true); }

void ProtDisplay::fillPanel() {
  if (ui) {
    Check(ui->osciWipeOsci, param(osciWipeOsci).toBool());
    Check(ui->osciWipeAnalysis, param(osciWipeAnalysis).toBool());
    Check(ui->osciResetTimer, param(osciResetTimer).toBool());
    // The stored state is also the row of the list box: 0 for no change, 1 for on, 2 for off.
    Index(ui->osciOverlaySeries, param(osciOverlaySeries).toInt());
    Index(ui->osciOverlaySweeps, param(osciOverlaySweeps).toInt());
    Index(ui->osciSubtractZero, param(osciSubtractZero).toInt());
    Index(ui->osciSubtractLeaks, param(osciSubtractLeaks).toInt());
    Index(ui->osciShowLeaks, param(osciShowLeaks).toInt());
    Check(ui->osciShowTraces, param(osciShowTraces).toBool());
  }
  // There may be more trace names than boxes when the setting has grown, so the loop stops at the
  // shorter of the two. Check() passes over a null box.
  for (int k = 0; k < std::min(traceCount, int(traceBoxes.size())); ++k)
    Check(traceBoxes[k], param(traceNames[k]).toBool());
  ProtEvent::fillPanel();
}

QList<QWidget*> ProtDisplay::optionWidgets() const {
  QList<QWidget*> w;
  if (ui)
    w << ui->osciWipeOsci << ui->osciWipeAnalysis << ui->osciResetTimer << ui->osciOverlaySeries
      << ui->osciOverlaySweeps << ui->osciSubtractLeaks << ui->osciShowLeaks << ui->osciSubtractZero
      << ui->osciShowTraces;
  for (int k = 0; k < std::min(traceCount, int(traceBoxes.size())); ++k) w << traceBoxes[k];
  return w;
}

// The check boxes use clicked, which Qt emits for a user's click but not for setChecked().
// currentIndexChanged also fires when code changes the row, so filling a bound panel can run the
// index slots.
void ProtDisplay::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->osciWipeOsci, &QCheckBox::clicked, this, &ProtDisplay::stackToParam_osciWipeOsci);
  connect(ui->osciWipeAnalysis, &QCheckBox::clicked, this, &ProtDisplay::stackToParam_osciWipeAnalysis);
  connect(ui->osciResetTimer, &QCheckBox::clicked, this, &ProtDisplay::stackToParam_osciResetTimer);
  using IndexSignal = void (QComboBox::*)(int);
  // The typed pointer picks the signal that carries the row number, where QComboBox has overloads
  // of that name.
  const IndexSignal changed = &QComboBox::currentIndexChanged;
  connect(ui->osciOverlaySeries, changed, this, &ProtDisplay::stackToParam_osciOverlaySeries);
  connect(ui->osciOverlaySweeps, changed, this, &ProtDisplay::stackToParam_osciOverlaySweeps);
  connect(ui->osciSubtractLeaks, changed, this, &ProtDisplay::stackToParam_osciSubtractLeaks);
  connect(ui->osciShowLeaks, changed, this, &ProtDisplay::stackToParam_osciShowLeaks);
  connect(ui->osciSubtractZero, changed, this, &ProtDisplay::stackToParam_osciSubtractZero);
  connect(ui->osciShowTraces, &QCheckBox::clicked, this, &ProtDisplay::stackToParam_osciShowTraces);
  for (int k = 0; k < std::min(traceCount, int(traceBoxes.size())); ++k)
    if (traceBoxes[k]) connect(traceBoxes[k], &QCheckBox::clicked, this, &ProtDisplay::stackToParam_osciTraces);
}

void ProtDisplay::unbindPanel() {
  unbindSkip();
  // Naming this step as the receiver removes its own connections only; others made from the same
  // widget stay. The test is needed because the list of trace boxes can hold null.
  for (QWidget* w : optionWidgets())
    if (w) disconnect(w, nullptr, this, nullptr);
}

void ProtDisplay::stackToParam_osciWipeOsci(bool on) { stackToParam(osciWipeOsci, on); }
void ProtDisplay::stackToParam_osciWipeAnalysis(bool on) { stackToParam(osciWipeAnalysis, on); }
void ProtDisplay::stackToParam_osciResetTimer(bool on) { stackToParam(osciResetTimer, on); }
void ProtDisplay::stackToParam_osciOverlaySeries(int index) { stackToParam(osciOverlaySeries, index); }
void ProtDisplay::stackToParam_osciOverlaySweeps(int index) { stackToParam(osciOverlaySweeps, index); }
void ProtDisplay::stackToParam_osciSubtractLeaks(int index) { stackToParam(osciSubtractLeaks, index); }
void ProtDisplay::stackToParam_osciShowLeaks(int index) { stackToParam(osciShowLeaks, index); }
void ProtDisplay::stackToParam_osciSubtractZero(int index) { stackToParam(osciSubtractZero, index); }
void ProtDisplay::stackToParam_osciShowTraces(bool on) { stackToParam(osciShowTraces, on); }

// The trace and filter boxes share one slot each: the sender's object name is the key, and
// only a sender of the box's own kind on the step's lists is stored.
void ProtDisplay::stackToParam_osciTraces(bool on) {
  // sender() is valid only while the slot runs on a signal; on a direct call it is null and
  // nothing changes.
  const auto* box = qobject_cast<const QCheckBox*>(sender());
  if (!box) return;
  const QByteArray name = box->objectName().toUtf8();
  if (traceNames.contains(name)) params.insert(name, on);
  render();
  updateModelItem();
}

// The wipes and the timer reset come first, then the overlay and subtraction settings, and the
// trace flags last. Without an action pool the trace flags are still set and the step still
// answers true.
bool ProtDisplay::execute() {
  if (skipped) return false;
  if (actions) {
    if (param(osciWipeOsci).toBool()) actions->trigger("Oscilloscope_Wipe");
    if (param(osciWipeAnalysis).toBool())
      if (ActionPtr wipe = actions->actionOf("OnlEdit_Wipe")) wipe->triggerIfEnabled();
    if (param(osciResetTimer).toBool()) actions->fastUpdate("Control_TimerSet", QVariant());
    auto push = [&](const QByteArray& name, const char* key, bool clearTable) {
      // A state of 0 leaves the current setting untouched; 1 sends true and 2 sends false. The two
      // subtraction options also clear the trace table, after the new setting has been sent.
      const int v = param(name).toInt();
      if (v <= 0) return;
      actions->fastUpdate(key, v == 1);
      if (clearTable) TraceTable::ClearAll();
    };
    push(osciOverlaySweeps, "Oscilloscope_OverlSwp", false);
    push(osciOverlaySeries, "Oscilloscope_OverlSer", false);
    push(osciSubtractZero, "Osci_SubtractZeroOffset", true);
    push(osciSubtractLeaks, "Osci_SubtractLeakTraces", true);
    push(osciShowLeaks, "Osci_ShowLeakTraces", false);
  }
  // Each trace gets its flag, so those with a "0" in the mask are hidden as well as the others
  // shown. Slots count from 0 here, while the mask and the fallback names count from 1.
  if (param(osciShowTraces).toBool() && ProtDisplayLinks().setTraceShown)
    for (int i = 0; i < traceCount; ++i) ProtDisplayLinks().setTraceShown(i, param(traceNames[i]).toBool());
  return true;
}

// ---------------------------------------------------------------- Analysis

ProtAnalysis::ProtAnalysis(const QByteArray& line, QObject* parent) : ProtEvent(line, parent) {
  type = evAnalysis;
  title = "Analysis";
  parse(line);
  render();
}

int ProtAnalysis::windowLimit(int window) const {
  // The strip's mask serves as a largest number, not as a bit filter: a value above it is replaced
  // by it. 4095 is twelve set bits, the limit that also holds without a panel or with an empty
  // strip.
  const MultiCheck* strip = ui ? (window == 1 ? ui->analysisGraphWin1 : ui->analysisGraphWin2) : nullptr;
  // Twelve graphs at most, whatever the strip holds.
  return strip && strip->bitCount() > 0 ? std::min(int(strip->mask()), 4095) : 4095;
}

// Defaults come first and the fields are read from left to right. A field that can't be read ends
// the parsing, and what was stored before it remains: a bad graph set, for instance, keeps the
// usage and the wipe.
void ProtAnalysis::parse(const QByteArray& text) {
  setParam(analysisUsage, 0);
  setParam(analysisMethod, QByteArray());
  setParam(analysisWipe, 0);
  setParam(analysisSetGraphPos, false);
  setParam(analysisGraphWin1, 0);
  setParam(analysisGraphWin2, 0);
  const QByteArray body = DisplayBody(text);
  if (body.isEmpty()) return;
  const Fields f(body);
  const int p = usageNames.indexOf(f[0]);
  if (p >= 0) {
    // The position in usageNames is the usage itself, except that "Assigned" at 4 is folded into
    // 3, so such a line is rendered as "Auto".
    setParam(analysisUsage, p == 4 ? 3 : p);
  } else if (f[0].size() >= 2 && f[0].startsWith('"') && f[0].endsWith('"')) {
    // A quoted first field is the method's name and implies usage 1. The size test above keeps a
    // lone quote character from counting as both the opening and the closing one.
    setParam(analysisMethod, f[0].mid(1, f[0].size() - 2));
    setParam(analysisUsage, 1);
  } else {
    return;
  }
  QByteArray F = f[1];
  if (F.isEmpty()) return;
  // Index of the field with the first graph set: 1 when no wipe is given, 2 when the wipe takes
  // field 1.
  int j = 1;
  if (F == "Wipe All") {
    setParam(analysisWipe, 1);
    j = 2;
  } else if (F.startsWith("Wipe-")) {
    int32_t m = 0;
    if (TextToInt(F.mid(5), &m) != -1 || m < 1 || m > 12) return;
    // Graph numbers are stored one higher because 1 already means "Wipe All": "Wipe-3" is kept as
    // 4, and render() subtracts the one again. A result of -1 from TextToInt is taken as success.
    setParam(analysisWipe, m + 1);
    j = 2;
  }
  // Reads a graph set in either of two spellings. Twelve to sixteen characters, all "0" or "1",
  // are taken as bits, anything else as a decimal number from 0 to 65535, so "101" means one
  // hundred and one. Check ok before using the result, which is -1 for unreadable text.
  auto read = [&](const QByteArray& t, int window, bool* ok) {
    int value = -1;
    bool bits = t.size() >= 12 && t.size() <= 16;
    for (char c : t) bits = bits && (c == '0' || c == '1');
    if (bits) {
      uint16_t v = 0;
      if (TextToBits(t, &v) == -1) value = v;
    } else {
      int32_t v = 0;
      if (!t.isEmpty() && TextToInt(t, &v) == -1 && v >= 0 && v <= 0xFFFF) value = v;
    }
    *ok = value >= 0;
    // Too large a set is lowered, not refused: 5000 becomes 4095 when there is no panel.
    return std::min(value, windowLimit(window));
  };
  F = f[j];
  if (F.isEmpty()) return;
  if (F.contains("Graph(Y)=")) {
    // Set before the number is read, so the request to place graphs stands even when its set is
    // unreadable; the window then keeps 0.
    setParam(analysisSetGraphPos, true);
    bool ok = false;
    const int v = read(QByteArray(F).replace("Graph(Y)=", ""), 1, &ok);
    if (!ok) return;
    setParam(analysisGraphWin1, v);
  }
  // The second window has a field of its own with no keyword, because the comma between the two
  // sets is also the field separator.
  F = f[j + 1];
  if (F.isEmpty()) return;
  bool ok = false;
  const int v = read(F, 2, &ok);
  if (ok) setParam(analysisGraphWin2, v);
}

void ProtAnalysis::render() {
  QByteArray l = "Analysis: ";
  const int usage = param(analysisUsage).toInt();
  // With no stored name the first entry of the method box is selected and written. If the box has
  // none either, the line says "UNDEFINED", which parse() finds at position 1 of usageNames and so
  // reads back as usage 1 without a name.
  if (usage == 1) {
    QByteArray name = param(analysisMethod).toByteArray();
    if (name.isEmpty() && ui && ui->analysisMethod && ui->analysisMethod->count() > 0) {
      ui->analysisMethod->setCurrentIndex(0);
      name = ui->analysisMethod->currentText().toUtf8();
    }
    l += name.isEmpty() ? QByteArray("UNDEFINED") : '"' + name + '"';
  } else if (usage >= 0 && usage <= 5) {
    // The range test above keeps a usage of -1, as a list box without a selection reports, from
    // indexing usageNames.
    l += usageNames[usage];
  }
  const int wipe = param(analysisWipe).toInt();
  if (wipe == 1) l += ", Wipe All";
  if (wipe >= 2 && wipe <= 13) l += ", Wipe-" + QByteArray::number(wipe - 1);
  if (param(analysisSetGraphPos).toBool())
    l += ", Graph(Y)=" + QByteArray::number(param(analysisGraphWin1).toInt()) + "," +
         QByteArray::number(param(analysisGraphWin2).toInt());
  line = Finish(l, skipped);
}

void ProtAnalysis::showPanel() { showPage(ProtocolForm::PageAnalysis, true); }

// The method's name, its label and the edit button matter only for usage 1, so the other usages
// hide them.
void ProtAnalysis::showMethodRow(int usage) {
  if (!ui) return;
  for (QWidget* w : {static_cast<QWidget*>(ui->analysisMethod), static_cast<QWidget*>(ui->analysisNameLabel),
                     static_cast<QWidget*>(ui->analysisEdit)})
    if (w) w->setVisible(usage == 1);
}

void ProtAnalysis::fillPanel() {
  if (ui) {
    const int usage = param(analysisUsage).toInt();
    // The box has "Off" at row 4 while its usage is 5; stackToParam_analysisUsage() maps it back
    // the other way.
    if (usage >= 0) Index(ui->analysisUsage, usage == 5 ? 4 : usage);
    showMethodRow(usage);
    // findText() gives -1 for a method the box doesn't list, which clears the selection instead of
    // showing a different method.
    if (ui->analysisMethod)
      ui->analysisMethod->setCurrentIndex(
          ui->analysisMethod->findText(QString::fromUtf8(param(analysisMethod).toByteArray()), Qt::MatchExactly |
                                                                                                    Qt::MatchCaseSensitive));
    if (param(analysisWipe).toInt() >= 0) Index(ui->analysisWipe, param(analysisWipe).toInt());
    Check(ui->analysisSetGraphPos, param(analysisSetGraphPos).toBool());
    if (ui->analysisGraphWin1) ui->analysisGraphWin1->setValue(ushort(param(analysisGraphWin1).toInt()), false);
    if (ui->analysisGraphWin2) ui->analysisGraphWin2->setValue(ushort(param(analysisGraphWin2).toInt()), false);
  }
  ProtEvent::fillPanel();
}

void ProtAnalysis::bindPanel() {
  bindSkip();
  if (!ui) return;
  using IndexSignal = void (QComboBox::*)(int);
  connect(ui->analysisUsage, IndexSignal(&QComboBox::currentIndexChanged), this,
          &ProtAnalysis::stackToParam_analysisUsage);
  // textActivated is emitted for a user's choice only, so the setCurrentIndex() calls in render()
  // and fillPanel() don't come back here as edits.
  connect(ui->analysisMethod, &QComboBox::textActivated, this, &ProtAnalysis::stackToParam_analysisMethod);
  connect(ui->analysisWipe, IndexSignal(&QComboBox::currentIndexChanged), this,
          &ProtAnalysis::stackToParam_analysisWipe);
  connect(ui->analysisSetGraphPos, &QCheckBox::clicked, this, &ProtAnalysis::stackToParam_analysisSetGraphPos);
  connect(ui->analysisGraphWin1, &MultiCheck::sigValueChanged, this, &ProtAnalysis::stackToParam_analysisGraphWin1);
  connect(ui->analysisGraphWin2, &MultiCheck::sigValueChanged, this, &ProtAnalysis::stackToParam_analysisGraphWin2);
  connect(ui->analysisEdit, &QToolButton::clicked, this, &ProtAnalysis::analysisEdit);
}

void ProtAnalysis::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->analysisUsage), static_cast<QObject*>(ui->analysisMethod),
                     static_cast<QObject*>(ui->analysisWipe), static_cast<QObject*>(ui->analysisSetGraphPos),
                     static_cast<QObject*>(ui->analysisGraphWin1), static_cast<QObject*>(ui->analysisGraphWin2),
                     static_cast<QObject*>(ui->analysisEdit)})
    if (w) disconnect(w, nullptr, this, nullptr);
}

void ProtAnalysis::stackToParam_analysisUsage(int index) {
  // Row 4 is stored as usage 5, so that usageNames yields "Off" and not "Assigned".
  const int usage = index == 4 ? 5 : index;
  showMethodRow(usage);
  stackToParam(analysisUsage, usage);
}
void ProtAnalysis::stackToParam_analysisMethod(const QString& text) { stackToParam(analysisMethod, text.toUtf8()); }
void ProtAnalysis::stackToParam_analysisWipe(int index) { stackToParam(analysisWipe, index); }
void ProtAnalysis::stackToParam_analysisSetGraphPos(bool on) { stackToParam(analysisSetGraphPos, on); }

// A graph sits in one window at a time when placed from the panel.
void ProtAnalysis::stackToParam_analysisGraphWin1(ushort value) { storeGraphWindows(1, value); }
void ProtAnalysis::stackToParam_analysisGraphWin2(ushort value) { storeGraphWindows(2, value); }

// A graph sits in one window at a time: a window chosen in one set leaves the other at once.
// Only the twelve graph windows are reconciled; bits 12 to 15 are kept as they are.
void ProtAnalysis::storeGraphWindows(int window, ushort value) {
  const QByteArray& own = window == 1 ? analysisGraphWin1 : analysisGraphWin2;
  const QByteArray& otherKey = window == 1 ? analysisGraphWin2 : analysisGraphWin1;
  MultiCheck* otherStrip = ui ? (window == 1 ? ui->analysisGraphWin2 : ui->analysisGraphWin1) : nullptr;
  // The new set is stored before the other one is touched, since changing the other strip can run
  // this method again for that window, and it must then compare with the new set.
  params.insert(own, QVariant::fromValue(value));
  for (int k = 0; k < 12; ++k) {
    const ushort bit = ushort(1u << k);
    // Read again on each pass because the slot of the other strip may have changed it meanwhile.
    // Example: value 6 against a stored 3 share bit 1 only, so the other set is reduced to 1.
    const ushort other = ushort(param(otherKey).toUInt());
    if (!(value & bit) || !(other & bit)) continue;
    // Through the strip, as a click would: its own slot stores the reduced set.
    if (otherStrip) otherStrip->setValue(ushort(other & ~bit), false);
    // Stores the reduced set directly if the bit is still there, as when there is no strip to pass
    // it through.
    if (ushort(param(otherKey).toUInt()) & bit) params.insert(otherKey, QVariant::fromValue(ushort(other & ~bit)));
  }
  render();
  updateModelItem();
}

void ProtAnalysis::analysisEdit() {
  // The window is opened only from the application's main thread. The editor's signal is sent in
  // either case and carries the method's name.
  if (actions && QThread::currentThread() == qApp->thread()) actions->trigger("Windows_OnlEdit");
  if (editor) emit editor->sigSelMethod(param(analysisMethod).toByteArray(), true);
}

bool ProtAnalysis::execute() {
  if (skipped) return false;
  int usage = param(analysisUsage).toInt();
  // The signal counts usages without the gap of the stored numbers, so "Off" goes out as 4.
  if (usage == 5) usage = 4;
  if (editor)
    emit editor->sigOnlEvent(param(analysisMethod).toByteArray(), usage, param(analysisWipe).toInt(),
                             param(analysisSetGraphPos).toBool(), ushort(param(analysisGraphWin1).toInt()),
                             ushort(param(analysisGraphWin2).toInt()));
  return true;
}

// ---------------------------------------------------------------- Digital filters

ProtDigFilter::ProtDigFilter(const QByteArray& line, const QList<QCheckBox*>& traceChecks_,
                             const QList<DragBox*>& traceFilters_, const QList<QCheckBox*>& bufferChecks_,
                             const QList<DragBox*>& bufferFilters_, QObject* parent)
    : ProtEvent(line, parent),
      traceChecks(traceChecks_),
      traceFilters(traceFilters_),
      bufferChecks(bufferChecks_),
      bufferFilters(bufferFilters_) {
  // The panel's lists were built for the shown traces of their day; a setting that grew
  // since must not index past them.
  traceCount = std::max(0, std::min({int(Setup::shownTraces()), int(traceChecks.size()), int(traceFilters.size())}));
  bufferCount = std::min({4, int(bufferChecks.size()), int(bufferFilters.size())});
  type = evDigFilter;
  title = "Digital Filters";
  // Keys are the boxes' object names, by which the slots recognise their sender. The lists are
  // used without null tests from here on, so each entry below the counts must be a real box.
  for (int n = 0; n < traceCount; ++n) {
    traceCheckKeys << traceChecks[n]->objectName().toUtf8();
    traceFilterKeys << traceFilters[n]->objectName().toUtf8();
  }
  for (int n = 0; n < bufferCount; ++n) {
    bufferCheckKeys << bufferChecks[n]->objectName().toUtf8();
    bufferFilterKeys << bufferFilters[n]->objectName().toUtf8();
  }
  parse(line);
  render();
}

// Each entry is "n: frequency" for a trace or "Bn: frequency" for a buffer. Reading stops at the
// first entry that doesn't fit and keeps those before it. If a number occurs twice, the later
// frequency wins.
void ProtDigFilter::parse(const QByteArray& text) {
  for (const QByteArray& k : traceCheckKeys + bufferCheckKeys) setParam(k, false);
  // The start value of each filter, switched on or not; render() and execute() use it only for
  // entries that are checked.
  for (const QByteArray& k : traceFilterKeys + bufferFilterKeys) setParam(k, 300.0);
  const QByteArray body = DisplayBody(text);
  if (body.isEmpty()) return;
  for (const QByteArray& raw : body.split(',')) {
    const QByteArray item = raw.simplified();
    if (item.isEmpty()) return;
    const QList<QByteArray> parts = item.split(':');
    if (parts.size() < 2) return;
    QByteArray target = parts[0].simplified();
    const QByteArray frequency = parts[1].simplified();
    QByteArray filterKey;
    int32_t n = 0;
    if (target.startsWith('B')) {
      // Numbers in the text count from 1 and the key lists from 0, so with four buffers "B0" and
      // "B5" both end the parsing.
      if (TextToInt(target.replace("B", ""), &n) != -1 || n < 1 || n > bufferCount) return;
      setParam(bufferCheckKeys[n - 1], true);
      filterKey = bufferFilterKeys[n - 1];
    } else {
      if (target.isEmpty() || TextToInt(target, &n) != -1 || n < 1 || n > traceCount) return;
      setParam(traceCheckKeys[n - 1], true);
      filterKey = traceFilterKeys[n - 1];
    }
    // The entry is already switched on here, so "2:" in "DigFilter: 2: , 3: 400" turns filter 2 on
    // at 300 and goes on with filter 3.
    if (frequency.isEmpty()) continue;
    double v = 0;
    if (TextToReal(frequency, &v) != -1) return;
    setParam(filterKey, v);
  }
}

// Takes the number of digits from the filter's own box, so the line is written with the precision
// the panel is set to; 6 applies without a box.
QByteArray ProtDigFilter::frequencyText(double value, const DragBox* box) const {
  return Decode::engineering(value, box ? box->myDigits() : 6, true).simplified();
}

void ProtDigFilter::render() {
  QByteArray l = "DigFilter:";
  // Only checked filters are written. The frequency of an unchecked one is not in the line, so
  // parsing that line again puts it back to 300.
  for (int n = 0; n < traceCount; ++n)
    if (param(traceCheckKeys[n]).toBool())
      l += " " + QByteArray::number(n + 1) + ": " + frequencyText(param(traceFilterKeys[n]).toDouble(), traceFilters[n]) +
           ",";
  for (int n = 0; n < bufferCount; ++n)
    if (param(bufferCheckKeys[n]).toBool())
      l += " B" + QByteArray::number(n + 1) + ": " +
           frequencyText(param(bufferFilterKeys[n]).toDouble(), bufferFilters[n]) + ",";
  if (l.endsWith(',')) l.chop(1);
  line = skipped ? '#' + l : l;
}

void ProtDigFilter::showPanel() { showPage(ProtocolForm::PageDigFilter, true); }

void ProtDigFilter::fillPanel() {
  for (int n = 0; n < traceCount; ++n) {
    Check(traceChecks[n], param(traceCheckKeys[n]).toBool());
    traceFilters[n]->setValue(param(traceFilterKeys[n]).toDouble());
  }
  for (int n = 0; n < bufferCount; ++n) {
    Check(bufferChecks[n], param(bufferCheckKeys[n]).toBool());
    bufferFilters[n]->setValue(param(bufferFilterKeys[n]).toDouble());
  }
  ProtEvent::fillPanel();
}

void ProtDigFilter::bindPanel() {
  bindSkip();
  for (int n = 0; n < traceCount; ++n) {
    connect(traceChecks[n], &QCheckBox::clicked, this, &ProtDigFilter::stackToParam_digFilterCheck);
    connect(traceFilters[n], &DragBox::sigRValueChanged, this, &ProtDigFilter::stackToParam_digFilters);
  }
  for (int n = 0; n < bufferCount; ++n) {
    connect(bufferChecks[n], &QCheckBox::clicked, this, &ProtDigFilter::stackToParam_digFilterCheck);
    connect(bufferFilters[n], &DragBox::sigRValueChanged, this, &ProtDigFilter::stackToParam_digFilters);
  }
}

void ProtDigFilter::unbindPanel() {
  unbindSkip();
  // The counts were fixed at construction, so this covers the same boxes that bindPanel()
  // connected.
  for (int n = 0; n < traceCount; ++n) {
    disconnect(traceChecks[n], nullptr, this, nullptr);
    disconnect(traceFilters[n], nullptr, this, nullptr);
  }
  for (int n = 0; n < bufferCount; ++n) {
    disconnect(bufferChecks[n], nullptr, this, nullptr);
    disconnect(bufferFilters[n], nullptr, this, nullptr);
  }
}

void ProtDigFilter::stackToParam_digFilterCheck(bool on) {
  const auto* box = qobject_cast<const QCheckBox*>(sender());
  if (!box) return;
  const QByteArray name = box->objectName().toUtf8();
  // A sender whose name isn't among the keys stores nothing, though the line is rendered all the
  // same.
  if (traceCheckKeys.contains(name) || bufferCheckKeys.contains(name)) params.insert(name, on);
  render();
  updateModelItem();
}

void ProtDigFilter::stackToParam_digFilters(double value) {
  const auto* box = qobject_cast<const DragBox*>(sender());
  if (!box) return;
  const QByteArray name = box->objectName().toUtf8();
  if (traceFilterKeys.contains(name) || bufferFilterKeys.contains(name)) params.insert(name, value);
  render();
  updateModelItem();
}

// Stores the bandwidth of each checked filter and sends the one now on display to the
// oscilloscope. Nothing is touched when the step is skipped or the trace list can't be found.
bool ProtDigFilter::execute() {
  if (skipped || !actions) return false;
  const ActionPtr list = actions->actionOf("Oscilloscope_DispTrace");
  if (!list) return false;
  const int row = list->isLinked() ? list->value().toInt() : list->listIndex();
  // Without the link entry the list's row, which counts from 0, is raised by one to match the
  // bandwidth numbers.
  const int shown = ProtDisplayLinks().shownFilterEntry ? ProtDisplayLinks().shownFilterEntry() : row + 1;
  TraceTable::ClearAll();
  // Bandwidth number n (1-based) belongs to trace n, then to buffer n - traceCount.
  auto apply = [&](int number, const QByteArray& checkKey, const QByteArray& filterKey) {
    if (!param(checkKey).toBool()) return;
    const double hz = param(filterKey).toDouble();
    if (!(hz > 0)) {
      // A corner at 0 Hz or below filters the trace to nothing.
      CoreProgram::note(QStringLiteral("Digital Filters: bandwidth %1 of %2 Hz refused").arg(number).arg(hz));
      return;
    }
    // Number 0 is never written, as numbers start at 1. Those at or beyond kSlots are not stored
    // but can still be sent to the display by the next line.
    if (number < Settings::kSlots) Settings::values().digBandwidth[number] = hz;
    if (number == shown) actions->fastUpdate("Oscilloscope_DFilter", hz);
  };
  for (int i = 0; i < traceCount; ++i) apply(i + 1, traceCheckKeys[i], traceFilterKeys[i]);
  // Buffers follow on from the traces: with five traces, buffer 2 has j = 1 and number 7. The
  // numbers depend on this step's traceCount.
  for (int j = 0; j < bufferCount; ++j) apply(traceCount + j + 1, bufferCheckKeys[j], bufferFilterKeys[j]);
  return true;
}
