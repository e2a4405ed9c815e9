// The PLIX 2 service module: the device-information record that every unit keeps in its
// EEPROM (read, checked, written with read-back, initialised for new hardware), joining two
// single units into a master/slave pair and splitting it again, the firmware and FPGA uploads
// with the automatic update at hardware start, and the unit calibration text file.
//
// All operations run on the calling thread, return true on success and leave the reason in
// ErrorText() on failure. Units are numbered from 0 within the device the driver binding holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PLIX2Firmware {

// The 512-byte record, the same layout in the EEPROM and in memory (little-endian).
struct DeviceInfo {
  uint8_t unitSerial[32];  // USB string descriptor: length byte, 3, UTF-16 code units
  char deviceSerial[32];
  char description[32];
  int32_t model, unitCount, unitIndex;
  int32_t inputFifoSize, outputFifoSize, sequenceCounterDelay, pipelineLength;
  int32_t reserved1;
  double inputScale[9], inputOffset[9];
  double outputScale[5], outputOffset[5];
  uint8_t reserved2[32];
  int32_t revision, firmware, production;
  char eepromVersion[4];
  uint32_t checksum;
  char writeDate[32];
  uint8_t reserved3[76];
};
static_assert(sizeof(DeviceInfo) == 512, "record size");
static_assert(offsetof(DeviceInfo, deviceSerial) == 32 && offsetof(DeviceInfo, description) == 64,
              "record texts");
static_assert(offsetof(DeviceInfo, model) == 96 && offsetof(DeviceInfo, pipelineLength) == 120,
              "record numbers");
static_assert(offsetof(DeviceInfo, inputScale) == 128 && offsetof(DeviceInfo, inputOffset) == 200 &&
                  offsetof(DeviceInfo, outputScale) == 272 &&
                  offsetof(DeviceInfo, outputOffset) == 312,
              "record calibration");
static_assert(offsetof(DeviceInfo, revision) == 384 && offsetof(DeviceInfo, eepromVersion) == 396 &&
                  offsetof(DeviceInfo, checksum) == 400 && offsetof(DeviceInfo, writeDate) == 404,
              "record versions");

constexpr int32_t kRecordAddress = 0x3E00;
constexpr int32_t kBlock = 64;
constexpr int32_t kAttempts = 6;
constexpr int32_t kCompareFailed = -8;
constexpr int32_t kBufferSize = 51200;
constexpr double kDefaultScale = 0.0003125;

void InitModule();
void Reset();

DeviceInfo& Current();
const char* ErrorText();
const char* CompareWord();
void SetErrorText(const std::string& text);
// code -8: the compare text; fileError: the file layer's text; else the driver's.
void SetError(int32_t code, bool fileError);

// Record fields.
void InitDeviceInfo(int32_t index, int32_t count, int32_t revision, int32_t firmware,
                    int32_t production, const char* serial);
void InitDeviceInfoDefault(int32_t index, int32_t count, const char* serial);
void SetUnitSerial(const char* text);
void SetUnitSerial(DeviceInfo& info, const char* text);
std::string GetUnitSerial(const DeviceInfo& info);
void SetSerialDigit(int32_t value, int32_t position, int32_t index);
void SetUnitTypeDigit();
void SetVersionDigits();
void UpgradeFifoSize(DeviceInfo& info);
void DefaultCalibration(DeviceInfo& info);
int32_t InputCalibSlot(int32_t input);
int32_t OutputCalibSlot(int32_t output);
// The record checks; false names the failed check in CompareWord().
bool CheckDeviceInfo(const DeviceInfo& info);
bool CheckDeviceInfoSum(DeviceInfo& info);
uint32_t RecordSum(const DeviceInfo& info);  // with the checksum field taken as 0

// EEPROM and units.
int32_t ReadEeprom(int32_t unit, uint8_t* buffer, int32_t address, int32_t count);
int32_t WriteEepromVerified(int32_t unit, const uint8_t* data, int32_t address, int32_t count,
                            bool& wrote);
int32_t WriteEepromRetry(int32_t unit, const uint8_t* data, int32_t address, int32_t count,
                         bool& wrote);
bool ReadDeviceInfo(const char* label, int32_t unit);
bool WriteDeviceInfo(const char* label, int32_t unit);
bool ReadDeviceInformation(int32_t unit);
bool WriteDeviceInformation(int32_t unit);
bool EnsureDeviceOpen();
bool DeviceCount(int32_t& count);
int32_t UnitCount();
bool RescanDevices();
bool UnitReady(int32_t unit);
// Writes a fresh record to the unit on the volume at root (its register file reached
// directly), from the calibration file when one is named.
bool InitEeprom(const char* root, const char* calibrationFile);
bool JoinUnits(bool& cancelled);
bool SplitUnits();
bool JoinUnitsDialog(bool& cancelled, bool quiet);
bool SplitUnitsDialog(bool quiet);
void WriteDeviceInfoReport();

// Uploads. Upload files are read whole into the module's 51,200-byte transfer buffer.
bool ReadWholeFile(const char* path, int32_t& length);
uint8_t* TransferBuffer();
bool PrepareFpgaUpload(const char* path);
bool StartFpgaUpload();
bool FpgaUploadStarted();
bool FpgaUploadDone();
bool FpgaUploadResult();
void StopFpgaUpload();
void FinishFpgaUpload(bool abort);
// The bare name of the FPGA programming library (default "PLIX2Lattice"), and how long an
// abort waits for the worker to leave the library.
void SetFpgaLibraryName(const char* name);
void SetFpgaAbortWait(double seconds);
bool UploadFirmwareFile(const char* path, int32_t unit);
bool UploadFirmwareToUnits(const uint8_t* image, int32_t length, int32_t version, int32_t unit);
bool UploadFirmware(const uint8_t* image, int32_t length, int32_t version, int32_t unit);
bool UpdateNeeded();
bool CheckForUpdate(std::string& message, const uint8_t*& image, int32_t& length, uint32_t& sum,
                    int32_t& version, int32_t& lowest, bool& firmware, bool& eeprom);
bool UpdateFirmware(std::string& message, bool& updated, const uint8_t* image, int32_t length,
                    uint32_t sum, int32_t version, int32_t lowest);
bool UpdateFifoSize(std::string& message, bool& updated);
bool AutoUpdate(std::string& message, bool& updated);

// Calibration file.
bool ExchangeDeviceInfo(void* file, DeviceInfo& info, bool write, bool header);
bool SaveCalibFile(const char* path, bool overwrite);
bool ReadCalibFile(const char* path, bool header, int32_t& missing);
void LogDeviceInfo(const char* label, const DeviceInfo& info, const char* text);
// The debug file name of a record: the serial's first six characters made safe for a name.
std::string DebugFileName(const DeviceInfo& info, int32_t counter);
void ApplyOutputCalibration(int32_t unit);
void ApplyInputCalibration(int32_t unit);
void SanitizeOutputCalibration(int32_t unit, int32_t output);
void SanitizeInputCalibration(int32_t unit, int32_t input);
void CorrectOutputCalibration(int32_t unit, int32_t output, double gain, double correction);
void CorrectInputCalibration(int32_t unit, int32_t input, double gain, double correction);
double MeasureAdcMean(int32_t unit, int32_t input);
void MeasureInput(int32_t unit, int32_t input, double& volts);
void SetCalibDac(int32_t unit, int32_t output, double volts);
bool CalibrateOutput(int32_t unit, int32_t output, int32_t input, double& gain, double& offset);
bool CalibrateOutputTwice(int32_t unit, int32_t output, int32_t input, double& gain,
                          double& offset);
bool CalibrateInput(int32_t unit, int32_t output, int32_t input, double& gain, double& offset);
bool CalibrateInputTwoPoint(int32_t unit, int32_t input, double low, double high,
                            double lowReading, double& reading, double& gain, double& offset);

}  // namespace PLIX2Firmware
