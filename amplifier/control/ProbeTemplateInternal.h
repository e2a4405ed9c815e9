// The probe selector template's module state, shared by its core procedures and its
// "ProbeSelector" dialog, whose items are bound to these fields. Nothing outside the two
// includes this.
#pragma once

#include "amplifier/control/ProbeTemplate.h"

namespace ProbeTemplate {
namespace detail {

struct State {
  bool setUp = false;
  int32_t nAmpl = 0, nPos = 0;
  int32_t current = 0;   // 1-based
  int32_t target = 0;
  bool probe[kMaxAmplifiers][kMaxPositions] = {};
  bool probeEnabled[kMaxAmplifiers][kMaxPositions] = {};
  bool setProbe[kMaxAmplifiers][kMaxPositions] = {};
  bool column[kMaxPositions] = {};
  bool korv[kMaxAmplifiers] = {};
  double param[kProbes] = {};
  int32_t solIndex[2][kTargets] = {};
  double solValue[2][kTargets] = {};
  char solName[2][kTargets][32] = {};
  double poolParams[11] = {};
};
extern State gState;

// Redraws the dialog after the state changed (nothing while it is closed).
void RefreshDialog();
// Empties the dialog record (the module reset).
void ResetDialog();

}  // namespace detail
}  // namespace ProbeTemplate
