/*
 * Keeps the self-test results in a table of pointers indexed by amplifier and probe slot, and
 * serves the prompts and the printing around a run. The entry for amplifier 0, slot 0 is the
 * static default set; the others are allocated on first need by EnsureSet, through which GetSet
 * and StoreSet both go. A stored set stays locked by its Filled mark until Reset forgets it or,
 * for the default set, SelectDefault clears the mark.
 */
#include "amplifier/service/KorvTest.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/TestUt.h"
#include "app/Alert.h"
#include "base/Buffer.h"
#include "base/DateCheck.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "base/TextLoad.h"

namespace KorvTest {
namespace {

static_assert(std::is_trivially_copyable_v<KorvResultSet>, "result sets are copied whole");

constexpr char kHeapName[] = "KorvResults";
constexpr char kProtocolBuffer[] = "Protocol.tmp";
constexpr char kAllocationError[] = "allocation error in KorvTest. ";

bool gInitialised = false;
KorvResultSet* gTable[AmplDefs::kMaxAmplifiers][AmplDefs::kMaxProbes] = {};
KorvResultSet gDefault;
// Kept outside the result sets, so Reset does not clear these values.
TestValue gCFastNoise[3];
PrintLinks gPrint;

void Zero(KorvResultSet& set) { std::memset(static_cast<void*>(&set), 0, sizeof set); }

bool ValidAmplifier(int32_t a) { return a >= 0 && a < AmplDefs::kMaxAmplifiers; }

Buffer::BufferEntry* FindHeap()
{
    // The length argument is the index of the last character: "KorvResults" has 11 characters,
    // sizeof gives 12 with the terminator, and 10 is passed. The other names in this code are
    // passed in the same way.
    return Buffer::FindEntry(kHeapName, int32_t(sizeof kHeapName) - 2);
}

void ForgetSets()
{
    for (auto& row : gTable)
        for (KorvResultSet*& slot : row)
            slot = nullptr;
    // Amplifier 0, slot 0 must have a set without any allocation, because it is the fallback of
    // GetSet and the source of the presets for new sets.
    gTable[0][0] = &gDefault;
    Zero(gDefault);
}

void Parts(KorvResultSet& set, MuxTransferBlock*& mux, Korv4TestRecord*& record, HFResult*& hf)
{
    mux = &set.Mux;
    record = &set.Record;
    hf = &set.HF;
}

}  // namespace

PrintLinks& printLinks() { return gPrint; }
QG_LINK_TABLE("KorvTestPrint", &gPrint, newJob, printBuffer, endJob);

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
    Buffer::InitModule();
    TextLoad::InitModule();
    TellTaleFile::InitModule();
    DateCheck::InitModule();
    ForgetSets();
}

int32_t ProbeSlot(int32_t probe)
{
    // With 2 probe positions, probe 2 gives slot 1, while probes 0 and 3 both give slot 0. The
    // result is therefore a valid table index for any input.
    const int32_t count = AmplTypes::Description().ProbeCount;
    return probe >= 1 && probe <= count && probe <= AmplDefs::kMaxProbes ? probe - 1 : 0;
}

bool EnsureSet(int32_t a, int32_t s)
{
    InitModule();
    if (!ValidAmplifier(a) || s < 0 || s >= AmplDefs::kMaxProbes)
        return false;
    if (gTable[a][s])
        return true;
    Buffer::BufferEntry* heap = FindHeap();
    if (!heap)
        heap = Buffer::NewEntry(kHeapName, int32_t(sizeof kHeapName) - 2, Buffer::BufferKind::Heap);
    void* memory = nullptr;
    // On failure the table entry stays null, so the next call tries the allocation again.
    if (!heap || !Buffer::Allocate(heap, int32_t(sizeof(KorvResultSet)), memory) || !memory) {
        ServiceHooks::Get().writeError(kAllocationError);
        return false;
    }
    auto* set = static_cast<KorvResultSet*>(memory);
    Zero(*set);
    const KorvResultSet& presets = gTable[0][0] ? *gTable[0][0] : gDefault;
    // The set was zeroed, so the medium and high range limits given to SelectDefault are carried
    // over here; the low range limit stays 0.
    for (int r = 1; r <= 2; ++r)
        set->HF.Range[r].maxDeviation = presets.HF.Range[r].maxDeviation;
    gTable[a][s] = set;
    return true;
}

bool GetSet(int32_t a, int32_t probe, MuxTransferBlock*& mux, Korv4TestRecord*& record, HFResult*& hf)
{
    const int32_t s = ProbeSlot(probe);
    if (!EnsureSet(a, s)) {
        // The caller gets usable pointers even on failure, but they lead to the set of amplifier
        // 0, slot 0, so whatever is written through them lands there.
        Parts(gDefault, mux, record, hf);
        return false;
    }
    Parts(*gTable[a][s], mux, record, hf);
    return true;
}

void StoreSet(int32_t a, int32_t probe, const MuxTransferBlock& mux, const Korv4TestRecord& record,
              const HFResult& hf)
{
    const int32_t s = ProbeSlot(probe);
    if (!EnsureSet(a, s))
        return;
    KorvResultSet& set = *gTable[a][s];
    // The first complete copy wins; later calls for the same set are dropped without a message.
    if (set.Filled)
        return;
    // The parts may be those of this very set.
    if (&set.Mux != &mux)
        set.Mux = mux;
    if (&set.Record != &record)
        set.Record = record;
    if (&set.HF != &hf)
        set.HF = hf;
    set.Filled = 1;
}

void StoreForAll(const MuxTransferBlock& mux, const Korv4TestRecord& record, const HFResult& hf)
{
    const AmplDescription& d = AmplTypes::Description();
    const int32_t amplifiers = d.AmplifierCount;
    for (int32_t a = 0; a < amplifiers && a < AmplDefs::kMaxAmplifiers; ++a) {
        // Without probe positions each amplifier has a single set, and probe 0 maps to slot 0.
        if (d.ProbeCount <= 0) {
            StoreSet(a, 0, mux, record, hf);
            continue;
        }
        for (int32_t p = 1; p <= d.ProbeCount && p <= AmplDefs::kMaxProbes; ++p)
            StoreSet(a, p, mux, record, hf);
    }
}

void SelectDefault(double mediumMaxDev, double highMaxDev, MuxTransferBlock*& mux, Korv4TestRecord*& record,
                   HFResult*& hf)
{
    InitModule();
    gDefault.HF.Range[1].maxDeviation = mediumMaxDev;
    gDefault.HF.Range[2].maxDeviation = highMaxDev;
    gDefault.Filled = 0;
    // Amplifier 0 and probe 0 lead to the default set, so the parts returned are those just
    // preset. Filled marks of the other sets stay.
    GetSet(0, 0, mux, record, hf);
}

bool IsFilled(int32_t a, int32_t probe)
{
    InitModule();
    const int32_t s = ProbeSlot(probe);
    // The amplifier is checked before it is used as an index. A set that was never created counts
    // as not filled and is not allocated by asking.
    return ValidAmplifier(a) && gTable[a][s] && gTable[a][s]->Filled != 0;
}

void Reset()
{
    InitModule();
    // The sets go back to the heap when the table forgets them, so that a service reset does
    // not leave them allocated until the amplifier shuts down.
    if (Buffer::BufferEntry* heap = FindHeap())
        Buffer::DisposeEntry(heap);
    // Must follow the disposal, or the table would keep pointers into released memory. Parts
    // obtained earlier from GetSet are no longer valid either, except those of the default set,
    // which is zeroed in place.
    ForgetSets();
}

void Dispose() { Reset(); }

bool Enabled()
{
    // The firmware file checks look at their own files; no option file is read meanwhile.
    if (DateCheck::ChecksumCheck())
        return true;
    static const char kOff[] = "KorvTest.Off";
    return !TellTaleFile::Exists(kOff, int32_t(sizeof kOff) - 2);
}

bool ConnectionPrecheck()
{
    // A unit with four amplifiers passes without running TestUt::Test.
    if (KorvControl::UnitAmplCount() == 4)
        return true;
    return TestUt::Test();
}

bool AskCable()
{
    const int32_t current = KorvStorage::WorkingState().AmplifierNumber;
    int32_t dac = 0, adc = 0;
    // A local index below the overall number means that the amplifier belongs to a later unit.
    // Amplifier 2 with local index 0 is asked for Dac-4 to Adc-8, amplifier 0 for Dac-0 to Adc-0.
    if (KorvControl::UnitLocalIndex(current) < current) {
        dac = 4;
        adc = 8;
    }
    const std::string text = "Connect: Dac-" + std::to_string(dac) + " to Adc-" + std::to_string(adc);
    const uint8_t model = AmplTypes::Description().Type;
    if (model != AmplDefs::kKorv5 && model != AmplDefs::kKorv5Plus)
        return true;
    AmplAlert::Beep();
    return AmplAlert::Choice(text.c_str(), "Cancel", "", "Done", 3) == 3;
}

bool PrintProtocol(const char* path, int32_t pathHigh)
{
    InitModule();
    Buffer::BufferEntry* list =
        Buffer::NewEntry(kProtocolBuffer, int32_t(sizeof kProtocolBuffer) - 2, Buffer::BufferKind::StringList);
    if (!list) {
        AmplAlert::Ok("Unable to create protocol buffer.");
        return false;
    }
    bool printed = false;
    if (TextLoad::LoadText(path, pathHigh, list, 256, false) != 0) {
        Alert::IoError("Error while loading protocol");
    } else if (gPrint.newJob && gPrint.newJob()) {
        // The job is open from here on, so endJob follows whether or not a buffer could be
        // printed.
        if (gPrint.printBuffer)
            gPrint.printBuffer(list);
        if (gPrint.endJob)
            gPrint.endJob();
        printed = true;
    }
    // Reached after a load error, a refused job and a finished one alike, so the temporary list
    // does not outlive the call.
    Buffer::DisposeEntry(list);
    return printed;
}

TestValue* CFastNoiseLimits() { return gCFastNoise; }

}  // namespace KorvTest
