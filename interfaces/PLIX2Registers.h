// The register map of a PLIX 2 unit's register file, and the channel sequence a unit
// repeats once per frame. Every register is a 512-byte block at a fixed offset; numbers
// are little-endian unless noted.
#pragma once

#include <cstdint>

namespace PLIX2Reg {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kAcquisitionCommand = 0x200000;  // command block + output samples (pulse)
constexpr uint32_t kDataPort = 0x400000;            // input samples read, output samples written
constexpr uint32_t kEepromWindow = 0x600000;        // 64 EEPROM bytes at the transfer address
constexpr uint32_t kSignature = 0x800000;           // "YELM", info location and length, versions
constexpr uint32_t kRecording = 0xA00000;           // read: status; write: control operation
constexpr uint32_t kSettings = 0xC00000;            // command block with sequence count 0
constexpr uint32_t kControlOutput = 0xE00000;       // 16-bit word, high byte first
constexpr uint32_t kTransferSize = 0x1200000;       // size, EEPROM address, unlock, port E

constexpr int kEepromBytes = 16384;
constexpr int kEepromBlock = 64;
constexpr int kDeviceInfoBytes = 352;  // the parsed part of the device-information record

// Recording control operations (byte 0) and status bits (byte 8).
constexpr uint8_t kOpReset = 3, kOpStart = 1, kOpStop = 2;
constexpr uint8_t kStatusUnderflow = 0x01, kStatusOverflow = 0x02, kStatusRunning = 0x04;

// Control byte bits the library sets.
constexpr uint8_t kCtlInternalTrigger = 0x02, kCtlExternalTrigger = 0x04,
                  kCtlIntervalCounter = 0x10, kCtlAd7Multiplexer = 0x20;

constexpr uint16_t kEmptyEntry = 0xFFFF;

// Command block offsets.
constexpr int kCmdReadSize = 0, kCmdWriteSize = 4, kCmdFrameInterval = 8, kCmdLastEntry = 10,
              kCmdSequenceCount = 26, kCmdControl = 34;

}  // namespace PLIX2Reg

// A unit's encoded channel sequence.
struct PLIX2Sequence {
  int entries = 0;
  uint16_t entry[8] = {};
  int inputChannels = 0;
  int outputChannels = 0;
  int frameInterval = 0;
  uint8_t controlByte = 0;
};

// Encodes up to 8 entries given in the library's channel numbering (inputs A: 0 none, 1,
// 3, 5, 7 AD 0/2/4/6, 10 user and 11 amplifier digital input; inputs B: 0, 2, 4, 6 AD
// 1/3/5, 8 AD 7 through the main-board multiplexer, 9 AD 7 direct, 10, 11; outputs: 0 none,
// 1-5 DA 0-4, 6 user and 7 amplifier digital output). interval is the frame period in board
// ticks, trigger 0 internal, 1 external. Returns 0, or 28 (entries or a channel number), 27
// (interval below the entries), 2 (both AD 7 variants), 31 (trigger); out is then untouched.
int PLIX2EncodeSequence(int entries, const int inputsA[8], const int inputsB[8],
                        const int outputsA[8], const int outputsB[8], int interval, int trigger,
                        PLIX2Sequence* out);

// Bytes per data-port chunk: whole groups of 4 frames of the given channels, at most 16384.
int PLIX2ChunkBytes(int channels);

// Fills a 512-byte command block.
void PLIX2BuildCommandBlock(uint8_t block[512], uint32_t readBytes, uint32_t writeBytes,
                            const PLIX2Sequence& sequence, uint32_t sequenceCount);
