// The KORV 3's command and status words: every setting is one 16-bit word merged into the
// interface board's digital output (bits 0 to 4 and 8 stay with their other users), and the
// amplifier reports its filter, gain range and step, mode and remote state in a 16-bit status
// word on the digital input. The Omra3 variant mirrors output bit 8 in status bit 9.
#pragma once

#include <cstdint>

namespace Korv3Bits {

constexpr int32_t kFilterCodes = 12;  // 0..11, 11 the 100 kHz bandwidth
constexpr int32_t kGainCodes = 19;    // 0..18; 6 and 13 name no gain
constexpr int32_t kUnknownMode = 6;
// Status bits.
constexpr uint16_t kFilterMask = 0x7800, kGainMask = 0x1F, kModeMask = 0xE0, kRemoteBit = 0x400,
                   kMirrorBit = 0x200;
// Digital output bits that belong to other users.
constexpr uint16_t kOtherUsers = 0x011F;

uint16_t FilterWord(int32_t code);  // codes outside 0..10: the 100 kHz word
double FilterHz(int32_t code);
// The step word and the range word of a gain; false (words 0) for a code with no gain.
bool GainWords(int32_t code, uint16_t& step, uint16_t& range);
double Gain(int32_t code);  // V/A; 0 for a code with no gain
// The word of a mode 0..5 (TEST, SEARCH, VC, CC, CC+Comm, CCFast); false for any other.
bool ModeWord(int32_t mode, uint16_t& word);
const char* ModeName(int32_t mode);  // "" for an unknown mode
uint16_t RemoteWord(bool on);

int32_t FilterCodeFromStatus(uint16_t status);
int32_t GainCodeFromStatus(uint16_t status);
int32_t ModeFromStatus(uint16_t status);  // 6 unknown
bool RemoteFromStatus(uint16_t status);
// The current-monitor scale of a status word (A/V): 1 / the decoded gain.
double GainScale(uint16_t status);
// The current-clamp stimulus scale of a gain code (A/V).
double CcStimScale(int32_t code);

// The output word a command leaves: the other users' bits of `output`, the command's others.
uint16_t Merge(uint16_t output, uint16_t word);
// The command merged into the board's digital output word, strobed out on channel 8 at once.
bool PortWrite(uint16_t word);

}  // namespace Korv3Bits
