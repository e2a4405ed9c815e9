#include "amplifier/ProtAmplLinks.h"

#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "protocol/ProtAmplifier.h"

namespace ProtAmplLinks {
namespace {

namespace Ampl = legacy::Amplifier;

// The stored mode of a KORV state: 2 is current clamp.
constexpr uint8_t kStoredCurrentClamp = 2;

int CurrentAmplifier() {
  if (PState::AmplKind() != Ampl::KorvFamily) return 0;
  return KorvStorage::WorkingState().AmplifierNumber;
}

// Asked from the protocol editor's panel (GUI thread): the records are read as copies under
// the store's lock. The working record is the current amplifier's; the parked ones the others'.
bool InCurrentClamp(int amplifier) {
  if (PState::AmplKind() != Ampl::KorvFamily) return amplifier == 1 && Ampl::GetRecordingMode() == Ampl::CClamp;
  KorvState state;
  {
    const KorvStorage::WriteLock lock;
    state = KorvStorage::WorkingState();
  }
  if (state.AmplifierNumber != amplifier - 1 && !KorvStorage::CopyAmplifier(amplifier - 1, state)) return false;
  return state.Mode == kStoredCurrentClamp;
}

}  // namespace

void Install() {
  ProtAmplifierLink& l = ProtAmplifierLinks();
  l.currentAmplifier = &CurrentAmplifier;
  l.recordingMode = [] { return int(Ampl::GetRecordingMode()); };
  // Stores the mode and lets the panel follow.
  l.setRecordingMode = [](int mode) { Ampl::SetRecordingMode(uint8_t(mode)); };
  l.currentClampScale = &AmplChannels::StimScaleFactor;
  // A step of 0 clamps the stored holding to the holding control's range and applies it.
  l.changeHolding = [](double value) {
    Ampl::SetHolding(value);
    AmplPanel::StepHolding(0);
  };
  l.autoCFast = &AmplCommon::AutoCFast;
  l.autoCSlow = &AmplCommon::AutoCSlow;
  l.autoRsComp = &AmplCommon::AutoRsComp;
  l.resetMonitorRefresh = &KorvStateText::ResetMonitorTimer;
  l.amplifierInCurrentClamp = &InCurrentClamp;
}

void Uninstall() {
  ProtAmplifierLink& l = ProtAmplifierLinks();
  const auto push = l.push;
  const auto solutions = l.indexOfSolution;
  l = ProtAmplifierLink();
  l.push = push;
  l.indexOfSolution = solutions;
}

}  // namespace ProtAmplLinks
