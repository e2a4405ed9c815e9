#pragma once
// The amplifier state store: the working set of the current amplifier and probe position, and
// a parked copy per amplifier (8) and entry index (0 the amplifier's own, 1..16 its probe
// positions) in the "KorvStorage" heap entry. Core thread, except the GUI readers below.
#include "amplifier/control/AmplDefs.h"

namespace KorvStorage {

void InitModule();

// The working copies of the current amplifier.
KorvState& WorkingState();
MeasureSettings& WorkingMeasure();
uint16_t* Registers();   // 48 words
ScaleRecord& WorkingScale();
CFastTable& WorkingCFast();

// Control-model seams. FreshAmplifier builds the defaults of an amplifier seen for the first
// time (the current amplifier number already set to it); ReinitProbe re-initialises the
// working state for a probe position without an entry, keeping the amplifier number, EEPROM
// kind, the given position, extended stimulus range, C-fast range and option-Y switch;
// ResetScale gives the default scale table. Unset: the record defaults, and a zeroed
// scale table with the calibration date cleared.
using Initialiser = void (*)();
extern void (*ReinitProbe)(int32_t position);
extern void (*ResetScale)();

int32_t ProbeIndex(int32_t position);
int32_t EntryIndex(int32_t position);

KorvState* GetAmplifier(int32_t amplifier);
MeasureSettings* GetMeasureSettings(int32_t amplifier);
KorvState* GetEntry(int32_t amplifier, int32_t index);

void SwitchAmplifier(int32_t amplifier, Initialiser initialiser);
void SwitchProbe(int32_t position);
bool SaveCurrent(bool forceScale, bool forceCFast);
inline bool SaveWithScale() { return SaveCurrent(true, false); }
inline bool SaveWithCFast() { return SaveCurrent(false, true); }
void ReloadTables();
void ReleaseTables();

// The calibration run keeps a unit's new tables in its slot with the calls above while it walks
// over the other units: switching units never overwrites a kept slot. SaveWithScale stores the
// current state and scale record into the current unit's slot and marks it kept; SaveWithCFast
// stores the C-fast table (and the scale record only into an unmarked slot) and marks it;
// ReloadTables puts the current unit's slot tables back into the working records;
// ReleaseTables unmarks every slot. IsKept tells whether a unit's slot is marked.
bool IsKept(int32_t amplifier, int32_t position);
void ShareCommonSettings();
void ApplyCommonSettings(KorvState* state);
void Dispose();
void Reset();

// Copies for readers on the GUI thread: taken under the store's lock, so a reader never sees
// a record half written by the core thread. False (and the copy untouched) when GetAmplifier
// or GetMeasureSettings would give null.
bool CopyAmplifier(int32_t amplifier, KorvState& copy);
bool CopyMeasureSettings(int32_t amplifier, MeasureSettings& copy);

// Core-thread writers that change the working copies outside this module hold this lock
// while they write (the store's own operations take it themselves).
class WriteLock {
public:
    WriteLock();
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
};

} // namespace KorvStorage
