#pragma once
// The Configuration core dialog: the core's record behind the Configuration window. Its
// items are the acquisition limits, the hardware and extension choices, file and naming
// options, the I/O control values, the online-analysis store sizes and the channel
// assignment and scaling rows. A control's event "Configuration_<Item> value" stores the
// value into the item's setting and runs the item's change procedure on the core thread.
#include "base/ModDialog.h"

#include <cstdint>

namespace SetupDialog {

constexpr int16_t kItemCount = 331;
constexpr double kNoValue = -1.797693134862314e308;   // "no value taken yet"

// Item slots (1-based) of the dialog.
enum Slot : int16_t {
    iSave = 1, iSaveAs, iSetDefWind, iSetDef, iMaxTraces, iMaxStim, iMaxPoints, iShownTraces,
    iShownValues, iMaxFFT, iMaxFFTH, iSpectrLogCompr, iUsername,
    iAmplifier = 15, iADBoard, iBoardType, iDemoMode, iSondarix, iSondarixH, iImaging,
    iPhoto = 25, iLockIn = 27, iChirp = 29, iAutoFilter = 31, iCompCtrl = 33, iElec3Mode,
    iAmplVisible = 35, iProbeSel = 43, iProbeSelH,
    iVmembOut = 47, iVmembOutH, iTestTrig, iTestTrigH, iCurrentIn, iCurrentInH, iVoltageIn,
    iVoltageInH, iVCScale, iVCScaleH, iCCScale, iCCScaleH, iVoltInScale, iVoltInScaleH,
    iDataPath = 62, iEquationsFile, iVerify, iSaveStop, iSaveSet, iAutoName, iNameDescr,
    iExpNumber, iMaxFile,
    iAdcScale = 90, iIGainRow = 91, iScaleRow = 95, iCSlowRow = 99, iRseriesRow = 103,
    iLeakCompRow = 107, iRsValueRow = 111, iBandwidthRow = 115, iCellPotRow = 119,
    iTemperatureRow = 123, iPipPressRow = 127, iPLPhaseRow = 131, iUser1Row = 135,
    iPipRes = 175, iSealRes = 179, iNoise = 183, iDacScale = 187, iDacFactor, iDacTable,
    iShownIOValues = 190, iValNameIndex, iValName, iUser1Name = 193,
    iAnalysisExtend = 317, iAnalysisExtendH, iAnalysisMaxSwp, iAnalysisMaxSwpH, iAnalysisSwps,
    iAnalysisResults, iAnalysisSwpsH, iCompressVectors = 326, iClearComment = 328,
};
// Offsets of a parameter row's four items from the row's first slot.
enum RowItem : int16_t { kShow = 0, kAdc = 1, kValue = 2, kScale = 3 };

// One entry of the I/O channel table: DA channels 0..7, then AD channels 8..23. The I/O
// control window and the acquisition engine read it.
struct IoChannel {
    char title[32];
    char unit[8];
    double factor;
    double offset;
    double value;
    double lastValue;
    double second;
    uint8_t kind;
};
constexpr int kIoChannels = 24;
IoChannel* IoChannelTable();

// What the module needs of higher layers (amplifier model, boards, bundle, I/O control,
// analysis store, lookup tables, equations, extensions, alerts, queries). Filled at start-up;
// unset entries answer neutrally: no hardware, nothing open, "no" to questions, cancelled
// queries, successful allocations.
struct Hooks {
    // Questions go through the core's choice dialog and notes through its notebook
    // (ServiceHooks).
    // The amplifier family of the program state (0 KORV 4/5, 1 KORV 3, 2 KORV 300, 3 Vesk 40,
    // 4 other); unset: derived from the active amplifier type.
    uint8_t (*amplKind)() = nullptr;
    // the bundle and the boards
    bool (*dataFileWritable)() = nullptr;   // a data file is open and not read-only
    int (*boardState)() = nullptr;          // 0 closed, above 0 open
    // amplifier model
    void (*resetChannelState)() = nullptr;
    void (*applySettings)() = nullptr;
    bool (*initializeForBoard)(bool hardware, bool settings) = nullptr;
    void (*restartRemoteAmplifiers)() = nullptr;
    void (*setAmplifierType)(uint8_t type) = nullptr;   // stores ActiveAmpl and the family
    int (*amplifierListIndex)() = nullptr;
    bool (*severalAmplifiers)() = nullptr;
    bool (*checkTestTrigger)() = nullptr;               // false: the trigger was switched off
    void (*updateMonitorChannels)() = nullptr;
    double (*ccGainFactor)() = nullptr;
    bool (*supportsElec3)() = nullptr;
    void (*setElec3Mode)(bool on) = nullptr;
    void (*applyCompController)() = nullptr;
    void (*refreshMonitorSetup)() = nullptr;
    void (*markAdcList)(ModDialog::DialogRecType& d, int16_t slot, bool reserve) = nullptr;
    void (*markDacList)(ModDialog::DialogRecType& d, int16_t slot, bool reserve) = nullptr;
    bool (*hasTestDac)() = nullptr;
    int (*digitalOutCount)() = nullptr;
    bool (*isStimDac)(int channel) = nullptr;
    bool (*checkBoard)() = nullptr;
    void (*setInterface)() = nullptr;
    void (*boardName)(int kind, char* out, int high) = nullptr;
    // I/O control window
    void (*showValueRows)(int count) = nullptr;
    void (*copyValueNames)() = nullptr;
    void (*clearDaValues)() = nullptr;
    void (*markNoValues)() = nullptr;
    void (*reopenIoControl)() = nullptr;
    // online analysis, lookup tables, equations
    bool (*reallocateAnalysis)(int32_t results, int32_t sweeps) = nullptr;
    bool (*loadEquations)() = nullptr;
    void (*storeLookupTables)() = nullptr;
    bool (*lookupTableInUse)(int adc) = nullptr;        // -1: the current-gain table
    void (*markLookupTableUnused)(int adc) = nullptr;
    // Asks for a lookup-table file until one loads into the table of AD channel adc (-1 the
    // current-gain table, -2 - n DA channel n); the path in and out. False when cancelled.
    bool (*selectLookupTable)(const char* title, char* path, int high, int table) = nullptr;
    // Opens the equation editor on the text; the accepted text (at most high characters) is
    // handed to done later, when the user accepts it.
    bool (*editEquation)(const char* title, const char* text, int high, void (*done)(const char* text)) = nullptr;
    // extensions
    bool (*openLockIn)() = nullptr;
    void (*showLockIn)(bool show) = nullptr;
    bool (*openChirp)() = nullptr;
    void (*showChirp)() = nullptr;
    void (*resetChirp)() = nullptr;
    void (*applyLightSource)() = nullptr;
    // files and value queries; paths travel as UTF-8 so that any folder name survives
    bool (*selectFolder)(const char* start, const char* title, char* out, int high) = nullptr;
    bool (*selectEquationsFile)(const char* start, char* out, int high) = nullptr;
    bool (*queryOne)(const char* title, const char* label, double& value) = nullptr;
    bool (*queryTwo)(const char* title, const char* label1, double& v1, const char* label2,
                     double& v2) = nullptr;
    const char* (*programName)() = nullptr;
};
Hooks& hooks();

void InitModule();
void ResetModule();

ModDialog::DialogRecType& Dialog();
bool OpenDialog();
bool Start();
void CloseDialog();
void RememberAmplifier();
void UpdateADBoard();
void Activate();
bool MayClose(bool flag);

void ResetChannelDescriptions(bool clearTables);
void ResetParameterSources(bool keepAmplifierRows);
void CopyChannelDescriptions();
// The DA half of it: names, units, scales and offsets of the eight DA channels.
void CopyDaChannelDescriptions();

// Display name of the active amplifier type (bound + 1 bytes).
void AmplifierName(char* out, int32_t high);

// Limits: corrects the three settings to their ranges; with alert shows the last rule broken.
void CheckLimits(bool alert);
bool CheckNameDescriptor();
void RevalidateTraceAssignments();

// Channel assignment and scaling.
void FillAdList(ModDialog::DialogRecType& d, int16_t slot, bool withOff, bool withDigital);
void FillDaList(ModDialog::DialogRecType& d, int16_t slot, bool withOff, bool withDigital,
                bool withClear, bool withWord, bool withTest);
void MarkAdList(ModDialog::DialogRecType& d, int16_t slot, bool refresh, bool freeChannels,
                bool reserveAmplifier);
void MarkDaList(ModDialog::DialogRecType& d, int16_t slot, bool refresh, bool freeChannels,
                bool markTrigger, bool withDigital, bool withWord, bool reserveAmplifier);
void UpdateChannelLists(bool refresh);
void SetMonitorChannels();
void ResetMonitorInputs();
bool CheckAdcSources();
void UpdateScaleButtons(bool reset);
void UpdateDacScales();

uint8_t Family();

// Module state, for the window and the tests.
struct State {
    int32_t adcScaleChannel;
    int32_t dacScaleChannel;
    int32_t lastMaxSamplePoints;
    int32_t lastMaxStimPoints;
    int32_t lastMaxStimTraces;
    bool restartNeeded;
    bool dacScalingChanged;
    bool ioRowsChanged;
    bool lookupTablesChanged;
    char equationText[256];
};
State& state();

} // namespace SetupDialog
