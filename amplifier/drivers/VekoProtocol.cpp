/*
 * Turns the self-test results into a text report, reads a file of the same layout back into them,
 * and prints register and switch texts to the notebook. WriteTestProtocol and ReadBlocks are the
 * two halves of one format: a block that is added, moved or retitled in one must change in the
 * other. Both work on the one record behind R() and on the state of TestReport, so a report and a
 * range file cannot be handled at the same time. ClearResults wipes the header fields too, so
 * SetResultsHeader has to follow it and come before WriteTestProtocol, which takes the title from
 * them.
 */
#include "amplifier/drivers/VekoProtocol.h"

#include <cstring>
#include <string>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoTestResults.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/TestReport.h"

namespace VekoProtocol {
namespace {

using namespace TestReport;

VekoTestResults& R() { return VekoSelfTest::Results(); }

void Notebook(const char* text) { ServiceHooks::Get().writeLine(text); }

void Gon(const VekoGON& g) { WriteGainOffsetNoise(g.Gain, g.Offset, g.Noise); }
void FoQ(const VekoFoQ& f) { WriteFoQ(f.Fo, f.Q); }

// At most size - 1 characters are copied into a zeroed field, so the result is terminated even
// when the source fills its field without a zero: with max 7, an 8-character name keeps its first
// 7.
void CopyField(char* to, size_t size, const char* from, size_t max) {
  std::memset(to, 0, size);
  std::memcpy(to, from, strnlen(from, std::min(max, size - 1)));
}

// The readers of one entry of each kind.
void ReadGon(VekoGON& g) { ReadGainOffsetNoise(g.Gain, g.Offset, g.Noise); }
// The qualifier is needed: unqualified, the name would find this one-argument function and not the
// one in TestReport.
void ReadFoQ(VekoFoQ& f) { TestReport::ReadFoQ(f.Fo, f.Q); }
void ReadSingle(ValueTriple& v) { ReadValue(v, 1); }

// Each title is searched for before its values are read, so the entries must be read in the order
// and number in which WriteTestProtocol writes them.
void ReadBlocks() {
  VekoTestResults& r = R();
  FindText("MuxTransfer");
  ReadGon(r.MuxTransfer);
  FindText("StimFilter");
  for (int32_t i = 0; i < 11; ++i) {
    ReadGon(r.StimFilter[i]);
    ReadFoQ(r.StimFilterFoQ[i]);
  }
  FindText("Offsets1");
  for (auto& dac : r.Offsets1)
    for (ValueTriple& v : dac) ReadSingle(v);
  FindText("Offsets2");
  for (ValueTriple& v : r.Offsets2) ReadSingle(v);
  FindText("Offsets3");
  for (ValueTriple& v : r.Offsets3) ReadSingle(v);
  FindText("ClampCtrlError");
  ReadGon(r.ClampCtrlError);
  FindText("ClampController");
  for (int32_t i = 0; i < 8; ++i) ReadGon(r.ClampController[i]);
  FindText("CompController");
  for (int32_t i = 0; i < 8; ++i) ReadGon(r.CompController[i]);
  FindText("IcelProbeGain");
  ReadSingle(r.IcelProbeGain);
  FindText("VcpipCompGain");
  for (ValueTriple& v : r.VcpipCompGain) ReadSingle(v);
  FindText("ProbeCurrentSense");
  for (VekoGON& g : r.ProbeCurrentSense) ReadGon(g);
  FindText("Rpel");
  ReadSingle(r.Rpel);
  FindText("Clamp");
  ReadGon(r.Clamp);
  FindText("IcelFilter");
  for (int32_t range = 0; range < 2; ++range) {
    // This is the part common to the writer's " Low Frequency Range " and " High Frequency Range "
    // labels, so one search serves both passes.
    FindText("Frequency Range");
    for (int32_t p = 0; p < 8; ++p) {
      // Here Fo and Q come before the gain entry, the reverse of the StimFilter block; the writer
      // has the same order.
      ReadFoQ(r.IcelFilterFoQ[range][p]);
      ReadGon(r.IcelFilter[range][p]);
    }
  }
  FindText("CompCurrentScale");
  for (VekoGON& g : r.CompCurrentScale) ReadGon(g);
  FindText("CompCtrlController");
  for (VekoGON& g : r.CompCtrlController) ReadGon(g);
}

}  // namespace

// Everything zero, the limits too (the record holds only numbers and characters).
void ClearResults() { std::memset(static_cast<void*>(&R()), 0, sizeof(VekoTestResults)); }

char SetResultsHeader() {
  const VekoStateRec& s = VekoControl::State();
  VekoTestResults& r = R();
  CopyField(r.AmplName, sizeof r.AmplName, s.AmplName, 7);
  CopyField(r.SerialNumber, sizeof r.SerialNumber, s.SerialNumber, 7);
  // The suffix is kept as a one-character string; a zero suffix makes it empty, and WriteHeader
  // then leaves it out of the title.
  r.SerialSuffix[0] = s.SerialSuffix;
  r.SerialSuffix[1] = 0;
  return s.SerialSuffix;
}

void WriteHeader(int32_t mode) {
  const VekoTestResults& r = R();
  std::string title(r.AmplName, strnlen(r.AmplName, 15));
  title += " Serial # ";
  const size_t serial = strnlen(r.SerialNumber, sizeof r.SerialNumber);
  // An empty serial number prints as twelve dots, which keeps its place in the title visible.
  title += serial ? std::string(r.SerialNumber, serial) : std::string("............");
  title += " - ";
  if (r.SerialSuffix[0]) title += r.SerialSuffix[0];
  TestReport::WriteHeader(mode != 0, title.c_str(), "", kVersion);
}

// Writes the whole report in one pass. A file that does not open is only remembered in failed: the
// blocks are still written and the settings restored before false is returned. Mode 0 adds the
// start and end texts that ReadRangeFile insists on, so a report of another mode does not load as
// a range file.
bool WriteTestProtocol(const char* fileName, int32_t high, bool forceHeader, int32_t mode) {
  const VekoTestResults& r = R();
  TestReport::Reset();
  SetBuffered(true);
  SetPrintWithoutFile(forceHeader);
  // high is the highest index of the name, not its length: 7 allows up to 8 characters, and a
  // negative value gives an empty name. A zero character ends the name earlier.
  std::string name =
      fileName ? std::string(fileName, strnlen(fileName, size_t(high < 0 ? 0 : high + 1))) : "";
  bool failed = false;
  if (!name.empty() && !OpenReport(name.c_str())) failed = true;
  SetBuffered(true);
  WriteHeader(mode);
  if (mode == 0) {
    NewLine();
    WriteLine("Test Results:");
  }
  WriteTextLine("MuxTransfer");
  Gon(r.MuxTransfer);
  WriteTextLine("StimFilter");
  for (int32_t i = 0; i < 11; ++i) {
    Gon(r.StimFilter[i]);
    FoQ(r.StimFilterFoQ[i]);
  }
  WriteTextLine("Offsets1");
  for (const auto& dac : r.Offsets1) {
    NewLine();
    for (const ValueTriple& v : dac) WriteValueRow(v);
  }
  WriteTextLine("Offsets2");
  NewLine();
  for (const ValueTriple& v : r.Offsets2) WriteValueRow(v);
  WriteTextLine("Offsets3");
  NewLine();
  for (const ValueTriple& v : r.Offsets3) WriteValueRow(v);
  WriteTextLine("ClampCtrlError");
  Gon(r.ClampCtrlError);
  WriteTextLine("ClampController");
  for (int32_t i = 0; i < 8; ++i) Gon(r.ClampController[i]);
  WriteTextLine("CompController");
  for (int32_t i = 0; i < 8; ++i) Gon(r.CompController[i]);
  WriteTextLine("IcelProbeGain");
  NewLine();
  WriteValueRow(r.IcelProbeGain);
  WriteTextLine("VcpipCompGain");
  NewLine();
  for (const ValueTriple& v : r.VcpipCompGain) WriteValueRow(v);
  WriteTextLine("ProbeCurrentSense");
  NewLine();
  for (const VekoGON& g : r.ProbeCurrentSense) Gon(g);
  WriteTextLine("Rpel");
  WriteValueRow(r.Rpel);
  WriteTextLine("Clamp");
  NewLine();
  Gon(r.Clamp);
  WriteTextLine("IcelFilter");
  for (int32_t range = 0; range < 2; ++range) {
    WriteLine(range == 0 ? " Low Frequency Range " : " High Frequency Range ");
    for (int32_t p = 0; p < 8; ++p) {
      FoQ(r.IcelFilterFoQ[range][p]);
      Gon(r.IcelFilter[range][p]);
    }
  }
  WriteTextLine("CompCurrentScale");
  for (const VekoGON& g : r.CompCurrentScale) Gon(g);
  WriteTextLine("CompCtrlController");
  for (const VekoGON& g : r.CompCtrlController) Gon(g);
  NewLine();
  if (mode == 0) {
    NewLine();
    WriteLine("END of SELFTEST");
    NewLine();
  }
  // The summary follows the end text, where ReadRangeFile stops, so it is not taken for results.
  WriteSummary();
  NewLine();
  FlushLines();
  CloseReport();
  // The error state is read only after the flush and the close, so that failures in these last
  // steps count as well.
  failed = failed || Error();
  // Both settings belong to TestReport and would otherwise carry over to its next user.
  SetBuffered(false);
  SetPrintWithoutFile(false);
  return !failed;
}

// Checks run in file order: version, start text, blocks, end text. A different version can be
// accepted by the user; a missing start or end text cannot.
bool ReadRangeFile(const char* fileName, int32_t high) {
  const std::string name =
      fileName ? std::string(fileName, strnlen(fileName, size_t(high < 0 ? 0 : high + 1))) : "";
  TestReport::Reset();
  if (!OpenRead(name.c_str())) return false;
  if (!FindText(kVersion)) {
    Notebook(" failed.");
    Notebook("ERROR (5): invalid range file version!");
    Notebook((std::string("       Tester ") + kVersion).c_str());
    AmplAlert::Beep();
    if (!AmplAlert::YesNo("ERROR (5): Invalid Range File Version!  Load anyway?", false)) {
      CloseRead();
      return false;
    }
    // The version search ran to the end of the file: load the rest from its first line.
    CloseRead();
    TestReport::Reset();
    if (!OpenRead(name.c_str())) return false;
  }
  if (!ExpectText("Test Results:", "ERROR (1) reading range file.")) {
    Notebook(" failed.");
    return false;
  }
  // The values go straight into the shared results, not into a temporary record, so they are
  // already changed when a later check returns false.
  ReadBlocks();
  // Finding the end text after the last block shows that the file was not cut short.
  if (!ExpectText("END of SELFTEST", "ERROR (2) reading range file: end string not found!")) {
    Notebook(" failed.");
    return false;
  }
  CloseRead();
  if (Error()) {
    Notebook(" failed.");
    return false;
  }
  return true;
}

void WriteRegister(int32_t address) {
  // The buffer starts zeroed and 63 of its 64 bytes are offered, which leaves a zero at the end
  // for Notebook.
  char text[64] = {};
  VekoBoard::RegisterText(address, text, int32_t(sizeof text) - 1);
  Notebook(text);
}

void WriteSwitches(int32_t address) {
  char text[64] = {};
  VekoBoard::SwitchText(address, text, int32_t(sizeof text) - 1);
  Notebook(text);
}

void WriteRegisterPair(int32_t address, int32_t switchAddress) {
  char reg[64] = {}, sw[64] = {};
  VekoBoard::RegisterText(address, reg, int32_t(sizeof reg) - 1);
  VekoBoard::SwitchText(switchAddress, sw, int32_t(sizeof sw) - 1);
  Notebook((std::string(reg) + "        " + sw).c_str());
}

// Prints 13 lines that pair a register with a switch, then 11 registers alone. A switch may stand
// beside two registers, as kIC515 does beside both kIC35A and kIC35B.
void DumpRegisters() {
  using namespace VekoBoard;
  ServiceHooks::Get().writeLn();
  static const int32_t kPairs[13][2] = {
      {kIC35A, kIC515}, {kIC35B, kIC515}, {kIC620A, kIC56}, {kIC620B, kIC51}, {kIC61A, kIC214},
      {kIC61B, kIC616}, {kIC63A, kIC612}, {kIC63B, kIC13},  {kIC60A, kIC46},  {kIC60B, kIC74},
      {kIC62A, kIC711}, {kIC62B, kIC813}, {kIC44A, kIC97}};
  for (const auto& p : kPairs) WriteRegisterPair(p[0], p[1]);
  static const int32_t kSingles[11] = {kIC44B, kIC812A, kIC812B, kIC814A, kIC814B, kIC21A,
                                       kIC21B, kIC22A,  kIC22B,  kIC91A,  kIC91B};
  for (int32_t a : kSingles) WriteRegister(a);
}

void InitModule() {
  static bool initialised = false;
  if (initialised) return;
  // Set before the calls, so a nested call during initialisation returns at once.
  initialised = true;
  ADMeasure::InitModule();
  TestReport::InitModule();
}

}  // namespace VekoProtocol
