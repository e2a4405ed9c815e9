#pragma once
// The interface board's sound output as the sound service sees it: two analog
// outputs, one setting the pitch and one the level of the board's tone.
// The interface driver serves the three calls once it is installed (UseOutputs); until
// then a simulated board records every output voltage written and can be told to fail its
// writes.
#include <cstdint>
#include <vector>

namespace BoardSound {

struct VoltageWrite {
    int output;    // 0 pitch, 1 level
    double volts;  // after limiting to 0..5 V
};

constexpr int32_t kNotOpen = -6;

// True while a board device is open.
bool IsOpen();
// Sets the tone: output 0 = (frequency - 200) / 3800 * 5 V, output 1 = 5 - 5 * level V,
// each limited to 0..5 V, in this order. -6 without an open board; otherwise the
// first failing write's status (output 1 is not written when output 0 fails), else 0.
int32_t SetSoundOutput(double frequency, double level);
// Silences a tone that was set (0 V and 5 V); 0 at once when none is set.
int32_t StopSound();

// The interface driver's outputs; null: the simulated board again.
struct Outputs {
    bool (*isOpen)();
    int32_t (*setSoundOutput)(double frequency, double level);
    int32_t (*stopSound)();
};
void UseOutputs(const Outputs* outputs);

// Control of the simulated board.
void SetOpen(bool open);
// The next `count` output writes fail with `status` (a positive code); count < 0: all of them.
void FailWrites(int32_t status, int count);
std::vector<VoltageWrite> Writes();
// Every output write tried since the last ClearWrites, failed ones included.
int WriteAttempts();
void ClearWrites();
bool ToneSet();

// The tone last asked for (frequency in Hz, level 0..1), as the caller asked it, before the
// board's mapping and limits; frequency -1 until a tone was asked for since ClearWrites.
struct ToneRequest {
    double frequency = -1;
    double level = 0;
};
ToneRequest LastRequest();

}  // namespace BoardSound
