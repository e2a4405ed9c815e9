// The core dialog "ProbeSelector": amplifiers are rows (headed by their "KORV " box), positions
// are columns; each probe has an activity box, a switch that selects it and a field for its
// value of the target parameter. The items are bound to the template's own state, so a key
// from a window, a protocol or a macro changes exactly what the procedures below read.
#include <cstdio>
#include <cstring>

#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/control/ProbeTemplateInternal.h"
#include "base/CoreEntries.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"

namespace ProbeTemplate {
namespace {

using namespace ModDialog;

// Item numbers start at 1, hence the extra slot.
ItemRecType* gItems[kItems + 1];
DialogRecType gDialog;
char gForAllText[81];
// A copy derived from the current position, not a state of its own: a click writes into it through
// the binding, and ShowPosition then sets it right.
bool gSetColumn[kMaxPositions];
// The position as typed, from 1. It is kept apart from the template's current position so that a
// refused entry can be undone by Sync.
int32_t gPositionField = 1;

// These numbers lie between the ranges computed by the item functions of ProbeTemplate: 291 to 306
// are the position switches for 16 positions, and the parameter fields begin at 315. New items
// must keep clear of those ranges.
constexpr int32_t kAllActive = 1, kAllDeactivate = 2, kKorvLabel = 155, kColumnNext = 307,
                  kActiveColumn = 308, kActiveColumnH = 309, kForAllDoIt = 310, kForAllText = 311,
                  kForAllTextH = 312, kTargetParam = 313, kTargetParamH = 314;

detail::State& St() { return detail::gState; }

// An undefined item is ignored, so callers need not know which items the present layout has;
// SetEnabled does the same.
void SetShown(int32_t item, bool visible) {
  RegistryLock::Guard lock;
  if (gDialog.Items && item >= 1 && item <= gDialog.ItemCount && gDialog.Items[item])
    gDialog.Items[item]->Visible = visible;
}

void SetEnabled(int32_t item, bool enabled) {
  RegistryLock::Guard lock;
  if (gDialog.Items && item >= 1 && item <= gDialog.ItemCount && gDialog.Items[item])
    gDialog.Items[item]->Enabled = enabled;
}

// The click changes the bound variable itself, so the handlers read the new state from there and
// pass it to the template, which then corrects the flags that depend on it.
void Flag(int32_t item, bool* variable, Proc proc) {
  SetItemNumber(gDialog, item, "", kIntegerMode, kBoolean, 1, 1, 0.0, 0.0, 0.0, 1.0, false, 0);
  BindItem(gDialog, item, variable, proc, nullptr);
}

// The item whose event is being served; the procedures turn it back into amplifier and
// position.
int32_t Item() { return CurrentItem(); }

void ShowPosition() {
  for (int32_t j = 0; j < kMaxPositions; ++j)
    gSetColumn[j] = St().current == j + 1;
  gPositionField = St().current;
}

// Brings the whole dialog in line with the template after a change, because one flag can alter
// others: an amplifier box changes its probes and the position boxes. Parameter fields are open
// only while a target parameter is chosen. The redraw comes last so that it shows the final
// states.
void Sync() {
  ShowPosition();
  const detail::State& s = St();
  for (int32_t a = 0; a < s.nAmpl; ++a)
    for (int32_t j = 1; j <= s.nPos; ++j) {
      SetEnabled(ActProbeItem(a, j), s.probeEnabled[a][j - 1]);
      SetEnabled(SetProbeItem(a, j), s.probeEnabled[a][j - 1]);
      SetEnabled(ParamItem(a, j), s.target > 0);
    }
  RefreshAll(gDialog);
}

void OnAllActive() { SetAllProbes(true); Sync(); }
void OnAllDeactivate() { SetAllProbes(false); Sync(); }

void OnProbeFlag() {
  // Undoes ActProbeItem: item 22 gives 19, so a is 1 and j is 3, the fourth position counted from
  // 0.
  const int32_t i = Item() - 3;
  const int32_t a = i / 16, j = i % 16;
  SetProbeFlag(a, j, St().probe[a][j]);
  Sync();
}

void OnPositionFlag() {
  // Item 131 is the first position, index 0.
  const int32_t j = Item() - 131;
  SetPositionFlag(j, St().column[j]);
  Sync();
}

void OnAmplifierFlag() {
  const int32_t a = Item() - 147;
  AmplifierFlagChanged(a, St().korv[a]);
  Sync();
}

void OnSetProbe() {
  // Item 180 gives 17: amplifier index 1, position index 1. The click has already set this switch,
  // and SelectProbe recomputes the amplifier's row from the selector's real position.
  const int32_t i = Item() - 163;
  SelectProbe(i / 16, i % 16);
  Sync();
}

void OnSetColumn() {
  const int32_t j = Item() - 291;
  // An inactive position is not switched to: the switch goes back.
  if (PositionFlag(j))
    SetPosition(j);
  Sync();
}

void OnNextPosition() { NextPosition(); Sync(); }

// The entry may lead to a later position: 3 with only positions 1 and 4 active selects 4. If none
// follows, Sync puts the current position back into the field.
void OnPositionEntered() {
  PositionEntered(gPositionField);
  Sync();
}

void OnTargetParam() { EnableParams(); }

bool Guard(int16_t item) { return ItemGuard(item); }

bool Hide(bool) { return DialogHidden(); }

// Runs as a callback of Open and creates only the items that the amplifier and position counts
// call for, so the counts must be fixed before. BindItems has to follow the same conditions.
void DefineItems() {
  const detail::State& s = St();
  char name[32], text[32];
  for (int32_t a = 0; a < s.nAmpl; ++a) {
    if (s.nAmpl >= 2) {
      std::snprintf(name, sizeof name, "Korv%d", int(a + 1));
      std::snprintf(text, sizeof text, "KORV %d", int(a + 1));
      InitItem(gDialog, KorvItem(a), kCheckBox, name, true, text);
    }
    for (int32_t j = 1; j <= s.nPos; ++j) {
      ProbeItemName("ActProbe", a, j, name, sizeof name);
      InitItem(gDialog, ActProbeItem(a, j), kCheckBox, name, true, "");
      ProbeItemName("SetProbe", a, j, name, sizeof name);
      SetProbeLabel(a, j, text, sizeof text);
      InitItem(gDialog, SetProbeItem(a, j), kSwitch, name, true, text);
    }
  }
  // With one amplifier there is nothing to switch off, so a plain label takes the place and the
  // name of the box.
  if (s.nAmpl < 2)
    InitItem(gDialog, kKorvLabel, kLabel, "Korv1", false, "KORV ");
  if (s.nPos > 1) {
    for (int32_t j = 1; j <= s.nPos; ++j) {
      std::snprintf(name, sizeof name, "ActColumn%d", int(j));
      InitItem(gDialog, ActColumnItem(j), kCheckBox, name, true, "");
      std::snprintf(name, sizeof name, "SetColumn%d", int(j));
      std::snprintf(text, sizeof text, "Set %d", int(j));
      InitItem(gDialog, SetColumnItem(j), kSwitch, name, true, text);
    }
    InitItem(gDialog, kActiveColumnH, kLabel, "ActiveColumnH", false, "Position");
    InitItem(gDialog, kActiveColumn, kDrag, "ActiveColumn", true, "");
    InitItem(gDialog, kColumnNext, kButton, "ColumnNext", true, "Next Position");
    InitItem(gDialog, kAllActive, kButton, "AllActive", true, "Activate All");
    InitItem(gDialog, kAllDeactivate, kButton, "AllDeactivate", true, "Deactivate All");
  }
  InitItem(gDialog, kForAllTextH, kLabel, "ForAllTextH", false, "For All Do");
  InitItem(gDialog, kForAllText, kEditText, "ForAllText", true, "");
  InitItem(gDialog, kForAllDoIt, kButton, "ForAllDoIt", true, "Do It");
  if (s.nAmpl > 1 || s.nPos > 1) {
    InitItem(gDialog, kTargetParamH, kLabel, "TargetParamH", false, "Target Param");
    InitItem(gDialog, kTargetParam, kDrag, "TargetParam", true, "");
    for (int32_t a = 0; a < s.nAmpl; ++a)
      for (int32_t j = 1; j <= s.nPos; ++j) {
        // Fields are named by probe number, which runs through the amplifiers first: with two
        // amplifiers, the first one at position 2 is probe 3.
        const int32_t k = ProbeNumber(a, j);
        std::snprintf(name, sizeof name, "ParamH%d", int(k));
        std::snprintf(text, sizeof text, "%d", int(k));
        InitItem(gDialog, ParamHItem(a, j), kLabel, name, false, text);
        std::snprintf(name, sizeof name, "Param%d", int(k));
        InitItem(gDialog, ParamItem(a, j), kDrag, name, true, "");
      }
  }
}

// Ties the items to the variables and handlers. The items must exist by then, so this comes after
// Open. The pointers lead into the template's global state, which has to stay at its address while
// the dialog is in use.
void BindItems() {
  detail::State& s = St();
  const bool several = s.nAmpl > 1;
  for (int32_t a = 0; a < s.nAmpl; ++a) {
    if (several)
      Flag(KorvItem(a), &s.korv[a], &OnAmplifierFlag);
    for (int32_t j = 1; j <= s.nPos; ++j) {
      Flag(ActProbeItem(a, j), &s.probe[a][j - 1], &OnProbeFlag);
      // With a single position the activity box is bound but not shown.
      SetShown(ActProbeItem(a, j), s.nPos > 1);
      Flag(SetProbeItem(a, j), &s.setProbe[a][j - 1], &OnSetProbe);
    }
  }
  if (s.nPos > 1) {
    for (int32_t j = 1; j <= s.nPos; ++j) {
      Flag(ActColumnItem(j), &s.column[j - 1], &OnPositionFlag);
      Flag(SetColumnItem(j), &gSetColumn[j - 1], &OnSetColumn);
      SetShown(ActColumnItem(j), several);
      SetShown(SetColumnItem(j), several);
    }
    // The field accepts up to 16 even if fewer positions exist; PositionEntered refuses a number
    // beyond the last active one.
    SetItemNumber(gDialog, kActiveColumn, "", kIntegerMode, kInteger, 6, 6, 1.0, 1.0, 16.0, 1.0, false, 0);
    BindItem(gDialog, kActiveColumn, &gPositionField, &OnPositionEntered, nullptr);
    BindItem(gDialog, kColumnNext, nullptr, &OnNextPosition, nullptr);
    BindItem(gDialog, kAllActive, nullptr, &OnAllActive, nullptr);
    BindItem(gDialog, kAllDeactivate, nullptr, &OnAllDeactivate, nullptr);
  }
  SetItemNumber(gDialog, kForAllText, "", kIntegerMode, kText, 80, 80, 0.0, 0.0, 0.0, 1.0, false, 0);
  // The length leaves room for the terminating zero in the 81-byte buffer.
  SetItemBuffer(gDialog, kForAllText, gForAllText, int32_t(sizeof gForAllText) - 1);
  BindItem(gDialog, kForAllDoIt, nullptr, &ForAllDoIt, nullptr);
  if (several || s.nPos > 1) {
    SetItemNumber(gDialog, kTargetParam, "", kIntegerMode, kInteger, 3, 3, 1.0, 0.0, 10.0, 1.0, true, 1);
    BindItem(gDialog, kTargetParam, &s.target, &OnTargetParam, nullptr);
    // Just below the largest single-precision value, as the field has always been bounded.
    double low, high;
    const uint64_t lowBits = 0xC7EFFFFFDFFFFFFEull, highBits = 0x47EFFFFFDFFFFFFEull;
    std::memcpy(&low, &lowBits, sizeof low);
    std::memcpy(&high, &highBits, sizeof high);
    for (int32_t a = 0; a < s.nAmpl; ++a)
      for (int32_t j = 1; j <= s.nPos; ++j) {
        SetItemNumber(gDialog, ParamItem(a, j), "", kEngineeringMode, kLongReal, 8, 7, 0.0, low, high, 1.0, true, 0);
        // The address is worked out once from the present counts. SetUp does not change the counts
        // again before a Reset, and Reset closes the dialog. No handler is needed, as SegmentValue
        // reads the value when it computes.
        BindItem(gDialog, ParamItem(a, j), &s.param[ProbeNumber(a, j) - 1], nullptr, nullptr);
      }
  }
  SetHandlers(gDialog, &Guard, nullptr, nullptr, nullptr, &Hide);
}

}  // namespace

namespace detail {

// Does nothing while the dialog is closed, so the template can call it after a change without
// asking.
void RefreshDialog() {
  if (gDialog.IsOpen)
    Sync();
}

void ResetDialog() {
  if (gDialog.IsOpen)
    ModDialog::Close(gDialog);
  ModDialog::Reset(gDialog);
  gForAllText[0] = 0;
  gPositionField = 1;
  for (bool& b : gSetColumn)
    b = false;
}

}  // namespace detail

// Having no probes configured, or a dialog that is open already, counts as success. After that the
// order matters: counts, Init, Open with the item definitions, bindings, and only then the first
// position, whose refresh works on the bound items.
bool SetUpDialog() {
  InitModule();
  if (ProbesSetup() <= 0 || gDialog.IsOpen)
    return true;
  ModDialog::InitModule();
  // The counts first: the items are laid out for them.
  SetUp();
  if (!ModDialog::Init(gDialog, gItems, "Probe Selectors", "ProbeSelector", int16_t(kItems))) {
    CoreEntries::Get().alertOk("Cannot setup Probe Selector Dialog");
    return false;
  }
  if (!ModDialog::Open(gDialog, &DefineItems, nullptr, false)) {
    CoreEntries::Get().alertOk("Cannot initialize Probe Selector Dialog");
    return false;
  }
  BindItems();
  SetPosition(0);
  AmplifierSelected();
  EnableParams();
  return true;
}

void CloseDialog() {
  if (gDialog.IsOpen)
    ModDialog::Close(gDialog);
}

bool DialogOpen() { return gDialog.IsOpen; }

// A close of the window hides the dialog (no pending update is kept): without it the next
// synchronisation shows the window again at once; "Windows_ProbeSelector" shows it again.
bool DialogHidden() {
  ModDialog::Hide(gDialog);
  return true;
}

void ForAllDoIt() {
  if (gForAllText[0] != 0)
    ForAllProbes(nullptr);
  detail::RefreshDialog();
}

void EnableParams() { detail::RefreshDialog(); }

void AmplifierSelected() {}

}  // namespace ProbeTemplate
