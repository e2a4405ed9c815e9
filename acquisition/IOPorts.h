// The core side of the I/O control window: the core dialog "IOControl" with its 190 items
// (digital ports, DA and AD channels, the I/O values and their names, the serial line, the
// solution fields and the amplifier and recording parameters stored with each sweep), its
// refresh, the parameter entries, and the digital outputs and DA values set from it and
// from the rest of the program. Core thread only.
#pragma once

#include <cstdint>

namespace ModDialog {
struct DialogRecType;
}

namespace IOPorts {

constexpr int32_t kItems = 190;

// Item numbers.
enum Item : int16_t {
  kSerial = 1,
  kSerialConfig = 2,
  kSerialSend = 3,
  kSerialH = 4,
  kDigClear = 5,
  kDigBitsOut = 6,
  kDigWordOut = 7,
  kDigIn = 8,
  kDigMode = 9,
  kDigLabel = 10,
  kDigOutH = 11,
  kDigInH = 12,
  kDac0 = 13,  // .. 20
  kDacsH = 21,
  kAd0 = 22,  // .. 37
  kAdH = 38,
  kValue1 = 39,   // .. 70
  kValueH1 = 71,  // .. 102
  kValuesH = 104,
  kSolAmpl = 105,
  kIntSolList = 106,
  kExtSolList = 107,
  kIntSol = 108,
  kExtSol = 110,
  kCurrentGain = 112,
  kCurrentGainH = 113,
  kAdcScale0 = 114,  // 114 + 2n, label 115 + 2n
  kUser1 = 146,      // 146 + 2k, label 147 + 2k
  kBandwidth = 166,
  kLockInExtPhase = 168,
  kTemperature = 170,
  kCSlow = 172,
  kRSeries = 174,
  kRsValue = 176,
  kGLeak = 178,
  kCellPotential = 180,
  kPipettePressure = 182,
  kPipetteResistance = 184,
  kSealResistance = 186,
  kRMSNoise = 188,
};

void InitModule();
void ResetModule();
ModDialog::DialogRecType& Dialog();
bool IsOpen();

bool Open();
void Close();
bool Reopen();
void Refresh();
void RefreshMonitors(double interval, bool a, bool b, bool c, bool restart);
void InvalidateShown();
void ApplyDigitalFormats();
void ApplyFormatsAndRefresh();
void ShowValueItems();
void RefreshValueNames();
void ShowValue(int32_t n);
void RefreshAdValue(int32_t n);
void RefreshCurrentGain();
void RefreshCSlow();
void RefreshRSeries();
void RefreshRsValue();
void RefreshGLeak();
void RefreshBandwidth();
void RefreshPipetteResistance();
void RefreshSealResistance();
void RefreshUserParameters();
void ReadDigitalIn();

// Digital outputs and DA values.
uint16_t OutputMask();
bool SingleBitMode();
bool SetDigitalOut(uint16_t word, bool log);
bool SetDigitalOutWord(uint16_t word);
bool SetDigitalOutBit(int32_t bit, bool on);
void SetDigitalWordShown(uint16_t word);
void ReapplyDigitalOut();
void ShowOutputBits();
void ShowOutputWord(uint16_t word);
void SetSingleBitAllowed(bool allowed);
void SyncTestTriggerBit();
uint16_t HighestBitOnly(uint16_t word);
// False when the board refused the value (its error text says why); a value set while a run
// holds the board (the test pulse) waits for the board and counts as set.
bool SetDac(int32_t n, double volts);
void SetDacAndShow(int32_t n, double volts);
void ShowDacValue(int32_t n, double volts);
void ResetDacValues();
void QuantiseDac(int32_t n);

}  // namespace IOPorts
