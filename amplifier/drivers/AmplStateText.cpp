/*
 * Forwards the state-text calls to one of two text modules and asks for the amplifier kind anew on
 * every call, so a change of kind takes effect at the next call.
 */
#include "amplifier/drivers/AmplStateText.h"

#include <vector>

#include "amplifier/control/KorvStateText.h"
#include "amplifier/drivers/VekoStateText.h"
#include "app/PState.h"

namespace AmplStateText {
namespace {
bool Vesk() { return PState::AmplKind() == 3; }
}  // namespace

bool HasStateRows() { return true; }

void PrintState() {
  if (Vesk()) VekoStateText::PrintCurrent();
  else KorvStateText::ListCurrent();
}

void DefineRows() {
  if (!Vesk()) KorvStateText::DefineRows();
}

void DefaultShow() {
  if (Vesk()) VekoStateText::DefaultShow();
  else KorvStateText::DefaultRows();
}

bool FillRows(int32_t series, const Puls::TraceRec* trace, int32_t mode) {
  if (!Vesk()) return KorvStateText::FillRows(series, trace, mode);
  // The filled rows are dropped on return; the caller gets just the result.
  std::vector<VekoStateText::Row> rows;
  return VekoStateText::FillRows(series, trace, rows);
}

std::string TraceFlagText(int32_t series, const Puls::TraceRec*) {
  return Vesk() ? VekoStateText::HvText(series) : std::string();
}

}  // namespace AmplStateText
