#pragma once
// The self-test results of one KORV 4-family amplifier and probe position: every measured
// value with the pass limits the range file gave it, grouped as the tests measure and the
// protocol reports them. The records live in the core's memory only (they are no file format);
// the range file fills the limits, the tests the values, and the protocol file shows both.
#include <cstdint>

#include "interfaces/TestReport.h"

using TestValue = TestReport::TestValue;

// Gain as a ratio, Offset in volts, Noise in volts rms.
struct GainOffsetNoise {
    TestValue Gain, Offset, Noise;
};
// In volts.
struct MinMaxOffsetNoise {
    TestValue Max, Min, Offset, Noise;
};
// Fo in hertz.
struct FoQ {
    TestValue Fo, Q;
};
// Tau in seconds.
struct TauAmpBase {
    TestValue Tau, Amp, Base;
};
struct AmpY {
    TestValue Amp, y1, y2, y3;
};

// The rows of the MuxTransfer test: GND and TSTDAC, each with the mux gain switch off and on.
struct MuxTransferBlock {
    GainOffsetNoise Rows[4];
};

struct Korv4TestHeader {
    char TypeName[16];
    char SerialNumber[16];
    int32_t BoardNumber;      // current amplifier + 1
    uint8_t ModelCode;        // AmplDefs::AmplifierType
    char OptionLetter;
    uint8_t ProbePosition;
    uint8_t MultiBoardUnit;   // the unit has more than one amplifier
    uint8_t InternalRouting;  // second measurement switch: no connection tests
    uint8_t Tested;           // the set holds the results of a run
};

struct ProbeTestBlock {
    GainOffsetNoise Filter1[4];    // Filter 1 settings 0..3
    FoQ Filter1FoQ[4];
    AmpY Filter1Response;
    MinMaxOffsetNoise ProbeOffsetDac;
    MinMaxOffsetNoise ProbeOffsetDacWide;  // only the limits of Max and Min are used
    TauAmpBase SlowTau[4];
    GainOffsetNoise HFComp[3];
    TestValue HF;
    GainOffsetNoise ProbeToIMon1;
    GainOffsetNoise OutputAmp[6];  // output gains x1, x2, x4, x10, x20, x40
    GainOffsetNoise OutputAmpFilter[4];
    GainOffsetNoise Filter2[3];
    MinMaxOffsetNoise Clipping;
};

struct F2TestBlock {
    GainOffsetNoise MuxSource;
    FoQ F2Response[6];
    GainOffsetNoise VmonFilter;
    MinMaxOffsetNoise OffsetDac;
};

struct CFastOutTestBlock {
    GainOffsetNoise Out1pF;
    GainOffsetNoise Out10pF;
    FoQ AutoZero;
};

// A pass or fail check that only counts when it was performed.
struct TestCheck {
    uint8_t Passed;
    uint8_t Performed;
};

constexpr int32_t kCCTrackingSlots = 6;

struct StimTestBlock {
    GainOffsetNoise StimBuffer;
    GainOffsetNoise StimScaling[2];
    GainOffsetNoise StimDacAndFilter[2];
    FoQ StimFilter[2];
    GainOffsetNoise CCFeedThru;
    TestValue CCStepResponse[2];
    TestValue CCVmon;
    TestValue CCStim[3];
    GainOffsetNoise CCGains[4];
    TestValue CCTracking[kCCTrackingSlots];
    uint8_t CCTrackMax;  // the last CCTracking setting tested, 0..5
    TestCheck CCClipping;
    GainOffsetNoise GLeak[2];
    TestValue GLeakFeedThru;
    GainOffsetNoise Vref;
    GainOffsetNoise VrefX2;
    MinMaxOffsetNoise VpOffsetDac;
    TestValue StimTo10pF;
    GainOffsetNoise RSeries[4];
    TauAmpBase RsCompTau[2];
};

struct CompensationTestBlock {
    GainOffsetNoise CFastAmp1_10pF[5];
    GainOffsetNoise CFastAmp2_10pF[6];
    GainOffsetNoise CFastAmp1_100pF[5];
    GainOffsetNoise CFastAmp2_100pF[6];
    TauAmpBase CFastTaus[6];
    GainOffsetNoise CSlow[6];
    TauAmpBase GSeries[4];
    GainOffsetNoise CSlowTo1pF[3];
    GainOffsetNoise CSlowTo10pF[3];
    TauAmpBase RsFactor;
};

struct ConnectionTestBlock {
    GainOffsetNoise DacToTestInput;
    GainOffsetNoise DacToStimInput;
    GainOffsetNoise ExtCCStim;
    GainOffsetNoise VMonToAdc;
    GainOffsetNoise IMon1ToAdc;
    GainOffsetNoise IMon2ToAdc;
    GainOffsetNoise VMonToVMonAdc;
    GainOffsetNoise VMonAdcRange2;
    GainOffsetNoise IMon2ToIMonAdc;
};

struct SampleHoldTestBlock {
    GainOffsetNoise Held;
    GainOffsetNoise Tracking;
    MinMaxOffsetNoise Range1;  // DA range on the external AD
    MinMaxOffsetNoise Range2;  // DA range through the mux on IMon1
};

// The board's DAC chips, in the order IC4A, IC4B, IC7A, IC7B, IC8A, IC8B, IC12A, IC12B, IC25A,
// IC25B, IC34A, IC34B, IC41A, IC41B, IC50A, IC50B, IC56A, IC56B.
constexpr int32_t kDacTestCount = 18;
struct DacTestEntry {
    int32_t Code;
    uint8_t Performed;
    uint8_t Passed;
};

struct ProbeInputTestBlock {
    GainOffsetNoise Input10M;
    GainOffsetNoise CMR;
    TestValue Offsets[3];   // low, medium, high range, in volts
    TestValue ProbeOut[3];  // output at 0 V, at 5 V, difference
    GainOffsetNoise Test1pF[3];
    GainOffsetNoise Test10pF[3];
    TestValue Noise[12];    // four band means for each range, low first
    uint8_t HighGainProbe;  // a probe without a low gain range
};

struct NoiseTestBlock {
    TestValue Noise20;
    TestValue Noise100;
};

struct RefGainTrimBlock {
    TestValue Span[2];  // response step at trim 3995 and at trim 100, in volts
    TestValue Dac[2];   // normal and extended stimulus range; -1 when the search failed
};

struct Korv4TestRecord {
    Korv4TestHeader Header;
    ProbeTestBlock ProbeTests;
    F2TestBlock F2Tests;
    CFastOutTestBlock CFastOutTests;
    StimTestBlock StimTests;
    CompensationTestBlock CompensationTests;
    ConnectionTestBlock ConnectionTests;
    SampleHoldTestBlock SampleHoldTests;
    DacTestEntry DacTests[kDacTestCount];
    ProbeInputTestBlock ProbeInputTests;
    NoiseTestBlock NoiseTest;
    TestCheck TriggerTest;
    TestCheck DigitalIOTest;
    RefGainTrimBlock RefGainTrim;
    uint8_t LimitsLoaded;  // the range file was read into the record without error
};

// The HF calibration result of one gain range.
struct HFRangeResult {
    double gain;
    double mainTau;
    double amp1;
    double tau1;
    double amp2;
    double tau2;
    double theoreticalRmsError;
    double peakDeviation;  // 0: the range was not run
    double rmsDeviation;
    double maxDeviation;   // the limit for peakDeviation
};

// Low, medium and high gain range.
struct HFResult {
    HFRangeResult Range[3];
};

struct KorvResultSet {
    MuxTransferBlock Mux;
    Korv4TestRecord Record;
    HFResult HF;
    uint8_t Filled;  // holds a complete copy (with limits) and is not overwritten by StoreSet
};
