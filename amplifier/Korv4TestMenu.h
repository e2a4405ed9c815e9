// The KORV 4 family's service menu "Calibrate" and the commands behind it: the walk over the
// units (amplifiers and probe positions), the question before a long command, the unit names
// of the messages, the storage choice of the scale record with its write-access check and
// temporary files, the external gain and zero corrections, the test protocols, and the PLIX 2
// unit commands (join, split, firmware and FPGA uploads). Every command runs on the core thread
// inside a Korv4TestWindow::Command frame; its questions block the core thread.
#pragma once

#include <cstdint>
#include <string>

namespace Korv4TestMenu {

using Procedure = void (*)();

// Menu and life cycle.
void InitModule();
void ClearMenuState();
void Reset();
void Dispose();
void DisposeMenu();
void BuildMenu(bool asSubmenu, Procedure afterCommand, Procedure upgradeFirmware,
               Procedure upgradeBoardVersion);
int32_t Menu();
// The item numbers of the unit commands (0: not in the menu).
enum UnitItem : int32_t {
  kJoin, kSplit, kUpgradeFpga, kUpgradeFirmware, kUpgradeBoard, kIdentify, kVersionInfo, kUnitItems
};
int32_t ItemNumber(UnitItem item);
void UpdateMenu();

// The shared operations of the commands.
bool BoardVersionUpgradable();
bool AskAllOrActive(const char* name, const char* duration, bool& all);
bool NextUnit();
void SelectAmplifier(int32_t index);
void AppendUnitName(std::string& text, int32_t high, bool withAmplifier, bool withProbe);
void AppendUnitPosition(std::string& text, int32_t high);
bool InitializeUnit();
void ReinitializeAmplifier(bool showMessage);
void RefreshAmplifierDialog();
bool InterfaceIsPlix2();

// Scale storage and the manual corrections.
void ScaleToDisk();
void ScaleToEEPROM();
void ExternalGainCalibration();
void ExternalZeroCalibration();
// Range 0 low, 1 medium, 2 high; false when the factor would drive the trim out of range.
bool ApplyGainFactor(int32_t range, double factor);
bool CheckScaleFileAccess();
void ResolveScaleFolder();
void TempScaleName();
const std::string& TempScaleFileName();
bool SaveTempScale();
bool LoadTempScale();
bool SaveTempExtScale();
bool LoadTempExtScale();
void DeleteTempScales();
// calibrated[a * 16 + p - 1] (p 1 without a selector) marks the units whose tables are written.
bool StoreScaleTables(bool all, const bool* calibrated);
void ReportFileError(const char* text);
void SaveCorrectedScale();

// The commands.
void Calibrate();
void FullTest();
void SaveProtocol();
void PrintProtocolFile();
std::string ProtocolFileName();
const std::string& ProtocolFolder();
void JoinUnits();
void SplitUnits();
void UpgradeFPGA();
void UpgradeFirmware();
void IdentifyUnit();
bool CheckSingleUnit();
void SaveInterfaceCalibration();
// "PLIX2Calib_" + the first six characters of the device text, made safe for a file name.
std::string CalibrationFileName(const std::string& deviceText);

// The Amplifier window's service buttons (their dialog item numbers).
void ServiceCommand(int32_t item);

// The calibration run.
// How a run ended, for its final message: measurementsOff with the option switch
// "KorvTest.Off" (nothing measured, nothing written), aborted when the user aborted a prompt,
// failed when any unit or final step failed or the run had to stop early.
struct CalibrationOutcome {
  bool measurementsOff = false;
  bool aborted = false;
  bool failed = false;
};
const char* CalibrationMessage(const CalibrationOutcome& outcome);
// The reason of a failed C-fast table generation by its result code (1, 2, 3, else unknown).
const char* CFastTableFailure(int32_t code);

}  // namespace Korv4TestMenu

// The service's modules as one: its initialiser brings up every test and calibration module.
namespace Korv4Tests {
void InitModule();
}  // namespace Korv4Tests
