// Module state of IOPorts shared by its two source files.
#pragma once

#include <cstdint>

#include "base/ModDialog.h"

namespace IOPorts {
namespace detail {

struct State {
  int32_t inBits = 16;
  int32_t outBits = 8;
  uint16_t mask = 255;
  bool singleBitAllowed = true;
  uint8_t singleBit = 1;  // bound to "DigMode"
  uint16_t digBitsOut = 0;  // bound to "DigBitsOUT"
  int32_t digWordOut = 0;   // bound to "DigWordOUT"
  double dacShown[8] = {};  // DA items: the channel's value times its display factor
  double gainShown = 0.0;   // "CurrentGain": 1 / the current gain record's value
  // Last shown values; the no-value mark redraws at the next refresh.
  int32_t lastDigIn = -1;
  int32_t lastDigOut = -1;
  double lastDa[8] = {};
  double lastAd[16] = {};
  double lastGain = 0.0;
};

State& St();
ModDialog::DialogRecType& D();
void Redraw(int32_t item);
void ErrorLine(const char* text);
// The dialog's refusal of changes to the digital outputs and DA items.
bool RefuseOutputChange();

void DigBitsChanged();
void DigWordChanged();
void DigModeChanged();
void DigClearPressed();
void DacChanged(int32_t n);

}  // namespace detail
}  // namespace IOPorts
