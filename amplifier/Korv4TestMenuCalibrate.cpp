/*
 * Runs the VpOffset and the RefGainTrimDac calibration and turns the results of calibrations into
 * message text. Both walks take a unit, an amplifier with its probe, at a time: from the first one
 * on when all is set, otherwise just the current one. A pass resets the board, selects the unit
 * again, asks the user for the set-up and then measures. The calrun helpers read the unit from the
 * shared working state, so the selection has to come before a name, flag slot or record is looked
 * up.
 */
#include "amplifier/Korv4TestMenu.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/AmplAlert.h"
#include "amplifier/AmplDefs.h"
#include "amplifier/AmplTypes.h"
#include "amplifier/Korv4Board.h"
#include "amplifier/Korv4CalCFast.h"
#include "amplifier/Korv4EEPROM.h"
#include "amplifier/Korv4SelfTest.h"
#include "amplifier/Korv4Service.h"
#include "amplifier/Korv4TestRecord.h"
#include "amplifier/KorvControl.h"
#include "amplifier/KorvStorage.h"
#include "amplifier/KorvTest.h"
#include "app/IOFiles.h"
#include "base/ServiceHooks.h"

namespace Korv4TestMenu {

const char* CalibrationMessage(const CalibrationOutcome& outcome) {
  // The switch file leaves the amplifier's real calibration in place: say that nothing of the
  // run was written, or the user takes the defaults for a calibration.
  if (outcome.measurementsOff)
    return "\"KorvTest.Off\" is present: the calibration measured nothing and wrote no tables.";
  // The first matching flag decides the text, so an abort hides errors that came before it.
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

constexpr int32_t kUnitNameHigh = 79;
// The flag array given to CalibrateVpOffset needs at least this many entries, since an abort
// clears it up to this bound.
constexpr int32_t kFlagSlots = AmplDefs::kMaxAmplifiers * 16;
constexpr const char* kTempFileError = "Error loading temp. SCALE file";

AmplDescription& Desc() { return AmplTypes::Description(); }
bool HasSelector() { return Desc().ProbeCount > 0; }
int32_t Amplifier() { return KorvStorage::WorkingState().AmplifierNumber; }
int32_t Probe() { return HasSelector() ? KorvStorage::WorkingState().SelectorPosition : 0; }
// The unit's calibrated flag: amplifier x 16 + probe - 1 (probe 1 without a selector).
int32_t Slot() {
  // Amplifier 1 with probe 3 gets 1 x 16 + 2 = 18; probe 0 shares the slot of probe 1.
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
  // Just probe 0 is read back from the EEPROM. A failed read is reported but does not stop the
  // walk.
  if (Korv4EEPROM::TablesInEeprom() && Probe() == 0) {
    char msg[256] = {};
    if (!Korv4EEPROM::ReadScale(msg)) {
      ServiceHooks::Get().writeError(msg);
      AmplAlert::Ok("Error re-loading standard SCALE file.");
    }
  } else {
    KorvStorage::RestoreTables();
  }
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
    // The continue jumps to the loop condition, so NextUnit still moves on from a skipped unit.
    if (!calibrated[slot]) continue;
    // The unit is noted before the reset and selected again after it, so the pass does not depend
    // on what the reset leaves selected.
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
    // The standard scale is saved before the extended one is loaded in its place; if the save
    // fails, the load is not tried.
    if (!SaveTempScale() || !LoadTempExtScale()) {
      ReportFileError(kTempFileError);
    } else {
      KorvControl::SetExtStimRange(true);
      KorvControl::ApplyAll(true);
      if (Korv4Service::MeasureZeroOffsets(false, false)) {
        // The new extended offsets are stored before the standard scale is loaded over them. The
        // chain counts as successful if every step up to here worked.
        if (!SaveTempExtScale() || !LoadTempScale())
          ReportFileError(kTempFileError);
        else
          chain = true;
      }
    }
    ok = chain;
    Text(Name() + ": Calibrating VpOffset Ext.Stim.Range " + (chain ? "successful." : "failed!"));
    End();
    // This also runs after a failed chain, so the next unit does not start in the extended range.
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

// One successful unit is enough for a true result, but an abort returns false even after earlier
// successes. A unit without a record counts as failed and the walk goes on.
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

}  // namespace Korv4TestMenu
