/*
 * Builds the simplest protocol steps and a table that maps a step's type code to its title, block
 * flag and form page. A constructor sets the type code, and the annotation and keyword steps also
 * render their `line` there. The annotation keeps its text in `params`: parsing and panel edits
 * write it, and rendering and filling the panel read it back. The keyword steps hold a fixed word,
 * so their line depends only on that word and the skip flag.
 */
#include "protocol/ProtSimpleEvents.h"

#include "app/Alert.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

// Linear search by code. The reference returned points into static storage, so a caller may keep
// it. For example, evIf yields "IF ... THEN", true and PageIf.
const ProtEventKind& ProtEventKindOf(ProtEventType code) {
  using F = ProtocolForm;
  static const ProtEventKind none{"", false, -1};
  static const struct {
    ProtEventType code;
    ProtEventKind kind;
  } table[] = {
      {evAnnotation, {"Annotation", false, F::PageAnnotation}},
      {evAmplifier, {"Amplifier Command", false, F::PageAmplifier}},
      {evSeries, {"Acquire Series", false, F::PageAcquire}},
      {evBeep, {"Beep", false, F::PageEmpty}},
      {evBreak, {"Break", false, F::PageBreak}},
      {evChain, {"Chain Protocol", false, F::PageChain}},
      {evMacro, {"Macro Command", false, F::PageCommand}},
      {evElse, {"ELSE", true, F::PageEmpty}},
      {evElseIf, {"ELSE IF ... THEN", true, F::PageIf}},
      {evIf, {"IF ... THEN", true, F::PageIf}},
      {evClearKey, {"Clear Key", false, F::PageEmpty}},
      {evDigFilter, {"Digital Filters", false, F::PageDigFilter}},
      {evDisplay, {"Display Properties", false, F::PageSetOsci}},
      {evExport, {"Export", false, F::PageExport}},
      {evFileOperation, {"File Operation", false, F::PageFile}},
      {evGoto, {"Goto", false, F::PageGoto}},
      {evGotoMark, {"Goto Mark", false, F::PageGotoMark}},
      {evLaunch, {"Launch", false, F::PageLaunch}},
      {evAnalysis, {"Analysis", false, F::PageAnalysis}},
      {evSetPgf, {"PGF Parameters", false, F::PageSetPgf}},
      {evRepeatCV, {"Repeat CV", true, F::PageEmpty}},
      {evRepeatSweeps, {"Repeat Sweeps", true, F::PageRepeatSweeps}},
      {evRepeat, {"Repeat", true, F::PageRepeat}},
      {evEnd, {"", false, -1}},
      {evReplay, {"Replay", false, F::PageReplay}},
      {evSetDac, {"Set DA Output", false, F::PageSetDac}},
      {evSetDigOut, {"Set Digital Output", false, F::PageSetOneDig}},
      {evSetDigWord, {"Set Digital Output (Word)", false, F::PageSetAllDig}},
      {evSolutions, {"Set Solutions", false, F::PageSolutions}},
      {evSweepLabel, {"Sweep Label", false, F::PageSweepLabel}},
      {evShowDialog, {"Show Dialog", false, F::PageShowDialog}},
      {evSolChanger, {"Solution Changer", false, F::PageSolChanger}},
      {evTestPulse, {"Test Pulse", false, F::PageEmpty}},
      {evTestPulseProps, {"Test Pulse Properties", false, F::PageTestPulseProps}},
      {evTraceBuffer, {"Trace Buffer", false, F::PageTraceBuffer}},
      {evSweep, {"Acquire Each Sweep", false, F::PageAcquire}},
      {evSetValue, {"Set Value", false, F::PageValue}},
      {evWait, {"Wait", false, F::PageWait}},
      {evWriteValue, {"Write Icon Value", false, F::PageWriteValue}},
      {evCyclicVolt, {"Cyclic Voltammetry", false, F::PageCyclicVolt}},
  };
  for (const auto& row : table)
    if (row.code == code) return row.kind;
  // A code without a row gets the same values as evEnd: an empty title, no block and page -1.
  return none;
}

// ---- block end ----

ProtEndEvent::ProtEndEvent(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  closesBlock = true;
  type = evEnd;
}

// ---- annotation ----

ProtAnnotation::ProtAnnotation(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evAnnotation;
  title = "Annotation";
  // Parsing has to come first, since render builds the line from the parameter that parse stores.
  parse(text);
  render();
}

void ProtAnnotation::parse(const QByteArray& text) {
  // "; hello " is stored as "hello" and rendered as ";hello", so blanks around the comment are
  // lost. Text without the leading semicolon is kept untrimmed.
  const QByteArray comment = text.startsWith(';') ? text.mid(1).trimmed() : text;
  params.insert(annotationText, comment);
}

void ProtAnnotation::render() { line = ';' + params.value(annotationText).toByteArray(); }

void ProtAnnotation::showPanel() { showPage(ProtocolForm::PageAnnotation, false); }

void ProtAnnotation::fillPanel() {
  if (!ui) return;
  ui->annotationText->setText(QString::fromUtf8(params.value(annotationText).toByteArray()));
  // setText leaves the cursor at the end, which would scroll a long comment away from its
  // beginning.
  ui->annotationText->setCursorPosition(0);
  ui->commandName->setText(QString::fromUtf8(title));
}

void ProtAnnotation::bindPanel() {
  if (ui)
    connect(ui->annotationText, &QLineEdit::textChanged, this,
            &ProtAnnotation::stackToParam_annotationText);
}

void ProtAnnotation::unbindPanel() {
  // Null signal and slot drop every connection from this widget to this step, while other
  // receivers stay connected.
  if (ui) disconnect(ui->annotationText, nullptr, this, nullptr);
}

// Stored as UTF-8, which is how fillPanel decodes it.
void ProtAnnotation::stackToParam_annotationText(const QString& text) {
  stackToParam(annotationText, text.toUtf8());
}

// ---- beep and clear key ----

ProtKeywordEvent::ProtKeywordEvent(const QByteArray& text, QObject* parent, ProtEventType code,
                                   const char* name, const char* keyword)
    : ProtEvent(text, parent), m_keyword(keyword) {
  // `m_keyword` keeps the pointer and not a copy, so the keyword must outlive the step and its
  // clones; the subclasses here pass string literals.
  type = code;
  title = name;
  render();
}

// A skipped beep gives "#Beep", an active one "Beep".
void ProtKeywordEvent::render() { line = skipped ? QByteArray("#") + m_keyword : QByteArray(m_keyword); }

void ProtKeywordEvent::showPanel() { showPage(ProtocolForm::PageEmpty, true); }

ProtBeep::ProtBeep(const QByteArray& text, QObject* parent)
    : ProtKeywordEvent(text, parent, evBeep, "Beep", "Beep") {}

namespace {
void PlatformBeep() { QApplication::beep(); }
// Shared by all beep steps and never null, because setBeepProc turns null back into the platform's
// beep; execute therefore calls it unchecked.
ProtBeep::BeepProc gBeep = &PlatformBeep;
}  // namespace

void ProtBeep::setBeepProc(BeepProc proc) { gBeep = proc ? proc : &PlatformBeep; }

bool ProtBeep::execute() {
  // A skipped step returns false without sounding.
  if (skipped) return false;
  gBeep();
  return true;
}

ProtClearKey::ProtClearKey(const QByteArray& text, QObject* parent)
    : ProtKeywordEvent(text, parent, evClearKey, "Clear Key", "ClearKey") {}

bool ProtClearKey::execute() {
  if (skipped) return false;
  // ProtSweep::runSweep compares this last key with its stop key. Without an editor nothing is
  // cleared, yet the step still returns true.
  if (editor) editor->clearLastKey();
  return true;
}
