/*
 * Two static tables pair keys of the settings file with functions that find the matching member in
 * a Values object: one for plain settings and arrays, one for named user-parameter records. A walk
 * over Keys() passes the same index, from 0 to count - 1, to EntryKey and EntryAddress and so gets
 * a file key and the memory it belongs to. The tables hold keys, types, defaults and flags but no
 * current values, so they serve any Values object. NamedUserParams() has to be walked as well,
 * since its groups are not in the first table.
 */
#include "settings/SettingsKeys.h"

#include <iterator>

namespace Settings {
namespace {

// Makes a captureless function that takes the member's address in whichever Values it is given.
// The address loses its type, so the kind in the same row must match the member, or entries would
// be stepped over and read at the wrong size.
#define FLD(m) [](Values& v) -> void* { return &v.m; }
// The default travels as a double, true as 1.0 and false as 0.0, so one column serves bools and
// numbers.
#define BOOL(k, m, d) {k, Kind::Bool, 1, 0, FLD(m), double(d), nullptr, 0}
// The kind is written without its Kind:: prefix. A double holds integers up to 2^53 exactly, ample
// for the 500000000 of MaxFileBytes_Setup; a character such as 'T' goes in as its code, 84.
#define NUM(k, kind, m, d) {k, Kind::kind, 1, 0, FLD(m), double(d), nullptr, 0}
#define NUMF(k, kind, m, d, f) {k, Kind::kind, 1, 0, FLD(m), double(d), nullptr, f}
// Takes the address of element 0, from which EntryAddress steps on. n must not exceed the member's
// length, as nothing here compares the two. The row has one default number for the whole array.
#define ARR(k, kind, m, n, d) {k, Kind::kind, n, 0, FLD(m[0]), double(d), nullptr, 0}
// Takes no default: its rows carry 0.0 in that column and a flag in the last one.
#define ARRF(k, kind, m, n, f) {k, Kind::kind, n, 0, FLD(m[0]), 0.0, nullptr, f}
// sizeof needs no object, so the text size follows the declaration when the array's length
// changes. The member has to be a char array; for a pointer this would be the size of the pointer.
#define TXT(k, m, d) {k, Kind::Text, 1, int(sizeof(Values::m)), FLD(m), 0.0, d, 0}
// Leaves the default text empty, as TXTARR does, and sets the flag column.
#define TXTF(k, m, f) {k, Kind::Text, 1, int(sizeof(Values::m)), FLD(m), 0.0, "", f}
// size is both the room for one text and the step between texts, so it has to equal the inner
// dimension of the member: with 32, text 2 is sought 64 bytes after the first.
#define TXTARR(k, m, n, size, f) {k, Kind::Text, n, size, FLD(m[0]), 0.0, "", f}

// The columns are name, kind, count, text size, member, default number, default text and flags.
// Names are the keys in the file, so after a rename the value stored under the old name is no
// longer found. A slash makes a subgroup for QSettings, as in PrinterParams_Setup/LM. Array
// lengths come from constants, and FitParams_Setup has one U8 entry per byte of FitParams, so
// changing such a constant or that struct changes how many keys there are.
const KeyInfo kKeys[] = {
    // header subgroup
    {"Header_Setup/FileID", Kind::Text, 1, 16, FLD(header.FileID), 0.0, "Quellograph", 0},
    NUM("Header_Setup/FileVersion", I32, header.FileVersion, 1000),
    NUM("Header_Setup/NextMBBufferSize", I32, header.NextMBBufferSize, 16),
    BOOL("Header_Setup/LittleEndian", header.LittleEndian, true),
    BOOL("Header_Setup/NeverStored", header.NeverStored, true),
    NUM("Header_Setup/OS", U8, header.OS, 1),

    NUM("MaxSamplePoints_Setup", I32, maxSamplePoints, 500000),
    NUM("MaxStimPoints_Setup", I32, maxStimPoints, 500000),
    NUM("MaxFFTSamples_Setup", I32, maxFFTSamples, 1024),
    NUM("MaxFileBytes_Setup", I64, maxFileBytes, 500000000),
    BOOL("SpectrumLogCompr_Setup", spectrumLogCompr, false),
    NUMF("AmplBoards_Setup", I16, amplBoards, 1, FullOnly),
    NUMF("AmplBoards2_Setup", I16, amplBoards2, 0, FullOnly),
    BOOL("StoreOnQuit_Setup", storeOnQuit, true),
    BOOL("VerifyQuit_Setup", verifyQuit, true),
    BOOL("SaveStop_Setup", saveStop, false),
    NUM("MaxStimTraces_Setup", I32, maxStimTraces, 5),
    NUMF("ADBoard_Setup", U8, adBoard, 3, FullOnly),
    NUMF("ActiveAmpl_Setup", U8, activeAmpl, 11, FullOnly),
    NUMF("OldAmpl_Setup", U8, oldAmpl, 11, FullOnly),
    NUMF("AmplVersion_Setup", I8, amplVersion, 'T', FullOnly),
    NUMF("ADBoardNo_Setup", I8, adBoardNo, 3, FullOnly),
    {"IsQuadro_Setup", Kind::Bool, 1, 0, FLD(isQuadro), 0.0, nullptr, FullOnly},
    NUM("LastKorv4_Setup", I8, lastKorv4, 'T'),
    NUM("NextExpNumber_Setup", I32, nextExpNumber, 1),
    NUM("VCStimScale_Setup", F64, vcStimScale, 0.1),
    NUM("CCStimScale_Setup", F64, ccStimScale, 1e-9),
    NUM("TestTrigAmplitude_Setup", F64, testTrigAmplitude, 5.0),
    NUM("TestTrigChannel_Setup", I16, testTrigChannel, 0),
    NUM("TestTrigBit_Setup", I16, testTrigBit, 0),
    NUM("TestTrigMode_Setup", U8, testTrigMode, 0),
    BOOL("WasKorv4N_Setup", wasKorv4N, false),
    NUM("BatchCommKind_Setup", U8, batchCommKind, 0),
    NUM("BatchCommAddresses_Setup", I8, batchCommAddresses, 0),
    NUM("BatchCommTarget_Setup", I8, batchCommTarget, 0),
    BOOL("BatchCommSync_Setup", batchCommSync, false),
    BOOL("BatchCommPolling_Setup", batchCommPolling, true),
    BOOL("ScientUnits_Setup", scientUnits, false),
    BOOL("AskForData_Setup", askForData, true),
    BOOL("NotebookStore_Setup", notebookStore, false),
    BOOL("FreezeZeroLine_Setup", freezeZeroLine, true),
    BOOL("OverlayTraces_Setup", overlayTraces, true),
    BOOL("OverlaySweeps_Setup", overlaySweeps, true),
    BOOL("OverlayAll_Setup", overlayAll, false),
    BOOL("OverlayPages_Setup", overlayPages, false),
    NUM("ExportTime_Setup", U8, exportTime, 0),
    BOOL("ShowLeak_Setup", showLeak, false),
    BOOL("SubtractLeak_Setup", subtractLeak, true),
    BOOL("SubtractZero_Setup", subtractZero, true),
    BOOL("AutoYScaling_Setup", autoYScaling, false),
    BOOL("FixedXWidth_Setup", fixedXWidth, false),
    BOOL("FixedYScale_Setup", fixedYScale, false),
    BOOL("SubRefSeries_Setup", subRefSeries, false),
    BOOL("SubTBuffers_Setup", subTBuffers, false),
    BOOL("SECMOn_Setup", secmOn, false),
    TXT("ASCIISeparator_Setup", asciiSeparator, ", "),
    BOOL("ASCIIHeaders_Setup", asciiHeaders, true),
    NUM("ExportTarget_Setup", U8, exportTarget, 0),
    BOOL("ExportSweep_Setup", exportSweep, true),
    NUM("ExportOnline_Setup", U8, exportOnline, 0),
    BOOL("ExportStimulus_Setup", exportStimulus, false),
    NUM("IgorOS_Setup", U8, igorOS, 1),
    BOOL("IgorGraph_Setup", igorGraph, true),
    NUM("IgorMode_Setup", U8, igorMode, 0),
    BOOL("IgorLayout_Setup", igorLayout, false),
    NUM("ExpTrace1_Setup", I16, expTrace1, 1),
    NUM("ExpTrace2_Setup", I16, expTrace2, 2),
    NUM("PgfPictMode_Setup", U8, pgfPictMode, 0),
    NUMF("PgfGridMode_Setup", I32, pgfGridMode, 2, StoreLowByte),
    BOOL("AutoName_Setup", autoName, true),
    NUMF("HoldOut_Setup", I16, holdOut, 3, FullOnly),
    NUMF("CurrentIn_Setup", I16, currentIn, 6, FullOnly),
    NUMF("VoltageIn_Setup", I16, voltageIn, 5, FullOnly),
    NUM("StartTime_Setup", F64, startTime, 0),
    NUM("EndTime_Setup", F64, endTime, 1.0),
    NUM("FixedXmin_Setup", F64, fixedXmin, 0),
    NUM("FixedXmax_Setup", F64, fixedXmax, 1.0),
    ARR("FixedYmin_Setup", F64, fixedYmin, kSlots, 0),
    ARR("FixedYmax_Setup", F64, fixedYmax, kSlots, 1.0),
    ARR("DispGain_Setup", F64, dispGain, kSlots, 1.0),
    ARR("DispOffset_Setup", F64, dispOffset, kSlots, 0),
    ARR("AutoGain_Setup", F64, autoGain, kSlots, 1.0),
    ARR("AutoOffset_Setup", F64, autoOffset, kSlots, 0),
    ARR("DigBandwidth_Setup", F64, digBandwidth, kSlots, 0),
    ARRF("Trace_TcEnumerator_Setup", I16, traceTcEnumerator, kSlots, CodeDefault),
    ARR("Trace_TcKind_Setup", U8, traceTcKind, kSlots, 0),
    BOOL("BatchCommNoWrite_Setup", batchCommNoWrite, false),
    BOOL("OnlineExtend_Setup", onlineExtend, true),
    BOOL("ShowDigIn_Setup", showDigIn, true),
    BOOL("ShowDigOut_Setup", showDigOut, true),
    NUM("SerialOn_Setup", I8, serialOn, 0),
    BOOL("SerialWrite_Setup", serialWrite, false),
    NUM("OnlineSweeps_Setup", I32, onlineSweeps, 1024),
    NUM("OnlineResults_Setup", I32, onlineResults, 32),
    NUM("PhotoKind_Setup", U8, photoKind, 0),
    NUM("ImagingKind_Setup", U8, imagingKind, 0),
    TXTF("DataPath_Setup", dataPath, CodeDefault),
    TXTF("DataFile_Setup", dataFile, CodeDefault),
    TXTF("StimPool_Setup", stimPool, CodeDefault),
    TXTF("OnlPool_Setup", onlPool, CodeDefault),
    TXTF("ProtPool_Setup", protPool, CodeDefault),
    TXTF("EquaPool_Setup", equaPool, CodeDefault),
    TXTF("UserQgPath_Setup", userQgPath, CodeDefault),
    TXT("SerialString_Setup", serialString, ""),
    TXTF("Username_Setup", username, CodeDefault),
    NUM("PrinterParams_Setup/LM", F64, printerParams.LM, 0.1),
    NUM("PrinterParams_Setup/RM", F64, printerParams.RM, 0.04),
    NUM("PrinterParams_Setup/TM", F64, printerParams.TM, 0.02),
    NUM("PrinterParams_Setup/BM", F64, printerParams.BM, 0.04),
    NUM("PrinterParams_Setup/LaserRows", I16, printerParams.LaserRows, 3),
    NUM("PrinterParams_Setup/LaserCols", I16, printerParams.LaserCols, 1),
    NUM("PrinterParams_Setup/TextSize", I16, printerParams.TextSize, 10),
    NUM("PrinterParams_Setup/TextFont", I16, printerParams.TextFont, 4),
    BOOL("PrinterParams_Setup/PrintFrame", printerParams.PrintFrame, true),
    BOOL("PrinterParams_Setup/PrintComment", printerParams.PrintComment, true),
    NUM("Probes_Setup", I16, probes, 1),
    NUM("GraphsPerPage_Setup", I16, graphsPerPage, 10),
    NUM("ShowSol_Setup", U8, showSol, 1),
    BOOL("IgorOneGraph_Setup", igorOneGraph, false),
    TXTARR("TestSeries_Setup", testSeries, kTestSeries, 32, CodeDefault),
    TXT("StartProtocol_Setup", startProtocol, ""),
    TXT("StartupName_Setup", startupName, ""),
    TXT("OncellName_Setup", oncellName, ""),
    TXT("WholeCellName_Setup", wholeCellName, ""),
    TXT("NameDescr_Setup", nameDescr, "[USER]_[DATE2]_[001]"),
    ARR("Value_Setup", F64, value, kValues, 0),
    TXTARR("ValueName_Setup", valueName, kValues, 32, CodeDefault),
    {"FitParams_Setup", Kind::U8, int(sizeof(FitParams)), 0, FLD(fitParams.Bytes[0]), 0.0, nullptr, 0},
    TXTF("TempPath_Setup", tempPath, CodeDefault),
    NUM("AmplWindMode_Setup", I8, amplWindMode, 0),
    BOOL("ClearComment_Setup", clearComment, false),
    BOOL("WipeAtStart_Setup", wipeAtStart, true),
    BOOL("TBufFullTrace_Setup", tBufFullTrace, false),
    NUM("ShownListValues_Setup", I16, shownListValues, 16),
    NUM("ShownTraces_Setup", I16, shownTraces, 16),
    NUM("OnlineMaxSwp_Setup", I32, onlineMaxSwp, 100),
    NUM("VmonInScale_Setup", F64, vmonInScale, 0.1),
    NUM("ShownValues_Setup", I16, shownValues, 4),
    NUM("FixedProtocols_Setup", I16, fixedProtocols, 0),
    NUM("AmplProtocols_Setup", I16, amplProtocols, 0),
    BOOL("HideCtrlPGF_Setup", hideCtrlPGF, false),
    BOOL("HideCtrlProt_Setup", hideCtrlProt, false),
    BOOL("ShowAmplState_Setup", showAmplState, false),
    BOOL("ShowCapTrack_Setup", showCapTrack, false),
    BOOL("ShowCSlow2_Setup", showCSlow2, false),
    BOOL("ShowPgfLeaks_Setup", showPgfLeaks, true),
    BOOL("CompressVectors_Setup", compressVectors, true),
    BOOL("IncludeAnaHeaders_Setup", includeAnaHeaders, true),
    BOOL("StimRanging_Setup", stimRanging, false),
    BOOL("HideCompItems_Setup", hideCompItems, false),
    TXTARR("AmplProtName_Setup", amplProtName, kAmplProtNames, 128, 0),
    TXT("GLPParams_Setup", glpParams, ""),
    BOOL("Scrivane_Setup", scrivane, false),
    BOOL("HideDensityItems_Setup", hideDensityItems, true),
    BOOL("HideChargeItems_Setup", hideChargeItems, true),
    BOOL("AutoFilter_Setup", autoFilter, false),
    BOOL("Elec3Mode_Setup", elec3Mode, false),
    BOOL("LockInOn_Setup", lockInOn, false),
    BOOL("ChirpOn_Setup", chirpOn, false),
    BOOL("SolPoolOn_Setup", solPoolOn, true),
    ARR("IntSols_Setup", I32, intSols, kAmplifiers, 0),
    ARR("ExtSols_Setup", I32, extSols, kAmplifiers, 0),
    TXTF("SolPool_Setup", solPool, CodeDefault),
    ARR("VrefX2On_Setup", Bool, vrefX2On, kAmplifiers, false),
};

// Like FLD, but the pointer keeps its type, because each row of the table below refers to a whole
// UserParamRec.
#define UP(m) [](Values& v) -> UserParamRec* { return &v.m; }
// Written as bytes, the sign does not depend on the encoding of the source file, but whoever
// displays it must decode it as UTF-8, not Latin-1.
const char* const kOhm = " \xCE\xA9";      // blank, ohm sign (UTF-8)
// The literal is split because a hex escape takes every hex digit that follows it: joined, \xB0C
// would be one number too large for a char.
const char* const kDegC = "\xC2\xB0" "C";  // degree sign, "C"
const char* const kDeg = "\xC2\xB0";

// Each name ends in a slash, since it is the start of the keys of a whole record and not a key
// itself; the names in kKeys have no such ending.
const UserParamInfo kNamedUserParams[] = {
    {"IGain_Setup/", UP(iGain), "Current Gain", "A/V", 1e-9, false, 17},
    {"CSlow_Setup/", UP(cSlow), "CSlow", "F", 0, false, 17},
    {"RSeries_Setup/", UP(rSeries), "RSeries", kOhm, 0, false, 17},
    {"GLeak_Setup/", UP(gLeak), "GLeak", "S", 0, false, 17},
    {"CellPotential_Setup/", UP(cellPotential), "CellPotential", "V", 0, false, 16},
    {"Temperature_Setup/", UP(temperature), "Temperature", kDegC, 20, false, 16},
    {"RsValue_Setup/", UP(rsValue), "RsValue", kOhm, 0, false, 17},
    {"PipettePressure_Setup/", UP(pipettePressure), "PipettePressure", "cm", 0, false, 16},
    {"RMSNoise_Setup/", UP(rmsNoise), "RMSNoise", "A", 0, false, 16},
    {"PipetteResistance_Setup/", UP(pipetteResistance), "PipetteResistance", kOhm, 0, true, 16},
    {"SealResistance_Setup/", UP(sealResistance), "SealResistance", kOhm, 0, true, 16},
    {"Bandwidth_Setup/", UP(bandwidth), "Bandwidth", "Hz", 1e4, false, 17},
    {"LockInExtPhase_Setup/", UP(lockInExtPhase), "LockInExtPhase", kDeg, 0, false, 16},
};

} // namespace

// The end pointer is one past the last row, so a new row is covered without a count to adjust. The
// table is static, which keeps the pointers valid for the whole run, and rows come in the order
// written.
KeyTable Keys() { return {std::begin(kKeys), std::end(kKeys)}; }

// The same kind of range, but its rows are UserParamInfo, so EntryKey and EntryAddress, which take
// a KeyInfo, do not apply to them.
UserParamTable NamedUserParams() { return {std::begin(kNamedUserParams), std::end(kNamedUserParams)}; }

// Bytes one value of a kind takes in memory, which is also the step between the entries of an
// array member.
size_t KindSize(Kind kind)
{
    switch (kind) {
    // The language does not fix the size of bool at 1, so it is asked for.
    case Kind::Bool: return sizeof(bool);
    case Kind::I8:
    case Kind::U8: return 1;
    case Kind::I16: return 2;
    case Kind::I32: return 4;
    case Kind::I64: return 8;
    case Kind::F64: return 8;
    // A text has no size by its kind alone; the row's textSize gives it. Used as a step, this 0
    // would lead to entry 0 every time.
    case Kind::Text: return 0;
    }
    // Reached only by a value outside the kinds above. The switch has no default label, so a
    // compiler can warn when a new kind is not handled.
    return 0;
}

// Finds one entry inside v and returns it untyped, for the caller to convert according to
// key.kind. index must lie from 0 to key.count - 1; it is not checked, and a larger one points
// past the member.
void* EntryAddress(const KeyInfo& key, Values& v, int index)
{
    // Value_Setup, an F64 array, steps by 8 bytes; TestSeries_Setup steps by its text size, 32.
    const size_t stride = key.kind == Kind::Text ? size_t(key.textSize) : KindSize(key.kind);
    // Stepping goes through char* because void* has no arithmetic: entry 3 of TestSeries_Setup
    // lies 3 * 32 = 96 bytes after entry 0.
    return static_cast<char*>(key.field(v)) + size_t(index) * stride;
}

QString EntryKey(const KeyInfo& key, int index)
{
    // A single value is stored under the bare name and index is ignored. Raising a row's count
    // from 1 would move its first entry from, say, Probes_Setup to Probes_Setup/0, and the value
    // already stored would not be found.
    if (key.count == 1)
        return QString::fromLatin1(key.name);
    // Entries count from 0 without padding: with a count above 1, Value_Setup gives Value_Setup/0,
    // Value_Setup/1 and so on, which QSettings keeps as a subgroup.
    return QString::fromLatin1(key.name) + QLatin1Char('/') + QString::number(index);
}

} // namespace Settings
