// Bit-serial access to the amplifier's EEPROMs through the AD board. The amplifier has no data
// link for them: the clock, data and chip-select lines are bits of the sample words of one
// interface output channel, and the EEPROM's data output is one bit of an input channel. Each
// transfer is built as one block of output words and run as one stimulate-and-sample
// acquisition. Two kinds: the small three-wire EEPROM (128 x 8, 7-bit addresses) for texts,
// and the page EEPROM (24-bit addresses, 256-byte pages) for tables. On the PLIX 3 the page
// operations go to the interface driver. Core thread only; one transfer at a time.
//
// Every operation stops at the first error; the error code (ErrorCode) tells why:
// 1 not ready after a write, 2 a bad run, 3 board not open, 4 the run failed, 5 a page read
// back differs, 6 a text read back differs, 7 a page address not a multiple of 256 (or
// negative), 8 a page length above 256 (or not whole pages for WritePages/ReadPages).
#pragma once

#include <cstdint>

namespace YelmEEPROM {

// select(true) connects the amplifier's EEPROM to the lines, select(false) releases it.
using SelectProc = void (*)(bool on);

constexpr int32_t kMaxSamples = 8352;
constexpr int32_t kPageSize = 256;
constexpr int32_t kMaxText = 127;

void InitModule();

uint8_t ErrorCode();
// Error 0, interval 1e-5 s, run flag set, no samples, input bit and channels 0.
void Reset();
void Setup(bool pageMode, int32_t chipType, int32_t inputChannel, int32_t outputChannel);

// Small EEPROM. text has high + 1 characters.
bool ReadText(char* text, int32_t high, SelectProc select, int32_t chipType, int32_t inputChannel,
              int32_t outputChannel);
bool ReadName(char* name, int32_t high, SelectProc select, int32_t chipType,
              int32_t inputChannel, int32_t outputChannel);
bool WriteText(const char* text, int32_t high, SelectProc select, bool oneZero, int32_t chipType,
               int32_t inputChannel, int32_t outputChannel);
// The version text of the small EEPROM (as ReadName; empty from an erased chip), cut to high.
// chipSelectMode: the amplifier carries the chip-select EEPROM, enabled by the chip-select bit of
// every command word within the select procedure's bracket; without it the select procedure
// alone enables the chip and the words carry no chip-select bit. slow: every word is held four
// times as long as at the board's fastest rate.
bool ReadVersion(char* dst, int32_t high, SelectProc select, bool chipSelectMode, bool slow,
                 int32_t chipType, int32_t inputChannel, int32_t outputChannel);
// The line mode of the operations that follow, until Reset (chip-select mode and fast speed).
void SetLineMode(bool chipSelectMode, bool slow);

// Page EEPROM. length is a whole number of pages for the multi-page operations.
bool WritePages(int32_t firstPage, const uint8_t* data, int32_t length, SelectProc select,
                int32_t chipType, int32_t inputChannel, int32_t outputChannel, char* errorText,
                int32_t errorHigh);
bool ReadPages(int32_t firstPage, uint8_t* data, int32_t length, SelectProc select,
               int32_t chipType, int32_t inputChannel, int32_t outputChannel, char* errorText,
               int32_t errorHigh);
bool WritePage(int32_t address, const uint8_t* data, int32_t length, SelectProc select,
               int32_t chipType, int32_t inputChannel, int32_t outputChannel);
bool ReadPage(int32_t address, uint8_t* data, int32_t length, SelectProc select,
              int32_t chipType, int32_t inputChannel, int32_t outputChannel);

// Inner steps, exposed for the tests.
void Clear();
void Put(uint16_t word);
void Run();
int32_t SampleCount();
// The sample interval of the last set-up.
double SampleInterval();
// The words of the last block (each output on 2 samples).
const uint16_t* Samples();

}  // namespace YelmEEPROM
