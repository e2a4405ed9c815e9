// Text events of the core's dialogs: parses an event text (a control key, or a key, a
// separator and a value) into an EventRecType, finds the open dialog and item or the menu
// item it names, keeps the item's old value for undo and stores the new value into the
// bound variable.
#pragma once

#include <cstdint>

#include "base/ModDialog.h"

namespace DialogText {

// Runs one event that is not a system window event.
void Dispatch(const char* text, int32_t high);
// True when the text names an item of an open dialog or an item of a named menu.
bool ParseEvent(const char* text, int32_t high, ModDialog::EventRecType& rec);
void ApplyEvent(ModDialog::DialogRecType& d, const ModDialog::EventRecType& rec, bool undo);
// Fills the record from item i's current value (-2: the menu item chosen last).
void SaveItem(ModDialog::DialogRecType& d, int32_t i, ModDialog::EventRecType& rec);
// Finds the item or menu item that a control key names, reading from position start.
bool LookupKey(const char* key, int32_t high, int32_t start, ModDialog::DialogRecType*& d,
               ModDialog::EventRecType& rec);

void ResetModule();
void InitModule();

}  // namespace DialogText
