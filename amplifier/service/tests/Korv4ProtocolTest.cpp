// The self-test protocol file: a filled result set against a golden text of every section,
// the sections that the option letter, the option bits, the probe, the routing flag and the
// model change, the header's unit and selector parts, values that fail (a value on its limit
// does not, one that is not a number does), and a file that cannot be opened.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "interfaces/TestReport.h"

namespace korv4protocol {

namespace fs = std::filesystem;

// The rows of the filled set, typed from the row table (F fields end with a blank).
const std::string kGon = " Gain    1.000     Offset     0.10     Noise   0.05 ";
const std::string kMmon = " Min  -1018.7    Max   1021.3    Offset      0.12    Noise   0.01 ";
const std::string kFoQ = " Fo  1.023E+04     Q   0.59 ";
const std::string kTab = " Tau    20.00    Amp     1.50    Base     0.25 ";
const std::string kAmpY = " Amp  0.981      y1  0.052      y2  0.011      y3  0.002 ";
const std::string kValue = "   1.000E+00";
const std::string kGain = " Gain    1.000 ";
const std::string kMilli = "  1000.00 ";

void Fill(TestValue& v) { v = {1.0, -1e20, 1e20}; }
void Fill(GainOffsetNoise& g) { g = {{1.0, -1e20, 1e20}, {0.0001, -1e20, 1e20}, {0.00005, -1e20, 1e20}}; }
void Fill(MinMaxOffsetNoise& m)
{
    m = {{1.0213, -1e20, 1e20}, {-1.0187, -1e20, 1e20}, {0.00012, -1e20, 1e20}, {0.00001, -1e20, 1e20}};
}
void Fill(FoQ& f) { f = {{10230, -1e20, 1e20}, {0.59, -1e20, 1e20}}; }
void Fill(TauAmpBase& t) { t = {{20e-6, -1e20, 1e20}, {1.5, -1e20, 1e20}, {0.25, -1e20, 1e20}}; }
void Fill(AmpY& a) { a = {{0.981, -1e20, 1e20}, {0.052, -1e20, 1e20}, {0.011, -1e20, 1e20}, {0.002, -1e20, 1e20}}; }
template <class T, size_t N>
void Fill(T (&rows)[N])
{
    for (T& r : rows)
        Fill(r);
}

void FillRecord(MuxTransferBlock& mux, Korv4TestRecord& r)
{
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    Fill(mux.Rows);
    std::strcpy(r.Header.TypeName, "KORV5");
    r.Header.OptionLetter = 'R';
    r.Header.ModelCode = AmplDefs::kKorv5;
    r.Header.BoardNumber = 1;
    ProbeTestBlock& p = r.ProbeTests;
    Fill(p.Filter1), Fill(p.Filter1FoQ), Fill(p.Filter1Response), Fill(p.ProbeOffsetDac);
    Fill(p.ProbeOffsetDacWide), Fill(p.SlowTau), Fill(p.HFComp), Fill(p.HF), Fill(p.ProbeToIMon1);
    Fill(p.OutputAmp), Fill(p.OutputAmpFilter), Fill(p.Filter2), Fill(p.Clipping);
    F2TestBlock& f = r.F2Tests;
    Fill(f.MuxSource), Fill(f.F2Response), Fill(f.VmonFilter), Fill(f.OffsetDac);
    Fill(r.CFastOutTests.Out1pF), Fill(r.CFastOutTests.Out10pF), Fill(r.CFastOutTests.AutoZero);
    StimTestBlock& s = r.StimTests;
    Fill(s.StimBuffer), Fill(s.StimScaling), Fill(s.StimDacAndFilter), Fill(s.StimFilter), Fill(s.CCFeedThru);
    Fill(s.CCStepResponse), Fill(s.CCVmon), Fill(s.CCStim), Fill(s.CCGains), Fill(s.CCTracking);
    s.CCClipping = {1, 1};
    Fill(s.GLeak), Fill(s.GLeakFeedThru), Fill(s.Vref), Fill(s.VrefX2), Fill(s.VpOffsetDac);
    Fill(s.StimTo10pF), Fill(s.RSeries), Fill(s.RsCompTau);
    CompensationTestBlock& c = r.CompensationTests;
    Fill(c.CFastAmp1_10pF), Fill(c.CFastAmp2_10pF), Fill(c.CFastAmp1_100pF), Fill(c.CFastAmp2_100pF);
    Fill(c.CFastTaus), Fill(c.CSlow), Fill(c.GSeries), Fill(c.CSlowTo1pF), Fill(c.CSlowTo10pF), Fill(c.RsFactor);
    ConnectionTestBlock& x = r.ConnectionTests;
    for (GainOffsetNoise* g : {&x.DacToTestInput, &x.DacToStimInput, &x.ExtCCStim, &x.VMonToAdc, &x.IMon1ToAdc,
                               &x.IMon2ToAdc, &x.VMonToVMonAdc, &x.VMonAdcRange2, &x.IMon2ToIMonAdc})
        Fill(*g);
    Fill(r.SampleHoldTests.Held), Fill(r.SampleHoldTests.Tracking);
    Fill(r.SampleHoldTests.Range1), Fill(r.SampleHoldTests.Range2);
    ProbeInputTestBlock& i = r.ProbeInputTests;
    Fill(i.Input10M), Fill(i.CMR), Fill(i.Offsets), Fill(i.ProbeOut), Fill(i.Test1pF), Fill(i.Test10pF);
    Fill(i.Noise);
    Fill(r.RefGainTrim.Span), Fill(r.RefGainTrim.Dac);
}

std::vector<std::string> FileLines(const std::string& name, bool* crlf = nullptr)
{
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    bool all = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        else
            all = false;
        lines.push_back(line);
    }
    if (crlf)
        *crlf = all && !lines.empty();
    return lines;
}

// The rows under a title, up to the next empty line.
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& title)
{
    const auto at = std::find(lines.begin(), lines.end(), title);
    if (at == lines.end())
        return {};
    std::vector<std::string> rows;
    for (auto it = at + 1; it != lines.end() && !it->empty(); ++it)
        rows.push_back(*it);
    return rows;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Korv4ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("korv4-protocol-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        AmplTypes::SetDefaults();
        AmplDefaults::Reset();
        KorvStorage::Reset();
        AmplDescription& d = AmplTypes::Description();
        d.Type = AmplDefs::kKorv5;
        d.OptionLetter = 'R';
        d.OptionBits = 0;
        TestReport::InitModule();
        TestReport::Reset();
        KorvTest::InitModule();
        TestValue* noise = KorvTest::CFastNoiseLimits();
        noise[0] = {3.84e-13, 0, 1};
        noise[1] = {5.02e-13, 0, 1};
        noise[2] = {2.11e-13, 0, 1};
        FillRecord(mux, record);
    }
    void TearDown() override
    {
        TestReport::Reset();
        AmplTypes::SetDefaults();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::vector<std::string> Write(bool expectOk = true)
    {
        const std::string name = (dir / "Selftest.txt").string();
        EXPECT_EQ(Korv4Protocol::WriteProtocol(name.c_str(), int32_t(name.size()), mux, record), expectOk);
        return FileLines(name);
    }
    fs::path dir;
    MuxTransferBlock mux{};
    Korv4TestRecord record{};
};

TEST_F(Korv4ProtocolTest, AFilledSetMatchesTheGoldenText)
{
    // Two failing values in one row and a failing gain; a gain on its limit passes.
    mux.Rows[0].Gain = {1.0, 1.0, 1.0};
    mux.Rows[1].Gain = {1.026, 0.95, 1.02};
    mux.Rows[1].Offset.upper = 0.00005;
    record.ProbeTests.HF.lower = 1.5;
    // An offset too wide for its field.
    record.ProbeTests.ProbeToIMon1.Offset.value = 12345.678;

    const std::string name = (dir / "Selftest.txt").string();
    ASSERT_TRUE(Korv4Protocol::WriteProtocol(name.c_str(), int32_t(name.size()), mux, record));
    bool crlf = false;
    std::vector<std::string> lines = FileLines(name, &crlf);
    EXPECT_TRUE(crlf) << "every line ends with CR LF";
    for (const std::string& l : lines)
        EXPECT_LE(l.size(), 127u) << l;
    ASSERT_GT(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Date - \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})"))) << lines[3];
    lines[3] = "<date>";

    std::vector<std::string> golden = {"",
                                       "KORV5 Serial # ............ - R",
                                       "Test Protocol - Version 9.8",
                                       "<date>",
                                       "Created by YELM",
                                       "",
                                       "",
                                       "CFast Table:",
                                       " med,  10 kHz:   3.840E-13",
                                       " med,  30 kHz:   5.020E-13",
                                       " high, 30 kHz:   2.110E-13",
                                       ""};
    auto title = [&](const std::string& t) {
        golden.push_back("");
        golden.push_back(t);
    };
    auto rows = [&](int n, const std::string& row) {
        for (int i = 0; i < n; ++i)
            golden.push_back(row);
    };
    title("MuxTransfer");
    golden.push_back(kGon);
    golden.push_back(" GAIN    1.026     OFFSET     0.10     Noise   0.05   FAILED");
    rows(2, kGon);
    title("Filter1 Response");
    golden.push_back(kAmpY);
    for (int i = 0; i < 4; ++i) {
        golden.push_back(kGon);
        golden.push_back(kFoQ);
    }
    title("Probe Offset Dac");
    golden.push_back(kMmon);
    title("Slow Tau");
    rows(4, kTab);
    title("HF Comp");
    rows(3, kGon);
    golden.push_back("");
    golden.push_back("HF GAIN    1.000   FAILED");
    title("Probe To IMon1");
    golden.push_back(" Gain    1.000     Offset 1.23E+07    Noise   0.05 ");
    title("Output Amp");
    rows(6, kGon);
    title("Output Amp Filter");
    rows(4, kGon);
    title("Filter 2");
    rows(3, kGon);
    title("Clipping");
    golden.push_back(kMmon);
    title("Mux Source");
    golden.push_back(kGon);
    title("F2 Response");
    rows(6, kFoQ);
    title("Offset Dac");
    golden.push_back(kMmon);
    title("Out 1 pF");
    golden.push_back(kGon);
    title("Out 10 pF");
    golden.push_back(kGon);
    title("Auto Zero");
    golden.push_back(kFoQ);
    title("Stim Buffer");
    golden.push_back(kGon);
    title("Stim Scaling");
    rows(2, kGon);
    title("Stim Dac And Filter");
    rows(2, kGon);
    title("Stim Filter");
    rows(2, kFoQ);
    title("CC FeedThru");
    golden.push_back(kGon);
    title("CCStepResponse" + kValue);
    golden.push_back(std::string(14, ' ') + kValue);
    title("CCVmon" + kGain);
    title("CCStim" + kGain);
    rows(2, std::string(6, ' ') + kGain);
    title("CC-ClippingTest is OK");
    title("G-Leak");
    rows(2, kGon);
    title("G-Leak FeedThru" + kValue);
    title("V-ref");
    golden.push_back(kGon);
    title("Vp Offset Dac");
    golden.push_back(kMmon);
    title("Stim to 10pF" + kGain);
    title("R Series");
    rows(4, kGon);
    title("Rs comp tau");
    rows(2, kTab);
    title("CFastAmp1_10pF");
    rows(5, kGon);
    title("CFastAmp2_10pF");
    rows(6, kGon);
    title("CFastTaus");
    rows(6, kTab);
    title("CSlow");
    rows(6, kGon);
    title("GSeries");
    rows(4, kTab);
    title("Rs factor");
    golden.push_back(kTab);
    title("CSlow to 1 pF");
    rows(3, kGon);
    title("CSlow to 10 pF");
    rows(3, kGon);
    for (const char* t : {"Dac-0 to Test Input", "Dac-1 to Stim Input", "VMon to Adc-0", "IMon1 to Adc-1",
                          "IMon2 to Adc-2"}) {
        title(t);
        golden.push_back(kGon);
    }
    title("TestDac-S&H");
    rows(2, kGon);
    rows(2, kMmon);
    title("ExtCCStim");
    golden.push_back(kGon);
    golden.push_back("");
    title("KORV4: Input10M");
    golden.push_back(kGon);
    title("CMR");
    golden.push_back(kGon);
    title("Offsets - low :" + kValue);
    golden.push_back("        - med :" + kValue);
    golden.push_back("        - high:" + kValue);
    title("ProbeOut -   0V:" + kMilli);
    golden.push_back("         -   5V:" + kMilli);
    golden.push_back("         - diff:" + kMilli);
    title("Test1pF");
    rows(3, kGon);
    title("Test10pF");
    rows(3, kGon);
    title("Noise   - low :" + kValue);
    rows(3, std::string(15, ' ') + kValue);
    golden.push_back("        - med :" + kValue);
    rows(3, std::string(15, ' ') + kValue);
    golden.push_back("        - high:" + kValue);
    rows(3, std::string(15, ' ') + kValue);
    golden.push_back("");
    title("Failed parameters: 3");
    golden.push_back("");
    golden.push_back("");
    EXPECT_EQ(lines, golden);
    for (size_t i = 0; i < std::min(lines.size(), golden.size()); ++i)
        if (lines[i] != golden[i]) {
            ADD_FAILURE() << "first difference at line " << i + 1 << ": [" << lines[i] << "] vs [" << golden[i] << "]";
            break;
        }
    EXPECT_EQ(TestReport::FailedCount(), 3);
}

TEST_F(Korv4ProtocolTest, TheOptionsAndTheUnitChangeTheSections)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(Korv4TestRecord&, AmplDescription&)> set;
        std::function<void(const Lines&)> check;
    };
    const auto count = [](const Lines& l, const std::string& t) { return Block(l, t).size(); };
    const Case cases[] = {
        {"option letter Y",
         [](Korv4TestRecord& r, AmplDescription& d) { r.Header.OptionLetter = d.OptionLetter = 'Y'; },
         [&](const Lines& l) {
             EXPECT_EQ(count(l, "Filter1 Response"), 7u);
             EXPECT_EQ(count(l, "Output Amp Filter"), 3u);
             EXPECT_FALSE(Has(l, "R Series"));
             EXPECT_FALSE(Has(l, "Rs comp tau"));
             EXPECT_TRUE(Has(l, "RefGainTrimDac " + kValue + kValue));
             EXPECT_TRUE(Has(l, "RefGainTrimSpan " + kValue + kValue));
             EXPECT_EQ(l[1], "KORV5 Serial # ............ - Y");
         }},
        {"a high-gain probe",
         [](Korv4TestRecord& r, AmplDescription&) { r.ProbeInputTests.HighGainProbe = 1; },
         [&](const Lines& l) {
             EXPECT_TRUE(Has(l, "KORV2: Input10M"));
             EXPECT_FALSE(Has(l, "KORV4: Input10M"));
             EXPECT_EQ(Block(l, "Offsets - med :" + kValue), (Lines{"        - high:" + kValue}));
             EXPECT_EQ(count(l, "Test1pF"), 2u);
             EXPECT_EQ(count(l, "Test10pF"), 2u);
             EXPECT_FALSE(Has(l, "Noise   - low :" + kValue));
             EXPECT_EQ(count(l, "Noise   - med :" + kValue), 7u);
         }},
        {"internal routing",
         [](Korv4TestRecord& r, AmplDescription&) { r.Header.InternalRouting = 1; },
         [&](const Lines& l) {
             for (const char* t : {"Dac-0 to Test Input", "Dac-1 to Stim Input", "VMon to Adc-0", "IMon1 to Adc-1",
                                   "IMon2 to Adc-2", "TestDac-S&H", "ExtCCStim"})
                 EXPECT_FALSE(Has(l, t)) << t;
         }},
        {"a KORV 4",
         [](Korv4TestRecord& r, AmplDescription& d) { r.Header.ModelCode = d.Type = AmplDefs::kKorv4; },
         [&](const Lines& l) {
             EXPECT_TRUE(Has(l, "IMon2 to Adc-2"));
             EXPECT_FALSE(Has(l, "TestDac-S&H"));
             EXPECT_FALSE(Has(l, "ExtCCStim"));
         }},
        {"a KORV 5 Plus",
         [](Korv4TestRecord& r, AmplDescription& d) { r.Header.ModelCode = d.Type = AmplDefs::kKorv5Plus; },
         [&](const Lines& l) { EXPECT_EQ(count(l, "TestDac-S&H"), 4u); }},
        {"a KORV 5 USB",
         [](Korv4TestRecord& r, AmplDescription& d) { r.Header.ModelCode = d.Type = AmplDefs::kKorv5Usb; },
         [&](const Lines& l) { EXPECT_FALSE(Has(l, "TestDac-S&H")); }},
        {"board 2 of an early multi-amplifier unit with a selector",
         [](Korv4TestRecord& r, AmplDescription& d) {
             r.Header.ModelCode = d.Type = AmplDefs::kKorv4;
             r.Header.MultiBoardUnit = 1;
             r.Header.BoardNumber = 2;
             r.Header.ProbePosition = 3;
             std::strcpy(r.Header.SerialNumber, "500123");
         },
         [&](const Lines& l) {
             EXPECT_EQ(l[1], "KORV5 Serial # 500123 - R,      2. board, Selector = 3");
             for (const char* t : {"Dac1/2 to Test Input", "Dac-3 to Stim Input", "VMon to ADC-0/2/4",
                                   "IMon1 to Adc-6", "IMon2 to Adc-1/3/5"})
                 EXPECT_EQ(count(l, t), 1u) << t;
         }},
        {"a later multi-amplifier unit",
         [](Korv4TestRecord& r, AmplDescription&) { r.Header.MultiBoardUnit = 1; },
         [&](const Lines& l) {
             for (const char* t : {"VMon to ADC-1/3/5", "IMon1 to Adc-0", "IMon2 to Adc-2/4/6"})
                 EXPECT_EQ(count(l, t), 1u) << t;
         }},
        {"the monitor inputs with their second range",
         [](Korv4TestRecord&, AmplDescription& d) { d.OptionBits = (1u << 6) | (1u << 9); },
         [&](const Lines& l) {
             EXPECT_EQ(count(l, "VMon to VMonAdc"), 2u);
             EXPECT_EQ(count(l, "IMon2 to IMonAdc"), 1u);
         }},
        {"TRUE-CC",
         [](Korv4TestRecord&, AmplDescription& d) { d.OptionBits = 1u << 8; },
         [&](const Lines& l) {
             EXPECT_EQ(count(l, "CCGains"), 4u);
             EXPECT_EQ(count(l, "CCTracking" + kValue), 5u);
             EXPECT_FALSE(Has(l, "CCVmon" + kGain));
             EXPECT_FALSE(Has(l, "CCStim" + kGain));
         }},
        {"the 100 pF C-fast range and the extended stimulus range",
         [](Korv4TestRecord&, AmplDescription& d) { d.OptionBits = (1u << 12) | (1u << 14); },
         [&](const Lines& l) {
             EXPECT_EQ(count(l, "CFastAmp1_100pF"), 5u);
             EXPECT_EQ(count(l, "CFastAmp2_100pF"), 6u);
             EXPECT_EQ(count(l, "VmonFilter"), 1u);
             EXPECT_EQ(count(l, "V-ref_x2"), 1u);
         }},
        {"a clipping test not performed",
         [](Korv4TestRecord& r, AmplDescription&) { r.StimTests.CCClipping = {0, 0}; },
         [&](const Lines& l) {
             EXPECT_FALSE(Has(l, "CC-ClippingTest is OK"));
             EXPECT_TRUE(Has(l, "No error conditions found."));
         }},
        {"a clipping test failed",
         [](Korv4TestRecord& r, AmplDescription&) { r.StimTests.CCClipping = {0, 1}; },
         [&](const Lines& l) {
             EXPECT_TRUE(Has(l, "CC-ClippingTest  FAILED"));
             EXPECT_TRUE(Has(l, "Failed parameters: 1"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmplTypes::SetDefaults();
        AmplDescription& d = AmplTypes::Description();
        d.Type = AmplDefs::kKorv5;
        d.OptionLetter = 'R';
        d.OptionBits = 0;
        FillRecord(mux, record);
        c.set(record, d);
        const Lines lines = Write();
        ASSERT_GT(lines.size(), 2u);
        c.check(lines);
    }
}

TEST_F(Korv4ProtocolTest, AValueThatIsNoNumberFails)
{
    struct Case {
        const char* name;
        double value;
    } const cases[] = {{"NaN", std::nan("")}, {"infinity", HUGE_VAL}, {"minus infinity", -HUGE_VAL}};
    for (const Case& c : cases) {
        FillRecord(mux, record);
        record.StimTests.RSeries[2].Gain.value = c.value;
        const std::vector<std::string> lines = Write();
        const std::vector<std::string> rows = Block(lines, "R Series");
        ASSERT_EQ(rows.size(), 4u) << c.name;
        EXPECT_EQ(rows[2].rfind(" GAIN", 0), 0u) << rows[2];
        EXPECT_NE(rows[2].find("  FAILED"), std::string::npos) << rows[2];
        EXPECT_TRUE(Has(lines, "Failed parameters: 1")) << c.name;
    }
}

TEST_F(Korv4ProtocolTest, AFileThatCannotBeOpenedGetsNothing)
{
    const std::string name = (dir / "missing" / "Selftest.txt").string();
    EXPECT_FALSE(Korv4Protocol::WriteProtocol(name.c_str(), int32_t(name.size()), mux, record));
    EXPECT_TRUE(TestReport::Error());
    EXPECT_FALSE(fs::exists(name));
    // The values are judged all the same.
    EXPECT_EQ(TestReport::FailedCount(), 0);
    record.CompensationTests.CSlow[0].Noise.upper = 0;
    EXPECT_FALSE(Korv4Protocol::WriteProtocol(name.c_str(), int32_t(name.size()), mux, record));
    EXPECT_EQ(TestReport::FailedCount(), 1);
    // An empty name writes no file and is no error.
    EXPECT_TRUE(Korv4Protocol::WriteProtocol("", 0, mux, record));
}

TEST_F(Korv4ProtocolTest, TheHeaderComesFromTheCurrentAmplifier)
{
    AmplDescription& d = AmplTypes::Description();
    std::strcpy(d.TypeName, "KORV5PLUSxLONG15");
    std::strcpy(d.CurrentSerial, "500123");
    d.Type = AmplDefs::kKorv5Plus;
    d.OptionLetter = 'Y';
    d.Unit1Count = 2;
    d.Unit1Option = 1;
    d.SecondUnitSelected = 0;
    KorvStorage::WorkingState().AmplifierNumber = 1;
    KorvStorage::WorkingState().SelectorPosition = 4;
    record.Header.Tested = 1;
    Korv4TestWindow::FillRecordHeader(record);
    const Korv4TestHeader& h = record.Header;
    EXPECT_STREQ(h.TypeName, "KORV5PLUSxLONG1") << "15 characters and the end";
    EXPECT_STREQ(h.SerialNumber, "500123");
    EXPECT_EQ(h.BoardNumber, 2);
    EXPECT_EQ(h.ModelCode, AmplDefs::kKorv5Plus);
    EXPECT_EQ(h.OptionLetter, 'Y');
    EXPECT_EQ(h.ProbePosition, 4);
    EXPECT_EQ(h.MultiBoardUnit, 1);
    EXPECT_EQ(h.InternalRouting, 1);
    EXPECT_EQ(h.Tested, 0);
    d.Unit1Count = 1;
    d.Unit1Option = 0;
    d.CurrentSerial[0] = '\0';
    Korv4TestWindow::FillRecordHeader(record);
    EXPECT_EQ(record.Header.MultiBoardUnit, 0);
    EXPECT_EQ(record.Header.InternalRouting, 0);
    const std::vector<std::string> lines = Write();
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines[1], "KORV5PLUSxLONG1 Serial # ............ - Y, Selector = 4");
}

TEST_F(Korv4ProtocolTest, EachUnitHasItsFileName)
{
    struct Case {
        const char* folder;
        int amplifier;
        bool multi;
        int probe;
        bool selector;
        const char* name;
    } const cases[] = {
        {"", 0, false, 0, false, "Selftest.txt"},
        {"", 1, true, 0, false, "Selftest-2.txt"},
        {"", 0, false, 3, true, "Selftest_3.txt"},
        {"", 0, true, 2, true, "Selftest-1_2.txt"},
        {"/data/protocols/", 7, true, 16, true, "/data/protocols/Selftest-8_16.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Korv4Protocol::UnitFileName(c.folder, c.amplifier, c.multi, c.probe, c.selector), c.name);
}

}  // namespace korv4protocol
