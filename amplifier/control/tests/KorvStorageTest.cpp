/*
 * Tests the store that parks the state, registers and tables of each amplifier and probe position
 * while another one is being worked on. A test changes the working copies in place, saves or
 * switches, and then looks at the stored entries or at what a reload brings back. The working
 * copies and the heap outlive a single test, so the fixture rebuilds both before each one. Memory
 * comes through a replaceable allocator, which lets one test make it run out, and the last test
 * copies a record from a second thread while it is being written.
 */
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "base/Buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// While this is set, the allocator below returns null, as a system without free memory would.
bool gFailHeap = false;
void* Allocate(size_t bytes) { return gFailHeap ? nullptr : std::calloc(1, bytes); }

// These record how often the initialiser ran and which amplifier number it found, which tells a
// newly created amplifier from a restored one.
int gInitCalls = 0;
int gInitNumber = -1;

// Passed to SwitchAmplifier for an amplifier without a stored entry. The new number is already in
// the working state at this point, so it is read before ResetState and put back afterwards. VHold
// -0.07 marks a state that came from here.
void FreshAmplifier()
{
    ++gInitCalls;
    gInitNumber = KorvStorage::WorkingState().AmplifierNumber;
    AmplTypes::ResetState(KorvStorage::WorkingState());
    KorvStorage::WorkingState().AmplifierNumber = uint8_t(gInitNumber);
    KorvStorage::WorkingState().VHold = -0.07;   // the fresh amplifier's own default
}


class KorvStore : public ::testing::Test {
protected:
    // Old entries are released before the allocator is exchanged, so that their blocks go back the
    // way they came. Only then are the heap and the store set up, and the working copies cleared
    // of what the previous test left.
    void SetUp() override
    {
        Buffer::InitModule();
        Buffer::ReleaseAll();
        gFailHeap = false;
        Buffer::SetSystemAllocator({Allocate, std::free});
        Buffer::SetHeapSizes(2048, 512, 256);
        Buffer::ResetHeap();
        KorvStorage::InitModule();
        KorvStorage::Reset();
        AmplTypes::SetDefaults();
        AmplTypes::Description().AmplifierCount = 4;
        AmplTypes::ResetState(KorvStorage::WorkingState());
        std::memset(&KorvStorage::WorkingScale(), 0, sizeof(ScaleRecord));
        std::memset(&KorvStorage::WorkingCFast(), 0, sizeof(CFastTable));
        gInitCalls = 0;
        gInitNumber = -1;
    }
    void TearDown() override
    {
        KorvStorage::Reset();
        Buffer::ReleaseAll();
        gFailHeap = false;
        Buffer::SetSystemAllocator({nullptr, nullptr});
        AmplTypes::SetDefaults();
    }
    // The store's entry in the buffer list is missing until something has been saved, so its
    // absence shows that a call stored nothing.
    static bool HeapExists() { return Buffer::FindEntry("KorvStorage", 10) != nullptr; }
    static KorvState& W() { return KorvStorage::WorkingState(); }
};

TEST_F(KorvStore, LookupsGiveTheWorkingCopyTheEntriesOrNull)
{
    EXPECT_EQ(&W(), KorvStorage::GetAmplifier(0));
    EXPECT_EQ(&KorvStorage::WorkingMeasure(), KorvStorage::GetMeasureSettings(0));
    EXPECT_EQ(&W(), KorvStorage::GetEntry(0, 0));
    // 1 and 7 are valid numbers that were never stored, the others lie outside 0..7; all of them
    // give null.
    for (int a : {-1, 1, 7, 8, 200})
        EXPECT_EQ(nullptr, KorvStorage::GetAmplifier(a)) << a;
    EXPECT_EQ(nullptr, KorvStorage::GetMeasureSettings(8));
    EXPECT_EQ(nullptr, KorvStorage::GetEntry(0, 17));
    EXPECT_EQ(nullptr, KorvStorage::GetEntry(0, -1));
    EXPECT_EQ(nullptr, KorvStorage::GetEntry(8, 0));
    W().AmplifierNumber = 8;   // even a stray current number gives nothing outside 0..7
    EXPECT_EQ(nullptr, KorvStorage::GetAmplifier(8));
    W().AmplifierNumber = 0;
    KorvState copy{};
    EXPECT_FALSE(KorvStorage::CopyAmplifier(3, copy));
    EXPECT_TRUE(KorvStorage::CopyAmplifier(0, copy));
    EXPECT_EQ(0, std::memcmp(&copy, &W(), sizeof copy));
    // Each pair is a position and its entry index with 16 probes: 1 to 16 map to themselves, while
    // 0, 17 and -1 fall back to 1.
    const int pairs[][2] = {{0, 1}, {1, 1}, {5, 5}, {16, 16}, {17, 1}, {-1, 1}};
    AmplTypes::Description().ProbeCount = 16;
    for (const auto& p : pairs)
        EXPECT_EQ(p[1], KorvStorage::EntryIndex(p[0])) << p[0];
    AmplTypes::Description().ProbeCount = 0;
    EXPECT_EQ(1, KorvStorage::EntryIndex(3));
    EXPECT_EQ(0, KorvStorage::ProbeIndex(3));
}

TEST_F(KorvStore, SwitchingAmplifiersParksAndRestoresEachOne)
{
    W().VHold = 0.01;
    W().AdCurrent = 9;
    KorvStorage::Registers()[5] = 0x1234;
    KorvStorage::SwitchAmplifier(0, FreshAmplifier);   // already current: nothing saved or loaded
    EXPECT_FALSE(HeapExists());
    EXPECT_EQ(0.01, W().VHold);

    // Amplifier 2 has no entry yet, so amplifier 0 is parked first and the initialiser then runs
    // once.
    KorvStorage::SwitchAmplifier(2, FreshAmplifier);
    EXPECT_EQ(1, gInitCalls);
    EXPECT_EQ(2, gInitNumber);
    EXPECT_EQ(2, W().AmplifierNumber);
    EXPECT_EQ(-0.07, W().VHold);
    ASSERT_NE(nullptr, KorvStorage::GetAmplifier(0));
    EXPECT_EQ(0.01, KorvStorage::GetAmplifier(0)->VHold);
    EXPECT_EQ(1, KorvStorage::WorkingMeasure().MonitorChannelsSet);

    W().VHold = 0.02;
    KorvStorage::Registers()[5] = 0x5678;
    // Amplifier 0 has an entry now: the call count stays at 1, its VHold and register 5 come back,
    // and amplifier 2 is parked with 0.02.
    KorvStorage::SwitchAmplifier(0, FreshAmplifier);
    EXPECT_EQ(1, gInitCalls);
    EXPECT_EQ(0, W().AmplifierNumber);
    EXPECT_EQ(0.01, W().VHold);
    EXPECT_EQ(0x1234, KorvStorage::Registers()[5]);
    EXPECT_EQ(0.02, KorvStorage::GetAmplifier(2)->VHold);
    KorvStorage::SwitchAmplifier(8, FreshAmplifier);   // out of range: nothing
    EXPECT_EQ(0, W().AmplifierNumber);
}

TEST_F(KorvStore, ProbePositionsHaveTheirOwnEntriesAndTables)
{
    AmplTypes::Description().ProbeCount = 16;
    W().SelectorPosition = 16;
    W().VOffset = 0.003;
    KorvStorage::WorkingCFast().Bytes[100] = 7;
    std::strcpy(KorvStorage::WorkingScale().CalibDate, "01-Jan-2020");

    // Position 16 is parked with its tables. Position 3 has no entry, so it starts with zeros
    // instead of inheriting the offset, C-fast table or calibration date; the amplifier number
    // stays.
    KorvStorage::SwitchProbe(3);   // a fresh position
    EXPECT_EQ(3, W().SelectorPosition);
    EXPECT_EQ(0.0, W().VOffset);
    EXPECT_EQ(0, W().AmplifierNumber);
    EXPECT_EQ(0, KorvStorage::WorkingCFast().Bytes[100]);
    EXPECT_EQ(0, KorvStorage::WorkingScale().CalibDate[0]);
    ASSERT_NE(nullptr, KorvStorage::GetEntry(0, 16));
    EXPECT_EQ(16, KorvStorage::GetEntry(0, 16)->SelectorPosition);
    EXPECT_EQ(nullptr, KorvStorage::GetEntry(0, 15));

    KorvStorage::SwitchProbe(16);
    EXPECT_EQ(16, W().SelectorPosition);
    EXPECT_EQ(0.003, W().VOffset);
    EXPECT_EQ(7, KorvStorage::WorkingCFast().Bytes[100]);
    EXPECT_STREQ("01-Jan-2020", KorvStorage::WorkingScale().CalibDate);
}

TEST_F(KorvStore, ForcedSavesKeepTablesUntilReleased)
{
    ScaleRecord& scale = KorvStorage::WorkingScale();
    CFastTable& cfast = KorvStorage::WorkingCFast();
    scale.Reserved2 = 1;
    cfast.Bytes[0] = 1;
    // The entry is not kept yet, so this plain save stores both tables with value 1.
    ASSERT_TRUE(KorvStorage::SaveCurrent(false, false));
    scale.Reserved2 = 2;
    cfast.Bytes[0] = 2;
    ASSERT_TRUE(KorvStorage::SaveWithScale());   // scale only, and the entry is kept
    scale.Reserved2 = 3;
    cfast.Bytes[0] = 3;
    // The entry is kept, so the values 3 are not stored: the reload gives scale 2 from
    // SaveWithScale and C-fast 1 from the first save.
    ASSERT_TRUE(KorvStorage::SaveCurrent(false, false));
    KorvStorage::ReloadTables();
    EXPECT_EQ(2, scale.Reserved2);
    EXPECT_EQ(1, cfast.Bytes[0]);

    KorvStorage::ReleaseTables();
    scale.Reserved2 = 4;
    cfast.Bytes[0] = 4;
    ASSERT_TRUE(KorvStorage::SaveCurrent(false, false));
    // The working tables are zeroed so that the 4s can only come from the store, which accepts
    // plain saves again after the release.
    scale.Reserved2 = 0;
    cfast.Bytes[0] = 0;
    KorvStorage::ReloadTables();
    EXPECT_EQ(4, scale.Reserved2);
    EXPECT_EQ(4, cfast.Bytes[0]);

    // SaveWithCFast on a kept entry stores only the C-fast table.
    ASSERT_TRUE(KorvStorage::SaveWithScale());
    scale.Reserved2 = 5;
    cfast.Bytes[0] = 5;
    ASSERT_TRUE(KorvStorage::SaveWithCFast());
    scale.Reserved2 = 0;
    KorvStorage::ReloadTables();
    EXPECT_EQ(4, scale.Reserved2);
    EXPECT_EQ(5, cfast.Bytes[0]);
}

TEST_F(KorvStore, KeptMarksBelongToTheirSlotsUntilAllAreReleased)
{
    ScaleRecord& scale = KorvStorage::WorkingScale();
    scale.Reserved2 = 10;
    ASSERT_TRUE(KorvStorage::SaveWithScale());
    KorvStorage::SwitchAmplifier(1, FreshAmplifier);
    EXPECT_TRUE(KorvStorage::IsKept(0, 0));
    EXPECT_FALSE(KorvStorage::IsKept(1, 0));
    scale.Reserved2 = 11;
    // Slot (1, 0) is not kept yet, so this save stores the scale record too; the 11 read back at
    // the end depends on that.
    ASSERT_TRUE(KorvStorage::SaveWithCFast());
    EXPECT_TRUE(KorvStorage::IsKept(1, 0));
    // Leaving and entering again gives each unit its kept record.
    KorvStorage::SwitchAmplifier(0, FreshAmplifier);
    EXPECT_EQ(10, scale.Reserved2);
    // Clears the marks of all slots, not just the current one, but leaves the stored records:
    // amplifier 1 still returns 11 below.
    KorvStorage::ReleaseTables();
    EXPECT_FALSE(KorvStorage::IsKept(0, 0));
    EXPECT_FALSE(KorvStorage::IsKept(1, 0));
    EXPECT_FALSE(KorvStorage::IsKept(7, 3));
    KorvStorage::SwitchAmplifier(1, FreshAmplifier);
    EXPECT_EQ(11, scale.Reserved2);
}

TEST_F(KorvStore, CommonSettingsComeFromTheFirstAmplifier)
{
    W().CSlowAmplitude = 0.01;
    W().CSlowCycles = 33;
    KorvStorage::SwitchAmplifier(1, FreshAmplifier);   // amplifier 0 stored, entry (0, 0) exists
    EXPECT_EQ(0.01, W().CSlowAmplitude);              // applied to the fresh one
    EXPECT_EQ(33, W().CSlowCycles);
    // The other direction: values changed while amplifier 1 is current are written into the stored
    // entry of amplifier 0, from which new amplifiers take them.
    W().SearchDelay = 5;
    W().CommonFlag = 1;
    KorvStorage::ShareCommonSettings();
    EXPECT_EQ(5, KorvStorage::GetAmplifier(0)->SearchDelay);
    EXPECT_EQ(1, KorvStorage::GetAmplifier(0)->CommonFlag);
    KorvStorage::ApplyCommonSettings(nullptr);   // nothing for a null state
}

TEST_F(KorvStore, FailedHeapLeavesTheWorkingCopiesAsTheyAre)
{
    // A small pool that a filler has nearly used up: no room for a store entry.
    Buffer::ReleaseAll();
    Buffer::SetHeapSizes(64, 16, 64);
    Buffer::ResetHeap();
    Buffer::BufferEntry* filler = Buffer::NewEntry("Filler", 5, Buffer::BufferKind::Heap);
    ASSERT_NE(nullptr, filler);
    void* block = nullptr;
    ASSERT_TRUE(Buffer::Allocate(filler, 56 * 1024, block));
    // Set only after the pool and the filler have their memory; earlier, the preparation itself
    // could fail.
    gFailHeap = true;   // and the system gives no more
    W().VHold = 0.04;
    EXPECT_FALSE(KorvStorage::SaveCurrent(false, false));
    // The current state could not be parked, so the new one is neither initialised nor loaded.
    // Amplifier 0 then gives null, because the current number is 3 and nothing was stored.
    KorvStorage::SwitchAmplifier(3, FreshAmplifier);
    EXPECT_EQ(0, gInitCalls);
    EXPECT_EQ(0.04, W().VHold);
    EXPECT_EQ(3, W().AmplifierNumber);   // the number is still set
    EXPECT_EQ(nullptr, KorvStorage::GetAmplifier(0));
    AmplTypes::Description().ProbeCount = 4;
    W().SelectorPosition = 1;
    // Unlike SwitchAmplifier, a failed probe switch leaves the position unchanged as well.
    KorvStorage::SwitchProbe(2);
    EXPECT_EQ(1, W().SelectorPosition);
    EXPECT_EQ(0.04, W().VHold);
}

TEST_F(KorvStore, GuiCopiesNeverSeeAHalfWrittenRecord)
{
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> copies{0};
    // Amplifier 0 is current, so the reader copies the very record the loop below writes. No
    // ASSERT may stand between here and the join: returning early would destroy a running thread
    // and end the program.
    std::thread reader([&] {
        KorvState copy;
        while (!stop) {
            if (KorvStorage::CopyAmplifier(0, copy)) {
                // The writer gives all three fields the same number, so any difference means that
                // the copy was taken in the middle of a write.
                if (copy.VHold != copy.CcHold || copy.VHold != copy.GLeak)
                    ++torn;
                ++copies;
            }
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs for at least 19999 passes and on until the reader has made 100 copies, but gives up
    // after 20 seconds so that a starved reader cannot hang the test.
    for (int i = 1; (i < 20000 || copies < 100) && std::chrono::steady_clock::now() < deadline; ++i) {
        // Held for one pass only, so the reader gets its turn between passes. VHold is written
        // first and the other two last, with the inner loop widening the gap in which a missing
        // lock would show.
        KorvStorage::WriteLock lock;
        KorvState& s = W();
        s.VHold = i;
        for (int k = 0; k < 20; ++k)   // a writer that takes its time
            s.ControlValueD += k;
        s.CcHold = i;
        s.GLeak = i;
    }
    // Must come before the join, since the reader loops until it sees this flag.
    stop = true;
    reader.join();
    // Without at least one copy, a torn count of 0 would prove nothing.
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(0, torn.load());
}

} // namespace
