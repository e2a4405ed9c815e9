#pragma once
// The four records of the stimulus template tree as they lie in memory. The file layouts
// differ (StimTree.cpp reads and writes them field by field).
#include "trees/TreeNode.h"

#include <cstddef>
#include <cstdint>

namespace Stim {

constexpr int32_t kVersion = 1000;
constexpr int32_t kOldVersion = 9;
constexpr int kParams = 10;
constexpr int kParamValues = 8;

// Disk sizes of the four levels and the older root.
constexpr int32_t kRootDisk = 1144;
constexpr int32_t kRootDiskOld = 584;
constexpr int32_t kSequenceDisk = 248;
constexpr int32_t kChannelDisk = 400;
constexpr int32_t kSegmentDisk = 80;

enum SegmentClass : uint8_t { Constant = 0, Ramp = 1, Continuous = 2, SineWave = 3, SquareWave = 4, Chirp = 5 };
enum AdMode : uint8_t { AdOff = 0, AnalogInput = 1, DigitalWordIn = 2, DigitalInput = 3, VirtualTrace = 4 };
enum DaMode : uint8_t { NoStimulus = 0, AnalogOutput = 1, DigitalWordOut = 2, DigitalOutput = 3 };

struct StimRootRec {
    int32_t mark;
    int32_t version;
    char versionText[32];
    int32_t maxSamplePoints;
    int32_t pad;
    double params[kParams][kParamValues];   // [i][0] is the value of p(i+1)
    char paramNames[kParams][32];
    char reserved[128];
};

struct SequenceRec {
    int32_t mark;
    char name[32];
    char secondText[32];
    char analysisMethod[32];
    int32_t dataStartSegment;
    double dataStartTime;
    double sampleInterval;
    double sweepInterval;
    double leakDelay;
    double filterFactor;
    int32_t sweeps;
    int32_t leaks;
    int32_t spareInt;
    int32_t inputCount;
    int32_t outputCount;
    uint8_t triggerMode;
    bool startWaitOff;
    bool useScanRates;
    bool lockInUsed;
    bool chirpUsed;
    uint8_t spareByte;
    bool contAcqOff;
    uint8_t htTemplate;  // HT-Template mode number (0 = off), one stored byte
    bool breakNext;
    bool gapFree;
    bool spareSwitch1;
    bool spareSwitch2;
    uint8_t valid;     // not stored
    uint8_t spare;     // not stored
};

struct ChannelRec {
    int32_t mark;
    int16_t daChannel;
    int16_t digOutBit;
    uint8_t daMode;
    uint8_t amplMode;
    bool separateTiming;
    bool lastSegAmpl;
    uint16_t flags;
    char daUnit[8];
    double daTimeOffset;
    double holding;
    double leakHolding;
    double leakSize;
    uint8_t leakHoldMode;
    bool leakAlternate;
    bool altLeakAverage;
    bool leakPulsesOn;
    bool sineLockIn;
    bool squareLockIn;
    bool chirpPresent;
    uint8_t spareCode;
    double lockInVRev;
    double sineCycle;
    double sineAmpl;
    double squareCycle;
    double squarePosAmpl;
    double squareNegAmpl;
    double squareDurFactor;
    double squareBaseIncr;
    double chirpAmpl;
    double chirpStartFreq;
    double chirpEndFreq;
    double chirpMinPoints;
    int32_t lockInSkip;
    int32_t lockInAverage;
    int32_t spareCount;
    int32_t chirpSkip;
    int32_t photoMaxCycles;
    int32_t photoSegments;
    int32_t spareInt;
    uint8_t sineKind;
    uint8_t sineSource;
    uint8_t squareKind;
    uint8_t squarePosSource;
    uint8_t squareNegSource;
    uint8_t chirpKind;
    uint8_t preChirp;
    uint8_t chirpSource;
    bool photoAdapt;
    int32_t linkedChannel;
    int16_t adChannel;
    uint8_t adMode;
    bool write;
    char adUnit[8];
    double adTimeOffset;
    double breakLevel;
    char buildInstruction[128];
    int32_t zeroSegment;
    int32_t relXSegment;
    int32_t relYSegment;
    int32_t compressFactor;
    int32_t compressSkip;
    int32_t compressOffset;
    uint16_t compressFlags;
    uint8_t leakStore;
    uint8_t breakMode;
    int32_t photoTrace;
    int32_t spareInt2;
    // Working values of the acquisition engine; not stored.
    double daOffset;                 // code offset added after scaling
    double daScale;                  // DA codes per unit of the channel's level
    int32_t generatedPoints;         // points of the last build; 0: nothing built
    int32_t generatedSweep;          // sweep of the last build
    bool relativeToHolding;          // the output depends on the holding
    bool templateSweepIndependent;   // the file template does not depend on the sweep
    bool usesParam1;
    bool sameEverySweep;             // no segment changes from sweep to sweep
    // The input is the amplifier's current or voltage monitor, as the series set-up and the
    // editor last found it; the recorded trace carries it in its data kind.
    bool currentMonitor;
    bool voltageMonitor;
    uint8_t runTimeTail[2];
};

inline bool IsDigital(const ChannelRec* c) { return c->daMode == DigitalWordOut || c->daMode == DigitalOutput; }

// Bits of ChannelRec::flags.
namespace ChannelFlag {
constexpr uint16_t StimScale = 0x1;      // the amplifier's stimulus scale applies
constexpr uint16_t Relative = 0x2;       // levels are relative to the holding
constexpr uint16_t FileTemplate = 0x4;   // samples come from a template file
constexpr uint16_t LockIn = 0x8;
constexpr uint16_t Wavelength = 0x10;
constexpr uint16_t DaScaling = 0x20;     // the channel's own DA scaling applies
constexpr uint16_t Chirp = 0x40;
constexpr uint16_t Camera = 0x80;
} // namespace ChannelFlag

struct SegmentRec {
    int32_t mark;
    uint8_t segClass;
    uint8_t storeKind;
    uint8_t voltIncMode;
    uint8_t durIncMode;
    double voltage;
    int32_t voltSource;
    double voltIncFactor;
    double voltInc;
    double duration;
    int32_t durSource;
    double durIncFactor;
    double durInc;
    double scanRate;
};

// How many leading bytes of a record a pool file keeps; the memory-only tail behind them (the
// checker's valid byte of a sequence; the run-time values and input marks of a channel) is
// set afresh in every program run. Segments keep all of theirs.
constexpr size_t kSequenceKeptBytes = offsetof(SequenceRec, valid);
constexpr size_t kChannelKeptBytes = offsetof(ChannelRec, daOffset);

inline StimRootRec* rootRec(TreeNode n) { return static_cast<StimRootRec*>(n); }
inline SequenceRec* seqRec(TreeNode n) { return static_cast<SequenceRec*>(n); }
inline ChannelRec* chanRec(TreeNode n) { return static_cast<ChannelRec*>(n); }
inline SegmentRec* segRec(TreeNode n) { return static_cast<SegmentRec*>(n); }

} // namespace Stim
