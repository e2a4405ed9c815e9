// The amplifier layer: the one module through which the rest of the core reaches "the
// amplifier" without knowing which family is connected. It keeps the family, the recording
// mode and the holding with its DA conversion, the names and values of the amplifier monitor
// kinds, the amplifier's entries of the configuration's channel lists, automatic gain
// ranging, the periodic work of the core's idle routine and the amplifier side of start,
// reset and end. Core thread. (The parameter block transfer is in AmplParams.h.)
#pragma once

#include <cstdint>
#include <string>

#include "trees/TreeNode.h"

struct KorvState;
class SimKorvAmplifier;
namespace ModDialog {
struct DialogRecType;
}
class SimVeskAmplifier;

namespace legacy {
namespace Amplifier {

enum AmplifierFamily : uint8_t {
  KorvFamily = 0, Korv3Remote = 1, Korv300Remote = 2, VeskFamily = 3, OtherAmplifier = 4
};
enum RecordingMode : uint8_t { InOut = 0, OnCell = 1, OutOut = 2, WholeCell = 3, CClamp = 4 };
constexpr int32_t kMonitorKinds = 30;

// What the layer needs of the panels and windows above it. Unset entries: no holding limit
// beyond the DA range, the gain does not move, no dialog is open, no test pulse, the monitors
// are not refreshed, the control state needs no re-application.
struct Hooks {
  double (*holdingLimit)(int32_t daChannel, bool currentClamp);
  void (*stepGain)(bool up);  // the panel's gain one range up or down
  uint8_t (*gainIndex)();
  bool (*dialogOpen)();
  bool (*testPulseOn)();
  bool (*testPulsing)();
  void (*testPulseStep)();
  void (*periodicMeasurement)();
  void (*afterStartup)();  // apply the control state, refresh the amplifier menu
  double (*timerStart)();  // the Control window's timer start (clock seconds)
  // The amplifier panel and the common control layer. Unset: the panel shows nothing, no
  // automatic compensation runs, no CC gain is selected.
  void (*syncPanelState)(bool keep);  // the panel follows the recording mode
  void (*changeHolding)(double step);  // the panel adds a step: clamping and display
  void (*selectCcGain)(int32_t gain);
  void (*autoCFast)();
  void (*autoCSlow)();
  void (*autoRsComp)();
  void (*extraMeasurement)();  // before a C-slow search that keeps the leak
  void (*refreshItem)(int32_t item);
  // After a change of the current-input channel: the panel's monitor selection, its holding
  // DA recomputation and the test-pulse window's settings. Unset: nothing to follow.
  void (*selectMonitor)(int32_t adChannel);
  void (*recomputeHoldingDa)();
  void (*testPulseSettings)(int32_t what);
  // The amplifier settings and monitor units modules. Unset: nothing to refresh.
  void (*updateMenus)();
  void (*showInitTitle)();
  void (*refreshMonitorUnits)();
};
void SetHooks(const Hooks& hooks);
Hooks CurrentHooks();  // to fill some entries and keep the others

void InitModule();
void Reset();
void Shutdown();
bool CloseHardware();
void IdleWork();
// Runs after a start-up that found the hardware.
void AfterStartup();

// Family and configuration.
uint8_t FamilyOf(uint8_t configuredType, char versionLetter);
void SetFamilyFromConfiguration();
void SetInterface();
bool CheckADBoard();
// The start-up entry of the core's main initialisation (fromConfiguration clear) and of the
// Configuration window's board and amplifier changes (set).
bool InitializeForBoard(bool ask, bool fromConfiguration);
// Forwards to the amplifier-type change, re-initialisation, channel defaults and dialog opening.
void SwitchAmplifierType(int32_t type);
void Reinitialize();
void SetChannelDefaults();
bool OpenAmplifierDialog();
// The amplifier start of the core's main initialisation: the "Amplifier" dialog opens, so
// that the Amplifier window shows the controls of the amplifier found.
bool Start();
void UpdateMenus();
void ShowInitTitle();
// With the driver seam's simulated board selected: puts the simulated amplifier on it.
void AttachSimulatedAmplifier();
// The amplifier the simulated board carries in a normal start on it (its cell model can be
// set before the start-up); null when the simulated board is not selected.
::SimKorvAmplifier* SimulatedAmplifier();
// The number of amplifiers (1 to 4) of the simulated unit, chosen before the start first puts
// it on the simulated board; 1 unless chosen.
void UseSimulatedAmplifiers(int32_t count);
::SimVeskAmplifier* SimulatedVesk();
std::string GetBoardName(uint8_t boardKind);
std::string GetAmplifierName(uint8_t type, char versionLetter);
uint8_t SetupListIndex();
void SetupListType(int32_t position, uint8_t& type, char& letter);
bool CurrentClampAvailable();
bool ApplyThirdElectrode();
void SetAutoFilter(bool on);
void SetElectrodeMode(uint8_t mode);
uint8_t ElectrodeMode();
bool ValidateTestTrigger();
double CurrentStimScale();
// A recorded trace's source, for a trace of an older file: a current or voltage monitor trace
// (kind flags 8 and 16) takes the monitor kind (1) and its amplifier channel, as a trace
// linked to its amplifier (the probe is the trace's amplifier number); true when it did.
bool MonitorTraceKind(TreeNode series, TreeNode trace);

bool MultiAmplifier();
void SetMultiAmplifier(bool on);
void SetOutputLimits(int32_t highestIn, int32_t highestOut, bool reservedBits);
int32_t HighestUserOutBit();
int32_t HighestUserInBit();

// Holding, outputs and scaling.
uint8_t GetRecordingMode();
void SetRecordingMode(uint8_t mode);
// The mode alone, without the panel following (for a holding update in a passing mode).
void SetRecordingModeQuiet(uint8_t mode);
bool InvertedPolarity();
double GetHolding();
void SetHolding(double value);
// The panel adds step to the holding value, limits it to the holding control's range and puts
// it out (a step of 0 puts out the value as it is). Nothing while the panel is closed.
void ChangeHolding(double step);
// The holding value itself, for the dialog items VHold and IHold that show and edit it.
double& HoldingVariable();
void SetOutputEnabled(bool on);
void UpdateHolding();
void ConvertHolding(int32_t daChannel, uint8_t mode, double& holding, double offset,
                    double& output, double& shown, double& ccValue);
int16_t HoldingToDac(double& value, int32_t daChannel);
void OutputHolding(int32_t daChannel, double& value);
void OutputDigital(uint16_t word);
void FlushCommands();
double AdToPhysical(int32_t adChannel, double volts);
double AdRange(int32_t adChannel);
double CurrentInputFullScale();
bool AutoRange(double maximum, double minimum, bool move, bool log, bool volts,
               int32_t downSteps);

// The amplifier's entries of a channel list of the Configuration window (entry e is channel
// e - 1): setEntry names an entry (text null: only enables or disables it).
using ListEntryProc = void (*)(int16_t item, int32_t entry, const char* text, bool enabled);
void SetMonitorChannelList(int16_t item, bool disable, ListEntryProc setEntry);
void SetStimulusChannelList(int16_t item, bool disable, ListEntryProc setEntry);
// The same entries written into the list item `slot` of the dialog d (reserve: the amplifier's
// entries disabled), as the Configuration window marks its AD and DA lists.
void MarkAdcList(ModDialog::DialogRecType& d, int16_t slot, bool reserve);
void MarkDacList(ModDialog::DialogRecType& d, int16_t slot, bool reserve);

// Trace links: a trace of the current or voltage monitor (kind flags 8 and 16) is linked to its
// amplifier and probe (probe: the probe number of the trace's stored amplifier state). False:
// not linked, linkFlag and index untouched.
bool LinkTraceToAmplifier(int16_t adChannel, int16_t kindFlags, int32_t probe,
                          uint8_t& linkFlag, uint8_t& index);

// The KORV state of a stored amplifier state of a series (null: none stored).
const KorvState* StateOfSeries(int32_t series, int32_t state);
// The probe number of the amplifier a series recorded with: 1 for families without probes, 0
// when the series holds no amplifier state.
int32_t ProbeOfTrace(int32_t series);
// The gain code of the current amplifier, or of the amplifier state a series stored
// (series > 0): -(range x 6 + step); -1 for other families or without a stored state.
int32_t GainCode(int32_t series = 0);
// The program's amplifier name, "_" and the current serial ("000000" without one).
std::string AmplifierIdText();
bool AutoSample(std::string& text);

// Operations offered to protocol and batch control.
bool SetOCP();
void SetHoldingValue(double value);
// An amplifier command: what to set, on which amplifier and probe.
struct AmplifierCommand {
  double holding = 0;
  uint8_t autoCFast = 0, autoCSlow = 0, autoRsComp = 0;
  uint8_t setHolding = 0, setMode = 0;
  uint8_t selection = 0;  // 1 one amplifier, 2 every probe
  uint8_t mode = 0;
  uint8_t amplifier = 0;
  uint8_t probeAction = 0;  // 1 position in the current amplifier, 2 position, 3 next filled
  uint8_t probe = 0;
  uint8_t autoFilter = 0;  // 0 leave, 1 on, 2 off
  uint8_t keepLeak = 0;
};
void ApplyAmplifierRecord(const AmplifierCommand& command);
void ApplyAmplifierRecordStep(const AmplifierCommand& command);
const AmplifierCommand& LastAmplifierCommand();

// Series hooks: only the two-electrode panel takes part, with its hardware leak compensation
// (sequence, trace: nodes of the stimulus and data trees; channel: an AD list position for the
// prepare and channel steps, an AD channel for the scaling factors).
void SeriesStarting(const void* seriesSetup);
void SealResistanceChanged();
bool CheckSeriesStart(void* sequence);
void SeriesPrepare(int32_t& channel);
void SeriesChannel(int32_t channel);
void TraceScaling(void* sequence, void* trace, bool flag);
void TraceScalingFactors(void* sequence, void* trace, int32_t channel, double& factor,
                         double& offset);
void SeriesFinished(void* sequence);

// Monitor channels.
void CurrentInputChanged();
void UpdateMonitorChannels();
void RefreshMonitorUnits();

// Monitor values.
void SetMonitorReading(int32_t adChannel, double volts);
bool IsMonitorAdChannel(int32_t adChannel);
std::string MonitorKindName(int32_t kind);
void AppendMonitorKindShortName(int32_t kind, std::string& text);
int32_t MonitorKindCount();
bool MonitorValue(int32_t kind, double& value);
bool MonitorValueText(int32_t kind, double& value, std::string& name, std::string& unit);
// Amplifier parameter 0..29 as an equation's p[index + 1] reads it: the scanner positions
// (26..29) only while the SECM is on, so that no stand-in position passes for a reading.
bool ParameterValue(int32_t index, double& value);


// Texts and forwards other modules reach the layer by.
// Appends the amplifier description in double quotes.
void AppendDescription(std::string& text);
int32_t FindMonitorKind();
// Filter 1 from a bandwidth, with the monitor selected, forced and refreshed.
void SetFilterBandwidth(double bandwidth);
// The amplifier menu's batch-control mark follows whether a batch link kind is configured.
void ApplyBatchCommKind();
// A trace record (trees' TraceRec): its display scale starts as its data factor, offset 0.
void InitTraceScaling(void* trace);
void RefreshHoldingItems();
// 1 while the KORV 4 debug aids route the monitor multiplexer to the test input.
uint8_t MultiplexerActive();
// The mode-switch streams of stimuli that start in current clamp or in voltage clamp.
uint8_t StartFromCurrentClamp(uint16_t* stream, int32_t offset, int32_t length, std::string& message);
uint8_t StartFromVoltageClamp(uint16_t* stream, int32_t offset, int32_t length, std::string& message);
// The amplifier state record's stored form: read (swap: written big-endian) and written.
bool ConvertSettingsRecord(const uint8_t* buffer, int32_t size, KorvState& record, bool swap);
bool SwapSettingsRecord(const KorvState& record, uint8_t* buffer, int32_t size);
// Closes the KORV 3 and KORV 300 remote drivers and the amplifier alert.
void RestartRemoteAmplifiers();
bool SeveralAmplifiers();
// The digital outputs left to the user (the bits up to the highest user output bit).
int32_t DigitalOutCount();
// The current amplifier's gain as its panel shows it, in mV/pA (KORV family; -1 for the
// others). Without hardware the current input records the stimulus times this gain, as the
// amplifier's output would carry it.
double GainValue();
// A test DA is offered in the Configuration window's DA lists: set after every amplifier
// initialisation (a PLIX 2 board with several amplifiers, or the Vesk 40 on it).
bool HasTestDac();
void SetTestDac(bool available);

}  // namespace Amplifier
}  // namespace legacy
