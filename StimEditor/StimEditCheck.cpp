// The window's side of the sequence rules: limits from the settings and the board, messages
// to the notebook, the two sample-interval questions, the output ranges, the checking switch
// and the checks that follow a change of channel, duration or data start.
#include "interfaces/HwInfo.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/StimLinks.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "base/ScalarMath.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <cstring>

namespace {

// Builds a fresh set of limits for one check, so a changed setting or board counts from the next
// check on. The three size limits keep the struct's own value unless the setting is positive; the
// rest is copied as it stands.
SeqRules::Limits currentLimits(int waveKind)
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
    l.maxDigOutBit = StimLinks::MaxDigitalBit();
    l.lockInOn = v.lockInOn;
    l.photometry = v.photoKind != 0;
    l.waveKind = waveKind;
    return l;
}

}  // namespace

int StimEdit::maxDigitalWord(int highestBit) { return SeqRules::MaxDigitalWord(highestBit); }

// Gives the largest output value for a channel in the units its kind uses. A missing record or a
// channel that is not analog gets the digital word limit. Otherwise the flags decide, with
// StimScale tested before Wavelength and Camera, so a channel carrying both kinds of flag is
// treated as scaled.
double StimEdit::outputRange(const Stim::ChannelRec* c)
{
    using namespace Stim::ChannelFlag;
    // The bit is capped at 15, so the word covers at most 16 bits even if the board reports a
    // higher one.
    const double word = SeqRules::MaxDigitalWord(std::min(15, StimLinks::MaxDigitalBit()));
    if (!c || c->daMode != Stim::AnalogOutput)
        return word;
    const Settings::Values& v = Settings::values();
    // Scales not read yet (0) take their defaults rather than a range of nothing.
    const double vc = v.vcStimScale != 0 ? v.vcStimScale : 0.1;
    const double cc = v.ccStimScale != 0 ? v.ccStimScale : 1e-9;
    const double m = StimLinks::DacMaxVolts();
    const int family = StimLinks::AmplKind();
    if (c->flags & StimScale) {
        if (c->amplMode == 2) {
            // Dividing by 1e-9 expresses the result in units of 1e-9: with a 10 V maximum and cc
            // at 1e-9 the range is 10.
            if (family != 0)
                return m / 1e-9 * cc;
            const double dacScale = StimLinks::ScaleOfDac(c->daChannel);
            // Here the voltage scale counts as well, and a zero DAC scale acts as 1 to avoid
            // dividing by zero. With 10 V, vc 0.1, cc 1e-9 and a DAC scale of 1 the range is 1.
            return m * vc / 1e-9 * cc / (dacScale != 0 ? dacScale : 1.0);
        }
        // The KORV amplifier's stimulus-range switch sets a range of its own.
        return family == 0 && StimLinks::StimRangeFlag() ? 2.0 : m * vc;
    }
    if (c->flags & (Wavelength | Camera))
        return word;
    // The sign is dropped because a range is a magnitude: a scale of -0.02 with a 10 V maximum
    // gives 500.
    const double scale = std::fabs(StimLinks::DacStimScale(c->daChannel));
    return m / (scale > 0 ? scale : 1.0);
}

// The kindsDerived hook captures this window, so the returned hooks must not be used after the
// window is gone. Without an Alert instance the choice hook answers 0.
SeqRules::Hooks StimEdit::checkHooks()
{
    SeqRules::Hooks h;
    h.error = [](const QString& line) { CoreProgram::error(line); };
    h.choice = [](const QString& text, const QString& first, const QString& second) {
        Alert* a = Alert::Instance();
        return a ? a->choice(text, first, second, QString(), 1) : 0;
    };
    h.outputRange = [](TreeNode ch) { return outputRange(Stim::chanRec(ch)); };
    h.kindsDerived = [this](TreeNode ch) { reshowWavePage(ch); };
    return h;
}

// Clicks the button of the wave page on show, so its own handler fills it again. Other channels
// and other pages are left alone. The indexes 2, 3 and 4 follow the order in which
// StimEditForm::setupUi adds its pages.
void StimEdit::reshowWavePage(TreeNode ch)
{
    if (!ch || ch != curChan)
        return;
    QToolButton* page = nullptr;
    switch (ui->stackedWidget->currentIndex()) {
    case 2:
        page = ui->sineBtn;
        break;
    case 3:
        page = ui->squareBtn;
        break;
    case 4:
        page = ui->chirpBtn;
        break;
    default:
        return;
    }
    // The page's own slots must not start another check while it is shown again.
    const bool was = checking;
    checking = false;
    page->click();
    checking = was;
}

// Shows the duration as a rounded count of intervals: 0.1 s at 0.0001 s reads "(1000 Samples)".
// The negated test also turns away a NaN interval.
void StimEdit::showSampleCount()
{
    Stim::SequenceRec* s = seq();
    Stim::SegmentRec* g = sgm();
    if (!s || !g || !(s->sampleInterval > 0))
        return;
    ui->segSamples->setText(
        QStringLiteral("(%1 Samples)").arg(qint64(RoundHalfAway(g->duration / s->sampleInterval))));
}

bool StimEdit::checkSequence()
{
    if (!workTree || !curSeq)
        return false;
    bool ok = false;
    // ok starts as false and is set inside the callback, so the result stays false if the callback
    // does not run.
    writeBackRepairs([this, &ok] { ok = checkSequenceNow(); });
    return ok;
}

bool StimEdit::checkSequenceNow()
{
    if (!workTree || !curSeq)
        return false;
    bool ok = false;
    {
        // The lock covers just the check; it is released at the end of this block, before the
        // panels are refilled.
        QMutexLocker lock(&m_workLock);
        ok = SeqRules::Check(workTree, curSeq, currentLimits(waveKind), checkHooks());
    }
    // Repairs may have changed what the panels show; refill them without running their slots.
    const bool wasFilling = filling;
    filling = true;
    fillPanels();
    showSampleCount();
    filling = wasFilling;
    return ok;
}

// Checks the segment durations, then refreshes the duration box, scan rates, sample count and
// break controls whatever the result, since the check may have altered the record.
bool StimEdit::checkDurations(bool ask)
{
    if (!workTree || !curSeq)
        return false;
    bool accepted = false, changed = false;
    bool ok = false;
    {
        QMutexLocker lock(&m_workLock);
        ok = SeqCheck::CheckSegmentDurations(curSeq, ask, accepted, changed);
    }
    if (Stim::SegmentRec* g = sgm()) {
        const QSignalBlocker block(ui->segDuration);
        ui->segDuration->setValue(g->duration);
    }
    // A lengthened ramp keeps its levels: its rate follows the new duration.
    if (seq()->useScanRates)
        updateScanRates();
    showSampleCount();
    updateBreakControls();
    return ok;
}

void StimEdit::updateCheckingIndicator()
{
    if (program())
        program()->syncCheck("StimEdit_Checking", checking);
    syncChecking();
}

void StimEdit::recheck()
{
    if (!workTree || !curSeq || !checking)
        return;
    // A first failure is not final, because that pass may have repaired something. The second
    // result decides: checking is switched off, with a message, if both passes fail.
    if (checkSequence()) {
        checkDurations(false);
        return;
    }
    checking = checkSequence();
    if (!checking) {
        if (program())
            program()->syncCheck("StimEdit_Checking", false);
        syncChecking();
        if (Alert* a = Alert::Instance())
            a->ok(QStringLiteral("Checking disabled because of multiple errors !"));
    }
}

// Fits the sample interval even while checking is off, then runs the rules if it is on. Unlike
// recheck, one failed pass switches checking off here, without a message.
void StimEdit::revalidate()
{
    refreshChannelLabels();
    if (!workTree || !curSeq)
        return;
    bool fitted = true;
    {
        QMutexLocker lock(&m_workLock);
        fitted = SeqCheck::CheckSampleInterval(curSeq);
    }
    if (!fitted) {
        // The box is set with its signals blocked, so showing the fitted interval is not taken for
        // an edit by the user.
        const QSignalBlocker block(ui->StimEdit_stSampleInt);
        ui->StimEdit_stSampleInt->setValue(seq()->sampleInterval);
        showSampleCount();
    }
    if (!checking)
        return;
    checking = checkSequence();
    updateCheckingIndicator();
    if (checking)
        checkDurations(false);
}

bool StimEdit::fixDataStartTime()
{
    if (!curSeq)
        return false;
    bool moved = false;
    {
        QMutexLocker lock(&m_workLock);
        moved = SeqRules::FixDataStartTime(curSeq, checkHooks());
    }
    if (moved) {
        const QSignalBlocker block(ui->StimEdit_dataStartTime);
        ui->StimEdit_dataStartTime->setValue(seq()->dataStartTime);
    }
    return moved;
}

void StimEdit::checkAfterLoad()
{
    if (!workTree || !curSeq)
        return;
    filling = true;
    // This call may switch checking off; if so, the user is told and it is run once more. filling
    // stays true throughout, so panel slots that test it do not treat the refill as edits.
    checkAndAdapt(true);
    if (!checking) {
        if (Alert* a = Alert::Instance())
            a->ok(QStringLiteral("Errors in loaded Sequence Pool!"));
        checkAndAdapt(true);
    }
    filling = false;
    // Parameters the work copy holds but the pool does not must reach the next save.
    paramsChanged();
}
