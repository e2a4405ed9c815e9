// The self-test range file: a complete file read into a result set and checked as one table of
// limits, the options that choose the sections of the Modifications block, the version
// question, each missing required title with its message, a file that ends early, the rows
// that cannot be read noted with their line, the CCTrackMax count kept to the six tracking
// settings, a file saved as UTF-8, and an interface kind the reader does not know.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "amplifier/service/tests/Korv4RangeText.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

namespace korv4range {

namespace fs = std::filesystem;


// Only the first match is replaced, and text without a match comes back unchanged and without any
// error. A pattern that no longer fits the shipped file therefore leaves a test running on the
// unedited file. The text is taken by value, so the shared kRangeFile is never altered.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// The notebook's lines (a string continues the line, a line ends it) and the error lines.
std::vector<std::string> gNotes;
// Holds what writeString has sent until writeLine or writeLn moves it into gNotes as one entry.
// These variables stand at namespace scope so that the hooks, lambdas without captures, can reach
// them.
std::string gPending;
// Each yes/no question put to the user, with the default answer appended as " [Yes]" or " [No]".
std::vector<std::string> gAsked;
// The answer the replaced yes/no prompt gives; SetUp puts it back to no.
bool gAnswer = false;

// The reader takes its settings from, and reports through, state shared by the whole process.
// SetUp therefore puts that state into a known condition before each test, and TearDown undoes the
// hooks, prompts and types so that nothing carries over.
class Korv4RangeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number and the test's name keep test runs that go on at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() /
              ("korv4-range-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        AmplTypes::SetDefaults();
        AmplDefaults::Reset();
        KorvStorage::Reset();
        // A reference to the shared description, so the assignments below are what the reader
        // sees. The defaults must be set before this, or they would overwrite the chosen values.
        AmplDescription& d = AmplTypes::Description();
        d.Type = AmplDefs::kKorv5;
        d.OptionLetter = 'R';
        d.OptionBits = 1u << 3;
        d.AdBoardKind = 3;
        TestReport::InitModule();
        TestReport::Reset();
        KorvTest::InitModule();
        // These limits live in KorvTest, not in the record, so clearing the record does not touch
        // them. With -7 and 7 a limit left unread fails the comparison with an expected value such
        // as 5e-13; a zero would lie within Near's tolerance and pass.
        for (int i = 0; i < 3; ++i)
            KorvTest::CFastNoiseLimits()[i] = {0, -7, 7};
        // The zero fill is what later checks rely on: an upper limit of 0 marks a row that was not
        // read or was cleared. The cast to void* keeps the compiler from warning about memset on a
        // class type.
        std::memset(static_cast<void*>(&mux), 0, sizeof mux);
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        std::memset(static_cast<void*>(&hf), 0, sizeof hf);
        gNotes.clear();
        gAsked.clear();
        gAnswer = false;
        // Works on a copy of the current table, so the hooks not replaced here stay as they were.
        ServiceHooks::Table hooks = ServiceHooks::Get();
        gPending.clear();
        // An error is an entry of its own and leaves the text waiting in gPending alone.
        hooks.writeError = [](const char* text) { gNotes.emplace_back(text); };
        hooks.writeString = [](const char* text) { gPending += text; };
        hooks.writeLine = [](const char* text) {
            gNotes.push_back(gPending + text);
            gPending.clear();
        };
        // Ends the line without adding text; with nothing pending it still records an empty entry.
        hooks.writeLn = [] {
            gNotes.push_back(gPending);
            gPending.clear();
        };
        ServiceHooks::Install(hooks);
        AmplAlert::prompts().beep = [] {};
        // Answers at once from gAnswer, so no test waits for a user. The default is only recorded,
        // it does not decide the answer.
        AmplAlert::prompts().yesNo = [](const char* text, bool defaultYes) {
            gAsked.push_back(text + std::string(defaultYes ? " [Yes]" : " [No]"));
            return gAnswer;
        };
    }
    void TearDown() override
    {
        TestReport::CloseRead();
        TestReport::Reset();
        AmplAlert::prompts() = AmplAlert::Prompts{};
        ServiceHooks::InstallDefault();
        AmplTypes::SetDefaults();
        // With an error code remove_all reports a failure there instead of throwing, so a folder
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The text with CR LF line ends in a file of the test's folder; its full name.
    std::string Save(const std::string& text, const char* name = "Selftest_9x8.KORV")
    {
        // Expects bare LF line ends in the text; a line that already ended in CR LF would get a
        // second CR.
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        const std::string path = (dir / name).string();
        // Binary mode keeps the stream from translating the line ends again. The temporary stream
        // is closed at the end of this statement, so the file is complete before its name is
        // returned. A file of the same name is overwritten, which the loops rely on.
        std::ofstream(path, std::ios::binary) << crlf;
        return path;
    }
    // The reader may rewrite the name in place, so it gets a writable copy. The path must be
    // shorter than 512 characters: the resize then fills the rest with zeros, which end the
    // string.
    bool Read(const std::string& path)
    {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.resize(512, '\0');
        return Korv4TestWindow::ReadRangeFile(buffer.data(), 511, mux, record, hf);
    }
    // The shipped file with its count of 5 replaced, by 3 unless told otherwise. An empty string
    // leaves the title without a number.
    std::string Full(const char* trackMax = "3")
    {
        return Replaced(kRangeFile, "CCTrackMax 5", std::string("CCTrackMax ") + trackMax);
    }
    MuxTransferBlock mux{};
    Korv4TestRecord record{};
    HFResult hf{};
    fs::path dir;
};

// The tolerance is 1e-9 absolute for expected values up to 1 in size and relative above that. For
// a limit of 1e20 it is 1e11.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

TEST_F(Korv4RangeFile, TheCompleteFileGivesEveryLimit)
{
    // An offset given in percent of its nominal value, a lone gain and a wide-range minimum
    // given as a low limit alone, as a range file may give them.
    std::string text = Replaced(Full(), " Gain 1.0 # 0.05    Offset <5    Noise <0.3",
                                " Gain 1.0 # 0.05    Offset 2 # 10%    Noise <0.3");
    // Drops the tolerance together with the offset and noise. The gain then becomes a low limit of
    // 1.0 with 1e20 above it, and the offset is left open from -1e20 to 1e20.
    text = Replaced(text, "Probe To IMon1\n Gain 1.0 # 2%   Offset <3   Noise <0.5", "Probe To IMon1\n Gain 1.0");
    // Including "Slow Tau" in the pattern ties the edit to the row directly before that title. The
    // file's -1200 is expected as -1.2, with 1e20 as the upper limit that was not given.
    text = Replaced(text, " Min -1100/-900   Max 900/1100\nSlow Tau", " Min >-1200   Max 1100/1300\nSlow Tau");
    // Ends the test at once on failure, since every check below rests on this read.
    ASSERT_TRUE(Read(Save(text)));
    EXPECT_EQ(record.LimitsLoaded, 1);
    const ProbeTestBlock& p = record.ProbeTests;
    const StimTestBlock& s = record.StimTests;
    const TestValue* noise = KorvTest::CFastNoiseLimits();
    // The HF result holds a single deviation for each range, so it is wrapped as an upper limit
    // above zero to fit the table. These are copies and must be made after the read.
    const TestValue hfMed{0, 0, hf.Range[1].maxDeviation}, hfHigh{0, 0, hf.Range[2].maxDeviation};
    // The value is held by reference, so the table looks directly into the blocks just read. The
    // bounds follow the file's notation: "1.0 # 0.05" gives 0.95 to 1.05, and an offset "<5" gives
    // -0.005 to 0.005.
    struct Case {
        const char* name;
        const TestValue& v;
        double lower, upper;
    } const cases[] = {
        {"MuxTransfer gain", mux.Rows[2].Gain, 0.95, 1.05},
        {"MuxTransfer gain of GND", mux.Rows[0].Gain, -0.01, 0.01},
        {"MuxTransfer offset", mux.Rows[0].Offset, -0.005, 0.005},
        {"MuxTransfer noise", mux.Rows[3].Noise, -0.0005, 0.0005},
        {"MuxTransfer offset in percent", mux.Rows[2].Offset, 0.0018, 0.0022},
        {"Filter 1 gain", p.Filter1[0].Gain, 0.98, 1.02},
        {"Filter 1 Fo", p.Filter1FoQ[0].Fo, 90000, 110000},
        {"Filter 1 Q of setting 3", p.Filter1FoQ[3].Q, 0.5, 0.7},
        {"Filter 1 Fo of setting 3", p.Filter1FoQ[3].Fo, 27000, 33000},
        {"C-fast noise, med 10 kHz", noise[0], 5e-13, 4.5e-12},
        {"C-fast noise, med 30 kHz", noise[1], 6.6e-13, 6e-12},
        {"C-fast noise, high 30 kHz", noise[2], 2.6e-13, 2.4e-12},
        {"HF MaxDev, medium", hfMed, 0, 0.02},
        {"HF MaxDev, high", hfHigh, 0, 0.025},
        {"probe offset DAC min", p.ProbeOffsetDac.Min, -1.1, -0.9},
        {"its wide-range min", p.ProbeOffsetDacWide.Min, -1.2, 1e20},
        {"its wide-range max", p.ProbeOffsetDacWide.Max, 1.1, 1.3},
        {"slow tau, swapped", p.SlowTau[0].Tau, 26e-6, 40e-6},
        {"HF gain behind its title", p.HF, 0.95, 1.05},
        {"HF Comp gain of the high branch", p.HFComp[2].Gain, 14.94, 18.26},
        {"a lone gain", p.ProbeToIMon1.Gain, 1.0, 1e20},
        {"the offset after a lone gain", p.ProbeToIMon1.Offset, -1e20, 1e20},
        {"output gain x40, inverting", p.OutputAmp[5].Gain, -40.4, -39.6},
        {"clipping max", p.Clipping.Max, 10, 12},
        {"F2 response 6", record.F2Tests.F2Response[5].Fo, 4500, 5500},
        {"auto zero Q", record.CFastOutTests.AutoZero.Q, 2, 3.3},
        {"CC step response 1", s.CCStepResponse[0], -2e-6, 2e-6},
        {"CC step response 2", s.CCStepResponse[1], -3e-6, 3e-6},
        {"CCVmon", s.CCVmon, 0.98, 1.02},
        {"CCStim 3 (from the Modifications)", s.CCStim[2], 0.98, 1.02},
        {"CC feed-through (from the Modifications)", s.CCFeedThru.Gain, 0.9, 1.1},
        {"G-leak feed-through", s.GLeakFeedThru, -0.01, 0.01},
        {"stimulus to 10 pF", s.StimTo10pF, -0.01, 0.01},
        {"Rs comp tau 2", s.RsCompTau[1].Tau, 50e-6, 150e-6},
        {"CSlow to 10 pF", record.CompensationTests.CSlowTo10pF[2].Gain, -0.55, -0.45},
        {"VMon to Adc, not the ADC line", record.ConnectionTests.VMonToAdc.Gain, 0.98, 1.02},
        {"VMonAdc second range", record.ConnectionTests.VMonAdcRange2.Gain, 9.9, 10.1},
        {"CMR", record.ProbeInputTests.CMR.Gain, -0.1, 0.1},
        {"probe offset, high range", record.ProbeInputTests.Offsets[2], -0.002, 0.002},
        {"probe output at 5 V", record.ProbeInputTests.ProbeOut[1], 0.495, 0.505},
        {"noise, low range, band 4", record.ProbeInputTests.Noise[3], -4e-3, 4e-3},
        {"noise, high range, band 1", record.ProbeInputTests.Noise[8], -1e-4, 1e-4},
        {"Noise20", record.NoiseTest.Noise20, -2e-13, 2e-13},
        {"Noise100", record.NoiseTest.Noise100, -5e-13, 5e-13},
        {"Filter 1 response amp", p.Filter1Response.Amp, 0.95, 1.05},
        {"Filter 1 response y1", p.Filter1Response.y1, 0.95, 1.05},
        {"Filter 1 response y2", p.Filter1Response.y2, 0.9, 0.99},
        {"Filter 1 response y3 keeps its low limit", p.Filter1Response.y3, -1e20, 0.3},
    };
    // Expectations rather than assertions, so one run lists every wrong limit by its name.
    for (const Case& c : cases) {
        EXPECT_TRUE(Near(c.v.lower, c.lower)) << c.name << ": " << c.v.lower;
        EXPECT_TRUE(Near(c.v.upper, c.upper)) << c.name << ": " << c.v.upper;
    }
    EXPECT_EQ(record.DacTests[0].Code, 2048);
    EXPECT_EQ(record.DacTests[1].Code, 2048) << "the nearest integer";
    // Read as a test still to be done. The entry without a number below is marked passed instead,
    // which sets it apart from one that SetUp merely cleared.
    EXPECT_EQ(record.DacTests[0].Passed, 0);
    EXPECT_EQ(record.DacTests[17].Code, 0) << "no number: not tested";
    EXPECT_EQ(record.DacTests[17].Passed, 1);
    // Options the amplifier lacks are not looked for.
    EXPECT_EQ(record.StimTests.CCGains[0].Gain.upper, 0);
    EXPECT_EQ(record.StimTests.VrefX2.Gain.upper, 0);
    EXPECT_EQ(record.RefGainTrim.Dac[0].upper, 0);
    // The one row that cannot be read is noted with its line, and only it.
    EXPECT_EQ(gNotes, (std::vector<std::string>{"Range file, line 38: \"Probe To IMon1\" not read."}));
}

TEST_F(Korv4RangeFile, TheOptionsChooseTheModifications)
{
    // The bits, letter and board go into the amplifier's description, while trackMax goes into the
    // file text. Both together decide which rows the read should fill.
    struct Case {
        const char* name;
        uint16_t bits;
        char letter;
        uint8_t board;
        const char* trackMax;
        std::function<void(const Korv4TestRecord&)> check;
        // Compared in full, so an extra note fails the case as well. The line numbers in them are
        // those of the shipped file: adding or removing a line above the noted row shifts them.
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"TRUE-CC", 1u << 8, 'R', 3, "3",
         [](const Korv4TestRecord& r) {
             const StimTestBlock& s = r.StimTests;
             // With option bit 3 the complete-file test expects 0.95 here, so 0.6 shows that the
             // option chose a different section. The same holds for the feed-through below, -0.8
             // against 1.1.
             EXPECT_TRUE(Near(r.ProbeTests.HF.lower, 0.6));
             EXPECT_TRUE(Near(s.CCFeedThru.Gain.upper, -0.8));
             EXPECT_TRUE(Near(s.CCStepResponse[1].lower, 0.1));
             EXPECT_TRUE(Near(s.CCStepResponse[1].upper, 1e20)) << "a low limit alone";
             EXPECT_TRUE(Near(s.CCGains[3].Gain.lower, 0.98));
             // The count is the highest index, not the number of rows: 3 fills CCTracking[0] to
             // [3], whose upper limits run from 1 to 4.
             EXPECT_EQ(s.CCTrackMax, 3);
             EXPECT_TRUE(Near(s.CCTracking[3].upper, 4));
             EXPECT_EQ(s.CCTracking[4].upper, 0) << "beyond the count: cleared";
             EXPECT_TRUE(Near(r.SampleHoldTests.Range2.Max.lower, 9));
             EXPECT_TRUE(Near(r.ConnectionTests.ExtCCStim.Gain.upper, 0.103));
             // The probe's path into IMon1 is judged on its offset and noise too.
             EXPECT_TRUE(Near(r.ProbeTests.ProbeToIMon1.Offset.upper, 0.003));
             EXPECT_TRUE(Near(r.ProbeTests.ProbeToIMon1.Noise.upper, 0.0005));
         },
         {}},
        {"CCTrackMax without a number", 1u << 8, 'R', 3, "",
         [](const Korv4TestRecord& r) {
             // Without a number the count becomes the highest index, 5, so all six tracking rows
             // are kept.
             EXPECT_EQ(r.StimTests.CCTrackMax, 5);
             EXPECT_TRUE(Near(r.StimTests.CCTracking[5].upper, 6));
         },
         {"Range file, line 255: \"CCTrackMax\" not read."}},
        {"CCTrackMax above the settings", 1u << 8, 'R', 3, "9",
         [](const Korv4TestRecord& r) {
             EXPECT_EQ(r.StimTests.CCTrackMax, 5);
             EXPECT_TRUE(Near(r.StimTests.CCTracking[5].upper, 6));
             EXPECT_TRUE(Near(r.ConnectionTests.ExtCCStim.Gain.upper, 0.103)) << "the rows after it are read";
         },
         {"Range file, line 255: CCTrackMax 9 taken as 5."}},
        {"a negative CCTrackMax", 1u << 8, 'R', 3, "-1",
         [](const Korv4TestRecord& r) {
             // Even at 0 the first tracking row is kept, and the second is cleared.
             EXPECT_EQ(r.StimTests.CCTrackMax, 0);
             EXPECT_TRUE(Near(r.StimTests.CCTracking[0].upper, 1));
             EXPECT_EQ(r.StimTests.CCTracking[1].upper, 0);
         },
         {"Range file, line 255: CCTrackMax -1 taken as 0."}},
        {"a Modifications entry missing", 1u << 8, 'R', 3, "3",
         [](const Korv4TestRecord& r) {
             // The search for the missing title runs to the end of the file, so the rows behind it
             // in the section are passed over too. Even so, the read as a whole succeeds.
             EXPECT_EQ(r.SampleHoldTests.Held.Gain.upper, 0) << "not found";
             EXPECT_EQ(r.ProbeTests.Filter1Response.Amp.upper, 0) << "nor what follows it in the section";
         },
         {"Range file, line 280: the file ends before \"TestDac-S&H\"."}},
        {"the extended stimulus range", 1u << 14, 'R', 3, "3",
         [](const Korv4TestRecord& r) {
             // The complete-file test, without this bit, expects VrefX2 to stay at 0.
             EXPECT_TRUE(Near(r.StimTests.VrefX2.Gain.lower, 0.495));
             EXPECT_TRUE(Near(r.F2Tests.VmonFilter.Gain.upper, -0.99));
         },
         {}},
        {"a PLIX 3 board", 0, 'R', 4, "3",
         [](const Korv4TestRecord& r) {
             // Board 3 gives 0.95 as the low limit of y1 and 0.99 as the high limit of y2, so both
             // values show that the board kind chose other rows.
             EXPECT_TRUE(Near(r.ProbeTests.Filter1Response.y1.lower, 0.9));
             EXPECT_TRUE(Near(r.ProbeTests.Filter1Response.y2.upper, 0.35));
         },
         {}},
        {"option letter Y: three Filter 1 settings and the trim", 0, 'Y', 3, "3",
         [](const Korv4TestRecord& r) {
             EXPECT_TRUE(Near(r.ProbeTests.Filter1FoQ[2].Fo.upper, 11000));
             // Letter R reads a fourth setting with an upper limit of 33000 here; with Y it stays
             // at zero.
             EXPECT_EQ(r.ProbeTests.Filter1FoQ[3].Fo.upper, 0);
             EXPECT_TRUE(Near(r.RefGainTrim.Dac[0].upper, 3995));
             EXPECT_TRUE(Near(r.RefGainTrim.Dac[1].lower, 100));
             EXPECT_TRUE(Near(r.RefGainTrim.Span[0].upper, 2.4));
             EXPECT_TRUE(Near(r.RefGainTrim.Span[1].upper, 2.6));
         },
         // The setting-3 rows then stand where the next title is looked for.
         {}},
    };
    for (const Case& c : cases) {
        // Puts the case's name on each failure, including those inside its check function.
        SCOPED_TRACE(c.name);
        AmplDescription& d = AmplTypes::Description();
        // All three fields are set for every case, so no case inherits a setting from the one
        // before.
        d.OptionBits = c.bits;
        d.OptionLetter = c.letter;
        d.AdBoardKind = c.board;
        // Without this, a limit read by the previous case could satisfy a check in this one. Only
        // the record is cleared, so the checks look at nothing else.
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        gNotes.clear();
        std::string text = Full(c.trackMax);
        // The case is picked out by its name, so renaming it in the table must be matched here;
        // otherwise the title stays in the file and the case fails.
        if (std::string(c.name) == "a Modifications entry missing")
            text = Replaced(text, "TestDac-S&H\n", "");
        EXPECT_TRUE(Read(Save(text))) << "the read goes on after the section";
        c.check(record);
        EXPECT_EQ(gNotes, c.notes);
    }
}

TEST_F(Korv4RangeFile, AnotherVersionIsReadOnlyWhenTheUserSaysSo)
{
    const std::string path = Save(Replaced(Full(), "Version 9.8", "Version 9.7"));
    // The refusal comes first: the checks after the loop look at the limits left by the accepted
    // read.
    struct Case {
        bool answer, result;
    } const cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        gAnswer = c.answer;
        gAsked.clear();
        gNotes.clear();
        // Neither 0 nor 1, so a refused read that wrote the flag at all would show.
        record.LimitsLoaded = 7;
        EXPECT_EQ(Read(path), c.result);
        // The question names the full path and defaults to No, while the notes below give the file
        // name alone.
        EXPECT_EQ(gAsked, (std::vector<std::string>{"ERROR (5): Invalid Version in \"" + path + "\".\r\nLoad anyway? [No]"}));
        // Only the first four notes are compared, because an accepted read may add more. The
        // minimum keeps the range valid when fewer have arrived.
        const std::vector<std::string> head(gNotes.begin(), gNotes.begin() + std::min<size_t>(4, gNotes.size()));
        EXPECT_EQ(head, (std::vector<std::string>{" failed.", "ERROR (5): invalid range file version!",
                                                  "   file: \"Selftest_9x8.KORV\"", "   Tester Version 9.8"}));
        EXPECT_EQ(record.LimitsLoaded, c.answer ? 1 : 7);
    }
    // Read from the beginning as if the version had been found.
    EXPECT_TRUE(Near(mux.Rows[2].Gain.lower, 0.95));
    EXPECT_TRUE(Near(KorvTest::CFastNoiseLimits()[0].lower, 5e-13));
}

TEST_F(Korv4RangeFile, AMissingRequiredTitleEndsTheRead)
{
    // The title with its line end, so removing it leaves no empty line behind.
    struct Case {
        const char* line;
        std::vector<std::string> notes;
    };
    // A missing "Modifications:" gives two errors, because the search for it uses up the file and
    // the end title behind it is then not found either.
    const Case cases[] = {
        {"CFast Table:\n", {"ERROR (1) reading range file. failed."}},
        {"HFCal:\n", {"ERROR (2) reading range file. failed."}},
        {"Test Results:\n", {"ERROR (3) reading range file. failed."}},
        {"Modifications:\n",
         {"ERROR (6) reading range file: Modifications not found.",
          "ERROR (4) reading range file: end string not found! failed."}},
        {"END of SELFTEST\n", {"ERROR (4) reading range file: end string not found! failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        gNotes.clear();
        // Set again for each case, so a failed read that cleared the flag would be noticed.
        record.LimitsLoaded = 1;
        EXPECT_FALSE(Read(Save(Replaced(Full(), c.line, ""))));
        EXPECT_EQ(record.LimitsLoaded, 1) << "a read that fails early leaves the flag";
        // Later titles stop being noted once the search has reached the end of the file.
        std::vector<std::string> notes;
        // Searching backwards from position 0 can match only at the start, so this drops exactly
        // the notes beginning with "Range file" and keeps the numbered errors.
        for (const std::string& n : gNotes)
            if (n.rfind("Range file", 0) != 0)
                notes.push_back(n);
        EXPECT_EQ(notes, c.notes);
    }
    EXPECT_FALSE(Read((dir / "absent.KORV").string())) << "a file that does not open";
}

TEST_F(Korv4RangeFile, AFileThatEndsInTheNoiseRowsFails)
{
    const std::string text = Full();
    // Cuts in front of the medium range's noise row. With four bands to a range, Noise[0] to
    // Noise[3] are still present, and Noise[4] is the first one missing.
    const std::string cut = text.substr(0, text.find("        - med : <5E-4"));
    EXPECT_FALSE(Read(Save(cut)));
    EXPECT_EQ(gNotes, (std::vector<std::string>{"Range file, line 222: the file ends before \"Noise\".",
                                                "ERROR (6) reading range file: Modifications not found.",
                                                "ERROR (4) reading range file: end string not found! failed."}));
    EXPECT_TRUE(Near(record.ProbeInputTests.Noise[3].upper, 4e-3)) << "the limits read so far stay";
}

TEST_F(Korv4RangeFile, AUtf8PlusMinusSignIsRead)
{
    // In UTF-8 the sign is the two bytes C2 B1. The space after the escape matters: a hex digit
    // there would be taken as part of it.
    ASSERT_TRUE(Read(Save(Replaced(Full(), " Gain 1.0 # 0.05    Offset <5", " Gain 1.0 \xC2\xB1 0.05    Offset <5"))));
    EXPECT_TRUE(Near(mux.Rows[2].Gain.lower, 0.95));
    EXPECT_TRUE(Near(mux.Rows[2].Offset.upper, 0.005));
    // The same sign as the single byte B1. The tolerance is 0.04 here, so the expected 0.96 cannot
    // be left over from the first read, which gave 0.95.
    ASSERT_TRUE(Read(Save(Replaced(Full(), " Gain 1.0 # 0.05    Offset <5", " Gain 1.0 \xB1 0.04    Offset <5"))));
    EXPECT_TRUE(Near(mux.Rows[2].Gain.lower, 0.96)) << "the 8-bit sign";
}

TEST_F(Korv4RangeFile, AnUnknownInterfaceFailsTheRead)
{
    // The other tests read boards 3 and 4. The file itself is complete, so the failure comes from
    // this setting alone.
    AmplTypes::Description().AdBoardKind = 5;
    EXPECT_FALSE(Read(Save(Full())));
    EXPECT_TRUE(TestReport::Error());
    EXPECT_EQ(gNotes, (std::vector<std::string>{"Korv4Protocol.ReadModifications() - unknown AD-board.", " failed."}));
    // Still the zero from SetUp: the failed read did not mark the limits as loaded.
    EXPECT_EQ(record.LimitsLoaded, 0);
}

TEST_F(Korv4RangeFile, ARelativeNameIsTakenInTheProgramFolder)
{
    char name[512] = {};
    // The length passed is one less than the buffer, which leaves room for the terminating zero.
    Korv4Protocol::MakeFileName(name, 511);
    EXPECT_STREQ(name, "Selftest_9x8.KORV");
    // Not in the program's folder: the read fails, and the buffer names where it looked.
    EXPECT_FALSE(Korv4TestWindow::ReadRangeFile(name, 511, mux, record, hf));
    // The reader has replaced the name in the buffer with the full one it tried to open. The test
    // needs that folder to hold no such file.
    const std::string full = name;
    EXPECT_NE(full, "Selftest_9x8.KORV");
    // The 17 characters of the file name and the slash before them make 18.
    EXPECT_EQ(full.substr(full.size() - 18), "/Selftest_9x8.KORV");
    // A file that does not open is reported by the result alone, without a line in the notebook.
    EXPECT_TRUE(gNotes.empty());
}

}  // namespace korv4range
