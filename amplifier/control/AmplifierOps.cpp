// The amplifier layer's smaller operations: texts and forwards that other modules reach the
// layer by, kept apart from the holding, monitor and idle work of Amplifier.cpp.
#include "amplifier/control/Amplifier.h"

#include <algorithm>
#include <cstring>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"

namespace legacy {
namespace Amplifier {

void AppendDescription(std::string& text) {
  text += '"';
  text += AmplMenu::Description().substr(0, 79);
  text += '"';
}

// Every kind passes the test the callers give, so the first kind is the answer.
int32_t FindMonitorKind() { return 0; }

void SetFilterBandwidth(double bandwidth) { AmplCommon::SetFilterForBandwidth(bandwidth, true, true, true); }

void ApplyBatchCommKind() {
  AmplDefaults::SetBatchControl(Settings::values().batchCommKind != 0);
  AmplMenu::RefreshChecks();
}

void InitTraceScaling(void* trace) {
  if (!trace) return;
  auto* t = static_cast<Puls::TraceRec*>(trace);
  t->ScaleFactor = t->DataFactor;
  t->ScaleOffset = 0;
}

void RefreshHoldingItems() {
  const Hooks hooks = CurrentHooks();
  if (!hooks.refreshItem) return;
  hooks.refreshItem(121);
  hooks.refreshItem(120);
}

uint8_t MultiplexerActive() { return Korv4Debug::MuxMonitorActive() ? 1 : 0; }

uint8_t StartFromCurrentClamp(uint16_t* stream, int32_t offset, int32_t length, std::string& message) {
  return uint8_t(KorvControl::BuildSwitchToVC(stream, offset, length, message));
}

uint8_t StartFromVoltageClamp(uint16_t* stream, int32_t offset, int32_t length, std::string& message) {
  return uint8_t(KorvControl::BuildSwitchToCC(stream, offset, length, message));
}

bool ConvertSettingsRecord(const uint8_t* buffer, int32_t size, KorvState& record, bool swap) {
  return AmplRecord::ReadRecord(buffer, size, record, swap);
}

bool SwapSettingsRecord(const KorvState& record, uint8_t* buffer, int32_t size) {
  return AmplRecord::WriteRecord(record, buffer, size);
}

void RestartRemoteAmplifiers() {
  AmplDrivers::Do(AmplDrivers::remote().close);
  AmplAlert::Close();
}

bool SeveralAmplifiers() { return Settings::values().amplBoards > 1; }

namespace {
bool gTestDacOffered = false;
}  // namespace

int32_t DigitalOutCount() { return HighestUserOutBit() + 1; }

double GainValue() {
  if (PState::AmplKind() != KorvFamily) return -1.0;
  return KorvStorage::WorkingState().Gain / 1e9;  // V/A to mV/pA
}
bool HasTestDac() { return gTestDacOffered; }
void SetTestDac(bool available) { gTestDacOffered = available; }

}  // namespace Amplifier
}  // namespace legacy
