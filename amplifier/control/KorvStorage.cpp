/*
 * Holds the settings of the current amplifier and probe in working copies and parks those of the
 * others in a table of entries allocated on demand. Switching first saves the working copies, then
 * loads the target's entry, or sets up defaults if it has none. A few settings are common to all
 * amplifiers; the entry at amplifier 0, index 0 is their master and is copied over a state after
 * each switch. The switching and saving operations hold one recursive lock, which other threads
 * can share through the copy functions or WriteLock.
 */
#include "amplifier/control/KorvStorage.h"

#include "amplifier/control/AmplTypes.h"
#include "base/Buffer.h"
#include "base/LinkRegister.h"

#include <cstring>
#include <mutex>

namespace KorvStorage {

namespace {

constexpr char kHeapName[] = "KorvStorage";
// Index 0 is the amplifier's own entry, its state when last saved; probes take the indices from 1.
constexpr int32_t kEntries = AmplDefs::kMaxProbes + 1;

// One saved set. Entries are allocated as raw zeroed memory and copied by assignment, so the
// members have to stay plain data without constructors.
struct StoreEntry {
    KorvState state;
    MeasureSettings measure;
    uint16_t registers[AmplDefs::kRegisterCount];
    ScaleRecord scale;
    CFastTable cfast;
    // Nonzero protects scale and cfast from being overwritten by an ordinary save.
    uint8_t tablesKept;
};

KorvState gState{};
MeasureSettings gMeasure{};
uint16_t gRegisters[AmplDefs::kRegisterCount]{};
ScaleRecord gScale{};
CFastTable gCFast{};
// A null pointer means that nothing has been saved there yet. Amplifier numbers count from 0.
StoreEntry* gTable[AmplDefs::kMaxAmplifiers][kEntries]{};
bool gInitialised = false;

// Guards the working copies and the entries against the GUI thread's copies; recursive
// because the store's operations call one another.
std::recursive_mutex& Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Gives a probe without an entry a fresh state, but carries over what belongs to the amplifier:
// its number, EEPROM kind and option switch, and the two range options together with their
// availability flags. The common settings are not kept here; SwitchProbe applies them afterwards.
void DefaultReinitProbe(int32_t position)
{
    KorvState& s = gState;
    const KorvState kept = s;
    AmplTypes::ResetState(s);
    s.AmplifierNumber = kept.AmplifierNumber;
    s.EepromKind = kept.EepromKind;
    s.SelectorPosition = static_cast<uint8_t>(position);
    s.ExtStimRangeOn = s.HasExtStimRange = kept.ExtStimRangeOn;
    s.CFastExtended = s.HasExtendedCFast = kept.CFastExtended;
    s.OptionYSwitch = kept.OptionYSwitch;
}

void DefaultResetScale()
{
    std::memset(&gScale, 0, sizeof gScale);
}

bool ValidAmplifier(int32_t a) { return a >= 0 && a < AmplDefs::kMaxAmplifiers; }
bool ValidIndex(int32_t i) { return i >= 0 && i < kEntries; }
int32_t Current() { return gState.AmplifierNumber; }

// Returns true if the entry exists or could be created, so a later access through gTable is valid.
// It does not check the indices; SaveCurrent does that before calling.
bool EnsureEntry(int32_t a, int32_t i)
{
    if (gTable[a][i])
        return true;
    // The index of the name's last character: 12 bytes with the terminator give 10.
    const int32_t high = static_cast<int32_t>(sizeof kHeapName) - 2;
    Buffer::BufferEntry* heap = Buffer::FindEntry(kHeapName, high);
    if (!heap)
        heap = Buffer::NewEntry(kHeapName, high, Buffer::BufferKind::Heap);
    if (!heap)
        return false;
    void* memory = nullptr;
    if (!Buffer::Allocate(heap, static_cast<int32_t>(sizeof(StoreEntry)), memory) || !memory)
        return false;
    std::memset(memory, 0, sizeof(StoreEntry));
    gTable[a][i] = static_cast<StoreEntry*>(memory);
    gTable[a][i]->tablesKept = 0;
    return true;
}

void CopyCommon(const KorvState& from, KorvState& to)
{
    to.CSlowAmplitude = from.CSlowAmplitude;
    to.CSlowTimeout = from.CSlowTimeout;
    to.SearchDelay = from.SearchDelay;
    to.CSlowCycles = from.CSlowCycles;
    to.CommonFlag = from.CommonFlag;
    to.OptionYSwitch = from.OptionYSwitch;
}

void SetCurrent(int32_t a)
{
    gState.AmplifierNumber = static_cast<uint8_t>(a);
    ApplyCommonSettings(&gState);
    // The first time a measure set becomes current, its monitor channels start from the current
    // input of the state; later choices are then left alone.
    if (!gMeasure.MonitorChannelsSet) {
        gMeasure.MonitorChannelsSet = 1;
        gMeasure.MonitorChannel = gMeasure.MonitorChannelVC = gState.AdCurrent;
    }
}

} // namespace

// Replaceable steps for a probe that has no entry yet. Either may be null, and SwitchProbe then
// leaves that step out.
void (*ReinitProbe)(int32_t position) = DefaultReinitProbe;
void (*ResetScale)() = DefaultResetScale;
QG_LINK_ENTRIES("KorvStorage", ReinitProbe, ResetScale);

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
    Buffer::InitModule();
    AmplTypes::InitModule();
}

KorvState& WorkingState() { return gState; }
MeasureSettings& WorkingMeasure() { return gMeasure; }
uint16_t* Registers() { return gRegisters; }
ScaleRecord& WorkingScale() { return gScale; }
CFastTable& WorkingCFast() { return gCFast; }

// Turns a probe number counted from 1 into an index from 0. Anything out of range becomes the
// first probe: with two probes, 2 gives 1, while 0 and 3 give 0.
int32_t ProbeIndex(int32_t p)
{
    const int32_t count = AmplTypes::Description().ProbeCount;
    return p >= 1 && p <= count && p <= AmplDefs::kMaxProbes ? p - 1 : 0;
}

int32_t EntryIndex(int32_t p) { return ProbeIndex(p) + 1; }

// The current amplifier is answered with the working copy, because its entry may be older. For
// others the result is null until they have been saved once. No lock is taken, so another thread
// should use CopyAmplifier.
KorvState* GetAmplifier(int32_t a)
{
    if (!ValidAmplifier(a))
        return nullptr;
    if (a == Current())
        return &gState;
    if (!gTable[a][0])
        return nullptr;
    return &gTable[a][0]->state;
}

MeasureSettings* GetMeasureSettings(int32_t a)
{
    if (!ValidAmplifier(a))
        return nullptr;
    if (a == Current())
        return &gMeasure;
    if (!gTable[a][0])
        return nullptr;
    return &gTable[a][0]->measure;
}

KorvState* GetEntry(int32_t a, int32_t i)
{
    if (!ValidAmplifier(a) || !ValidIndex(i))
        return nullptr;
    // The working copy is returned only if the index equals the selector position. For another
    // index of the current amplifier the saved entry is returned, as it was at the last save.
    if (a == Current() && i == gState.SelectorPosition)
        return &gState;
    if (!gTable[a][i])
        return nullptr;
    return &gTable[a][i]->state;
}

// Saves the working copies twice: state, registers and measure go into the amplifier's own entry
// and the current probe's. Scale and C-fast tables go only into the probe's entry. Returns false
// if the number is invalid or memory runs out, and then nothing has been copied.
bool SaveCurrent(bool forceScale, bool forceCFast)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const int32_t c = Current();
    const int32_t i = EntryIndex(gState.SelectorPosition);
    if (!ValidAmplifier(c) || !EnsureEntry(c, 0) || !EnsureEntry(c, i))
        return false;
    for (StoreEntry* e : {gTable[c][0], gTable[c][i]}) {
        e->state = gState;
        std::memcpy(e->registers, gRegisters, sizeof gRegisters);
        e->measure = gMeasure;
    }
    StoreEntry* e = gTable[c][i];
    // A forced save marks the tables as kept, and later plain saves skip them. Plain saves leave
    // the mark at 0, so they refresh both tables each time until one is forced.
    const uint8_t kept = (forceScale || forceCFast) ? 1 : 0;
    if (forceScale || !e->tablesKept) {
        e->scale = gScale;
        e->tablesKept = kept;
    }
    if (forceCFast || !e->tablesKept) {
        e->cfast = gCFast;
        e->tablesKept = kept;
    }
    return true;
}

// Makes another amplifier current. Its own entry supplies state, registers and measure; the
// selector position in that state then picks the probe entry for the tables. The current number is
// not loaded again, but still gets the common settings.
void SwitchAmplifier(int32_t a, Initialiser initialiser)
{
    if (a < 0 || a > AmplDefs::kMaxAmplifiers - 1)
        return;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (a != Current() && SaveCurrent(false, false)) {
        if (StoreEntry* own = gTable[a][0]) {
            gState = own->state;
            std::memcpy(gRegisters, own->registers, sizeof gRegisters);
            gMeasure = own->measure;
            const int32_t i = EntryIndex(gState.SelectorPosition);
            if (StoreEntry* probe = gTable[a][i]) {
                gScale = probe->scale;
                gCFast = probe->cfast;
            } else {
                gScale.CalibDate[0] = 0;
            }
        } else {
            const uint8_t previous = gState.AmplifierNumber;
            // The initialiser must see the new number as the current one. The old number is put
            // back after it, and SetCurrent below sets the new one for good.
            gState.AmplifierNumber = static_cast<uint8_t>(a);
            if (initialiser)
                initialiser();
            gState.AmplifierNumber = previous;
        }
    }
    SetCurrent(a);
}

void SwitchProbe(int32_t p)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const int32_t i = EntryIndex(gState.SelectorPosition);
    const int32_t j = EntryIndex(p);
    // The indices are compared, not the raw positions, so 0 and 1 count as the same probe and
    // cause no reload. The measure settings are left as they are, since they go with the
    // amplifier.
    if (j != i && SaveCurrent(false, false)) {
        if (StoreEntry* e = gTable[Current()][j]) {
            gScale = e->scale;
            gCFast = e->cfast;
            std::memcpy(gRegisters, e->registers, sizeof gRegisters);
            gState = e->state;
        } else {
            std::memset(&gCFast, 0, sizeof gCFast);
            if (ReinitProbe)
                ReinitProbe(p);
            if (ResetScale)
                ResetScale();
        }
    }
    ApplyCommonSettings(&gState);
}

// Drops changes to the working scale and C-fast tables by taking back the saved ones; without an
// entry they stay as they are.
void ReloadTables()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const int32_t c = Current();
    const int32_t i = EntryIndex(gState.SelectorPosition);
    if (ValidAmplifier(c) && gTable[c][i]) {
        gScale = gTable[c][i]->scale;
        gCFast = gTable[c][i]->cfast;
    }
}

// Takes the mark off every entry, so the next plain save may overwrite its tables again. The
// tables themselves are not changed.
void ReleaseTables()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& row : gTable)
        for (StoreEntry* e : row)
            if (e)
                e->tablesKept = 0;
}

bool IsKept(int32_t a, int32_t p)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const int32_t i = EntryIndex(p);
    return ValidAmplifier(a) && gTable[a][i] && gTable[a][i]->tablesKept != 0;
}

void ApplyCommonSettings(KorvState* state)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Before amplifier 0 has been saved there is no master, and the state keeps its own values. A
    // null state is accepted, so lookups can be passed in directly.
    if (gTable[0][0] && state)
        CopyCommon(gTable[0][0]->state, *state);
}

// Makes the working state's common settings the master and then spreads them, in that order,
// because ApplyCommonSettings reads from the master entry.
void ShareCommonSettings()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (gTable[0][0])
        CopyCommon(gState, gTable[0][0]->state);
    const AmplDescription& d = AmplTypes::Description();
    const int32_t count = d.AmplifierCount < AmplDefs::kMaxAmplifiers ? d.AmplifierCount : AmplDefs::kMaxAmplifiers;
    for (int32_t a = 0; a < count; ++a) {
        if (d.ProbeCount < 2) {
            ApplyCommonSettings(GetAmplifier(a));
            continue;
        }
        const int32_t last = d.ProbeCount < AmplDefs::kMaxProbes ? d.ProbeCount : AmplDefs::kMaxProbes;
        // Runs from 0 to the probe count inclusive: index 0 is the amplifier's own entry, so two
        // probes mean three entries.
        for (int32_t i = 0; i <= last; ++i)
            ApplyCommonSettings(GetEntry(a, i));
    }
}

void Dispose()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const int32_t high = static_cast<int32_t>(sizeof kHeapName) - 2;
    if (Buffer::BufferEntry* heap = Buffer::FindEntry(kHeapName, high))
        Buffer::DisposeEntry(heap);
    // The entries were allocated from the heap just disposed of, so their pointers must go with
    // it. Reset takes the lock a second time, which the recursive mutex allows.
    Reset();
}

// Only forgets the pointers and frees no memory; Dispose does both. The working copies stay.
void Reset()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& row : gTable)
        for (StoreEntry*& e : row)
            e = nullptr;
}

// Looks up and copies under one lock, so a switch cannot change the state halfway. If there is
// none, it returns false and leaves copy unchanged.
bool CopyAmplifier(int32_t a, KorvState& copy)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const KorvState* s = GetAmplifier(a);
    if (!s)
        return false;
    copy = *s;
    return true;
}

bool CopyMeasureSettings(int32_t a, MeasureSettings& copy)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const MeasureSettings* m = GetMeasureSettings(a);
    if (!m)
        return false;
    copy = *m;
    return true;
}

// Holds the store's lock for the object's lifetime. Store functions may be called meanwhile on the
// same thread, because the mutex is recursive.
WriteLock::WriteLock() { Lock().lock(); }
WriteLock::~WriteLock() { Lock().unlock(); }

} // namespace KorvStorage
