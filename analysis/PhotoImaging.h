#pragma once
// Photometry: the settings record of the light source laid over the start of the settings
// block "PhotoParams_Setup", its defaults per light-source kind, the check of a record read
// from the (user-editable) settings file, the conversions between wavelengths and output
// values, the filter and shutter words, the port checks against the stimulus and trigger
// outputs, the key/value text form with its "Photo_" keys, and the ratio and calcium traces
// (PhotoImaging.cpp). The link to the imaging program is PhotoLink.h.
#include <cstddef>
#include <cstdint>
#include <string>

typedef void* TreeNode;

namespace PhotoImaging {

// The record as the settings file holds it: little-endian, no padding, 189 bytes at the start
// of the 1024-byte block.
#pragma pack(push, 1)
struct PhotoParams {
    double FOffset;
    double FSlope;
    double DegreeOffset;
    double MinVolt;
    double MaxVolt;
    double Resting;
    double WaveLength0;
    double WaveLength1;
    double WaveLength2;
    double Volt1;
    double Volt2;
    double WaitPeriod;
    int16_t Adc1Signal;      // 0..15, 17 off
    int16_t Adc2Signal;
    int16_t DacFilter;       // 0..7, 9 none
    int16_t FilterPos;       // 0..15
    int16_t Speed;           // 0..7
    uint8_t Device;          // light-source kind 0..5
    uint8_t Shutter;         // 0 none, 1 shutter controller, 2 digital-out 7
    char Unit[8];
    int16_t Version;
    int16_t CameraTrigger;   // 0..7 DA channel, 9 off, 11..26 digital line value - 11
    double DeadTime;
    double Rmax;
    double Rmin;
    double Kd;
    double RoiRange;
    double Background1;
    double Background2;
    double Background3;
    uint8_t CreateW1;
    uint8_t CreateW2;
    uint8_t CreateW3;
    uint8_t CreateRatio;
    uint8_t CreateCa;
};
#pragma pack(pop)
static_assert(sizeof(PhotoParams) == 189, "PhotoParams is 189 bytes");
static_assert(offsetof(PhotoParams, WaitPeriod) == 88, "layout");
static_assert(offsetof(PhotoParams, Adc1Signal) == 96, "layout");
static_assert(offsetof(PhotoParams, Device) == 106, "layout");
static_assert(offsetof(PhotoParams, Unit) == 108, "layout");
static_assert(offsetof(PhotoParams, Version) == 116, "layout");
static_assert(offsetof(PhotoParams, DeadTime) == 120, "layout");
static_assert(offsetof(PhotoParams, RoiRange) == 152, "layout");
static_assert(offsetof(PhotoParams, CreateW1) == 184, "layout");
static_assert(offsetof(PhotoParams, CreateCa) == 188, "layout");

constexpr int16_t kChannelOff = 17;

// What the module needs of the program; unset entries answer neutrally.
struct Links {
    // The settings block the record lies in (unset: a block of the module's own).
    uint8_t* (*settingsBlock)() = nullptr;
    int (*photoKind)() = nullptr;        // "PhotoKind_Setup" (unset: 0)
    int (*imagingKind)() = nullptr;      // "ImagingKind_Setup" (unset: 0)
    void (*setImagingKind)(int kind) = nullptr;
    // The stimulus DA channel, the trigger mode (1 DA channel, 3 digital line) with its DA
    // channel and line, and the switch of the trigger mode to 0.
    int (*stimDac)() = nullptr;
    int (*triggerMode)() = nullptr;
    int (*triggerDac)() = nullptr;
    int (*triggerLine)() = nullptr;
    void (*clearTriggerMode)() = nullptr;
    // A DA channel's output set to volts unchanged (scale 1, offset 0).
    void (*plainDac)(int dac) = nullptr;
    void (*writeError)(const char* text) = nullptr;   // notebook error line
    void (*ok)(const char* text) = nullptr;           // message box
    // The light source's outputs: a DA channel set and shown, the digital output word (last
    // written, and written), an AD channel read (V) and a wait of the dead time.
    void (*setDac)(int dac, double volts) = nullptr;
    uint16_t (*digitalWord)() = nullptr;
    void (*setDigitalWord)(uint16_t word) = nullptr;
    double (*readAdc)(int adc) = nullptr;
    void (*wait)(double seconds) = nullptr;
};
Links& links();

// The module's working copy of the record (aligned, so its fields may be bound and read in
// place). It is taken from the settings block when first asked for and whenever the block
// link changes; LoadBlock takes it again after the block was read from the settings file and
// StoreBlock writes it into the block before the file is written (the block's other bytes are
// kept).
PhotoParams& Params();
void LoadBlock();
void StoreBlock();
void Reset();
void InitModule();

// The module title: "Imaging", "Photometry" or "Photometry/Imaging" by the configured kinds.
const char* Title();
void SetTitle();
// The light-source suffix of dialog titles, empty for kinds 0 and 5.
const char* DeviceSuffix(int kind);

// ---- the record
void SetDefaults(PhotoParams& p, int kind, bool imagingConfigured);
// A record of version 0: the fields that came with the version get their values.
void Upgrade(PhotoParams& p);
// A record read from the settings file: every field out of its range goes back to its kind's
// default, each with an error line; returns the number of fields reset. A kind outside 0..5
// gives the defaults of kind 0 for the whole record.
int Validate(PhotoParams& p, bool imagingConfigured);
// The text form: writes (writing) or reads the "Photo_" keys through the open key/value text;
// false on a fatal text error.
bool ExchangeParamsText(PhotoParams& p, bool writing);

// ---- conversions
double Grating(const PhotoParams& p);
double OutputToWavelength(const PhotoParams& p, double volts);
// The output for wavelength w (kind 1: clamped to MinVolt..MaxVolt; kinds 2 and 3: the filter
// word of position round(w) on `currentWord`; kind 4: not clamped; other kinds: w). False with
// "wavelength out of range" when no finite output exists; out is then left alone.
bool WavelengthToOutput(const PhotoParams& p, double w, uint16_t currentWord, double& out, std::string& message);
uint16_t FilterWord(const PhotoParams& p, int position, uint16_t currentWord);
// The grating calibration from the two points; refused ("slope must not be 0", "calibration
// voltages must differ", "wavelength out of range") with FSlope and FOffset kept.
bool ComputeFactors(PhotoParams& p, std::string& message);
// The digital word that puts the shutter in `open`; false when the shutter type writes none.
bool ShutterWord(const PhotoParams& p, bool open, uint16_t currentWord, uint16_t& word);
// Resting value of a DA channel that carries the excitation: Resting while a filter device
// (kinds 1..4) is configured, else 0.
double RestingValue(const PhotoParams& p);

// ---- port checks
// The excitation output against the stimulus and trigger outputs; error lines on a conflict.
bool CheckPorts(const PhotoParams& p);
// The camera trigger just set (CameraTrigger holds the new value): on a conflict its message
// box is shown and `previous` restored; false then.
bool CheckCameraTrigger(PhotoParams& p, int16_t previous);

// ---- the excitation channel
// A DA channel marked for the light source: kinds 1 and 4 drive it as DA output DacFilter,
// kinds 2 and 3 as the digital word; a channel that differs is corrected and fails once with
// "Photometry: Incorrect DA-channel!". It must hold the segments of its cycle. False without a
// message for a channel that is not marked.
bool CheckPhotoChannel(const PhotoParams& p, TreeNode daChannel, std::string& message);

// ---- photo modes and traces
bool HasLightSource(int32_t photoMode);    // 1..5
bool IsImagingChannel(int32_t photoMode);  // 11..15
// A computed trace of kind 31..80 (virtual flag, bit 2 of the data kind).
bool IsPhotoTraceKind(int32_t dataKind, int32_t kind);
bool IsPhotoTrace(TreeNode trace);
bool PhotoModeName(int32_t mode, char* text, int32_t high);
// Ratio (k 3) or calcium (k 4) points of a trace that holds `have` points, from W1 and W2 that
// hold w1Points and w2Points: incremental (count 0) computes the points both sources have
// beyond `have`; full (count > 0) computes min(count, w1Points, w2Points) from point 0.
// Returns the number of points written, starting at `have` (incremental) or 0.
int32_t ComputeRatioPoints(const PhotoParams& p, int k, const float* w1, int32_t w1Points, const float* w2,
                           int32_t w2Points, float* out, int32_t have, int32_t count);
// Wavelength trace k 0..2: the background of wavelength k + 1 subtracted from count points.
void SubtractBackground(const PhotoParams& p, int k, float* points, int32_t count);

}  // namespace PhotoImaging
