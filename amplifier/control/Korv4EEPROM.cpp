/*
 * Moves the scale table, the CFast table and the version text between the working storage and the
 * amplifier's EEPROM. Reading a table goes from the pages through the header and sum check into a
 * record in the byte order the header shows; writing builds the block in memory first and sends it
 * whole. The page EEPROM is selected before a transfer and deselected after it, on failure too.
 * The version functions try the page EEPROM first, then the small one, and leave in the working
 * state which kind answered. That kind, with the selector position, then decides whether tables
 * are looked for in the EEPROM.
 */
#include "amplifier/control/Korv4EEPROM.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/YelmEEPROM.h"
#include "base/ArrayPrims.h"
#include "base/ByteOrder.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"

namespace Korv4EEPROM {

namespace {

bool gInitialised = false;
// Highest index of an error text, so the buffers have 128 characters.
constexpr int32_t kErrorHigh = 127;
constexpr int32_t kChipType = 1;

KorvState& S() { return KorvStorage::WorkingState(); }

// Joins two texts and cuts the result at kMsgHigh characters. A null msg is ignored; any other
// must hold kMsgHigh + 1 characters, whatever the length of the text.
void SetMsg(char* msg, const char* a, const char* b = "") {
  if (msg) std::snprintf(msg, size_t(kMsgHigh) + 1, "%s%s", a, b);
}

// In the stored block the ID takes bytes 0 to 15, the sum 16 to 19 and the order byte 20. Bytes 21
// to 31 stay zero, and the record starts at 32.
struct BlockHeader {
  char id[16];
  uint32_t sum;
  uint8_t order;
};

// Works on the block last given to ByteOrder::Select, so the caller selects before and resets
// after.
void HeaderFields(BlockHeader& h) {
  ByteOrder::Bytes(0, h.id, 16);
  ByteOrder::Card(16, &h.sum);
  ByteOrder::Byte(20, &h.order);
}

bool ReadBlock(int32_t page, uint8_t* block, int32_t size, char* error) {
  SelectEeprom(true);
  const bool ok = YelmEEPROM::ReadPages(page, block, size, Korv4Board::SetEepromLine, kChipType,
                                        S().EepromPort, S().CommandPort, error, kErrorHigh);
  SelectEeprom(false);
  return ok;
}

// A successful write leaves msg empty, so an older text does not survive in it.
bool WriteBlock(int32_t page, const uint8_t* block, int32_t size, char* msg) {
  char error[kErrorHigh + 1] = {};
  SelectEeprom(true);
  const bool ok = YelmEEPROM::WritePages(page, block, size, Korv4Board::SetEepromLine,
                                         kChipType, S().EepromPort, S().CommandPort, error,
                                         kErrorHigh);
  SelectEeprom(false);
  SetMsg(msg, ok ? "" : error);
  return ok;
}

// Checks a block read from the EEPROM: erased marker, ID and byte sum. On success swapped tells
// the record's byte order.
bool CheckBlock(uint8_t* block, int32_t size, const char* id, uint8_t erased, const char* what,
                const char* notRecord, char* msg, bool& swapped) {
  BlockHeader h{};
  ByteOrder::Select(block, ByteOrder::kReadNative);
  HeaderFields(h);
  swapped = false;
  // The order byte is a single byte and reads the same in either order. The erased value must be
  // tested before the next step, which would otherwise take it for a swapped record.
  if (h.order == erased) {
    ByteOrder::Reset();
    SetMsg(msg, what, "is empty");
    return false;
  }
  // Any value other than 1 counts as swapped. The header is read again because the first pass took
  // the four sum bytes in the wrong order; a block that is no record at all then fails on its ID
  // or sum.
  if (h.order != 1) {
    swapped = true;
    ByteOrder::Select(block, ByteOrder::kReadSwapped);
    HeaderFields(h);
  }
  ByteOrder::Reset();
  // Ends the ID inside its 16 bytes, so that strcmp cannot run past the field when the block holds
  // foreign data.
  h.id[15] = 0;
  if (std::strcmp(h.id, id) != 0) {
    SetMsg(msg, what, notRecord);
    return false;
  }
  // The sum was formed with its own bytes zero, so they are cleared in the caller's block before
  // adding up. The stored value is already in h.sum.
  std::memset(block + 16, 0, 4);
  if (::SumBytes(block, size) != h.sum) {
    SetMsg(msg, what, "CRC error");
    return false;
  }
  return true;
}

// The sum is taken over the whole block with its own four bytes zero.
void FinishBlock(uint8_t* block, int32_t size) {
  // Must be the last step of building: a byte changed afterwards makes CheckBlock report a CRC
  // error.
  std::memset(block + 16, 0, 4);
  uint32_t sum = ::SumBytes(block, size);
  ByteOrder::Select(block, ByteOrder::kWriteNative);
  ByteOrder::Card(16, &sum);
  ByteOrder::Reset();
}

// Clears the whole block, so unused header bytes and the tail behind the record enter the sum as
// zeros.
void StartBlock(uint8_t* block, int32_t size, const char* id) {
  std::memset(block, 0, size_t(size));
  std::memcpy(block, id, std::strlen(id));
  // Order byte 1 is what CheckBlock takes as not swapped.
  block[20] = 1;
}

// Tests the shape only, two characters, a dash, three characters, a dash, as in "07-Mar-"; the
// day, month and year are not checked.
bool DateWellFormed(const char* d) { return std::strlen(d) > 6 && d[2] == '-' && d[6] == '-'; }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Korv4Scale::InitModule();
  YelmEEPROM::InitModule();
}

bool HasLargeEeprom() { return S().EepromKind == 2 && S().SelectorPosition == 0; }

bool TablesInEeprom() { return HasLargeEeprom() && !AmplTypes::Description().TablesFromDisk; }

// Scale (16 pages) and CFast (40 pages) alternate, hence the step of 56. For b = 1 the scale is at
// pages 60 to 75 and CFast at 76 to 115. With b up to 3 these end at page 227, and the extended
// scales follow from 228 in steps of 16.
int32_t TablePage(bool cfast) {
  const int32_t b = KorvControl::UnitLocalIndex(S().AmplifierNumber);
  if (cfast) return 56 * b + 20;
  if (S().ExtStimRangeOn || AmplTypes::Description().ExtStimRangeFixed) return 16 * b + 228;
  return 56 * b + 4;
}

// The board is addressed first, so the enable goes to the current amplifier. When switching on,
// the line is set low and the queued commands are flushed with a 50 ms wait before the transfer
// starts.
void SelectEeprom(bool on) {
  KorvControl::AddressBoard(S().AmplifierNumber);
  Korv4Board::SetEepromEnable(on);
  if (on) {
    Korv4Board::SetEepromLine(false);
    QUIBCache::FlushAndWait(0.05);
  }
}

void BuildScaleBlock(ScaleRecord& record, uint8_t* block) {
  StartBlock(block, kScaleBlock, kScaleBlockId);
  // The record is written behind the header. ByteOrder must be reset before FinishBlock, which
  // selects the block again from its start.
  ByteOrder::Select(block + kBlockHeader, ByteOrder::kWriteNative);
  Korv4Scale::TransferScale(record, false, true);
  ByteOrder::Reset();
  FinishBlock(block, kScaleBlock);
}

void BuildCFastBlock(CFastTable& table, uint8_t* block) {
  StartBlock(block, kCFastBlock, kCFastBlockId);
  ByteOrder::Select(block + kBlockHeader, ByteOrder::kWriteNative);
  Korv4Scale::TransferCFast(0, table);
  ByteOrder::Reset();
  FinishBlock(block, kCFastBlock);
}

// Everything is read into a local block and record; the working table is replaced only after the
// last check has passed.
bool ReadScale(char* msg) {
  SetMsg(msg, "");
  std::vector<uint8_t> block(size_t(kScaleBlock), 0);
  char error[kErrorHigh + 1] = {};
  if (!ReadBlock(TablePage(false), block.data(), kScaleBlock, error)) {
    SetMsg(msg, "Scale: ", error);
    return false;
  }
  bool swapped = false;
  if (!CheckBlock(block.data(), kScaleBlock, kScaleBlockId, kScaleErased,
                  "Reading Scale from EEPROM failed: ", "not a scale record.", msg, swapped))
    return false;
  ScaleRecord record;
  std::memset(&record, 0, sizeof record);
  // The byte order found in the header applies to the record too.
  ByteOrder::Select(block.data() + kBlockHeader,
                    swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
  Korv4Scale::TransferScale(record, true, true);
  ByteOrder::Reset();
  // The working table stays as it was when the block's tables are unusable.
  if (!Korv4Scale::SanitiseScale(record)) {
    SetMsg(msg, "Reading Scale from EEPROM failed: ", "not a scale record.");
    return false;
  }
  // DateWellFormed uses strlen, so the date needs its terminating zero first.
  record.CalibDate[sizeof record.CalibDate - 1] = 0;
  // An undated table stays undated: its age is unknown, and the EEPROM is written only on the
  // user's request.
  if (!DateWellFormed(record.CalibDate)) std::memset(record.CalibDate, 0, sizeof record.CalibDate);
  {
    // The lock covers just the copy, not the slow EEPROM transfer.
    KorvStorage::WriteLock lock;
    KorvStorage::WorkingScale() = record;
  }
  Korv4Init::SetScaleTableLoaded(true);
  return true;
}

// Unlike ReadScale this fills the working table directly, under the lock. The block is checked
// before that, so a failed read leaves the old table and the loaded flag as they were.
bool ReadCFast(char* msg) {
  SetMsg(msg, "");
  std::vector<uint8_t> block(size_t(kCFastBlock), 0);
  char error[kErrorHigh + 1] = {};
  if (!ReadBlock(TablePage(true), block.data(), kCFastBlock, error)) {
    SetMsg(msg, "CFast table: ", error);
    return false;
  }
  bool swapped = false;
  if (!CheckBlock(block.data(), kCFastBlock, kCFastBlockId, kCFastErased,
                  "Reading CFast table from EEPROM failed: ", "not a CFast record.", msg,
                  swapped))
    return false;
  {
    KorvStorage::WriteLock lock;
    CFastTable& table = KorvStorage::WorkingCFast();
    // Clears whatever the transfer does not set.
    std::memset(&table, 0, sizeof table);
    ByteOrder::Select(block.data() + kBlockHeader,
                      swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
    Korv4Scale::TransferCFast(0, table);
    ByteOrder::Reset();
  }
  Korv4Init::SetCFastTableLoaded(true);
  return true;
}

bool WriteScale(char* msg) {
  std::vector<uint8_t> block(size_t(kScaleBlock), 0);
  BuildScaleBlock(KorvStorage::WorkingScale(), block.data());
  return WriteBlock(TablePage(false), block.data(), kScaleBlock, msg);
}

bool WriteCFast(char* msg) {
  std::vector<uint8_t> block(size_t(kCFastBlock), 0);
  BuildCFastBlock(KorvStorage::WorkingCFast(), block.data());
  return WriteBlock(TablePage(true), block.data(), kCFastBlock, msg);
}

namespace {

void SetKind(uint8_t kind) {
  const KorvStorage::WriteLock lock;
  S().EepromKind = kind;
}

// Gives YelmEEPROM the board's small-EEPROM select as a callback.
void SelectSmall(bool on) { Korv4Board::SelectEEPROM(on); }

// The AD board's own EEPROM lines of the small-EEPROM read.
constexpr int32_t kSmallIn = 13, kSmallOut = 2;

// The small-EEPROM read as the AD board offers it: the version page on the board's own lines
// when the chip there is a page EEPROM, else the version text of the three-wire chip, both in
// the amplifier's chip-select mode and at the speed asked for.
bool ReadSmallVersion(char* dst, int32_t high, bool chipSelectMode, bool slow) {
  dst[0] = 0;
  uint8_t page[YelmEEPROM::kPageSize] = {};
  YelmEEPROM::SetLineMode(chipSelectMode, slow);
  // A page counts only if it begins with the version ID; a read that succeeds with other content
  // goes on to the three-wire read.
  const bool paged = YelmEEPROM::ReadPage(0, page, YelmEEPROM::kPageSize, SelectSmall, kChipType,
                                          kSmallIn, kSmallOut) &&
                     std::memcmp(page, kVersionId, std::strlen(kVersionId)) == 0;
  // The line mode is put back on both paths, before the result is looked at. ReadVersion below
  // gets mode and speed as arguments instead.
  YelmEEPROM::SetLineMode(true, false);
  if (paged) {
    // Takes at most 9 characters from byte 16, fewer if high is smaller, so the terminating zero
    // lands at dst[high] at the latest.
    const int32_t n = std::min<int32_t>(int32_t(strnlen(reinterpret_cast<char*>(page + 16), 9)),
                                        high);
    std::memcpy(dst, page + 16, size_t(n));
    dst[n] = 0;
    return true;
  }
  return YelmEEPROM::ReadVersion(dst, high, SelectSmall, chipSelectMode, slow, kChipType,
                                 kSmallIn, kSmallOut);
}

}  // namespace

bool ReadVersionString(char* dst, int32_t high, bool slow) {
  if (!dst || high < 0) return false;
  // The kind is set before each attempt, so on return it names the chip that answered, or 0 for
  // none.
  SetKind(2);
  if (ReadLargeVersion(dst, high)) return true;
  SetKind(1);
  YelmEEPROM::Reset();
  if (ReadSmallVersion(dst, high, AmplTypes::Description().CsEeprom != 0, slow)) return true;
  SetKind(0);
  return false;
}

// With a null dst this just tells whether page 0 carries the version ID.
bool ReadLargeVersion(char* dst, int32_t high) {
  if (dst && high >= 0) dst[0] = 0;
  uint8_t page[YelmEEPROM::kPageSize] = {};
  char error[kErrorHigh + 1] = {};
  if (!ReadBlock(0, page, YelmEEPROM::kPageSize, error)) return false;
  if (std::memcmp(page, kVersionId, std::strlen(kVersionId)) != 0) return false;
  if (dst && high >= 0) {
    const int32_t n = std::min<int32_t>(int32_t(strnlen(reinterpret_cast<char*>(page + 16), 8)),
                                        high);
    std::memcpy(dst, page + 16, size_t(n));
    dst[n] = 0;
  }
  return true;
}

// Builds page 0 from zeros, so bytes other than the ID and the text are overwritten with zero.
// high is the last index of text: with high = 5 at most 6 characters are stored, and never more
// than 8.
bool StoreLargeVersion(const char* text, int32_t high) {
  uint8_t page[YelmEEPROM::kPageSize] = {};
  std::memcpy(page, kVersionId, std::strlen(kVersionId));
  int32_t n = 0;
  while (text && n <= high && n < 8 && text[n]) ++n;
  if (n > 0) std::memcpy(page + 16, text, size_t(n));
  char msg[kMsgHigh + 1] = {};
  if (WriteBlock(0, page, YelmEEPROM::kPageSize, msg)) return true;
  ServiceHooks::Get().writeString("Writing version to large EEPROM failed: ");
  ServiceHooks::Get().writeString(msg);
  ServiceHooks::Get().writeLn();
  return false;
}

bool StoreVersionString(const char* text, int32_t high, bool large) {
  if (!text || high < 0) return false;
  if (large) {
    SetKind(2);
    return StoreLargeVersion(text, high);
  }
  SetKind(1);
  YelmEEPROM::Reset();
  // The same line mode and the same chip as the read: a page EEPROM on the board's own lines
  // keeps the text in its version page (the rest of the page stays), else the three-wire chip.
  YelmEEPROM::SetLineMode(AmplTypes::Description().CsEeprom != 0, false);
  uint8_t page[YelmEEPROM::kPageSize] = {};
  // The page is read first, both to learn which chip is there and to keep its other bytes for the
  // write.
  const bool paged = YelmEEPROM::ReadPage(0, page, YelmEEPROM::kPageSize, SelectSmall, kChipType,
                                          kSmallIn, kSmallOut) &&
                     std::memcmp(page, kVersionId, std::strlen(kVersionId)) == 0;
  bool ok = false;
  if (paged) {
    int32_t n = 0;
    while (n <= high && n < 8 && text[n]) ++n;
    // Clears 9 bytes, the longest text plus its zero, so a shorter text leaves no tail of the
    // older one.
    std::memset(page + 16, 0, 9);
    std::memcpy(page + 16, text, size_t(n));
    // Success needs the whole page to read back as written, not just the text.
    uint8_t back[YelmEEPROM::kPageSize] = {};
    ok = YelmEEPROM::WritePage(0, page, YelmEEPROM::kPageSize, SelectSmall, kChipType, kSmallIn,
                               kSmallOut) &&
         YelmEEPROM::ReadPage(0, back, YelmEEPROM::kPageSize, SelectSmall, kChipType, kSmallIn,
                              kSmallOut) &&
         std::memcmp(back, page, sizeof page) == 0;
  } else {
    ok = YelmEEPROM::WriteText(text, high, SelectSmall, true, kChipType, kSmallIn, kSmallOut);
  }
  YelmEEPROM::SetLineMode(true, false);
  return ok;
}

bool WriteBoardVersion(const char* text, int32_t high, bool kind2) {
  return StoreVersionString(text, high, kind2);
}

}  // namespace Korv4EEPROM
