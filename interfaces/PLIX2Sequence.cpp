/*
 * Turns lists of channel numbers into the 16-bit entries, channel counts and control byte that a
 * unit repeats once per frame, and lays the result out as the 512-byte command block a unit
 * receives. Encoding comes first: the block builder copies a finished sequence and checks nothing
 * itself. The chunk helper uses the same channel counts to size data-port transfers.
 */
#include <cstring>

#include "interfaces/PLIX2Registers.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Output numbers 0..7 become codes 7 (none), 0..6.
bool OutputCode(int output, uint16_t* code) {
  if (output < 0 || output > 7) return false;
  *code = uint16_t(output == 0 ? 7 : output - 1);
  return true;
}

}  // namespace

// Each entry packs input A in bits 0-2, input B in bits 3-5, the digital inputs in bits 6 and 7,
// and the two outputs from bits 8 and 12. Inputs 3 and 4 with outputs 1 and 0 give 5 | 5 << 3 | 0
// << 8 | 7 << 12 = 0x702D.
int PLIX2EncodeSequence(int entries, const int inputsA[8], const int inputsB[8],
                        const int outputsA[8], const int outputsB[8], int interval, int trigger,
                        PLIX2Sequence* out) {
  if (entries < 1 || entries > 8) return 28;
  if (interval < entries) return 27;
  PLIX2Sequence s;
  s.entries = entries;
  bool multiplexed = false, direct = false;
  for (int k = 0; k < 8; ++k) s.entry[k] = PLIX2Reg::kEmptyEntry;
  for (int k = 0; k < entries; ++k) {
    uint16_t e = 0;
    switch (inputsA[k]) {
      case 0: break;
      case 1: e |= 4; break;
      case 3: e |= 5; break;
      case 5: e |= 6; break;
      case 7: e |= 7; break;
      case 10: e |= 0x40; break;
      case 11: e |= 0x80; break;
      default: return 28;
    }
    switch (inputsB[k]) {
      case 0: break;
      case 2: e |= 4 << 3; break;
      case 4: e |= 5 << 3; break;
      case 6: e |= 6 << 3; break;
      case 8:
        // Both AD 7 variants encode as 7; one control bit tells them apart for the whole sequence,
        // so they cannot be mixed even across entries.
        if (direct) return 2;
        multiplexed = true;
        e |= 7 << 3;
        break;
      case 9:
        if (multiplexed) return 2;
        direct = true;
        e |= 7 << 3;
        break;
      case 10: e |= 0x40; break;
      case 11: e |= 0x80; break;
      default: return 28;
    }
    s.inputChannels += (inputsA[k] != 0) + (inputsB[k] != 0);
    uint16_t a = 0, b = 0;
    if (!OutputCode(outputsA[k], &a) || !OutputCode(outputsB[k], &b)) return 28;
    e |= uint16_t(a << 8) | uint16_t(b << 12);
    s.outputChannels += (outputsA[k] != 0) + (outputsB[k] != 0);
    s.entry[k] = e;
  }
  if (trigger == 0)
    s.controlByte = PLIX2Reg::kCtlInternalTrigger;
  else if (trigger == 1)
    s.controlByte = PLIX2Reg::kCtlExternalTrigger;
  else
    return 31;
  if (multiplexed) s.controlByte |= PLIX2Reg::kCtlAd7Multiplexer;
  // Interval 10 with 4 entries gives a frame interval of 7; interval 4 leaves it 0 and the counter
  // off.
  if (interval > entries) {
    s.controlByte |= PLIX2Reg::kCtlIntervalCounter;
    s.frameInterval = interval - entries + 1;
  }
  *out = s;
  return 0;
}

// Three channels need 24 bytes per group, so a chunk is 16384 - 16 = 16368 bytes.
int PLIX2ChunkBytes(int channels) {
  if (channels <= 0) return 16384;
  return 16384 - 16384 % (channels * 8);
}

void PLIX2BuildCommandBlock(uint8_t block[512], uint32_t readBytes, uint32_t writeBytes,
                            const PLIX2Sequence& sequence, uint32_t sequenceCount) {
  memset(block, 0, 512);
  Put32(block + PLIX2Reg::kCmdReadSize, readBytes);
  Put32(block + PLIX2Reg::kCmdWriteSize, writeBytes);
  Put16(block + PLIX2Reg::kCmdFrameInterval, uint32_t(sequence.frameInterval));
  // The board takes the entries last first.
  for (int k = 0; k < 8; ++k) Put16(block + 24 - 2 * k, sequence.entry[k]);
  Put32(block + PLIX2Reg::kCmdSequenceCount, sequenceCount);
  block[PLIX2Reg::kCmdControl] = sequence.controlByte;
}
