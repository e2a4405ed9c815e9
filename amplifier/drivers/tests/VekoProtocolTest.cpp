// The two-electrode amplifier's self-test protocol, range file and register dump: the written
// protocol against a golden text of its blocks, the title without a serial number, the limits
// a range file gives, the range file's errors, and the dump of the register cache.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VekoFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoProtocol.h"
#include "amplifier/drivers/VekoTestResults.h"

namespace fs = std::filesystem;
using VekoSelfTest::Results;

namespace vekoprot {

std::vector<std::string> FileLines(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void Open(ValueTriple& v, double value) { v = {value, -1e20, 1e20}; }
void Open(VekoGON& g, double gain) {
  Open(g.Gain, gain);
  Open(g.Offset, 0.001);
  Open(g.Noise, 0.0001);
}
void Open(VekoFoQ& f, double fo) {
  Open(f.Fo, fo);
  Open(f.Q, 0.5);
}

// The rows as the report writes them: gains as ratios, offset and noise in mV; a fixed-point
// field ends with a blank.
const std::string kGon = " Gain    1.000     Offset     1.00     Noise   0.10 ";
const std::string kFoQ = " Fo  1.000E+03     Q   0.50 ";
const std::string kSingle = "   2.000E-03";

}  // namespace vekoprot

using namespace vekoprot;

class VekoProtocolTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    dir = fs::temp_directory_path() /
          ("veko-protocol-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    TestReport::InitModule();
    VekoProtocol::ClearResults();
    gAnswer = false;
    gAsked.clear();
    AmplAlert::prompts().beep = [] {};
    AmplAlert::prompts().yesNo = [](const char* text, bool defaultYes) {
      gAsked.push_back(text + std::string(defaultYes ? " [Yes]" : " [No]"));
      return gAnswer;
    };
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    TestReport::CloseRead();
    TestReport::Reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    VekoFixture::TearDown();
  }
  std::string Path(const char* name) const { return (dir / name).string(); }

  void FillResults() {
    VekoTestResults& r = Results();
    std::strcpy(r.AmplName, "Vesk");
    std::strcpy(r.SerialNumber, "V401234");
    r.SerialSuffix[0] = 'B';
    Open(r.MuxTransfer, 1);
    for (VekoGON& g : r.StimFilter) Open(g, 1);
    for (VekoFoQ& f : r.StimFilterFoQ) Open(f, 1000);
    for (auto& dac : r.Offsets1)
      for (ValueTriple& v : dac) Open(v, 0.002);
    for (ValueTriple& v : r.Offsets2) Open(v, 0.002);
    for (ValueTriple& v : r.Offsets3) Open(v, 0.002);
    Open(r.ClampCtrlError, 1);
    for (VekoGON& g : r.ClampController) Open(g, 1);
    for (VekoGON& g : r.CompController) Open(g, 1);
    Open(r.IcelProbeGain, 0.002);
    for (ValueTriple& v : r.VcpipCompGain) Open(v, 0.002);
    for (VekoGON& g : r.ProbeCurrentSense) Open(g, 1);
    Open(r.Rpel, 0.002);
    Open(r.Clamp, 1);
    for (auto& range : r.IcelFilter)
      for (VekoGON& g : range) Open(g, 1);
    for (auto& range : r.IcelFilterFoQ)
      for (VekoFoQ& f : range) Open(f, 1000);
    for (VekoGON& g : r.CompCurrentScale) Open(g, 1);
    for (VekoGON& g : r.CompCtrlController) Open(g, 1);
  }

  static bool gAnswer;
  static std::vector<std::string> gAsked;
  fs::path dir;
};
bool VekoProtocolTest::gAnswer = false;
std::vector<std::string> VekoProtocolTest::gAsked;

TEST_F(VekoProtocolTest, ProtocolMatchesItsGoldenText) {
  FillResults();
  // Two values outside their limits: the clamp's gain and the second V-comp offset reading.
  Results().Clamp.Gain = {1, 0.9, 0.95};
  Results().Offsets1[4][1].upper = 0.001;
  const std::string name = Path("protocol.txt");
  ASSERT_TRUE(VekoProtocol::WriteTestProtocol(name.c_str(), int32_t(name.size()), false, 0));

  std::vector<std::string> golden = {"",
                                     "",
                                     "Vesk Serial # V401234 - B",
                                     "Test Protocol - Version 1.0",
                                     "<date>",
                                     "",
                                     "Units:    Gain    : dimensionless ratio",
                                     "          Offset  : mV",
                                     "          Noise   : mV rms",
                                     "          Max     : maximum range in mV",
                                     "          Min     : minimum range in mV",
                                     "          Offset  : offset from zero in mV at mid-range",
                                     "          Noise   : mV rms",
                                     "          Fo      : Hz",
                                     "          Q       : dimensionless",
                                     "          Tau     : micro-seconds",
                                     "          Amp     : ",
                                     "          Base    : ",
                                     "",
                                     "Test Results:"};
  auto block = [&](const char* label) {
    golden.push_back("");
    golden.push_back(label);
  };
  auto rows = [&](int n, const std::string& row) {
    for (int i = 0; i < n; ++i) golden.push_back(row);
  };
  block("MuxTransfer");
  golden.push_back(kGon);
  block("StimFilter");
  for (int i = 0; i < 11; ++i) {
    golden.push_back(kGon);
    golden.push_back(kFoQ);
  }
  block("Offsets1");
  rows(4, kSingle + kSingle + kSingle);
  // Once a line is marked, the report gives the limits of every later value on it too.
  golden.push_back(kSingle + "   2.000E-03 (-1.000E+20/1.000E-03)   FAILED" +
                   "   2.000E-03 (-1.000E+20/1.000E+20)   FAILED");
  block("Offsets2");
  golden.push_back(kSingle + kSingle + kSingle);
  block("Offsets3");
  golden.push_back(kSingle + kSingle + kSingle);
  block("ClampCtrlError");
  golden.push_back(kGon);
  block("ClampController");
  rows(8, kGon);
  block("CompController");
  rows(8, kGon);
  block("IcelProbeGain");
  golden.push_back(kSingle);
  block("VcpipCompGain");
  golden.push_back(kSingle + kSingle);
  block("ProbeCurrentSense");
  golden.push_back("");
  rows(2, kGon);
  golden.push_back("");
  golden.push_back("Rpel" + kSingle);
  block("Clamp");
  golden.push_back("");
  golden.push_back(" GAIN    1.000     Offset     1.00     Noise   0.10   FAILED");
  golden.push_back(" Gain 0.900/0.950  Offset -1.00E+23/1.00E+23  Noise -1E+23/1E+23");
  block("IcelFilter");
  for (const char* range : {" Low Frequency Range ", " High Frequency Range "}) {
    golden.push_back(range);
    for (int i = 0; i < 8; ++i) {
      golden.push_back(kFoQ);
      golden.push_back(kGon);
    }
  }
  block("CompCurrentScale");
  rows(3, kGon);
  block("CompCtrlController");
  rows(2, kGon);
  golden.insert(golden.end(), {"", "", "END of SELFTEST", "", "", "Failed parameters: 2", "", ""});

  std::vector<std::string> lines = FileLines(name);
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[4].rfind("Date - ", 0), 0u) << lines[4];
  lines[4] = "<date>";
  for (size_t i = 0; i < std::max(lines.size(), golden.size()); ++i)
    EXPECT_EQ(i < lines.size() ? lines[i] : "<none>", i < golden.size() ? golden[i] : "<none>")
        << "line " << i;
}

TEST_F(VekoProtocolTest, TitleWithoutSerialNumberAndFilesThatCannotBeWritten) {
  std::strcpy(Results().AmplName, "Vesk");
  Results().SerialSuffix[0] = 'A';
  const std::string name = Path("title.txt");
  VekoProtocol::WriteTestProtocol(name.c_str(), int32_t(name.size()), false, 1);
  const std::vector<std::string> lines = FileLines(name);
  ASSERT_GT(lines.size(), 5u);
  // The maker's form: one empty line, the title, version, date and maker, one empty line.
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Vesk Serial # ............ - A");
  EXPECT_EQ(lines[4].rfind("Created by ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "");

  const std::string nowhere = Path("missing/folder/protocol.txt");
  EXPECT_FALSE(VekoProtocol::WriteTestProtocol(nowhere.c_str(), int32_t(nowhere.size()), false, 0));
  EXPECT_TRUE(TestReport::Error());
  EXPECT_TRUE(VekoProtocol::WriteTestProtocol("", 0, false, 0)) << "no file, nothing to fail";
}

namespace vekoprot {
// A range file with every block of the protocol, in its order.
std::string RangeText(bool version, bool start, bool end) {
  std::ostringstream t;
  t << "Vesk 40 limits\n";
  if (version) t << "Version 1.0\n";
  if (start) t << "Test Results:\n";
  const char* gon = " Gain 1 # 0.05  Offset < 2  Noise < 0.5\n";
  const char* foq = " Fo 1e3 / 5e3  Q ?\n";
  t << "MuxTransfer\n" << gon;
  t << "StimFilter\n";
  for (int i = 0; i < 11; ++i)
    t << (i == 3 ? " Gain 1 # 5%  Offset < 2  Noise < 0.5\n" : gon) << foq;
  t << "Offsets1";
  for (int i = 0; i < 15; ++i) t << "  " << i << " # 1";
  t << "\nOffsets2 1 # 1 2 # 1 3 # 1\nOffsets3 1 # 1 2 # 1 3 # 1\n";
  t << "ClampCtrlError\n" << gon;
  t << "ClampController\n";
  for (int i = 0; i < 8; ++i) t << (i == 7 ? " Gain > 0.5  Offset < 2  Noise < 0.5\n" : gon);
  t << "CompController\n";
  for (int i = 0; i < 8; ++i) t << gon;
  t << "IcelProbeGain 0.9 / 1.1\nVcpipCompGain 0.4 # 0.01  1 # 0.02\n";
  t << "ProbeCurrentSense\n" << gon << gon;
  t << "Rpel 1e6 / 5e6\nClamp\n" << gon;
  t << "IcelFilter\n";
  for (const char* range : {"Low Frequency Range\n", "High Frequency Range\n"}) {
    t << range;
    for (int i = 0; i < 8; ++i) t << foq << gon;
  }
  t << "CompCurrentScale\n" << gon << gon << gon;
  t << "CompCtrlController\n" << gon << " Gain 2 # 0.1  Offset < 3  Noise < 0.5\n";
  if (end) t << "END of SELFTEST\n";
  return t.str();
}
}  // namespace vekoprot

TEST_F(VekoProtocolTest, RangeFileSetsTheLimits) {
  const std::string name = Path("ranges.txt");
  std::ofstream(name) << RangeText(true, true, true);
  ASSERT_TRUE(VekoProtocol::ReadRangeFile(name.c_str(), int32_t(name.size())));
  const VekoTestResults& r = Results();
  struct Case {
    const char* name;
    const ValueTriple& v;
    double lower, upper;
  } cases[] = {
      {"gain 1 # 0.05", r.MuxTransfer.Gain, 0.95, 1.05},
      {"offset < 2 in mV", r.MuxTransfer.Offset, -0.002, 0.002},
      {"noise < 0.5 in mV", r.MuxTransfer.Noise, -0.0005, 0.0005},
      {"percent", r.StimFilter[3].Gain, 0.95, 1.05},
      {"a / b", r.StimFilterFoQ[10].Fo, 1e3, 5e3},
      {"? leaves both open", r.StimFilterFoQ[10].Q, -1e20, 1e20},
      {"last of Offsets1", r.Offsets1[4][2], 13, 15},
      {"Offsets3", r.Offsets3[2], 2, 4},
      {"> n", r.ClampController[7].Gain, 0.5, 1e20},
      {"not in the file", r.ClampController[8].Gain, 0, 0},
      {"IcelProbeGain", r.IcelProbeGain, 0.9, 1.1},
      {"second VcpipCompGain", r.VcpipCompGain[1], 0.98, 1.02},
      {"Rpel", r.Rpel, 1e6, 5e6},
      {"Clamp", r.Clamp.Gain, 0.95, 1.05},
      {"last current-filter corner", r.IcelFilterFoQ[1][7].Fo, 1e3, 5e3},
      {"last CompCtrlController", r.CompCtrlController[1].Offset, -0.003, 0.003},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.v.lower, c.lower, 1e-12 + 1e-9 * std::fabs(c.lower)) << c.name;
    EXPECT_NEAR(c.v.upper, c.upper, 1e-12 + 1e-9 * std::fabs(c.upper)) << c.name;
  }
  EXPECT_TRUE(gAsked.empty());
}

TEST_F(VekoProtocolTest, RangeFileErrors) {
  struct Case {
    const char* name;
    std::string text;
    bool answer, ok;
    std::vector<std::string> notebook;
  } cases[] = {
      {"no version, not loaded",
       RangeText(false, true, true),
       false,
       false,
       {" failed.", "ERROR (5): invalid range file version!", "       Tester Version 1.0"}},
      // Loading anyway reads the file from its first line again.
      {"no version, loaded anyway",
       RangeText(false, true, true),
       true,
       true,
       {" failed.", "ERROR (5): invalid range file version!", "       Tester Version 1.0"}},
      {"no start",
       RangeText(true, false, true),
       false,
       false,
       {"ERROR (1) reading range file. failed."}},
      {"no end",
       RangeText(true, true, false),
       false,
       false,
       {"ERROR (2) reading range file: end string not found! failed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notebook().clear();
    gAsked.clear();
    gAnswer = c.answer;
    const std::string name = Path("bad.txt");
    std::ofstream(name) << c.text;
    EXPECT_EQ(VekoProtocol::ReadRangeFile(name.c_str(), int32_t(name.size())), c.ok);
    std::string expected;
    for (const std::string& l : c.notebook) expected += l + "\n";
    EXPECT_EQ(Notebook(), expected);
    const bool versionAsked = c.text.find("Version 1.0") == std::string::npos;
    EXPECT_EQ(
        gAsked,
        versionAsked
            ? std::vector<std::string>{"ERROR (5): Invalid Range File Version!  Load anyway? [No]"}
            : std::vector<std::string>{});
  }
  Notebook().clear();
  const std::string missing = Path("none.txt");
  EXPECT_FALSE(VekoProtocol::ReadRangeFile(missing.c_str(), int32_t(missing.size())));
  EXPECT_EQ(Notebook(), "");
}

TEST_F(VekoProtocolTest, RegisterDumpShowsTheCacheWithoutAnAmplifier) {
  VekoBoard::Reset();  // writes disabled: nothing goes out
  VekoBoard::WriteByte(VekoBoard::kIC35A, 201);
  VekoBoard::SetCachedNibble(VekoBoard::kIC515, 5);
  VekoBoard::WriteDac12(VekoBoard::kIC91B, 3001);
  Notebook() = "before";
  VekoProtocol::DumpRegisters();
  using namespace VekoBoard;
  const int32_t pairs[13][2] = {
      {kIC35A, kIC515}, {kIC35B, kIC515}, {kIC620A, kIC56}, {kIC620B, kIC51}, {kIC61A, kIC214},
      {kIC61B, kIC616}, {kIC63A, kIC612}, {kIC63B, kIC13},  {kIC60A, kIC46},  {kIC60B, kIC74},
      {kIC62A, kIC711}, {kIC62B, kIC813}, {kIC44A, kIC97}};
  const int32_t singles[11] = {kIC44B, kIC812A, kIC812B, kIC814A, kIC814B, kIC21A,
                               kIC21B, kIC22A,  kIC22B,  kIC91A,  kIC91B};
  std::string expected = "before\n";
  char a[64], b[64];
  for (const auto& p : pairs) {
    RegisterText(p[0], a, 63);
    SwitchText(p[1], b, 63);
    expected += std::string(a) + "        " + b + "\n";
  }
  for (int32_t s : singles) {
    RegisterText(s, a, 63);
    expected += std::string(a) + "\n";
  }
  EXPECT_EQ(Notebook(), expected);
  EXPECT_NE(expected.find("201"), std::string::npos);
  EXPECT_NE(expected.find("3001"), std::string::npos);
  EXPECT_TRUE(amp->words().empty());
}
