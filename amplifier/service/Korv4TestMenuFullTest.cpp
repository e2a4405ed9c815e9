// The service menu's Full Test and its protocol files: the test of each unit against the limits
// of the range file (connections first, then the amplifier and probe tests), the status of the
// unit that follows, and the writing and printing of the units' protocols.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4CalCFast.h"
#include "amplifier/service/Korv4Connect.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "app/CoreProgram.h"
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

namespace Korv4TestMenu {
namespace FullTestParts {
namespace {

constexpr int32_t kPathHigh = 255;
constexpr const char* kCrLf = "\r\n";
constexpr uint16_t kTrueCC = 0x100;  // option word bit

std::string gFolder;
std::string gRangeName;
UnitResults gResults;
bool gAmplifierOk = false, gProbeOk = false, gConnectionsOk = false;

AmplDescription& Desc() { return AmplTypes::Description(); }
bool HasSelector() { return Desc().ProbeCount > 0; }
bool MultiAmplifier() { return Desc().MultiAmplifier != 0 && Desc().AmplifierCount > 1; }
int32_t Amplifier() { return KorvStorage::WorkingState().AmplifierNumber; }
int32_t Probe() { return HasSelector() ? KorvStorage::WorkingState().SelectorPosition : 0; }
std::string TypeName() { return std::string(Desc().TypeName, strnlen(Desc().TypeName, 16)); }

void WriteLine(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }
void LineEnd() { ServiceHooks::Get().writeLn(); }

bool Choose(std::string& name, const char* filter, quint16 mode, const char* caption) {
  char buffer[kPathHigh + 1] = {};
  std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
  if (!FileSelect::SelectFile(buffer, kPathHigh, filter, int(std::strlen(filter)), mode, caption))
    return false;
  name = buffer;
  return !name.empty();
}

std::string FolderPart(const std::string& path) {
  char folder[kPathHigh + 1] = {};
  IOFiles::GetDirectory(path.c_str(), int(path.size()), folder, kPathHigh);
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += IOFiles::SeparatorText();
  return dir;
}

std::string FilePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The unit's result set (false: none, and the default set's parts).
bool FetchSet(MuxTransferBlock*& mux, Korv4TestRecord*& record, HFResult*& hf) {
  return KorvTest::GetSet(Amplifier(), Probe(), mux, record, hf);
}

void Select(int32_t amplifier, int32_t probe) {
  if (Amplifier() != amplifier) SelectAmplifier(amplifier);
  if (HasSelector() && probe > 0 && Probe() != probe) KorvControl::SelectProbe(probe);
}

std::string StatusText() {
  std::string text = "Status of ";
  AppendUnitName(text, kPathHigh, true, false);
  text += ":";
  text += kCrLf;
  AppendStatus(text, kPathHigh, "    Amplifier:  ", gAmplifierOk);
  text += kCrLf;
  AppendStatus(text, kPathHigh, "    Probe:  ", gProbeOk);
  if (!gResults.record || !gResults.record->Header.InternalRouting) {
    text += kCrLf;
    AppendStatus(text, kPathHigh, "    Connections:  ", gConnectionsOk);
  }
  return text;
}

// The connection tests until they pass or the user goes on; false: the tests end here.
bool TestConnectionsOf(Korv4TestRecord& record, int32_t& connectionFailures) {
  for (;;) {
    if (!record.Header.InternalRouting && !KorvTest::ConnectionPrecheck()) return false;
    KorvControl::SetCFastRange(false);
    KorvControl::SetExtStimRange(false);
    RefreshAmplifierDialog();
    TestReport::SetFailedCount(0);
    Korv4SelfTest::TestMuxTransfer(*gResults.mux, true);
    // A failing mux transfer is the amplifier's fault, not a cable's.
    TestReport::SetFailedCount(0);
    record.Header.Tested = 1;
    connectionFailures = 0;
    if (KorvTest::Enabled() && !record.Header.InternalRouting) {
      Korv4Connect::TestConnections(record);
      if (!KorvTest::AskCable()) return false;
      Korv4Connect::TestSampleHold(record);
      connectionFailures = TestReport::FailedCount();
    }
    gConnectionsOk = connectionFailures == 0;
    TestReport::SetFailedCount(0);
    if (gConnectionsOk) return true;
    switch (AmplAlert::Choice("Connection test failed:", "Abort", "Continue", "Repeat", 3)) {
      case 1: return false;
      case 2: RefreshAmplifierDialog(); return true;
      case 3: break;
      default: return false;  // the box closed without an answer
    }
  }
}

}  // namespace
}  // namespace FullTestParts

using namespace FullTestParts;

UnitResults& Results() { return gResults; }
const std::string& ProtocolFolder() { return gFolder; }
const std::string& RangeFileName() { return gRangeName; }
void SetRangeFileName(const std::string& name) { gRangeName = name; }
bool AmplifierOk() { return gAmplifierOk; }
bool ProbeOk() { return gProbeOk; }
bool ConnectionsOk() { return gConnectionsOk; }

void SetProtocolFolder(const std::string& path, int32_t high) {
  gFolder = path.empty() ? std::string() : FolderPart(path);
  if (int32_t(gFolder.size()) > high) gFolder.resize(size_t(std::max(high, 0)));
}

std::string ProtocolFileName() {
  if (gFolder.empty() && Korv4Init::ScaleTableLoaded()) SetProtocolFolder(Korv4Init::ScaleName(), kPathHigh);
  return Korv4Protocol::UnitFileName(gFolder, Amplifier(), MultiAmplifier(), Probe(), HasSelector());
}

void AppendStatus(std::string& text, int32_t high, const char* label, bool ok) {
  text += label;
  text += ok ? "OK" : "NOT ok";
  if (int32_t(text.size()) > high) text.resize(size_t(std::max(high, 0)));
}

bool RangeFileLoaded() { return gResults.record && gResults.record->LimitsLoaded; }

void LoadRangeFile() {
  if (gRangeName.empty()) {
    char name[kPathHigh + 1] = {};
    Korv4SelfTest::MakeFileName("Selftest_", name, kPathHigh);
    gRangeName = name;
  }
  char name[kPathHigh + 1] = {};
  std::snprintf(name, sizeof name, "%s", gRangeName.c_str());
  const bool read =
      Korv4TestWindow::ReadRangeFile(name, kPathHigh, *gResults.mux, *gResults.record, *gResults.hf);
  gRangeName = name;
  if (!read && !RangeFileLoaded()) {
    const std::string title = "File to load: \"" + FilePart(gRangeName) + "\"";
    std::string chosen = gRangeName;
    if (Choose(chosen, "*.KORV", FileSelect::OpenFile, title.c_str())) {
      gRangeName = chosen;
      std::snprintf(name, sizeof name, "%s", gRangeName.c_str());
      if (!Korv4TestWindow::ReadRangeFile(name, kPathHigh, *gResults.mux, *gResults.record,
                                          *gResults.hf))
        AmplAlert::Ok("Error while loading range file!");
      gRangeName = name;
    }
    RefreshAmplifierDialog();
  }
  if (gFolder.empty()) SetProtocolFolder(gRangeName, kPathHigh);
}

bool PrepareUnitResults() {
  if (!FetchSet(gResults.mux, gResults.record, gResults.hf)) return false;
  Korv4TestWindow::FillRecordHeader(*gResults.record);
  if (!gResults.record->LimitsLoaded) {
    LoadRangeFile();
    if (!RangeFileLoaded()) return false;
  }
  KorvTest::StoreForAll(*gResults.mux, *gResults.record, *gResults.hf);
  return true;
}

bool RunUnitTests(bool all, int32_t& connectionFailures) {
  connectionFailures = 0;
  if (!PrepareUnitResults()) return false;
  Korv4TestRecord& record = *gResults.record;
  if (!TestConnectionsOf(record, connectionFailures)) return false;
  if (!record.Header.InternalRouting) {
    AmplAlert::Beep();
    AmplAlert::Ok("Please, remove now all BNC-cables.");
  }
  TestReport::SetFailedCount(0);
  gProbeOk = true;
  if (KorvTest::Enabled()) {
    // Their results are not used: their failed rows count.
    Korv4SelfTest::TestMuxTransfer(*gResults.mux, true);
    Korv4SelfTest::TestProbeAndOutput(record.ProbeTests);
    Korv4SelfTest::TestF2(record.F2Tests);
    Korv4SelfTest::TestCFastOut(record.CFastOutTests);
    Korv4SelfTest::TestStimulus(record.StimTests);
    Korv4SelfTest::TestCompensation(record.CompensationTests);
    const bool trueCC = (Desc().OptionBits & kTrueCC) != 0;
    if (trueCC) {
      Korv4CalCFast::TestCCTracking(record.StimTests);
      if (!AskModelCircuit()) return false;
    }
    Korv4SelfTest::CalibrateCC(record.StimTests);
    // The model circuit was asked for above on a TrueCC amplifier.
    if (!TestProbeInput(record, false, true, !trueCC, !all)) {
      gProbeOk = false;
      if (Korv4TestWindow::AbortPressed()) return false;
    }
  }
  gAmplifierOk = TestReport::FailedCount() == 0;
  if (all && HasSelector() && Desc().ProbeCount > 1) {
    TestReport::SetFailedCount(0);
    while (Probe() < Desc().ProbeCount) {
      KorvControl::SelectProbe(Probe() + 1);
      if (!PrepareUnitResults()) return false;
      Korv4TestRecord& next = *gResults.record;
      next.Header.Tested = 1;
      // The other probes share the amplifier: only their input is tested.
      std::memset(static_cast<void*>(gResults.mux), 0, sizeof *gResults.mux);
      std::memset(static_cast<void*>(&next.ProbeTests), 0, sizeof next.ProbeTests);
      std::memset(static_cast<void*>(&next.F2Tests), 0, sizeof next.F2Tests);
      std::memset(static_cast<void*>(&next.CFastOutTests), 0, sizeof next.CFastOutTests);
      std::memset(static_cast<void*>(&next.StimTests), 0, sizeof next.StimTests);
      std::memset(static_cast<void*>(&next.CompensationTests), 0, sizeof next.CompensationTests);
      if (KorvTest::Enabled() && !TestProbeInput(next, false, true, true, false)) {
        gProbeOk = false;
        if (Korv4TestWindow::AbortPressed()) return false;
      }
    }
    if (TestReport::FailedCount() > 0) gProbeOk = false;
  }
  return true;
}

bool TestUnit(bool all) {
  LineEnd();
  if (!InitializeUnit() || !AskShieldProbe(true, all)) return false;
  ServiceHooks::Get().clear();
  std::string name;
  AppendUnitName(name, kPathHigh, true, !all);
  WriteLine("Testing the " + name + " ...");
  int32_t connectionFailures = 0;
  const bool ok = RunUnitTests(all, connectionFailures);
  if (ok) {
    LineEnd();
    std::string text = StatusText();
    if (gAmplifierOk && gProbeOk && gConnectionsOk) {
      AmplAlert::Choice(text.c_str(), "Ok", "", "", 1);
    } else {
      text += kCrLf;
      text += "Please, print now the protocol file(s), then ";
      text += "contact Yelm or its local representative.";
      text += kCrLf;
      text += std::string("Support: ") + CoreProgram::kSupportPage;
      AmplAlert::Choice(text.c_str(), "Ok", "", "", 1);
      WriteProtocols(all);
      RefreshAmplifierDialog();
      if (AmplAlert::YesNo("Do you want to print it now?", true)) PrintProtocols();
    }
  } else {
    WriteLine("   ... Aborted.");
  }
  ReinitializeAmplifier(true);
  return ok;
}

void FullTest() {
  Korv4TestWindow::Command frame("Full Test");
  if (frame.refused()) return;
  const int32_t amplifier = Amplifier();
  const int32_t probe = Probe();
  bool all = false;
  if (!AskAllOrActive("Test", "4 min", all)) return;
  uint8_t saved[3] = {};
  Korv4SelfTest::SaveState(saved);
  if (all && HasSelector()) KorvControl::SelectProbe(1);
  while (TestUnit(all) && all && Amplifier() + 1 < Desc().AmplifierCount) {
    SelectAmplifier(Amplifier() + 1);
    if (HasSelector()) KorvControl::SelectProbe(1);
  }
  Select(amplifier, probe);
  RefreshAmplifierDialog();
  Korv4SelfTest::RestoreState(saved);
  if (AfterCommand()) AfterCommand()();
}

// false: stop writing.
bool WriteUnitProtocols(std::string name, bool all) {
  for (;;) {
    if (all) name = ProtocolFileName();
    MuxTransferBlock* mux = nullptr;
    Korv4TestRecord* record = nullptr;
    HFResult* hf = nullptr;
    if (!FetchSet(mux, record, hf)) return false;
    if (!record->Header.Tested) {
      std::string text = "Amplifier " + TypeName();
      if (MultiAmplifier()) text += "-" + std::to_string(Amplifier() + 1);
      if (HasSelector()) text += "_" + std::to_string(Probe());
      text += " was not tested.";
      ServiceHooks::Get().writeError(text.c_str());
      if (!all) AmplAlert::Ok(text.c_str());
    } else if (!Korv4Protocol::WriteProtocol(name.c_str(), int32_t(name.size()), *mux, *record)) {
      return false;
    }
    if (!all || !HasSelector() || Probe() >= Desc().ProbeCount) return true;
    KorvControl::SelectProbe(Probe() + 1);
  }
}

void WriteProtocols(bool all) {
  const int32_t amplifier = Amplifier();
  const int32_t probe = Probe();
  std::string name;
  bool chosen = false;
  if (all) {
    SelectAmplifier(0);
    if (HasSelector()) KorvControl::SelectProbe(1);
    name = gFolder;
    chosen = Choose(name, "", FileSelect::Folder, "Path for Protocol files to write:");
    if (chosen) {
      if (name.back() != '/' && name.back() != '\\') name += IOFiles::SeparatorText();
      gFolder = name;
    }
  } else {
    name = ProtocolFileName();
    chosen = Choose(name, "*.TXT", FileSelect::SaveFile, "Protocol file to write:");
    if (chosen) SetProtocolFolder(name, kPathHigh);
  }
  if (chosen) {
    while (WriteUnitProtocols(name, all) && all && Amplifier() + 1 < Desc().AmplifierCount) {
      SelectAmplifier(Amplifier() + 1);
      if (HasSelector()) KorvControl::SelectProbe(1);
    }
  }
  Select(amplifier, probe);
}

void PrintProtocols() {
  const int32_t probe = Probe();
  if (HasSelector()) KorvControl::SelectProbe(1);
  std::string name = ProtocolFileName();
  if (Choose(name, "*.TXT", FileSelect::OpenFile, "Protocol file to print:")) {
    // The following probe positions' files are taken beside the chosen one: a user who keeps
    // the protocols elsewhere than the protocol folder chooses that folder with the first file.
    const std::string folder = FolderPart(name);
    MuxTransferBlock* mux = nullptr;
    Korv4TestRecord* record = nullptr;
    HFResult* hf = nullptr;
    bool go = FetchSet(mux, record, hf) && KorvTest::PrintProtocol(name.c_str(), int32_t(name.size()));
    while (go && HasSelector() && Probe() < Desc().ProbeCount) {
      KorvControl::SelectProbe(Probe() + 1);
      if (!FetchSet(mux, record, hf)) break;
      name = Korv4Protocol::UnitFileName(folder, Amplifier(), MultiAmplifier(), Probe(), true);
      go = KorvTest::PrintProtocol(name.c_str(), int32_t(name.size()));
    }
  }
  if (HasSelector() && probe > 0) KorvControl::SelectProbe(probe);
}

void SaveProtocol() {
  Korv4TestWindow::Command frame("Save Protocol");
  if (frame.refused()) return;
  bool all = false;
  if (MultiAmplifier() || HasSelector()) {
    AmplAlert::Beep();
    const int answer = AmplAlert::Choice("Write protocol(s) of all or active amplifier/probe only:",
                                         "Cancel", "Active Only", "All", 3);
    if (answer != 2 && answer != 3) return;
    all = answer == 3;
  }
  uint8_t saved[3] = {};
  Korv4SelfTest::SaveState(saved);
  WriteProtocols(all);
  Korv4SelfTest::RestoreState(saved);
}

void PrintProtocolFile() {
  Korv4TestWindow::Command frame("Print Protocol File");
  if (frame.refused()) return;
  uint8_t saved[3] = {};
  Korv4SelfTest::SaveState(saved);
  PrintProtocols();
  Korv4SelfTest::RestoreState(saved);
}

}  // namespace Korv4TestMenu
