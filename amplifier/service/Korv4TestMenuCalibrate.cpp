#include "amplifier/service/Korv4TestMenu.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4CalCFast.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4Service.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "app/IOFiles.h"
#include "base/ServiceHooks.h"

namespace Korv4TestMenu {

const char* CalibrationMessage(const CalibrationOutcome& outcome) {
  // The switch file leaves the amplifier's real calibration in place: say that nothing of the
  // run was written, or the user takes the defaults for a calibration.
  if (outcome.measurementsOff)
    return "\"KorvTest.Off\" is present: the calibration measured nothing and wrote no tables.";
  if (outcome.aborted) return "Calibration aborted.";
  if (outcome.failed) return "Some errors occurred during the calibration!";
  return "Calibration successful.";
}

const char* CFastTableFailure(int32_t code) {
  switch (code) {
    case 1: return "Noise suspiciously low";
    case 2: return "Noise was high";
    case 3: return "Saturation occurred";
    default: return "Unknown error";
  }
}

namespace calrun {

constexpr const char* kNothingMeasuredLine =
    ": \"KorvTest.Off\" is present: nothing measured, no tables written.";

constexpr int32_t kUnitNameHigh = 79;
constexpr int32_t kFlagSlots = AmplDefs::kMaxAmplifiers * 16;
constexpr const char* kTempFileError = "Error loading temp. SCALE file";

AmplDescription& Desc() { return AmplTypes::Description(); }
bool HasSelector() { return Desc().ProbeCount > 0; }
int32_t Amplifier() { return KorvStorage::WorkingState().AmplifierNumber; }
int32_t Probe() { return HasSelector() ? KorvStorage::WorkingState().SelectorPosition : 0; }
// The unit's calibrated flag: amplifier x 16 + probe - 1 (probe 1 without a selector).
int32_t Slot() {
  const int32_t p = HasSelector() && Probe() > 0 ? Probe() - 1 : 0;
  return Amplifier() * 16 + p;
}
std::string Name() {
  std::string s;
  AppendUnitName(s, kUnitNameHigh, true, true);
  return s;
}
void Text(const std::string& t) { ServiceHooks::Get().writeString(t.c_str()); }
void End() { ServiceHooks::Get().writeLn(); }
void UnitLine(const char* text) {
  Text(Name() + text);
  End();
}
void Select(int32_t amplifier, int32_t probe) {
  KorvControl::SelectAmplifier(amplifier);
  if (HasSelector() && probe > 0) KorvControl::SelectProbe(probe);
}
void SelectFirst() { Select(0, 1); }

Korv4TestRecord* UnitRecord() {
  MuxTransferBlock* mux = nullptr;
  Korv4TestRecord* record = nullptr;
  HFResult* hf = nullptr;
  if (!KorvTest::GetSet(Amplifier(), Probe(), mux, record, hf)) return nullptr;
  return record;
}

// After the extended range's zero offsets the standard record is current again: read back from
// the amplifier's EEPROM where the tables live there, else the unit's kept record.
void ReloadStandardScale() {
  if (Korv4EEPROM::TablesInEeprom() && Probe() == 0) {
    char msg[256] = {};
    if (!Korv4EEPROM::ReadScale(msg)) {
      ServiceHooks::Get().writeError(msg);
      AmplAlert::Ok("Error re-loading standard SCALE file.");
    }
  } else {
    KorvStorage::ReloadTables();
  }
}

// The tables a unit had when the run reached it. A unit whose new tables are not written gets
// them back at the end, so that no partial or unwritten record stays in the amplifier.
struct PriorTables {
  int32_t amplifier = 0, probe = 0, slot = 0;
  ScaleRecord scale{};
  CFastTable cfast{};
};

class Run {
 public:
  bool* flags() { return m_flags; }
  // The unit's tables as the run found them, kept here and in the unit's slot: the slot's
  // C-fast table is what a unit whose generation fails writes with its new scale record.
  void remember() {
    const int32_t slot = Slot();
    KorvStorage::SaveCurrent(false, false);
    for (const PriorTables& p : m_prior)
      if (p.slot == slot) return;
    m_prior.emplace_back();
    PriorTables& p = m_prior.back();
    p.amplifier = Amplifier();
    p.probe = Probe();
    p.slot = slot;
    const KorvStorage::WriteLock lock;
    p.scale = KorvStorage::WorkingScale();
    p.cfast = KorvStorage::WorkingCFast();
  }
  void rememberTempFile() {
    const std::string& name = TempScaleFileName();
    for (const std::string& t : m_temp)
      if (t == name) return;
    if (!name.empty()) m_temp.push_back(name);
  }
  // Every way out: the kept tables back and released, the units' earlier tables back where
  // nothing was written, no temporary file left, the amplifier re-initialised, the message.
  void finish(bool written, const CalibrationOutcome& outcome) {
    KorvStorage::ReleaseTables();
    const int32_t amplifier = Amplifier(), probe = Probe();
    for (const PriorTables& p : m_prior) {
      if (written && m_flags[p.slot]) continue;
      Select(p.amplifier, p.probe);
      const KorvStorage::WriteLock lock;
      KorvStorage::WorkingScale() = p.scale;
      KorvStorage::WorkingCFast() = p.cfast;
    }
    Select(amplifier, probe);
    DeleteTempScales();
    for (const std::string& t : m_temp) IOFiles::Delete(t.c_str(), int(t.size()));
    ReinitializeAmplifier(false);
    AmplAlert::Beep();
    AmplAlert::Ok(CalibrationMessage(outcome));
  }

 private:
  bool m_flags[kFlagSlots] = {};
  std::vector<PriorTables> m_prior;
  std::vector<std::string> m_temp;
};

int32_t CountFlags(const bool* flags) {
  int32_t n = 0;
  for (int32_t i = 0; i < kFlagSlots; ++i) n += flags[i] ? 1 : 0;
  return n;
}

HFResult* UnitHf() {
  MuxTransferBlock* mux = nullptr;
  Korv4TestRecord* record = nullptr;
  HFResult* hf = nullptr;
  if (!KorvTest::GetSet(Amplifier(), Probe(), mux, record, hf)) return nullptr;
  return hf;
}

// The extended stimulus range of a calibrated unit, between the temporary files: the normal
// record is current again at the end. False at the first failing step.
bool CalibrateExtendedRange(Run& run) {
  const bool saved = SaveTempScale();
  run.rememberTempFile();
  if (!saved) {
    ReportFileError(kTempFileError);
    return false;
  }
  if (!Korv4Service::CalibrateExtStimRange()) return false;
  const bool ext = SaveTempExtScale();
  run.rememberTempFile();
  if (!ext) {
    ReportFileError(kTempFileError);
    return false;
  }
  if (!LoadTempScale()) {
    ReportFileError(kTempFileError);
    return false;
  }
  return true;
}

}  // namespace calrun

bool GenerateCFastTable() {
  const int32_t result = Korv4CalCFast::GenerateTable(false);
  if (result == 0) return true;
  calrun::End();
  calrun::Text(std::string(CFastTableFailure(result)) + " while generating C-fast table.");
  calrun::End();
  return false;
}

bool CalibrateVpOffset(bool all, bool* calibrated, bool& aborted) {
  using namespace calrun;
  bool ok = false, failed = false;
  aborted = false;
  if (all) SelectFirst();
  do {
    const int32_t slot = Slot();
    if (!calibrated[slot]) continue;
    const int32_t amplifier = Amplifier(), probe = Probe();
    Korv4Board::Reset();
    Select(amplifier, probe);
    AmplAlert::Beep();
    UnitLine(": Calibrating VpOffset...");
    if (!AskModelCircuit()) {
      aborted = true;
      // This unit and every later one of the walk lose their flags.
      for (int32_t s = slot; s < kFlagSlots; ++s) calibrated[s] = false;
      Text("Calibrating VpOffset aborted!");
      End();
      return false;
    }
    Text(Name());
    if (!Korv4Service::MeasureZeroOffsets(false, true)) {
      calibrated[slot] = false;
      failed = true;
      Text(": Calibrating VpOffset failed!");
      End();
      continue;
    }
    ok = true;
    Text(": Calibrating VpOffset successful.");
    End();
    if (!KorvStorage::WorkingState().HasExtStimRange) continue;
    UnitLine(": Calibrating VpOffset Ext.Stim.Range...");
    bool chain = false;
    if (!SaveTempScale() || !LoadTempExtScale()) {
      ReportFileError(kTempFileError);
    } else {
      KorvControl::SetExtStimRange(true);
      KorvControl::ApplyAll(true);
      if (Korv4Service::MeasureZeroOffsets(false, false)) {
        if (!SaveTempExtScale() || !LoadTempScale())
          ReportFileError(kTempFileError);
        else
          chain = true;
      }
    }
    ok = chain;
    Text(Name() + ": Calibrating VpOffset Ext.Stim.Range " + (chain ? "successful." : "failed!"));
    End();
    KorvControl::SetExtStimRange(false);
    ReloadStandardScale();
    KorvControl::ApplyAll(true);
  } while (all && NextUnit());
  if (!failed && !ok) {
    Text("No VpOffset Calibration performed.");
    End();
  }
  return ok;
}

bool CalibrateRefGainTrimDac(bool all, bool& aborted) {
  using namespace calrun;
  bool ok = false;
  aborted = false;
  if (all) SelectFirst();
  do {
    const int32_t amplifier = Amplifier(), probe = Probe();
    Korv4Board::Reset();
    Select(amplifier, probe);
    UnitLine(": Calibrating RefGainTrimDac...");
    if (!AskRefGainSetup()) {
      aborted = true;
      Text("Calibrating RefGainTrimDac aborted!");
      End();
      return false;
    }
    Text(Name());
    Korv4TestRecord* record = UnitRecord();
    if (record && CalibrateRefGainTrim(record->RefGainTrim)) {
      ok = true;
      Text(": Calibrating RefGainTrimDac successful.");
    } else {
      Text(": Calibrating RefGainTrimDac failed!");
    }
    End();
  } while (all && NextUnit());
  return ok;
}

bool CalibrateUnits(bool all) {
  using namespace calrun;
  Run run;
  // Marks left by anything before the run would keep its units' slots from being refreshed.
  KorvStorage::ReleaseTables();
  CalibrationOutcome outcome;
  outcome.measurementsOff = !KorvTest::Enabled();
  bool ok = true;
  ServiceHooks::Get().clear();
  do {
    if (!InitializeUnit() || !PrepareUnitResults()) {
      // The run stops where it stands; nothing of it is written, and the user is told.
      KorvStorage::ReloadTables();
      outcome.failed = true;
      run.finish(false, outcome);
      return false;
    }
    run.remember();
    RefreshAmplifierDialog();
    End();
    UnitLine(": Calibrating ...           ");
    HFResult* hf = UnitHf();
    ok = hf && Korv4Service::CalibrateHF(*hf);
    if (ok && KorvStorage::WorkingState().HasExtStimRange) ok = CalibrateExtendedRange(run);
    if (ok && outcome.measurementsOff) {
      // Nothing was measured: the unit's line must not read as a calibration.
      KorvStorage::SaveWithScale();
      run.flags()[Slot()] = true;
      UnitLine(kNothingMeasuredLine);
    } else if (ok) {
      KorvStorage::SaveWithScale();
      run.flags()[Slot()] = true;
      UnitLine(": Calibration successful!   ");
      UnitLine(": Generating CFast Table ...");
      if (KorvTest::Enabled() && !GenerateCFastTable()) ok = false;
      if (ok) {
        KorvStorage::SaveWithCFast();
        UnitLine(": Generating CFast Table successful!");
      } else {
        UnitLine(": Generating CFast Table failed!");
      }
    }
    if (!ok) {
      UnitLine(": Calibration failed!");
      outcome.failed = true;
    }
  } while (all && NextUnit());

  bool aborted = false;
  const int32_t calibrated = CountFlags(run.flags());
  if (KorvTest::Enabled() && !CalibrateVpOffset(all, run.flags(), aborted)) ok = false;
  // A unit that lost its flag in the VpOffset pass without an abort failed there.
  if (!aborted && CountFlags(run.flags()) < calibrated) outcome.failed = true;
  KorvStorage::ReloadTables();
  // With the measurements switched off nothing was calibrated: the amplifier keeps its tables.
  const bool write = KorvTest::Enabled();
  if (write && !StoreScaleTables(all, run.flags())) ok = false;
  KorvStorage::ReleaseTables();
  if (ok && KorvTest::Enabled() && KorvControl::IsOptionY()) {
    bool trimAborted = false;
    if (!CalibrateRefGainTrimDac(all, trimAborted)) ok = false;
    aborted = aborted || trimAborted;
    AmplAlert::Ok("Please remove anything from the probe and shield the probe input.");
  }
  outcome.aborted = aborted;
  if (!ok) outcome.failed = true;
  run.finish(write, outcome);
  return ok && !outcome.failed;
}

void RunCalibration(bool skipQuestion) {
  const int32_t amplifier = calrun::Amplifier(), probe = calrun::Probe();
  uint8_t saved[3] = {};
  Korv4SelfTest::SaveState(saved);
  bool all = false;
  // The hardware first, as the test does: without an amplifier the shield prompt could never
  // see an open probe input and would ask again and again.
  if ((skipQuestion || AskAllOrActive("Calibrate", "10 min", all)) && InitializeUnit() &&
      CheckScaleFileAccess() && AskShieldProbe(true, all)) {
    CalibrateUnits(all);
    if (calrun::HasSelector() && probe > 0) KorvControl::SelectProbe(probe);
    SelectAmplifier(amplifier);
    RefreshAmplifierDialog();
  }
  Korv4SelfTest::RestoreState(saved);
}

}  // namespace Korv4TestMenu
