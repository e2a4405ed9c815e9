// The probe selector template: which probes (amplifier, selector position) take part, the
// position all amplifiers stand at, the per-probe value of one stimulus parameter and the
// per-target-trace solution data, with the numbering of the "ProbeSelector" dialog's 571 items.
// The HT-Template run that uses them is in HTTemplate.h. Core thread only.
#pragma once

#include <cstdint>

#include "acquisition/AmplSettingsBlock.h"

typedef void* TreeNode;

namespace ProbeTemplate {

constexpr int32_t kMaxAmplifiers = 8;
constexpr int32_t kMaxPositions = 16;
constexpr int32_t kProbes = kMaxAmplifiers * kMaxPositions;
constexpr int32_t kItems = 571;
constexpr int32_t kTargets = 128;

// Answers of the amplifier layer and the program (unset: the least behaviour named).
struct Links {
  int32_t (*probesSetup)() = nullptr;       // Probes_Setup
  int32_t (*amplifiersSetup)() = nullptr;   // AmplBoards_Setup
  // The stored state of amplifier a (null: none); unset: KorvStorage::GetAmplifier.
  AmplSettingsRec* (*amplifierState)(int32_t a) = nullptr;
  // The live amplifier's index and selector position; unset: the working state's.
  int32_t (*currentAmplifier)() = nullptr;
  int32_t (*currentSelectorPosition)() = nullptr;
  // Switches amplifier a to selector position p (0 none); unset: AmplChannels::SwitchAmplifier.
  void (*switchAmplifier)(int32_t a, int32_t p) = nullptr;
  bool (*acquiring)() = nullptr;            // PState::Acquiring
  bool (*solutionPoolOpen)() = nullptr;     // false
  bool (*useSolution)(int32_t index) = nullptr;   // true
  // Stimulus parameter n (1..10) of the pool (unset: kept here).
  double (*paramValue)(int32_t n) = nullptr;
  void (*setParamValue)(int32_t n, double value) = nullptr;
};
Links& links();

void InitModule();
void Reset();
// The program's own answers: the Probes_Setup setting, the live amplifier's selector position
// and the stimulus pool's parameters (what the unset entries fall back to).
void InstallServices();

// The "ProbeSelector" dialog (title "Probe Selectors", 571 items): opened after the amplifier
// hardware is initialised when the set-up has a probe selector, and kept open until the program
// ends. True at once without a probe selector or while it is open; false after the alert
// "Cannot setup Probe Selector Dialog" or "Cannot initialize Probe Selector Dialog".
bool SetUpDialog();
void CloseDialog();
bool DialogOpen();
// The dialog asked to hide: allowed, with its close request cleared.
bool DialogHidden();
// "Do It": visits every active probe when the "For All Do" text is not empty.
void ForAllDoIt();
// The Param items are enabled exactly while a target parameter is chosen.
void EnableParams();
// Called after the channel table restored the current amplifier; nothing to do here.
void AmplifierSelected();

// Takes the counts from the settings: at most 8 amplifiers and 16 positions (more would
// overlap the item numbering and the saved positions), every flag on, every amplifier at
// position 1. True at once without a probe selector.
bool SetUp();
bool IsSetUp();
int32_t AmplifierCount();
int32_t PositionCount();
int32_t CurrentPosition();   // 1-based, 0 before set-up
int32_t ProbesSetup();

// Probe numbering: (p - 1) x nAmpl + a + 1, or a + 1 without positions (p 1-based).
int32_t ProbeNumber(int32_t a, int32_t p);

// The dialog's item numbering (a 0-based, j 1-based). Name: without the dialog prefix.
int32_t ActProbeItem(int32_t a, int32_t j);
int32_t SetProbeItem(int32_t a, int32_t j);
int32_t ActColumnItem(int32_t j);
int32_t SetColumnItem(int32_t j);
int32_t KorvItem(int32_t a);
int32_t ParamItem(int32_t a, int32_t j);
int32_t ParamHItem(int32_t a, int32_t j);
void ProbeItemName(const char* prefix, int32_t a, int32_t j, char* text, int32_t bound);   // "SetProbe203"
void ItemKey(const char* name, char* text, int32_t bound);   // "ProbeSelector_" + name
void SetProbeLabel(int32_t a, int32_t j, char* text, int32_t bound);   // "Probe " + k
// The amplifier row heading: a check box "KORV " + i with several amplifiers, else the label
// "KORV " (item 155); the position row and column items are shown only with several amplifiers.
bool ShowsAmplifierBoxes();
bool ShowsPositionRow();

// Activity flags (a 0-based, j 0-based position index).
bool ProbeFlag(int32_t a, int32_t j);
bool PositionFlag(int32_t j);
bool AmplifierFlag(int32_t a);
bool ProbeEnabled(int32_t a, int32_t j);
void SetProbeFlag(int32_t a, int32_t j, bool on);
void SetPositionFlag(int32_t j, bool on);
void EnableAmplifier(int32_t a, bool on);
// The amplifier's check box "KORV " + i changed.
void AmplifierFlagChanged(int32_t a, bool on);
void SetAllProbes(bool on);
// The item guard: items from 162 on are refused while acquiring, with the error line.
bool ItemGuard(int32_t item);

// Positions.
void SelectProbe(int32_t a, int32_t j);
void SetPosition(int32_t j);
void SetPositionCurrent(int32_t j);
void SetPositionAll(int32_t j);
void NextPosition();
// The position item: the next active position from the entered one; false (item put back)
// when there is none.
bool PositionEntered(int32_t entered);
int32_t NextActivePosition(int32_t from);
int32_t FirstActivePosition();
int32_t LastActivePosition();
bool ProbeActive(TreeNode sequence, int32_t a, int32_t p);
void ForAllProbes(void (*action)());

// Numbers for traces and states.
uint8_t TraceAmplifierNumber(bool htOn, int32_t a);
void SplitProbeNumber(TreeNode sequence, int32_t n, int32_t& a, int32_t& p);
int32_t StateCount(TreeNode sequence, int32_t count);
int32_t ChannelProbeNumber(TreeNode sequence, TreeNode channel, int32_t def);
int32_t LeakTraceId(TreeNode sequence, TreeNode channel, int32_t def);

// The stored state of amplifier a, null when none.
AmplSettingsRec* AmplifierState(int32_t a);

// Holdings.
double AmplifierHolding(const AmplSettingsRec& state);
double ChannelHolding(TreeNode sequence, TreeNode channel, int32_t channelIndex);
bool SetChannelHolding(TreeNode sequence, TreeNode channel, int32_t channelIndex);
bool IsOff(TreeNode sequence);
uint8_t HtMode(TreeNode sequence);   // the sequence's HT-Template byte, 0 for none

// The per-probe parameter: target parameter 0..10 and per-probe values (NaN = not set).
void SetTargetParam(int32_t n);
int32_t TargetParam();
void SetParamValue(int32_t probe, double value);
double ParamValue(int32_t probe);
// The segment's voltage computed by `compute` while probe k's value replaces the target
// parameter, when the segment takes its voltage from that parameter (source n + 1); the
// pool's parameter is restored afterwards.
double SegmentValue(TreeNode sequence, TreeNode channel, int32_t voltSource, double (*compute)(void* context),
                    void* context);

// Solution data per target-trace number (t 0 = targets 1..nPos).
bool SetSolutionIndex(int32_t t, int32_t index, bool internal, char* message, int32_t bound);
bool SetSolutionValue(int32_t t, double value, bool internal, const char* name, char* message, int32_t bound);
void ApplySolutions(TreeNode trace, int32_t target);
int32_t SolutionIndex(int32_t t, bool internal);
double SolutionValue(int32_t t, bool internal);
const char* SolutionName(int32_t t, bool internal);

}  // namespace ProbeTemplate
