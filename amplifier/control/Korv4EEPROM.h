// The amplifier's page EEPROM as table store: page 0 holds the version string behind
// "EEPROM_Korv"; each amplifier of a unit has a SCALE block (4096 bytes, 16 pages) and a CFAST
// block (10240 bytes, 40 pages). A block is a 32-byte header (ID text, byte sum, order byte)
// and the stored record. Every access selects the current amplifier's EEPROM around the
// transfer. Core thread only.
#pragma once

#include <cstdint>

#include "amplifier/control/AmplDefs.h"

namespace Korv4EEPROM {

constexpr int32_t kScaleBlock = 4096;
constexpr int32_t kCFastBlock = 10240;
constexpr int32_t kBlockHeader = 32;
constexpr int32_t kMsgHigh = 255;
constexpr const char* kScaleBlockId = "KorvScaleID";
constexpr const char* kCFastBlockId = "KorvCFastID";
constexpr const char* kVersionId = "EEPROM_Korv";
// Order bytes of an erased block.
constexpr uint8_t kScaleErased = 0xFF;
constexpr uint8_t kCFastErased = 0xAD;

void InitModule();

bool TablesInEeprom();
bool HasLargeEeprom();
// First page of the current amplifier's SCALE (extended when the extended stimulus range is in
// use) or CFAST block.
int32_t TablePage(bool cfast);
void SelectEeprom(bool on);

// The working tables of the current amplifier; msg (kMsgHigh + 1 characters) says what failed.
bool ReadScale(char* msg);
bool ReadCFast(char* msg);
bool WriteScale(char* msg);
bool WriteCFast(char* msg);

// The stored blocks, built little-endian (block has kScaleBlock / kCFastBlock bytes).
void BuildScaleBlock(ScaleRecord& record, uint8_t* block);
void BuildCFastBlock(CFastTable& table, uint8_t* block);

// The version string (dst has high + 1 characters): from the page EEPROM (kind 2), else from
// the small EEPROM (kind 1; an erased chip gives an empty string), else false (kind 0).
bool ReadVersionString(char* dst, int32_t high, bool slow);
bool ReadLargeVersion(char* dst, int32_t high);
bool StoreLargeVersion(const char* text, int32_t high);
// The version string into the page EEPROM (large: kind 2) or the small EEPROM (kind 1, one
// terminating zero), written and read back; the EEPROM kind follows the chip written.
bool StoreVersionString(const char* text, int32_t high, bool large);
// The board version text of the current amplifier into the EEPROM of its kind.
bool WriteBoardVersion(const char* text, int32_t high, bool kind2);

}  // namespace Korv4EEPROM
