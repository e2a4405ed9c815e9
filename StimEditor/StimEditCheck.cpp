// The window's side of the sequence rules: limits from the settings and the board, messages
// to the notebook, the two sample-interval questions, and the checking switch.
#include "StimEditor/HwInfo.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEdit.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "settings/Settings.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>

namespace {

SeqRules::Limits currentLimits()
{
    const Settings::Values& v = Settings::values();
    SeqRules::Limits l;
    l.dacCount = HwInfo::dacCount();
    l.adcCount = HwInfo::adcCount();
    // Settings not read yet (0) take the defaults rather than refusing every sequence.
    if (v.maxStimTraces > 0)
        l.maxStimTraces = v.maxStimTraces;
    if (v.maxSamplePoints > 0)
        l.maxSamplePoints = v.maxSamplePoints;
    if (v.maxStimPoints > 0)
        l.maxStimPoints = v.maxStimPoints;
    l.probes = v.probes;
    return l;
}

SeqRules::Hooks windowHooks()
{
    SeqRules::Hooks h;
    h.error = [](const QString& line) { CoreProgram::error(line); };
    h.choice = [](const QString& text, const QString& first, const QString& second) {
        Alert* a = Alert::Instance();
        return a ? a->choice(text, first, second, QString(), 1) : 0;
    };
    return h;
}

}  // namespace

int StimEdit::maxDigitalWord(int highestBit) { return SeqRules::MaxDigitalWord(highestBit); }

bool StimEdit::checkSequence()
{
    if (!workTree || !curSeq)
        return false;
    bool ok = false;
    {
        QMutexLocker lock(&m_workLock);
        ok = SeqRules::Check(workTree, curSeq, currentLimits(), windowHooks());
    }
    // Repairs may have changed what the panels show; refill them without running their slots.
    const bool wasFilling = filling;
    filling = true;
    fillPanels();
    filling = wasFilling;
    return ok;
}

void StimEdit::recheck()
{
    if (!workTree || !curSeq || !checking)
        return;
    if (checkSequence())
        return;
    checking = checkSequence();
    if (!checking) {
        if (program())
            program()->syncCheck("StimEdit_Checking", false);
        toggleChecking(false);
        if (Alert* a = Alert::Instance())
            a->ok(QStringLiteral("Checking disabled because of multiple errors !"));
    }
}

void StimEdit::checkAfterLoad()
{
    if (!workTree || !curSeq)
        return;
    filling = true;
    if (checking && !checkSequence()) {
        if (Alert* a = Alert::Instance())
            a->ok(QStringLiteral("Errors in loaded Sequence Pool!"));
        checkSequence();
    }
    filling = false;
}
