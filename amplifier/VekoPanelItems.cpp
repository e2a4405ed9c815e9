/*
 * Each function passes its own name as text to AmplServices::Record and touches no panel state
 * itself.
 */
#include "amplifier/VekoPanelItems.h"

#include <string>

#include "amplifier/AmplServices.h"

namespace VekoPanel {

void DefineItems() { AmplServices::Record("VekoPanel.DefineItems"); }
void BindItems() { AmplServices::Record("VekoPanel.BindItems"); }
void PrepareDialog() { AmplServices::Record("VekoPanel.PrepareDialog"); }
void UpdateDialogState() { AmplServices::Record("VekoPanel.UpdateDialogState"); }
void FormatItems() { AmplServices::Record("VekoPanel.FormatItems"); }
void FillLists() { AmplServices::Record("VekoPanel.FillLists"); }
void SetCCPulseFormat() { AmplServices::Record("VekoPanel.SetCCPulseFormat"); }
void ApplyGain() { AmplServices::Record("VekoPanel.ApplyGain"); }
void SetFilterBandwidth(double hz) {
  // The cast drops the fraction, so 2900.7 is recorded as "VekoPanel.SetFilterBandwidth 2900"; hz
  // must fit an int, as the conversion is undefined otherwise.
  AmplServices::Record("VekoPanel.SetFilterBandwidth " + std::to_string(int(hz)));
}
void ShowGain() { AmplServices::Record("VekoPanel.ShowGain"); }

}  // namespace VekoPanel
