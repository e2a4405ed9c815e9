// The two-electrode amplifier's calibration (the scale record) and its description (serial
// number, revision, channel wiring and six circuit constants), both kept in the amplifier's
// EEPROM (VekoEEPROM). The control layer takes every gain, offset and table from here.
#pragma once

#include <cstdint>

struct VekoScaleRec {
  char Tag[8];
  char CalibrationDate[16];
  char SerialNumber[8];
  int32_t Checksum;
  uint8_t ByteOrder;
  uint8_t BoardKind;
  uint8_t HasCompElectrode;
  double kVcelOffset, bVcelOffset;
  double IcelZeroCorrection;
  double kVpelOffset, bVpelOffset;
  double kIcelOffset, bIcelOffset;
  double kVcompOffset, bVcompOffset;
  double kIcompOffset, bIcompOffset;
  double Spare1, Spare2;
  double StimFilterTau[11];
  double StimFilterGain[11];
  double StimFilterOffset[11];
  uint16_t StimFilterCode[11];
  double kClampCtrlGain, bClampCtrlGain;
  double kClampCtrlError, bClampCtrlError;
  double MuxGain, MuxOffset;
  double TestDacGain, TestDacOffset;
  uint8_t IcelFilterLowRangeLast;
  double kIcelFilterFreq[2];
  double bIcelFilterFreq[2];
  int16_t IcelFilterCode[2][22];
  double IcelFilterOffset[22];
  double IcelFilterGain[22];
  int16_t GainCode[10];
  double Gain[10];
  double IcelProbeGain;
  double CcStimFactor;
  double GainOffset[10];
  double VpelFilterGain, VpelFilterOffset;
  double PClampCtrlOffset;
  double VpelZeroCorrection, VcelZeroCorrection;
  double Spare3, Spare4;
  double kCompCtrlGain, bCompCtrlGain;
  double VcompZeroCorrection, IcompZeroCorrection;
  double PCompCtrlOffset;
  double kClampCtrlTauOffset, bClampCtrlTauOffset;
  double kCompCtrlTauOffset, bCompCtrlTauOffset;
};

struct AmplDescr {
  char Ident[16];
  char SerialNumber[16];
  char Revision;
  uint8_t ByteOrder;
  int32_t Version;
  int32_t Checksum;
  int32_t Reserved1;
  int32_t Reserved2;
  int16_t StimDac;
  int16_t VcelAdc;
  int16_t VmonAdc;
  int16_t ImonAdc;
  int16_t LeakDac;
  double SenseResistance;
  double RcelShunt;
  double MinClampCtrlGain;
  double MinCompCtrlGain;
  double CompResistance;
  double RcelFactor;
};

namespace VekoScale {

constexpr const char* kScaleTag = "Veko_v9";

// The description constants in force (defaults until a description is taken over).
struct Constants {
  double SenseResistance = 51000;
  double RcelShunt = 1339313;
  double RcelFactor = 26.275;
  double MinClampCtrlGain = 1;
  double MinCompCtrlGain = 1;
  double CompResistance = 10000;
  // The self-test's own copies of the two minimum gains.
  double TestMinClampCtrlGain = 1;
  double TestMinCompCtrlGain = 1;
};

Constants& Consts();
VekoScaleRec& Scale();

// Constants to their defaults, the scale record all zero.
void Reset();
// The scale record cleared and given its defaults (CcStimFactor: the sense resistance).
void Defaults();
// Fills rec with the defaults without touching the module's record.
void DefaultRecord(VekoScaleRec& rec);
void StimFilterEntry(int32_t index, uint16_t& code, double& tau);
// The gain table: potentiometer code and factor for an index (9 and above: the last).
void GainTableEntry(int32_t index, uint16_t& code, double& factor);

}  // namespace VekoScale
