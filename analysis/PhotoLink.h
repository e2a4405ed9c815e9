#pragma once
// The link to the imaging program: its start by the name that the option switch
// "ImagingName.On" gives, the version check, the requests composed for it, the value buffer
// that takes its ROI values, and the questions when it fails to start or ends. Everything it
// receives comes from another program and is checked as outside input. The carrier that moves
// the lines is the program's (program/PhotoLinks.cpp); this module runs on the core thread.
#include <cstdint>
#include <string>

namespace PhotoLink {

constexpr int32_t kBufferValues = 256;
constexpr int32_t kMaxPending = 255;
constexpr int32_t kMaxRois = 10;
// The acquisition's write positions, one per trace of a sweep.
constexpr int32_t kWritePositions = 32;
constexpr int kRequiredMajor = 1;
constexpr int kRequiredMinor = 9;

// The acquisition's current sweep as the link needs it; false from the link when there is no
// current sweep or sequence.
struct SweepInfo {
    int32_t group = 0, series = 0;   // numbers of the sweep's group and series
    int32_t sweepNumber = 0;
    int32_t sweepCount = 0;      // sweeps of the sequence
    double startTime = 0;        // s
    double stimDuration = 0;     // s, the longest channel in that sweep
    bool hasImagingChannel = false;
    int32_t wavelengths = 0;
    int32_t rois = 0;
    int32_t cycles = 0;          // cycles per sweep
};

struct Links {
    bool (*acquiring)() = nullptr;              // unset: false
    bool (*stopped)() = nullptr;                // Stop is set (unset: false)
    double (*now)() = nullptr;                  // s (unset: 0)
    bool (*currentSweep)(SweepInfo& info) = nullptr;   // unset: no current sweep
    // The series of a delivery: false with the refusal ("group not found", "series not found",
    // "stimulus not found", "imaging channel not found"); roiCount is its imaging channel's.
    bool (*findSeries)(int32_t group, int32_t series, int32_t& roiCount, std::string& refusal) = nullptr;
    // The series' photometry parameters written at the start of a transfer.
    void (*storeSeriesParams)(int32_t group, int32_t series) = nullptr;
    // The pending values copied into the ROI traces of the transfer series (group, series);
    // the copy consumes what it copies (Consume). Live with positions: into positions[k - 1]
    // of the ROI trace at position k of the sweep, written telling how many each got. False with an answer.
    bool (*copyValues)(int32_t group, int32_t series, bool live, int32_t roiCount, float* const* positions,
                       int32_t& written, std::string& answer) = nullptr;
    // The carrier: starts the program (argument list, no shell) and sends a request line.
    bool (*startProgram)(const std::string& path, const std::string& argument) = nullptr;
    void (*send)(const std::string& line) = nullptr;
    // The folder the program was started from, its name, and the option switch's first line
    // (false when the switch file cannot be read).
    std::string (*programFolder)() = nullptr;
    std::string (*programName)() = nullptr;
    bool (*readNameSwitch)(std::string& text) = nullptr;
    // A question with up to three buttons (an empty label leaves its button out); 1..3.
    int (*choice)(const char* text, const char* b1, const char* b2, const char* b3, int def) = nullptr;
    void (*writeError)(const char* text) = nullptr;
    void (*ok)(const char* text) = nullptr;
    void (*writeLine)(const char* text) = nullptr;   // notebook line
    void (*teardown)() = nullptr;                     // the photometry teardown
    void (*noLightSource)() = nullptr;                // the light-source device := 5
};
Links& links();

void Reset();
bool Active();   // the imaging kind is above 0

// ---- the program
// The program file for the text of the option switch: a plain file name (no separators, no
// "..", no drive) looked up in `folder`; false with the reason otherwise.
bool ResolveProgram(const std::string& name, const std::string& folder, std::string& path, std::string& reason);
// Once in the main initialisation; false: the start-up must stop (the user chose "Quit").
bool StartImaging(bool ask);
void StopImaging();
void ImagingTerminated();
bool Started();
const std::string& ProgramPath();

// ---- deliveries
void RequiredVersion(int& major, int& minor);
void CheckVersion(int32_t major, int32_t minor);
bool ImagingSetSeriesROI(int32_t group, int32_t series, bool offline, int32_t roiCount, int32_t offset,
                         int32_t count, const float* values, std::string& answer);
void ImagingSetRoiRange(double range);

// ---- the acquisition's questions
bool ImagingAllFramesAcquired(bool useProcessed);
// Whether the sweep may end: its values have come (received, or with useProcessed copied into
// its traces), or the wait period after its stimulus is over, which is said once in an error line.
bool ImagingSweepAcquired(bool useProcessed);
bool ImagingSeriesDone();
// Whether the series now ending stopped short of its last sweep (Stop, or fewer sweeps than the
// sequence asks): only then are its pending values dropped. Sweeps wait for the imaging
// program's values no longer than the wait period, so a complete series may still have values
// coming, which its stored traces take later.
bool ImagingSeriesStoppedShort();
void DiscardPending();
bool ImagingProcessData(bool live);
// While recording: the pending values copied at the acquisition's write positions
// (kWritePositions, one per trace of the sweep by its position); the number of values each ROI
// trace received.
int32_t ImagingProcessChunk(float* const* positions);
void ImagingIdle();

// ---- requests
// Image index of a replayed target: wavelength count x (whole cycles into the sweep + cycles
// of the sweeps before), plus 1 or 2 for a trace of the second or third wavelength.
int32_t ImageIndex(int32_t wavelengths, double time, double cycleDuration, int32_t cyclesPerSweep, int32_t sweep,
                   int32_t wavelengthOfTrace);
std::string TargetSelectedText(int32_t imageIndex, int32_t group, int32_t series, const std::string& path);
std::string StartSeqText(const std::string& sequence, int32_t images, int32_t lastGroup, int32_t nextSeries,
                         const std::string& path);
std::string RecomputeText(const char* keyword, const std::string& sequence, int32_t images, int32_t group,
                          int32_t series, const std::string& path);
void Send(const std::string& line);
// Before a sequence with an imaging channel runs: tells the imaging program what comes
// ("ImagingStartSeq"); false when there is nothing to tell (no imaging channel, no group) or
// imaging is off ("Stimulus for Imaging: Imaging not active, acquiring without.").
bool StimulusForImaging(bool hasImagingChannel, bool documentationImaging, bool haveGroup, const std::string& sequence,
                        int32_t images, int32_t lastGroup, int32_t nextSeries, const std::string& path);

// ---- state, for the carrier and the tests
int32_t Pending();
int32_t Received();
int32_t Processed();
const float* PendingValues();
bool Offline();
int32_t TransferRois();

// ---- the copy's side of the value buffer
// A run of the reload begins: nothing pending, no ROI count yet, nothing processed.
void BeginTransfer();
void SetTransferRois(int32_t rois);
// count values copied (or dropped): they leave the front of the buffer and count as processed.
void Consume(int32_t count);
void SetCounters(int32_t processed, int32_t pending);

}  // namespace PhotoLink
