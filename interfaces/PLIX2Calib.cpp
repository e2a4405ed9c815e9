// The calibration of the PLIX 2 service module: the unit record as a text file of named values
// (the calibration file and the EEPROM debug log), how the calibration reaches the driver, and
// the measuring operations that correct it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "base/FileHooks.h"
#include "base/KeyValueText.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Firmware.h"
#include "interfaces/PLIX2FirmwareState.h"
#include "interfaces/QUIBCache.h"

namespace PLIX2Firmware {
namespace {

// Moves the current unit's calibration between the DeviceInfo record, text files and the driver,
// and corrects it from measurements. ExchangeDeviceInfo holds the key list for both directions, so
// saving, reading and debug logging share one format. The measuring operations first sanitize the
// stored values, then sample an input, and finally fold gain and offset into Current() and push
// them to the driver. They all work on that one shared record, so it must belong to the unit
// passed in. Failures leave their message in the module's error text.
bool CalibFail(const std::string& text) {
  SetErrorText(text);
  return false;
}

// Appends to the text already there, so a caller that wants only its own message clears the error
// text first, as SaveCalibFile and ReadCalibFile do.
void AppendError(const char* text) {
  if (text && text[0]) SetErrorText(std::string(ErrorText()) + text);
}

std::string FirstSix(const std::string& text) { return text.substr(0, 6); }

// Opens the file for reading and writing, emptied first: the checksum line is computed by
// reading back what was written.
FileHooks::Handle OpenEmptied(const std::string& name) {
  const FileHooks::Table& files = FileHooks::Get();
  if (!files.writeFile(name.c_str(), 0, "")) return nullptr;
  return files.open(name.c_str(), FileHooks::kRead | FileHooks::kWrite);
}

}  // namespace

// One key list serves both directions: the flag given to Begin decides whether each call stores or
// fetches its value. With write false and header false only the calibration values and the
// checksum are exchanged, and the identity fields of info keep what they held. A key added here
// changes saved files, read files and debug logs together.
bool ExchangeDeviceInfo(void* file, DeviceInfo& info, bool write, bool header) {
  namespace K = KeyValueText;
  K::InitModule();
  K::Begin(file, write);
  if (write || header) {
    // The text service fills up to high + 1 characters without a terminator: one more byte
    // keeps a serial of that length a C string.
    char serial[17] = {};
    // The limit of 16 leaves at most 15 characters and a terminator, which matches the highest
    // index 15 passed to the text service with room to spare.
    if (write) std::snprintf(serial, 16, "%s", GetUnitSerial(info).c_str());
    K::String("unit_serial_number", serial, 15);
    // The serial goes into the record as a descriptor; a missing key leaves fifteen '0'.
    if (!write) SetUnitSerial(info, serial);
    K::String("device_serial_number", info.deviceSerial, 31);
    K::String("description", info.description, 31);
    K::Int("model", info.model);
    K::Int("unit_count", info.unitCount);
    K::Int("unit_index", info.unitIndex);
    K::Int("input_fifo_size", info.inputFifoSize);
    K::Int("output_fifo_size", info.outputFifoSize);
    K::Int("sequence_counter_delay", info.sequenceCounterDelay);
    K::Int("pipeline_length", info.pipelineLength);
    K::Int("revision", info.revision);
    K::Int("firmware", info.firmware);
    K::Int("production", info.production);
    K::String("EEPROM_version", info.eepromVersion, 3);
    // The date is only written, never read back, so loading a file leaves info.writeDate as it
    // was.
    if (write) K::String("write_date", info.writeDate, 31);
  }
  for (int32_t i = 0; i < 9; ++i) {
    K::RealAt("input_calibration_scale", info.inputScale[i], i);
    K::RealAt("input_calibration_offset", info.inputOffset[i], i);
  }
  for (int32_t i = 0; i < 5; ++i) {
    K::RealAt("output_calibration_scale", info.outputScale[i], i);
    K::RealAt("output_calibration_offset", info.outputOffset[i], i);
  }
  uint32_t stored = 0, computed = 0;
  // The checksum comes after the last value so that it covers all of them; a key exchanged below
  // this line would not be covered.
  const bool found = K::Checksum(stored, computed);
  if (K::Error() != 0) return false;
  if (!found) return false;
  // A stored checksum of 0 switches the comparison off, so such a file loads whatever was
  // computed. ReadCalibFile compares the error text with exactly this string, so the two must be
  // changed together.
  if (!write && stored != 0 && stored != computed) return CalibFail("CRC error.");
  return true;
}

// A path without a file part gets a default name built from the first six characters of the device
// text. For example "cal/" with a text starting "123456" becomes "cal/PLIX2Calib_123456.txt". A
// null path is treated as empty and gives that name without a directory.
bool SaveCalibFile(const char* path, bool overwrite) {
  const FileHooks::Table& files = FileHooks::Get();
  std::string name = path ? path : "";
  const size_t slash = name.find_last_of("/\\");
  const std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (file.empty()) {
    char text[32] = {};
    PLIX2Access::GetDeviceText(1, text, 31);
    name = directory + "PLIX2Calib_" + FirstSix(text) + ".txt";
  }
  int32_t size = 0;
  // An existing file counts as success when overwriting is not allowed: it stays untouched, and
  // true does not mean that the current values were written.
  if (!overwrite && files.fileLength(name.c_str(), size)) return true;
  FileHooks::Handle handle = OpenEmptied(name);
  if (!handle) {
    SetError(files.lastError(), true);
    return false;
  }
  SetErrorText("");
  const bool ok = ExchangeDeviceInfo(handle, Current(), true, true);
  if (!ok) AppendError(KeyValueText::Message());
  files.close(handle);
  return ok;
}

// Reads into Current() and then demands three things: a successful exchange, no missing key and a
// record that passes CheckDeviceInfo. The missing count is set only after a successful exchange,
// so a false result with missing at 0 points to another cause. The driver is not informed; that
// takes ApplyOutputCalibration and ApplyInputCalibration.
bool ReadCalibFile(const char* path, bool header, int32_t& missing) {
  missing = 0;
  const FileHooks::Table& files = FileHooks::Get();
  FileHooks::Handle handle = path && path[0] ? files.open(path, FileHooks::kRead) : nullptr;
  if (!handle) {
    SetError(path && path[0] ? files.lastError() : FileHooks::kEmptyName, true);
    return false;
  }
  SetErrorText("");
  bool ok = ExchangeDeviceInfo(handle, Current(), false, header);
  if (ok) {
    missing = KeyValueText::MissingCount();
    ok = missing == 0;
  }
  // A checksum failure already has its full message, so the text service's message is added only
  // for the other failures.
  if (!ok && std::string(ErrorText()) != "CRC error.") AppendError(KeyValueText::Message());
  files.close(handle);
  if (ok && !CheckDeviceInfo(Current())) {
    SetError(kCompareFailed, false);
    return false;
  }
  return ok;
}

// The counter is folded into 0 to 999 even when negative: -1 gives (-1 + 1000) % 1000 = 999, and 7
// is printed as "007". Three digits and the terminator fit the buffer.
std::string DebugFileName(const DeviceInfo& info, int32_t counter) {
  // The serial comes from the unit's EEPROM: only digits and capitals go into a file name.
  std::string six = FirstSix(GetUnitSerial(info));
  for (char& c : six)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) c = '_';
  char number[8];
  std::snprintf(number, sizeof number, "%03d", int(((counter % 1000) + 1000) % 1000));
  return "PLIX2Calib_" + six + "_" + number + ".txt";
}

void LogDeviceInfo(const char* label, const DeviceInfo& info, const char* text) {
  detail::ModuleState& m = detail::M();
  if (!m.debug) return;
  const std::string name = DebugFileName(info, m.counter);
  // The number is used up before the file is opened, so a failed open leaves a gap. After 999 it
  // returns to 0 and files of the same unit and number are emptied and written again.
  m.counter = (m.counter + 1) % 1000;
  const FileHooks::Table& files = FileHooks::Get();
  FileHooks::Handle handle = OpenEmptied(name);
  if (!handle) return;
  DeviceInfo copy = info;
  // Logging must not disturb the error its caller is about to report, so the text is saved before
  // the exchange and restored at the end.
  const std::string keep = ErrorText();
  ExchangeDeviceInfo(handle, copy, true, true);
  std::string function = label ? label : "";
  if (text && text[0]) function += std::string(": ") + text;
  // This line follows the checksum and so lies outside the values it was computed over.
  files.writeLine(handle, ("Function \"" + function + "\"").c_str());
  files.close(handle);
  SetErrorText(keep);
}

// --- calibration values ---

void ApplyOutputCalibration(int32_t unit) {
  const DeviceInfo& r = Current();
  for (int32_t slot = 0; slot < 5; ++slot)
    PLIX2Access::SetOutputCalibration(unit, slot, r.outputScale[slot], r.outputOffset[slot]);
}

void ApplyInputCalibration(int32_t unit) {
  const DeviceInfo& r = Current();
  for (int32_t slot = 0; slot < 9; ++slot)
    PLIX2Access::SetInputCalibration(unit, slot, r.inputScale[slot], r.inputOffset[slot]);
}

namespace {
// A scale above twice kDefaultScale returns to the default, and an offset beyond 0.1 in either
// direction becomes 0. Values within these limits are kept, so a repeated calibration refines the
// earlier one.
void Sanitize(double& scale, double& offset) {
  if (scale / 2 > kDefaultScale) scale = kDefaultScale;
  if (std::fabs(offset) > 0.1) offset = 0;
}
}  // namespace

void SanitizeOutputCalibration(int32_t unit, int32_t output) {
  const int32_t slot = OutputCalibSlot(output);
  if (slot < 0 || slot > 4) return;
  Sanitize(Current().outputScale[slot], Current().outputOffset[slot]);
  ApplyOutputCalibration(unit);
}

void SanitizeInputCalibration(int32_t unit, int32_t input) {
  const int32_t slot = InputCalibSlot(input);
  if (slot < 0 || slot > 8) return;
  Sanitize(Current().inputScale[slot], Current().inputOffset[slot]);
  ApplyInputCalibration(unit);
}

// Gains multiply and offsets add, so successive corrections accumulate in the record. An output
// without a calibration slot is ignored without an error.
void CorrectOutputCalibration(int32_t unit, int32_t output, double gain, double correction) {
  const int32_t slot = OutputCalibSlot(output);
  if (slot < 0 || slot > 4) return;
  Current().outputScale[slot] *= gain;
  Current().outputOffset[slot] += correction;
  ApplyOutputCalibration(unit);
}

void CorrectInputCalibration(int32_t unit, int32_t input, double gain, double correction) {
  const int32_t slot = InputCalibSlot(input);
  if (slot < 0 || slot > 8) return;
  Current().inputScale[slot] *= gain;
  Current().inputOffset[slot] += correction;
  ApplyInputCalibration(unit);
}

// Inputs count from 0 here, so input 3 of unit 1 is channel 3 + 8 = 11; input 18 is the exception
// and becomes channel 21 on unit 1. The callers set a DAC just before, which is why the flush and
// wait precede the sampling.
double MeasureAdcMean(int32_t unit, int32_t input) {
  const int32_t channel = input == 18 ? (unit == 1 ? 21 : 18) : input + 8 * unit;
  QUIBCache::FlushAndWait(0.5);
  std::vector<int16_t> samples(10000);
  double interval = 0.0001;
  Boards::SampleAdc(channel, interval, samples.data(), int32_t(samples.size()) - 1,
                    int32_t(samples.size()));
  double sum = 0;
  // Leaves out the first two and last two samples, so 10000 - 4 = 9996 values are summed, the same
  // number the mean divides by.
  for (size_t i = 2; i < 9998; ++i) sum += samples[i];
  return Boards::AdcToVolts(sum / 9996.0, channel);
}

void MeasureInput(int32_t unit, int32_t input, double& volts) { volts = MeasureAdcMean(unit, input); }

void SetCalibDac(int32_t unit, int32_t output, double volts) {
  // Follows the numbering of DecodeDaChannel: output 2 of unit 1 is channel 6, while output 10
  // becomes channel 13 there.
  const int32_t channel = output == 10 ? (unit == 1 ? 13 : 10) : output + 4 * unit;
  Boards::SetDacVolts(channel, volts);
}

namespace {
constexpr double kLevel = 6.852;

// A dead channel measures no difference: its gain is infinite or undefined and must not
// replace the calibration.
bool Usable(double gain, const char* what) {
  if (std::isfinite(gain) && gain != 0) return true;
  CalibFail(std::string("PLIX2 calibration: no signal on the ") + what + ", calibration kept.");
  detail::LogError(ErrorText());
  return false;
}
}  // namespace

// Measures at 0 and at kLevel. With readings of 0.01 and 5.4916 the difference is 5.4816 and the
// gain 6.852 / 5.4816 = 1.25. The offset is added with its measured sign because ConvertDaData
// subtracts output offsets. The output is left at kLevel on return.
bool CalibrateOutput(int32_t unit, int32_t output, int32_t input, double& gain, double& offset) {
  SanitizeOutputCalibration(unit, output);
  SetCalibDac(unit, output, 0);
  offset = MeasureAdcMean(unit, input);
  SetCalibDac(unit, output, kLevel);
  gain = kLevel / (MeasureAdcMean(unit, input) - offset);
  if (!Usable(gain, "output")) {
    // Neutral values let a caller such as CalibrateOutputTwice combine the results without
    // checking them; the record keeps its sanitized values.
    gain = 1;
    offset = 0;
    return false;
  }
  CorrectOutputCalibration(unit, output, gain, offset);
  return true;
}

// The second pass measures with the first correction already in force, so its results are the
// remainder. Gains of 1.25 and 1.01 give 1.2625 in total. If the first pass fails the second is
// not run.
bool CalibrateOutputTwice(int32_t unit, int32_t output, int32_t input, double& gain,
                          double& offset) {
  double g1 = 1, o1 = 0, g2 = 1, o2 = 0;
  const bool ok = CalibrateOutput(unit, output, input, g1, o1) &&
                  CalibrateOutput(unit, output, input, g2, o2);
  gain = g1 * g2;
  offset = o1 + o2;
  return ok;
}

bool CalibrateInput(int32_t unit, int32_t output, int32_t input, double& gain, double& offset) {
  SanitizeInputCalibration(unit, input);
  SetCalibDac(unit, output, 0);
  const double x = MeasureAdcMean(unit, input);
  SetCalibDac(unit, output, kLevel);
  gain = kLevel / MeasureAdcMean(unit, input);
  offset = -x;
  if (!Usable(gain, "input")) {
    gain = 1;
    offset = 0;
    return false;
  }
  // The sign is opposite to the one in CalibrateOutput because ConvertAdData adds input offsets: a
  // positive reading at 0 needs a negative correction.
  CorrectInputCalibration(unit, input, gain, -x);
  return true;
}

// Sets no output itself: the high voltage must already be at the input, and lowReading must come
// from an earlier measurement at the low one. For low 0, high 5, lowReading 0 and a reading of 4
// the gain is 5 / 4 = 1.25. Equal readings give no finite gain and are refused.
bool CalibrateInputTwoPoint(int32_t unit, int32_t input, double low, double high,
                            double lowReading, double& reading, double& gain, double& offset) {
  SanitizeInputCalibration(unit, input);
  reading = MeasureAdcMean(unit, input);
  gain = (high - low) / (reading - lowReading);
  offset = low * gain - lowReading;
  if (!Usable(gain, "input")) {
    gain = 1;
    offset = 0;
    return false;
  }
  CorrectInputCalibration(unit, input, gain, offset);
  return true;
}

}  // namespace PLIX2Firmware
