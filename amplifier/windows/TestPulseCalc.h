#pragma once
// The arithmetic of the test pulse, apart from the window: pulse geometry and waveforms, the
// conversion of the raw responses, the resistance from a step response, the readout texts,
// the test-trigger rules and the zap buffer. Plain functions without state, so that the
// window's cycle and the tests share one copy.
#include <QtCore/QByteArray>
#include <cstdint>
#include <vector>

namespace TestPulseCalc {

constexpr int32_t kMaxPoints = 1000;
constexpr int32_t kZapSamples = 100;

// Pulse modes of the window (`mode`) and the rows of its pulse-mode list.
enum Mode : uint8_t { ModeNone = 0, ModeSingle = 1, ModeDouble = 2, ModeRamp = 3, ModeSeries = 4 };
int32_t RowOfMode(int32_t mode);
int32_t ModeOfRow(int32_t row);
// "TestShape" from the settings file: a byte outside the known modes is no mode at all.
uint8_t ClampShape(int32_t stored);

// What a pulse asks of the board before the board has chosen its interval.
struct Geometry {
    int32_t divisions = 1;
    int32_t pointsAsked = kMaxPoints;
    int32_t pointsKept = kMaxPoints;
    double duration = 0;
    bool daOutput = false;
};
// shape: 1 Single, 2 Double, 3 Ramp, 0 none; pulseDuration: the duration box in seconds.
Geometry GeometryOf(bool noise, int32_t shape, bool withDa, double pulseDuration);

// After the board's interval: points, the whole duration and the segment length.
struct Timing {
    int32_t points = 0;
    double duration = 0;
    int32_t segment = 0;
};
Timing TimingOf(const Geometry& g, double interval);

// Writes the DA samples of one amplifier: base everywhere, then the shape over it.
void FillWaveform(int16_t* buffer, int32_t points, int32_t segment, int32_t shape, int16_t base,
                  int16_t high, int16_t low, bool daOutput);

// responses = (samples + offset) * factor: the offset is in AD counts, applied before
// scaling, so that it shifts the trace by offset * factor in the trace's own unit.
void ConvertResponses(const int16_t* samples, float* responses, int32_t n, double factor,
                      double offsetCounts);

// The sample ranges of a step response whose means give base and level.
struct Windows {
    int32_t baseFirst = 0, baseCount = 0;
    int32_t levelFirst = 0, levelCount = 0;
};
Windows WindowsOf(int32_t segment);
double Mean(const float* data, int32_t first, int32_t count);
// The mean of the finite values among count values from first; NaN when there is none.
double MeanFinite(const float* data, int32_t first, int32_t count);

// The resistance from one step response (base b, level l, amplitude A in V or A, leak
// conductance G). family: the amplifier family code; mainCurrent: the measured channel is the
// current amplifier's main current monitor. R is 0 on failure.
bool ComputeRmemb(double b, double l, double amplitude, double leak, int32_t measured,
                  int32_t voltageAd, int32_t currentAd, bool mainCurrent, bool currentClamp,
                  uint8_t family, double& r);

// "---" for no value; else the engineering text with a blank before the prefix and the unit.
QByteArray ReadoutText(double value, const char* unit);
QByteArray ResistanceText(double ohms);
QByteArray NoiseText(double amperes);
extern const char* const kNoValue;

// Test trigger. n: configured amplifiers, m: amplifiers of the second unit.
int16_t AmplifierChannels(int32_t n, int32_t m, const std::vector<bool>& enabled);
bool TriggerChannelFree(int32_t n, int32_t m, int16_t channel);
// Mode 3: the digital word with the bit set (amplitude above 0) or taken away (else).
int16_t DigitalTriggerValue(uint16_t word, uint16_t bit, double amplitude);
// The number of samples the trigger is active: about 1 ms for pulses of 1 ms and more.
int32_t TriggerActiveLength(double pulseDuration, double interval, int32_t points);

// The zap: its sample interval and the number of samples at the zap level.
struct ZapPlan {
    double interval = 0;
    int32_t zapSamples = 0;
};
ZapPlan PlanZap(double duration, double minInterval, double maxInterval);
void FillZap(int16_t* buffer, const ZapPlan& plan, int16_t zapLevel, int16_t holdingLevel);

// Sound: the last word of an event text read as a number with an optional SI prefix, cut
// toward zero; false when it is no number or negative.
bool SoundValue(const QByteArray& eventText, int32_t& value);
// The last blank-separated word of an event text.
QByteArray LastWord(const QByteArray& eventText);
// The amplifier number that a key or object name ends with (1..n), or 0.
int32_t TrailingAmplifier(const QByteArray& name, int32_t n);

}  // namespace TestPulseCalc
