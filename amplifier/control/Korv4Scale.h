// The stored forms of the calibration tables: the SCALE record (2048 bytes stored, fields as
// 32-bit floats and 16-bit words at fixed offsets; older files hold 1370 or 1322 bytes of it)
// and the C-fast table (2307 floats, 9228 bytes), each as a file behind the 282-byte file
// header or as a block in the amplifier's EEPROM. Stored forms are little-endian; a
// big-endian file or block is read byte-swapped. Failures set the initialisation status
// (Korv4Init::InitError). Core thread only.
#pragma once

#include <cstdint>

#include "amplifier/control/AmplDefs.h"

namespace Korv4Scale {

constexpr int32_t kRecordSize = 2048;          // stored SCALE record
constexpr int32_t kOldRecordSize = 1370;       // without VmonScale and what follows
constexpr int32_t kOldestRecordSize = 1322;    // without DaOffsetVC and what follows
constexpr int32_t kCFastValues = 2307;
constexpr int32_t kCFastSize = 4 * kCFastValues;  // 9228
constexpr int32_t kScaleFileSize = 282 + kRecordSize;  // 2330
constexpr int32_t kCFastFileSize = 282 + kCFastSize;   // 9510
constexpr int32_t kCalibDateAt = 1398;
constexpr const char* kScaleId = "KORV4-Scale";
constexpr const char* kCFastId = "KORV4-CFast";

// Status codes of the table loaders (shared with initialisation).
constexpr uint8_t kBlockTooSmall = 15;
constexpr uint8_t kWrongLength = 16;
constexpr uint8_t kWrongId = 17;

void InitModule();

// Moves every SCALE field between record and the image that ByteOrder::Select made current.
// Reading with fixUps repairs fields that older calibrations left zero; withDate includes
// CalibDate (the EEPROM form).
void TransferScale(ScaleRecord& record, bool fixUps, bool withDate);
void TransferCFast(int32_t offset, CFastTable& table);

// The C-fast table's values (floats in memory).
float CFastValue(const CFastTable& table, int32_t i);
void SetCFastValue(CFastTable& table, int32_t i, float v);

// Range tables come from files and the EEPROM: indices are brought inside their tables, and a
// zero (or non-finite) gain or range factor, which every later lookup would divide by, is
// refused with status 16.
bool SanitiseScale(ScaleRecord& record);

bool ScaleFromFileImage(uint8_t* image, int32_t length, ScaleRecord& record, int32_t recordSize,
                        const char* expectedSerial, char expectedLetter, char* serial,
                        char& letter);
// The image lies in one shared write buffer (large enough for a CFAST file); valid until the
// next call of either writer.
void ScaleToFileImage(ScaleRecord& record, uint8_t*& image, int32_t& length);
bool CFastFromFileImage(uint8_t* image, int32_t length, CFastTable& table, int32_t tableSize);
void CFastToFileImage(CFastTable& table, uint8_t*& image, int32_t& length);

// File-header result (FileHeader::Check) to status: 1 -> 15, 2 -> 16, 3 -> 17, 4 -> 30,
// 5 -> 31, any other -> 33.
void HeaderErrorCode(int32_t result);

}  // namespace Korv4Scale
