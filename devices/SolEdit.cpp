#include "devices/SolEdit.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "base/LegacyText.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/SolTree.h"

#include <QtGui/QStandardItemModel>

#include <algorithm>

namespace {

const QByteArray kIntList = "IOControl_IntSolList";
const QByteArray kExtList = "IOControl_ExtSolList";
const QByteArray kAmplList = "IOControl_SolAmpl";

}  // namespace

SolEdit::SolEdit(ActionPool* program) : QObject(program), m_program(program) {
  setObjectName(QStringLiteral("SolEdit"));
  m_model = new QStandardItemModel(this);
  m_pool = new SolPool("SolPool");
  m_pool->setParent(this);
  if (program && program->metaObject()->indexOfSignal("sigGuiReady()") >= 0)
    connect(program, SIGNAL(sigGuiReady()), this, SLOT(initGUI()), Qt::UniqueConnection);
}

SolEdit::~SolEdit() = default;

SolPool* SolEdit::pool() const { return m_pool; }

int SolEdit::indexOfSolution(int number) const { return m_pool ? m_pool->indexOfSolution(number) : 0; }

bool SolEdit::loadPool(const QString& path) {
  if (!m_pool || !m_pool->loadFile(path)) return false;
  rebuildFromPool();
  return true;
}

void SolEdit::rebuildFromPool() {
  m_model->clear();
  if (!m_pool || !m_pool->rootNode()) return;
  bool haveNoSolution = false;
  for (int32_t i = 1; i <= m_pool->rootChildCount(); ++i) {
    const Sol::SolutionRec* s = Sol::solutionRec(m_pool->rootChild(i));
    m_model->appendRow(new QStandardItem(LegacyCharsToString(s->name)));
    if (s->number == 0) haveNoSolution = true;
  }
  // Row 0 stands for "no solution", so that a row is always pool position row + 1.
  if (!haveNoSolution && m_pool->addNoSolution())
    m_model->insertRow(0, new QStandardItem(LegacyCharsToString(Sol::solutionRec(m_pool->rootChild(1))->name)));
}

void SolEdit::initGUI() {
  if (Setup::solPoolOn() && !loadPool(Setup::solPool())) {
    // No pool file yet: one default solution, as a new pool has.
    if (m_pool->rootNode() || m_pool->newRoot()) {
      if (m_pool->rootChildCount() == 0) m_pool->addDefaultSolution();
      rebuildFromPool();
    }
  }
  if (!m_program) return;
  const ActionPtr intList = m_program->actionOf(kIntList);
  const ActionPtr extList = m_program->actionOf(kExtList);
  auto* intBox = intList ? qobject_cast<ListBox*>(intList->firstWidget()) : nullptr;
  auto* extBox = extList ? qobject_cast<ListBox*>(extList->firstWidget()) : nullptr;
  // The lists are the I/O control window's; without them there is nothing to serve.
  if (!intBox || !extBox) return;
  intBox->setModel(m_model);
  extBox->setModel(m_model);
  m_program->connectIndexChange(kExtList, this, SLOT(setSolNumber(int)), 0);
  m_program->connectIndexChange(kIntList, this, SLOT(setSolNumber(int)), 0);
  m_program->connectIndexChange(kAmplList, this, SLOT(setAmplSols(int)), 0);
  if (m_model->rowCount() > 0) {
    if (const ActionPtr ampl = m_program->actionOf(kAmplList)) ampl->listSetIndex(0);
    setAmplSols(0);
  }
}

void SolEdit::processIntSolEvent(int index) {
  if (m_program)
    if (const ActionPtr list = m_program->actionOf(kIntList)) list->listSetIndex(index);
}

void SolEdit::processExtSolEvent(int index) {
  if (m_program)
    if (const ActionPtr list = m_program->actionOf(kExtList)) list->listSetIndex(index);
}

void SolEdit::setSolNumber(int solIndex) {
  // Row 0, "No Solution", changes no setting; nor does a choice while a series is recorded.
  if (!m_pool || PState::Acquiring() || solIndex <= 0) return;
  if (auto* list = qobject_cast<Action*>(sender())) applySolution(solIndex, list);
}

void SolEdit::applySolution(int index, Action* list) {
  if (!m_pool || !list || !m_program) return;
  TreeNode solution = m_pool->rootChild(std::max(index, 0) + 1);
  if (!solution) return;
  const int32_t number = Sol::solutionRec(solution)->number;
  int amplifier = 0;
  if (Settings::values().showSol == 2)
    if (const ActionPtr ampl = m_program->actionOf(kAmplList)) amplifier = ampl->listIndex();
  if (list->key() == kIntList) {
    if (number != Setup::intSol(amplifier)) Setup::setIntSol(number, amplifier);
  } else if (list->key() == kExtList) {
    if (number != Setup::extSol(amplifier)) Setup::setExtSol(number, amplifier);
  }
}

void SolEdit::setAmplSols(int amplIndex) {
  if (!m_pool || !m_program) return;
  const auto rowOf = [this](int32_t number) { return std::max(m_pool->indexOfSolution(number) - 1, 0); };
  const int intRow = rowOf(Setup::intSol(amplIndex));
  const int extRow = rowOf(Setup::extSol(amplIndex));
  const ActionPtr intList = m_program->actionOf(kIntList);
  if (!intList) return;
  // A list already on the row reports no change: the setting is applied here instead.
  bool same = intList->listIndex() == intRow;
  intList->listSetIndex(intRow);
  if (same) applySolution(intRow, intList.data());
  if (const ActionPtr extList = m_program->actionOf(kExtList)) {
    same = extList->listIndex() == extRow;
    extList->listSetIndex(extRow);
    if (same) applySolution(extRow, extList.data());
  }
}
