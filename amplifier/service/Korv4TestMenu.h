// The KORV 4 family's service menu "Calibrate" and the commands behind it: the walk over the
// units (amplifiers and probe positions), the question before a long command, the unit names
// of the messages, the storage choice of the scale record with its write-access check and
// temporary files, the external gain and zero corrections, the test protocols, and the PLIX 2
// unit commands (join, split, firmware and FPGA uploads). Every command runs on the core thread
// inside a Korv4TestWindow::Command frame; its questions block the core thread.
#pragma once

#include <cstdint>
#include <string>

struct Korv4TestRecord;
struct ProbeInputTestBlock;
struct RefGainTrimBlock;
namespace TestSpectra {
struct BandSpectrumRec;
}  // namespace TestSpectra
#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4TestMenu {

using Procedure = void (*)();

// Menu and life cycle.
void InitModule();
void ClearMenuState();
void Reset();
void Dispose();
void DisposeMenu();
void BuildMenu(bool asSubmenu, Procedure afterCommand, Procedure upgradeFirmware,
               Procedure upgradeBoardVersion);
int32_t Menu();
// The item numbers of the unit commands (0: not in the menu).
enum UnitItem : int32_t {
  kJoin, kSplit, kUpgradeFpga, kUpgradeFirmware, kUpgradeBoard, kIdentify, kVersionInfo, kUnitItems
};
int32_t ItemNumber(UnitItem item);
void UpdateMenu();

// The shared operations of the commands.
bool BoardVersionUpgradable();
bool AskAllOrActive(const char* name, const char* duration, bool& all);
bool NextUnit();
void SelectAmplifier(int32_t index);
void AppendUnitName(std::string& text, int32_t high, bool withAmplifier, bool withProbe);
void AppendUnitPosition(std::string& text, int32_t high);
bool InitializeUnit();
void ReinitializeAmplifier(bool showMessage);
void RefreshAmplifierDialog();
bool InterfaceIsPlix2();

// Scale storage and the manual corrections.
void ScaleToDisk();
void ScaleToEEPROM();
void ExternalGainCalibration();
void ExternalZeroCalibration();
// Range 0 low, 1 medium, 2 high; false when the factor would drive the trim out of range.
bool ApplyGainFactor(int32_t range, double factor);
bool CheckScaleFileAccess();
void ResolveScaleFolder();
void TempScaleName();
const std::string& TempScaleFileName();
bool SaveTempScale();
bool LoadTempScale();
bool SaveTempExtScale();
bool LoadTempExtScale();
void DeleteTempScales();
// calibrated[a * 16 + p - 1] (p 1 without a selector) marks the units whose tables are written.
bool StoreScaleTables(bool all, const bool* calibrated);
void ReportFileError(const char* text);
void SaveCorrectedScale();

// The commands.
void Calibrate();
void FullTest();
void SaveProtocol();
void PrintProtocolFile();
std::string ProtocolFileName();
const std::string& ProtocolFolder();
void JoinUnits();
void SplitUnits();
void UpgradeFPGA();
void UpgradeFirmware();
// Upgrade Board Version: the current board version text with the letter 'I' (and the digit of
// the amplifier count on a board of several amplifiers), written for each amplifier.
void UpgradeBoardVersion();
std::string UpgradedBoardVersion();
void IdentifyUnit();
bool CheckSingleUnit();
void SaveInterfaceCalibration();
// "PLIX2Calib_" + the first six characters of the device text, made safe for a file name.
std::string CalibrationFileName(const std::string& deviceText);

// Full Test and the protocol files. The result set of the unit under test (the default set's
// parts until a unit's set is fetched), the range file that gives its limits and the outcome
// of the unit's tests, which its status shows.
struct UnitResults {
  MuxTransferBlock* mux = nullptr;
  Korv4TestRecord* record = nullptr;
  HFResult* hf = nullptr;
};
UnitResults& Results();
const std::string& RangeFileName();
void SetRangeFileName(const std::string& name);
bool AmplifierOk();
bool ProbeOk();
bool ConnectionsOk();
// The procedure that ends Calibrate, Full Test and the corrections (nullptr: none).
Procedure AfterCommand();
// The test of the current amplifier and, with all, of all its probe positions; false when the
// tests were cut short (the notebook then says so).
bool TestUnit(bool all);
// The connection, amplifier and probe tests of the unit; false when they were cut short.
bool RunUnitTests(bool all, int32_t& connectionFailures);
// label, then "OK" or "NOT ok"; at most high characters.
void AppendStatus(std::string& text, int32_t high, const char* label, bool ok);
// The unit's result set made current, its header filled and its limits loaded (from the range
// file on first need); every unit without a set gets a copy. False: no set or no limits.
bool PrepareUnitResults();
// Reads the range file into the current set; when it cannot be read and no limits are loaded,
// the user may choose another one. The protocol folder defaults to the range file's.
void LoadRangeFile();
bool RangeFileLoaded();
void WriteProtocols(bool all);
// The protocol of the current unit into name and, with all, of its following probe positions
// under their own names; false at the first file that cannot be written.
bool WriteUnitProtocols(std::string name, bool all);
// Prints the file the user chooses for the current amplifier's first unit, then the files of
// its following probe positions beside the chosen one.
void PrintProtocols();
// The protocol folder := the folder part of path, with its separator (at most high characters).
void SetProtocolFolder(const std::string& path, int32_t high);

// The Amplifier window's service buttons (their dialog item numbers).
void ServiceCommand(int32_t item);

// The calibration run.
// How a run ended, for its final message: measurementsOff with the option switch
// "KorvTest.Off" (nothing measured, nothing written), aborted when the user aborted a prompt,
// failed when any unit or final step failed or the run had to stop early.
struct CalibrationOutcome {
  bool measurementsOff = false;
  bool aborted = false;
  bool failed = false;
};
const char* CalibrationMessage(const CalibrationOutcome& outcome);
// The reason of a failed C-fast table generation by its result code (1, 2, 3, else unknown).
const char* CFastTableFailure(int32_t code);
// The C-fast table of the current unit; a failure writes its reason to the notebook.
bool GenerateCFastTable();
// Calibrate's run: unless skipQuestion the all-or-active question, the unit's initialisation
// (refused with its "FAILED !" line when there is no amplifier), the scale file's write access,
// the shield prompt, then CalibrateUnits; the unit current before is selected again.
void RunCalibration(bool skipQuestion);
// The units (all, or the current one) each get a new scale record and C-fast table, kept in
// their slots of the state store; then the pipette offsets on the model circuit, the tables
// written, option 'Y' amplifiers' reference gain trim, and, on every way out, the kept tables
// given back and released, the earlier tables of every unit not written put back, the
// temporary files deleted, the amplifier re-initialised and the outcome shown. True when every
// unit and step passed.
bool CalibrateUnits(bool all);
// After the units: the pipette offsets of every unit whose calibrated flag is set (the walk
// over all units, or the current one), measured on the model circuit; a unit that fails loses
// its flag, and an abort at the prompt takes the flags of this and every later unit. True when
// at least one unit succeeded. calibrated is indexed as for StoreScaleTables.
bool CalibrateVpOffset(bool all, bool* calibrated, bool& aborted);
// The reference gain trim of every unit of the walk; true when at least one succeeded.
bool CalibrateRefGainTrimDac(bool all, bool& aborted);
// The service prompts and the probe input test. Each prompt beeps and offers "Abort", an
// optional middle button and "Continue"; it answers false when the user aborts. The switch
// position is judged by the gain through the probe input (MeasureSwitchGain): at least 3 for
// the 10 MOhm position, 0.05 up to 3 for the 0.5 GOhm one, and below 0.24 the input is open.
bool SwitchIn10M(double gain);
bool SwitchIn05G(double gain);
bool InputOpenAt(double gain);
void AppendModelCircuitName(std::string& text, int32_t high);
bool AskShieldProbe(bool withModelCircuitNote, bool allProbes);
bool AskModelCircuit10M(bool offerCancel);
bool AskModelCircuit();
bool AskModelCircuit05G();
bool ProbeInputOpen();
double MeasureSwitchGain();
// The square-wave gain (10 periods of 50 + 50 samples at interval) from daChannel to
// adChannel, over the amplitude the DA really plays; 1e-10 when it plays nothing, not a number
// when the acquisition fails.
double MeasureSquareGain(int32_t daChannel, int32_t adChannel, double interval, double amplitude,
                         bool hold, bool measure);
void SetTestDacDefaults();
// Nulls a saturated probe's output with the Vp offset DAC, in at most 16 rounds; false (and a
// notebook line) when the search did not end within them or ended at a limit.
bool AdjustVpOffset();
// Every sample within margin of the samples' mean (and within +-8192).
bool WithinRange(const int16_t* samples, int32_t count, double margin);
// The mean of count bands from band first on; not a number outside the band table.
double BandMean(const TestSpectra::BandSpectrumRec& bands, int32_t first, int32_t count);
void TestProbeOut(ProbeInputTestBlock& block);
// The probe input test on the record's probe input block (and, with option 'Y', its reference
// gain trim block). False when the user aborted (the run's abort flag is then raised), the
// probe's gain was accepted wrong, or the noise spectra did not reach the lowest range.
bool TestProbeInput(Korv4TestRecord& record, bool korv2Variant, bool withInput10M,
                    bool askModelCircuit, bool offerCancel);
// The current noise spectrum of one gain range (0..2) into its four noise rows, scale the
// current per volt of the reference.
void NoiseSpectrum(int32_t range, double scale, ProbeInputTestBlock& block);

// The reference gain trim of option 'Y' amplifiers (DA 0 into the probe input by the special
// cable). The search gives up after kRefGainTrimRounds rounds.
constexpr int32_t kRefGainTrimRounds = 100;
bool AskRefGainSetup();
bool CalibrateRefGainTrim(RefGainTrimBlock& block);
bool RefGainTrim(bool store, RefGainTrimBlock& block);
void SelectStimRange(bool extended);
void RefGainTrimForRange(bool extended, bool store, bool& failed, RefGainTrimBlock& block);
bool SearchRefGainTrimDac(double& value);
void MeasureRefGainTrimSpan(double& highEndStep, double& lowEndStep);
void MeasureStep(int32_t daChannel, int32_t adChannel, double level, double& first,
                 double& second);

}  // namespace Korv4TestMenu

// The service's modules as one: its initialiser brings up every test and calibration module.
namespace Korv4Tests {
void InitModule();
}  // namespace Korv4Tests
