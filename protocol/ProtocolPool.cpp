// The line-to-step factory and the building of protocols in the pool model.
#include "protocol/ProtEditor.h"

#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtSetPgf.h"
#include "protocol/ProtSweep.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSimpleEvents.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QMutexLocker>
#include <QtWidgets/QTreeView>

namespace {

// What a keyword makes; evNone marks a line kind the program does not support.
struct KeywordRow {
  const char* keywords[3];
  ProtEventType type;
};

// Searched in this order as substrings of the line's first word: the first row found
// decides, so "SweepLabel" is not a Sweep and "ELSIF" is not an If.
const KeywordRow kKeywords[] = {
    {{"Amplifier"}, evAmplifier},
    {{"Beep"}, evBeep},
    {{"BREAK", "Break"}, evBreak},
    {{"Chain"}, evChain},
    {{"Command"}, evMacro},
    {{"ELSIF"}, evElseIf},
    {{"ELSE"}, evElse},
    {{"END_IF"}, evEnd},
    {{"IF"}, evIf},
    {{"ClearKey"}, evClearKey},
    {{"DigFilter"}, evDigFilter},
    {{"SetOsci"}, evDisplay},
    {{"Export"}, evExport},
    {{"File"}, evFileOperation},
    {{"GOTO_MARK", "Goto_Mark"}, evGotoMark},
    {{"GOTO", "Goto"}, evGoto},
    {{"Launch"}, evLaunch},
    {{"Analysis"}, evAnalysis},
    {{"SetPgf"}, evSetPgf},
    {{"END_REPEAT"}, evEnd},
    {{"REPEAT"}, evRepeat},  // sweeps and CV loops are told apart by the whole line
    {{"Replay"}, evReplay},
    {{"Serial"}, evNone},
    {{"SetDAC"}, evSetDac},
    {{"SetOneDig"}, evSetDigOut},
    {{"SetAllDig"}, evSetDigWord},
    {{"ShowDialog", "Switch"}, evShowDialog},
    {{"Solutions"}, evSolutions},
    {{"SolChanger"}, evSolChanger},
    {{"SweepLabel"}, evSweepLabel},
    {{"TestPulseProps"}, evTestPulseProps},
    {{"TestPulse"}, evTestPulse},
    {{"TraceBuffer"}, evTraceBuffer},
    {{"Series"}, evSeries},
    {{"Sweep"}, evSweep},
    {{"WriteValue"}, evWriteValue},
    {{"Value"}, evSetValue},
    {{"Wait"}, evWait},
    {{"LockIn", "Photometry", "Sondarix"}, evNone},
    {{"CV"}, evCyclicVolt},
};

ProtEventType TypeOfHead(const QByteArray& head, const QByteArray& line) {
  for (const KeywordRow& row : kKeywords) {
    for (const char* k : row.keywords) {
      if (!k || !head.contains(k)) continue;
      if (row.type == evRepeat) {
        if (line.contains("sweeps")) return evRepeatSweeps;
        if (line.contains("CV")) return evRepeatCV;
      }
      return row.type;
    }
  }
  return evNone;
}

constexpr char kUnsupported[] = ";(Unsupported!) ";

QByteArray HeadOf(const QByteArray& line) {
  const QList<QByteArray> words = line.simplified().split(' ');
  return words.isEmpty() ? QByteArray() : words.first();
}

// A block end line ("END_IF", "END_REPEAT" ...) is read without making its step: the step
// would be deleted at once, and deleting the newest child of the editor searches all others.
bool IsBlockEnd(const QByteArray& line) {
  const QByteArray head = HeadOf(line);
  return !head.startsWith(';') && TypeOfHead(head, line) == evEnd;
}

}  // namespace

ProtEvent* ProtEditor::eventFromLine(const QByteArray& line) {
  if (!program()) return nullptr;
  const QByteArray head = HeadOf(line);
  if (head.startsWith(';')) return new ProtAnnotation(line, this);
  switch (const ProtEventType type = TypeOfHead(head, line)) {
    case evNone: return nullptr;
    case evBeep: return new ProtBeep(line, this);
    case evClearKey: return new ProtClearKey(line, this);
    case evEnd: return new ProtEndEvent(line, this);
    case evSweep: return new ProtSweep(line, this);
    case evSeries: return new ProtSeries(line, this);
    case evCyclicVolt: return new ProtCyclicVolt(line, this);
    case evSetPgf: return new ProtSetPgf(line, this);
    case evRepeatCV: return new ProtRepeatCV(line, nullptr, this);
    default: return MakeFlowEvent(type, line, this);
  }
}

bool ProtEditor::addProtocol(const QByteArray& name, const QList<QByteArray>& lines) {
  const int row = m_model->rowCount();
  if (!m_model->insertRow(row)) return false;
  const QModelIndex protocol = m_model->index(row, 0);
  const QString title = QString::fromUtf8(name);
  if (!protocol.isValid() || !m_model->setData(protocol, title, Qt::DisplayRole) ||
      !m_model->setData(protocol, title, Qt::ToolTipRole))
    return false;

  QStringList unreadable;
  // The open blocks, innermost last: kept here rather than asked of the model, whose way to a
  // row's parent searches the rows above it.
  QVector<QModelIndex> open{protocol};
  for (int k = 0; k < lines.size(); ++k) {
    const QByteArray& line = lines.at(k);
    if (program() && IsBlockEnd(line)) {
      if (open.size() > 1) open.removeLast();
      continue;
    }
    ProtEvent* event = eventFromLine(line);
    const bool opens = event && event->opensBlock;
    if (!event || event->unsupported) {
      delete event;
      event = eventFromLine(kUnsupported + line);
      // The row stays in the protocol as a comment; the user is told which one it is, so that
      // a step that no longer runs does not go unnoticed.
      unreadable << QStringLiteral("Protocol \"%1\", line %2 could not be read: '%3'")
                        .arg(title)
                        .arg(k + 1)
                        .arg(QString::fromUtf8(line));
      if (!event) return false;
    }
    if (event->closesBlock) {
      if (open.size() > 1) open.removeLast();
      delete event;
      continue;
    }
    if ((event->type == evElseIf || event->type == evElse) && open.size() > 1) open.removeLast();
    const QModelIndex into = open.last();
    const int r = m_model->rowCount(into);
    if (!m_model->insertRow(r, into)) {
      delete event;
      return false;
    }
    const QModelIndex index = m_model->index(r, 0, into);
    if (event->type == evSweep || event->type == evCyclicVolt) {
      // A sweep runs only as the body of its sweep loop, a CV step only inside its CV loop;
      // anywhere else it is read switched off.
      const ProtEvent* loop = m_model->eventAt(into);
      const ProtEventType wanted = event->type == evSweep ? evRepeatSweeps : evRepeatCV;
      if (!loop || loop->type != wanted) {
        // Switched off before it has a row: its row is written below.
        event->skipped = true;
        event->render();
      } else {
        ProtocolModel::linkLoop(m_model->eventAt(into), event);
      }
    }
    if (!index.isValid()) {
      delete event;
      return false;
    }
    m_model->setEventRow(index, event);
    if (opens) open.append(index);
  }
  if (!unreadable.isEmpty())
    loadErrors << unreadable << QStringLiteral("Protocol \"%1\" contains unsupported commands!").arg(title);
  return true;
}

QModelIndex ProtEditor::findProtocol(const QByteArray& name) {
  QMutexLocker lock(&indexMutex);
  const QString wanted = QString::fromUtf8(name);
  QModelIndex found;
  int matches = 0;
  for (int r = 0; r < m_model->rowCount(); ++r) {
    const QModelIndex i = m_model->index(r, 0);
    if (m_model->data(i, Qt::DisplayRole).toString() == wanted) {
      found = i;
      ++matches;
    }
  }
  return matches == 1 ? found : QModelIndex();
}

// No solution pool exists in this program yet: every solution stands at position 0.
int ProtEditor::solutionIndex(int) const { return 0; }

void ProtEditor::clearProtocols() {
  // Only the step whose panel is open is bound to the form.
  const QModelIndex shown = m_form.protocolTree->currentIndex();
  if (shown.isValid() && shown.parent().isValid())
    if (ProtEvent* e = m_model->eventAt(shown)) e->unbindPanel();
  setProtocolIndex(QModelIndex());
  m_model->removeAllProtocols();
  m_form.protocolTree->setRootIndex(QModelIndex());
}
