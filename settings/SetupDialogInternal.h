#pragma once
// Shared between the two halves of the Configuration core dialog (general items and the
// channel assignment and scaling rows).
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

namespace SetupDialog {
namespace detail {

ModDialog::ItemRecType* Item(int32_t slot);
Settings::Values& V();
void Alert(const char* text);
void Beep();
bool IsOpen();
// The value an item had before the event being handled.
const ModDialog::EventRecType& Before();

// Own storage of the channel items.
struct ChannelItems {
    uint8_t adcScale, dacScale, vmembOut, testTrig, currentIn, voltageIn;
    double ccScale;
    double iGainValue;
};
ChannelItems& Channels();

// The parameter rows: slot, record and row traits.
struct Row {
    int16_t slot;
    const char* name;
    const char* caption;
    bool amplifierEntry;
    const char* unit;   // null: the record's unit
};
const Row* Rows(int& count);
Settings::UserParamRec* RecordOfRow(int16_t slot);

void DefineChannelItems();
void FillChannelLists();
void BindChannelItems();
void RenewAmplifierEntries();
void SetDacRow();

} // namespace detail
} // namespace SetupDialog
