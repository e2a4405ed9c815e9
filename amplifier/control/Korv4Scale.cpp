/*
 * Converts scale records and C-fast tables to and from file images. One field walk per type serves
 * both directions: ByteOrder::Select sets the buffer, direction and byte order beforehand, and
 * ByteOrder::Reset ends the transfer. The readers check sizes and header, copy the stored record
 * into a zeroed buffer of full size and transfer from there; on failure they set a status and
 * return false. The two writers share one static buffer, so an image must be used before either
 * writer runs again.
 */
#include "amplifier/control/Korv4Scale.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Init.h"
#include "base/ByteOrder.h"
#include "base/FileHeader.h"

namespace Korv4Scale {

namespace {

bool gInitialised = false;

// Ten words and a 4-byte real make 24 bytes, the stride TransferScale uses between ranges. Gain is
// a double in memory but a short real in the file, so writing it narrows it.
void Range(int32_t at, ScaleRange& r) {
  uint16_t* words[10] = {&r.SwitchBitsA, &r.SwitchBitsB, &r.Dac12Reg17, &r.Dac8Reg0,
                         &r.Dac8Reg1,    &r.Dac8Reg2,    &r.Dac8Reg3,   &r.SwitchBitsC,
                         &r.Dac12Reg18,  &r.Dac12Reg19};
  for (int32_t i = 0; i < 10; ++i) ByteOrder::Word(at + 2 * i, words[i]);
  ByteOrder::RealAsLongReal(at + 20, &r.Gain);
}

void FilterEntry(int32_t at, FilterCalEntry& e) {
  // An entry takes 10 bytes; the one at offset 1 is skipped so that the reals start on an even
  // offset.
  ByteOrder::Byte(at, &e.SwitchBit);
  ByteOrder::RealAsLongReal(at + 2, &e.FactorA);
  ByteOrder::RealAsLongReal(at + 6, &e.FactorB);
}

void OffsetTable(int32_t at, OffsetRangeTable& t) {
  // The layout is 208 bytes long, so a table at 250 ends where the next begins, at 458. A change
  // in the entry count would shift every later offset in TransferScale.
  ByteOrder::Short(at, &t.LastIndex);
  ByteOrder::Short(at + 2, &t.CurrentIndex);
  for (int32_t i = 0; i < 32; ++i) ByteOrder::Short(at + 4 + 2 * i, &t.Codes[i]);
  ByteOrder::RealAsLongReal(at + 68, &t.MaxDac);
  ByteOrder::RealAsLongReal(at + 72, &t.MinDac);
  ByteOrder::RealsAsLongReals(at + 76, t.Offsets, 32);
  ByteOrder::Word(at + 204, &t.ChosenDac);
  ByteOrder::Word(at + 206, &t.ChosenCode);
}

void FactorTable(int32_t at, FactorRangeTable& t) {
  // Same pattern as OffsetTable with 16 entries, 112 bytes in all: 458 + 112 = 570.
  ByteOrder::Short(at, &t.LastIndex);
  ByteOrder::Short(at + 2, &t.CurrentIndex);
  for (int32_t i = 0; i < 16; ++i) ByteOrder::Short(at + 4 + 2 * i, &t.Codes[i]);
  ByteOrder::RealAsLongReal(at + 36, &t.MaxDac);
  ByteOrder::RealAsLongReal(at + 40, &t.MinDac);
  ByteOrder::RealsAsLongReals(at + 44, t.Factors, 16);
  ByteOrder::Word(at + 108, &t.ChosenDac);
  ByteOrder::Word(at + 110, &t.ChosenCode);
}

// The one write buffer of both file writers.
std::vector<uint8_t>& WriteBuffer() {
  // Sized for the C-fast file, so the scale file must not be larger than that.
  static std::vector<uint8_t> b(size_t(kCFastFileSize), 0);
  return b;
}

void SetStatus(uint8_t s) { Korv4Init::SetInitError(s); }

// Negative values pass; only zero, infinities and NaN are refused.
bool Usable(double x) { return std::isfinite(x) && x != 0; }

template <typename T>
void ClampIndices(T& t, int16_t last) {
  // LastIndex is limited first because it then bounds CurrentIndex. With last 31, a stored pair of
  // 40 and 35 becomes 31 and 31.
  if (t.LastIndex < 0) t.LastIndex = 0;
  if (t.LastIndex > last) t.LastIndex = last;
  if (t.CurrentIndex < 0) t.CurrentIndex = 0;
  if (t.CurrentIndex > t.LastIndex) t.CurrentIndex = t.LastIndex;
}

bool FactorsUsable(const FactorRangeTable& t) {
  // Checks just the entries in use, up to and including LastIndex. LastIndex must already be
  // clamped, or the loop could run past the 16 factors.
  for (int32_t i = 0; i <= t.LastIndex; ++i)
    if (!Usable(t.Factors[i])) return false;
  return true;
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ByteOrder::InitModule();
  FileHeader::InitModule();
}

// The offsets are the file format and must stay fixed. fixUps is meant for reading; the writer
// passes false and stores the values as they are. Both callers here also pass withDate false: on
// reading, the date comes from the file header instead.
void TransferScale(ScaleRecord& r, bool fixUps, bool withDate) {
  for (int32_t i = 0; i < 3; ++i) Range(24 * i, r.Ranges[i]);
  ByteOrder::RealsAsLongReals(72, r.CSlowInjection, 4);
  ByteOrder::RealsAsLongReals(88, r.CSlowFullScale, 4);
  ByteOrder::RealAsLongReal(104, &r.CCStimScale[0]);
  ByteOrder::RealAsLongReal(108, &r.CCStimScale[1]);
  FilterEntry(112, r.Filter2Cal[0]);
  FilterEntry(122, r.Filter2Cal[1]);
  ByteOrder::RealsAsLongReals(132, r.CFastTau, 16);
  double* scales[11] = {&r.CFastDacScale,    &r.CSlowDacScale,      &r.GSeriesDacScale,
                        &r.RsGScale,         &r.RsFractionDacScale, &r.LeakScale,
                        &r.ExtStimSlope,     &r.ExtStimZero,        &r.HoldingDacScale,
                        &r.HoldingDacZero,   &r.StimScale};
  for (int32_t i = 0; i < 11; ++i) ByteOrder::RealAsLongReal(196 + 4 * i, scales[i]);
  ByteOrder::Word(240, &r.CFastDac8Normal);
  ByteOrder::RealAsLongReal(242, &r.Spare1);
  ByteOrder::RealAsLongReal(246, &r.Spare2);
  OffsetTable(250, r.CSlowTable);
  FactorTable(458, r.RSeriesTable);
  OffsetTable(570, r.CFastTable1);
  OffsetTable(778, r.CFastTable2);
  FactorTable(986, r.RsGTable);
  FactorTable(1098, r.LeakTable);
  FactorTable(1210, r.SpareTable);
  ByteOrder::Short(1322, &r.DaOffsetVC);
  // These four values are not adjacent in the record, hence a list of offsets in index order; the
  // CCGainDac values below are scattered in the same way.
  const int32_t daCc[4] = {1324, 1326, 1356, 1416};
  for (int32_t i = 0; i < 4; ++i) ByteOrder::Short(daCc[i], &r.DaOffsetCC[i]);
  ByteOrder::Short(1328, &r.AdOffset);
  ByteOrder::Char(1330, &r.BoardVersion);
  ByteOrder::Byte(1331, &r.Reserved1);
  ByteOrder::Bytes(1332, r.Serial, 6);
  ByteOrder::RealsAsLongReals(1338, r.SpareFactors, 3);
  const int32_t ccGain[4] = {1350, 1352, 1354, 1392};
  for (int32_t i = 0; i < 4; ++i) ByteOrder::Word(ccGain[i], &r.CCGainDac[i]);
  ByteOrder::RealsAsLongReals(1358, r.HoldingOffset, 3);
  ByteOrder::RealAsLongReal(1370, &r.VmonScale);
  ByteOrder::RealsAsLongReals(1374, r.SpareValues, 4);
  ByteOrder::Byte(1390, &r.FilterCalKind);
  ByteOrder::Byte(1391, &r.Reserved2);
  ByteOrder::RealAsLongReal(1394, &r.VmonOffset);
  if (withDate) ByteOrder::Bytes(kCalibDateAt, r.CalibDate, 16);
  ByteOrder::Word(1414, &r.CFastDac8Mode2);
  ByteOrder::Bytes(1418, r.Label, 16);
  ByteOrder::Short(1434, &r.YOptionDac);
  if (fixUps) {
    // Fills in defaults for values a stored record lacks. Entries 1 and 2 of CCGainDac are
    // replaced only when both are zero, so 0 and 1900 stay as they are; entry 3 is judged alone
    // and entry 0 gets no default.
    if (r.VmonScale == 0 || r.VmonScale == 1) r.VmonScale = 0.01;
    if (r.CCGainDac[1] == 0 && r.CCGainDac[2] == 0) r.CCGainDac[1] = r.CCGainDac[2] = 2048;
    if (r.CCGainDac[3] == 0) r.CCGainDac[3] = 2048;
  }
}

void TransferCFast(int32_t offset, CFastTable& table) {
  for (int32_t i = 0; i < kCFastValues; ++i) {
    // The value is loaded before the transfer for writing and stored after it for reading, so the
    // same loop works in both directions.
    float v = CFastValue(table, i);
    ByteOrder::Real(offset + 4 * i, &v);
    SetCFastValue(table, i, v);
  }
}

float CFastValue(const CFastTable& table, int32_t i) {
  float v;
  // Copies the bytes because the table is a raw byte array that need not be aligned for a float.
  // The index is not checked; it must be below kCFastValues.
  std::memcpy(&v, table.Bytes + 4 * i, 4);
  return v;
}

void SetCFastValue(CFastTable& table, int32_t i, float v) {
  std::memcpy(table.Bytes + 4 * i, &v, 4);
}

bool SanitiseScale(ScaleRecord& r) {
  // Clamping comes first, since FactorsUsable relies on it. SpareTable is clamped, but its factors
  // are not checked. Unusable values are reported with the same status as a wrong length.
  ClampIndices(r.CSlowTable, 31);
  ClampIndices(r.CFastTable1, 31);
  ClampIndices(r.CFastTable2, 31);
  ClampIndices(r.RSeriesTable, 15);
  ClampIndices(r.RsGTable, 15);
  ClampIndices(r.LeakTable, 15);
  ClampIndices(r.SpareTable, 15);
  bool ok = FactorsUsable(r.RSeriesTable) && FactorsUsable(r.RsGTable) &&
            FactorsUsable(r.LeakTable);
  for (const ScaleRange& g : r.Ranges) ok = ok && Usable(g.Gain);
  if (!ok) SetStatus(kWrongLength);
  return ok;
}

bool ScaleFromFileImage(uint8_t* image, int32_t length, ScaleRecord& record, int32_t recordSize,
                        const char* expectedSerial, char expectedLetter, char* serial,
                        char& letter) {
  if (serial) serial[0] = '\0';
  letter = 0;
  if (recordSize < AmplDefs::kScaleRecordSize) {
    SetStatus(kBlockTooSmall);
    return false;
  }
  if (!image || length <= FileHeader::kSize - 1) {
    SetStatus(kWrongLength);
    return false;
  }
  // Clearing precedes the header check because that check writes CalibDate into the record. The
  // two size checks above return with the record untouched; later failures do not.
  std::memset(&record, 0, sizeof record);
  int32_t offset = 0, recordLength = 0;
  uint16_t format = 0;
  bool swapped = false;
  const int32_t header = FileHeader::Check(image, length, kScaleId, record.CalibDate,
                                           int32_t(sizeof record.CalibDate) - 1, offset,
                                           recordLength, format, swapped);
  if (header != FileHeader::kValid) {
    HeaderErrorCode(header);
    return false;
  }
  if (recordLength != kRecordSize && recordLength != kOldRecordSize &&
      recordLength != kOldestRecordSize) {
    SetStatus(kWrongLength);
    return false;
  }
  // Fields beyond a shorter stored record read as zero.
  std::vector<uint8_t> stored(size_t(kRecordSize), 0);
  std::memcpy(stored.data(), image + offset, size_t(recordLength));
  const int32_t mode = swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative;
  ByteOrder::Select(stored.data(), mode);
  char s[8] = {};
  // Letter and serial are read ahead of the full transfer, so the caller receives them even when
  // the comparison below rejects the file. The caller's serial buffer needs 7 bytes: six
  // characters and the terminating zero.
  ByteOrder::Char(1330, &letter);
  ByteOrder::Bytes(1332, s, 6);
  ByteOrder::Reset();
  if (serial) std::memcpy(serial, s, 7);
  // A null or empty expected serial skips the comparison. A record with a serial is judged by that
  // alone; the letter decides only when the stored serial is empty.
  if (expectedSerial && expectedSerial[0]) {
    if (s[0] && std::strncmp(s, expectedSerial, 6) != 0) {
      SetStatus(9);
      return false;
    }
    if (!s[0] && letter != expectedLetter) {
      SetStatus(10);
      return false;
    }
  }
  ByteOrder::Select(stored.data(), mode);
  TransferScale(record, true, false);
  ByteOrder::Reset();
  for (double& f : record.SpareFactors)
    if (f == 0) f = 1;
  return SanitiseScale(record);
}

void ScaleToFileImage(ScaleRecord& record, uint8_t*& image, int32_t& length) {
  std::vector<uint8_t>& b = WriteBuffer();
  // The caller's record is changed: its serial is replaced by the current one. Clearing it first
  // keeps characters of a longer old serial from remaining behind a shorter new one.
  std::memset(record.Serial, 0, sizeof record.Serial);
  const char* serial = AmplTypes::Description().CurrentSerial;
  std::memcpy(record.Serial, serial, strnlen(serial, 7));
  std::memset(b.data(), 0, size_t(kScaleFileSize));
  ByteOrder::Select(b.data() + FileHeader::kSize, ByteOrder::kWriteNative);
  TransferScale(record, false, false);
  ByteOrder::Reset();
  FileHeader::Write(kScaleId, b.data(), kRecordSize, kScaleFileSize, 0);
  image = b.data();
  length = kScaleFileSize;
}

bool CFastFromFileImage(uint8_t* image, int32_t length, CFastTable& table, int32_t tableSize) {
  if (tableSize < kCFastSize) {
    SetStatus(kBlockTooSmall);
    return false;
  }
  if (!image || length <= FileHeader::kSize - 1) {
    SetStatus(kWrongLength);
    return false;
  }
  std::memset(&table, 0, sizeof table);
  int32_t offset = 0, recordLength = 0;
  uint16_t format = 0;
  bool swapped = false;
  char date[16] = {};
  const int32_t header = FileHeader::Check(image, length, kCFastId, date, 15, offset,
                                           recordLength, format, swapped);
  if (header != FileHeader::kValid) {
    HeaderErrorCode(header);
    return false;
  }
  // Shorter tables are accepted, and the values they lack read as zero. The date from the header
  // is not passed on.
  if (recordLength > kCFastSize) {
    SetStatus(kWrongLength);
    return false;
  }
  std::vector<uint8_t> stored(size_t(kCFastSize), 0);
  std::memcpy(stored.data(), image + offset, size_t(recordLength));
  ByteOrder::Select(stored.data(), swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
  TransferCFast(0, table);
  ByteOrder::Reset();
  return true;
}

void CFastToFileImage(CFastTable& table, uint8_t*& image, int32_t& length) {
  // Overwrites the image from an earlier ScaleToFileImage, as both use this buffer.
  std::vector<uint8_t>& b = WriteBuffer();
  std::memset(b.data(), 0, size_t(kCFastFileSize));
  ByteOrder::Select(b.data() + FileHeader::kSize, ByteOrder::kWriteNative);
  TransferCFast(0, table);
  ByteOrder::Reset();
  FileHeader::Write(kCFastId, b.data(), kCFastSize, kCFastFileSize, 0);
  image = b.data();
  length = kCFastFileSize;
}

void HeaderErrorCode(int32_t result) {
  // Results 1 to 3 become 15 to 17, 4 and 5 become 30 and 31, and anything else 33. Every path
  // sets an error, so call this only after comparing the result with kValid.
  switch (result) {
    case 1: SetStatus(15); break;
    case 2: SetStatus(16); break;
    case 3: SetStatus(17); break;
    case 4: SetStatus(30); break;
    case 5: SetStatus(31); break;
    default: SetStatus(33); break;
  }
}

}  // namespace Korv4Scale
