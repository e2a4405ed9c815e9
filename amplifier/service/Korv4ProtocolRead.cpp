// The section readers of the self-test range file. Titles are searched forward over any lines;
// rows are read from the line after their title. A row, title or entry that cannot be read
// leaves limits that judge nothing, so each one is noted on the notebook with the line the
// reader stood on, once until the search reaches the end of the file.
#include <cmath>
#include <string>

#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/Korv4Protocol.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

namespace Korv4Protocol {
namespace {

namespace TR = TestReport;

// These masks are tested against the amplifier description's OptionBits: bit 3 is 8, bit 8 is 256,
// bit 12 is 4096 and bit 14 is 16384. A section that belongs to an option is searched for only
// when its bit is set, because a search for an absent title runs to the end of the file.
constexpr uint16_t kBitFastCC = 1u << 3;
constexpr uint16_t kBitTrueCC = 1u << 8;
constexpr uint16_t kBitCFast100pF = 1u << 12;
constexpr uint16_t kBitVrefX2 = 1u << 14;
// AD-board kinds that ReadModifications accepts; the kind selects the title of the rise time
// section.
constexpr uint8_t kBoardPlix2 = 3;
constexpr uint8_t kBoardPlix3 = 4;

bool gAtEnd = false;  // the end of the file was noted; later misses follow from it

bool ReadOption(uint16_t bit) { return (AmplTypes::Description().OptionBits & bit) != 0; }

// Moves the reader to the title. The search only goes forward, so calls must follow the order of
// the titles in the file. A miss leaves the reader at the end, and the sections after it go unread
// as well.
bool Heading(const char* title)
{
    if (TR::FindText(title))
        return true;
    NoteUnread(title);
    return false;
}

// The read has already run as the argument, so the reader has moved on before the result is
// judged. A failed row is noted but does not stop the rows after it.
void Row(bool read, const char* title)
{
    if (!read)
        NoteUnread(title);
}

// True while both limits still hold the preset that judges nothing. Exact comparison works because
// the presets are assigned constants, not computed values.
bool IsPreset(const TestValue& v) { return v.lower == -1e20 && v.upper == 1e20; }

void GonRow(GainOffsetNoise& g, const char* title) { Row(TR::ReadGainOffsetNoise(g.Gain, g.Offset, g.Noise), title); }
void MmonRow(MinMaxOffsetNoise& m, const char* title)
{
    // The reader takes Max before Min, although its name has them the other way round.
    Row(TR::ReadMinMaxOffsetNoise(m.Max, m.Min, m.Offset, m.Noise), title);
}
void FoqRow(FoQ& f, const char* title) { Row(TR::ReadFoQ(f.Fo, f.Q), title); }
void TabRow(TauAmpBase& t, const char* title) { Row(TR::ReadTauAmpBase(t.Tau, t.Amp, t.Base), title); }
void AmpyRow(AmpY& a, const char* title) { Row(TR::ReadAmpY(a.Amp, a.y1, a.y2, a.y3), title); }

template <size_t N>
void GonRows(GainOffsetNoise (&rows)[N], const char* title, size_t count = N)
{
    // Both bounds apply: count shortens the read for units with fewer settings, and N keeps a
    // larger count from writing past the array.
    for (size_t i = 0; i < count && i < N; ++i)
        GonRow(rows[i], title);
}

// A title followed by its rows.
template <class Rows>
void ReadSection(const char* title, Rows rows)
{
    // The callable runs before this function returns, so the lambdas passed in may capture locals
    // and parameters by reference.
    if (Heading(title))
        rows();
}

// A single range at the read position (behind a title or at the start of a line).
void Range(TestValue& v, double scale, const char* title) { Row(TR::ReadValue(v, scale), title); }
// "Gain" on the current line, or on the next one.
void GainOf(TestValue& v, bool nextLine, const char* title) { Row(TR::ReadGain(v, nextLine), title); }

// "CCStepResponse": a range behind the title and one at the start of the next line; false at
// the end of the file.
bool StepResponse(TestValue (&step)[2])
{
    // A missing title gives true as well, so the caller goes on; its later searches then fail
    // without further notes if the end of the file was reached.
    if (!Heading("CCStepResponse"))
        return true;
    Range(step[0], 1, "CCStepResponse");
    if (!TR::ReadLine()) {
        NoteUnread("CCStepResponse");
        return false;
    }
    Range(step[1], 1, "CCStepResponse");
    return true;
}

// The first gain stands on the title's line and the other two on a line each, hence the change of
// the nextLine argument.
void CCStim(TestValue (&stim)[3])
{
    if (!Heading("CCStim"))
        return;
    GainOf(stim[0], false, "CCStim");
    GainOf(stim[1], true, "CCStim");
    GainOf(stim[2], true, "CCStim");
}

}  // namespace

// Must run before another range file is read; otherwise an end of file noted earlier would silence
// every note on the new one.
void ResetReadNotes() { gAtEnd = false; }

// Writes one note with the reader's current line. After a miss that set the report's error flag,
// further notes are dropped: if "CSlow" is not found, its note says that the file ends before it,
// and the failing searches for "GSeries" and "Rs factor" add nothing.
void NoteUnread(const char* what)
{
    if (gAtEnd)
        return;
    // Set before the text is built, because it also chooses the wording: the end of the file, or a
    // single row that could not be read while the reader can still go on.
    gAtEnd = TR::Error();
    const std::string line = "Range file, line " + std::to_string(TR::LineNumber()) + ": ";
    const std::string text = gAtEnd ? line + "the file ends before \"" + what + "\"."
                                    : line + "\"" + what + "\" not read.";
    ServiceHooks::Get().writeError(text.c_str());
}

void ReadCFastTable()
{
    static const char* const kRange[3] = {"med,", "med,", "high,"};
    static const char* const kBand[3] = {"10 kHz", "30 kHz", "30 kHz"};
    TestValue* noise = KorvTest::CFastNoiseLimits();
    for (int i = 0; i < 3; ++i) {
        // Each pass starts on a new line, then looks for the range word and, behind it, the band.
        // The word "med," occurs twice, so the pairs must be taken in the order med 10 kHz, med 30
        // kHz, high 30 kHz.
        if (!TR::ReadLine()) {
            NoteUnread("CFast Table:");
            return;
        }
        if (!Heading(kRange[i]))
            return;
        // The table's limits keep what the file does not give.
        Row(TR::FindAndReadLimits(kBand[i], noise[i], 1), kBand[i]);
    }
}

// Fills entries 1 and 2 from "med" and "high"; entry 0 is not touched. Only the upper limit is
// kept, as the largest deviation allowed.
void ReadHFCal(HFResult& hf)
{
    static const char* const kLabels[2] = {"med", "high"};
    for (int r = 1; r <= 2; ++r) {
        if (!Heading(kLabels[r - 1]))
            return;
        TestValue range;
        Range(range, 1, kLabels[r - 1]);
        hf.Range[r].maxDeviation = range.upper;
    }
}

void ReadMuxTransfer(MuxTransferBlock& mux)
{
    ReadSection("MuxTransfer", [&] { GonRows(mux.Rows, "MuxTransfer"); });
}

void ReadProbeTests(ProbeTestBlock& p)
{
    // Highest setting, not a count: 2 gives three settings and 3 gives four. It bounds both the
    // Filter 1 rows and the Output Amp Filter rows, so the file must hold as many rows as the unit
    // has settings.
    const int32_t n = LastFilter1Setting();
    ReadSection("Filter1 Response", [&] {
        // The two kinds of row alternate in the file: gain, offset and noise of one setting, then
        // its Fo and Q, then the next setting.
        for (int32_t s = 0; s <= n; ++s) {
            GonRow(p.Filter1[s], "Filter1 Response");
            FoqRow(p.Filter1FoQ[s], "Filter1 Response");
        }
    });
    ReadSection("Probe Offset Dac", [&] {
        MmonRow(p.ProbeOffsetDac, "Probe Offset Dac");
        // Only the wide range's Max and Min are used.
        MinMaxOffsetNoise& w = p.ProbeOffsetDacWide;
        // The result is not used, since a failure in the Offset or Noise column does not matter
        // here. The check that follows relies on Max and Min holding the preset beforehand; limits
        // left from an earlier read would hide a miss.
        TR::ReadMinMaxOffsetNoise(w.Max, w.Min, w.Offset, w.Noise);
        if (IsPreset(w.Max) || IsPreset(w.Min))
            NoteUnread("Probe Offset Dac");
    });
    ReadSection("Slow Tau", [&] {
        for (TauAmpBase& t : p.SlowTau)
            TabRow(t, "Slow Tau");
    });
    ReadSection("HF Comp", [&] { GonRows(p.HFComp, "HF Comp"); });
    // "HF " is also the start of "HF Comp", so this search belongs after the HF Comp rows have
    // been consumed.
    ReadSection("HF ", [&] { GainOf(p.HF, false, "HF "); });
    ReadSection("Probe To IMon1", [&] { GonRow(p.ProbeToIMon1, "Probe To IMon1"); });
    // This title is also the start of "Output Amp Filter", so it has to be searched first.
    ReadSection("Output Amp", [&] { GonRows(p.OutputAmp, "Output Amp"); });
    ReadSection("Output Amp Filter", [&] { GonRows(p.OutputAmpFilter, "Output Amp Filter", size_t(n + 1)); });
    ReadSection("Filter 2", [&] { GonRows(p.Filter2, "Filter 2"); });
    ReadSection("Clipping", [&] { MmonRow(p.Clipping, "Clipping"); });
}

void ReadF2Tests(F2TestBlock& f)
{
    ReadSection("Mux Source", [&] { GonRow(f.MuxSource, "Mux Source"); });
    ReadSection("F2 Response", [&] {
        for (FoQ& r : f.F2Response)
            FoqRow(r, "F2 Response");
    });
    ReadSection("Offset Dac", [&] { MmonRow(f.OffsetDac, "Offset Dac"); });
}

void ReadCFastOutTests(CFastOutTestBlock& o)
{
    ReadSection("Out 1 pF", [&] { GonRow(o.Out1pF, "Out 1 pF"); });
    ReadSection("Out 10 pF", [&] { GonRow(o.Out10pF, "Out 10 pF"); });
    ReadSection("Auto Zero", [&] { FoqRow(o.AutoZero, "Auto Zero"); });
}

void ReadStimTests(StimTestBlock& s)
{
    ReadSection("Stim Buffer", [&] { GonRow(s.StimBuffer, "Stim Buffer"); });
    ReadSection("Stim Scaling", [&] { GonRows(s.StimScaling, "Stim Scaling"); });
    ReadSection("Stim Dac And Filter", [&] { GonRows(s.StimDacAndFilter, "Stim Dac And Filter"); });
    ReadSection("Stim Filter", [&] {
        for (FoQ& f : s.StimFilter)
            FoqRow(f, "Stim Filter");
    });
    ReadSection("CC FeedThru", [&] { GonRow(s.CCFeedThru, "CC FeedThru"); });
    // False means the file ended between the two ranges, so the remaining stimulus sections cannot
    // be read.
    if (!StepResponse(s.CCStepResponse))
        return;
    ReadSection("CCVmon", [&] { GainOf(s.CCVmon, false, "CCVmon"); });
    CCStim(s.CCStim);
    ReadSection("G-Leak", [&] { GonRows(s.GLeak, "G-Leak"); });
    ReadSection("G-Leak FeedThru", [&] { Range(s.GLeakFeedThru, 1, "G-Leak FeedThru"); });
    ReadSection("V-ref", [&] { GonRow(s.Vref, "V-ref"); });
    ReadSection("Vp Offset Dac", [&] { MmonRow(s.VpOffsetDac, "Vp Offset Dac"); });
    // Unlike the CCVmon gain, this one stands on the line after the title.
    ReadSection("Stim to 10pF", [&] { GainOf(s.StimTo10pF, true, "Stim to 10pF"); });
    ReadSection("R Series", [&] { GonRows(s.RSeries, "R Series"); });
    ReadSection("Rs comp tau", [&] {
        for (TauAmpBase& t : s.RsCompTau)
            TabRow(t, "Rs comp tau");
    });
}

void ReadCompensationTests(CompensationTestBlock& c)
{
    ReadSection("CFastAmp1_10pF", [&] { GonRows(c.CFastAmp1_10pF, "CFastAmp1_10pF"); });
    ReadSection("CFastAmp2_10pF", [&] { GonRows(c.CFastAmp2_10pF, "CFastAmp2_10pF"); });
    // Without the option the titles are not searched, since looking for a section the file lacks
    // would run past CFastTaus and all that follows.
    if (ReadOption(kBitCFast100pF)) {
        ReadSection("CFastAmp1_100pF", [&] { GonRows(c.CFastAmp1_100pF, "CFastAmp1_100pF"); });
        ReadSection("CFastAmp2_100pF", [&] { GonRows(c.CFastAmp2_100pF, "CFastAmp2_100pF"); });
    }
    ReadSection("CFastTaus", [&] {
        for (TauAmpBase& t : c.CFastTaus)
            TabRow(t, "CFastTaus");
    });
    ReadSection("CSlow", [&] { GonRows(c.CSlow, "CSlow"); });
    ReadSection("GSeries", [&] {
        for (TauAmpBase& t : c.GSeries)
            TabRow(t, "GSeries");
    });
    ReadSection("Rs factor", [&] { TabRow(c.RsFactor, "Rs factor"); });
    ReadSection("CSlow to 1 pF", [&] { GonRows(c.CSlowTo1pF, "CSlow to 1 pF"); });
    ReadSection("CSlow to 10 pF", [&] { GonRows(c.CSlowTo10pF, "CSlow to 10 pF"); });
}

void ReadConnectionTests(ConnectionTestBlock& x)
{
    // The title begins with a space and is matched from there, so the words in front of it on the
    // line play no part.
    ReadSection(" to Test Input", [&] { GonRow(x.DacToTestInput, " to Test Input"); });
    ReadSection(" to Stim Input", [&] { GonRow(x.DacToStimInput, " to Stim Input"); });
    ReadSection("VMon to Adc", [&] { GonRow(x.VMonToAdc, "VMon to Adc"); });
    ReadSection("IMon1 to Adc", [&] { GonRow(x.IMon1ToAdc, "IMon1 to Adc"); });
    ReadSection("IMon2 to Adc", [&] { GonRow(x.IMon2ToAdc, "IMon2 to Adc"); });
    // One title covers two rows; the second holds the limits of the other range of the same path.
    ReadSection("VMon to VMonAdc", [&] {
        GonRow(x.VMonToVMonAdc, "VMon to VMonAdc");
        GonRow(x.VMonAdcRange2, "VMon to VMonAdc");
    });
    ReadSection("IMon2 to IMonAdc", [&] { GonRow(x.IMon2ToIMonAdc, "IMon2 to IMonAdc"); });
}

void ReadDacTest(const char* name, DacTestEntry& entry)
{
    // The entry starts as passed and not performed, and stays so when the title or its number is
    // missing. Only a code that was read clears Passed, so that the test has to earn it.
    entry.Code = 0;
    entry.Performed = 0;
    entry.Passed = 1;
    if (!Heading(name))
        return;
    double code = 0;
    if (TR::ReadNumber(code, 1)) {
        // The code is read as a double and rounded to the nearest integer, so 2047.6 would become
        // 2048.
        entry.Code = int32_t(std::lround(code));
        entry.Passed = 0;
    }
}

void ReadDacTests(Korv4TestRecord& record)
{
    // The order links each title to its index in record.DacTests and must also be the file's
    // order. The shorter names are padded with a space to the length of the longer ones, and that
    // space is part of the searched text.
    static const char* const kNames[kDacTestCount] = {
        "DacTest-IC4A ", "DacTest-IC4B ", "DacTest-IC7A ", "DacTest-IC7B ", "DacTest-IC8A ", "DacTest-IC8B ",
        "DacTest-IC12A", "DacTest-IC12B", "DacTest-IC25A", "DacTest-IC25B", "DacTest-IC34A", "DacTest-IC34B",
        "DacTest-IC41A", "DacTest-IC41B", "DacTest-IC50A", "DacTest-IC50B", "DacTest-IC56A", "DacTest-IC56B"};
    for (int32_t i = 0; i < kDacTestCount; ++i)
        ReadDacTest(kNames[i], record.DacTests[i]);
}

void ReadProbeInputTests(ProbeInputTestBlock& p)
{
    static const char* const kRanges[3] = {"low :", "med :", "high:"};
    ReadSection("Input10M", [&] { GonRow(p.Input10M, "Input10M"); });
    ReadSection("CMR", [&] { GonRow(p.CMR, "CMR"); });
    ReadSection("Offsets", [&] {
        // A missing label skips only its own range here; the loop goes on to the next label.
        for (int r = 0; r < 3; ++r)
            if (Heading(kRanges[r]))
                Range(p.Offsets[r], 1, kRanges[r]);
    });
    ReadSection("ProbeOut", [&] {
        static const char* const kOutputs[3] = {"0V:", "5V:", "diff:"};
        for (int i = 0; i < 3; ++i)
            if (Heading(kOutputs[i]))
                Range(p.ProbeOut[i], 0.001, kOutputs[i]);
    });
    ReadSection("Test1pF", [&] { GonRows(p.Test1pF, "Test1pF"); });
    ReadSection("Test10pF", [&] { GonRows(p.Test10pF, "Test10pF"); });
    ReadSection("Noise", [&] {
        // Twelve ranges in a flat array, four to each input range: the second value of "high:" is
        // r = 2, i = 1 and goes to index 9. The first value stands behind the label and the others
        // at the start of the following lines.
        for (int r = 0; r < 3; ++r) {
            if (!Heading(kRanges[r]))
                return;
            for (int i = 0; i < 4; ++i) {
                Range(p.Noise[r * 4 + i], 1, "Noise");
                // Also runs after the fourth value, so the file must go on with at least one more
                // line after the last noise row.
                if (!TR::ReadLine()) {
                    NoteUnread("Noise");
                    return;
                }
            }
        }
    });
}

void ReadNoiseTest(NoiseTestBlock& n)
{
    ReadSection("NoiseTest", [&] {
        if (Heading("Noise20"))
            Range(n.Noise20, 1e-15, "Noise20");
        if (Heading("Noise100"))
            Range(n.Noise100, 1e-15, "Noise100");
    });
}

void ReadRefGainTrim(RefGainTrimBlock& r)
{
    if (!Heading("RefGainTrimDac"))
        return;
    Range(r.Dac[0], 1, "RefGainTrimDac");
    // The second DAC range stands at the start of the next line. The line read after it moves the
    // reader past that row before the span title is searched.
    if (!TR::ReadLine())
        return NoteUnread("RefGainTrimDac");
    Range(r.Dac[1], 1, "RefGainTrimDac");
    if (!TR::ReadLine())
        return NoteUnread("RefGainTrimDac");
    if (!Heading("RefGainTrimSpan"))
        return;
    Range(r.Span[0], 1, "RefGainTrimSpan");
    if (TR::ReadLine())
        Range(r.Span[1], 1, "RefGainTrimSpan");
    else
        NoteUnread("RefGainTrimSpan");
}

// Reads the limits that depend on fitted options and overwrites those of the ordinary sections,
// such as CCFeedThru, CCStepResponse and HF. It must therefore run after ReadProbeTests and
// ReadStimTests, or their values would replace the special ones.
bool ReadModifications(Korv4TestRecord& record)
{
    if (!TR::ExpectText("Modifications:", "ERROR (6) reading range file: Modifications not found.")) {
        // The end string's search fails next with its own line.
        ServiceHooks::Get().writeLn();
        return true;
    }
    // Position, line number and error flag are saved just behind the title, so that the searches
    // below, which may run to the end of the file, can be undone.
    int32_t position = 0;
    if (!TR::ReadFilePosition(position))
        return true;
    const int32_t line = TR::LineNumber();
    const bool error = TR::Error();
    StimTestBlock& s = record.StimTests;
    // Returns false when the file ends in the middle of a multi-line section. With both current
    // clamp options set, the TrueCC block comes second and its limits replace those just read from
    // FastCC.
    const auto body = [&]() -> bool {
        if (ReadOption(kBitFastCC) && Heading("FastCC")) {
            ReadSection("CC FeedThru", [&] { GonRow(s.CCFeedThru, "CC FeedThru"); });
            if (!StepResponse(s.CCStepResponse))
                return false;
            ReadSection("CCVmon", [&] { GainOf(s.CCVmon, false, "CCVmon"); });
            CCStim(s.CCStim);
        }
        if (ReadOption(kBitTrueCC) && Heading("TrueCC")) {
            ReadSection("HF ", [&] { GainOf(record.ProbeTests.HF, false, "HF "); });
            ReadSection("CC FeedThru", [&] { GonRow(s.CCFeedThru, "CC FeedThru"); });
            if (!StepResponse(s.CCStepResponse))
                return false;
            ReadSection("CCGains", [&] { GonRows(s.CCGains, "CCGains"); });
            // Used when the title or its number is missing: 5 is the highest index of the six
            // settings.
            int32_t count = 5;
            double number = 0;
            if (Heading("CCTrackMax") && TR::ReadNumber(number, 1))
                count = int32_t(std::lround(number));
            else
                NoteUnread("CCTrackMax");
            // The tracking test has six settings; a count beyond them would read and test
            // settings that do not exist.
            if (count < 0 || count > kCCTrackingSlots - 1) {
                ServiceHooks::Get().writeError(("Range file, line " + std::to_string(TR::LineNumber()) +
                                                ": CCTrackMax " + std::to_string(count) + " taken as " +
                                                (count < 0 ? "0." : "5."))
                                                   .c_str());
                // The count is the highest index, so 7 becomes 5 and -1 becomes 0, which still
                // reads one row.
                count = count < 0 ? 0 : kCCTrackingSlots - 1;
            }
            s.CCTrackMax = uint8_t(count);
            if (Heading("CCTracking")) {
                // Cleared first because the loop below fills only indexes 0 to count: with a count
                // of 3, four rows are read and the last two slots stay zero instead of keeping
                // older limits.
                for (TestValue& v : s.CCTracking)
                    v = TestValue{0, 0, 0};
                for (int32_t i = 0; i <= count; ++i) {
                    Range(s.CCTracking[i], 1, "CCTracking");
                    if (!TR::ReadLine()) {
                        NoteUnread("CCTracking");
                        return false;
                    }
                }
            }
            ReadSection("TestDac-S&H", [&] {
                SampleHoldTestBlock& h = record.SampleHoldTests;
                GonRow(h.Held, "TestDac-S&H");
                GonRow(h.Tracking, "TestDac-S&H");
                MmonRow(h.Range1, "TestDac-S&H");
                MmonRow(h.Range2, "TestDac-S&H");
            });
            ReadSection("ExtCCStim", [&] { GonRow(record.ConnectionTests.ExtCCStim, "ExtCCStim"); });
        }
        if (ReadOption(kBitVrefX2)) {
            ReadSection("V-ref_x2", [&] { GonRow(s.VrefX2, "V-ref_x2"); });
            ReadSection("VmonFilter", [&] { GonRow(record.F2Tests.VmonFilter, "VmonFilter"); });
        }
        // Cleared whichever options are fitted, but not when the body has already left at the end
        // of the file.
        s.CCClipping = TestCheck{0, 0};
        return true;
    };
    // Still true, since false is kept for an unknown board. The reader stays at the end of the
    // file here, where the caller's search for the end line fails and reports it.
    if (!body())
        return true;
    const uint8_t board = AmplTypes::Description().AdBoardKind;
    if (board != kBoardPlix2 && board != kBoardPlix3) {
        // A file reader does not end the program: the read fails instead.
        TR::SetError(true);
        ServiceHooks::Get().writeError("Korv4Protocol.ReadModifications() - unknown AD-board.");
        return false;
    }
    // The title depends on the board, while a failed row is noted under the short name common to
    // both.
    ReadSection(board == kBoardPlix2 ? "KORV5USB-F1_100kHz_Risetime" : "KORV5USB3-F1_100kHz_Risetime",
            [&] { AmpyRow(record.ProbeTests.Filter1Response, "F1_100kHz_Risetime"); });
    // The trim limits are read here, before the reader goes back, because their section is
    // searched from within the modifications.
    if (KorvControl::IsOptionY())
        ReadRefGainTrim(record.RefGainTrim);
    // Going back lets the next search start right behind "Modifications:". The error flag returns
    // to its earlier value, so a miss among the optional sections does not fail the whole read,
    // while an earlier error or a failed seek does remain.
    const bool back = TR::SeekReadFile(position, line);
    TR::SetError(error || !back);
    // A miss inside the section reached the end of the file; the rest is read from here.
    gAtEnd = TR::Error();
    return true;
}

}  // namespace Korv4Protocol
