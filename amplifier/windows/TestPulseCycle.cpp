// The core-thread half of the test-pulse window: one step composes a pulse for every amplifier
// that takes part, starts the board, reads and converts the responses, has the window draw
// them and writes the resistance or the noise of each amplifier into the amplifier window.
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/windows/TestPulse.h"
#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/IOPorts.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/Sound.h"
#include "app/ToggleButton.h"
#include "base/DateTime.h"
#include "base/ScalarMath.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QThread>
#include <QtWidgets/QRadioButton>

#include <algorithm>
#include <cmath>

using namespace TestPulseCalc;

namespace {

// pulseStep drives everything: it composes and starts a pulse when none is pending and the
// interval has passed, then tries to read it, in the same call or a later one. composePulse copies
// the parameters into m_inUse and builds the channel lists; reading, conversion and readouts
// depend on that copy, so it must come first. m_points links the steps: above 0 while a pulse
// awaits its samples, 0 once it is read or dropped. m_readPending tells readPulse that the samples
// have already arrived. A test series runs as a protocol or sequence instead, and measureSeries
// takes its result from the recorded sweep.
bool AdChannelOk(int32_t ch) { return ch >= 0 && ch < Boards::kAdChannels; }

// An unknown channel or a scale that is not positive falls back to 3200, so callers can divide by
// the result without a test for 0.
double CountsPerVolt(int32_t ch)
{
    const double c = AdChannelOk(ch) ? Boards::Params().adScale[ch] : 0.0;
    return c > 0 ? c : 3200.0;
}

double ChannelFactor(int32_t ch)
{
    // The table holds the DA channels first, so AD channel ch lies at kDacChannels + ch.
    const SetupDialog::IoChannel* io = ch >= 0 && ch < Settings::kAdcChannels
                                           ? &SetupDialog::IoChannelTable()[Settings::kDacChannels + ch]
                                           : nullptr;
    return io ? io->factor : 1.0;
}

// Outside the table the offset is 0, as the factor is 1: the reading passes unchanged.
double ChannelOffset(int32_t ch)
{
    return ch >= 0 && ch < Settings::kAdcChannels ? SetupDialog::IoChannelTable()[Settings::kDacChannels + ch].offset
                                                  : 0.0;
}

}  // namespace

void TestPulse::pulseStep(bool force)
{
    if (GapFree::IsRunning())
        return;
    // No pulse can be made on a closed board or during an acquisition, so just the monitors and
    // the clipping display are kept up to date.
    if (Boards::State() == Boards::kClosed || (m_pulseKind != 0 && PState::Acquiring())) {
        if (links().refreshMonitor)
            links().refreshMonitor();
        // Without a board no pulse samples the two-electrode amplifier's monitors and nothing
        // reads them: its readouts show no number.
        if (Boards::State() == Boards::kClosed && PState::AmplKind() == 3)
            AmplDrivers::Do(AmplDrivers::vesk().showMonitorReadouts);
        if (links().updateClipping)
            links().updateClipping();
        return;
    }
    // isBusy may itself stop the pulse when the button is off and nothing is forced.
    if (!isBusy(force)) {
        if (links().refreshMonitor)
            links().refreshMonitor();
        // An unforced pulse needs the button on and no run or execution under way.
        if (!force && (!m_form.TestPulse_PulseOn->isChecked() || PState::Running() || PState::Executing()))
            return;
        const double t = DateTime::Now();
        // With an interval of 0.5 s and a pulse at 10.0 s, unforced steps before 10.5 s end here
        // after refreshing the monitor.
        if (!force && t < m_nextPulseTime)
            return;
        // Set before the macro test, so that attempts during macro recording keep the same pace.
        m_nextPulseTime = t + Setup::amplParams().Ampl_TestPulseInt;
        if (m_pstate && m_pstate->recordingMacro())
            return;
        // Must be set here as well as in composePulse, because the series path returns without
        // composing.
        m_noiseInUse = m_noise;
        if (m_noise) {
            m_pulseKind = 2;
        } else if (m_mode == ModeSeries) {
            m_pulseKind = 3;
            m_modeInUse = ModeSeries;
            // A series that does not start, or a halted program, hands ModeNone to applyPulse.
            if (!runTestSeries(true, QByteArray()) || PState::Halted())
                applyPulse(false, ModeNone);
            return;
        } else {
            m_pulseKind = 1;
        }
        // False means that the wait for the samples ended without them. If m_points is still above
        // 0, a later step can read the pulse.
        if (!composePulse(force))
            return;
    }
    // A series leaves no pulse samples to read here, unless noise is what is in use.
    if ((force || !PState::Running()) && (m_modeInUse != ModeSeries || m_noiseInUse)) {
        if (readPulse()) {
            // Marks the pulse as read, so that isBusy lets the next one be composed.
            m_points = 0;
            showReadouts(-1.0, true, m_modeInUse == ModeNone);
        }
    }
}

// The same conditions as corePulseBusy; a change to one needs the other looked at.
bool TestPulse::isBusy(bool force)
{
    if (m_form.TestPulse_PulseOn->isChecked() || force) {
        if (m_pulseKind != 0 && PState::Acquiring())
            return true;
        if (Boards::State() == Boards::kIdle)
            return false;
        return m_points > 0;
    }
    stopPulse();
    return false;
}

bool TestPulse::composePulse(bool force)
{
    // One pulse is made from one consistent copy of what the GUI thread may change meanwhile.
    m_inUse = takeParams();
    const PulseParams& p = m_inUse;
    const uint8_t m = p.mode;
    // Without a mode the last real shape still decides the geometry, while withDa stays false.
    int32_t shape = m_lastShape;
    bool withDa = false;
    if (m >= ModeSingle && m <= ModeRamp) {
        m_lastShape = m;
        shape = m;
        withDa = true;
    }
    m_modeInUse = m;
    m_noiseInUse = p.noise;
    Geometry g = GeometryOf(m_noiseInUse, shape, withDa, p.pulseDuration);
    if (g.pointsAsked == 0) {
        // No shape chosen yet: the points and duration of the last pulse stay.
        g.pointsAsked = std::max(m_points, 1);
        g.duration = m_totalDuration;
    }
    const bool daOutput = g.daOutput;

    // Channel lists of the amplifiers that take part, in order.
    const int count = p.enabledCount;
    // k counts the positions in the lists and j the amplifiers. With the first and third enabled,
    // j = 2 fills position 1, that is m_daList[1] and m_adList[2] and [3].
    int k = 0;
    for (int j = 0; j < kAmplifiers && k < count; ++j) {
        if (j < p.enabled.size() && !p.enabled[j])
            continue;
        m_daList[k] = m_daChannel[j];
        // Even entries are the current channels and odd ones the voltage channels; showPulseRmemb
        // and showNoise index by this order.
        m_adList[2 * k] = m_adChannels[j][0];
        m_adList[2 * k + 1] = m_adChannels[j][1];
        ++k;
    }

    // Levels.
    int16_t base[kAmplifiers] = {}, high[kAmplifiers] = {}, low[kAmplifiers] = {};
    const int current = currentAmplifier();
    // Family 3 without a holding output from its driver gets 0 for all three levels; a driver that
    // gives no answer counts as without.
    const bool veskOff = PState::AmplKind() == 3 && !AmplDrivers::Ask(AmplDrivers::vesk().holdingOutput, false);
    for (int n = 0; n < count; ++n) {
        // n is the position in the lists and a the amplifier there; the parameters are indexed by
        // a, the channels and levels by n.
        const int a = enabledIndex(n);
        if (a < 0)
            continue;
        double h = 0;
        // The current amplifier's holding comes from the amplifier itself, another's from the link
        // or else its stored state. With none of these it stays 0.
        if (a == current)
            h = legacy::Amplifier::GetHolding();
        else if (links().pipetteHolding)
            h = links().pipetteHolding(a);
        else if (const KorvState* s = KorvStorage::GetAmplifier(a))
            h = s->VHold;
        const double amp = p.amplitude[a];
        // A holding of -0.07 with an amplitude of 0.01 gives -0.07, -0.06 and -0.08 for base, high
        // and low.
        double vb = h, vh = h + amp, vl = h - amp;
        if (veskOff)
            vb = vh = vl = 0;
        base[n] = legacy::Amplifier::HoldingToDac(vb, m_daList[n]);
        high[n] = legacy::Amplifier::HoldingToDac(vh, m_daList[n]);
        low[n] = legacy::Amplifier::HoldingToDac(vl, m_daList[n]);
    }

    // Trigger behind the amplifiers' DA channels.
    const int16_t slot = amplifierChannels();
    const uint8_t trigMode = Setup::testTrigMode();
    bool trigger = false;
    // Position kAmplifiers is still allowed, because the buffer table has one entry more than
    // there are amplifiers.
    if (slot >= 0 && slot <= kAmplifiers) {
        // An analog trigger is dropped when its channel is not free, so that it does not share an
        // output with an amplifier.
        if (trigMode == 1 && triggerChannelFree(int16_t(Setup::testTrigChannel()))) {
            m_daList[slot] = int16_t(Setup::testTrigChannel());
            trigger = true;
        } else if (trigMode == 3) {
            m_daList[slot] = 8;
            // The bit is brought up to date here, before the resting and active words are made
            // from it.
            IOPorts::SyncTestTriggerBit();
            trigger = true;
        }
    }

    // Without DA output the trigger is left out too. Otherwise it adds one channel: two amplifiers
    // and a trigger make 3.
    m_daCount = daOutput ? count + (trigger ? 1 : 0) : 0;
    const int adCount = 2 * count;
    // This is the interval asked for. The board may settle on another, so points, duration and
    // segment length are worked out after SampleTiming.
    m_sampleInterval = g.duration / g.pointsAsked;
    double minInterval = 0;
    int32_t multiplier = 1;
    Boards::SampleTiming(m_daCount, adCount, m_daList, m_adList, m_sampleInterval, minInterval, multiplier);
    const Timing t = TimingOf(g, m_sampleInterval);
    m_points = t.points;
    m_totalDuration = t.duration;
    m_segmentPoints = t.segment;

    // Filter: only a changed filter factor (or the first pulse) sets it again.
    bool dirty = false;
    {
        QMutexLocker lock(&m_filterMutex);
        dirty = m_filterDirty;
        if (m_sampleInterval != m_filterInterval || dirty)
            m_filterInterval = m_sampleInterval;
        if (dirty) {
            m_filterDirty = false;
            const uint8_t family = PState::AmplKind();
            const KorvState* s = KorvStorage::GetAmplifier(current);
            if (Settings::values().autoFilter && p.filterFactor > 0 && m_sampleInterval > 0 &&
                (family == 0 || family == 1 || family == 3) && s) {
                // The bandwidth is the inverse of factor times interval: a factor of 5 at 20 µs
                // gives 10 kHz.
                const double b = 1 / (p.filterFactor * m_sampleInterval);
                // Kinds 0 and 1 go to one filter setter, 3 and 4 to the other; for kind 2 nothing
                // is set.
                if (s->Filter2Kind < 2) {
                    if (links().setFilterForBandwidth)
                        links().setFilterForBandwidth(b);
                } else if (s->Filter2Kind == 3 || s->Filter2Kind == 4) {
                    if (links().setVFilterForBandwidth)
                        links().setVFilterForBandwidth(b);
                }
            }
        }
    }

    // Buffers go by list position, like base, high and low, so they match m_daList and not the
    // amplifier numbers.
    for (int n = 0; n < count; ++n)
        FillWaveform(m_daBuffers[n], m_points, m_segmentPoints, shape, base[n], high[n], low[n], daOutput);

    if (daOutput && trigger) {
        int16_t rest = 0;
        if (trigMode == 1) {
            double zero = 0;
            rest = Boards::VoltsToDac(int32_t(Setup::testTrigChannel()), zero);
        } else {
            // Subtraction takes the bit away only if it is set in the word: 5 less 4 leaves 1.
            rest = int16_t(uint16_t(Boards::DigitalOutWord() - Setup::testTrigBit()));
        }
        const int16_t active = triggerValue(Setup::testTrigAmplitude());
        const int32_t len = TriggerActiveLength(p.pulseDuration, m_sampleInterval, m_points);
        std::fill(m_triggerBuffer, m_triggerBuffer + m_points, rest);
        // The active part overwrites the start of the resting level; the length is cut to the
        // points of the pulse so that the fill stays within them.
        std::fill(m_triggerBuffer, m_triggerBuffer + std::min(len, m_points), active);
        if (trigMode == 1)
            IOPorts::ShowDacValue(int32_t(Setup::testTrigChannel()), 0.0);
    } else if (count > 0) {
        // Without a trigger the buffer gets the first amplifier's waveform, so that its table
        // entry still points to samples of this pulse.
        std::copy(m_daBuffers[0], m_daBuffers[0] + m_points, m_triggerBuffer);
    }
    // The buffer behind the last amplifier that takes part is the trigger's.
    for (int j = 0; j < kAmplifiers; ++j)
        m_daBufferTable[j] = m_daBuffers[j];
    m_daBufferTable[kAmplifiers] = nullptr;
    // Table entries correspond to the positions in m_daList: at slot 2, entries 0 and 1 are
    // waveforms and entry 2 is the trigger.
    if (slot >= 0 && slot <= kAmplifiers)
        m_daBufferTable[slot] = m_triggerBuffer;

    QUIBCache::Flush();
    // The length of the run with one sample to spare: 1000 points at 20 µs give 0.02002 s.
    const double u = (m_points + 1) * m_sampleInterval;
    // A forced pulse is waited for in this call, whatever its length. Another is waited for if it
    // fits both 0.2 s and the AD wait time, else a later step reads it.
    m_readPending = force || (u <= 0.2 && u <= StimGen::ADWait());
    const bool askedWait = m_readPending;
    double interval = m_sampleInterval;
    bool complete = m_readPending;
    if (!Boards::StartAcquisition(m_daCount, adCount, m_points, m_points, daOutput ? Boards::kOutputDa : 0,
                                  m_daList, m_adList, interval, m_daBufferTable, m_samples, complete)) {
        // Returning true with 0 points lets pulseStep go on to readPulse, which gives up at once
        // on 0 points.
        m_points = 0;
        m_readPending = false;
        return true;
    }
    // stopPulse compares this number so that it does not stop somebody else's run.
    m_boardRun = Boards::RunNumber();
    // Tells whether the start itself delivered the samples; if not, readPulse fetches them.
    m_readPending = complete;
    if (askedWait && !m_readPending) {
        // A forced pulse may take its own length plus 0.1 s, any other the AD wait time plus 0.1
        // s.
        const double deadline = DateTime::Now() + 0.1 + (force ? u : StimGen::ADWait());
        while (!checkRead()) {
            // After a timeout m_points stays above 0 and the pulse can still be read later; at 0,
            // checkRead has dropped it and waiting is pointless.
            if (DateTime::Now() > deadline || m_points == 0)
                return false;
            // The board fills its FIFO meanwhile: yield the CPU instead of spinning.
            QThread::usleep(200);
        }
    }
    return true;
}

bool TestPulse::readPulse()
{
    const int count = m_inUse.enabledCount;
    if (m_points <= 0)
        return false;
    // The flag counts for one read and is cleared at once. Without it, completion is checked and
    // the samples are fetched from the board.
    if (m_readPending) {
        m_readPending = false;
    } else {
        if (!checkRead())
            return false;
        if (!Boards::ReadStimAndSample(2 * count, m_points, false, m_samples))
            return false;
    }
    if (Boards::State() > Boards::kIdle)
        Boards::StopIfRunning();
    // The resistances are taken from m_responses, so the conversion comes before them; the monitor
    // readouts of family 3 use the raw samples.
    convertResponses();
    showVeskMonitors();
    drawTestPulse();
    if (m_noiseInUse) {
        showNoise();
    } else {
        showPulseRmemb();
        showRestingRmemb();
    }
    // Comes last, after the steps that index samples and channels by the amplifiers of this pulse.
    applyPendingEnable();
    return true;
}

// The two-electrode amplifier's I-mon and V-mon readouts follow its monitors while the pulse
// runs: the pulse's own samples of the two channels before its step, at the holding, are their
// readings.
void TestPulse::showVeskMonitors()
{
    if (PState::AmplKind() != 3)
        return;
    const Windows win = WindowsOf(m_segmentPoints);
    bool read[Settings::kAdcChannels] = {};
    for (int i = 0; i < 2 * m_inUse.enabledCount; ++i) {
        const int32_t ch = m_adList[i];
        // A channel is skipped if it is out of range or has no buffer, or if the base window is
        // empty or reaches past the points read.
        if (ch < 0 || ch >= Settings::kAdcChannels || !m_samples[i] || win.baseCount <= 0 ||
            win.baseFirst + win.baseCount > m_points)
            continue;
        double sum = 0;
        for (int k = win.baseFirst; k < win.baseFirst + win.baseCount; ++k)
            sum += m_samples[i][k];
        // Counts become volts: a mean of 320 at 3200 counts per volt is 0.1 V.
        AmplMonitor::TakeReading(ch, sum / win.baseCount / CountsPerVolt(ch));
        read[ch] = true;
    }
    // Unless at least one of the two monitor channels got a reading, the readouts stay as they
    // are.
    if (read[Setup::currentIn() & 15] || read[Setup::voltageIn() & 15])
        AmplDrivers::Do(AmplDrivers::vesk().showMonitorReadouts);
}

void TestPulse::convertResponses()
{
    const int count = m_inUse.enabledCount;
    const uint8_t family = PState::AmplKind();
    for (int i = 0; i < 2 * count; ++i) {
        const int32_t ch = m_adList[i];
        double f = 1, o = 0;
        // For family 0 the main current channel is scaled by the amplifier's own gain; other
        // channels go by the link or the I/O table.
        if (family == 0 && isMainCurrentChannel(ch)) {
            int32_t sel = 0;
            const bool vmon = links().monitorSelection && links().monitorSelection(sel) && sel == -2;
            const KorvState* s = KorvStorage::GetAmplifier(currentAmplifier());
            // A missing state or a gain of 0 counts as 1, which keeps the division below defined.
            const double gain = s && s->Gain != 0 ? s->Gain : 1;
            // Selection -2 puts the voltage monitor on this channel, so its scale replaces the
            // gain, with the sign turned. Otherwise a gain of 1e9 at 3200 counts per volt gives
            // 3.125e-13 per count.
            f = vmon ? -Setup::vmonInScale() : 1 / gain;
            f /= CountsPerVolt(ch);
            // The monitor's offset DAC value, as AD counts of this channel.
            o = double(KorvControl::AdOffsetCorrection());
        } else if (!links().channelScaling || !links().channelScaling(ch, f, o)) {
            // Reached when no link supplies the scaling. ConvertResponses wants the offset in
            // counts, so 0.01 V at 3200 counts per volt becomes 32.
            f = ChannelFactor(ch) / CountsPerVolt(ch);
            // The record's offset is in volts at the AD input.
            o = ChannelOffset(ch) * CountsPerVolt(ch);
        }
        ConvertResponses(m_samples[i], m_responses[i], m_points, f, o);
    }
}

void TestPulse::showPulseRmemb()
{
    // Without a mode there is no step, and a ramp has no steady level to average.
    if (m_modeInUse == ModeNone || m_modeInUse == ModeRamp)
        return;
    const int w = m_segmentPoints;
    const Windows win = WindowsOf(w);
    const int current = currentAmplifier();
    for (int k = 0; k < m_inUse.enabledCount; ++k) {
        const int a = enabledIndex(k);
        if (a < 0)
            continue;
        // An amplitude of 0 makes no step from which a resistance could follow.
        if (m_inUse.amplitude[a] == 0)
            continue;
        const KorvState* s = KorvStorage::GetAmplifier(a);
        if (!s)
            break;
        const bool cc = s->Mode == 2;
        // In current clamp the amplitude is kept in nA and brought to A here; in voltage clamp it
        // is used as it stands.
        const double amp = cc ? 1e-9 * m_inUse.amplitude[a] : m_inUse.amplitude[a];
        // Current clamp measures the voltage response, the odd entry; voltage clamp measures the
        // current, the even one.
        const int16_t measured = cc ? m_adList[2 * k + 1] : m_adList[2 * k];
        const float* data = cc ? m_responses[2 * k + 1] : m_responses[2 * k];
        // The window is the same for every amplifier, so if it does not fit the points for one, it
        // fits for none.
        if (win.levelFirst + win.levelCount > m_points)
            break;
        const double b = Mean(data, win.baseFirst, win.baseCount);
        const double l = Mean(data, win.levelFirst, win.levelCount);
        double r = 0;
        if (!computeRmemb(b, l, amp, s->GLeak, measured, m_adList[2 * k + 1], m_adList[2 * k], a == current, r,
                          cc))
            break;
        storeSeal(a, r);
        writeReadout(a, ResistanceText(r));
    }
}

// Wraps the plain calculation and, for the current amplifier, also feeds the sound and the seal
// parameter. On failure neither is touched.
bool TestPulse::computeRmemb(double base, double level, double amplitude, double leak, int16_t measured,
                             int16_t voltageAd, int16_t currentAd, bool active, double& r, bool currentClamp)
{
    const uint8_t family = PState::AmplKind();
    const bool main = family == 0 && !currentClamp && measured != currentAd && isMainCurrentChannel(measured);
    if (!ComputeRmemb(base, level, amplitude, leak, measured, voltageAd, currentAd, main, currentClamp, family, r))
        return false;
    if (active) {
        // The sound gets megaohms: 5e8 ohms are passed as 500.
        if (m_sound)
            m_sound->output(r / 1e6);
        Settings::UserParamRec& seal = Setup::sealResistanceParam();
        // The former value must be saved before the new one replaces it.
        seal.OldValue = seal.Value;
        seal.Value = r;
    }
    return true;
}

void TestPulse::showNoise()
{
    const uint8_t family = PState::AmplKind();
    const int current = currentAmplifier();
    for (int k = 0; k < m_inUse.enabledCount; ++k) {
        const int a = enabledIndex(k);
        if (a < 0)
            continue;
        // Noise is taken from the current channel, the even entry of the pair.
        const int32_t ch = m_adList[2 * k];
        // The measurement returns a variance, so its root is taken before scaling: 16 squared
        // counts are 4 counts rms.
        double noise = 0, drift = 0;
        // The pulse runs continuously: the measurement's debug traces stay out of the notebook.
        const uint8_t level = ADMeasure::DebugLevel();
        ADMeasure::SetDebugLevel(0);
        const bool ok = family == 0 ? Korv4Measure::Variance(ch, 1e-4, noise, drift, isMainCurrentChannel(ch))
                                    : ADMeasure::Variance(ch, 1e-4, noise, drift);
        ADMeasure::SetDebugLevel(level);
        // The noise variance is in AD units squared.
        const double rms =
            ok && noise > 0 ? Boards::AdcToVolts(std::sqrt(noise), ch) * std::fabs(ChannelFactor(ch)) : 0.0;
        // A failed measurement has already become 0, so the parameter does not keep an older
        // value.
        if (a == current)
            Setup::rmsNoiseParam().Value = rms;
        writeReadout(a, NoiseText(rms));
    }
    // Amplifiers left out of the pulse show "---" instead of a resistance from before the noise
    // mode.
    for (int i = 0; i < amplBoards(); ++i)
        if (i < m_inUse.enabled.size() && !m_inUse.enabled[i])
            writeReadout(i, kNoValue);
}

void TestPulse::showRestingRmemb()
{
    for (int i = 0; i < amplBoards(); ++i) {
        // The counterpart of showPulseRmemb: amplifiers that took part are skipped, the rest get a
        // value from their monitors.
        if (i >= m_inUse.enabled.size() || m_inUse.enabled[i])
            continue;
        double I = 0, V = 0, R = 0;
        measureMonitors(i, I, V, R);
        if (R > 0)
            storeSeal(i, R);
        writeReadout(i, ResistanceText(R));
    }
}

void TestPulse::monitorValues(int32_t a, double& i, double& v)
{
    const KorvState* s = KorvStorage::GetAmplifier(a);
    // The outputs stay as the caller set them, so callers start them at 0.
    if (!s)
        return;
    auto value = [](int32_t ch) {
        if (ch < 0 || ch >= Settings::kAdcChannels)
            return 0.0;
        const double volts = links().monitorReading ? links().monitorReading(ch) : 0.0;
        // The offset is added before scaling: 0.5 V with an offset of 0.01 and a factor of 2 gives
        // 1.02.
        return (volts + ChannelOffset(ch)) * ChannelFactor(ch);
    };
    i = value(s->AdCurrent);
    v = value(s->AdVoltage);
}

void TestPulse::measureMonitors(int32_t a, double& i, double& v, double& r)
{
    const KorvState* s = KorvStorage::GetAmplifier(a);
    if (!s)
        return;
    monitorValues(a, i, v);
    const double holding = links().pipetteHolding ? links().pipetteHolding(a) : s->VHold;
    // No ratio is formed at a current of 0, nor in current clamp with a holding within 0.001 of 0;
    // r is 0, meaning no value.
    if (i == 0 || (s->Mode == 2 && std::fabs(holding) < 0.001))
        r = 0;
    else
        r = v / i;
    if (PState::AmplKind() == 0 && s->GLeak != 0) {
        // The leak conductance is added to the measured one: r = 1e9 with a leak of 1e-9 gives
        // 2e-9, hence 5e8 ohms. Without a ratio or at a holding of 0 the leak stands alone.
        const double g = r != 0 && holding != 0 ? 1 / r + s->GLeak : s->GLeak;
        if (g > 0)
            r = 1 / g;
    }
    // A negative resistance is turned into the value for none, which callers do not store.
    if (r < 0)
        r = 0;
}

bool TestPulse::isMainCurrentChannel(int32_t ch)
{
    const KorvState* s = KorvStorage::GetAmplifier(currentAmplifier());
    if (!s || ch != s->AdCurrent)
        return false;
    // With UnitOption set, matching the channel number is not enough: the monitor selection must
    // be -2 or -3, and without a link to ask the answer is no.
    if (s->UnitOption) {
        int32_t sel = 0;
        if (!links().monitorSelection || !links().monitorSelection(sel))
            return false;
        return sel == -2 || sel == -3;
    }
    return true;
}

bool TestPulse::measureSeries(TreeNode sweep)
{
    // Climbs from the sweep to its series and on to the stimulation; a gap anywhere on the way
    // ends in false.
    TreeNode series = sweep ? Tree::parentNode(sweep) : nullptr;
    TreeNode seq = series ? StimBndl::Sequence(Puls::series(series)->StimIndex) : nullptr;
    if (!seq)
        return false;
    const int32_t n = Puls::sweep(sweep)->SweepCount;
    const bool cc = legacy::Amplifier::GetRecordingMode() == legacy::Amplifier::CClamp;
    const int32_t monitor = cc ? Setup::voltageIn() : Setup::currentIn();

    // The first trace recorded from the monitor of the clamp mode while its stimulus channel
    // plays a scaled analog output.
    TreeNode trace = nullptr, stim = nullptr, channel = nullptr;
    // Child nodes are counted from 1, and the loop stops at the first match.
    for (int32_t k = 1; k <= Tree::childCount(sweep) && !trace; ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        TreeNode s = StimSweep::TraceStimChannel(t, seq);
        TreeNode c = StimSweep::TraceChannel(t, seq);
        if (!s || !c)
            continue;
        const Stim::ChannelRec* sr = Stim::chanRec(s);
        if (sr->daMode == Stim::AnalogOutput && (sr->flags & Stim::ChannelFlag::StimScale) &&
            Stim::chanRec(c)->adChannel == monitor) {
            trace = t;
            stim = s;
            channel = c;
        }
    }
    if (!trace)
        return false;
    const Puls::TraceRec* r = Puls::trace(trace);
    const float* data = TraceTable::TraceData(trace, true);
    // Segment positions count from the start of the trace, so data loaded from a later sample
    // can't be used.
    if (!data || r->LoadedFirst != 0)
        return false;
    // A partly loaded trace is measured as far as it is loaded; LoadedPoints of 0 leaves the full
    // length.
    const int32_t points = r->LoadedPoints > 0 ? std::min(r->DataPoints, r->LoadedPoints) : r->DataPoints;

    // Segment n is the level before the step (the channel's zero segment, else the first), n + 1
    // the step; each is measured over its second half, after the transients.
    const int32_t zero = Stim::chanRec(channel)->zeroSegment;
    // A zero segment of 3 compares segments 3 and 4; a value below 1 gives 1 and 2.
    const int32_t first = zero >= 1 ? zero : 1;
    TreeNode lowSeg = Tree::childNode(stim, first), stepSeg = Tree::childNode(stim, first + 1);
    if (!lowSeg || !stepSeg)
        return false;
    double means[2] = {};
    for (int j = 0; j < 2; ++j) {
        int32_t start = 0, count = 0;
        StimSweep::SegmentSpan(n, seq, stim, r->XInterval, first + j, start, count);
        if (start < 0)
            return false;
        // A segment that runs past the available points is cut to them, and one left with at most
        // one point can't be measured.
        if (start + count > points)
            count = points - start;
        if (count <= 1)
            return false;
        // A start of 100 and a count of 80 average the 40 samples from 140 to 179.
        count /= 2;
        means[j] = MeanFinite(data, start + count, count);
    }
    const double holding = Stim::chanRec(stim)->holding;
    // The step's size is the difference of the two segment voltages: -0.06 after -0.07 gives 0.01.
    const double amplitude = StimSweep::SegmentVoltage(n, seq, stim, stepSeg, holding) -
                             StimSweep::SegmentVoltage(n, seq, stim, lowSeg, holding);
    // MeanFinite gives NaN for a half without a finite value, which must not reach the resistance.
    if (!std::isfinite(means[0]) || !std::isfinite(means[1]) || !std::isfinite(amplitude))
        return false;
    double ohms = 0;
    // Passing true treats the result as the current amplifier's, so sound and seal parameter
    // follow the series as they do the pulse.
    if (!computeRmemb(means[0], means[1], amplitude, Setup::gLeakParam().Value, Stim::chanRec(channel)->adChannel,
                      int16_t(Setup::voltageIn()), int16_t(Setup::currentIn()), true, ohms, cc))
        return false;
    // The channel table keeps it, so that the monitor's readout refresh shows this value.
    storeSeal(currentAmplifier(), ohms);
    IOPorts::RefreshMonitors(ohms, false, true, false, false);
    writeReadout(currentAmplifier(), ResistanceText(ohms));
    return true;
}

bool TestPulse::runTestSeries(bool start, const QByteArray& name)
{
    QByteArray n = name;
    // An empty name means the series set up for the current amplifier; if that is empty too,
    // nothing is started.
    if (n.isEmpty())
        n = Setup::testSeries(currentAmplifier()).toLatin1();
    if (n.isEmpty())
        return false;
    // A leading '#' marks a protocol and is passed on with the name; any other name is a sequence.
    // A missing link counts as a failed start.
    if (n.startsWith('#'))
        return links().startProtocolByName && links().startProtocolByName(n, start);
    return links().startSequenceByName && links().startSequenceByName(n, start);
}

void TestPulse::resetRmembReadouts()
{
    ActionPool* pool = program();
    if (!pool)
        return;
    // Bounded by the configured amplifiers as well as by kAmplifiers, whichever is smaller.
    for (int i = 1; i <= Setup::amplBoards() && i <= kAmplifiers; ++i)
        pool->syncValue("Amplifier_Rmemb" + QByteArray::number(i), QByteArray(kNoValue));
    // The heading follows the mode, because noise and resistance share the same readout fields.
    if (m_noise || m_form.TestPulse_NoiseOn->isChecked())
        pool->syncValue("Amplifier_RmembH", QByteArray("Noise"));
    else if (PState::AmplKind() == 3)
        setRmembLabel();
    else
        pool->syncValue("Amplifier_RmembH", QByteArray("R-memb"));
}

void TestPulse::writeReadout(int32_t a, const QByteArray& text)
{
    if (ActionPool* pool = program()) {
        // Amplifiers count from 0 here and from 1 in the keys: a = 0 writes Amplifier_Rmemb1.
        const QByteArray key = "Amplifier_Rmemb" + QByteArray::number(a + 1);
        if (pool->actionOf(key))
            pool->syncValue(key, text);
    }
}

void TestPulse::storeSeal(int32_t a, double r)
{
    if (a < 0 || a >= kAmplifiers)
        return;
    // showReadouts reads back through the link sealResistance or else m_seal, so the two links
    // must be set as a pair for a stored value to be found again.
    if (links().setSealResistance)
        links().setSealResistance(a, r);
    else
        m_seal[a] = r;
}
