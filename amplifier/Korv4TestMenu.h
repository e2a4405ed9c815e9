// The KORV 4 family's service menu "Calibrate" and the commands behind it: the walk over the
// units (amplifiers and probe positions), the question before a long command, the unit names
// of the messages, the storage choice of the scale record with its write-access check and
// temporary files, the external gain and zero corrections, the test protocols, and the PLIX 2
// unit commands (join, split, firmware and FPGA uploads). Every command runs on the core thread
// inside a Korv4TestWindow::Command frame; its questions block the core thread.
#pragma once

#include <cstdint>
#include <string>

#include "amplifier/Korv4TestRecord.h"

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

// Full Test and the protocol files. The result set of the unit under test (the default set's
// parts until a unit's set is fetched), the range file that gives its limits and the outcome
// of the unit's tests, which its status shows.
struct UnitResults {
  MuxTransferBlock* mux = nullptr;
  Korv4TestRecord* record = nullptr;
  HFResult* hf = nullptr;
};
UnitResults& Results();
const std::string& RangeFileName();
void SetRangeFileName(const std::string& name);
bool AmplifierOk();
bool ProbeOk();
bool ConnectionsOk();
// The procedure that ends Calibrate, Full Test and the corrections (nullptr: none).
Procedure AfterCommand();
// The test of the current amplifier and, with all, of all its probe positions; false when the
// tests were cut short (the notebook then says so).
bool TestUnit(bool all);
// The connection, amplifier and probe tests of the unit; false when they were cut short.
bool RunUnitTests(bool all, int32_t& connectionFailures);
// label, then "OK" or "NOT ok"; at most high characters.
void AppendStatus(std::string& text, int32_t high, const char* label, bool ok);
// The unit's result set made current, its header filled and its limits loaded (from the range
// file on first need); every unit without a set gets a copy. False: no set or no limits.
bool PrepareUnitResults();
// Reads the range file into the current set; when it cannot be read and no limits are loaded,
// the user may choose another one. The protocol folder defaults to the range file's.
void LoadRangeFile();
bool RangeFileLoaded();
void WriteProtocols(bool all);
// The protocol of the current unit into name and, with all, of its following probe positions
// under their own names; false at the first file that cannot be written.
bool WriteUnitProtocols(std::string name, bool all);
// Prints the file the user chooses for the current amplifier's first unit, then the files of
// its following probe positions beside the chosen one.
void PrintProtocols();
// The protocol folder := the folder part of path, with its separator (at most high characters).
void SetProtocolFolder(const std::string& path, int32_t high);

// The Amplifier window's service buttons (their dialog item numbers).
void ServiceCommand(int32_t item);

}  // namespace Korv4TestMenu

// The service's modules as one: its initialiser brings up every test and calibration module.
namespace Korv4Tests {
void InitModule();
}  // namespace Korv4Tests
