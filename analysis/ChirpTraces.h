#pragma once
// Chirp impedance spectroscopy: the settings record, the chirp trace kinds 21..28, the chirp
// rules of a stimulus channel, the check and set-up of computed chirp channels, the chirp
// waveform of one segment (ChirpTraces.cpp), and the analysis of a chirp response into the
// result traces (ChirpAnalysis.cpp).
#include <cstddef>
#include <cstdint>

typedef void* TreeNode;

namespace ChirpTraces {

// The chirp settings, 108 bytes, fields in record order.
#pragma pack(push, 4)
struct ChirpParams {
    char ID[16];
    double RefElementResistor;
    double YRangeAdmitY;
    double YRangePhase;
    double YRangeRealY;
    double YRangeImagY;
    double YRangeRealZ;
    double YRangeImagZ;
    double YRangeImpZ;
    double LogCompFactor;
    int32_t CorrectionMode;   // 0 none, 1..32 trace slot, 33..36 trace buffer 1..4
    int32_t ParentTrace;      // 0-based slot on recompute, -1 all
    uint8_t InputSource;      // 0 raw data trace, 1 chirp average
    uint8_t CreateAvg;
    uint8_t CreateAdmitY;
    uint8_t CreatePhase;
    uint8_t CreateRealY;
    uint8_t CreateImagY;
    uint8_t CreateRealZ;
    uint8_t CreateImagZ;
    uint8_t CreateImpZ;
    uint8_t RefElementCorrection;
    uint8_t RefElementUseRes;
    uint8_t LogCompression;
};
#pragma pack(pop)
static_assert(sizeof(ChirpParams) == 108, "ChirpParams is 108 bytes");
static_assert(offsetof(ChirpParams, RefElementResistor) == 16, "layout");
static_assert(offsetof(ChirpParams, LogCompFactor) == 80, "layout");
static_assert(offsetof(ChirpParams, CorrectionMode) == 88, "layout");
static_assert(offsetof(ChirpParams, ParentTrace) == 92, "layout");
static_assert(offsetof(ChirpParams, InputSource) == 96, "layout");
static_assert(offsetof(ChirpParams, LogCompression) == 107, "layout");

ChirpParams& Params();

// What the module needs of the program: the chirp option, the error pane and the message box.
struct Links {
    bool (*chirpOn)() = nullptr;                        // unset: the setting ChirpOn_Setup
    void (*writeError)(const char* text) = nullptr;     // unset: StimLinks' notebook line
    void (*beep)() = nullptr;                           // unset: StimLinks' beep
    void (*ok)(const char* text) = nullptr;             // unset: StimLinks' OK box
    bool (*subtractZeroOffset)() = nullptr;             // the oscilloscope's switch (unset: off)
};
Links& links();

void InitModule();

constexpr int kFirstKind = 21, kLastKind = 28;
constexpr int kAvg = 21, kPhase = 22, kAdmitY = 23, kRealY = 24, kImagY = 25, kRealZ = 26, kImagZ = 27,
              kImpZ = 28;

// Name ("Chirp_Avg" ...; "-" outside 21..28), label, Y unit and X unit of a kind.
const char* KindName(int kind);
const char* KindLabel(int kind);
const char* KindYUnit(int kind);   // "°" is the single byte 0xB0
const char* KindXUnit(int kind);   // "log(Hz)" for spectra while LogCompression is on
void ChirpTraceName(int kind, char* text, int32_t textHigh);

bool IsChirpChannel(TreeNode channel);
bool IsChirpTrace(TreeNode trace);
bool IsChirpAverage(TreeNode trace);
bool IsSpectroscopyChirp(TreeNode channel);
double ChirpAmplitude(TreeNode channel);

// The chirp rules of a channel: refuses with a beep and an OK box, or repairs when correct.
bool CheckChirpSequence(TreeNode sequence, TreeNode channel, bool correct);
// The segment rules; points gets the samples of one chirp segment (0 without one).
bool CheckChirpSegments(TreeNode sequence, TreeNode channel, bool correct, int32_t& points);
bool CheckLinkChannel(TreeNode sequence, TreeNode channel, char* message, int32_t messageHigh);
void SetupChirpChannel(TreeNode sequence, TreeNode channel);

// The unit chirp of one segment into n samples; pre-chirp values go in front of the segment,
// pre[preCount - 1] just before it (at most preCapacity of them).
void MakeChirpWave(TreeNode sequence, TreeNode channel, TreeNode segment, int32_t sweep, double duration, int32_t n,
                   float* samples, float* pre, int32_t preCapacity, int32_t& preCount);
// The smoothed n-point template, rebuilt only when n changes; null when it cannot be made.
const float* GetTemplate(int32_t n);
int32_t TemplateBuilds();   // how often a template was built (for tests of the reuse)

bool OpenChirpDialog();
void ShowChirpDialog();
void ResetParams();
void ResetSettings();
bool ParamsText(bool setVersion);

// ---- analysis (ChirpAnalysis.cpp) ----
void SetupAcquiredTrace(TreeNode trace, TreeNode sequence);
bool ComputeSweepChirps(TreeNode series, TreeNode sweep, TreeNode sequence, bool recompute);
bool ComputeTraceChirp(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode sequence, bool recompute);
// After a sweep: labels its acquired chirp traces and fills them.
void SweepAcquired(TreeNode sweep, TreeNode sequence);

// Converts bins 1..count of gain W3 and phase W4 into the spectra (in place over the arrays)
// and, with LogCompression, compresses them; returns the entry count.
int32_t ConvertSpectra(bool currentClamp, int32_t count, double x, float* const w[12]);
int32_t CompressLog(int32_t count, double factor, float* const* arrays, int arrayCount);

// The analysis buffer: twelve arrays of c floats; allocations so far (for tests of the reuse).
float* AnalysisArray(int index);
int32_t AnalysisAllocations();

} // namespace ChirpTraces
