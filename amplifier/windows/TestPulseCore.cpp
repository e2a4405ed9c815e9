// What the core reaches of the test-pulse window: the plain entries (no window: nothing, 0 or
// false), the stop of a running pulse, the completion check of a pulse read, the test-trigger
// rules, the readouts in the amplifier window, the zap and the sound.
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/TestPulse.h"
#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "app/ActionPool.h"
#include "app/ActionQueue.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/Sound.h"
#include "app/ToggleButton.h"
#include "base/LegacyText.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

using namespace TestPulseCalc;

namespace {

// Static entries forward to the single window object, whose run state lies in m_pulseKind (0 when
// no pulse is under way), m_points (above 0 while samples are awaited) and m_boardRun. stopPulse
// clears the first two and touches the board only if the current run is the pulse's own; checkRead
// zeroes m_points when a run is over or given up. Amplitudes per clamp mode are copied under
// m_paramMutex and then passed to the action pool. The zap prepares its samples first, then stops
// the pulse and flushes the amplifier, and outputs last, since pulse and zap share one board.
TestPulse* W() { return TestPulse::instance(); }

void Beep()
{
    if (TestPulse::links().beep)
        TestPulse::links().beep();
    else
        QApplication::beep();
}

}  // namespace

// ---- core entries

bool TestPulse::corePulseBusy(bool force)
{
    TestPulse* w = W();
    if (!w)
        return false;
    if (w->m_form.TestPulse_PulseOn->isChecked() || force) {
        // A set pulse kind during an acquisition means busy whatever m_points says.
        if (w->m_pulseKind != 0 && PState::Acquiring())
            return true;
        // In any state but idle, m_points decides: it is above 0 from the start of a pulse until
        // its samples are read or the pulse is dropped.
        if (Boards::State() != Boards::kIdle)
            return w->m_points > 0;
        return false;
    }
    // With the button off and no force, asking also ends a leftover pulse, so this call is not a
    // mere query.
    w->stopPulse();
    return false;
}

bool TestPulse::corePulseOn()
{
    TestPulse* w = W();
    return w && w->m_form.TestPulse_PulseOn->isChecked();
}

void TestPulse::coreRunPulse(bool force)
{
    if (TestPulse* w = W())
        w->pulseStep(force);
}

void TestPulse::coreReset()
{
    if (TestPulse* w = W())
        w->resetState();
}

// Goes straight to the readouts, without the detour over a posted event that coreRefreshAmplUnits
// can take through updateAmplUnits.
void TestPulse::coreUpdateUnits()
{
    if (TestPulse* w = W())
        w->resetRmembReadouts();
}

void TestPulse::coreSetDragItem(const char* itemName, int32_t nameBound, const char* unit, int32_t unitBound,
                                int32_t numberMode, int32_t totalLength, int32_t digits, double step,
                                double minimum, double maximum, double guiFactor, int32_t zeroMode)
{
    TestPulse* w = W();
    if (!w || !itemName)
        return;
    // The length ends at the terminator or at the bound, whichever comes first, so a name that
    // fills its field to the last byte needs no terminator. A negative bound counts as 0 and gives
    // an empty name.
    const QByteArray n = QByteArray(itemName, int(qstrnlen(itemName, uint(std::max(0, nameBound)))));
    const QString u = unit ? QString::fromLatin1(unit, int(qstrnlen(unit, uint(std::max(0, unitBound))))) : QString();
    // The unit takes its characters from the total: a total of 8 with the unit "mV" leaves 6 for
    // the number.
    w->setDragItem(n, u, numberMode, totalLength - u.size(), digits, step, minimum, maximum, guiFactor, zeroMode);
}

// Here the caller names the clamp mode for all amplifiers at once, whereas syncAmplitudes reads it
// from each amplifier's stored state.
void TestPulse::coreSelectAmplitudes(bool cc)
{
    TestPulse* w = W();
    if (!w)
        return;
    {
        // The block ends the lock before the pool is called, so the pool's work does not run under
        // the parameter mutex.
        QMutexLocker g(&w->m_paramMutex);
        for (int i = 0; i < w->amplBoards(); ++i)
            w->m_amplitude[i] = cc ? w->m_ccAmplitude[i] : w->m_vcAmplitude[i];
    }
    if (ActionPool* pool = w->program())
        for (int i = 0; i < w->amplBoards(); ++i)
            pool->syncValue("TestPulse_Amplitude" + QByteArray::number(i + 1), w->m_amplitude[i]);
}

void TestPulse::coreSetVScale(double value)
{
    TestPulse* w = W();
    if (w && w->program())
        w->program()->syncValue("TestPulse_VScale", value);
}

void TestPulse::coreStopPulse()
{
    if (TestPulse* w = W())
        w->stopPulse();
}

double TestPulse::coreFilterFactor()
{
    TestPulse* w = W();
    return w ? w->m_form.TestPulse_FilterFactor->value() : 0.0;
}

double TestPulse::coreSampleInterval()
{
    TestPulse* w = W();
    return w ? w->m_filterInterval : 0.0;
}

double TestPulse::coreVScale()
{
    TestPulse* w = W();
    return w ? w->m_form.TestPulse_VScale->value() : 0.0;
}

void TestPulse::coreRefreshAmplUnits()
{
    if (TestPulse* w = W())
        w->updateAmplUnits();
}

void TestPulse::coreSyncAmplitudes()
{
    if (TestPulse* w = W())
        w->syncAmplitudes();
}

void TestPulse::coreShowReadouts(double x, bool show, bool measure)
{
    if (TestPulse* w = W())
        w->showReadouts(x, show, measure);
}

void TestPulse::coreSetRmembLabel()
{
    if (TestPulse* w = W())
        w->setRmembLabel();
}

void TestPulse::coreUpdateSettings(bool flag)
{
    if (TestPulse* w = W())
        w->updateSettings(flag);
}

void TestPulse::coreUpdateSeriesEntry()
{
    if (TestPulse* w = W())
        w->updateSeriesEntry();
}

void TestPulse::coreEnableZap()
{
    TestPulse* w = W();
    // Passing true asks by the button's rule, in which family 3 has its own on-cell mode number.
    if (w && w->program())
        w->program()->setEnabled("TestPulse_Zap", w->zapAllowed(true));
}

void TestPulse::coreSeriesDone(TreeNode sweep)
{
    if (TestPulse* w = W())
        w->measureSeries(sweep);
}

// ---- stop, completion, trigger

void TestPulse::stopPulse()
{
    // Returns with all state untouched when no pulse is under way, and also on the GUI thread
    // while the core's queue runs.
    if (m_pulseKind == 0 || (onGuiThread() && coreQueueRuns()))
        return;
    // Read before the series is stopped, so that the test further down judges the board as it
    // stood on entry.
    const int32_t state = Boards::State();
    // Bit 11: the chosen pulse is the test series, which runs as a protocol; stopping it stops
    // that protocol once.
    if (m_pstate && m_pstate->testSeriesOn()) {
        m_pstate->Stop();
        if (ActionQueue* q = ActionQueue::instance())
            emit q->sigProtEvent();
    }
    // With the kind at 0 a further call returns at the top, so the work below is done once per
    // pulse.
    m_pulseKind = 0;
    m_points = 0;
    m_noiseInUse = false;
    // A switch-off queued behind a series' start arrives when the series' run holds the board:
    // only the pulse's own run is stopped, with its holding put back.
    if (state > Boards::kIdle && Boards::RunNumber() == m_boardRun) {
        Boards::StopIfRunning();
        legacy::Amplifier::UpdateHolding();
    }
    setSoundChecked(false);
    // Covers every amplifier, including those that took no part in the last pulse.
    for (int i = 0; i < amplBoards(); ++i)
        clearVectItems(i);
}

// True lets the caller go on to read. False has two meanings, told apart by m_points: above 0 the
// samples are not there yet, 0 means that the run is over or given up. The wait loop in
// composePulse leaves early on the second.
bool TestPulse::checkRead()
{
    const int32_t state = Boards::State();
    // A closed board delivers nothing more, so a caller that polls is let go instead of waiting.
    if (state == Boards::kClosed)
        return true;
    int32_t count = 0;
    bool running = false, stalled = false;
    const bool ok = Boards::Available(count, running, stalled);
    // A board that ended the run itself (state 1 or 3) may still hold every sample: those
    // count as a complete pulse, whatever the state says.
    if (ok && m_points > 0 && count >= m_points)
        return true;
    // The board is idle with too few samples: the pulse is dropped, and there is no run left to
    // stop.
    if (state == Boards::kIdle) {
        m_points = 0;
        return false;
    }
    // While the run goes on, a failed query or a run that has not stalled just means asking again
    // later. A stall is reported as an error; a run in state kEnded goes to the clean-up below
    // without a message.
    if (state != Boards::kEnded) {
        if (!ok)
            return false;
        if (!stalled)
            return false;
        CoreProgram::error(QStringLiteral("Read Timeout!"));
    }
    m_points = 0;
    Boards::StopIfRunning();
    return false;
}

int16_t TestPulse::amplifierChannels() const
{
    // The rule takes a std::vector<bool>, so the window's own list is copied. composePulse uses
    // the result as the position of the trigger behind the amplifiers' DA channels.
    std::vector<bool> enabled(m_enabled.begin(), m_enabled.end());
    return AmplifierChannels(Setup::amplBoards(), Setup::amplBoards2(), enabled);
}

bool TestPulse::triggerChannelFree(int16_t channel) const
{
    return TriggerChannelFree(Setup::amplBoards(), Setup::amplBoards2(), channel);
}

int16_t TestPulse::triggerValue(double amplitude) const
{
    // Gives the active level that composePulse writes at the start of the trigger buffer; the
    // resting level is worked out there. Modes other than 1 and 3 give 0.
    switch (Setup::testTrigMode()) {
    case 1: {
        double v = amplitude;
        return Boards::VoltsToDac(int32_t(Setup::testTrigChannel()), v);
    }
    case 3: return DigitalTriggerValue(Boards::DigitalOutWord(), Setup::testTrigBit(), amplitude);
    default: return 0;
    }
}

// ---- amplitudes, readouts, labels

void TestPulse::syncAmplitudes()
{
    for (int i = 0; i < amplBoards(); ++i) {
        const KorvState* s = KorvStorage::GetAmplifier(i);
        // The first amplifier without a stored state ends the loop, and those after it keep their
        // amplitudes.
        if (!s)
            break;
        double a = 0;
        {
            // The value is copied out under the lock so that the pool can be called without it.
            QMutexLocker g(&m_paramMutex);
            m_amplitude[i] = s->Mode == 2 ? m_ccAmplitude[i] : m_vcAmplitude[i];
            a = m_amplitude[i];
        }
        if (program())
            program()->syncValue("TestPulse_Amplitude" + QByteArray::number(i + 1), a);
    }
}

// Decides per amplifier between a fresh measurement from the monitors and the last stored
// resistance. After a read, pulseStep calls it with x = -1 and show on, and with measure on if the
// pulse had no mode.
void TestPulse::showReadouts(double x, bool show, bool measure)
{
    if (PState::AmplKind() != 0)
        return;
    ActionPool* pool = program();
    const bool pulseOn = m_form.TestPulse_PulseOn->isChecked();
    // Either the noise setting or its button is enough to leave shape mode, in which resistances
    // are shown.
    const bool shapeMode = !m_noise && !m_form.TestPulse_NoiseOn->isChecked();
    for (int i = 0; i < amplBoards(); ++i) {
        double I = 0, V = 0, R = 0;
        // An amplifier beyond the end of the enable list counts as taking part.
        const bool takesPart = pulseOn && (i >= m_enabled.size() || m_enabled[i]);
        // With the pulse on and measure off, an enabled amplifier skips this branch and shows the
        // resistance its pulse gave; a disabled one has no pulse result and is measured from its
        // monitors.
        if (shapeMode && (measure || !pulseOn || !takesPart)) {
            measureMonitors(i, I, V, R);
            // 0 stands for no value and must not replace the last stored resistance.
            if (R > 0)
                storeSeal(i, R);
        } else if (show) {
            monitorValues(i, I, V);
            // With x at 0 the stored value is left out and R stays 0.
            if (shapeMode && !measure && x != 0)
                R = links().sealResistance ? links().sealResistance(i) : m_seal[i];
        }
        if (show && pool) {
            const QByteArray n = QByteArray::number(i + 1);
            // During a noise pulse the same field holds the noise text, so no resistance is
            // written over it.
            if (shapeMode || !pulseOn) {
                const QByteArray key = "Amplifier_Rmemb" + n;
                if (pool->actionOf(key))
                    pool->syncValue(key, ResistanceText(R));
            }
            if (pool->actionOf("Amplifier_Ipip" + n))
                pool->syncValue("Amplifier_Ipip" + n, I);
            if (pool->actionOf("Amplifier_Vmon" + n))
                pool->syncValue("Amplifier_Vmon" + n, V);
        }
    }
    if (links().updateClipping)
        links().updateClipping();
}

void TestPulse::setRmembLabel()
{
    // Which electrode the two-electrode amplifier's voltage clamp uses comes with its driver;
    // until then it clamps with the cell electrode.
    if (program() && program()->actionOf("Amplifier_RmembH"))
        program()->syncValue("Amplifier_RmembH", QByteArray("V-cel"));
}

void TestPulse::updateSeriesEntry()
{
    // Index 3, the fourth entry of the list, carries the name of the current amplifier's series.
    m_form.TestPulse_PulseMode->setItemText(3, Setup::testSeries(currentAmplifier()));
}

void TestPulse::updateAmplUnits()
{
    // On the GUI thread with the core's queue running, the work is posted as an event;
    // coreUpdateAmplUnits recognises its text and calls back in here.
    if (onGuiThread() && coreQueueRuns()) {
        if (program())
            emit program()->sigPostEvent("TestPulse_CoreUpdateAmplUnits");
        return;
    }
    resetRmembReadouts();
}

void TestPulse::coreUpdateAmplUnits(const QByteArray& text)
{
    if (text == "TestPulse_CoreUpdateAmplUnits")
        updateAmplUnits();
}

void TestPulse::updateSettings(bool flag)
{
    if (!(onGuiThread() && coreQueueRuns()) && links().updateAmplLabels)
        links().updateAmplLabels();
    // Widgets may be touched on the GUI thread alone, so any other thread hands the call over by
    // signal. The label link above has run by then.
    if (!onGuiThread()) {
        emit sigUpdateSettings(flag);
        return;
    }
    updateSeriesEntry();
    if (program()) {
        program()->syncValue("TestPulse_IScale", 1.0);
        program()->syncValue("TestPulse_IOffset", 0.0);
    }
    m_form.TestPulse_Zap->setEnabled(zapAllowed(false));
}

// ---- protocol test pulse

void TestPulse::testPulseEvent()
{
    // pulseStep overwrites the kind, so it is kept and put back after the forced pulse.
    const uint8_t kind = m_pulseKind;
    bool temporary = false;
    // With neither mode nor noise set, the choice is borrowed from the window's buttons for this
    // one pulse and cleared again below.
    if (m_mode == ModeNone && !m_noise) {
        QMutexLocker g(&m_paramMutex);
        if (m_form.TestPulse_ShapeOn->isChecked())
            m_mode = uint8_t(ModeOfRow(listRow()));
        else
            m_noise = m_form.TestPulse_NoiseOn->isChecked();
        temporary = true;
    }
    pulseStep(true);
    setSoundChecked(false);
    m_pulseKind = kind;
    if (temporary) {
        QMutexLocker g(&m_paramMutex);
        m_mode = ModeNone;
        m_noise = false;
    }
}

// ---- zap

uint8_t TestPulse::recordingMode() const { return legacy::Amplifier::GetRecordingMode(); }

bool TestPulse::zapAllowed(bool forButton) const
{
    // Without the on-cell box every recording mode passes. With it the mode must be 1, or 3 when
    // the button is asked about for family 3.
    const uint8_t onCell = forButton && PState::AmplKind() == 3 ? 3 : 1;
    return !m_form.TestPulse_ZapOncell->isChecked() || recordingMode() == onCell;
}

void TestPulse::zap(const QByteArray& text)
{
    if (text != "TestPulse_Zap")
        return;
    if (!zapAllowed(false)) {
        Beep();
        return;
    }
    const int32_t channel = int32_t(Setup::holdOut());
    double holding = legacy::Amplifier::GetHolding();
    // The zap amplitude is relative to the holding: a holding of -0.07 and an amplitude of 0.5
    // give a level of 0.43.
    double zapLevel = holding + m_form.TestPulse_ZapAmpl->value();
    const int16_t hold = legacy::Amplifier::HoldingToDac(holding, channel);
    const int16_t level = legacy::Amplifier::HoldingToDac(zapLevel, channel);
    const ZapPlan plan =
        PlanZap(m_form.TestPulse_ZapDur->value(), Boards::MinSampleInterval(), Boards::MaxSampleInterval());
    FillZap(m_zapBuffer, plan, level, hold);
    m_zapInterval = plan.interval;
    // The pulse must be off the board, and waiting amplifier commands must be out, before the zap
    // starts.
    stopPulse();
    if (links().flushAmplifier)
        links().flushAmplifier();
    else
        legacy::Amplifier::FlushCommands();
    double interval = plan.interval;
    Boards::OutputDac(channel, interval, m_zapBuffer, kZapSamples - 1, kZapSamples);
}

void TestPulse::zapOnCell(bool on)
{
    // Takes the new state from the argument, not from the check box.
    if (program())
        program()->setEnabled("TestPulse_Zap", !on || recordingMode() == 1);
}

// ---- sound

void TestPulse::coreSoundOn(const QByteArray& text)
{
    if (!m_sound || !text.startsWith("TestPulse_SoundOn"))
        return;
    // Any last word other than "true" switches the sound off.
    m_sound->on(LastWord(text) == "true");
}

void TestPulse::coreSoundVol(const QByteArray& text)
{
    int32_t v = 0;
    // Text without a usable number leaves the volume as it is; "TestPulse_SoundVol 12.7" sets 12.
    if (m_sound && text.startsWith("TestPulse_SoundVol") && SoundValue(text, v))
        m_sound->setVol(v);
}

void TestPulse::coreSoundHz(const QByteArray& text)
{
    int32_t v = 0;
    if (m_sound && text.startsWith("TestPulse_SoundHz") && SoundValue(text, v))
        m_sound->setFreq(v);
}

// ---- option panels

void TestPulse::showSoundOptions(bool on)
{
    const int h = m_form.SoundGroup->height();
    m_form.SoundGroup->setVisible(on);
    // The window changes its height only if the other panel is hidden; otherwise the room is
    // already there, or still needed. With a panel of 80, a window of 300 grows to 380 and shrinks
    // back to 300.
    if (!m_form.ZapGroup->isVisible())
        resize(width(), height() + (on ? h : -h));
}

void TestPulse::showZapOptions(bool on)
{
    const int h = m_form.ZapGroup->height();
    m_form.ZapGroup->setVisible(on);
    // The same rule as for the sound panel, with the roles swapped.
    if (!m_form.SoundGroup->isVisible())
        resize(width(), height() + (on ? h : -h));
}
