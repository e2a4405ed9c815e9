// Amplifier start-up: the retry loops with their questions around the KORV 4-family and the
// interface-only initialisation, the calibration-date report, the interface firmware check,
// the table file buffer, the start-up defaults, and the stand-ins of the imaging link and the
// scanner, which this build does not contain. Core thread; every question blocks it until the
// user answers.
#pragma once

#include <cstdint>
#include <string>

#include "amplifier/control/Korv4Init.h"

namespace AmplStartup {

constexpr int32_t kMaxTableFile = Korv4Init::kMaxTableFile;

void InitModule();
void Reset();

// Both outputs are cleared on entry; failed: refused (the program then quits).
void StartupDialog(int32_t model, bool keep, bool secondUnitAllowed, bool loadTables,
                   bool exitAllowed, bool& virtualHardware, bool& failed);
void InterfaceDialog(int32_t model, uint8_t boardKind, bool secondUnitAllowed, bool showDialog,
                     const char* exitLabel, bool& virtualHardware, bool& failed);
bool OpenInterface(int32_t model, uint8_t boardKind, std::string& text);
void CheckFirmware(bool& virtualHardware, bool& failed);
void ReleaseAll();
void ApplyConfiguration(bool keep, char letter, int32_t unit1Count, int32_t unit2Count);
// Reads a whole table file of at most kMaxTableFile bytes into the shared table file buffer;
// 0 success (name, of Korv4Init::kNameHigh + 1 characters, then absolute), 16 too long (refused
// before anything is read), else the file error code. The content stays valid until the next
// file is read.
int32_t ReadTableFile(char* name, uint8_t*& content, int32_t& length);
// The table loader's procedures (Korv4Init::LoadProc).
int32_t LoadScaleProc(char* name, uint8_t*& content, int32_t& length, bool ask);
int32_t LoadCFastProc(char* name, uint8_t*& content, int32_t& length, bool ask);
// The file dialog for a SCALE file; true when one was chosen (name then holds its path).
bool AskTableFile(char* name, int32_t high);
// Writes ": " and the date (true), or " unavailable - should be recalibrated." (false).
bool ReportCalibrationDate(const char* date);

}  // namespace AmplStartup

namespace AmplDefaults {
void Reset();
const char* VersionText();
double MonitorInterval();
bool TrackingModeSwitch();
void SetTrackingModeSwitch(bool on);
bool LogTracking();
bool BatchControl();
void SetBatchControl(bool on);
}  // namespace AmplDefaults

namespace ImagingStub {
bool Start();
}  // namespace ImagingStub

namespace ScannerStub {
bool Start();
void Open();
bool GetPosition(int32_t axis, double& value);
void Reset();
}  // namespace ScannerStub
