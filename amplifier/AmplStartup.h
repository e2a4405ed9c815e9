// Amplifier start-up: the retry loops with their questions around the KORV 4-family and the
// interface-only initialisation, the calibration-date report, the interface firmware check,
// the table file buffer, the start-up defaults, and the stand-ins of the imaging link and the
// scanner, which this build does not contain. Core thread; every question blocks it until the
// user answers.
#pragma once

#include <cstdint>
#include <string>

namespace AmplStartup {

constexpr int32_t kMaxTableFile = 10240;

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
// Reads a whole table file of at most kMaxTableFile bytes; 0 success (name then absolute),
// 16 too long, else the file error code.
int32_t ReadTableFile(std::string& name, const uint8_t*& content, int32_t& length);
int32_t LoadScaleProc(std::string& name, const uint8_t*& content, int32_t& length, bool ask);
int32_t LoadCFastProc(std::string& name, const uint8_t*& content, int32_t& length, bool ask);
bool AskTableFile(std::string& name);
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
