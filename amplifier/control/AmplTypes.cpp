#include "amplifier/control/AmplTypes.h"

#include "amplifier/control/KorvStorage.h"

#include <cstring>

namespace AmplDefs {
void InitModule() {}
} // namespace AmplDefs

namespace AmplTypes {

namespace {
AmplDescription gDescription{};
bool gInitialised = false;

void CopyText(const char* text, char* dst, int32_t high)
{
    if (!dst || high < 0)
        return;
    int32_t i = 0;
    for (; i < high && text[i] != 0; ++i)
        dst[i] = text[i];
    dst[i] = 0;
}
} // namespace

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
    AmplDefs::InitModule();
    SetDefaults();
}

AmplDescription& Description() { return gDescription; }

int32_t Korv3Variant(char letter)
{
    switch (letter) {
    case 'B': return 1;
    case 'C': return 2;
    case 'D': return 3;
    default: return 0;
    }
}

void TypeName(int32_t type, char* dst, int32_t high)
{
    const char* name = "unknown_type";
    switch (type) {
    case AmplDefs::kKorv2: name = "KORV2"; break;
    case AmplDefs::kKorv3: {
        const int32_t variant = Korv3Variant(gDescription.OptionLetter);
        name = variant == 2 ? "KORV300" : variant == 3 ? "OMRA3" : "KORV3";
        break;
    }
    case AmplDefs::kKorv4: name = "KORV4"; break;
    case AmplDefs::kKorv5: name = "KORV5"; break;
    case AmplDefs::kKorv5Plus: name = "KORV5_Plus"; break;
    case AmplDefs::kKorv5Usb: name = gDescription.BoardBase != 0 ? "TARN360/2" : "KORV5_USB"; break;
    case AmplDefs::kKorv5Usb3: name = "KORV5_USB_3"; break;
    case AmplDefs::kVesk: name = "Vesk"; break;
    default: break;
    }
    CopyText(name, dst, high);
}

void SetDefaults()
{
    AmplDescription& d = gDescription;
    d = AmplDescription{};
    d.StatusHoldCount = 2;
    d.Unit1VersionPending = 1;
    d.CsEeprom = 1;
    d.TimedRangeSwitch = 1;
    d.Unit1Count = 1;
    d.DigOutLast = 15;
    d.DigOutLimit = 15;
    d.TimeoutRsComp = d.TimeoutGLeak = d.TimeoutZero = d.TimeoutCFast = 8;
    CopyText(AmplDefs::kOptionLetters, d.OptionLetters, sizeof d.OptionLetters - 1);
    d.SampleInterval = 5e-6;
    d.OptionLetter = 'T';
    d.AdBoardKind = 3;
    d.Type = AmplDefs::kKorv5Usb;
    d.AmplifierCount = 1;
    TypeName(d.Type, d.TypeName, 15);
    ResetMeasureSettings();
}

void ResetMeasureSettings(MeasureSettings& m)
{
    m = MeasureSettings{};
    m.SavedFilter2 = 30000;
    m.ExtStimTestValue = 0.1;
    m.MonitorChannel = m.MonitorChannelPrev = m.MonitorChannelVC = 6;
    m.MonitorChannelCC = -2;
    m.Filter1VC = 2;
    m.SavedMux = 5;
    m.SavedFilter1 = 2;
    m.SavedGainStep = 1;
}

void ResetMeasureSettings()
{
    std::memset(gDescription.CurrentSerial, 0, sizeof gDescription.CurrentSerial);
    ResetMeasureSettings(KorvStorage::WorkingMeasure());
}

double DefaultStimVolts() { return 2.0; }

void ResetState(KorvState& s)
{
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.Tag, AmplDefs::kKorvTag, 8);
    s.Filter2Bandwidth = 2300;
    s.Filter2Frequency = 3000;
    s.VFilterBandwidth = 100000;
    s.VFilterFrequency = 100000;
    s.CSlow = 1e-12;
    s.GSeries = 1e-6;
    s.StimScale = s.CcStimScale = s.ExtStimRangeOn ? 2.0 : 10.0;
    s.VmonScale = 0.1;
    s.CSlowAmplitude = 0.005;
    s.CSlowTimeout = 8;
    s.SearchDelay = 2;
    s.CSlowCycles = 10;
    s.DigOutLast = 7;
    s.Mode = 1;
    s.GainRange = 1;
    s.CcGainIndex = 1;
    s.HasInternalVmon = 1;
    s.GainStep = 1;
    s.Filter1 = 2;
    s.StimFilter = 1;
    s.CFastInCc = 1;
    s.CcFast = 1;
    s.TestCap = 2;
    s.Mux = 5;
    s.OptionYDac = 2550;
    // Derived values of the defaults above (filter 1 code 2, stimulus filter on, Rs
    // compensation off); the gain is the control model's to derive from its range table.
    s.Filter1Frequency = 10000;
    s.StimFilterFrequency = 10000;
    s.RsTau = 0;
}

} // namespace AmplTypes
