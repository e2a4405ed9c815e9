// The test protocol report: the limit grammar of range files, value rows with their limits and
// "FAILED" marks against a golden text written here from the row table, and blocks that are
// longer than the line buffer or begin before their first new line.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/Boards.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/TestReport.h"

namespace reporttest {

namespace TR = TestReport;
namespace fs = std::filesystem;

// Drops one carriage return per line, so CRLF text compares with plain strings. A final line end
// yields no extra entry; an empty string closing an expected list therefore stands for a real
// blank line.
std::vector<std::string> Lines(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The report module keeps its state outside the fixture, so it is reset on both sides of a test.
// The folder name joins process id and test name, which keeps test processes running side by side
// out of each other's files.
class TestReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("report-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    TR::InitModule();
    TR::Reset();
  }
  void TearDown() override {
    // Both files are closed before their folder is removed, also when a failed ASSERT left the
    // test early.
    TR::CloseReport();
    TR::CloseRead();
    TR::Reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(TestReportFile, TheLimitGrammar) {
  struct Case {
    const char* text;
    double scale;
    bool ok;
    double lower, upper;
  };
  // A percentage is taken of the first number: 1.0 # 5% gives 1.0 - 0.05 and 1.0 + 0.05. With a
  // blank before the percent sign the 5 is an absolute tolerance, hence 1 - 5 = -4 and 1 + 5 = 6.
  // "< 2" is symmetric about zero and scaled, 2 * 0.001. A reversed pair is put in order, and a
  // limit that was not read stays at -1e20 or 1e20, even where the first number was accepted.
  const Case cases[] = {
      {"1.0 # 5%", 1, true, 0.95, 1.05},
      {"1.0 # 5 %", 1, true, -4, 6},
      {"1.0 \xB1 0.5", 1, true, 0.5, 1.5},
      {"< 2", 0.001, true, -0.002, 0.002},
      {"1e6 / 5e6", 1, true, 1e6, 5e6},
      {"5e6 / 1e6", 1, true, 1e6, 5e6},
      {"> 3", 1, true, 3, 1e20},
      {"-2.5E-1 / 1", 1, true, -0.25, 1},
      {"?", 1, false, -1e20, 1e20},
      {"abc", 1, false, -1e20, 1e20},
      {"1.0 x 3", 1, false, 1.0, 1e20},
  };
  std::ofstream out(Path("ranges.txt"), std::ios::binary);
  for (const Case& c : cases) out << "Offset " << c.text << "\r\n";
  // The stream is closed first so that its buffered text is in the file when OpenRead gets to it.
  out.close();
  ASSERT_TRUE(TR::OpenRead(Path("ranges.txt").c_str()));
  // The file holds one line per case in the same order, so each ReadLine keeps step with the
  // table.
  for (const Case& c : cases) {
    ASSERT_TRUE(TR::ReadLine()) << c.text;
    TR::TestValue v;
    EXPECT_EQ(TR::FindAndReadLimits("Offset", v, c.scale), c.ok) << c.text;
    // The tolerance is relative above 1 and absolute below: 1e-12 for 0.95, but 1e8 for the open
    // limit 1e20.
    EXPECT_NEAR(v.lower, c.lower, 1e-12 * std::max(1.0, std::fabs(c.lower))) << c.text;
    EXPECT_NEAR(v.upper, c.upper, 1e-12 * std::max(1.0, std::fabs(c.upper))) << c.text;
  }
  EXPECT_FALSE(TR::ReadLine()) << "the end of the file";
  EXPECT_TRUE(TR::Error());
}

TEST_F(TestReportFile, AValueOnItsLimitPasses) {
  // The fields are value, lower, upper. Both limits belong to the range, so even one of zero width
  // accepts its own value.
  const TR::TestValue cases[] = {{1, 1, 2}, {2, 1, 2}, {1, 1, 1}};
  for (const TR::TestValue& v : cases) EXPECT_FALSE(TR::Fails(v));
  EXPECT_TRUE(TR::Fails({2.0000001, 1, 2}));
  EXPECT_TRUE(TR::Fails({0.9999999, 1, 2}));
  // A measurement that broke down lies within no limits, not even the open ones.
  for (const double broken : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // NaN is the case to watch: it is neither below nor above anything, so a check made of these
    // two comparisons alone would let it pass.
    EXPECT_TRUE(TR::Fails({broken, 1, 2})) << broken;
    EXPECT_TRUE(TR::Fails({broken, -1e20, 1e20})) << broken;
  }
}

TEST_F(TestReportFile, EachRowKindAsTheRowTableLaysItOut) {
  ASSERT_TRUE(TR::OpenReport(Path("report.txt").c_str()));
  TR::WriteBlockLine("Block");
  // Offset and noise are printed in thousandths: 0.0012 appears as 1.20 and 0.0003 as 0.30.
  TR::WriteGainOffsetNoise({1.0, 0.9, 1.1}, {0.0012, -0.005, 0.005}, {0.0003, 0, 0.001});
  // Tau is printed in millionths, and 5.00 exceeds its upper limit of 4.00. This is the one
  // failure in the report; it marks the row and adds a second row with the limits of all three
  // values.
  TR::WriteTauAmpBase({5e-6, 0, 4e-6}, {1, 0, 2}, {0, -1, 1});
  TR::WriteFoQ({1250, 1000, 2000}, {0.7, 0.5, 1});
  // Values given without limits pass and get no mark.
  TR::WriteAmpY({0.5}, {0.1}, {0.05}, {0.01});
  // The maximum is the first argument, yet the row prints the minimum first.
  TR::WriteMinMaxOffsetNoise({0.0105}, {-0.0105}, {0.0001}, {0.0002});
  TR::WriteDacOffsetNoise({2.5}, {-0.002}, {0.0005});
  TR::WriteLine("Value:");
  // The value continues the line begun by WriteLine, so both calls together give one golden line.
  TR::WriteValueRow({0.00125});
  TR::WriteCheck("Relay", true, true, false);
  // With all its flags false a check leaves its name out of the report and does not raise the
  // failed count.
  TR::WriteCheck("Not tried", false, false, false);
  TR::WriteSummary();
  TR::CloseReport();
  const std::vector<std::string> golden = {
      "Block",
      // A fixed-point field ends with a blank; a scientific one does not.
      " Gain    1.000     Offset     1.20     Noise   0.30 ",
      " TAU     5.00    Amp     1.00    Base     0.00   FAILED",
      " Tau 0.00/4.00  Amp 0.00/2.00  Base -1.00/1.00",
      " Fo  1.250E+03     Q   0.70 ",
      " Amp  0.500      y1  0.100      y2  0.050      y3  0.010 ",
      " Min    -10.5    Max     10.5    Offset      0.10    Noise   0.20 ",
      " Dac     2.50     Offset    -2.00     Noise   0.50 ",
      "Value:   1.250E-03",
      "Relay is OK",
      "",
      "Failed parameters: 1",
      "",
  };
  EXPECT_EQ(Lines(Path("report.txt")), golden);
  // The count outlives CloseReport.
  EXPECT_EQ(TR::FailedCount(), 1);
}

TEST_F(TestReportFile, LongBlocksAndTextBeforeTheFirstNewLineAreKept) {
  ASSERT_TRUE(TR::OpenReport(Path("long.txt").c_str()));
  TR::WriteBlockLine("Long");
  // The 40 lines hold 9 * 6 + 31 * 7 = 271 characters before line ends are added.
  for (int i = 1; i <= 40; ++i) TR::WriteLine(("line " + std::to_string(i)).c_str());
  TR::FlushLines();
  // After the flush no new block is begun, so this row is the text that comes before a first new
  // line. Alone, the gain row has no leading blank.
  TR::WriteGain({1.001, 0.99, 1.01});
  TR::CloseReport();
  std::vector<std::string> expected = {"Long"};
  for (int i = 1; i <= 40; ++i) expected.push_back("line " + std::to_string(i));
  expected.push_back("Gain    1.001 ");
  expected.push_back("");
  EXPECT_EQ(Lines(Path("long.txt")), expected);
}

}  // namespace reporttest

namespace reporttest {

TEST_F(TestReportFile, APLIX2RangeFileReplacesTheADCorrectionsAndReadingGoesOn) {
  const std::string head = "Gain 1.0 # 5%\r\n";
  const std::string calib =
      "PLIX2-Calib\r\n  DA-AD_Delay -3.5E-6\r\n  InFilterTau 2e-7\r\n  OutFilterTau 5e-7\r\n"
      "  SampleCorr -0.5\r\n";
  // Lacks the second of the four values, while the two after it are present.
  const std::string noInTau =
      "PLIX2-Calib\r\n  DA-AD_Delay -3.5E-6\r\n  OutFilterTau 5e-7\r\n  SampleCorr -0.5\r\n";
  const std::string tail = "Offset < 2\r\n";
  // body stands between the gain line and the offset line, read is the expected return value, and
  // after holds the corrections expected once the call is done.
  struct Case {
    const char* name;
    uint8_t kind;
    std::string body;
    bool read;
    ADMeasure::CorrectionValues after;
  };
  // Four different numbers, none of them in the file, show for each field whether it was replaced
  // or kept.
  const ADMeasure::CorrectionValues before{1, 2, 3, 4};
  const Case cases[] = {
      {"all four on a PLIX 2", Boards::kPlix2, calib, true, {-3.5e-6, 2e-7, 5e-7, -0.5}},
      {"on a PLIX 3 nothing", 4, calib, false, before},
      {"a missing value ends the list", Boards::kPlix2, noInTau, true, {-3.5e-6, 2, 3, 4}},
      {"a file without the section", Boards::kPlix2, "", false, before},
  };
  // The board kind and the corrections are shared by the whole process, so both are put back at
  // the end.
  const uint8_t kindBefore = Boards::BoardKind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(Path("plix2.txt"), std::ios::binary);
      out << head << c.body << tail;
    }
    // The kind must be set before the calibration is read, because it decides whether the section
    // is used at all.
    Boards::SelectBoardKind(c.kind);
    ADMeasure::SetCorrections(before);
    TR::Reset();
    ASSERT_TRUE(TR::OpenRead(Path("plix2.txt").c_str()));
    TR::TestValue gain;
    ASSERT_TRUE(TR::ReadGain(gain, true));
    EXPECT_EQ(TR::ReadPLIX2Calibration(), c.read);
    const ADMeasure::CorrectionValues v = ADMeasure::Corrections();
    EXPECT_EQ(v.delay, c.after.delay);
    EXPECT_EQ(v.tauIn, c.after.tauIn);
    EXPECT_EQ(v.tauOut, c.after.tauOut);
    EXPECT_EQ(v.samples, c.after.samples);
    // The search to the end of the file is no read error: the limits after the first line
    // are still there.
    EXPECT_FALSE(TR::Error());
    TR::TestValue offset;
    EXPECT_TRUE(TR::FindText("Offset"));
    EXPECT_TRUE(TR::ReadValue(offset, 0.001));
    EXPECT_NEAR(offset.upper, 0.002, 1e-15);
    TR::CloseRead();
  }
  EXPECT_FALSE(TR::ReadPLIX2Calibration()) << "no range file open";
  Boards::SelectBoardKind(kindBefore);
  ADMeasure::Reset();
}

}  // namespace reporttest
