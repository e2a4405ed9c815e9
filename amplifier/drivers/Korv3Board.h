// The dispatch to the two remote-controlled amplifiers outside the KORV 4 family: the KORV 300
// (text commands, Korv300Ampl) for family 2, the KORV 3 and Omra3 (digital words, Korv3Ampl)
// for every other family. The family is read anew on every call. Also the option file
// "Korv3Board.On", whose letter forces the amplifier's option letter. Core thread.
#pragma once

#include <cstdint>

namespace Korv3Board {

void InitModule();

// The letter of "Korv3Board.On" in the current folder: the content's last character after
// trailing white space, when it is a letter A-Z. A file that gives none is ignored with a
// notebook line. False: no letter; the letter is then untouched.
bool OptionLetterFromFile(char& letter);
// The dialog is open and the Gain item is in the first block of the gain list.
bool LowGainRange();

// Dispatch to the driver of the family.
void ShowFilter();
void UpdateBandwidthParam();
void SetFilter();
void ReadGain();
void SetGain();
void SetMode();
void SendAllSettings();
void CheckRemote();
void ReadOptions();
bool Initialize(bool remote, const char* name, int32_t high);
void Close();
void Shutdown();
void Reset();

// KORV 300 only; other families: nothing (the family code is returned, callers ignore it).
int32_t SendCFast();
int32_t SendCFastTau();
int32_t SendCSlow();
int32_t SendCSlowRange();
int32_t SendRSeries();
int32_t SendRsComp();
int32_t SendRsRange();
int32_t SendExtStim();
int32_t SendLFVCMode();
int32_t SendLFVC();
int32_t SoftReset();
int32_t AutoCFast();
int32_t AutoCSlow();
int32_t UpdateCSlowParam();
int32_t UpdateRSeriesParam();
int32_t UpdateRsValueParam();
bool IsClipping();

// The amplifier start-up's entries. exitLabel: the caller's text of the button that ends the
// start-up when the amplifier cannot be reached.
bool Initialize(bool remote, const char* exitLabel);
void StartWithoutHardware();
void AfterInitHook();  // after a remote start-up: every setting is sent
void DialogHook();     // after the dialog opened for a remote amplifier
void PollRemote();     // the idle routine's remote/local check
bool GainInFirstGroup();

// Item procedures (no result) for the dialog bindings.
void SendCFastItem();
void SendCFastTauItem();
void SendCSlowItem();
void SendCSlowRangeItem();
void SendRSeriesItem();
void SendRsCompItem();
void SendRsRangeItem();
void SendExtStimItem();
void SendLFVCModeItem();
void SendLFVCItem();
void SoftResetItem();
void AutoCFastItem();
void AutoCSlowItem();

}  // namespace Korv3Board
