/*
 * Writes a finished self-test record as a text protocol through TestReport; nothing is measured
 * here. WriteProtocol sets up the report state, opens the file if one is named, calls the section
 * writers in their fixed order, then flushes, closes and restores the table mode. Each section is
 * a title followed by its rows, with Continue starting further labelled lines under the same
 * title. Which rows appear depends on the record and also on the current amplifier's description
 * and options.
 */
#include "amplifier/service/Korv4Protocol.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/service/KorvTest.h"
#include "base/NumberFormat.h"
#include "interfaces/TestReport.h"

namespace Korv4Protocol {
namespace {

namespace TR = TestReport;

bool gInitialised = false;
// Holds the text that VersionText returns a pointer to; the pointer is good until the next call.
std::string gVersion;

// The option word bits the layout depends on.
constexpr uint16_t kVMonInputs = 1u << 6;
// Chooses between two sets of current-clamp rows in WriteStimTests.
constexpr uint16_t kTrueCC = 1u << 8;
constexpr uint16_t kVMonAdcRange2 = 1u << 9;
constexpr uint16_t kCFast100pF = 1u << 12;
constexpr uint16_t kVrefX2 = 1u << 14;

// Reads the current amplifier description, not the record, so the amplifier whose record is
// printed must still be the selected one.
bool Option(uint16_t bit) { return (AmplTypes::Description().OptionBits & bit) != 0; }

void Title(const char* text) { TR::WriteTextLine(text); }
void Continue(const char* text) { TR::NewLineText(text); }
void Gon(const GainOffsetNoise& g) { TR::WriteGainOffsetNoise(g.Gain, g.Offset, g.Noise); }
void Mmon(const MinMaxOffsetNoise& m) { TR::WriteMinMaxOffsetNoise(m.Max, m.Min, m.Offset, m.Noise); }
void Foq(const FoQ& f) { TR::WriteFoQ(f.Fo, f.Q); }
void Tab(const TauAmpBase& t) { TR::WriteTauAmpBase(t.Tau, t.Amp, t.Base); }
void Ampy(const AmpY& a) { TR::WriteAmpY(a.Amp, a.y1, a.y2, a.y3); }
void Value(const TestValue& v) { TR::WriteValueRow(v); }
void Gain(const TestValue& v) { TR::WriteGainRow(v); }
void MilliValue(const TestValue& v) { TR::WriteLabelledValue("", v, 1000, 9, 2); }

// N comes from the array itself, and a larger count is cut to it, so a loop cannot run past the
// rows.
template <size_t N>
void Gons(const GainOffsetNoise (&rows)[N], size_t count = N)
{
    for (size_t i = 0; i < count && i < N; ++i)
        Gon(rows[i]);
}

}  // namespace

void InitModule()
{
    if (gInitialised)
        return;
    // Set first, so that a nested or repeated call does nothing.
    gInitialised = true;
    TR::InitModule();
    KorvTest::InitModule();
}

const char* VersionText()
{
    gVersion = std::string("Version ") + AmplDefaults::VersionText();
    // Limits the version text to 39 characters.
    if (gVersion.size() > 39)
        gVersion.resize(39);
    return gVersion.c_str();
}

void MakeFileName(char* name, int32_t high) { Korv4SelfTest::MakeFileName("Selftest_", name, high); }

// The folder must bring its own closing separator. Amplifier 0 of several at probe 2 with a
// selector gives Selftest-1_2.txt: the amplifier is counted from 1 in the name, the probe is taken
// as it is.
std::string UnitFileName(const std::string& folder, int32_t amplifier, bool multiAmplifier, int32_t probe,
                         bool selector)
{
    std::string name = folder + "Selftest";
    if (multiAmplifier)
        name += "-" + std::to_string(amplifier + 1);
    if (selector)
        name += "_" + std::to_string(probe);
    return name + ".txt";
}

int32_t LastFilter1Setting() { return Korv4SelfTest::LastFilter1Setting(); }

void WriteHeader(const Korv4TestRecord& record)
{
    const Korv4TestHeader& h = record.Header;
    // Reads at most 15 characters, so a field filled to its end without a terminator does not run
    // on.
    const auto field = [](const char* text) { return std::string(text, strnlen(text, 15)); };
    std::string line = field(h.TypeName) + " Serial # ";
    // An empty serial number prints as a dotted blank.
    line += h.SerialNumber[0] ? field(h.SerialNumber) : std::string("............");
    line += " - ";
    // A zero letter is left out; appended, it would put a null character into the line and end it
    // there.
    if (h.OptionLetter)
        line += h.OptionLetter;
    if (h.MultiBoardUnit) {
        char board[16] = {};
        AppendInt(board, int32_t(sizeof board), h.BoardNumber, 6);
        line += std::string(", ") + board + ". board";
    }
    // Position 0 adds no selector text.
    if (h.ProbePosition > 0)
        line += ", Selector = " + std::to_string(int(h.ProbePosition));
    if (line.size() > 127)
        line.resize(127);
    TR::WriteHeader(true, line.c_str(), "", VersionText());
}

void WriteCFastTable()
{
    static const char* const kLabels[3] = {" med,  10 kHz:", " med,  30 kHz:", " high, 30 kHz:"};
    // These are the limits held by KorvTest, not results of this record. The three labels match
    // entries 0 to 2.
    const TestValue* noise = KorvTest::CFastNoiseLimits();
    Title("CFast Table:");
    for (int i = 0; i < 3; ++i) {
        Continue(kLabels[i]);
        // The table's noise is shown, not judged.
        TR::WriteNumber(noise[i].value, 12, -3, false);
    }
    TR::NewLine();
}

// The transfer rows come in their own block, since they are not taken from the test record.
void WriteMuxTransfer(const MuxTransferBlock& mux)
{
    Title("MuxTransfer");
    Gons(mux.Rows);
}

void WriteProbeTests(const ProbeTestBlock& p)
{
    // n is the last setting, not a count: with n 3, settings 0 to 3 are printed, four in all.
    // Filter1 and Filter1FoQ must hold at least n + 1 rows, as this loop has no other bound.
    const int32_t n = LastFilter1Setting();
    Title("Filter1 Response");
    Ampy(p.Filter1Response);
    // Each setting prints its gain row and directly below it the matching Fo and Q.
    for (int32_t s = 0; s <= n; ++s) {
        Gon(p.Filter1[s]);
        Foq(p.Filter1FoQ[s]);
    }
    Title("Probe Offset Dac");
    Mmon(p.ProbeOffsetDac);
    Title("Slow Tau");
    for (const TauAmpBase& t : p.SlowTau)
        Tab(t);
    Title("HF Comp");
    Gons(p.HFComp);
    Title("HF");
    Gain(p.HF);
    Title("Probe To IMon1");
    Gon(p.ProbeToIMon1);
    Title("Output Amp");
    Gons(p.OutputAmp);
    Title("Output Amp Filter");
    // Passes n + 1 to turn the last index into a count, so the output filter rows cover the same
    // settings as Filter1.
    Gons(p.OutputAmpFilter, size_t(n + 1));
    Title("Filter 2");
    Gons(p.Filter2);
    Title("Clipping");
    Mmon(p.Clipping);
}

void WriteF2Tests(const F2TestBlock& f)
{
    Title("Mux Source");
    Gon(f.MuxSource);
    Title("F2 Response");
    for (const FoQ& r : f.F2Response)
        Foq(r);
    Title("Offset Dac");
    Mmon(f.OffsetDac);
    // Without the doubled reference option the row is left out altogether, title included.
    if (Option(kVrefX2)) {
        Title("VmonFilter");
        Gon(f.VmonFilter);
    }
}

void WriteCFastOutTests(const CFastOutTestBlock& o)
{
    Title("Out 1 pF");
    Gon(o.Out1pF);
    Title("Out 10 pF");
    Gon(o.Out10pF);
    Title("Auto Zero");
    Foq(o.AutoZero);
}

void WriteStimTests(const StimTestBlock& s)
{
    // As wide as the title CCStepResponse, so the second value lines up under the first.
    static const char kFourteen[] = "              ";
    // As wide as the title CCStim.
    static const char kSix[] = "      ";
    Title("Stim Buffer");
    Gon(s.StimBuffer);
    Title("Stim Scaling");
    Gons(s.StimScaling);
    Title("Stim Dac And Filter");
    Gons(s.StimDacAndFilter);
    Title("Stim Filter");
    for (const FoQ& f : s.StimFilter)
        Foq(f);
    Title("CC FeedThru");
    Gon(s.CCFeedThru);
    Title("CCStepResponse");
    Value(s.CCStepResponse[0]);
    Continue(kFourteen);
    Value(s.CCStepResponse[1]);
    // The two branches print different rows of the same block, so a protocol shows either the
    // gains and tracking or the VMon and stimulus gains.
    if (Option(kTrueCC)) {
        Title("CCGains");
        Gons(s.CCGains);
        Title("CCTracking");
        Value(s.CCTracking[0]);
        // Starts at 1 because slot 0 stands on the title line.
        for (int i = 1; i < kCCTrackingSlots; ++i) {
            Continue(kFourteen);
            Value(s.CCTracking[i]);
        }
    } else {
        Title("CCVmon");
        Gain(s.CCVmon);
        Title("CCStim");
        Gain(s.CCStim[0]);
        for (int i = 1; i < 3; ++i) {
            Continue(kSix);
            Gain(s.CCStim[i]);
        }
    }
    // Passes passed and performed separately, so a test that was not run can be told from one that
    // failed.
    TR::WriteCheck("CC-ClippingTest", s.CCClipping.Passed != 0, s.CCClipping.Performed != 0, true);
    Title("G-Leak");
    Gons(s.GLeak);
    Title("G-Leak FeedThru");
    Value(s.GLeakFeedThru);
    Title("V-ref");
    Gon(s.Vref);
    if (Option(kVrefX2)) {
        Title("V-ref_x2");
        Gon(s.VrefX2);
    }
    Title("Vp Offset Dac");
    Mmon(s.VpOffsetDac);
    Title("Stim to 10pF");
    Gain(s.StimTo10pF);
    // The same condition makes the calibration skip its series resistance step.
    if (!KorvControl::IsOptionY()) {
        Title("R Series");
        Gons(s.RSeries);
        Title("Rs comp tau");
        for (const TauAmpBase& t : s.RsCompTau)
            Tab(t);
    }
}

void WriteCompensationTests(const CompensationTestBlock& c)
{
    Title("CFastAmp1_10pF");
    Gons(c.CFastAmp1_10pF);
    Title("CFastAmp2_10pF");
    Gons(c.CFastAmp2_10pF);
    // The 100 pF rows need their option bit; the 10 pF rows above are printed regardless.
    if (Option(kCFast100pF)) {
        Title("CFastAmp1_100pF");
        Gons(c.CFastAmp1_100pF);
        Title("CFastAmp2_100pF");
        Gons(c.CFastAmp2_100pF);
    }
    Title("CFastTaus");
    for (const TauAmpBase& t : c.CFastTaus)
        Tab(t);
    Title("CSlow");
    Gons(c.CSlow);
    Title("GSeries");
    for (const TauAmpBase& t : c.GSeries)
        Tab(t);
    Title("Rs factor");
    Tab(c.RsFactor);
    Title("CSlow to 1 pF");
    Gons(c.CSlowTo1pF);
    Title("CSlow to 10 pF");
    Gons(c.CSlowTo10pF);
}

void WriteConnectionTests(const Korv4TestRecord& record)
{
    // With internal routing the whole section is dropped, including the sample-and-hold rows and
    // the closing empty line.
    if (record.Header.InternalRouting)
        return;
    const ConnectionTestBlock& x = record.ConnectionTests;
    const bool multi = record.Header.MultiBoardUnit != 0;
    // Picks the channel names for multi-board units. They match PlanChannels: the early wiring has
    // VMon on 0, 2, 4 and IMon1 on 6, the other has VMon on 1, 3, 5 and IMon1 on 0. The names
    // leave out the shift of a second unit.
    const bool early = record.Header.ModelCode < 3;
    Title(multi ? "Dac1/2 to Test Input" : "Dac-0 to Test Input");
    Gon(x.DacToTestInput);
    Title(multi ? "Dac-3 to Stim Input" : "Dac-1 to Stim Input");
    Gon(x.DacToStimInput);
    Title(!multi ? "VMon to Adc-0" : early ? "VMon to ADC-0/2/4" : "VMon to ADC-1/3/5");
    Gon(x.VMonToAdc);
    Title(!multi ? "IMon1 to Adc-1" : early ? "IMon1 to Adc-6" : "IMon1 to Adc-0");
    Gon(x.IMon1ToAdc);
    Title(!multi ? "IMon2 to Adc-2" : early ? "IMon2 to Adc-1/3/5" : "IMon2 to Adc-2/4/6");
    Gon(x.IMon2ToAdc);
    if (Option(kVMonInputs)) {
        Title("VMon to VMonAdc");
        Gon(x.VMonToVMonAdc);
        if (Option(kVMonAdcRange2))
            Gon(x.VMonAdcRange2);
        Title("IMon2 to IMonAdc");
        Gon(x.IMon2ToIMonAdc);
    }
    // TestSampleHold fills fixed rows for other models; they are not printed, and neither is the
    // external stimulus row.
    const uint8_t model = AmplTypes::Description().Type;
    if (model == AmplDefs::kKorv5 || model == AmplDefs::kKorv5Plus) {
        const SampleHoldTestBlock& h = record.SampleHoldTests;
        Title("TestDac-S&H");
        Gon(h.Held);
        Gon(h.Tracking);
        Mmon(h.Range1);
        Mmon(h.Range2);
        Title("ExtCCStim");
        Gon(x.ExtCCStim);
    }
    TR::NewLine();
}

void WriteProbeInputTests(const ProbeInputTestBlock& p)
{
    // With a high-gain probe the low range is left out: offsets, capacitor tests and noise start
    // at index 1, while the indices of the other ranges stay the same.
    const bool k = p.HighGainProbe != 0;
    Title(k ? "KORV2: Input10M" : "KORV4: Input10M");
    Gon(p.Input10M);
    Title("CMR");
    Gon(p.CMR);
    if (k) {
        Title("Offsets - med :");
    } else {
        Title("Offsets - low :");
        Value(p.Offsets[0]);
        Continue("        - med :");
    }
    Value(p.Offsets[1]);
    Continue("        - high:");
    Value(p.Offsets[2]);
    Title("ProbeOut -   0V:");
    MilliValue(p.ProbeOut[0]);
    Continue("         -   5V:");
    MilliValue(p.ProbeOut[1]);
    Continue("         - diff:");
    MilliValue(p.ProbeOut[2]);
    // First range to print, used by the three loops below.
    const int first = k ? 1 : 0;
    Title("Test1pF");
    for (int r = first; r < 3; ++r)
        Gon(p.Test1pF[r]);
    Title("Test10pF");
    for (int r = first; r < 3; ++r)
        Gon(p.Test10pF[r]);
    static const char kFifteen[] = "               ";
    // The first printed range opens the section with a title, which is low normally and medium for
    // the high-gain probe. Later ranges only continue it.
    for (int r = first; r < 3; ++r) {
        if (r == 0)
            Title("Noise   - low :");
        else if (r == 1 && k)
            Title("Noise   - med :");
        else
            Continue(r == 1 ? "        - med :" : "        - high:");
        // Noise is a flat array with four values per range, so the medium range, r 1, takes
        // entries 4 to 7.
        Value(p.Noise[r * 4]);
        for (int i = 1; i < 4; ++i) {
            Continue(kFifteen);
            Value(p.Noise[r * 4 + i]);
        }
    }
}

void WriteRefGainTrim(const RefGainTrimBlock& r)
{
    Title("RefGainTrimDac ");
    Value(r.Dac[0]);
    Value(r.Dac[1]);
    Title("RefGainTrimSpan ");
    Value(r.Span[0]);
    Value(r.Span[1]);
}

// Returns true when TestReport holds no error at the end; failed test values do not enter into
// that result here.
bool WriteProtocol(const char* fileName, int32_t fileNameHigh, const MuxTransferBlock& mux,
                   const Korv4TestRecord& record)
{
    InitModule();
    // Kept so that the caller's table mode can be restored at the end. Buffering is not saved and
    // ends up off.
    const bool table = TR::TableMode();
    TR::SetFailedCount(0);
    // Clears errors of earlier reports, so the result speaks for this protocol only.
    TR::SetError(false);
    TR::SetBuffered(true);
    TR::SetPrintWithoutFile(false);
    // The protocol shows values only; the range file holds the limits.
    TR::SetTableMode(false);
    // A null, empty or negative-length name opens no file, but the sections are still run through
    // TestReport.
    const bool named = fileName && fileNameHigh >= 0 && fileName[0];
    if (named) {
        // fileNameHigh is the last index of the buffer: 79 allows up to 80 characters, and no
        // terminator is needed within them.
        const std::string name(fileName, strnlen(fileName, size_t(fileNameHigh) + 1));
        TR::OpenReport(name.c_str());
    }
    WriteHeader(record);
    WriteCFastTable();
    WriteMuxTransfer(mux);
    WriteProbeTests(record.ProbeTests);
    WriteF2Tests(record.F2Tests);
    WriteCFastOutTests(record.CFastOutTests);
    WriteStimTests(record.StimTests);
    WriteCompensationTests(record.CompensationTests);
    WriteConnectionTests(record);
    WriteProbeInputTests(record.ProbeInputTests);
    // The trim rows are printed only for this option, the one that also drops the series
    // resistance rows.
    if (KorvControl::IsOptionY())
        WriteRefGainTrim(record.RefGainTrim);
    TR::NewLine();
    TR::WriteSummary();
    TR::NewLine();
    // Buffered lines must go out before the report is closed, or they would miss the file.
    TR::FlushLines();
    TR::CloseReport();
    TR::SetBuffered(false);
    TR::SetTableMode(table);
    // Read last, so an error raised while flushing or closing counts too.
    return !TR::Error();
}

}  // namespace Korv4Protocol
