/*
 * Moves the amplifier parameter block between the settings values, the amplifier model and
 * key/value text. ApplySettings pushes the block into the working state and the description,
 * CollectSettings gathers it back, and TransferParamsText passes the fields through KeyValueText.
 * Steps that change the model go through paramsLinks() when a provider has set the entry, and
 * otherwise act on KorvStorage's working state. Stimulus range and gain belong to single
 * amplifiers, so applying them means selecting each amplifier in turn.
 */
#include "amplifier/control/AmplParams.h"

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/KeyValueText.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstring>

namespace legacy {
namespace Amplifier {

namespace {

constexpr uint8_t kKorvFamily = 0;
// Last index of a 16-byte text: 15 characters and the terminator.
constexpr int32_t kSerialHigh = 15;
double gRefreshInterval = 0;
bool gLogTracking = false;

Settings::AmplParams& Block() { return Settings::values().amplParams; }

// The settings file sizes the loops; the block holds eight amplifiers.
int32_t Amplifiers()
{
    // A setting of 12 gives 8 and a negative one gives 0, so loops over the result stay inside the
    // block's arrays.
    return std::clamp<int32_t>(Settings::values().amplBoards, 0, AmplDefs::kMaxAmplifiers);
}

void SelectAmplifier(int32_t a)
{
    if (paramsLinks().selectAmplifier)
        paramsLinks().selectAmplifier(a);
    else
        KorvStorage::SwitchAmplifier(a, [] { AmplTypes::ResetState(KorvStorage::WorkingState()); });
}

void ToggleStimulusRange()
{
    if (paramsLinks().toggleStimulusRange) {
        paramsLinks().toggleStimulusRange();
        return;
    }
    KorvState& s = KorvStorage::WorkingState();
    s.ExtStimRangeOn = s.ExtStimRangeOn ? 0 : 1;
}

void SetCcGain(int32_t code)
{
    if (paramsLinks().setCcGain)
        paramsLinks().setCcGain(code);
    else
        KorvStorage::WorkingState().CcGainIndex = static_cast<uint8_t>(code);
}

// Without a link, the values are kept only when the description's option letter is 'Y'; for any
// other letter both the switch and the DAC value become 0.
void SetOptionY(bool on, int16_t dac)
{
    if (paramsLinks().setOptionY) {
        paramsLinks().setOptionY(on, dac);
        return;
    }
    KorvState& s = KorvStorage::WorkingState();
    const bool optionY = AmplTypes::Description().OptionLetter == 'Y';
    s.OptionYSwitch = optionY && on ? 1 : 0;
    s.OptionYDac = optionY ? dac : 0;
}

// Copies a text of at most 15 characters and its terminator.
void CopySerial(const char* from, char* to)
{
    // Reads at most 15 bytes, so the source may lack a terminator, but always writes 16: a text of
    // 5 characters is followed by 11 zero bytes.
    const size_t n = strnlen(from, kSerialHigh);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, kSerialHigh + 1 - n);
}

// When all texts are empty the target is left alone, so CollectSettings keeps the serial number
// already in the block.
bool FirstNonEmpty(char* to, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
        if (t[0] != 0) {
            CopySerial(t, to);
            return true;
        }
    return false;
}

// Forces an end at index 15; a text that fills all 16 bytes loses its last character.
void TerminateTexts(Settings::AmplParams& p)
{
    p.Ampl_SerialNumber1[kSerialHigh] = 0;
    p.Ampl_SerialNumber2[kSerialHigh] = 0;
    p.Ampl_DeviceNumber[kSerialHigh] = 0;
}

// KeyValueText takes a bool while the block stores a byte; the way back leaves exactly 0 or 1.
void Flag(const char* name, uint8_t& field)
{
    bool v = field != 0;
    KeyValueText::Bool(name, v);
    field = v ? 1 : 0;
}

} // namespace

ParamsLinks& paramsLinks()
{
    // Built on the first call, so the table exists even when an initialiser in another file asks
    // for it before main.
    static ParamsLinks links;
    return links;
}
QG_LINK_TABLE("AmplParams", &paramsLinks(),
              selectAmplifier, toggleStimulusRange, setCcGain, setOptionY, refreshMenu, panelParamsText);

// Returned by reference: what a caller writes here ends up in the block at the next
// CollectSettings. The same holds for LogTracking.
double& MonitorRefreshInterval() { return gRefreshInterval; }
bool& LogTracking() { return gLogTracking; }

void ApplySettings()
{
    // Leaves before anything is touched, so the model keeps its present values and the menu is not
    // refreshed.
    if (Settings::values().header.NeverStored)
        return;
    Settings::AmplParams& p = Block();
    TerminateTexts(p);
    AmplDescription& d = AmplTypes::Description();
    {
        KorvStorage::WriteLock lock;
        KorvState& s = KorvStorage::WorkingState();
        d.CFastComputed = p.Ampl_ComputedCFast ? 1 : 0;
        d.TablesFromDisk = p.Ampl_ScaleFromDisk ? 1 : 0;
        gLogTracking = p.Ampl_WriteCapTrack != 0;
        gRefreshInterval = p.Ampl_RmembDelay;
        s.CommonFlag = p.Ampl_RepetitiveCSlow ? 1 : 0;
        s.CSlowTimeout = p.Ampl_TimeoutCSlow;
        d.TimeoutCFast = p.Ampl_TimeoutCFast;
        d.TimeoutZero = p.Ampl_TimeoutOffset;
        d.TimeoutGLeak = p.Ampl_TimeoutGLeak;
        d.TimeoutRsComp = p.Ampl_TimeoutRsComp;
        s.CSlowAmplitude = p.Ampl_CSlowStimVolts;
        s.CSlowCycles = static_cast<int16_t>(p.Ampl_CSlowCycles);
        s.SearchDelay = p.Ampl_SearchDelay;
        // The DAC value is not part of the block, so the current one is passed through. A linked
        // setOptionY runs while the write lock is held.
        SetOptionY(p.Ampl_RefGainTrimOn != 0, s.OptionYDac);
    }
    if (d.Type > 1)
        KorvStorage::ShareCommonSettings();
    if (PState::AmplKind() == kKorvFamily) {
        // The setters in the loop act on the selected amplifier, so each one is selected first.
        // The earlier selection is remembered here and restored after the loop if it has changed.
        const int32_t previous = KorvStorage::WorkingState().AmplifierNumber;
        for (int32_t i = 0; i < Amplifiers(); ++i) {
            SelectAmplifier(i);
            // The range can only be flipped, not set, so it is flipped just when stored and
            // current state differ; flipping a matching range would invert it. Both sides are
            // reduced to bool, so a stored 2 matches a current 1.
            if ((p.Ampl_VrefX2On[i] != 0) != (KorvStorage::WorkingState().ExtStimRangeOn != 0))
                ToggleStimulusRange();
            // Codes above 3 are skipped and the amplifier keeps its gain. The field is unsigned,
            // so a -1 taken from text arrives as 255 and is skipped too.
            if (p.Ampl_CCGain[i] <= 3)
                SetCcGain(p.Ampl_CCGain[i]);
        }
        if (KorvStorage::WorkingState().AmplifierNumber != previous)
            SelectAmplifier(previous);
    }
    if (paramsLinks().refreshMenu)
        paramsLinks().refreshMenu();
}

void CollectSettings()
{
    Settings::AmplParams& p = Block();
    const AmplDescription& d = AmplTypes::Description();
    {
        KorvStorage::WriteLock lock;
        const KorvState& s = KorvStorage::WorkingState();
        p.Ampl_ComputedCFast = d.CFastComputed ? 1 : 0;
        p.Ampl_ScaleFromDisk = d.TablesFromDisk ? 1 : 0;
        p.Ampl_WriteCapTrack = gLogTracking ? 1 : 0;
        p.Ampl_RmembDelay = gRefreshInterval;
        p.Ampl_RepetitiveCSlow = s.CommonFlag ? 1 : 0;
        p.Ampl_TimeoutCSlow = s.CSlowTimeout;
        p.Ampl_TimeoutCFast = d.TimeoutCFast;
        p.Ampl_TimeoutOffset = d.TimeoutZero;
        p.Ampl_TimeoutGLeak = d.TimeoutGLeak;
        p.Ampl_TimeoutRsComp = d.TimeoutRsComp;
        p.Ampl_CSlowStimVolts = s.CSlowAmplitude;
        p.Ampl_CSlowCycles = s.CSlowCycles;
        p.Ampl_SearchDelay = s.SearchDelay;
        p.Ampl_RefGainTrimOn = s.OptionYSwitch ? 1 : 0;
        // Collected for the file only; ApplySettings does not read it back, nor the selector
        // version or the serial numbers below.
        p.Ampl_KorvKind = s.TypeCode;
    }
    // With fewer than two probes the version is stored as 0, whatever the description says.
    p.Ampl_SelectorVersion = Settings::values().probes < 2 ? 0 : static_cast<uint8_t>(d.SelectorRevision);
    // Local copies are sure to end within 16 bytes, whatever the description's fields hold.
    char unit1Serial[16], currentSerial[16], unit1Number[16], unit2Serial[16], unit2Number[16];
    CopySerial(d.Unit1Serial, unit1Serial);
    CopySerial(d.CurrentSerial, currentSerial);
    CopySerial(d.Unit1Number, unit1Number);
    CopySerial(d.Unit2Serial, unit2Serial);
    CopySerial(d.Unit2Number, unit2Number);
    // The order is the precedence: the unit's serial, then the current serial, then the unit's
    // number.
    FirstNonEmpty(p.Ampl_SerialNumber1, {unit1Serial, currentSerial, unit1Number});
    FirstNonEmpty(p.Ampl_SerialNumber2, {unit2Serial, unit2Number});
    TerminateTexts(p);
    // Cleared before the family test, so other families store zeros, as do entries beyond the
    // configured amplifiers and those whose copy fails below.
    std::memset(p.Ampl_VrefX2On, 0, sizeof p.Ampl_VrefX2On);
    std::memset(p.Ampl_CCGain, 0, sizeof p.Ampl_CCGain);
    if (PState::AmplKind() != kKorvFamily)
        return;
    // Works on copies instead of selecting, so collecting leaves the selected amplifier as it is.
    for (int32_t i = 0; i < Amplifiers(); ++i) {
        KorvState s;
        if (!KorvStorage::CopyAmplifier(i, s))
            continue;
        p.Ampl_VrefX2On[i] = s.ExtStimRangeOn ? 1 : 0;
        p.Ampl_CCGain[i] = s.CcGainIndex;
    }
}

void DefaultRsCompParams()
{
    Block().Ampl_RsCompOvershoot = 0.02;
    Block().Ampl_RsCompBackoff = 0.02;
}

// A false flag adds corrections after the transfer: defaults for unusable timeouts and for missing
// Rs values. With true the values stay as transferred. The result is taken last, so an error left
// by the linked panel counts as well.
bool TransferParamsText(bool flag)
{
    Settings::AmplParams& p = Block();
    KeyValueText::Real("Ampl_RmembDelay", p.Ampl_RmembDelay);
    KeyValueText::Real("Ampl_TimeoutCSlow", p.Ampl_TimeoutCSlow);
    KeyValueText::Real("Ampl_TimeoutCFast", p.Ampl_TimeoutCFast);
    KeyValueText::Real("Ampl_TimeoutOffset", p.Ampl_TimeoutOffset);
    KeyValueText::Real("Ampl_TimeoutGLeak", p.Ampl_TimeoutGLeak);
    KeyValueText::Real("Ampl_TimeoutRsComp", p.Ampl_TimeoutRsComp);
    if (!flag)
        for (double* t : {&p.Ampl_TimeoutCSlow, &p.Ampl_TimeoutCFast, &p.Ampl_TimeoutOffset,
                          &p.Ampl_TimeoutGLeak, &p.Ampl_TimeoutRsComp})
            if (!(*t > 0))
                *t = 8;
    KeyValueText::Real("Ampl_CSlowStimVolts", p.Ampl_CSlowStimVolts);
    KeyValueText::Real("Ampl_SearchDelay", p.Ampl_SearchDelay);
    KeyValueText::Int("Ampl_CSlowCycles", p.Ampl_CSlowCycles);
    KeyValueText::UByte("Ampl_KorvKind", p.Ampl_KorvKind);
    Flag("Ampl_WriteCapTrack", p.Ampl_WriteCapTrack);
    Flag("Ampl_RepetitiveCSlow", p.Ampl_RepetitiveCSlow);
    // The texts must end inside their arrays before String gets them; the second call further down
    // secures them again afterwards.
    TerminateTexts(p);
    KeyValueText::String("Ampl_SerialNumber1", p.Ampl_SerialNumber1, kSerialHigh);
    KeyValueText::String("Ampl_SerialNumber2", p.Ampl_SerialNumber2, kSerialHigh);
    KeyValueText::UByte("Ampl_SelectorVersion", p.Ampl_SelectorVersion);
    Flag("Ampl_RefGainTrimOn", p.Ampl_RefGainTrimOn);
    Flag("Ampl_ComputedCFast", p.Ampl_ComputedCFast);
    Flag("Ampl_ScaleFromDisk", p.Ampl_ScaleFromDisk);
    KeyValueText::UByte("Ampl_GLeakBeforeCSlow", p.Ampl_GLeakBeforeCSlow);
    KeyValueText::String("Ampl_DeviceNumber", p.Ampl_DeviceNumber, kSerialHigh);
    TerminateTexts(p);
    KeyValueText::Real("Ampl_TestPulseInt", p.Ampl_TestPulseInt);
    KeyValueText::Short("Ampl_ProbeSelLeft", p.Ampl_ProbeSelLeft);
    KeyValueText::Short("Ampl_ProbeSelTop", p.Ampl_ProbeSelTop);
    KeyValueText::Short("Ampl_ProbeSelWidth", p.Ampl_ProbeSelWidth);
    KeyValueText::Short("Ampl_ProbeSelHeight", p.Ampl_ProbeSelHeight);
    KeyValueText::Short("Ampl_ProbeSelProbes", p.Ampl_ProbeSelProbes);
    Flag("Ampl_ProbeSelShow", p.Ampl_ProbeSelShow);
    // The two Rs values stand or fall together: if either raises the missing count, both become
    // 0.02, even when the other was just read as 0.05.
    const int32_t missingBefore = KeyValueText::MissingCount();
    KeyValueText::Real("Ampl_RsCompOvershoot", p.Ampl_RsCompOvershoot);
    KeyValueText::Real("Ampl_RsCompBackoff", p.Ampl_RsCompBackoff);
    if (!flag && KeyValueText::MissingCount() != missingBefore)
        DefaultRsCompParams();
    KeyValueText::SetIndexOffset(0);
    // Runs over the full array rather than the configured amplifiers, so the text has the same
    // entries for any board count.
    for (int32_t i = 0; i < AmplDefs::kMaxAmplifiers; ++i) {
        bool on = p.Ampl_VrefX2On[i] != 0;
        KeyValueText::BoolAt("Ampl_VrefX2On", on, i);
        p.Ampl_VrefX2On[i] = on ? 1 : 0;
    }
    for (int32_t i = 0; i < AmplDefs::kMaxAmplifiers; ++i) {
        // ByteAt takes a signed byte; the casts keep the bit pattern, so 200 passes as -56 and
        // returns as 200 if unchanged.
        int8_t gain = static_cast<int8_t>(p.Ampl_CCGain[i]);
        KeyValueText::ByteAt("Ampl_CCGain", gain, i);
        p.Ampl_CCGain[i] = static_cast<uint8_t>(gain);
    }
    if (PState::ProgramKind() == 0) {
        Settings::Values& v = Settings::values();
        KeyValueText::String("Ampl_StartupName", v.startupName, 31);
        KeyValueText::String("Ampl_OncellName", v.oncellName, 31);
        KeyValueText::String("Ampl_WholeCellName", v.wholeCellName, 31);
    }
    if (paramsLinks().panelParamsText)
        paramsLinks().panelParamsText(flag);
    return KeyValueText::Error() == 0;
}

bool ParamsText(bool flag) { return TransferParamsText(flag); }

} // namespace Amplifier
} // namespace legacy
