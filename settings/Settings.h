#pragma once
// The program settings: one process-wide record of named values with their
// built-in defaults. The core reads the record directly; the settings file
// (SettingsFile.h) makes it persistent.
#include "settings/SettingsRecords.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Settings {

constexpr int kSlots = 37;          // display and trace slots 0..36
constexpr int kAmplifiers = 8;      // per-amplifier entries
constexpr int kTestSeries = 8;
constexpr int kValues = 32;         // value list
constexpr int kAmplProtNames = 24;
constexpr int kDacChannels = 8;
constexpr int kAdcChannels = 16;
constexpr int kUserParams = 10;

struct Values {
    SettingsHeader header;

    // Limits and buffers
    int32_t maxSamplePoints;
    int32_t maxStimPoints;
    int32_t maxStimTraces;
    int64_t maxFileBytes;
    int32_t maxFFTSamples;
    bool spectrumLogCompr;
    int32_t onlineSweeps;
    int32_t onlineResults;
    int32_t onlineMaxSwp;
    bool onlineExtend;
    int16_t shownTraces;
    int16_t shownValues;
    int16_t shownListValues;
    bool tBufFullTrace;

    // Quitting and acquisition flags
    bool storeOnQuit;
    bool verifyQuit;
    bool saveStop;
    bool askForData;
    bool wipeAtStart;
    bool clearComment;
    bool notebookStore;

    // Hardware choice
    uint8_t activeAmpl;
    uint8_t oldAmpl;
    int8_t amplVersion;
    int16_t amplBoards;
    int16_t amplBoards2;
    bool isQuadro;
    uint8_t adBoard;
    int8_t adBoardNo;
    int8_t lastKorv4;
    bool wasKorv4N;
    int16_t probes;
    bool elec3Mode;
    int8_t amplWindMode;
    bool autoFilter;
    AmplParams amplParams;

    // Amplifier channels, scales and the test trigger
    int16_t holdOut;
    int16_t currentIn;
    int16_t voltageIn;
    double vcStimScale;
    double ccStimScale;
    double vmonInScale;
    double testTrigAmplitude;
    int16_t testTrigChannel;
    int16_t testTrigBit;
    uint8_t testTrigMode;
    int32_t intSols[kAmplifiers];
    int32_t extSols[kAmplifiers];
    bool vrefX2On[kAmplifiers];

    // DA and AD channel descriptions
    DacTheoRec dacTheo[kDacChannels];
    UserParamRec adcTheo[kAdcChannels];

    // User parameters
    UserParamRec iGain, cSlow, rSeries, gLeak, cellPotential, temperature, rsValue,
        pipettePressure, rmsNoise, pipetteResistance, sealResistance, bandwidth,
        lockInExtPhase;
    UserParamRec userParams[kUserParams];

    // Files, folders and names
    char dataPath[256];
    char dataFile[256];
    char stimPool[256];
    char onlPool[256];
    char protPool[256];
    char equaPool[256];
    char solPool[256];
    char userQgPath[256];
    char tempPath[256];
    bool solPoolOn;
    bool autoName;
    char nameDescr[80];
    char username[80];
    int32_t nextExpNumber;
    char startProtocol[32];
    char startupName[32];
    char oncellName[32];
    char wholeCellName[32];
    char testSeries[kTestSeries][32];
    int16_t fixedProtocols;
    int16_t amplProtocols;
    char amplProtName[kAmplProtNames][128];
    char glpParams[2048];
    QString perfusionKind;
    uint8_t pgfPictMode;
    int32_t pgfGridMode;
    bool stimRanging;
    bool showPgfLeaks;
    bool hideCtrlPGF;
    bool hideCtrlProt;

    // Display
    bool freezeZeroLine;
    bool overlayTraces;
    bool overlaySweeps;
    bool overlayAll;
    bool overlayPages;
    bool showLeak;
    bool subtractLeak;
    bool subtractZero;
    bool subRefSeries;
    bool subTBuffers;
    bool autoYScaling;
    bool fixedXWidth;
    bool fixedYScale;
    double startTime;
    double endTime;
    double fixedXmin;
    double fixedXmax;
    double fixedYmin[kSlots];
    double fixedYmax[kSlots];
    double dispGain[kSlots];
    double dispOffset[kSlots];
    double autoGain[kSlots];
    double autoOffset[kSlots];
    double digBandwidth[kSlots];
    uint8_t traceTcKind[kSlots];
    int16_t traceTcEnumerator[kSlots];
    bool scientUnits;
    bool compressVectors;
    bool showAmplState;
    bool showCapTrack;
    bool showCSlow2;
    bool hideCompItems;
    bool hideDensityItems;
    bool hideChargeItems;

    // I/O control, solutions and serial port
    bool showDigIn;
    bool showDigOut;
    uint8_t showSol;
    int8_t serialOn;
    bool serialWrite;
    char serialString[80];
    double value[kValues];
    char valueName[kValues][32];

    // Export
    uint8_t exportTarget;
    bool exportSweep;
    uint8_t exportOnline;
    bool exportStimulus;
    uint8_t exportTime;
    char asciiSeparator[4];
    bool asciiHeaders;
    bool includeAnaHeaders;
    uint8_t igorOS;
    bool igorGraph;
    uint8_t igorMode;
    bool igorLayout;
    bool igorOneGraph;
    int16_t graphsPerPage;
    int16_t expTrace1;
    int16_t expTrace2;

    // Batch remote control
    uint8_t batchCommKind;
    int8_t batchCommAddresses;
    int8_t batchCommTarget;
    bool batchCommSync;
    bool batchCommPolling;
    bool batchCommNoWrite;

    // Lock-in, chirp, photometry, imaging, electrochemistry
    bool lockInOn;
    LockInParams lockInParams;
    bool chirpOn;
    uint8_t photoKind;
    PhotoParams photoParams;
    uint8_t imagingKind;
    bool scrivane;
    bool secmOn;
    FitParams fitParams;

    // Printing
    PrinterParams printerParams;
};

// The process-wide settings record, shared by the GUI and the core thread.
Values& values();

// Process-wide folder texts; folders end with "/".
struct Folders {
    QString homeFolder;
    QString settingsFolder;
    QString settingsFile;
    QString dataFolder;
};
Folders& folders();

// What the defaults take from the platform and the program. The platform
// parts are filled from Qt at start; tests and the program may replace them.
struct Environment {
    QString documentsPath;    // without trailing separator
    QString homePath;         // the user's home directory
    QString applicationName;  // names the settings group and file; empty until the program object exists
    QString programFolder;    // the program's own folder with the shipped default files; ends with "/"
};
Environment& environment();

// Procedures of higher layers, filled at start-up; null entries are skipped.
struct Hooks {
    void (*collectAmplSettings)() = nullptr;     // amplifier state -> amplParams
    void (*updateAmplKind)() = nullptr;          // amplifier family from activeAmpl/amplVersion
    void (*copyChannelDescriptions)() = nullptr; // channel descriptions -> I/O channel table
    bool (*setWorkingDir)(const QString& folder) = nullptr; // default: QDir::setCurrent
    // Modules that work on a copy of their parameter block: the copies into the blocks before
    // the settings file is written, and the blocks into the copies after it was read.
    void (*storeModuleBlocks)() = nullptr;
    void (*moduleBlocksLoaded)() = nullptr;
};
Hooks& hooks();

void InitModule();

// Gives every setting its default. Without full the hardware choice and the
// three channel assignments are kept. The lock-in and photometry blocks are
// never touched.
void SetDefaults(bool full);

// Sets the two Rs-compensation values of the amplifier block to their default.
void ResetRsComp();

// The data and pool paths as Unicode text. The record's fixed fields hold their Latin-1 form
// for the code that reads the record; a folder name outside Latin-1 or a path longer than a
// field would not survive there, so the full text is kept beside it. A field written directly
// afterwards takes over again.
enum class PathKey { DataPath, DataFile, StimPool, OnlPool, ProtPool, EquaPool, SolPool };
constexpr int kPathKeys = 7;
void SetPath(PathKey key, const QString& path);
QString Path(PathKey key);
// The settings-file key of the path ("DataPath_Setup", ...).
QString PathSettingsKey(PathKey key);

// Fixed-field text helpers: Latin-1, cut to size - 1, zero-filled.
void SetText(char* field, size_t size, const QString& text);
QString Text(const char* field, size_t size);
template <size_t N> void SetText(char (&field)[N], const QString& text) { SetText(field, N, text); }
template <size_t N> QString Text(const char (&field)[N]) { return Text(field, N); }

// The file extension of the current export target; empty for an unknown one.
QByteArray ExportExtension();

} // namespace Settings
