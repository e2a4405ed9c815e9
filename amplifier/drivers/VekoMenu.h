// The two-electrode amplifier's menu "AmplMenu" titled "Vesk40", its settings dialogs with
// their checks, the settings keys, and bringing the amplifier up at start and on request:
// the device retry box, the calibration date, Initialize, Calibrate, Test and Info. A dialog
// asks again with the stored values until its input is valid or it is cancelled; nothing is
// stored before. Core thread only.
#pragma once

#include <cstdint>
#include <string>

namespace VekoPanel {

// Several values in one query dialog (QueryVal::QueryTwo/Three/Four unless replaced): true on
// OK, values then hold the answers.
struct MenuPrompts {
  bool (*query)(const char* caption, int32_t n, const char* const labels[], double values[],
                const bool integer[]) = nullptr;
};
MenuPrompts& menuPrompts();
// Fills the entry with the program's value query dialog (the unset form).
void InstallServices();

// The menu: its slot (0 none) and the texts of its entries in order.
void BuildMenu();
void DisposeMenu();
void UpdateMenuChecks();
void UpdateMenuTitle();
int32_t MenuSlot();
std::string InfoText();
void ShowInfo();
void SettingsKeys(bool read);

void AskTrackingInterval();
void AskVcelReenableInterval();
void AskRcelParameters();
void AskRpipRanges();
void AskShutoffCurrents();

void Initialize();
void AskInitialize();
void Calibrate();
void Test();

// The amplifier layer's start-up of the amplifier.
void InitializeHardware(std::string& deviceNumber, bool initialise, bool noConfirmation,
                        bool exitAllowed, const char* question, bool& exit);
void StartupCheck(std::string& deviceNumber, bool exitAllowed, bool& stop, bool& exit);
bool OpenDevice(std::string& deviceNumber, bool& lastFound, std::string& message);
bool CalibrationDate();
void SetAmplifierName();

// Calibration of the amplifier (the self-test service's procedure), unset: refused.
extern bool (*calibrateProc)();

// Told as "Calibrate Vesk40" begins (true) and when it has ended (false): a simulated
// amplifier measures its calibration on a clock of its own instead of the wall clock.
using CalibrationWatch = void (*)(bool running);
void WatchCalibration(CalibrationWatch watch);

}  // namespace VekoPanel
