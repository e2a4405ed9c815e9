// The Vesk 40 panel's part of the "Amplifier" dialog, in the least form that stands in for the
// two-electrode panel until its driver exists: it defines and binds none of its own items and
// records each call (AmplServices::Requests, "VekoPanel.<operation>").
#pragma once

namespace VekoPanel {

void DefineItems();
void BindItems();
void PrepareDialog();
void UpdateDialogState();
void FormatItems();
void FillLists();
void SetCCPulseFormat();
void ApplyGain();
void SetFilterBandwidth(double hz);
void ShowGain();

}  // namespace VekoPanel
