// The solution editor's service of the I/O control window's solution lists: both lists show
// the editor's model, a chosen row becomes the pipette or bath solution number of the chosen
// amplifier, and a chosen amplifier brings its stored solutions into the lists. The lists always
// show what the settings hold: a choice that is not taken puts the list back.
#include "devices/SolEdit.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "devices/SolModel.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/SolTree.h"

#include <algorithm>

namespace {

const QByteArray kIntList = "IOControl_IntSolList";
const QByteArray kExtList = "IOControl_ExtSolList";
const QByteArray kAmplList = "IOControl_SolAmpl";

}  // namespace

void SolEdit::bindLists()
{
    ActionPool* ap = program();
    if (!ap)
        return;
    const ActionPtr intList = ap->actionOf(kIntList);
    const ActionPtr extList = ap->actionOf(kExtList);
    auto* intBox = intList ? qobject_cast<ListBox*>(intList->firstWidget()) : nullptr;
    auto* extBox = extList ? qobject_cast<ListBox*>(extList->firstWidget()) : nullptr;
    // The lists are the I/O control window's; without them there is nothing to serve.
    if (!intBox || !extBox)
        return;
    intBox->setModel(m_model);
    extBox->setModel(m_model);
    ap->connectIndexChange(kExtList, this, &SolEdit::setSolNumber, 0);
    ap->connectIndexChange(kIntList, this, &SolEdit::setSolNumber, 0);
    ap->connectIndexChange(kAmplList, this, qOverload<int>(&SolEdit::setAmplSols), 0);
    if (m_model->rowCount() > 0) {
        if (const ActionPtr ampl = ap->actionOf(kAmplList))
            ampl->listSetIndex(0);
        setAmplSols(0);
    }
}

void SolEdit::processIntSolEvent(int index)
{
    if (program())
        if (const ActionPtr list = program()->actionOf(kIntList))
            list->listSetIndex(index);
}

void SolEdit::processExtSolEvent(int index)
{
    if (program())
        if (const ActionPtr list = program()->actionOf(kExtList))
            list->listSetIndex(index);
}

void SolEdit::setSolNumber(int solIndex)
{
    auto* list = qobject_cast<Action*>(sender());
    if (!m_pool || !list || solIndex < 0)
        return;
    if (PState::Acquiring()) {
        // No setting changes while a series is recorded: the list goes back to the stored one,
        // once the list has finished reporting the choice.
        QPointer<Action> back = list;
        QMetaObject::invokeMethod(
            this,
            [this, back] {
                if (!back)
                    return;
                int amplifier = 0;
                if (Settings::values().showSol == 2 && program())
                    if (const ActionPtr ampl = program()->actionOf(kAmplList))
                        amplifier = ampl->listIndex();
                const int32_t number =
                    back->key() == kIntList ? Setup::intSol(amplifier) : Setup::extSol(amplifier);
                back->listSyncIndex(std::max(indexOfSolution(number) - 1, 0));
            },
            Qt::QueuedConnection);
        return;
    }
    // Row 0 is a choice too: "No Solution", number 0.
    applySolution(solIndex, list);
}

void SolEdit::applySolution(int index, Action* list)
{
    if (!m_pool || !list || !program())
        return;
    int32_t number = 0;
    {
        QMutexLocker lock(&m_lock);
        TreeNode solution = m_pool->rootChild(std::max(index, 0) + 1);
        if (!solution)
            return;
        number = Sol::solutionRec(solution)->number;
    }
    int amplifier = 0;
    if (Settings::values().showSol == 2)
        if (const ActionPtr ampl = program()->actionOf(kAmplList))
            amplifier = ampl->listIndex();
    if (list->key() == kIntList) {
        if (number != Setup::intSol(amplifier))
            Setup::setIntSol(number, amplifier);
    } else if (list->key() == kExtList) {
        if (number != Setup::extSol(amplifier))
            Setup::setExtSol(number, amplifier);
    }
}

void SolEdit::setAmplSols(int amplIndex)
{
    if (!m_pool || !program())
        return;
    // The lists show the amplifier's stored solutions and change no setting: a number the pool
    // lacks shows as "No Solution" and is kept, for a pool that has it again.
    const auto rowOf = [this](int32_t number) { return std::max(indexOfSolution(number) - 1, 0); };
    const ActionPtr intList = program()->actionOf(kIntList);
    if (!intList)
        return;
    intList->listSyncIndex(rowOf(Setup::intSol(amplIndex)));
    if (const ActionPtr extList = program()->actionOf(kExtList))
        extList->listSyncIndex(rowOf(Setup::extSol(amplIndex)));
}
